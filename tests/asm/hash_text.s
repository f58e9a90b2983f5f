; A text-mode program for the frame-hash table: prints numbered lines
; through CIO and the screen editor without pause, so the mode 0 screen
; scrolls all the time, and changes the text colours every 256 lines.
; Runs from $2000 under the built-in OS.
.include "equates.inc"
COUNT   = $0600

main:   lda #0
        sta COUNT
        sta COUNT+1
@line:  ; four decimal digits of the count into the text
        lda COUNT
        ldx #3
@digit: pha
        and #7
        ora #'0'
        sta text,x
        pla
        lsr a
        lsr a
        lsr a
        dex
        bpl @digit
        lda COUNT+1
        and #$0F
        tax
        lda letters,x
        sta text+5
        ldx #0
        lda #9                  ; PUT RECORD
        sta ICCOM,x
        lda #<text
        sta ICBAL,x
        lda #>text
        sta ICBAL+1,x
        lda #text_end - text
        sta ICBLL,x
        lda #0
        sta ICBLL+1,x
        jsr CIOV
        inc COUNT
        bne @line
        inc COUNT+1
        lda COUNT+1
        asl a
        asl a
        asl a
        asl a
        ora #$04
        sta COLOR2
        eor #$0A
        sta COLOR1
        jmp @line

text:   .byte "0000 A THE QUICK BROWN FOX JUMPS OVER", $9B
text_end:
letters: .byte "ABCDEFGHIJKLMNOP"
