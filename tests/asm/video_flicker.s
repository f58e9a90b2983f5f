; Every vertical blank flips COLBK between $00 and $0F, so consecutive
; frames show the two colours in turn. The test points the NMI vector at
; `vbi` ($2003).
.include "equates.inc"

        .code
        jmp start
vbi:    pha
        sta NMIRES
        lda shade
        eor #$0F
        sta shade
        sta COLBK
        pla
        rti
shade:  .byte 0
start:  lda #$40
        sta NMIEN
@idle:  jmp @idle
