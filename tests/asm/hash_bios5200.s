; A small 5200 BIOS for the frame-hash table: the reset starts the
; cartridge through its vector at $BFFE; NMIs go through the vectors the
; cartridge leaves at $0200 (DLI) and $0202 (VBI).
.include "equates.inc"
VVBLK   = $0202

reset:  sei
        cld
        ldx #$FF
        txs
        jmp ($BFFE)

nmi:    bit NMIST
        bpl @vbi
        jmp (VDSLST)
@vbi:   sta NMIRES
        jmp (VVBLK)

irq:    rti

        .res $07FA - (* - reset), $EA
        .word nmi, reset, irq
