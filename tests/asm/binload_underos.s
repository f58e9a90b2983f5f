; An executable that moves the OS ROM into the RAM beneath it and loads
; itself there: its init routine copies $C000-$CFFF and $D800-$FFFF page by
; page into RAM and leaves the ROM switched off; later segments fill the
; international character set's place, the floating-point package up to
; the first handler tables, part of the screen editor, and a few bytes of
; page 4 on the way. The main program runs from $CC00 with the interrupts
; going through the copied OS, and calls its SIOV there.
INITAD  = $02E2
RUNAD   = $02E0
PORTB   = $D301
NMIEN   = $D40E
RTCLOK  = $14
BUFFER  = $3000         ; one page in transit
SRC     = $80
DST     = $82

INIT_DONE  = $3100      ; $11 when the copy is done
PAGE4_RES  = $3101      ; $44 from the page-4 routine
PORTB_SEEN = $3102      ; PORTB as the main program found it
TICKS      = $3103      ; $77 after the vertical blank ran from RAM
DONE       = $3104      ; $AA at the end
SIO_Y      = $3105      ; Y from the copied SIOV
SIOV    = $E459
DDEVIC  = $0300
DUNIT   = $0301
DCOMND  = $0302
DSTATS  = $0303
DBUFLO  = $0304
DBUFHI  = $0305
DTIMLO  = $0306
DBYTLO  = $0308
DBYTHI  = $0309

        .word $FFFF
        .word init, init_end - 1
        .org $2000
init:   sei
        lda #0
        sta NMIEN
        sta SRC
        sta DST
        lda #$C0
@page:  sta SRC + 1
        sta DST + 1
        ldy #0
@read:  lda (SRC),y
        sta BUFFER,y
        iny
        bne @read
        lda PORTB
        and #$FE
        sta PORTB
@write: lda BUFFER,y
        sta (DST),y
        iny
        bne @write
        lda PORTB
        ora #$01
        sta PORTB
        lda SRC + 1
        clc
        adc #1
        cmp #$D0                ; the chips keep $D000-$D7FF
        bne @next
        lda #$D8
@next:  cmp #0
        bne @page
        lda PORTB
        and #$FE
        sta PORTB
        lda #$11
        sta INIT_DONE
        lda #$40
        sta NMIEN
        cli
        rts
init_end:
        .reloc
        .word INITAD, INITAD + 1
        .word init

        .word $0480, $048C
        .org $0480
page4:  lda #$44
        sta PAGE4_RES
        rts
        .res $048D - *, $EA
        .reloc

        .word $CC00, $CFFF
        .org $CC00
main:   lda PORTB
        sta PORTB_SEEN
        jsr page4
        lda RTCLOK
@wait:  cmp RTCLOK
        beq @wait
        lda #$77
        sta TICKS
        lda #$31                ; drive status of D1:, into $3110
        sta DDEVIC
        lda #1
        sta DUNIT
        lda #'S'
        sta DCOMND
        lda #$40
        sta DSTATS
        lda #$10
        sta DBUFLO
        lda #$31
        sta DBUFHI
        lda #2
        sta DTIMLO
        lda #4
        sta DBYTLO
        lda #0
        sta DBYTHI
        jsr SIOV
        sty SIO_Y
        lda #$AA
        sta DONE
@idle:  jmp @idle
        .res $D000 - *, $00
        .reloc

        .word $D800, $E41C
        .org $D800
        .repeat $E41D - $D800, i
        .byte <(i * 7 + 3)
        .endrepeat
        .reloc

        .word $F400, $F928
        .org $F400
        .repeat $F929 - $F400, i
        .byte <(i * 5 + 1)
        .endrepeat
        .reloc

        .word RUNAD, RUNAD + 1
        .word main
