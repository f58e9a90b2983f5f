; An executable that looks at the keyboard only every fifth frame, as
; programs busy with other work between their key checks do: a press must
; last long enough to be seen. The first key seen goes to KEY, with $AA in
; SEEN.
RUNAD   = $02E0
RTCLOK  = $14
KBCODE  = $D209
SKSTAT  = $D20F

KEY     = $3000
SEEN    = $3001

        .word $FFFF
        .word main, main_end - 1
        .org $2000
main:   lda RTCLOK
        clc
        adc #5
@wait:  cmp RTCLOK
        bne @wait
        lda SKSTAT
        and #$04                ; 0 while a key is down
        bne main
        lda KBCODE
        sta KEY
        lda #$AA
        sta SEEN
@idle:  jmp @idle
main_end:
        .reloc
        .word RUNAD, RUNAD + 1
        .word main
