; The published entry points called as small programs call them: the
; handler entry vectors, SETVBV with a deferred VBI, the editor's handler
; table entered directly and S: PLOT/DRAWTO through CIO with the cursor
; and colour in their OS variables. Results go to $0600 on; $06FF turns
; $5A at the end.
.include "equates.inc"
ETAB    = $E400
R       = $0600
DONE    = $06FF

        ; a handler enters, is refused the second time, opens, runs its init
        ldx #'X'
        lda #>xtab
        ldy #<xtab
        jsr PHENTV
        php
        pla
        and #$81
        sta R+0                 ; 0: entered
        ldx #'X'
        lda #>xtab
        ldy #<xtab
        jsr PHENTV
        php
        pla
        and #$81
        sta R+1                 ; 1: carry, no N: the letter is taken
        ldx #$10
        jsr openx
        sty R+3                 ; 1, and xopen set R+2
        lda #>xtab
        ldy #<xtab
        jsr PHINIV              ; xinit sets R+4
        ldx #'X'
        jsr PHUNLV
        php
        pla
        and #$01
        sta R+5                 ; 0: taken out
        ldx #$20
        jsr openx
        sty R+6                 ; $82: no such device any more

        ; a deferred VBI counts frames until it is taken out again
        lda #7
        ldx #>vbd
        ldy #<vbd
        jsr SETVBV
        lda RTCLOK+2
        clc
        adc #4
@wait:  cmp RTCLOK+2
        bne @wait
        lda #7
        ldx #>XITVBV
        ldy #<XITVBV
        jsr SETVBV              ; R+7 holds 3 to 5 now

        ; the editor's PUT entry from its handler table: 'Q' at the cursor
        lda #>(eputret-1)
        pha
        lda #<(eputret-1)
        pha
        lda ETAB+7
        pha
        lda ETAB+6
        pha
        lda #'Q'
        rts
eputret:
        sty R+9                 ; 1
        ldy #2
        lda (SAVMSC),y
        sta R+8                 ; $31: 'Q' in the screen's code

        ; GRAPHICS 7, PLOT 10,20 in colour 1, DRAWTO 100,20 in colour 2
        ldx #$60
        lda #3
        sta ICCOM,x
        lda #<sname
        sta ICBAL,x
        lda #>sname
        sta ICBAL+1,x
        lda #12
        sta ICAX1,x
        lda #7
        sta ICAX2,x
        jsr CIOV
        sty R+10
        lda #20
        sta ROWCRS
        lda #10
        sta COLCRS
        lda #0
        sta COLCRS+1
        lda #11                 ; PUT BYTES of length 0: the colour in A
        sta ICCOM,x
        lda #0
        sta ICBAL+4,x
        sta ICBAL+5,x
        lda #1
        jsr CIOV
        sty R+11
        lda #100
        sta COLCRS
        lda #2
        sta ATACHR
        ldx #$60
        lda #17
        sta ICCOM,x
        jsr CIOV
        sty R+12
        lda #$5A
        sta DONE
@stay:  jmp @stay

openx:  lda #3
        sta ICCOM,x
        lda #<xname
        sta ICBAL,x
        lda #>xname
        sta ICBAL+1,x
        lda #4
        sta ICAX1,x
        jmp CIOV

vbd:    inc R+7
        jmp XITVBV

xopen:  lda #$77
        sta R+2
        ldy #1
        rts
xinit:  lda #$55
        sta R+4
        rts
xnone:  ldy #$92
        rts

xtab:   .word xopen-1, xnone-1, xnone-1, xnone-1, xnone-1, xnone-1
        jmp xinit
xname:  .byte "X:", $9B
sname:  .byte "S:", $9B
