; Tandivo's demo: a title in large text, colour bars from a display-list
; interrupt, a fine-scrolling message, players (one steered by joystick 1,
; one bouncing) and a little POKEY tune. Uses only the OS's documented
; variables and vectors, so it runs on the built-in OS and the real one.

SDMCTL  = $022F
SDLSTL  = $0230
GPRIOR  = $026F
STICK0  = $0278
STRIG0  = $0284
PCOLR0  = $02C0
COLOR0  = $02C4
VDSLST  = $0200
RTCLOK  = $12
HPOSP0  = $D000
COLPF2  = $D018
COLBK   = $D01A
GRACTL  = $D01D
AUDF1   = $D200
AUDC1   = $D201
AUDF2   = $D202
AUDC2   = $D203
AUDCTL  = $D208
SKCTL   = $D20F
HSCROL  = $D404
PMBASE  = $D407
WSYNC   = $D40A
VCOUNT  = $D40B
NMIEN   = $D40E
SETVBV  = $E45C
XITVBV  = $E462

PM      = $3000         ; player/missile area, single-line resolution
P0X     = $0600         ; player 0 position, steered by the joystick
P0Y     = $0601
P1X     = $0602         ; player 1 bounces on its own
P1DIR   = $0603
SCROLL  = $0604         ; fine scroll phase
NOTE    = $0605         ; position in the tune
TICKS   = $0606
P0YOLD  = $0607
PTR     = $CB

.macro internal text    ; screen codes for the characters $20-$5F
  .repeat .strlen(text), i
    .byte .strat(text, i) - $20
  .endrep
.endmacro

.segment "EXEHDR"
        .word $FFFF
.segment "MAINHDR"
        .word codestart, codeend - 1
.segment "RUNHDR"
        .word $02E0, $02E1
.segment "RUNAD"
        .word start

.segment "CODE"
codestart:
start:  lda #0
        sta SDMCTL
        sta NMIEN
        ; clear the player area
        lda #<PM
        sta PTR
        lda #>PM
        sta PTR+1
        ldx #8
        ldy #0
        tya
@clr:   sta (PTR),y
        iny
        bne @clr
        inc PTR+1
        dex
        bne @clr
        lda #120
        sta P0X
        lda #140
        sta P0Y
        lda #60
        sta P1X
        lda #1
        sta P1DIR
        lda #0
        sta SCROLL
        sta NOTE
        sta TICKS
        sta P0YOLD
        jsr drawp1
        ; colours: title gold, subtitle cyan, text on dark blue
        lda #$2A
        sta COLOR0
        lda #$0E
        sta COLOR0+1
        lda #$92
        sta COLOR0+2
        lda #$CA
        sta COLOR0+3
        lda #$00
        sta COLOR0+4
        lda #$46
        sta PCOLR0
        lda #$86
        sta PCOLR0+1
        lda #>PM
        sta PMBASE
        lda #3
        sta GRACTL
        lda #1
        sta GPRIOR
        ; sound
        lda #0
        sta AUDCTL
        lda #3
        sta SKCTL
        ; display
        lda #<dli
        sta VDSLST
        lda #>dli
        sta VDSLST+1
        lda #<dlist
        sta SDLSTL
        lda #>dlist
        sta SDLSTL+1
        lda #$3E
        sta SDMCTL
        ldy #<vbi
        ldx #>vbi
        lda #7
        jsr SETVBV
        lda #$C0
        sta NMIEN
forever:
        jmp forever

; The bars: one colour per scanline, moving with the clock.
dli:    pha
        txa
        pha
        lda RTCLOK+2
        ldx #30
@bar:   adc #2
        sta WSYNC
        sta COLBK
        dex
        bne @bar
        sta WSYNC
        lda #0
        sta COLBK
        pla
        tax
        pla
        rti

; Deferred vertical blank: scroll, sprites, tune.
vbi:    ; fine scroll, four colour clocks a step
        lda SCROLL
        sec
        sbc #1
        and #$0F
        sta SCROLL
        cmp #$0F
        bne @hs
        inc msglms
        bne @c
        inc msglms+1
