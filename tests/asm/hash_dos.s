; A boot disk with a DOS-like prompt for the frame-hash table: the boot
; sectors print a banner and "D1:" and then wait in the editor for a
; command line, as a disk operating system idles at its prompt.
.include "equates.inc"

        .org $0700
        .byte 0                 ; flags
        .byte 3                 ; sectors
        .word $0700             ; load address
        .word init              ; DOSINI
        lda #<prompt
        sta DOSVEC
        lda #>prompt
        sta DOSVEC+1
        clc
init:   rts

prompt: lda #9                  ; PUT RECORD
        sta ICCOM
        lda #<banner
        ldy #>banner
        ldx #banner_end - banner
        jsr print
@again: lda #11                 ; PUT CHARACTERS: the prompt stays on its line
        sta ICCOM
        lda #<ready
        ldy #>ready
        ldx #ready_end - ready
        jsr print
        ldx #0
        lda #5                  ; GET RECORD: waits for a line from the keyboard
        sta ICCOM,x
        lda #<input
        sta ICBAL,x
        lda #>input
        sta ICBAL+1,x
        lda #64
        sta ICBLL,x
        lda #0
        sta ICBLL+1,x
        jsr CIOV
        jmp @again

; The text at (A, Y), length X, to the editor with the command in ICCOM.
print:  sta ICBAL
        sty ICBAL+1
        stx ICBLL
        ldx #0
        stx ICBLL+1
        jmp CIOV

banner: .byte "TANDIVO DISK SYSTEM", $9B
banner_end:
ready:  .byte "D1:"
ready_end:
input:  .res 64
