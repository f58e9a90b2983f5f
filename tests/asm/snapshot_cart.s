; A bank-switching cartridge program. Each frame it selects a bank through
; $D500 (bank 0 on odd frames, half the frame count masked by MASK on even
; ones) and shows the marker byte at $8000 of that bank as the background
; colour and the tone, keeping it in a table. The tests build XEGS and
; MegaCart images around it.
.include "equates.inc"
BANKSEL = $D500
SHOWN   = $0600

.segment "CODE"
main:   sei
        lda #0
        sta NMIEN
        sta AUDCTL
        lda #3
        sta SKCTL
        ldx #0
frame:  lda VCOUNT
        cmp #120
        bne frame
@off:   lda VCOUNT
        cmp #120
        beq @off
        txa
        and #1
        beq @even
        lda #0
        beq @select
@even:  txa
        lsr a
        and mask
@select:
        sta BANKSEL
        lda $8000
        sta SHOWN,x
        sta COLBK
        sta AUDF1
        lda #$A8
        sta AUDC1
        inx
        jmp frame

init:   rts

.segment "MASK"
mask:   .byte $03

.segment "HEADER"
        .word main      ; start address
        .byte 0         ; cartridge present
        .byte $04       ; flags: start the cartridge, no disk boot
        .word init
