; Opens H1:TEST.TXT for writing on IOCB 1 through CIO, puts one line and
; closes it. The three statuses go to $0600-$0602, $5A to $0603 when done.
.include "equates.inc"
RESULT  = $0600
OPEN    = 3
PUTREC  = 9
CLOSE   = 12

        ldx #$10
        lda #OPEN
        sta ICCOM,x
        lda #<fname
        sta ICBAL,x
        lda #>fname
        sta ICBAL+1,x
        lda #8
        sta ICAX1,x
        lda #0
        sta ICAX2,x
        jsr CIOV
        sty RESULT
        ldx #$10
        lda #PUTREC
        sta ICCOM,x
        lda #<line
        sta ICBAL,x
        lda #>line
        sta ICBAL+1,x
        lda #40
        sta ICBLL,x
        lda #0
        sta ICBLL+1,x
        jsr CIOV
        sty RESULT+1
        ldx #$10
        lda #CLOSE
        sta ICCOM,x
        jsr CIOV
        sty RESULT+2
        lda #$5A
        sta RESULT+3
@stay:  jmp @stay

fname:  .byte "H1:TEST.TXT", $9B
line:   .byte "WRITTEN THROUGH CIO", $9B
