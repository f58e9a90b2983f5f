; A double-density boot disk's own loader. The three boot sectors (128
; bytes each, as drives send them) ask the drive for its status and its
; PERCOM block, take the sector size from the block, write the block back,
; and read the second stage from sectors 4 and 5 as 256-byte sectors
; through SIOV; then they run it. Every step notes its SIO status, and a
; failed step stops with its number in FAILED, as a loader's "BOOT ERROR"
; would.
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
DAUX1   = $030A
DAUX2   = $030B

STAGE2  = $3000
STATUS  = $3200         ; 4 bytes of drive status
PERCOM  = $3210         ; 12 bytes of PERCOM block
RESULTS = $3220         ; Y of each SIO call, in order
FAILED  = $3230         ; number of the step that failed
SIZE    = $3232         ; sector size from the PERCOM block (low, high)
DONE    = $3234         ; $AA from the second stage

        .org $0700
        .byte 0, 3
        .word $0700, done
        ; status
        lda #'S'
        ldx #<STATUS
        ldy #>STATUS
        jsr setup
        lda #4
        sta DBYTLO
        jsr call
        lda STATUS
        and #$20                ; double density
        beq fail
        ; PERCOM read: MFM recording and the sector size
        lda #'N'
        ldx #<PERCOM
        ldy #>PERCOM
        jsr setup
        lda #12
        sta DBYTLO
        jsr call
        lda PERCOM + 5
        and #$04
        beq fail
        lda PERCOM + 7
        sta SIZE
        lda PERCOM + 6
        sta SIZE + 1
        ; PERCOM write of the same block
        lda #'O'
        ldx #<PERCOM
        ldy #>PERCOM
        jsr setup
        lda #$80
        sta DSTATS
        lda #12
        sta DBYTLO
        jsr call
        ; sectors 4 and 5 into the second stage's place
        lda #'R'
        ldx #<STAGE2
        ldy #>STAGE2
        jsr setup
        jsr sized
        lda #4
        sta DAUX1
        jsr call
        lda #'R'
        ldx #<(STAGE2 + 256)
        ldy #>(STAGE2 + 256)
        jsr setup
        jsr sized
        lda #5
        sta DAUX1
        jsr call
        jmp STAGE2

fail:   lda step
        sta FAILED
@stop:  jmp @stop

sized:  lda SIZE
        sta DBYTLO
        lda SIZE + 1
        sta DBYTHI
        rts

; Command in A, buffer in X/Y; a read of no bytes from sector 0 so far.
setup:  sta DCOMND
        stx DBUFLO
        sty DBUFHI
        lda #$31
        sta DDEVIC
        lda #1
        sta DUNIT
        lda #$40
        sta DSTATS
        lda #7
        sta DTIMLO
        lda #0
        sta DBYTLO
        sta DBYTHI
        sta DAUX1
        sta DAUX2
        rts

; SIOV, its status noted; a failure ends the boot.
call:   inc step
        jsr SIOV
        tya
        ldx step
        sta RESULTS - 1,x
        cpy #1
        bne fail
done:   rts
step:   .byte 0
        .res $0880 - *, 0

; The second stage, two 256-byte sectors: it checks its last byte, which
; only a whole second sector brings.
        .org STAGE2
        lda last
        cmp #$5A
        beq @ok
        lda #$E0
        sta FAILED
@stop1: jmp @stop1
@ok:    lda #$AA
        sta DONE
@idle:  jmp @idle
        .res STAGE2 + 511 - *, 0
last:   .byte $5A
