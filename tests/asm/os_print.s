; Prints through the editor, reads one line typed at it and prints it back:
; "What name?", then "Hello, NAME". The line's length (with its EOL) goes
; to $0600 and $0601 turns $5A when the greeting is out.
.include "equates.inc"
RESULT  = $0600
PUTREC  = 9
GETREC  = 5

        ldy #<banner
        lda #>banner
        jsr putline
        ldy #<ask
        lda #>ask
        jsr putline
        ldx #0
        lda #GETREC
        sta ICCOM,x
        lda #<name
        sta ICBAL,x
        lda #>name
        sta ICBAL+1,x
        lda #32
        sta ICBLL,x
        lda #0
        sta ICBLL+1,x
        jsr CIOV
        lda ICBLL
        sta RESULT
        ldy #<hello
        lda #>hello
        jsr putline
        lda #$5A
        sta RESULT+1
@stay:  jmp @stay

; PUT RECORD of the text at A/Y (high/low) on IOCB 0, up to its EOL.
putline:
        ldx #0
        sta ICBAL+1,x
        tya
        sta ICBAL,x
        lda #PUTREC
        sta ICCOM,x
        lda #80
        sta ICBLL,x
        lda #0
        sta ICBLL+1,x
        jmp CIOV

banner: .byte "Printed through CIO", $9B
ask:    .byte "What name?", $9B
hello:  .byte "Hello, "
name:   .res 33, $9B
