; A small game for rewind and run-ahead: once a frame the stick moves player
; 0 and sets the tone's pitch, FIRE changes its distortion and the
; background, RANDOM is mixed into memory and a character is written into
; screen memory, so any drift shows in the picture, the sound or RAM.
RTCLOK = $14
SAVMSC = $58
XPOS   = $80
MIX    = $81
COUNT  = $82
HPOSP0 = $D000
GRAFP0 = $D00D
TRIG0  = $D010
COLBK  = $D01A
AUDF1  = $D200
AUDC1  = $D201
RANDOM = $D20A
PORTA  = $D300

        .segment "CODE"
start:  lda #100
        sta XPOS
        lda #$FF
        sta GRAFP0
frame:  lda RTCLOK
@wait:  cmp RTCLOK
        beq @wait
        lda PORTA
        and #$04
        bne @right
        dec XPOS
@right: lda PORTA
        and #$08
        bne @moved
        inc XPOS
@moved: lda XPOS
        sta HPOSP0
        sta AUDF1
        ldx #$A4
        lda TRIG0
        bne @tone
        ldx #$C8
@tone:  stx AUDC1
        stx COLBK
        lda RANDOM
        eor MIX
        sta MIX
        inc COUNT
        ldy COUNT
        sta (SAVMSC),y
        jmp frame
