; Touches every part of the machine a snapshot must carry. Once a frame (as
; VCOUNT passes line 240) it reads the sticks (selecting the MultiJoy4 stick
; first), the trigger, the keyboard, the console keys, a pot and RANDOM into
; tables, colours the background and plays tones by what it read, flips the
; 130XE bank, steps the R-Time 8 access sequence and clicks the console
; speaker; between frames it takes cassette bytes from SERIN. The test sets
; the chip addresses and the parts wanted in page zero and starts it at $2000.
GTIA    = $80           ; pointers to the chips, which sit elsewhere on the 5200
POKEY   = $82
POKEY2  = $84           ; the second POKEY
FLAGS   = $86
COUNT   = $87
TAPE    = $88
PHASE   = $89

HASPIA   = $01
MULTIJOY = $02
XEBANK   = $04
CASSETTE = $08
STEREO   = $10
RTIME    = $20
VOLUME   = $40

VCOUNT  = $D40B
NMIEN   = $D40E
PORTA   = $D300
PORTB   = $D301
PACTL   = $D302
PBCTL   = $D303
RTIMEA  = $D5B8
BANK    = $4000

AUDF1   = 0             ; POKEY, by offset
AUDC1   = 1
AUDC2   = 3
AUDCTL  = 8
POT0    = 0
KBCODE  = 9
RANDOM  = 10
POTGO   = 11
SERIN   = 13
IRQEN   = 14
IRQST   = 14
SKSTAT  = 15
SKCTL   = 15
TRIG0   = $10           ; GTIA, by offset
COLBK   = $1A
GRACTL  = $1D
CONSOL  = $1F

STICKS  = $3000         ; tables of 256, by frame
TRIGS   = $3100
KEYS    = $3200
CONSOLE = $3300
POTS    = $3400
RANDOMS = $3500
BANKS   = $3600
TAPEIN  = $3700
CLOCK   = $3800

        .segment "CODE"
start:  sei
        cld
        lda #0
        sta NMIEN
        sta COUNT
        sta TAPE
        sta PHASE
        ldy #AUDCTL
        sta (POKEY),y
        ldy #SKCTL
        lda #3
        sta (POKEY),y
        lda FLAGS
        and #HASPIA
        beq @run
        lda #$38        ; port A's direction: the high nibble drives MultiJoy4
        sta PACTL
        lda #$F0
        sta PORTA
        lda FLAGS
        and #CASSETTE
        beq @motorOff
        ; A command line pulse ends whatever the disk boot left on the bus.
        lda #$34
        sta PBCTL
        lda #$3C
        sta PBCTL
        lda #$34        ; data register, motor on
        bne @pactl
@motorOff:
        lda #$3C        ; data register, motor off
@pactl: sta PACTL
        lda FLAGS
        and #CASSETTE
        beq @run
        ldy #IRQEN
        lda #$20
        sta (POKEY),y
@run:   jsr waitFrame
        jsr work
        inc COUNT
        jmp @run

waitFrame:
@on:    jsr tape
        lda VCOUNT
        cmp #120
        bne @on
@off:   jsr tape
        lda VCOUNT
        cmp #120
        beq @off
        rts

tape:   lda FLAGS
        and #CASSETTE
        beq @done
        ldy #IRQST
        lda (POKEY),y
        and #$20
        bne @done
        ldy #SERIN
        lda (POKEY),y
        ldx TAPE
        sta TAPEIN,x
        inc TAPE
        ldy #IRQEN
        lda #0
        sta (POKEY),y
        lda #$20
        sta (POKEY),y
@done:  rts

work:   ldx COUNT
        lda #$0F
        sta STICKS,x
        lda FLAGS
        and #HASPIA
        beq @triggers
        lda FLAGS
        and #MULTIJOY
        beq @stick
        txa
        and #3
        asl a
        asl a
        asl a
        asl a
        sta PORTA
@stick: lda PORTA
        and #$0F
        sta STICKS,x
@triggers:
        ; The triggers latch, and are let go every eighth frame.
        txa
        and #7
        bne @latched
        ldy #GRACTL
        sta (GTIA),y
        lda #4
        sta (GTIA),y
@latched:
        ldy #TRIG0
        lda (GTIA),y
        sta TRIGS,x
        ldy #KBCODE
        lda (POKEY),y
        sta KEYS,x
        ldy #CONSOL
        lda (GTIA),y
        sta CONSOLE,x
        ldy #POT0
        lda (POKEY),y
        sta POTS,x
        ldy #SKSTAT
        lda (POKEY),y
        ldy #RANDOM
        eor (POKEY),y
        sta RANDOMS,x
        ldy #POTGO
        sta (POKEY),y
        ; The background and the tone follow what was read.
        lda STICKS,x
        asl a
        asl a
        asl a
        asl a
        ora TRIGS,x
        eor POTS,x
        ldy #COLBK
        sta (GTIA),y
        ldy #AUDF1
        sta (POKEY),y
        txa
        and #$0F
        ora #$A0
        ldy #AUDC1
        sta (POKEY),y
        lda FLAGS
        and #VOLUME
        beq @stereo
        txa
        and #$0F
        ora #$10        ; volume only
        ldy #AUDC2
        sta (POKEY),y
        txa
        and #$08        ; the console speaker
        ldy #CONSOL
        sta (GTIA),y
@stereo:
        lda FLAGS
        and #STEREO
        beq @xe
        lda RANDOMS,x
        ldy #AUDF1
        sta (POKEY2),y
        lda #$A6
        ldy #AUDC1
        sta (POKEY2),y
@xe:    lda FLAGS
        and #XEBANK
        beq @clock
        txa
        and #3
        asl a
        asl a
        ora #$E3        ; the CPU sees extended bank (COUNT & 3)
        sta PORTB
        inc BANK
        lda BANK
        sta BANKS,x
        lda #$FF
        sta PORTB
@clock: lda FLAGS
        and #RTIME
        beq @end
        ; One access of the clock a frame, so that frames end in the middle
        ; of its sequences: select, high and low nybble written; select,
        ; high and low nybble read back.
        ldy PHASE
        iny
        cpy #6
        bne @phase
        ldy #0
@phase: sty PHASE
        cpy #0
        beq @select
        cpy #3
        beq @select
        cpy #3
        bcs @get
        stx RTIMEA      ; a nybble: the frame count
        rts
@select:
        lda #8          ; a storage register
        sta RTIMEA
        rts
@get:   lda RTIMEA
        sta CLOCK,x
@end:   rts
