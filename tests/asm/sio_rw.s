; Reads sector 5 of drive 1 through SIOV, inverts it, writes it to sector 6,
; then leaves the two SIO statuses at $0600 and $0601 and a marker at $0602.
.include "equates.inc"
BUFFER = $4000

        .segment "CODE"
start:  lda #$52            ; read sector 5
        ldx #$40
        ldy #5
        jsr request
        sty $0600
        ldx #0
invert: lda BUFFER,x
        eor #$FF
        sta BUFFER,x
        inx
        bpl invert
        lda #$57            ; write sector 6
        ldx #$80
        ldy #6
        jsr request
        sty $0601
        lda #$A5
        sta $0602
done:   jmp done

; A = command, X = DSTATS direction, Y = sector.
request:
        sta DCOMND
        stx DSTATS
        sty DAUX1
        lda #0
        sta DAUX2
        lda #$31
        sta DDEVIC
        lda #1
        sta DUNIT
        lda #<BUFFER
        sta DBUFLO
        lda #>BUFFER
        sta DBUFHI
        lda #7
        sta DTIMLO
        lda #128
        sta DBYTLO
        lda #0
        sta DBYTHI
        jsr SIOV
        ldy DSTATS
        rts
