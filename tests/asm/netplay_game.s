; A four-player game for network play: each port's stick moves its player
; (positions at $0600-$0607), each trigger counts at $0608-$060B, and RANDOM
; is mixed into $0611 every frame, so machines that drift apart show it.
XPOS = $0600
YPOS = $0604
FIRE = $0608
SEED = $0610
MIX  = $0611
NIB  = $CB
RTCLOK = $14
PORTA = $D300
PORTB = $D301
TRIG0 = $D010
HPOSP0 = $D000
GRAFP0 = $D00D
RANDOM = $D20A

        .segment "CODE"
start:  lda RANDOM
        sta SEED
        ldx #3
@init:  lda #100
        sta XPOS,x
        sta YPOS,x
        lda #0
        sta FIRE,x
        lda #$FF
        sta GRAFP0,x
        dex
        bpl @init
frame:  lda RTCLOK
@wait:  cmp RTCLOK
        beq @wait
        ldx #0
        lda PORTA
        jsr move
        ldx #1
        lda PORTA
        jsr high
        ldx #2
        lda PORTB
        jsr move
        ldx #3
        lda PORTB
        jsr high
        ldx #3
@trig:  lda TRIG0,x
        bne @up
        inc FIRE,x
@up:    lda XPOS,x
        sta HPOSP0,x
        dex
        bpl @trig
        lda RANDOM
        eor MIX
        sta MIX
        jmp frame

high:   lsr a
        lsr a
        lsr a
        lsr a
; A stick nibble (0 bit = pushed) moves player X.
move:   and #$0F
        sta NIB
        lsr NIB
        bcs @n1
        dec YPOS,x
@n1:    lsr NIB
        bcs @n2
        inc YPOS,x
@n2:    lsr NIB
        bcs @n3
        dec XPOS,x
@n3:    lsr NIB
        bcs @n4
        inc XPOS,x
@n4:    rts