@c:     lda msglms
        cmp #<(message + 40)
        bne @hs
        lda msglms+1
        cmp #>(message + 40)
        bne @hs
        lda #<message
        sta msglms
        lda #>message
        sta msglms+1
@hs:    lda SCROLL
        lsr a
        lsr a
        sta HSCROL
        ; joystick 1 steers player 0
        lda STICK0
        lsr a
        bcs @nu
        dec P0Y
@nu:    lsr a
        bcs @nd
        inc P0Y
@nd:    lsr a
        bcs @nl
        dec P0X
@nl:    lsr a
        bcs @nr
        inc P0X
@nr:    lda P0X             ; keep the ship on screen
        cmp #44
        bcs @xl
        lda #44
@xl:    cmp #204
        bcc @xr
        lda #204
@xr:    sta P0X
        lda STRIG0
        bne @nf
        lda RTCLOK+2
        sta PCOLR0
@nf:    jsr drawp0
        lda P0X
        sta HPOSP0
        ; player 1 bounces between the edges
        lda P1X
        clc
        adc P1DIR
        sta P1X
        cmp #200
        bcc @lo
        lda #$FF
        sta P1DIR
@lo:    lda P1X
        cmp #48
        bcs @p1
        lda #1
        sta P1DIR
@p1:    lda P1X
        sta HPOSP0+1
        ; the tune: a note every 8 frames, with a fading envelope
        inc TICKS
        lda TICKS
        and #7
        bne @fade
        ldx NOTE
        lda tune,x
        sta AUDF1
        lsr a
        sta AUDF2
        lda #$AA
        sta AUDC1
        lda #$A4
        sta AUDC2
        inx
        cpx #tunelen
        bcc @n
        ldx #0
@n:     stx NOTE
        jmp XITVBV
@fade:  lda TICKS
        and #7
        eor #$AF
        sec
        sbc #$05
        sta AUDC1
        jmp XITVBV

; Player 0: a ship, eight lines at P0Y.
drawp0: lda #>(PM + $400)
        sta PTR+1
        lda P0YOLD
        sta PTR
        ldy #7
        lda #0
@e:     sta (PTR),y
        dey
        bpl @e
        lda P0Y
        sta PTR
        sta P0YOLD
        ldy #7
@d:     lda ship,y
        sta (PTR),y
        dey
        bpl @d
        rts

drawp1: ldy #7
@d:     lda ball,y
        sta PM + $500 + 60,y
        dey
        bpl @d
        rts

ship:   .byte $18, $3C, $7E, $FF, $DB, $7E, $24, $42
ball:   .byte $3C, $7E, $FF, $FF, $FF, $FF, $7E, $3C
tune:   .byte 121, 96, 81, 60, 81, 96, 121, 144
        .byte 108, 85, 72, 53, 72, 85, 108, 128
tunelen = * - tune

dlist:  .byte $70, $70, $70
        .byte $47
        .word title
        .byte $70
        .byte $46
        .word subtitle
        .byte $F0               ; blank lines, the last one with the DLI
        .byte $70, $70, $70
        .byte $42
        .word text1
        .byte $02
        .byte $70, $70
        .byte $52               ; fine-scrolled line
msglms = * 
        .word message
        .byte $70, $70, $70, $70, $70, $70, $70
        .byte $42
        .word text2
        .byte $41
        .word dlist

title:  internal "   TANDIVO  DEMO    "
subtitle:
        internal "ATARI 8-BIT EMULATOR"
text1:  internal "  A DISPLAY LIST, A DLI, PLAYERS AND  "
        .byte 0, 0
        internal "   A TUNE, ON THE BUILT-IN OS.        "
        .byte 0, 0
message:
        internal "*** WELCOME TO TANDIVO *** USE JOYSTICK "
        internal "*** WELCOME TO TANDIVO *** USE JOYSTICK "
        internal "          "
text2:  internal " NUMPAD 8 4 6 2 MOVE THE SHIP, 0 FIRES  "
codeend:
