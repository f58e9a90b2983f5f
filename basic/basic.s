; Tandivo's built-in BASIC: an 8 KB cartridge for $A000-$BFFF. Programs are
; kept in the machine BASIC's tokenised form and memory layout (the
; pointers at $80-$93), so saved programs move between it and the original.
.feature c_comments
.macpack longbranch
.include "equates.inc"

; ---- the memory layout, where programs and users expect it ----
LOMEM   = $80           ; token buffer (256 bytes), then:
VNTP    = $82           ; variable name table
VNTD    = $84           ; its end (the terminating zero)
VVTP    = $86           ; variable value table, 8 bytes a variable
STMTAB  = $88           ; statement table, ending with line 32768
STMCUR  = $8A           ; the line being run or entered
STARP   = $8C           ; strings and arrays
RUNSTK  = $8E           ; GOSUB and FOR entries
BMEMTOP = $90           ; end of everything BASIC uses

; ---- working storage ----
ZT1     = $92           ; general pointers
ZT2     = $94
ZT3     = $96
ZT4     = $98
IX      = $9A           ; tokeniser: index into the input line
OX      = $9B           ; tokeniser: index into the token buffer
STMST   = $9C           ; tokeniser: where the statement's length byte is
LTYPE   = $9D           ; tokeniser: type of the last operand ($80 string)
OPND    = $9E           ; tokeniser: nonzero when an operand is expected
PDEPTH  = $9F           ; tokeniser: open parentheses
ASSIGN  = $A0           ; tokeniser: the '=' of LET/FOR still to come
STRMODE = $B1           ; string target: STRFLG as strref left it
STMTOK  = $A1           ; statement token being tokenised or run
LINENO  = $A2           ; a line number (2)
STRSKIP = $A4           ; string target: characters before the substring (2)
NXTSTD  = $A6           ; run: offset of the next statement
LLEN    = $A7           ; run: length of the current line
STINDEX = $A8           ; run: offset of the next token
ARGSP   = $A9           ; argument stack pointer, 8 bytes an entry
IOCBN   = $AA           ; IOCB (times 16) of the running I/O statement
PCOL    = $AB           ; output column since the last EOL
ZT5     = $AC
ZT6     = $AE
ENTERCH = $B0           ; IOCB lines are read from: 0, or 7 during ENTER
LISTCH  = $B2           ; IOCB LIST prints to
NUMTMP  = $B3           ; (2)
DATAD   = $B6           ; offset of the next DATA item
DATALN  = $B7           ; line of the next DATA item (2)
STOPLN  = $BA           ; line of the last STOP or error (2)
TRAPLN  = $BC           ; TRAP line, $80 in the high byte for none (2)
STRVAR  = $BE           ; string target: the variable's token
INPMODE = $BF           ; INPUT: nonzero while reading into strings
STRROOM = $C0           ; string target: its room (2)
ERRSAVE = $C3           ; number of the last error
STRFLG  = $C4           ; GET/INPUT and friends
TEMPA   = $C5
TEMPB   = $C6
TEMPC   = $C7
COLOR   = $C8           ; the COLOR statement's value
PTABW   = $C9           ; tab width of PRINT's comma
SYNFLAG = $CA           ; nonzero when the line just read was bad
RADFLG  = $FB           ; 0 radians, 6 degrees

; ---- the floating-point package ----
AFP     = $D800
FASC    = $D8E6
IFP     = $D9AA
FPI     = $D9D2
ZFR0    = $DA44
FSUB    = $DA60
FADD    = $DA66
FMUL    = $DADB
FDIV    = $DB28
PLYEVL  = $DD40
FLD0R   = $DD89
FLD0P   = $DD8D
FLD1R   = $DD98
FLD1P   = $DD9C
FST0R   = $DDA7
FST0P   = $DDAB
FMOVE   = $DDB6
EXP     = $DDC0
EXP10   = $DDCC
LOG     = $DECD
LOG10   = $DED1
FR0     = $D4
FR1     = $E0
CIX     = $F2
INBUFF  = $F3
FLPTR   = $FC

LBUFF   = $0580         ; the input line, and FASC's text
ARGSTK  = $0480         ; the argument stack, 20 entries
ARGMAX  = 20*8
LCACHE  = $0520         ; lines found by number: 8 slots of number, address
BVARS   = $0540         ; variables outside page zero, to $055F
STRTMP  = $0560         ; names, file names and CHR$'s result (32 bytes)

EOL_TOK = $16
EOS_TOK = $14
LINEMAX = 120
NUMTOK  = $0E
STRTOK  = $0F

.segment "CODE"

; The quarter and the eighth turn in radians and in degrees, picked by
; RADFLG's offset: first in the image, so they share one page.
kquarter: .byte $40, $01, $57, $07, $96, $33    ; pi/2
        .byte $40, $90, $00, $00, $00, $00      ; 90
keighth: .byte $3F, $78, $53, $98, $16, $34     ; pi/4
        .byte $40, $45, $00, $00, $00, $00      ; 45

.include "main.inc"
.include "edit.inc"
.include "list.inc"
.include "expr.inc"
.include "stmt.inc"
.include "io.inc"
.include "func.inc"
.include "tables.inc"

.segment "HEADER"
        .word coldbasic         ; start
        .byte 0                 ; a cartridge is here
        .byte $05               ; boot the disk first, then start BASIC
        .word initrts           ; init
