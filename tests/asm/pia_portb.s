; PORTB memory control on the XL as a program sees it. Results at $0600:
;   +0 PORTB read with PBCTL bit 2 clear (the direction register, $FF)
;   +1 PORTB read as a port ($FF)
;   +2 $C000 with the OS switched off after writing $77 there (RAM)
;   +3 $C000 with the OS back on (ROM)
;   +4 $C000 off again (the RAM kept its $77)
;   +5 $C000 with bit 0 an input and its output latch 0 (ROM: the pin reads 1)
;   +6 PORTB read then ($FF)

result  = $0600
PORTB   = $D301
PBCTL   = $D303

        .code
        jmp start
done:   jmp done        ; $2003

start:  lda #$38
        sta PBCTL
        lda #$FF
        sta PORTB       ; every pin an output
        lda PORTB
        sta result
        lda #$3C
        sta PBCTL
        lda PORTB
        sta result+1

        lda #$FE
        sta PORTB       ; OS ROM off
        lda #$77
        sta $C000
        lda $C000
        sta result+2
        lda #$FF
        sta PORTB
        lda $C000
        sta result+3
        lda #$FE
        sta PORTB
        lda $C000
        sta result+4

        lda #$FF
        sta PORTB       ; OS on, then bit 0 made an input
        lda #$38
        sta PBCTL
        lda #$FE
        sta PORTB
        lda #$3C
        sta PBCTL
        lda #$FE
        sta PORTB       ; the latch says off, the pin reads 1
        lda $C000
        sta result+5
        lda PORTB
        sta result+6
        jmp done
