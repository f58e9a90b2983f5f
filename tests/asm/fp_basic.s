; In the place of BASIC: a cartridge whose start calls the floating-point
; package at once, as BASIC's start-up does (INBUFF set to LBUFF, numbers
; read from the line buffer). Results go to $0600 (FASC's text) and $0610
; (an integer through IFP and FPI); $0620 is $5A when every call returned.
AFP     = $D800
FASC    = $D8E6
IFP     = $D9AA
FPI     = $D9D2
LDBUFA  = $DA51
FMUL    = $DADB
SKPSPC  = $DBA1
FMOVE   = $DDB6
FR0     = $D4
CIX     = $F2
INBUFF  = $F3
LBUFF   = $0580

init:   rts

start:  jsr LDBUFA
        ldx #0
@copy:  lda line,x
        sta LBUFF,x
        inx
        cpx #lineEnd - line
        bne @copy
        lda #0
        sta CIX
        jsr AFP
        bcs @done
        jsr FMOVE
        jsr SKPSPC
        jsr AFP
        bcs @done
        jsr FMUL
        bcs @done
        jsr FASC
        ldy #0
@out:   lda (INBUFF),y
        sta $0600,y
        iny
        asl a
        bcc @out
        lda #<1000
        sta FR0
        lda #>1000
        sta FR0+1
        jsr IFP
        jsr FPI
        bcs @done
        lda FR0
        sta $0610
        lda FR0+1
        sta $0611
        lda #$5A
        sta $0620
@done:  jmp @done

line:   .byte "  1.5  4", $9B
lineEnd:

.segment "HEADER"
        .word start
        .byte 0, $05            ; present; start it, and boot a disk first
        .word init
