; Reads K: one byte at a time (GET BYTES of length 0, the byte in A) and
; logs each key with the frame it came in: $0600 counts, $3000 on the keys,
; $3100 on the low byte of RTCLOK at each.
.include "equates.inc"
COUNT   = $0600
KEYS    = $3000
TIMES   = $3100

        ldx #$10
        lda #3
        sta ICCOM,x
        lda #<kname
        sta ICBAL,x
        lda #>kname
        sta ICBAL+1,x
        lda #4
        sta ICAX1,x
        jsr CIOV
        lda #0
        sta COUNT
@get:   ldx #$10
        lda #7
        sta ICCOM,x
        lda #0
        sta ICBLL,x
        sta ICBLL+1,x
        jsr CIOV
        ldx COUNT
        sta KEYS,x
        lda RTCLOK+2
        sta TIMES,x
        inc COUNT
        jmp @get

kname:  .byte "K:", $9B
