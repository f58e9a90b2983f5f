; An INIT routine that records the state the OS leaves it in: whether the
; vertical blank runs (both stages), the editor answers on IOCB 0, MEMLO,
; MEMTOP, the other IOCBs closed, and the sum of $0800-$1FFF (which the
; executable's first segment filled). Results at $0600 on; $06FF is $5A.
.include "equates.inc"
R       = $0600
PTR     = $CB

init:   lda RTCLOK+2            ; stage 1: the clock moves
        ldx #0
        ldy #0
@tick:  cmp RTCLOK+2
        bne @ticked
        dex
        bne @tick
        dey
        bne @tick
        lda #0
        beq @clock
@ticked:
        lda #1
@clock: sta R+0                 ; 1 when it moved
        lda #1                  ; stage 2: timer 3 runs out
        sta CDTMF3
        lda #2
        sta CDTMV3
        ldx #0
        ldy #0
@wait:  lda CDTMF3
        beq @ran
        dex
        bne @wait
        dey
        bne @wait
        lda #0
        beq @stage2
@ran:   lda #1
@stage2:
        sta R+1
        ldx #0                  ; PUT BYTES of length 0 through IOCB 0
        lda #11
        sta ICCOM,x
        lda #0
        sta ICBLL,x
        sta ICBLL+1,x
        lda #'I'
        jsr CIOV
        sty R+2
        lda MEMLO
        sta R+3
        lda MEMLO+1
        sta R+4
        lda MEMTOP
        sta R+5
        lda MEMTOP+1
        sta R+6
        ldy #0                  ; the IOCBs 1-7 still open: none
        ldx #$10
@iocb:  lda ICHID,x
        cmp #$FF
        beq @closed
        iny
@closed:
        txa
        clc
        adc #$10
        tax
        bpl @iocb
        sty R+7
        lda #0                  ; the sum of $0800-$1FFF
        sta PTR
        lda #$08
        sta PTR+1
        ldy #0
        lda #0
@sum:   clc
        adc (PTR),y
        iny
        bne @sum
        inc PTR+1
        ldx PTR+1
        cpx #$20
        bne @sum
        sta R+8
        lda #$5A
        sta $06FF
        rts
