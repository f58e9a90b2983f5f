; With a MultiJoy4 interface PORTA's upper bits choose which of four sticks
; its lower bits and TRIG0 show: copies stick n to $0600+n and its trigger to
; $0604+n once per frame, with the OS's interrupts off.
VCOUNT  = $D40B
NMIEN   = $D40E
PORTA   = $D300
PACTL   = $D302
TRIG0   = $D010
STICKS  = $0600
TRIGS   = $0604

        .org $2000
start:  sei
        lda #0
        sta NMIEN
        lda #$38                ; PACTL: the direction register
        sta PACTL
        lda #$F0                ; the upper bits are outputs
        sta PORTA
        lda #$3C                ; PACTL: the data register
        sta PACTL
frame:  lda VCOUNT
        bne frame
        ldx #0
stick:  txa
        asl a
        asl a
        asl a
        asl a
        sta PORTA
        lda PORTA
        and #$0F
        sta STICKS,x
        lda TRIG0
        sta TRIGS,x
        inx
        cpx #4
        bne stick
later:  lda VCOUNT
        beq later
        jmp frame
