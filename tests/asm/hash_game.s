; A busy hi-res game screen for the frame-hash table: a mode 2 status line,
; 96 mode F lines and 40 mode E lines, four players and four missiles moved
; and resized by the VBI, collisions read back, and DLIs that write colours,
; PRIOR and a player position in the middle of scanlines. The main loop keeps
; drawing into the bitmap. Runs from $2000 under the built-in OS.
.include "equates.inc"
P0PF    = $D004
M0PL    = $D008
COLPF2  = $D018

PM      = $5000         ; single-line players: missiles $5300, players $5400+
BITMAP  = $6000
MAPE    = $7000
STATROW  = $7800
DLIST   = $7900
PTR     = $CB
POS     = $0600         ; 8 positions: players 0-3, missiles 0-3
DIR     = $0608
DLINO   = $0610
FRAME   = $0611
HITS    = $0612

main:   lda #0
        sta SDMCTL
        tax
@clr:   sta PM + $300,x
        sta PM + $400,x
        sta PM + $500,x
        sta PM + $600,x
        sta PM + $700,x
        inx
        bne @clr
        ; players: a different shape each, 24 lines high
        ldx #23
@shape: txa
        eor #$5A
        sta PM + $400 + 60,x
        lda #$FF
        sta PM + $500 + 90,x
        txa
        asl a
        ora #$81
        sta PM + $600 + 120,x
        lda #$3C
        sta PM + $700 + 150,x
        lda #$E4
        sta PM + $300 + 70,x
        sta PM + $300 + 140,x
        dex
        bpl @shape
        ; bitmap and mode E area: patterns
        lda #<BITMAP
        sta PTR
        lda #>BITMAP
        sta PTR+1
        ldy #0
        ldx #24                 ; 24 pages: $6000-$77FF
@fill:  tya
        eor PTR+1
        sta (PTR),y
        iny
        bne @fill
        inc PTR+1
        dex
        bne @fill
        ldx #39
@stat:  txa
        ora #$20
        sta STATROW,x
        dex
        bpl @stat
        ; display list
        ldx #0
@dl:    lda dltext,x
        sta DLIST,x
        inx
        cpx #dltext_end - dltext
        bne @dl
        ldy #95                 ; mode F lines, a DLI every 16th
@mf:    lda #$0F
        cpy #80
        beq @dlif
        cpy #48
        beq @dlif
        cpy #16
        bne @putf
@dlif:  lda #$8F
@putf:  sta DLIST,x
        inx
        dey
        bne @mf
        lda #$4E                ; mode E with its own LMS
        sta DLIST,x
        inx
        lda #<MAPE
        sta DLIST,x
        inx
        lda #>MAPE
        sta DLIST,x
        inx
        ldy #39
@me:    lda #$0E
        cpy #20
        bne @pute
        lda #$8E
@pute:  sta DLIST,x
        inx
        dey
        bne @me
        lda #$41
        sta DLIST,x
        lda #<DLIST
        sta DLIST+1,x
        lda #>DLIST
        sta DLIST+2,x
        lda #<DLIST
        sta SDLSTL
        lda #>DLIST
        sta SDLSTL+1
        ; colours and objects
        ldx #8
@col:   lda colours,x
        sta PCOLR0,x
        dex
        bpl @col
        ldx #7
@pos:   lda startpos,x
        sta POS,x
        lda #1
        sta DIR,x
        dex
        bpl @pos
        lda #>PM
        sta PMBASE
        lda #3
        sta GRACTL
        lda #1
        sta GPRIOR
        lda #<dli
        sta VDSLST
        lda #>dli
        sta VDSLST+1
        lda #7
        ldx #>vbi
        ldy #<vbi
        jsr SETVBV
        lda #$3E                ; normal width, players and missiles, single line
        sta SDMCTL
        lda #$C0
        sta NMIEN

        ; main loop: walks the bitmap adding to each byte
        lda #<BITMAP
        sta PTR
        lda #>BITMAP
        sta PTR+1
        ldy #0
@draw:  lda (PTR),y
        clc
        adc #$11
        sta (PTR),y
        tya
        clc
        adc #7
        tay
        bcc @draw
        inc PTR+1
        lda PTR+1
        cmp #>MAPE + 4
        bne @draw
        lda #>BITMAP
        sta PTR+1
        bne @draw

; The DLIs: COLPF2 and PRIOR written in the middle of a line, then after
; WSYNC the background and player 0's position.
dli:    pha
        txa
        pha
        ldx DLINO
        lda dlicol,x
        sta COLPF2
        lda dlipri,x
        sta PRIOR
        sta WSYNC
        lda dlibk,x
        sta COLBK
        lda POS
        eor dlihp,x
        sta HPOSP0
        inx
        txa
        and #3
        sta DLINO
        pla
        tax
        pla
        rti

; The VBI: objects bounce between $30 and $C8, sizes change every 64
; frames, collisions flip a direction.
vbi:    lda #0
        sta DLINO
        inc FRAME
        ldx #7
@mv:    lda POS,x
        clc
        adc DIR,x
        sta POS,x
        cmp #$C8
        bcs @back
        cmp #$30
        bcs @put
@back:  lda DIR,x
        eor #$FE                ; 1 <-> $FF
        sta DIR,x
@put:   lda POS,x
        sta HPOSP0,x
        dex
        bpl @mv
        lda FRAME
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        and #3
        tax
        sta SIZEP0
        sta SIZEP0+2
        lda sizem,x
        sta SIZEM
        lda FRAME
        and #1
        sta SIZEP0+1
        lda P0PF
        ora M0PL
        sta HITS
        and #1
        beq @nohit
        lda DIR+3
        eor #$FE
        sta DIR+3
@nohit: sta HITCLR
        jmp XITVBV

dltext: .byte $70, $70, $70, $C2
        .word STATROW
        .byte $4F
        .word BITMAP
dltext_end:
colours: .byte $1A, $6A, $96, $C8, $36, $0C, $94, $C6, $02
startpos: .byte $40, $60, $80, $A0, $50, $70, $90, $B0
dlicol: .byte $24, $84, $D4, $44
dlipri: .byte $04, $08, $02, $01
dlibk:  .byte $00, $72, $B2, $F2
dlihp:  .byte $00, $20, $10, $30
sizem:  .byte $00, $55, $AA, $FF
