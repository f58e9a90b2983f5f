; A DOS-like boot chain on a disk of 256-byte sectors: the three boot
; sectors load a second stage from sector 4 through SIOV, which reads
; sector 5 through DSKINV after setting DSCTLN, installs DOSINI and
; DOSVEC and leaves the rest to the OS. $0600 counts DOSINI calls, $0601
; is $5A once the second stage runs through DOSVEC.
.include "equates.inc"
MARKS   = $0600


        .byte 0, 3              ; flags, sectors
        .word $0700, bootini
        ldx #11
@dcb:   lda sector4,x
        sta DDEVIC,x
        dex
        bpl @dcb
        jsr SIOV
        bmi @fail
        lda #<256
        sta DSCTLN
        lda #>256
        sta DSCTLN+1
        lda #1
        sta DUNIT
        lda #'R'
        sta DCOMND
        lda #<$3100
        sta DBUFLO
        lda #>$3100
        sta DBUFLO+1
        lda #5
        sta DAUX1
        lda #0
        sta DAUX1+1
        jsr DSKINV
        bmi @fail
        lda #<dosini
        sta DOSINI
        lda #>dosini
        sta DOSINI+1
        lda #<stage2
        sta DOSVEC
        lda #>stage2
        sta DOSVEC+1
        clc
        rts
@fail:  sec
bootini:
        rts

sector4:
        .byte $31, 1, 'R', $40
        .word $3000
        .byte 7, 0
        .word 256, 4

.segment "STAGE2"
dosini: inc MARKS
        rts

stage2: lda #$5A
        sta MARKS+1
        ldx #0
        lda #9                  ; PUT RECORD: sector 5's text
        sta ICCOM,x
        lda #<$3100
        sta ICBAL,x
        lda #>$3100
        sta ICBAL+1,x
        lda #40
        sta ICBLL,x
        lda #0
        sta ICBLL+1,x
        jsr CIOV
@stay:  jmp @stay

.segment "TEXT"
        .byte "Second stage from sector 5", $9B
