; Copies the input registers to $0600 once per frame, with the OS's
; interrupts off, so a test reads exactly what the chips present.
VCOUNT  = $D40B
NMIEN   = $D40E
PORTA   = $D300
TRIG0   = $D010
CONSOL  = $D01F
POT0    = $D200
POT1    = $D201
KBCODE  = $D209
IRQEN   = $D20E
SKSTAT  = $D20F
SKCTL   = $D20F
POTGO   = $D20B
ECHO    = $0600         ; PORTA, TRIG0, CONSOL, KBCODE, SKSTAT, POT0, POT1, frames

        .org $2000
start:  sei
        lda #0
        sta NMIEN
        sta IRQEN
        lda #3                  ; keyboard scan and debounce on
        sta SKCTL
        sta POTGO
frame:  lda VCOUNT
        bne frame
        lda PORTA
        sta ECHO
        lda TRIG0
        sta ECHO+1
        lda CONSOL
        sta ECHO+2
        lda KBCODE
        sta ECHO+3
        lda SKSTAT
        sta ECHO+4
        lda POT0
        sta ECHO+5
        lda POT1
        sta ECHO+6
        inc ECHO+7
        sta POTGO               ; the pots count again during the next frame
later:  lda VCOUNT
        beq later
        jmp frame
