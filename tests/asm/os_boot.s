; A boot record of two sectors. The first holds the header and the code
; the OS runs after loading; that code hands DOSVEC to the second sector,
; so a marker there shows the whole chain arrived.
.include "equates.inc"
MARKS   = $0600         ; $A5 from sector 1, $5A from sector 2

        .org $0700
        .byte 0                 ; flags
        .byte 2                 ; sectors
        .word $0700             ; load address
        .word init              ; DOSINI
        lda #$A5
        sta MARKS
        lda #<second
        sta DOSVEC
        lda #>second
        sta DOSVEC+1
        clc
init:   rts

        .res $0780 - *
second: ldx #0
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
        lda #$5A
        sta MARKS+1
@stay:  jmp @stay

message:
        .byte "Booted from sector 2", $9B
