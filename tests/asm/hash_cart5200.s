; An 8 KB 5200 cartridge for the frame-hash table: a mode 7 title, mode D
; bands and mode 4 characters, two players moved by the VBI and a DLI that
; changes the background after WSYNC. Every write goes to the chips
; directly: GTIA at $C000, ANTIC at $D400.
HPOSP0  = $C000
SIZEP0  = $C008
COLPM0  = $C012
COLPF0  = $C016
COLBK   = $C01A
PRIOR   = $C01B
GRACTL  = $C01D
DMACTL  = $D400
CHACTL  = $D401
DLISTL  = $D402
DLISTH  = $D403
PMBASE  = $D407
CHBASE  = $D409
WSYNC   = $D40A
VCOUNT  = $D40B
NMIEN   = $D40E
VDSLST  = $0200
VVBLK   = $0202

PM      = $1000
SCREEN  = $2000
DLIST   = $3000
FRAME   = $0300
X0      = $0301

; A cold start leaves the beam where the run before left it, a few cycles
; either way: WSYNC first, so the main loop starts at the same beam cycle.
start:  sta WSYNC
        lda #0
        sta NMIEN
        sta DMACTL
        tax
        ; The console keeps its RAM through a cold start: what a run before
        ; left in the variables must not show.
@ram:   sta $00,x
        sta $0100,x
        sta $0200,x
        sta $0300,x
        inx
        bne @ram
        lda #4                  ; then pages $04-$3F through a pointer
        sta $81
        ldy #0
        tya
@page:  sta ($80),y
        iny
        bne @page
        inc $81
        ldx $81
        cpx #$40
        bne @page
        sta $81
        tax
@clr:   sta PM + $300,x
        sta PM + $400,x
        sta PM + $500,x
        sta PM + $600,x
        sta PM + $700,x
        sta SCREEN,x
        sta SCREEN + $100,x
        sta SCREEN + $200,x
        sta SCREEN + $300,x
        inx
        bne @clr
        ldx #31
@shape: lda #$3C
        sta PM + $400 + 80,x
        lda #$A5
        sta PM + $500 + 140,x
        dex
        bpl @shape
        ldx #0
@scr:   txa
        sta SCREEN,x
        eor #$FF
        sta SCREEN + $100,x
        inx
        bne @scr
        ldx #dl_end - dl - 1
@dl:    lda dl,x
        sta DLIST,x
        dex
        bpl @dl
        ldx #8
@col:   lda colours,x
        sta COLPM0,x
        dex
        bpl @col
        lda #<dli
        sta VDSLST
        lda #>dli
        sta VDSLST+1
        lda #<vbi
        sta VVBLK
        lda #>vbi
        sta VVBLK+1
        lda #<DLIST
        sta DLISTL
        lda #>DLIST
        sta DLISTH
        lda #>PM
        sta PMBASE
        lda #$F8                ; the BIOS's character set
        sta CHBASE
        lda #2
        sta CHACTL
        lda #1
        sta SIZEP0
        lda #3
        sta GRACTL
        lda #$3E
        sta DMACTL
        lda #$C0
        sta NMIEN
@main:  inc SCREEN + $180,x     ; the mode 4 lines keep changing
        inx
        jmp @main

dli:    pha
        lda VCOUNT
        sta WSYNC
        sta COLBK
        pla
        rti

vbi:    pha
        inc FRAME
        lda FRAME
        sta HPOSP0
        eor #$80
        sta HPOSP0+1
        lsr a
        sta HPOSP0+4
        pla
        rti

dl:     .byte $70, $70, $70
        .byte $47
        .word SCREEN
        .byte $07, $87
        .byte $4D
        .word SCREEN + $100
        .repeat 20
        .byte $0D
        .endrep
        .byte $8D
        .repeat 20
        .byte $0D
        .endrep
        .byte $44
        .word SCREEN + $180
        .repeat 8
        .byte $04
        .endrep
        .byte $41
        .word DLIST
dl_end:
colours: .byte $1A, $6A, $96, $C8, $36, $0C, $94, $C6, $02

        .segment "HEADER"
        .byte "HASH CART           "
        .byte $FF               ; year, no title check
        .word start
