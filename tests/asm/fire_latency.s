; Reacts to FIRE on port 1 as a game does: once a frame, after the vertical
; blank, it shows the colour it chose last frame and then reads the trigger,
; so a press shows on the picture two frames after the frame that saw it.
RTCLOK = $14
SHADE  = $80
COLOR4 = $02C8
TRIG0  = $D010
COLBK  = $D01A

        .segment "CODE"
start:  lda #0
        sta SHADE
frame:  lda RTCLOK
@wait:  cmp RTCLOK
        beq @wait
        lda SHADE
        sta COLOR4
        sta COLBK
        lda TRIG0
        bne @up
        lda #$36
        sta SHADE
        jmp frame
@up:    lda #0
        sta SHADE
        jmp frame
