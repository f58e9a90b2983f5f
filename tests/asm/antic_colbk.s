; A COLBK write placed by cycle counting. The second WSYNC is written at
; beam cycle 110, so the CPU resumes at cycle 106 of the next line; from
; there 3 NOPs end that line and `nops` more lead into the line where the
; write lands. $80 selects the variant: 0, 1, 2 = 13, 14, 15 NOPs.
.include "equates.inc"

.macro variant nops
.local frame, wait
frame:  lda #60
wait:   cmp VCOUNT
        bne wait
        sta WSYNC
        sta WSYNC
        lda #$46
        .repeat 3 + nops
        nop
        .endrepeat
        sta COLBK
        sta WSYNC
        lda #0
        sta COLBK
        jmp frame
.endmacro

        .code
        sei
        ldx $80
        beq v13
        dex
        beq v14
        jmp v15
v13:    variant 13
v14:    variant 14
v15:    variant 15
