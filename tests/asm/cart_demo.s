; A cartridge the OS starts: its init routine and its main program each
; leave a mark in memory that the test reads back.
INIT_MARK = $0600
MAIN_MARK = $0601

.segment "CODE"
main:   lda #$5A
        sta MAIN_MARK
@idle:  jmp @idle

init:   lda #$C3
        sta INIT_MARK
        rts

.segment "HEADER"
        .word main      ; start address
        .byte 0         ; cartridge present
        .byte $04       ; flags: start the cartridge, no disk boot
        .word init
