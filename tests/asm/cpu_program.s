; A small workout for the CPU tests: a shift-and-add multiply in a
; subroutine, a decimal-mode sum, an indirect-indexed checksum and stack
; traffic. Results land at $0600-$0606; the program then spins at `done`.

result  = $0600
ptr     = $80
mcand   = $82           ; multiplicand, widened to 16 bits
mplier  = $84

        .code
        jmp start
done:   jmp done        ; $2003: the tests run until PC reaches here

start:  ldx #$ff
        txs
        cld

        ; 16-bit product of $37 and $A9.
        lda #$37
        ldy #$a9
        jsr multiply
        sta result
        stx result+1

        ; 1 + 2 + ... + 20 in BCD, carried into a second byte.
        sed
        lda #0
        sta result+2
        sta result+3
        ldx #0
        lda #0
        sta counter
@sum:   clc
        lda counter
        adc #1
        sta counter
        clc
        adc result+2
        sta result+2
        lda result+3
        adc #0
        sta result+3
        lda counter
        cmp #$20
        bne @sum
        cld

        ; EOR checksum of the table through (ptr),Y.
        lda #<table
        sta ptr
        lda #>table
        sta ptr+1
        ldy #table_end - table - 1
        lda #0
@eor:   eor (ptr),y
        dey
        bpl @eor
        sta result+4

        ; Stack order: pushed $11 $22 $33, pulled back in reverse.
        lda #$11
        pha
        lda #$22
        pha
        lda #$33
        pha
        pla
        sta result+5
        pla
        pla
        sta result+6
        jmp done

; A * Y -> A (low), X (high).
multiply:
        sta mcand
        sty mplier
        lda #0
        sta mcand+1
        tax             ; X = high byte of the product
        lda #0          ; A = low byte
        ldy #8
@bit:   lsr mplier
        bcc @skip
        clc
        adc mcand
        pha
        txa
        adc mcand+1
        tax
        pla
@skip:  asl mcand
        rol mcand+1
        dey
        bne @bit
        rts

counter: .byte 0
table:  .byte $01, $02, $04, $08, $10, $20, $40, $80, $ff, $5a, $a5, $3c
table_end:
