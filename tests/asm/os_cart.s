; A left cartridge: its init routine marks $0600, its start routine marks
; $0601 and prints through the editor.
.include "equates.inc"

init:   lda #$11
        sta $0600
        rts

start:  lda #$22
        sta $0601
        ldx #0
        lda #9                  ; PUT RECORD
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
        .byte "Cartridge started", $9B

.segment "HEADER"
        .word start
        .byte 0                 ; present
        .byte $04               ; flags: start it, no disk boot
        .word init
