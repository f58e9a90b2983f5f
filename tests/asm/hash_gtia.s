; A GTIA picture for the frame-hash table: 192 mode F lines of 16-shade
; bands with players over them. The VBI steps PRIOR through modes 9, 10 and
; 11 every 64 frames and scrolls the picture a line per frame; a DLI in the
; middle of the screen switches GTIA mode off in the middle of a line, so
; the lines below show the switch from mode 11 and the renderer for mode F
; with GTIA off. Runs from $2000 under the built-in OS.
.include "equates.inc"

PM      = $5000
PICTURE = $6000         ; 40 x 256 bytes: two 4 KB blocks
DLIST   = $8000
PTR     = $CB
FRAME   = $0600
LINE    = $0601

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
        ldx #40
@shape: lda #$F0
        sta PM + $400 + 50,x
        lda #$0F
        sta PM + $500 + 100,x
        lda #$C3
        sta PM + $600 + 150,x
        lda #$FF
        sta PM + $700 + 180,x
        lda #$CC
        sta PM + $300 + 80,x
        dex
        bpl @shape
        ; picture: byte = shade of the column pair, offset by the row
        lda #<PICTURE
        sta PTR
        lda #>PICTURE
        sta PTR+1
        ldx #0                  ; row
@row:   ldy #0
@col:   tya
        asl a
        sta LINE
        txa
        lsr a
        lsr a
        lsr a
        clc
        adc LINE
        and #$0F
        sta LINE
        asl a
        asl a
        asl a
        asl a
        ora LINE
        sta (PTR),y
        iny
        cpy #40
        bne @col
        lda PTR
        clc
        adc #40
        sta PTR
        bcc @next
        inc PTR+1
@next:  inx
        cpx #128
        bne @row
        ; display list: 192 mode F lines, each with LMS so the VBI can scroll
        lda #<DLIST
        sta PTR
        lda #>DLIST
        sta PTR+1
        ldy #0
        lda #$70
        sta (PTR),y
        iny
        sta (PTR),y
        iny
        sta (PTR),y
        ldx #0
@dl:    iny
        bne @dlok
        inc PTR+1
@dlok:  lda #$4F
        cpx #96
        bne @nodli
        lda #$CF
@nodli: sta (PTR),y
        iny
        bne @lo
        inc PTR+1
@lo:    lda #0
        sta (PTR),y
        iny
        bne @hi
        inc PTR+1
@hi:    lda #0
        sta (PTR),y
        inx
        cpx #192
        bne @dl
        iny
        bne @jvb
        inc PTR+1
@jvb:   lda #$41
        sta (PTR),y
        iny
        lda #<DLIST
        sta (PTR),y
        iny
        lda #>DLIST
        sta (PTR),y
        jsr setlms
        lda #<DLIST
        sta SDLSTL
        lda #>DLIST
        sta SDLSTL+1
        ldx #8
@cols:  lda colours,x
        sta PCOLR0,x
        dex
        bpl @cols
        lda #$48
        sta HPOSP0
        lda #$68
        sta HPOSP0+1
        lda #$88
        sta HPOSP0+2
        lda #$A8
        sta HPOSP0+3
        lda #$78
        sta HPOSP0+4
        lda #>PM
        sta PMBASE
        lda #3
        sta GRACTL
        lda #$41
        sta GPRIOR
        lda #<dli
        sta VDSLST
        lda #>dli
        sta VDSLST+1
        lda #7
        ldx #>vbi
        ldy #<vbi
        jsr SETVBV
        lda #$3E
        sta SDMCTL
        lda #$C0
        sta NMIEN
@idle:  jmp @idle

; PRIOR 0 written without WSYNC: it lands in the middle of a scanline.
dli:    pha
        lda #0
        sta PRIOR
        sta WSYNC
        lda #$94
        sta COLBK
        pla
        rti

; Every frame the picture starts one line lower; every 64 frames the next
; GTIA mode.
vbi:    inc FRAME
        lda FRAME
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        tax
        lda priors,x
        sta GPRIOR
        inc LINE
        jsr setlms
        jmp XITVBV

; LMS address of display line n = PICTURE + 40 * ((n + LINE) mod 64 + 64).
setlms: lda #<(DLIST + 4)
        sta PTR
        lda #>(DLIST + 4)
        sta PTR+1
        ldx #0
@each:  txa
        clc
        adc LINE
        and #63
        tay
        lda rowlo,y
        ldy #0
        sta (PTR),y
        txa
        clc
        adc LINE
        and #63
        tay
        lda rowhi,y
        ldy #1
        sta (PTR),y
        lda PTR
        clc
        adc #3
        sta PTR
        bcc @skip
        inc PTR+1
@skip:  inx
        cpx #192
        bne @each
        rts

colours: .byte $1A, $6A, $96, $C8, $36, $0C, $94, $C6, $02
priors: .byte $41, $81, $C1, $C4
rowlo:
.repeat 64, i
        .byte <(PICTURE + 40 * (i + 64))
.endrep
rowhi:
.repeat 64, i
        .byte >(PICTURE + 40 * (i + 64))
.endrep
