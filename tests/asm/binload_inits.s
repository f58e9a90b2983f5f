; An executable whose init routines do what real programs do before they
; return to the loader: run on a stack of their own, use the whole stack
; page as a buffer, put code into pages 4 and 7, call SIOV and CIO, and come
; back with the stack one byte off. Each notes a result; the main program
; then runs code that a segment placed in page 4.
INITAD  = $02E2
RUNAD   = $02E0
SIOV    = $E459
CIOV    = $E456
DDEVIC  = $0300
DUNIT   = $0301
DCOMND  = $0302
DSTATS  = $0303
DBUFLO  = $0304
DBUFHI  = $0305
DTIMLO  = $0306
DBYTLO  = $0308
DBYTHI  = $0309
ICCOM   = $0342
ICBAL   = $0344
ICBAH   = $0345
ICBLL   = $0348
ICBLH   = $0349
SAVED   = $80           ; zero-page scratch of the init routines

; Results, one byte each.
RES_STACK  = $3000      ; $11 when the routine on its own stack came back
RES_PAGE1  = $3001      ; $22 after the stack page was used and restored
RES_PAGE4  = $3002      ; $33 from the routine copied to page 4
RES_SIO    = $3003      ; Y from SIOV
RES_CIO    = $3004      ; Y from CIOV
RES_MAIN   = $3005      ; $55 from the segment's page-4 code
MAIN_S     = $3006      ; S in the main program
INIT_S     = $3007      ; S in the first init routine, before it moved it
DONE       = $3008      ; $AA at the end
STATUS     = $3010      ; four bytes of drive status

.macro init routine
        .word INITAD, INITAD + 1
        .word routine
.endmacro

        .word $FFFF
        .word code, code_end - 1
        .org $2000
code:

; Runs with S at $40 and nests a few calls there.
init_stack:
        tsx
        stx INIT_S
        stx SAVED
        ldx #$40
        txs
        jsr nest
        ldx SAVED
        txs
        lda #$11
        sta RES_STACK
        rts
nest:   pha
        jsr nest2
        pla
        rts
nest2:  rts

; Keeps its return address in zero page while the whole stack page holds
; other data, then puts it back.
init_page1:
        pla
        sta SAVED
        pla
        sta SAVED + 1
        tsx
        stx SAVED + 2
        sei
        ldx #0
        lda #$EE
@fill:  sta $0100,x
        inx
        bne @fill
        ldx SAVED + 2
        txs
        cli
        lda SAVED + 1
        pha
        lda SAVED
        pha
        lda #$22
        sta RES_PAGE1
        rts

; Copies a routine over the cassette buffer and the boot sector's place
; and runs both copies.
init_page4:
        ldx #page4_end - page4 - 1
@copy:  lda page4,x
        sta $0400,x
        sta $0700,x
        dex
        bpl @copy
        jsr $0400
        jsr $0700
        rts
page4:  nop                     ; six bytes, so that $x406 is code too
        nop
        nop
        nop
        nop
        nop
        lda #$33
        sta RES_PAGE4
        rts
page4_end:

; The drive status of D1: and a line printed through the editor.
init_os:
        lda #$31
        sta DDEVIC
        lda #1
        sta DUNIT
        lda #'S'
        sta DCOMND
        lda #$40
        sta DSTATS
        lda #<STATUS
        sta DBUFLO
        lda #>STATUS
        sta DBUFHI
        lda #2
        sta DTIMLO
        lda #4
        sta DBYTLO
        lda #0
        sta DBYTHI
        jsr SIOV
        sty RES_SIO
        ldx #0
        lda #9                  ; put record
        sta ICCOM
        lda #<text
        sta ICBAL
        lda #>text
        sta ICBAH
        lda #text_end - text
        sta ICBLL
        lda #0
        sta ICBLH
        jsr CIOV
        sty RES_CIO
        rts
text:   .byte "INIT", $9B
text_end:

; Comes back with one byte more on the stack than it was called with.
init_unbalanced:
        pla
        sta SAVED
        pla
        sta SAVED + 1
        pha                     ; the extra byte
        lda SAVED + 1
        pha
        lda SAVED
        pha
        rts

main:   tsx
        stx MAIN_S
        jsr $0400
        lda #$AA
        sta DONE
@idle:  jmp @idle
code_end:
        .reloc

        init init_stack
        init init_page1
        init init_page4
        init init_os
        init init_unbalanced

; Code for page 4 that the main program calls: the loader must not have
; left anything of its own there.
        .word $0400, page4seg_end - 1
        .org $0400
        nop
        nop
        nop
        nop
        nop
        nop
        lda #$55
        sta RES_MAIN
        rts
page4seg_end:
        .reloc

        .word RUNAD, RUNAD + 1
        .word main
