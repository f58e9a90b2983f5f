; A demo-style picture for whole-machine video tests, started by the OS's
; executable loader. Below three blank mode lines (scanlines 8-31):
;   32-39   mode 2: bytes 0-9 character 1 (rows $F0), 10-19 character $81
;           (inverse video), 20-39 blank character 0
;   40-55   mode 7: character 1 in COLPF0, COLPF1, COLPF2, COLPF3 (bytes 0-3)
;   56-63   mode E: every byte $1B (background, COLPF0, COLPF1, COLPF2)
;   64-95   four 8-scanline blank lines, each ending in a DLI that sets COLBK
;           for the lines below from BARS[VCOUNT]
;   96-103  mode F: every byte $CC
; Player 0 (8 clocks at HPOS $60) and missile 0 (HPOS $A0) cover the mode E
; lines; player 1 (double width at HPOS $80) shows $AA on 64-71 and $FF on
; 72-79. PRIOR 1: players over the playfield.
; The test mirrors the constants below.
COLOR_P0 = $1A
COLOR_P1 = $6A
COLOR_F0 = $36
COLOR_F1 = $0C
COLOR_F2 = $94
COLOR_F3 = $C6
COLOR_BK = $02

PMBASE_PAGE = $50               ; single-line players at $5000 + $400 + $100 n
PM_AREA     = $5300             ; missiles $5300, players $5400-$57FF

.include "equates.inc"
HPOSP1  = $D001
SIZEP1  = $D009

.segment "HDR1"
        .word $FFFF, code_start, code_end - 1
.segment "CODE"
code_start:
main:   lda #0
        sta SDMCTL              ; no DMA while the picture is built
        tax
@clear: sta PM_AREA,x
        sta PM_AREA + $100,x
        sta PM_AREA + $200,x
        sta PM_AREA + $300,x
        sta PM_AREA + $400,x
        inx
        bne @clear
        ldx #7
@pm:    lda #$FF
        sta PM_AREA + $100 + 56,x       ; player 0, scanlines 56-63
        sta PM_AREA + $200 + 72,x       ; player 1, scanlines 72-79
        lda #$03
        sta PM_AREA + 56,x              ; missile 0
        lda #$AA
        sta PM_AREA + $200 + 64,x       ; player 1, scanlines 64-71
        dex
        bpl @pm
        ldx #8
@col:   lda colours,x
        sta PCOLR0,x
        dex
        bpl @col
        lda #$60
        sta HPOSP0
        lda #$80
        sta HPOSP1
        lda #$A0
        sta HPOSM0
        lda #1
        sta SIZEP1
        sta GPRIOR
        lda #PMBASE_PAGE
        sta PMBASE
        lda #3
        sta GRACTL
        lda #>charset
        sta CHBAS
        lda #2
        sta CHACT
        lda #<dli
        sta VDSLST
        lda #>dli
        sta VDSLST + 1
        lda #<dlist
        sta SDLSTL
        lda #>dlist
        sta SDLSTL + 1
        lda #$C0
        sta NMIEN
        lda #$3E                ; normal width, players and missiles, one line each
        sta SDMCTL
@idle:  jmp @idle

dli:    pha
        txa
        pha
        ldx VCOUNT
        lda bars,x
        sta WSYNC
        sta COLBK
        pla
        tax
        pla
        rti

colours: .byte COLOR_P0, COLOR_P1, 0, 0
        .byte COLOR_F0, COLOR_F1, COLOR_F2, COLOR_F3, COLOR_BK
; A new hue every 8 scanlines.
bars:   .repeat 128, I
        .byte ((I * 8) & $F0) | $06
        .endrepeat
code_end:

.segment "HDR2"
        .word data_start, data_end - 1
.segment "DATA"
data_start:
dlist:  .byte $70, $70, $70
        .byte $42
        .word text
        .byte $47
        .word big
        .repeat 8
        .byte $4E
        .word map
        .endrepeat
        .byte $F0, $F0, $F0, $F0
        .repeat 8
        .byte $4F
        .word hires
        .endrepeat
        .byte $41
        .word dlist
text:   .res 10, $01
        .res 10, $81
        .res 20, $00
big:    .byte $01, $41, $81, $C1
        .res 16, $00
map:    .res 40, $1B
hires:  .res 40, $CC
data_end:

.segment "HDR3"
        .word charset, charset_end - 1
.segment "CHARS"
charset: .res 8, $00            ; character 0: blank
        .res 8, $F0             ; character 1: the left half of each row
        .res 8, $0F
charset_end:

.segment "HDR4"
        .word $02E0, $02E1
.segment "RUNV"
        .word main
