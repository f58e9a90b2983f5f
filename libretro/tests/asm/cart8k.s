; A standard 8 KB cartridge at $A000 that leaves $C3 at $0600.
MARK    = $0600

        .org $A000
start:  lda #$C3
        sta MARK
@stay:  jmp @stay
init:   rts

        .res $BFFA - *, $FF
        .word start             ; CARTCS
        .byte 0                 ; a cartridge is present
        .byte 4                 ; run it
        .word init              ; CARTAD
