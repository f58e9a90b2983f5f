; A boot disk that tries SIOV's answers: the statuses of a table of calls
; go to $0600 on, and $06FF turns $5A at the end. Sector 10 is written
; with a pattern and read back to $3000.
SIOV    = $E459
DOSVEC  = $0A
DCB     = $0300
RESULT  = $0600
DONE    = $06FF
PTR     = $CB

        .org $0700
        .byte 0, 3              ; flags, sectors
        .word $0700, init
        lda #<run
        sta DOSVEC
        lda #>run
        sta DOSVEC+1
        clc
init:   rts

run:    ldx #0
@fill:  txa
        eor #$C3
        sta $3100,x
        inx
        bpl @fill
        lda #<calls
        sta PTR
        lda #>calls
        sta PTR+1
        ldx #0
@call:  ldy #0
        lda (PTR),y
        beq @done
        ldy #11
@copy:  lda (PTR),y
        sta DCB,y
        dey
        bpl @copy
        txa
        pha
        jsr SIOV
        pla
        tax
        tya
        sta RESULT,x
        inx
        clc
        lda PTR
        adc #12
        sta PTR
        bcc @call
        inc PTR+1
        bne @call
@done:  lda #$5A
        sta DONE
@stay:  jmp @stay

; Device control blocks: device, unit, command, direction, buffer,
; timeout, length, aux 1 and 2.
calls:
        .byte $31, 1, 'W', $80
        .word $3100
        .byte 7, 0
        .word 128, 10
        .byte $31, 1, 'R', $40
        .word $3000
        .byte 7, 0
        .word 128, 10
        .byte $31, 1, 'S', $40
        .word $02EA
        .byte 7, 0
        .word 4, 0
        .byte $31, 1, 'R', $40  ; beyond the last sector: the drive's error
        .word $3200
        .byte 7, 0
        .word 128, 2000
        .byte $31, 1, '?', $40  ; a command no drive knows
        .word $3200
        .byte 7, 0
        .word 128, 1
        .byte $31, 9, 'R', $40  ; no device answers to $39
        .word $3200
        .byte 1, 0
        .word 128, 1
        .byte 0
