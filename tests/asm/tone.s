; A pure tone on channel 1: AUDF1 = 80 on the 64 kHz clock.
        .segment "CODE"
start:  sei
        lda #0
        sta $D208          ; AUDCTL
        lda #3
        sta $D20F          ; SKCTL: out of reset
        lda #80
        sta $D200          ; AUDF1
        lda #$AF
        sta $D201          ; AUDC1: pure tone, volume 15
loop:   jmp loop
