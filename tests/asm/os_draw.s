; Draws through S: from a script: the mode (+$10 for a text window),
; colour and fill colour at $0600, then entries of op, column (2 bytes), row: op 1 plots a point,
; 17 or 18 draws or fills to the point, 0 ends. The status of the open
; and of each entry goes to $0680 on; the program stops at `done`.
.include "equates.inc"
SCRIPT  = $0600
RESULT  = $0680
PTR     = $CB

        jmp start
done:   jmp done

start:  ldx #$60
        lda #12                 ; CLOSE
        sta ICCOM,x
        jsr CIOV
        lda #3                  ; OPEN S: for reading and writing
        sta ICCOM,x
        lda #<sname
        sta ICBAL,x
        lda #>sname
        sta ICBAL+1,x
        lda SCRIPT
        sta ICAX2,x
        and #$10
        ora #$0C
        sta ICAX1,x
        jsr CIOV
        sty RESULT
        lda SCRIPT+1
        sta ATACHR
        lda SCRIPT+2
        sta FILDAT
        lda #<(SCRIPT+3)
        sta PTR
        lda #>(SCRIPT+3)
        sta PTR+1
        lda #1
        sta result
entry:  ldy #1
        lda (PTR),y
        sta COLCRS
        iny
        lda (PTR),y
        sta COLCRS+1
        iny
        lda (PTR),y
        sta ROWCRS
        ldx #$60
        ldy #0
        lda (PTR),y
        bne op
        jmp done
op:     cmp #1
        bne xio
        lda #11                 ; PUT BYTES of length 0: the colour in A
        sta ICCOM,x
        lda #0
        sta ICBLL,x
        sta ICBLL+1,x
        lda SCRIPT+1
        jsr CIOV
        jmp next
xio:    sta ICCOM,x
        lda #$0C
        sta ICAX1,x
        lda #0
        sta ICAX2,x
        jsr CIOV
next:   tya
        ldx result
        sta RESULT,x
        inc result
        clc
        lda PTR
        adc #4
        sta PTR
        bcc entry
        inc PTR+1
        bne entry

sname:  .byte "S:", $9B
result: .byte 0
