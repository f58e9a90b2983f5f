; A boot record on tape: two records loaded at $3000. The code after the
; header hands DOSVEC to the second record; CASINI counts its calls in
; $0600 and the second record marks $0601 and prints.
.include "equates.inc"
MARKS   = $0600

start:  .byte 0                 ; flags
        .byte 2                 ; records
        .word $3000             ; load address
        .word casini            ; CASINI
        lda #<second
        sta DOSVEC
        lda #>second
        sta DOSVEC+1
        clc
        rts
casini: inc MARKS
        rts

        .res $80 - (* - start)
second: lda #$5A
        sta MARKS+1
        ldx #0
        lda #9                  ; PUT RECORD through the editor
        sta ICCOM,x
        lda #<message
        sta ICBAL,x
        lda #>message
        sta ICBAL+1,x
        lda #40
        sta ICBLL,x
        lda #0
        sta ICBLL+1,x
        jsr CIOV
@stay:  jmp @stay

message:
        .byte "Booted from tape", $9B
