; Writes 200 bytes (0, 1, 2 ...) to C: and closes it; the statuses of the
; open, the PUT and the close go to $0600-$0602 and $06FF turns $5A.
.include "equates.inc"
DATA    = $3000

        ldx #0
@fill:  txa
        sta DATA,x
        inx
        bne @fill
        ldx #$10
        lda #3                  ; OPEN C: for writing, long gaps
        sta ICCOM,x
        lda #<cname
        sta ICBAL,x
        lda #>cname
        sta ICBAL+1,x
        lda #8
        sta ICAX1,x
        lda #0
        sta ICAX2,x
        jsr CIOV
        sty $0600
        lda #11                 ; PUT BYTES
        sta ICCOM,x
        lda #<DATA
        sta ICBAL,x
        lda #>DATA
        sta ICBAL+1,x
        lda #200
        sta ICBLL,x
        lda #0
        sta ICBLL+1,x
        jsr CIOV
        sty $0601
        lda #12                 ; CLOSE
        sta ICCOM,x
        jsr CIOV
        sty $0602
        lda #$5A
        sta $06FF
@stay:  jmp @stay

cname:  .byte "C:", $9B
