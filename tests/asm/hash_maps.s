; Map modes with several scanlines per mode line for the frame-hash table:
; modes 8, 9, A, B and D, with DLIs that wait one to three scanlines and
; then change a colour, HSCROL or a player between the scanlines of the
; next mode line. Runs from $2000 under the built-in OS.
.include "equates.inc"
COLPF1  = $D017

SCREEN  = $6000
DLIST   = $7000
FRAME   = $0600
DLINO   = $0601
KIND    = $0602

main:   lda #0
        sta SDMCTL
        ldx #0
@fill:  txa
        sta SCREEN,x
        eor #$A5
        sta SCREEN + $100,x
        txa
        asl a
        sta SCREEN + $200,x
        inx
        bne @fill
        ldx #dl_end - dl - 1
@dl:    lda dl,x
        sta DLIST,x
        dex
        bpl @dl
        lda #<DLIST
        sta SDLSTL
        lda #>DLIST
        sta SDLSTL+1
        ldx #8
@col:   lda colours,x
        sta PCOLR0,x
        dex
        bpl @col
        lda #$70
        sta HPOSP0
        lda #<dli
        sta VDSLST
        lda #>dli
        sta VDSLST+1
        lda #7
        ldx #>vbi
        ldy #<vbi
        jsr SETVBV
        lda #$22                ; normal width, no player DMA: GRAFP0 by hand
        sta SDMCTL
        lda #$C0
        sta NMIEN
@idle:  jmp @idle

; Each DLI waits one to three scanlines and makes its change at once after
; the last WSYNC, in the horizontal blank or just after it: between two
; scanlines of the next mode line. Kinds: 0-4 a register from COLPF0 on,
; $80 HSCROL, $81 GRAFP0.
dli:    pha
        txa
        pha
        tya
        pha
        ldx DLINO
        ldy waits,x
        lda kinds,x
        sta KIND
        lda values,x
@wait:  sta WSYNC
        dey
        bne @wait
        ldy KIND
        bmi @other
        sta COLPF0,y
        jmp @done
@other: cpy #$80
        bne @grafp
        sta HSCROL
        jmp @done
@grafp: sta GRAFP0
@done:  inc DLINO
        pla
        tay
        pla
        tax
        pla
        rti

vbi:    lda #0
        sta DLINO
        sta GRAFP0
        sta HSCROL
        inc FRAME
        jmp XITVBV

dl:     .byte $70, $70, $F0             ; the last blank line starts the first DLI
        .byte $48
        .word SCREEN
        .byte $88, $89, $09, $8A, $0A
        .byte $5B                       ; mode B with HSCROL, its own LMS
        .word SCREEN + $100
        .byte $1B, $1B, $9B, $1B
        .byte $8D, $0D, $0D, $0D, $0A, $0A, $09
        .byte $41
        .word DLIST
dl_end:
colours: .byte $1A, $6A, $96, $C8, $36, $0C, $94, $C6, $02
; By DLI: the blank line above mode 8, then the mode 8, 9, A, B and D lines.
waits:  .byte 2, 2, 3, 2, 2, 2
kinds:  .byte 0, 4, 0, $81, $80, 1
values: .byte $58, $74, $C8, $F0, $05, $2C
