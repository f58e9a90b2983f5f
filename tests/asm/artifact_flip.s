; Writes COLPF2 over and over with two values, so that every scanline is
; drawn in pieces, split wherever the beam was at a write.
COLPF2  = $D018

        .code
        ldx #$94
        ldy #$36
loop:   stx COLPF2
        sty COLPF2
        jmp loop
