; One mode line of each mode 2-F with chosen bytes: the display list at
; $3000, screen bytes of mode m at $3100 + 16 * m, character 1 at $4008
; with every row $1B. Normal width, inverse video on.
.include "equates.inc"

        .code
        sei
        ldx #7
chr:    lda #$1b
        sta $4008,x
        dex
        bpl chr
        ldx #0
scr:    lda bytes,x
        sta $3120,x
        inx
        cpx #(bytes_end - bytes)
        bne scr
        ldx #0
dl:     lda dlist,x
        sta $3000,x
        inx
        cpx #(dlist_end - dlist)
        bne dl
        ldx #4
col:    lda colours,x
        sta COLPF0,x
        dex
        bpl col
        lda #$40
        sta CHBASE
        lda #2
        sta CHACTL
        lda #0
        sta DLISTL
        lda #$30
        sta DLISTH
        lda #$22
        sta DMACTL
spin:   jmp spin

colours: .byte $24, $4a, $96, $c8, $00       ; COLPF0-3, COLBK

; Two bytes per mode, 16 bytes apart, from mode 2 at $3120.
bytes:
        .byte $01, $81, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; 2
        .byte $01, $81, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; 3
        .byte $01, $81, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; 4
        .byte $01, $81, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; 5
        .byte $41, $c1, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; 6
        .byte $41, $c1, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; 7
        .byte $1b, $e4, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; 8
        .byte $a5, $0f, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; 9
        .byte $1b, $e4, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; A
        .byte $a5, $0f, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; B
        .byte $a5, $0f, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; C
        .byte $1b, $e4, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; D
        .byte $1b, $e4, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; E
        .byte $a5, $0f, 0,0,0,0,0,0,0,0,0,0,0,0,0,0   ; F
bytes_end:

dlist:  .byte $70, $70
        .repeat 14, i
        .byte $42 + i
        .word $3120 + 16 * i
        .endrepeat
        .byte $41
        .word $3000
dlist_end:
