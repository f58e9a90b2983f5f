; Copies the input registers to $0600 once per frame, with the OS's
; interrupts off, so a test reads exactly what the chips present.
VCOUNT  = $D40B
NMIEN   = $D40E
PORTA   = $D300
PORTB   = $D301
TRIG0   = $D010
TRIG2   = $D012
TRIG3   = $D013
CONSOL  = $D01F
POT0    = $D200
POT1    = $D201
KBCODE  = $D209
IRQEN   = $D20E
SKSTAT  = $D20F
SKCTL   = $D20F
POTGO   = $D20B
ECHO    = $0600         ; PORTA, TRIG0, CONSOL, KBCODE, SKSTAT, POT0, POT1, frames,
                        ; PORTB, TRIG2, TRIG3 (the 800's third and fourth ports)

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
        lda PORTB
        sta ECHO+8
        lda TRIG2
        sta ECHO+9
        lda TRIG3
        sta ECHO+10
        sta POTGO               ; the pots count again during the next frame
later:  lda VCOUNT
        beq later
        jmp frame
