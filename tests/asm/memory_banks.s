; A bank count as memory tests of programs make it: every PORTB value of
; the table at BANKS selects a bank, which gets its own number at $4000 and
; its complement at $7FFF; main RAM keeps a mark of its own. Then each
; bank is selected again and counted when it still holds its numbers.
; The test fills the table from the documented bit layout of a scheme.
PORTB   = $D301
COUNT   = $0600         ; number of table entries
BANKS   = $0601         ; PORTB values, one per bank
GOOD    = $0580         ; banks that kept their numbers
MAIN_OK = $0581         ; 1 when main RAM kept its mark
DONE    = $0582         ; $AA at the end
MAIN_PORTB = $FF

        .org $2000
        lda #MAIN_PORTB
        sta PORTB
        lda #$5A
        sta $4000
        sta $7FFF
        ldx COUNT
@mark:  dex
        lda BANKS,x
        sta PORTB
        stx $4000
        txa
        eor #$FF
        sta $7FFF
        cpx #0
        bne @mark
        lda #MAIN_PORTB
        sta PORTB
        lda $4000
        cmp #$5A
        bne @count
        lda $7FFF
        cmp #$5A
        bne @count
        inc MAIN_OK
@count: ldx COUNT
@check: dex
        lda BANKS,x
        sta PORTB
        cpx $4000
        bne @next
        txa
        eor #$FF
        cmp $7FFF
        bne @next
        inc GOOD
@next:  cpx #0
        bne @check
        lda #MAIN_PORTB
        sta PORTB
        lda #$AA
        sta DONE
@idle:  jmp @idle
