; A one-sector boot record that leaves a marker at $0600; the test patches
; the marker byte (offset 7) to tell disks apart.
MARK    = $0600

        .org $0700
        .byte 0                 ; flags
        .byte 1                 ; sectors
        .word $0700             ; load address
        .word init              ; DOSINI
        lda #$A5
        sta MARK
@stay:  jmp @stay
init:   rts
