; Puts the bytes at $0601 (their count at $0600) to the editor through
; IOCB 0 with one PUT BYTES, then stops at `done` with the status in $05FF.
.include "equates.inc"
COUNT   = $0600
TEXT    = $0601

        jmp start
done:   jmp done

start:  ldx #0
        lda #11                 ; PUT BYTES
        sta ICCOM,x
        lda #<TEXT
        sta ICBAL,x
        lda #>TEXT
        sta ICBAL+1,x
        lda COUNT
        sta ICBLL,x
        lda #0
        sta ICBLL+1,x
        jsr CIOV
        sty $05FF
        jmp done
