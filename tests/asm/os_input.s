; A prompt on the line where the input is typed: the bytes at $3101 (their
; count at $3100) are put, then one record is read into $3000; its length
; goes to $0600 and $06FF turns $5A.
.include "equates.inc"

        ldx #0
        lda #11                 ; PUT BYTES
        sta ICCOM,x
        lda #<$3101
        sta ICBAL,x
        lda #>$3101
        sta ICBAL+1,x
        lda $3100
        sta ICBLL,x
        lda #0
        sta ICBLL+1,x
        jsr CIOV
        lda #5                  ; GET RECORD
        sta ICCOM,x
        lda #<$3000
        sta ICBAL,x
        lda #>$3000
        sta ICBAL+1,x
        lda #120
        sta ICBLL,x
        lda #0
        sta ICBLL+1,x
        jsr CIOV
        lda ICBLL
        sta $0600
        lda #$5A
        sta $06FF
@stay:  jmp @stay
