; An executable with an init segment: the init routine counts its calls and
; notes the stack pointer and what the later data segment holds yet; the
; main program notes its own stack pointer and a done mark.
INIT_COUNT = $3100
INIT_S     = $3101
MAIN_S     = $3102
DONE       = $3103
SEEN_DATA  = $3104
LATE_DATA  = $3200

.segment "HDR1"
        .word $FFFF, code_start, code_end - 1
.segment "CODE"
code_start:
init:   inc INIT_COUNT
        tsx
        stx INIT_S
        lda LATE_DATA
        sta SEEN_DATA
        rts
main:   tsx
        stx MAIN_S
        lda #$AA
        sta DONE
@idle:  jmp @idle
code_end:

.segment "HDR2"
        .word $02E2, $02E3
.segment "INITV"
        .word init

.segment "HDR3"
        .word LATE_DATA, LATE_DATA + 1
.segment "DATA"
        .byte $77, $78

.segment "HDR4"
        .word $02E0, $02E1
.segment "RUNV"
        .word main
