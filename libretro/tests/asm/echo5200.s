; A 4 KB 5200 cartridge that copies what the chips present to $0600 once
; per frame, where input_echo keeps the same registers: TRIG0 at +1, KBCODE
; at +3, SKSTAT at +4 and a frame count at +7.
VCOUNT  = $D40B
NMIEN   = $D40E
TRIG0   = $C010
CONSOL  = $C01F
KBCODE  = $E809
IRQEN   = $E80E
SKSTAT  = $E80F
SKCTL   = $E80F
ECHO    = $0600

        .org $B000
start:  sei
        lda #0
        sta NMIEN
        sta IRQEN
        lda #4                  ; the first controller's keypad, its pots on
        sta CONSOL
        lda #3                  ; keyboard scan and debounce on
        sta SKCTL
frame:  lda VCOUNT
        bne frame
        lda TRIG0
        sta ECHO+1
        lda KBCODE
        sta ECHO+3
        lda SKSTAT
        sta ECHO+4
        inc ECHO+7
later:  lda VCOUNT
        beq later
        jmp frame

        .res $BFFE - *, $FF
        .word start             ; where the BIOS starts the cartridge
