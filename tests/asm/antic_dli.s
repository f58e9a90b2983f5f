; Display-list and vertical-blank interrupts. The main loop resynchronises
; on every line with WSYNC and then runs NOPs from the line's start, so an
; NMI lands at a known instruction boundary. The handler stores X in COLBK
; two cycles in, counts DLIs at $90/$91 and records VCOUNT and NMIST of the
; VBI at $92/$93.
.include "equates.inc"

        .code
        jmp start
; $2003: the NMI vector points here.
nmi:    nop
        stx COLBK
        bit NMIST
        bpl vbi
        inc $90
        bne done
        inc $91
done:   rti
vbi:    pha
        lda VCOUNT
        sta $92
        lda NMIST
        sta $93
        pla
        rti

start:  sei
        ldx #$ff
        txs
        ldx #$46
        lda #0
loop:   sta WSYNC
        .repeat 26
        nop
        .endrepeat
        jmp loop

