; Reads the keyboard, joystick 1/2, TRIG0 and the console keys the way the
; runner's --keys and --joy scripts drive them, with interrupts and NMIs off
; so that only this loop touches the chips. Results:
;   $0600 number of keys taken, $0610.. their KBCODE values in order
;   $0601 AND of every PORTA read    $0602 AND of every TRIG0 read
;   $0603 AND of every CONSOL read   $0604 AND of every SKSTAT read

count   = $0600
stick   = $0601
trig    = $0602
console = $0603
skstat  = $0604
keys    = $0610

.include "equates.inc"

KEY_IRQ = $40

        .code
start:  sei
        cld
        lda #0
        sta NMIEN
        sta count
        lda #$FF
        sta stick
        sta trig
        sta console
        sta skstat
        lda #3
        sta SKCTL
        lda #KEY_IRQ
        sta IRQEN

loop:   lda IRQST
        and #KEY_IRQ
        bne nokey
        ldx count
        lda KBCODE
        sta keys,x
        inx
        txa
        and #$0F                ; sixteen slots, never past them
        sta count
        lda #0                  ; acknowledge: disable, enable again
        sta IRQEN
        lda #KEY_IRQ
        sta IRQEN
nokey:  lda PORTA
        and stick
        sta stick
        lda TRIG0
        and trig
        sta trig
        lda CONSOL
        and console
        sta console
        lda SKSTAT
        and skstat
        sta skstat
        jmp loop

init:   rts

        .segment "CARTHDR"
        .word start             ; $BFFA run address
        .byte 0                 ; $BFFC a cartridge is present
        .byte $04               ; $BFFD start it
        .word init              ; $BFFE init address
