; Widens the playfield from narrow to normal on the first scanline of a
; mode 2 line (scanline 32). The WSYNC pair resumes at cycle 106 of line 31;
; 3 NOPs end it, line 32 starts with 3 display-list fetches, and `nops` more
; NOPs place the DMACTL write: variant 0 at beam cycle 21, 1 at 33. The
; playfield is narrowed again in the vertical blank.
.include "equates.inc"

.macro variant nops
.local frame, wait, blank
frame:  lda #15
wait:   cmp VCOUNT
        bne wait
        sta WSYNC
        sta WSYNC
        lda #$22
        .repeat 3 + nops
        nop
        .endrepeat
        sta DMACTL
        lda #125
blank:  cmp VCOUNT
        bne blank
        lda #$21
        sta DMACTL
        jmp frame
.endmacro

        .code
        sei
        ldx $80
        beq early
        jmp late
early:  variant 7
late:   variant 11
