; Writes GTIA register ($82) on scanline 120 early in the line with the
; byte at $80, then on scanline 122 at about beam cycle 50 with the byte at
; $81, reads register ($84) right after that write into $90 and again after
; a WSYNC, at the end of that line (beam cycle ~111), into $91.
VCOUNT  = $D40B
WSYNC   = $D40A

        .code
        sei
        ldy #0
frame:  lda #60
wait:   cmp VCOUNT
        bne wait
        lda $80
        sta ($82),y
        sta WSYNC
        sta WSYNC
        lda $81
        .repeat 23
        nop
        .endrepeat
        sta ($82),y
        lda ($84),y
        sta $90
        sta WSYNC
        lda ($84),y
        sta $91
        jmp frame
