// The machine-language monitor: registers, memory, the disassembler (which
// the CPU trace uses too) and line assembler, labels, breakpoints and
// stepping, on a console the front end provides.
#include "monitor.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "antic.h"
#include "atari.h"
#include "cpu.h"
#include "gtia.h"
#include "memory.h"
#include "osvars.h"
#include "pia.h"
#include "pokey.h"

namespace {

// Runs of consecutive addresses: each name takes the next address. NAME/n is
// an n-byte variable (NAME, NAME+1 ...), R=W a read and a write register
// sharing one address. A null run is the block of I/O control blocks.
struct SymbolRun {
    uint16_t address;
    const char *names;
};
// The runs must stay in ascending address order, because symbolFor searches the finished table by
// halving, and the static_asserts below check this and the total number of entries. A gap in the
// addresses starts a new run. For example, POKADR/2 at $0095 yields POKADR at $0095 and POKADR+1
// at $0096.
constexpr SymbolRun symbolRuns[] = {
    {0x0001,
     "NGFLAG CASINI/2 RAMLO/2 TRAMSZ CMCMD WARMST BOOT DOSVEC/2 DOSINI/2 APPMHI/2 POKMSK "
     "BRKKEY RTCLOK/3 BUFADR/2 ICCOMT DSKFMS/2 DSKUTL/2 ABUFPT/4 ICHIDZ ICDNOZ ICCOMZ "
     "ICSTAZ ICBALZ ICBAHZ ICPTLZ ICPTHZ ICBLLZ ICBLHZ ICAX1Z ICAX2Z ICAX3Z ICAX4Z ICAX5Z "
     "ICAX6Z STATUS CHKSUM BUFRLO BUFRHI BFENLO BFENHI LTEMP/2 BUFRFL RECVDN XMTDON CHKSNT "
     "NOCKSM BPTR FTYPE FEOF FREQ SOUNDR CRITIC FMSZPG/7 ZCHAIN/2 DSTAT ATRACT DRKMSK "
     "COLRSH TEMP HOLD1 LMARGN RMARGN ROWCRS COLCRS/2 DINDEX SAVMSC/2 OLDROW OLDCOL/2 "
     "OLDCHR OLDADR/2 FKDEF/2 PALNTS LOGCOL ADRESS/2 MLTTMP/2 SAVADR/2 RAMTOP BUFCNT "
     "BUFSTR/2 BITMSK SHFAMT ROWAC/2 COLAC/2 ENDPT/2 DELTAR DELTAC/2 KEYDEF/2 SWPFLG "
     "HOLDCH INSDAT COUNTR/2 LOMEM/2 VNTP/2 VNTD/2 VVTP/2 STMTAB/2 STMCUR/2 STARP/2 "
     "RUNSTK/2 TOPSTK/2 MEOLFLG"},
    {0x0095, "POKADR/2"},
    {0x00B6, "DATAD DATALN/2"},
    {0x00BA, "STOPLN/2"},
    {0x00BE, "SAVCUR"},
    {0x00C0, "IOCMD IODVC PROMPT ERRSAVE"},
    {0x00C8, "COLOUR PTABW LOADFLG"},
    {0x00D4,
     "FR0/6 FRE/6 FR1/6 FR2/6 FRX EEXP NSIGN ESIGN FCHRFLG DIGRT CIX INBUFF/2 ZTEMP1/2 "
     "ZTEMP4/2 ZTEMP3/2 RADFLG FLPTR/2 FPTR2/2"},
    {0x0200,
     "VDSLST/2 VPRCED/2 VINTER/2 VBREAK/2 VKEYBD/2 VSERIN/2 VSEROR/2 VSEROC/2 VTIMR1/2 "
     "VTIMR2/2 VTIMR4/2 VIMIRQ/2 CDTMV1/2 CDTMV2/2 CDTMV3/2 CDTMV4/2 CDTMV5/2 VVBLKI/2 "
     "VVBLKD/2 CDTMA1/2 CDTMA2/2 CDTMF3 SRTIMR CDTMF4 INTEMP CDTMF5 SDMCTL SDLSTL SDLSTH "
     "SSKCTL SPARE LPENH LPENV BRKKY/2 VPIRQ/2 CDEVIC CCOMND CAUX1 CAUX2 TMPSIO ERRFLG "
     "DFLAGS DBSECT BOOTAD/2 COLDST RECLEN DSKTIM PDVMSK SHPDVS PDMSK RELADR/2 PPTMPA "
     "PPTMPX"},
    {0x026B,
     "CHSALT VSFLAG KEYDIS FINE GPRIOR PADDL0 PADDL1 PADDL2 PADDL3 PADDL4 PADDL5 PADDL6 "
     "PADDL7 STICK0 STICK1 STICK2 STICK3 PTRIG0 PTRIG1 PTRIG2 PTRIG3 PTRIG4 PTRIG5 PTRIG6 "
     "PTRIG7 STRIG0 STRIG1 STRIG2 STRIG3 HIBYTE WMODE BLIM IMASK JVECK"},
    {0x028E, "NEWADR"},
    {0x0290,
     "TXTROW TXTCOL/2 TINDEX TXTMSC/2 TXTOLD/6 CRETRY HOLD3 SUBTMP HOLD2 DMASK TMPLBT "
     "ESCFLG TABMAP/15 LOGMAP/4 INVFLG FILFLG TMPROW TMPCOL/2 SCRFLG HOLD4 DRETRY SHFLOC "
     "BOTSCR PCOLR0 PCOLR1 PCOLR2 PCOLR3 COLOR0 COLOR1 COLOR2 COLOR3 COLOR4 RUNADR/2 "
     "HIUSED/2 ZHIUSE/2 GBYTEA/2 LOADAD/2 ZLOADA/2 DSCTLN/2 ACMISR/2 KRPDER KEYREP NOCLIK "
     "HELPFG DMASAV PBPNT PBUFSZ RUNAD/2 INITAD/2 RAMSIZ MEMTOP/2 MEMLO/2 HNDLOD DVSTAT/4 "
     "CBAUDL CBAUDH CRSINH KEYDEL CH1 CHACT CHBAS NEWROW NEWCOL/2 ROWINC COLINC CHAR "
     "ATACHR CH FILDAT DSPFLG SSFLAG DDEVIC DUNIT DCOMND DSTATS DBUFLO DBUFHI DTIMLO "
     "DUNUSE DBYTLO DBYTHI DAUX1 DAUX2 TIMER1/2 ADDCOR CASFLG TIMER2/2 TEMP1/2 TEMP2 TEMP3 "
     "SAVIO TIMFLG STACKP TSTAT HATABS"},
    {0x033D, "PUTBT1 PUTBT2 PUTBT3"},
    {0x0340, nullptr},   // the eight I/O control blocks B0-ICHID ... B7-ICAX6
    {0x03C0, "PRNBUF"},
    {0x03E8, "SUPERF CKEY CASSBT CARTCK DERRF ACMVAR"},
    {0x03F8, "BASICF MINTLK GINTLK CHLINK/2 CASBUF"},
    {0xD000,
     "M0PF=HPOSP0 M1PF=HPOSP1 M2PF=HPOSP2 M3PF=HPOSP3 P0PF=HPOSM0 P1PF=HPOSM1 P2PF=HPOSM2 "
     "P3PF=HPOSM3 M0PL=SIZEP0 M1PL=SIZEP1 M2PL=SIZEP2 M3PL=SIZEP3 P0PL=SIZEM P1PL=GRAFP0 "
     "P2PL=GRAFP1 P3PL=GRAFP2 TRIG0=GRAFP3 TRIG1=GRAFM TRIG2=COLPM0 TRIG3=COLPM1 "
     "PAL=COLPM2 COLPM3 COLPF0 COLPF1 COLPF2 COLPF3 COLBK PRIOR VDELAY GRACTL HITCLR "
     "CONSOL"},
    {0xD200,
     "POT0=AUDF1 POT1=AUDC1 POT2=AUDF2 POT3=AUDC2 POT4=AUDF3 POT5=AUDC3 POT6=AUDF4 "
     "POT7=AUDC4 ALLPOT=AUDCTL KBCODE=STIMER RANDOM=SKREST POTGO"},
    {0xD20D, "SERIN=SEROUT IRQST=IRQEN SKSTAT=SKCTL"},
    {0xD300, "PORTA PORTB PACTL PBCTL"},
    {0xD400, "DMACTL CHACTL DLISTL DLISTH HSCROL VSCROL"},
    {0xD407, "PMBASE"},
    {0xD409, "CHBASE WSYNC VCOUNT PENH PENL NMIEN NMIST=NMIRES"},
    {0xD800, "AFP"},
    {0xD8E6, "FASC"},
    {0xD9AA, "IFP"},
    {0xD9D2, "FPI"},
    {0xDA44, "ZPRO"},
    {0xDA46, "ZF1"},
    {0xDA60, "FSUB"},
    {0xDA66, "FADD"},
    {0xDADB, "FMUL"},
    {0xDB28, "FDIV"},
    {0xDD40, "PLYEVL"},
    {0xDD89, "FLD0R"},
    {0xDD8D, "FLD0R"},
    {0xDD98, "FLD1R"},
    {0xDD9C, "FLD1P"},
    {0xDDA7, "FST0R"},
    {0xDDAB, "FST0P"},
    {0xDDB6, "FMOVE"},
    {0xDDC0, "EXP"},
    {0xDDCC, "EXP10"},
    {0xDECD, "LOG"},
    {0xDED1, "LOG10"},
    {0xE453, "DSKINV"},
    {0xE456, "CIOV"},
    {0xE459, "SIOV"},
    {0xE45C, "SETVBV"},
    {0xE45F, "SYSVBV"},
    {0xE462, "XITVBV"},
    {0xE465, "SIOINV"},
    {0xE468, "SENDEV"},
    {0xE46B, "INTINV"},
    {0xE46E, "CIOINV"},
    {0xE471, "SELFSV"},
    {0xE474, "WARMSV"},
    {0xE477, "COLDSV"},
    {0xE47A, "RBLOKV"},
    {0xE47D, "CSOPIV"},
    {0xE480, "PUPDIV"},
    {0xE483, "SELFTSV"},
    {0xE486, "PENTV"},
    {0xE489, "PHUNLV"},
    {0xE48C, "PHINIV"},
    {0xE48F, "GPDVV"},

};

// The index is the byte's offset inside a 16-byte control block. Each name must be exactly five
// characters long, since addIocbs copies five without looking for the end.
constexpr const char *iocbFields[16] = {"ICHID", "ICDNO", "ICCOM", "ICSTA", "ICBAL", "ICBAH",
                                        "ICPTL", "ICPTH", "ICBLL", "ICBLH", "ICAX1", "ICAX2",
                                        "ICAX3", "ICAX4", "ICAX5", "ICAX6"};
// addIocbs starts from this constant and not from the address written in the null run, so the two
// must be kept equal.
constexpr uint16_t IOCB_BASE = 0x0340;
constexpr int IOCB_COUNT = 8;

// Collects symbols at compile time. It is used twice over the same runs: once with spare room to
// count the entries, once at the exact size. Writing past the table during constant evaluation
// does not compile, so an overflow cannot reach a running program.
template <std::size_t N> struct SymbolBuilder {
    std::array<MonitorSymbol, N> table{};
    std::size_t count = 0;

    // Appends one symbol. The name is cut to eight characters and the terminator may land at index
    // 8. A byte inside a larger variable gets a hexadecimal suffix: offset 1 of RTCLOK becomes
    // RTCLOK+1, and offset 14 of TABMAP becomes TABMAP+E.
    constexpr void add(uint16_t address, const char *name, std::size_t length, int offset)
    {
        MonitorSymbol &sym = table[count++];
        std::size_t i = 0;
        for (; i < length && i < 8; i++)
            sym.name[i] = name[i];
        if (offset > 0) {
            // The digits come out lowest first, so they are stored in that order and copied into
            // the name backwards.
            char digits[4] = {};
            int n = 0;
            for (int rest = offset; rest; rest >>= 4)
                digits[n++] = "0123456789ABCDEF"[rest & 15];
            // The suffix is added whole or not at all. A six-letter name with one digit needs 6 +
            // 1 + 1 = 8 characters and fits; a seven-letter name would need 9 and would keep its
            // plain form.
            if (i + 1 + n <= 8) {
                sym.name[i++] = '+';
                while (n)
                    sym.name[i++] = digits[--n];
            }
        }
        sym.name[i] = '\0';
        sym.address = address;
    }

    // Adds eight blocks of sixteen fields, named by block and field. Block 3, field 2 becomes
    // B3-ICCOM at $0340 + 3 * 16 + 2 = $0372.
    constexpr void addIocbs()
    {
        for (int n = 0; n < IOCB_COUNT; n++)
            for (int f = 0; f < 16; f++) {
                char name[9] = {'B', static_cast<char>('0' + n), '-'};
                for (int i = 0; i < 5; i++)
                    name[3 + i] = iocbFields[f][i];
                add(static_cast<uint16_t>(IOCB_BASE + 16 * n + f), name, 8, 0);
            }
    }

    // Reads one run from left to right. Each word ends at a blank, a slash or an equals sign, and
    // the character that ended it decides how many entries it makes and how far the address moves
    // on.
    constexpr void addRun(uint16_t address, const char *text)
    {
        const char *p = text;
        while (*p) {
            while (*p == ' ')
                p++;
            const char *start = p;
            while (*p && *p != ' ' && *p != '/' && *p != '=')
                p++;
            std::size_t length = static_cast<std::size_t>(p - start);
            // Trailing blanks leave an empty word here, which ends the run instead of adding a
            // nameless symbol.
            if (length == 0)
                break;
            if (*p == '=') {
                // Both names get the same address, which moves on only after the second. The read
                // name must go in first, because symbolFor takes the first entry for a read and
                // the one after it for a write.
                add(address, start, length, 0);
                const char *write = ++p;
                while (*p && *p != ' ')
                    p++;
                add(address++, write, static_cast<std::size_t>(p - write), 0);
            } else if (*p == '/') {
                int bytes = 0;
                for (p++; *p >= '0' && *p <= '9'; p++)
                    bytes = bytes * 10 + (*p - '0');
                // The first byte has offset 0 and so keeps the plain name; only the bytes after it
                // get a suffix.
                for (int i = 0; i < bytes; i++)
                    add(address++, start, length, i);
            } else {
                add(address++, start, length, 0);
            }
        }
    }
};

constexpr std::size_t countSymbols()
{
    // Counted by a dry run into a generous table.
    SymbolBuilder<1024> b;
    for (const SymbolRun &run : symbolRuns) {
        if (run.names)
            b.addRun(run.address, run.names);
        else
            b.addIocbs();
    }
    return b.count;
}

constexpr std::size_t SYMBOL_COUNT = countSymbols();
static_assert(SYMBOL_COUNT == 745, "the built-in symbol table has 745 entries");

// Must walk the runs exactly as countSymbols does, since the table is sized by that count. A
// difference would leave empty entries at the end or fail to compile.
constexpr std::array<MonitorSymbol, SYMBOL_COUNT> buildSymbols()
{
    SymbolBuilder<SYMBOL_COUNT> b;
    for (const SymbolRun &run : symbolRuns) {
        if (run.names)
            b.addRun(run.address, run.names);
        else
            b.addIocbs();
    }
    return b.table;
}

constexpr std::array<MonitorSymbol, SYMBOL_COUNT> builtinSymbols = buildSymbols();

// Equal neighbours are allowed, because a read and a write register at one address make two
// entries. Only a step downwards fails.
constexpr bool sortedByAddress()
{
    for (std::size_t i = 1; i < SYMBOL_COUNT; i++)
        if (builtinSymbols[i].address < builtinSymbols[i - 1].address)
            return false;
    return true;
}
static_assert(sortedByAddress(), "the built-in symbol runs must ascend");

// A comparison that can run in a constant expression, where the static_assert below needs it. The
// texts match only if both end at the same place.
constexpr bool sameText(const char *a, const char *b)
{
    for (; *a && *a == *b; a++, b++) {
    }
    return *a == *b;
}

// The core's OS addresses are names of this table: each must stand here at its address.
constexpr bool osVarsAgree()
{
    for (const osvars::OsVar &v : osvars::ALL) {
        bool found = false;
        // Address and name must match in the same entry. The whole table is scanned, as an address
        // may carry two names and the wanted one may be the second.
        for (const MonitorSymbol &sym : builtinSymbols)
            found = found || (sym.address == v.address && sameText(sym.name, v.name));
        if (!found)
            return false;
    }
    return true;
}
static_assert(osVarsAgree(), "every name of osvars.h is a built-in symbol at the same address");

// A label loaded from an assembler's listing.
struct Label {
    // Eight characters and the terminator. labelLine cuts names to LABEL_NAME_MAX before addLabel
    // copies them here.
    char name[9];
    uint16_t value;
};

// Kept sorted by value, one name per value; empty until LABELS loads a file.
std::vector<Label> labels;

// Finds the first label whose value is not below the wanted one, then checks that it is equal. The
// pointer leads into the vector, so it holds only until labels is next changed.
const Label *labelFor(uint16_t value)
{
    std::size_t lo = 0, hi = labels.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (labels[mid].value < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < labels.size() && labels[lo].value == value ? &labels[lo] : nullptr;
}

// The name of an operand value: from the label table while one is loaded,
// else built in, where a store names the write register when a read and a
// write register share the address.
const char *symbolFor(uint16_t value, bool writes)
{
    // A loaded label table replaces the built-in names completely: an address without a label gets
    // no name, even if the built-in table has one.
    if (!labels.empty()) {
        const Label *label = labelFor(value);
        return label ? label->name : nullptr;
    }
    std::size_t lo = 0, hi = SYMBOL_COUNT;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (builtinSymbols[mid].address < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == SYMBOL_COUNT || builtinSymbols[lo].address != value)
        return nullptr;
    // The search above stops at the first entry of an address, which is the read name of a pair.
    // At $D000 a load therefore shows M0PF, while a store moves on one entry and shows HPOSP0.
    if (writes && lo + 1 < SYMBOL_COUNT && builtinSymbols[lo + 1].address == value)
        return builtinSymbols[lo + 1].name;
    return builtinSymbols[lo].name;
}

// Appends to a bounded buffer, always NUL-terminated.
struct Out {
    char *buffer;
    std::size_t size, used = 0;
    // Text that does not fit is dropped, with the last byte kept for the terminator. The test is
    // written as used + 1 < size so that a size of 0 does not wrap around; in that case nothing is
    // written at all.
    void put(char ch)
    {
        if (used + 1 < size)
            buffer[used++] = ch;
        if (size)
            buffer[used] = '\0';
    }
    void put(const char *text)
    {
        while (*text)
            put(*text++);
    }
};

}  // namespace

// Hands out the static table itself, sorted by address, with pairs of names where registers share
// one. The count may be null if the caller does not want it.
const MonitorSymbol *MONITOR_BuiltinSymbols(std::size_t *count)
{
    if (count)
        *count = SYMBOL_COUNT;
    return builtinSymbols.data();
}

// Expands the opcode's text from CPU_mnemonics, replacing each placeholder with the operand, then
// adds a symbol name and pads to width. It reads MEMORY_space directly, so listing code at a
// hardware address does not trigger a register read. Returns the instruction's length in bytes.
int MONITOR_DisassembleTo(char *buffer, std::size_t size, uint16_t address, int width)
{
    uint8_t opcode = MEMORY_space[address];
    // The class byte packs several facts: bits 0-1 are the length, bit 2 says the instruction
    // reads data, bit 3 that it writes data, and the high four bits are the addressing mode.
    uint8_t cls = CPU_opcodeClass[opcode];
    uint8_t byte = MEMORY_space[static_cast<uint16_t>(address + 1)];
    // Both operand bytes are fetched whether or not the instruction has them. The casts make the
    // address wrap, so an instruction at $FFFF takes its operand from $0000 and $0001.
    uint16_t word = static_cast<uint16_t>(byte | MEMORY_space[static_cast<uint16_t>(address + 2)] << 8);
    Out out{buffer, size};
    if (size)
        buffer[0] = '\0';

    const char *text = CPU_mnemonics[opcode];
    bool haveOperand = false;
    uint16_t operand = 0;
    for (const char *p = text; *p; p++) {
        // Only $0, $1 and $2 are placeholders: a branch target, a byte and a word. Any other
        // character is copied as it is, including a dollar sign that one of these digits does not
        // follow.
        if (*p != '$' || p[1] < '0' || p[1] > '2') {
            out.put(*p);
            continue;
        }
        char number[8];
        switch (*++p) {
        case '0':
            // The offset is signed and counts from the instruction after the branch. A branch at
            // $2000 with the byte $FE shows $2000 + 2 - 2 = $2000, a branch to itself.
            operand = static_cast<uint16_t>(address + 2 + static_cast<int8_t>(byte));
            std::snprintf(number, sizeof number, "$%04X", operand);
            break;
        case '1':
            operand = byte;
            std::snprintf(number, sizeof number, "$%02X", operand);
            break;
        default:
            operand = word;
            std::snprintf(number, sizeof number, "$%04X", operand);
            break;
        }
        out.put(number);
        haveOperand = true;
    }

    // The same number as MODE_IMM in the Mode enum further down, which is not declared yet at this
    // point. The two must change together.
    constexpr int MODE_IMMEDIATE = 10;
    constexpr uint8_t CLASS_WRITE = 0x08;
    // An immediate operand is a plain number and not an address, so it gets no symbol name even if
    // its value happens to match one.
    if (haveOperand && (cls >> 4) != MODE_IMMEDIATE) {
        if (const char *name = symbolFor(operand, (cls & CLASS_WRITE) != 0)) {
            out.put(" ;");
            out.put(name);
            out.put(' ');
        }
    }
    // Width is a minimum: a longer text is not cut to it, only the buffer's size limits it. The
    // cast keeps the comparison signed, so a negative width simply adds no padding.
    while (static_cast<int>(out.used) < width && out.used + 1 < size)
        out.put(' ');
    return cls & 3;
}

int MONITOR_Disassemble(FILE *stream, uint16_t address, int width)
{
    char line[128];
    int length = MONITOR_DisassembleTo(line, sizeof line, address, width);
    std::fputs(line, stream);
    return length;
}

// ---------------------------------------------------------------------------
// The monitor

namespace {

constexpr std::size_t LINE_MAX = 128;
constexpr int HISTORY_LINES = CPU_HISTORY_SIZE;
constexpr int JUMP_LINES = CPU_JUMPS_SIZE;
constexpr int DISASM_WIDTH = 22;
constexpr int DISASM_LINES = 24;
constexpr int MEMORY_LINES = 16;
constexpr int DLIST_PAGE = 15;
constexpr int LABEL_NAME_MAX = 8;
constexpr std::size_t LABEL_CAPACITY = 512;
constexpr uint8_t OPCODE_JSR = 0x20;
constexpr uint8_t CLASS_READS = 0x04, CLASS_WRITES = 0x08;
// The order is fixed, since each value is compared with the high four bits of CPU_opcodeClass.
enum Mode {
    MODE_IMPLIED, MODE_ABS, MODE_ZP, MODE_ABSX, MODE_ABSY, MODE_INDX, MODE_INDY, MODE_ZPX, MODE_ZPY,
    MODE_REL, MODE_IMM, MODE_RTS, MODE_RTI, MODE_IND, MODE_ESCRTS, MODE_ESC,
};
// Breakpoint table condition codes shared with the CPU's evaluation.
// (Code 0 is an entry without a condition.)
constexpr int COND_OR = 1, COND_FLAGS_FIRST = 2, COND_FLAGS_LAST = 13;
// These codes are multiples of eight, which leaves the low three bits free for the operator. A>=
// is stored as $18 + 6 = $1E. conditionText takes the two parts apart again.
constexpr int COND_PC = 0x10, COND_A = 0x18, COND_X = 0x20, COND_Y = 0x28, COND_S = 0x30,
              COND_READ = 0x40, COND_WRITE = 0x80, COND_ACCESS = 0xC0;

// What survives from one run of the monitor to the next.
struct MonitorLocals {
    char lastLine[LINE_MAX + 1] = "";
    uint16_t address = 0;   // shared by M, D and A
    // Together with the range below it lets S without arguments repeat the last search.
    std::vector<uint8_t> searchPattern;
    uint16_t searchStart = 0, searchEnd = 0;
};
MonitorLocals s;

// The console of the running monitor. It is set only while MONITOR_Run is active, and say and
// readLine use it without a test, so neither may be called outside a run.
const MonitorConsole *con;

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...)
{
    // One call prints at most 511 characters; vsnprintf cuts the rest. Long output has to be split
    // over several calls, as the listings here do.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    con->write(con->context, text);
}

// A line from the console cut to 128 characters; false at the end of input.
bool readLine(char *buffer)
{
    // Emptied first, so that a caller which ignores the result, as HELP does at its pause, still
    // holds a valid string.
    buffer[0] = '\0';
    if (!con->readLine || !con->readLine(con->context, buffer, LINE_MAX + 1))
        return false;
    // Ends the text even if the console filled the whole buffer. MONITOR_Run copies lines with
    // strcpy and depends on this limit.
    buffer[LINE_MAX] = '\0';
    std::size_t n = std::strlen(buffer);
    while (n && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
        buffer[--n] = '\0';
    return true;
}

void upper(std::string &text)
{
    // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
    for (char &ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
}

// Compares without regard to case, because labels keep the spelling of their file while ParseValue
// has already raised the typed name to upper case.
bool sameName(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Accepts digits only. A sign is refused, so a result is not negative and callers need to check
// just the upper end. On failure the output is left untouched.
bool parseDecimal(const char *text, long max, long *out)
{
    if (!*text)
        return false;
    long v = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        if (v > max)
            return false;
    }
    *out = v;
    return true;
}

// Low byte first, as the 6502 stores addresses. A word at $FFFF takes its high byte from $0000.
uint16_t wordAt(uint16_t address)
{
    return static_cast<uint16_t>(MEMORY_space[address] | MEMORY_space[static_cast<uint16_t>(address + 1)] << 8);
}

// S points at the next free byte, so offset 1 is the byte pushed last. The mask keeps the access
// in page 1: with S = $FF, offset 1 reads $0100.
uint8_t stackByte(int offset) { return MEMORY_space[0x100 | ((CPU_regS + offset) & 0xFF)]; }

// Runs from bit 7 down to bit 0, with a dash for each clear bit. The value $A1 gives N-*----C.
std::string flagLetters(uint8_t p)
{
    static constexpr char letters[] = "NV*BDIZC";
    std::string text;
    for (int bit = 7; bit >= 0; bit--)
        text += (p >> bit & 1) ? letters[7 - bit] : '-';
    return text;
}

std::string disassembly(uint16_t address, int *length = nullptr)
{
    char line[128];
    int n = MONITOR_DisassembleTo(line, sizeof line, address, DISASM_WIDTH);
    if (length)
        *length = n;
    return line;
}

void registers(uint8_t a, uint8_t sp, uint8_t x, uint8_t y, uint8_t p)
{
    say("A=%02x S=%02x X=%02x Y=%02x P=%s\n", a, sp, x, y, flagLetters(p).c_str());
}

// The value an instruction at PC will work with, as the entry line shows it.
void addressingExtra(uint16_t pc)
{
    // What is shown depends on the addressing mode: the outcome of a branch, the target of a
    // return or indirect jump, or the byte at the effective address. Memory is read from
    // MEMORY_space, so looking at an instruction has no effect on the hardware.
    uint8_t opcode = MEMORY_space[pc];
    uint8_t cls = CPU_opcodeClass[opcode];
    uint8_t byte = MEMORY_space[static_cast<uint16_t>(pc + 1)];
    uint16_t word = wordAt(static_cast<uint16_t>(pc + 1));
    int mode = cls >> 4;
    uint16_t ea = 0;
    switch (mode) {
    case MODE_REL: {
        // Bits 6-7 pick N, V, C or Z; bit 5 is the value that branches.
        static constexpr uint8_t flagOf[4] = {CPU_N_FLAG, CPU_V_FLAG, CPU_C_FLAG, CPU_Z_FLAG};
        // BNE is $D0: its top two bits are 3, which picks Z, and bit 5 is 0, so it branches while
        // Z is clear. The line shows (Y) when the flag already has the value that branches.
        bool set = (CPU_regP & flagOf[opcode >> 6]) != 0;
        say(set == ((opcode & 0x20) != 0) ? "(Y) " : "(N) ");
        return;
    }
    case MODE_ESC:
        say("(ESC %02X) ", byte);
        return;
    case MODE_ESCRTS:
        say("(ESC %02X) ", byte);
        [[fallthrough]];
    case MODE_RTS:
        // JSR pushes the address of its own last byte, so one is added to get the place where
        // execution goes on.
        say("(%04X) ", static_cast<uint16_t>((stackByte(1) | stackByte(2) << 8) + 1));
        return;
    case MODE_RTI:
        // An interrupt pushes the flags after the address, so the address lies one byte deeper
        // than for RTS. It is exact, and nothing is added.
        say("(%04X) ", static_cast<uint16_t>(stackByte(2) | stackByte(3) << 8));
        return;
    case MODE_IND: {
        // The NMOS 6502 takes the high byte from the same page.
        uint16_t high = static_cast<uint16_t>((word & 0xFF00) | ((word + 1) & 0xFF));
        // JMP ($20FF) takes its low byte from $20FF and its high byte from $2000, not from $2100.
        say("(%04X) ", static_cast<uint16_t>(MEMORY_space[word] | MEMORY_space[high] << 8));
        return;
    }
    case MODE_ABS: ea = word; break;
    case MODE_ZP: ea = byte; break;
    case MODE_ABSX: ea = static_cast<uint16_t>(word + CPU_regX); break;
    case MODE_ABSY: ea = static_cast<uint16_t>(word + CPU_regY); break;
    case MODE_INDX: {
        // X is added to the pointer's address, and the sum stays in the zero page: $F0 with X =
        // $20 uses the pointer at $10. Its second byte wraps in the same way.
        uint8_t z = static_cast<uint8_t>(byte + CPU_regX);
        ea = static_cast<uint16_t>(MEMORY_space[z] | MEMORY_space[static_cast<uint8_t>(z + 1)] << 8);
        break;
    }
    case MODE_INDY:
        // Here Y is added to the finished 16-bit address, so it can carry into the high byte. Only
        // the fetch of the pointer itself wraps inside the zero page.
        ea = static_cast<uint16_t>(
            (MEMORY_space[byte] | MEMORY_space[static_cast<uint8_t>(byte + 1)] << 8) + CPU_regY);
        break;
    // The cast to a byte drops the carry, so indexed zero-page accesses do not reach page 1.
    case MODE_ZPX: ea = static_cast<uint8_t>(byte + CPU_regX); break;
    case MODE_ZPY: ea = static_cast<uint8_t>(byte + CPU_regY); break;
    default: return;
    }
    // JMP and JSR absolute and the NOPs with operands touch no data.
    if (cls & (CLASS_READS | CLASS_WRITES))
        say("(%04X) ", MEMORY_space[ea]);
}

void statusLine(bool entry)
{
    // Used both on entry and by SHOW. Entry adds the operand's value or the branch outcome; SHOW
    // prints the cycle count instead.
    say("%3d %3d %04X %s", ANTIC_scanline, ANTIC_line_cycle, CPU_regPC, disassembly(CPU_regPC).c_str());
    if (entry)
        addressingExtra(CPU_regPC);
    else
        say("; %Xcyc ; ", CPU_cycleTable[MEMORY_space[CPU_regPC]]);
    registers(CPU_regA, CPU_regS, CPU_regX, CPU_regY, CPU_regP);
}

void entryDisplay()
{
    // Reports only the first reason that applies, then the state of the CPU.
    if (CPU_brkHit)
        say("(Break due to BRK opcode)\n");
    else if (CPU_breakOnReturn)
        say("(Return instruction)\n");
    else if ((CPU_breakOn && CPU_regPC == CPU_breakAddr) || CPU_breakTableFired)
        say("(Breakpoint at %04X)\n", CPU_regPC);
    else if (CPU_cimHit)
        say("(CIM encountered)\n");
    statusLine(true);
    // The reasons are cleared once they have been reported, or the next entry would name an old
    // one. CPU_breakOn and CPU_breakAddr are left alone, so an address set by BREAK stays active
    // over many entries.
    CPU_cimHit = false;
    CPU_brkHit = false;
    CPU_breakRequest = false;
    CPU_breakOnReturn = false;
    CPU_breakTableFired = false;
}

using Args = std::vector<std::string>;

// Fails for a missing argument as well as for an unreadable one. The output is not written then,
// so callers must return before using their variable.
bool value(const Args &args, std::size_t i, uint16_t *out)
{
    return i < args.size() && MONITOR_ParseValue(args[i].c_str(), out);
}

// ---- Registers and memory

void showStack()
{
    // Starts at the byte pushed last and goes up to $01FF. With S = $FF the stack counts as empty
    // and nothing is printed.
    for (int a = CPU_regS + 1 + 0x100; a <= 0x1FF;) {
        if (a + 1 <= 0x1FF) {
            uint8_t lo = MEMORY_space[a], hi = MEMORY_space[a + 1];
            uint16_t r = static_cast<uint16_t>(lo | hi << 8);
            // A pair of bytes is shown as a call if a JSR opcode stands two bytes before the
            // address it forms. JSR at $2000 pushes $2002, and $2002 - 2 leads back to it. Other
            // data can fit this pattern by chance, so the line is a guess.
            if (MEMORY_space[static_cast<uint16_t>(r - 2)] == OPCODE_JSR) {
                say("%04X : %02X %02X\t%04X : JSR %04X\n", a, lo, hi, static_cast<uint16_t>(r - 2),
                    wordAt(static_cast<uint16_t>(r - 1)));
                a += 2;
                continue;
            }
        }
        say("%04X : %02X\n", a, MEMORY_space[a]);
        a++;
    }
}

struct RegisterCommand {
    const char *name;
    const char *usage;
    void (*set)(uint16_t v);
};
// All but SETPC keep only the low byte of the value, so SETA 1234 loads $34.
constexpr RegisterCommand registerCommands[] = {
    {"SETPC", "Usage: SETPC hexval\n", [](uint16_t v) { CPU_regPC = v; }},
    {"SETA", "Usage: SETA hexval\n", [](uint16_t v) { CPU_regA = static_cast<uint8_t>(v); }},
    {"SETS", "Usage: SETS hexval\n", [](uint16_t v) { CPU_regS = static_cast<uint8_t>(v); }},
    {"SETX", "Usage SETX hexval\n", [](uint16_t v) { CPU_regX = static_cast<uint8_t>(v); }},
    {"SETY", "Usage SETY hexval\n", [](uint16_t v) { CPU_regY = static_cast<uint8_t>(v); }},
};

struct FlagCommand {
    const char *set, *clear;
    uint8_t flag;
};
constexpr FlagCommand flagCommands[] = {
    {"SETN", "CLRN", CPU_N_FLAG}, {"SETV", "CLRV", CPU_V_FLAG}, {"SETD", "CLRD", CPU_D_FLAG},
    {"SETI", "CLRI", CPU_I_FLAG}, {"SETZ", "CLRZ", CPU_Z_FLAG}, {"SETC", "CLRC", CPU_C_FLAG},
};

void changeMemory(const Args &args)
{
    uint16_t address, v;
    if (!value(args, 1, &address))
        return;
    // Writing goes through MEMORY_PutByte: ROM stays unchanged and hardware registers react. A
    // value above $FF stores two bytes, low byte first, so C 600 1234 puts $34 at $0600 and $12 at
    // $0601. The first unreadable value ends the command, but what was written before it stays.
    for (std::size_t i = 2; i < args.size() && value(args, i, &v); i++) {
        MEMORY_PutByte(address++, static_cast<uint8_t>(v));
        if (v > 0xFF)
            MEMORY_PutByte(address++, static_cast<uint8_t>(v >> 8));
    }
}

void disassemble(const Args &args)
{
    uint16_t start;
    if (args.size() > 1) {
        if (!value(args, 1, &start))
            return;
        // Without an argument the listing goes on from where the last D, M or A stopped.
        s.address = start;
    }
    for (int line = 0; line < DISASM_LINES; line++) {
        int length;
        std::string text = disassembly(s.address, &length);
        say("%04X\t%s; %Xcyc ; ", s.address, text.c_str(), CPU_cycleTable[MEMORY_space[s.address]]);
        for (int i = 0; i < length; i++)
            say("%02X ", MEMORY_space[static_cast<uint16_t>(s.address + i)]);
        say("\n");
        s.address = static_cast<uint16_t>(s.address + length);
    }
}

void fill(const Args &args)
{
    uint16_t start, end, v;
    if (!value(args, 1, &start) || !value(args, 2, &end) || !value(args, 3, &v) || end < start)
        return;
    // The counter is wider than 16 bits, because a uint16_t would wrap at an end of $FFFF and loop
    // for ever. Unlike C, this writes MEMORY_space directly, so ROM is filled too and no hardware
    // register is triggered.
    for (unsigned a = start; a <= end; a++)
        MEMORY_space[a] = static_cast<uint8_t>(v);
}

void memoryList(const Args &args)
{
    uint16_t start;
    if (args.size() > 1) {
        if (!value(args, 1, &start))
            return;
        s.address = start;
    }
    for (int line = 0; line < MEMORY_LINES; line++) {
        char chars[17];
        say("%04X : ", s.address);
        for (int i = 0; i < 16; i++) {
            uint8_t b = MEMORY_space[static_cast<uint16_t>(s.address + i)];
            say("%02X ", b);
            // Bytes from 32 to 122 are shown as characters, except 96; the others become dots.
            chars[i] = b >= 32 && b <= 122 && b != 96 ? static_cast<char>(b) : '.';
        }
        chars[16] = '\0';
        say("\t%s\n", chars);
        s.address = static_cast<uint16_t>(s.address + 16);
    }
}

void search(const Args &args)
{
    if (args.size() > 1) {
        uint16_t start, end, v;
        std::vector<uint8_t> pattern;
        if (!value(args, 1, &start) || !value(args, 2, &end))
            return;
        for (std::size_t i = 3; i < args.size(); i++) {
            if (!value(args, i, &v))
                return;
            pattern.push_back(static_cast<uint8_t>(v));
            if (v > 0xFF)
                pattern.push_back(static_cast<uint8_t>(v >> 8));
        }
        if (pattern.empty())
            return;
        // Stored only after the whole line was read, so a faulty line leaves the previous search
        // ready to be repeated.
        s.searchPattern = pattern;
        s.searchStart = start;
        s.searchEnd = end;
    }
    const std::vector<uint8_t> &p = s.searchPattern;
    if (p.empty())
        return;
    // The second test keeps memcmp inside the 64 KB array. Only the start of a match has to lie in
    // the range; its last bytes may lie beyond the end address.
    for (unsigned a = s.searchStart; a <= s.searchEnd && a + p.size() <= 0x10000; a++)
        if (std::memcmp(MEMORY_space + a, p.data(), p.size()) == 0)
            say("Found at %04x\n", a);
}

void setAttributes(const Args &args, uint8_t attr, const char *name)
{
    uint16_t start, end;
    if (!value(args, 1, &start) || !value(args, 2, &end) || start > end) {
        say("*** Memory Unchanged (Bad or missing Parameter) ***\n");
        return;
    }
    // The change must go through MEMORY_SetAttr and not straight into MEMORY_attr, because
    // run-ahead relies on its count of map changes.
    MEMORY_SetAttr(start, end, attr);
    say("Changed Memory from %4x to %4x into %s\n", start, end, name);
}

void fileError(const char *name) { say("%s: %s\n", name, std::strerror(errno)); }

void readFile(const Args &args)
{
    uint16_t address, count;
    if (args.size() < 4 || !value(args, 2, &address) || !value(args, 3, &count))
        return;
    const char *name = args[1].c_str();
    FILE *f = std::fopen(name, "rb");
    if (!f) {
        fileError(name);
        return;
    }
    // The number of bytes is cut at the end of memory. READ with address FFF0 and length 100 loads
    // at most $10 bytes, since the length is hexadecimal as well.
    std::size_t room = 0x10000u - address;
    std::size_t want = count < room ? count : room;
    std::size_t got = std::fread(MEMORY_space + address, 1, want, f);
    // A file shorter than the requested length is no error; its bytes are kept and nothing is
    // reported.
    if (got < want && std::ferror(f))
        fileError(name);
    std::fclose(f);
}

void writeFile(const Args &args)
{
    uint16_t start, end;
    if (!value(args, 1, &start) || !value(args, 2, &end) || end < start)
        return;
    const char *name = args.size() > 3 ? args[3].c_str() : "memdump.dat";
    FILE *f = std::fopen(name, "wb");
    if (!f) {
        fileError(name);
        return;
    }
    // The end address is included. The sum is made in size_t, as the range 0 to FFFF gives 65536
    // bytes, which a 16-bit value cannot hold.
    std::size_t size = static_cast<std::size_t>(end - start) + 1;
    bool ok = std::fwrite(MEMORY_space + start, 1, size, f) == size;
    // Written data may still be in the stream's buffer, so a full disk can show up only when the
    // file is closed.
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        fileError(name);
}

void sum(const Args &args)
{
    uint16_t start, end;
    if (!value(args, 1, &start) || !value(args, 2, &end))
        return;
    // The total cannot overflow: 65536 bytes of 255 make 16711680. A start above the end skips the
    // loop and prints 0.
    unsigned total = 0;
    for (unsigned a = start; a <= end; a++)
        total += MEMORY_space[a];
    say("SUM: %X\n", total);
}

void traceOn(const Args &args)
{
    if (args.size() < 2) {
        say("Usage: TRON file\n");
        return;
    }
    FILE *f = std::fopen(args[1].c_str(), "w");
    if (!f) {
        fileError(args[1].c_str());
        return;
    }
    // The old trace file is closed only after the new one has opened, so a bad file name leaves a
    // running trace as it was.
    if (CPU_traceFile)
        std::fclose(CPU_traceFile);
    CPU_traceFile = f;
    CPU_traceOn = true;
}

void traceOff()
{
    if (CPU_traceFile)
        std::fclose(CPU_traceFile);
    CPU_traceFile = nullptr;
    CPU_traceOn = false;
}

// ---- Breaks, history and stepping

void breakCommand(const Args &args)
{
    uint16_t address;
    if (args.size() > 1) {
        // An address that cannot be read changes nothing: the earlier break and its switch stay as
        // they were.
        if (value(args, 1, &address)) {
            CPU_breakAddr = address;
            CPU_breakOn = true;
        }
        return;
    }
    // The address alone does not say it: O leaves one behind with the switch off.
    if (!CPU_breakOn || CPU_breakAddr == 0)
        say("BREAK is not active\n");
    else
        say("BREAK is %04X\n", CPU_breakAddr);
}

void ybreakCommand(const Args &args)
{
    long line;
    if (args.size() > 1) {
        // The position is read as decimal, unlike the addresses and byte values of the other
        // commands, which are hexadecimal.
        if (parseDecimal(args[1].c_str(), 0xFFFF, &line))
            CPU_ybreak = static_cast<uint16_t>(line);
        return;
    }
    say("YBREAK is %04d\n", CPU_ybreak);
}

void brkCommand(const Args &args)
{
    // Only the command word is raised to upper case, so the arguments on and off are recognised in
    // lower case only.
    if (args.size() < 2)
        say("BRK is %s\n", CPU_brkBreaks ? "on" : "off");
    else if (args[1] == "on")
        CPU_brkBreaks = true;
    else if (args[1] == "off")
        CPU_brkBreaks = false;
    else
        say("Invalid argument: usage BRK on|off\n");
}

void history()
{
    CPU_SyncHistory();
    for (int i = 0; i < HISTORY_LINES; i++) {
        // The history is a ring, read once round from CPU_historyIndex. Masking with the size
        // minus one works only while CPU_HISTORY_SIZE is a power of two.
        const CpuHistoryEntry &e = CPU_history[(CPU_historyIndex + i) & (CPU_HISTORY_SIZE - 1)];
        // The position packs the scanline above the low eight bits and the cycle into them. The
        // entry holds registers but no opcode, so the instruction is read from memory as it is
        // now; code that was overwritten or banked out since then shows differently.
        say("%3d %3d %04X %s; %Xcyc ; ", e.position >> 8, e.position & 0xFF, e.pc, disassembly(e.pc).c_str(),
            CPU_cycleTable[MEMORY_space[e.pc]]);
        registers(e.a, e.s, e.x, e.y, e.p);
    }
    say("\n");
}

void jumps()
{
    for (int i = 0; i < JUMP_LINES; i++)
        say("%04x  ", CPU_jumps[(CPU_jumpsIndex + i) & (CPU_JUMPS_SIZE - 1)]);
    say("\n");
}

// Instructions after which the next address in memory is not where the CPU
// goes on: jumps, returns and the escape that returns.
bool leavesInLine(uint8_t opcode)
{
    static constexpr uint8_t opcodes[] = {0x0C, 0x1C, 0x3C, 0x40, 0x4C, 0x5C, 0x60,
                                          0x6C, 0x7C, 0x9C, 0xD2, 0xDC, 0xFC};
    for (uint8_t o : opcodes)
        if (o == opcode)
            return true;
    return false;
}

// ---- Breakpoint table

constexpr const char *flagConditionNames[] = {"CLRN", "SETN", "CLRV", "SETV", "CLRD", "SETD",
                                             "CLRI", "SETI", "CLRZ", "SETZ", "CLRC", "SETC"};
// The index is a set of bits: 1 for less, 2 for equal, 4 for greater. So 3 is <=, 5 is <> and 6 is
// >=. The parser does not produce 0 or 7, which show as question marks.
constexpr const char *operatorNames[8] = {"?", "<", "=", "<=", ">", "<>", ">=", "?"};

struct ConditionKeyword {
    const char *text;
    int code;
    // False for OR and the flag words, which are complete by themselves. The others need an
    // operator and a value directly after them.
    bool needsOperator;
};
// Tried in order; ACCESS comes before A, since a condition beginning with A
// would otherwise never reach it.
constexpr ConditionKeyword conditionKeywords[] = {
    {"OR", COND_OR, false},       {"SETC", 13, false},           {"CLRC", 12, false},
    {"SETZ", 11, false},          {"CLRZ", 10, false},           {"SETI", 9, false},
    {"CLRI", 8, false},           {"SETD", 7, false},            {"CLRD", 6, false},
    {"SETV", 5, false},           {"CLRV", 4, false},            {"SETN", 3, false},
    {"CLRN", 2, false},           {"S", COND_S, true},           {"Y", COND_Y, true},
    {"X", COND_X, true},          {"ACCESS", COND_ACCESS, true}, {"A", COND_A, true},
    {"PC", COND_PC, true},        {"READ", COND_READ, true},     {"WRITE", COND_WRITE, true},
};

struct ConditionOperator {
    const char *text;
    int code;
};
// The two-character operators must come first. If < were tried before <=, the rest of A<=3a would
// be =3a, which is not a number, and the condition would be refused.
constexpr ConditionOperator conditionOperators[] = {
    {"<>", 5}, {"!=", 5}, {"<=", 3}, {">=", 6}, {"==", 2}, {"=", 2}, {"<", 1}, {">", 4},
};

// Depends on A, X, Y and S having neighbouring codes, $18 to $30. PC lies below them and the
// memory accesses above; those compare 16-bit values.
bool isRegisterCondition(int type) { return type >= COND_A && type <= COND_S; }

std::string conditionText(const CpuBreakEntry &e)
{
    int c = e.condition;
    if (c == COND_OR)
        return "OR";
    if (c >= COND_FLAGS_FIRST && c <= COND_FLAGS_LAST)
        return flagConditionNames[c - COND_FLAGS_FIRST];
    // Clearing the low three bits leaves the type. An entry with condition $1E and value $3A gives
    // type $18 and operator 6, which prints as A>=3A.
    int type = c & ~7;
    const char *typeName = nullptr;
    switch (type) {
    case COND_PC: typeName = "PC"; break;
    case COND_A: typeName = "A"; break;
    case COND_X: typeName = "X"; break;
    case COND_Y: typeName = "Y"; break;
    case COND_S: typeName = "S"; break;
    case COND_READ: typeName = "READ"; break;
    case COND_WRITE: typeName = "WRITE"; break;
    case COND_ACCESS: typeName = "ACCESS"; break;
    default: return "NONE";
    }
    char number[8];
    std::snprintf(number, sizeof number, isRegisterCondition(type) ? "%02X" : "%04X", e.value);
    return std::string(typeName) + operatorNames[c & 7] + number;
}

// One condition of a B line; false when it cannot be read.
bool parseCondition(const std::string &word, CpuBreakEntry *entry)
{
    std::string text = word;
    upper(text);
    // Keywords are matched by their beginning, so the SET words must stand before S as well.
    // Otherwise SETC would be taken for S followed by ETC, which starts with no operator.
    for (const ConditionKeyword &k : conditionKeywords) {
        std::size_t len = std::strlen(k.text);
        if (text.compare(0, len, k.text) != 0)
            continue;
        // The entry is filled in before the rest of the word is checked, so after a false result
        // its contents must not be used.
        entry->condition = k.code;
        entry->enabled = 1;
        entry->value = 0;
        if (!k.needsOperator)
            return true;
        std::string rest = word.substr(len);
        for (const ConditionOperator &op : conditionOperators) {
            std::size_t oplen = std::strlen(op.text);
            if (rest.compare(0, oplen, op.text) != 0)
                continue;
            uint16_t v;
            if (!MONITOR_ParseValue(rest.c_str() + oplen, &v))
                return false;
            entry->condition = k.code + op.code;
            // The registers hold one byte, so the value is cut to its low byte to be comparable:
            // X=1234 is stored as X=34. PC and the access types keep all 16 bits.
            entry->value = isRegisterCondition(k.code) ? static_cast<uint8_t>(v) : v;
            return true;
        }
        // A keyword without an operator is an error. Later keywords are not tried, as the first
        // matching one decides.
        return false;
    }
    return false;
}

constexpr const char *breakpointUsage[] = {
    "Breakpoint table usage:\n",
    "B - print table \n",
    "B ? - help\n",
    "B C - clear table\n",
    "B D num - delete one entry\n",
    "B ON - turn breakpoint table ON\n",
    "B ON num1 num2 num3 - turn particular breakpoint ON\n",
    "B OFF - turn breakpoint table OFF\n",
    "B OFF num1 num2 num3 - turn particular breakpoint OFF\n",
    "B [num] cond1 cond2 cond3 ... - insert several breakpoints\n",
    "    (at position num in breakpoint table)\n",
    "  - Breakpoint will fire when all conditions are met\n",
    "    (they are connected by AND operator)\n",
    "  - OR is a special condition which separates\n",
    "    several AND-connected breakpoints\n",
    "  - condition is: TYPE OPERATOR VALUE (without spaces)\n",
    "    or: SETFLAG, CLRFLAG where FLAG is: N, V, D, I, Z, C\n",
    "  - TYPE is: PC, A, X, Y, S, READ, WRITE, ACCESS (read or write)\n",
    "  - OPERATOR is: <, <=, =, ==, >, >=, !=, <>\n",
    "  - VALUE is a one or two bytes hex number\n",
    "Examples:\n",
    "B PC>=203f A<3a OR PC=3a7f X<>0 - creates table with 5 entries\n",
    "B 2 Y<5                         - adds new entry on position 2\n",
    "B D 1                           - deletes entry on position 1\n",
    "B OR SETD                       - adds 2 new entries at the end\n",
};

// Brings the shared count into the table's range and stores it back before anything here uses it
// as an index or a loop limit.
int tableCount()
{
    if (CPU_breakTableCount < 0)
        CPU_breakTableCount = 0;
    if (CPU_breakTableCount > CPU_BREAK_TABLE_SIZE)
        CPU_breakTableCount = CPU_BREAK_TABLE_SIZE;
    return CPU_breakTableCount;
}

void breakpointTable(const Args &args)
{
    int count = tableCount();
    if (args.size() < 2) {
        if (count == 0) {
            say("Breakpoint table empty.\n");
            return;
        }
        say(CPU_breakTableOn ? "Breakpoint table in ON.\n" : "Breakpoint table is OFF.\n");
        for (int i = 0; i < count; i++)
            say("%2d: %s%s\n", i, CPU_breakTable[i].enabled ? "ON " : "OFF ",
                conditionText(CPU_breakTable[i]).c_str());
        return;
    }
    std::string first = args[1];
    upper(first);
    if (first == "?") {
        for (const char *line : breakpointUsage)
            say("%s", line);
        return;
    }
    if (first == "C") {
        CPU_breakTableCount = 0;
        say("Table cleared\n");
        return;
    }
    long n;
    if (first == "D") {
        // Entry numbers are decimal. The limit of 2 to the power of 30 keeps them within an int,
        // and parseDecimal lets no negative number through.
        if (args.size() < 3 || !parseDecimal(args[2].c_str(), 1L << 30, &n)) {
            say("Error. Type B ? for help.\n");
        } else if (n >= count) {
            say("Error: value out of range.\n");
        } else {
            // The entries behind the deleted one move down, keeping their order. Order carries
            // meaning here, since OR separates the groups of conditions before and after it.
            for (int i = static_cast<int>(n); i + 1 < count; i++)
                CPU_breakTable[i] = CPU_breakTable[i + 1];
            CPU_breakTableCount = count - 1;
            say("Entry deleted\n");
        }
        return;
    }
    if (first == "ON" || first == "OFF") {
        bool on = first == "ON";
        // Without numbers ON and OFF set the switch of the whole table. With numbers they change
        // just those entries and leave the switch alone; numbers outside the table are skipped.
        if (args.size() == 2)
            CPU_breakTableOn = on;
        for (std::size_t i = 2; i < args.size(); i++)
            if (parseDecimal(args[i].c_str(), 1L << 30, &n) && n < count)
                CPU_breakTable[n].enabled = on;
        return;
    }
    std::size_t i = 1;
    int position = count;
    if (parseDecimal(args[1].c_str(), 1L << 30, &n)) {
        // A position behind the end means the end. With five entries, B 9 Y<5 adds the new one as
        // number 5.
        position = n < count ? static_cast<int>(n) : count;
        i = 2;
    }
    // The CPU's switch starts off; a table begun from empty is meant to work.
    if (count == 0)
        CPU_breakTableOn = true;
    // Each word is one condition. Words that are left when the table is full are not taken.
    for (; i < args.size() && CPU_breakTableCount < CPU_BREAK_TABLE_SIZE; i++) {
        CpuBreakEntry entry;
        if (!parseCondition(args[i], &entry)) {
            // The conditions before the faulty one have already been inserted and stay in the
            // table.
            say("Error processing breakpoints. Type B ? for help.\n");
            return;
        }
        // Moves the later entries up by one, from the top down so that none is overwritten before
        // it is copied.
        for (int k = CPU_breakTableCount; k > position; k--)
            CPU_breakTable[k] = CPU_breakTable[k - 1];
        // The position moves on with each entry, so B 2 X=1 Y=2 places its conditions at 2 and 3
        // in the order typed.
        CPU_breakTable[position++] = entry;
        CPU_breakTableCount++;
        say("Breakpoint added.\n");
    }
}

// ---- Assembler

bool isBranch(const std::string &mnemonic)
{
    static constexpr const char *branches[] = {"BCC", "BCS", "BEQ", "BMI", "BNE", "BPL", "BVC", "BVS"};
    for (const char *b : branches)
        if (mnemonic == b)
            return true;
    return false;
}

// Assembles one line at `address`; the instruction's length, or 0 after a message.
int assembleLine(std::string line, uint16_t address)
{
    // Turns the typed line into the form used by CPU_mnemonics, with a placeholder for the number,
    // and looks for an opcode with exactly that text. LDA $1234,X becomes LDA $2,X with $1234 kept
    // as the operand.
    upper(line);
    if (line.size() < 3) {
        say("Invalid instruction!\n");
        return 0;
    }
    std::string mnemonic = line.substr(0, 3);
    bool branch = isBranch(mnemonic);
    std::string pattern;
    long operand = 0;
    int operandKind = -1;   // 0 branch, 1 byte, 2 word
    for (std::size_t i = 3; i < line.size();) {
        char ch = line[i];
        // Blanks and dollar signs are skipped, so LDA $10 and LDA 10 mean the same and spacing
        // inside an operand does not matter.
        if (ch == ' ' || ch == '\t' || ch == '$') {
            i++;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            pattern += ch;
            i++;
            continue;
        }
        int digits = 0;
        long v = 0;
        // The value stops growing once it is above $FFFFF, which prevents an overflow from a long
        // run of digits. It is then still far too large for the range check below.
        for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); i++, digits++)
            if (v <= 0xFFFFF)
                v = v * 16 + std::strtol(std::string(1, line[i]).c_str(), nullptr, 16);
        // The number of digits typed, not the value, chooses between a byte and a word. LDA 80
        // uses the zero-page form, while LDA 0080 uses the absolute one.
        operandKind = branch ? 0 : digits <= 2 ? 1 : 2;
        // A branch is typed with its target and stored as the distance from the next instruction.
        // BNE 2000 at $2000 gives $2000 - $2002 = -2, stored as $FE.
        operand = branch ? v - (address + 2) : v;
        pattern += operandKind == 0 ? "$0" : operandKind == 1 ? "$1" : "$2";
    }
    std::string text = pattern.empty() ? mnemonic : mnemonic + " " + pattern;
    int opcode = -1;
    if (text == "NOP")
        opcode = 0xEA;   // the documented one among seven
    // Several opcodes can share one text; the lowest of them is taken.
    for (int o = 0; o < 256 && opcode < 0; o++)
        if (text == CPU_mnemonics[o])
            opcode = o;
    if (opcode < 0) {
        say("Invalid instruction!\n");
        return 0;
    }
    // A branch reaches 128 bytes back and 127 forward.
    bool inRange = operandKind == 0   ? operand >= -128 && operand <= 127
                   : operandKind == 1 ? operand >= -128 && operand <= 0xFF
                   : operandKind == 2 ? operand >= 0 && operand <= 0xFFFF
                                      : true;
    if (!inRange) {
        say("Operand out of range!\n");
        return 0;
    }
    int length = CPU_opcodeClass[opcode] & 3;
    // Both checks are done by now, so a refused line leaves memory unchanged. The bytes go
    // straight into MEMORY_space, which allows assembling into areas marked as ROM, and the
    // addresses wrap at $FFFF.
    MEMORY_space[address] = static_cast<uint8_t>(opcode);
    if (length >= 2)
        MEMORY_space[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(operand);
    if (length >= 3)
        MEMORY_space[static_cast<uint16_t>(address + 2)] = static_cast<uint8_t>(operand >> 8);
    return length;
}

void assemble(const Args &args)
{
    uint16_t start;
    if (args.size() > 1) {
        if (!value(args, 1, &start))
            return;
        s.address = start;
    }
    say("Simple assembler (enter empty line to exit)\n");
    for (;;) {
        char line[LINE_MAX + 1];
        say("%X : ", s.address);
        if (!readLine(line) || !line[0])
            break;
        // A refused line counts as length 0, so the same address is offered again.
        s.address = static_cast<uint16_t>(s.address + assembleLine(line, s.address));
    }
}

// ---- Hardware views

void showAntic()
{
    uint8_t r[16];
    // The index is the register's offset from $D400, so r[7] is PMBASE and r[14] is NMIEN. VCOUNT
    // is worked out from the current scanline instead, as it counts in steps of two lines.
    ANTIC_GetRegisters(r);
    say("DMACTL=%02x    CHACTL=%02x    DLISTL=%02x    DLISTH=%02x    HSCROL=%02x    VSCROL=%02x\n", r[0], r[1], r[2],
        r[3], r[4], r[5]);
    say("PMBASE=%02x    CHBASE=%02x    VCOUNT=%02x    NMIEN= %02x    ypos= %3d\n", r[7], r[9], ANTIC_scanline >> 1,
        r[14], ANTIC_scanline);
}

void showGtia()
{
    uint8_t r[32];
    // The index is the offset from $D000, under the names of the write registers: r[18] is COLPM0
    // at $D012.
    GTIA_GetRegisters(r);
    say("HPOSP0=%02x    HPOSP1=%02x    HPOSP2=%02x    HPOSP3=%02x    HPOSM0=%02x    HPOSM1=%02x\n", r[0], r[1], r[2],
        r[3], r[4], r[5]);
    say("HPOSM2=%02x    HPOSM3=%02x    SIZEP0=%02x    SIZEP1=%02x    SIZEP2=%02x    SIZEP3=%02x\n", r[6], r[7], r[8],
        r[9], r[10], r[11]);
    say("SIZEM= %02x    GRAFP0=%02x    GRAFP1=%02x    GRAFP2=%02x    GRAFP3=%02x    GRAFM =%02x\n", r[12], r[13],
        r[14], r[15], r[16], r[17]);
    say("COLPM0=%02x    COLPM1=%02x    COLPM2=%02x    COLPM3=%02x    COLPF0=%02x    COLPF1=%02x\n", r[18], r[19],
        r[20], r[21], r[22], r[23]);
    say("COLPF2=%02x    COLPF3=%02x    COLBK= %02x    PRIOR= %02x    VDELAY=%02x    GRACTL=%02x\n", r[24], r[25],
        r[26], r[27], r[28], r[29]);
}

void showPia()
{
    say("PACTL=%02x      PBCTL=%02x     PORTA=%02x     PORTB=%02x\n", PIA_pactl, PIA_pbctl, PIA_porta, PIA_portb);
}

void showPokey()
{
    // Both arrays hold the channels of the two chips in a row: 0 to 3 belong to the first and 4 to
    // 7 to the second, which is shown only with stereo enabled.
    const uint8_t *f = POKEY_AUDF, *c = POKEY_AUDC;
    say("AUDF1= %02x    AUDF2= %02x    AUDF3= %02x    AUDF4= %02x    AUDCTL=%02x    KBCODE=%02x\n", f[0], f[1], f[2],
        f[3], POKEY_AUDCTL[0], POKEY_KBCODE);
    say("AUDC1= %02x    AUDC2= %02x    AUDC3= %02x    AUDC4= %02x    IRQEN= %02x    IRQST= %02x\n", c[0], c[1], c[2],
        c[3], POKEY_IRQEN, POKEY_IRQST);
    if (POKEY_enableStereo) {
        say("second chip:\n");
        say("AUDF1= %02x    AUDF2= %02x    AUDF3= %02x    AUDF4= %02x    AUDCTL=%02x\n", f[4], f[5], f[6], f[7],
            POKEY_AUDCTL[1]);
        say("AUDC1= %02x    AUDC2= %02x    AUDC3= %02x    AUDC4= %02x\n", c[4], c[5], c[6], c[7]);
    }
}

// ANTIC's counter wraps inside its 1 KB block.
uint16_t dlistNext(uint16_t a) { return static_cast<uint16_t>((a & 0xFC00) | ((a + 1) & 0x03FF)); }

void displayList(const Args &args)
{
    uint16_t a;
    if (args.size() > 1) {
        if (!value(args, 1, &a))
            return;
    } else {
        uint8_t r[16];
        ANTIC_GetRegisters(r);
        // Without an argument the listing starts at the address in DLISTL and DLISTH.
        a = static_cast<uint16_t>(r[2] | r[3] << 8);
    }
    // The loop ends at a JVB instruction or when the user stops it at the prompt. Memory that
    // holds no proper display list may contain no JVB, so the prompt after every fifteen lines is
    // also the way out.
    for (int lines = 1;; lines++) {
        say("%04X: ", a);
        uint8_t ir = MEMORY_space[a];
        a = dlistNext(a);
        bool end = false;
        if (ir & 0x80)
            say("DLI ");
        if ((ir & 0x0F) == 0) {
            // Bits 4 to 6 hold the number of blank lines minus one, so $70 is 8 BLANK.
            say("%d BLANK", ((ir >> 4) & 7) + 1);
        } else if ((ir & 0x0F) == 1) {
            uint8_t lo = MEMORY_space[a];
            a = dlistNext(a);
            uint16_t target = static_cast<uint16_t>(lo | MEMORY_space[a] << 8);
            a = dlistNext(a);
            // Bit 6 turns the jump into one that waits for the vertical blank, which ends the list
            // for this frame. Following it would usually start the same list again.
            if (ir & 0x40) {
                say("JVB %04x ", target);
                end = true;
            } else {
                say("JMP %04x ", target);
                // The target replaces the whole address, so a jump can leave the 1 KB block that
                // dlistNext stays in.
                a = target;
            }
        } else {
            // For a mode line, bit 6 means that two more bytes follow with a new screen address.
            // They must be stepped over even for a plain listing, or they would be read as
            // instructions. $42 shows LMS, the address and MODE 2.
            if (ir & 0x40) {
                uint8_t lo = MEMORY_space[a];
                a = dlistNext(a);
                uint16_t screen = static_cast<uint16_t>(lo | MEMORY_space[a] << 8);
                a = dlistNext(a);
                say("LMS %04x ", screen);
            }
            if (ir & 0x20)
                say("VSCROL ");
            if (ir & 0x10)
                say("HSCROL ");
            say("MODE %X ", ir & 0x0F);
        }
        say("\n");
        if (end)
            return;
        if (lines % DLIST_PAGE == 0) {
            char line[LINE_MAX + 1];
            say("Press return to continue ('q' to quit): ");
            if (!readLine(line) || line[0] == 'q' || line[0] == 'Q')
                return;
        }
    }
}

void profile()
{
    for (int o = 0; o < 256; o++)
        if (CPU_instructionCount[o])
            say("%02x has been executed %d times\n", o, static_cast<int>(CPU_instructionCount[o]));
}

// ---- Label files

// A line of a text file without its line end; false at the end of the file.
// Overlong lines are cut, the rest skipped.
bool fileLine(FILE *f, std::string &line)
{
    constexpr std::size_t MAX = 1024;
    line.clear();
    int ch;
    // Separates an empty line, which returns true, from the end of the file. A last line without a
    // line end is returned as well.
    bool any = false;
    while ((ch = std::fgetc(f)) != EOF) {
        any = true;
        if (ch == '\n')
            break;
        if (line.size() < MAX)
            line += static_cast<char>(ch);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

void addLabel(const char *name, std::size_t length, uint16_t v)
{
    if (labels.capacity() < LABEL_CAPACITY)
        labels.reserve(LABEL_CAPACITY);
    std::size_t lo = 0, hi = labels.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (labels[mid].value < v)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < labels.size() && labels[lo].value == v)
        return;   // one name per value: the first stays
    // The label starts out zeroed, which supplies the terminator after the copied name. The length
    // must not exceed eight, or the copy would run past the array.
    Label label{};
    std::memcpy(label.name, name, length);
    label.value = v;
    // Inserting at the place found keeps the labels sorted by value, as labelFor needs for its
    // search.
    labels.insert(labels.begin() + static_cast<std::ptrdiff_t>(lo), label);
}

struct LabelFormat {
    const char *headers[2];
    // The column where the four hexadecimal digits of the value start, counted from 0. The name
    // follows five columns later, after the digits and one separator.
    std::size_t valueColumn;
};
constexpr LabelFormat labelFormats[] = {
    {{"X-Assembler ", nullptr}, 4},
    {{"xasm 2.", "xasm 3."}, 8},
    {{"Mad-Assembler ", nullptr}, 3},
};
// The position of the Mad-Assembler row in labelFormats; it must be changed if the rows are
// reordered.
constexpr int MADS = 2;

void labelLine(const std::string &line, int format)
{
    std::size_t col = labelFormats[format].valueColumn;
    if (format == MADS) {
        // This format separates its columns with tabs. In a line of two characters, tab, 2000,
        // tab, START, the value begins at column 3 and the name at column 8.
        if (line.size() < 8 || line[2] != '\t' || line[7] != '\t')
            return;
    } else if (line.size() < 4 || line[1] != ' ' || line[2] != ' ' || line[3] != ' ') {
        return;
    }
    std::size_t nameColumn = col + 5;
    // Besides skipping lines without a name, this guarantees that the four value columns read
    // below exist.
    if (line.size() <= nameColumn)
        return;
    unsigned v = 0;
    std::size_t i = col;
    for (; i < col + 4 && std::isxdigit(static_cast<unsigned char>(line[i])); i++)
        v = v * 16 + static_cast<unsigned>(std::strtol(std::string(1, line[i]).c_str(), nullptr, 16));
    if (i == col)
        return;
    std::size_t length = 0;
    // Names longer than eight characters are cut, so START_OF_GAME is kept as START_OF.
    while (length < LABEL_NAME_MAX && nameColumn + length < line.size() && line[nameColumn + length] != '\0')
        length++;
    addLabel(line.c_str() + nameColumn, length, static_cast<uint16_t>(v));
}

void loadLabels(const Args &args)
{
    if (args.size() < 2) {
        // With an empty table symbolFor and MONITOR_ParseValue fall back to the built-in names.
        labels.clear();
        say("Labels table cleared\n");
        return;
    }
    const char *name = args[1].c_str();
    FILE *f = std::fopen(name, "r");
    if (!f) {
        fileError(name);
        return;
    }
    int format = -1;
    std::string line;
    bool table = false;
    while (fileLine(f, line)) {
        if (line == "Label table:") {
            table = true;
            break;
        }
        for (int k = 0; k < 3; k++)
            for (const char *h : labelFormats[k].headers)
                if (h && line.compare(0, std::strlen(h), h) == 0) {
                    // The assembler's name stands above the label table, so the format is known
                    // before the first label is read. If several header lines match, the last one
                    // counts.
                    format = k;
                    say("%s\n", line.c_str());
                }
    }
    if (!table) {
        if (std::ferror(f))
            fileError(name);
        else
            say("File does not contain any labels\n");
        std::fclose(f);
        return;
    }
    if (format < 0) {
        say("Unknown file format\n");
        std::fclose(f);
        return;
    }
    // Labels are added to those already loaded, and a value that is taken keeps its earlier name.
    // To start afresh, LABELS without a file must be given first.
    while (fileLine(f, line))
        labelLine(line, format);
    if (std::ferror(f))
        fileError(name);
    std::fclose(f);
    say("End of processing label file\n");
}

// ---- The shell escape

void shellCommand(const char *command)
{
    // A front end with its own way to run commands takes over completely; the pipe below is used
    // only without one.
    if (con->shellCommand) {
        con->shellCommand(con->context, command);
        return;
    }
    // Pending output of all streams is written out before the child process starts, so that it
    // does not appear after the command's own.
    std::fflush(nullptr);
    FILE *p = popen(command, "r");
    if (!p) {
        fileError(command);
        return;
    }
    char buffer[256];
    std::size_t n;
    // One byte is left free for the terminator, because the console takes text as a string.
    while ((n = std::fread(buffer, 1, sizeof buffer - 1, p)) > 0) {
        buffer[n] = '\0';
        con->write(con->context, buffer);
    }
    pclose(p);
}

// Words are separated by runs of blanks and tabs. There is no quoting, so a file name with a blank
// in it cannot be given. The end of the line is handled like a blank, which stores the last word
// too.
Args splitWords(const char *line)
{
    Args words;
    std::string word;
    for (const char *p = line;; p++) {
        if (*p == ' ' || *p == '\t' || !*p) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (!*p)
                break;
        } else {
            word += *p;
        }
    }
    return words;
}

// STAY keeps the command loop reading. The other two end it, and MONITOR_Run turns them into its
// own result.
enum Result { STAY = -1, QUIT = 0, CONTINUE = 1 };

// Wraps a function without a result so that it fits the signature in the command table. The
// function is a template parameter, so the table needs only a plain function pointer.
template <void (*F)(const Args &)> Result withArgs(const Args &args)
{
    F(args);
    return STAY;
}
template <void (*F)()> Result plain(const Args &)
{
    F();
    return STAY;
}

// The register and flag commands are rows of their own tables; args[0] is upper case here.
Result setRegister(const Args &args)
{
    for (const RegisterCommand &r : registerCommands)
        if (args[0] == r.name) {
            uint16_t v;
            if (value(args, 1, &v))
                r.set(v);
            else
                say("%s", r.usage);
        }
    return STAY;
}

Result setOrClearFlag(const Args &args)
{
    for (const FlagCommand &f : flagCommands) {
        if (args[0] == f.set)
            CPU_regP |= f.flag;
        else if (args[0] == f.clear)
            CPU_regP &= static_cast<uint8_t>(~f.flag);
    }
    return STAY;
}

Result cont(const Args &)
{
    // The counts shown by PROFILE start again at each CONT. G, O and R leave them running.
    std::memset(CPU_instructionCount, 0, sizeof CPU_instructionCount);
    return CONTINUE;
}

Result stepOne(const Args &)
{
    // entryDisplay clears this request when the monitor is entered again, so it has to be set for
    // each step.
    CPU_breakRequest = true;
    return CONTINUE;
}

Result stepOver(const Args &)
{
    uint8_t opcode = MEMORY_space[CPU_regPC];
    // JSR is not among the opcodes that leave the line, so stepping over one at $2000 sets the
    // stop at $2003 and lets the subroutine run. For jumps and returns the next address may not be
    // reached, so these are stepped singly.
    if (leavesInLine(opcode))
        CPU_breakRequest = true;
    else
        CPU_breakAddr = static_cast<uint16_t>(CPU_regPC + (CPU_opcodeClass[opcode] & 3));
    return CONTINUE;
}

Result untilReturn(const Args &)
{
    // The depth has to start at 0 for each R, as an earlier one may have left another value.
    // entryDisplay clears the flag after reporting the return.
    CPU_breakOnReturn = true;
    CPU_returnDepth = 0;
    return CONTINUE;
}

// Declared ahead because the table lists help, while help itself walks through the table.
Result help(const Args &);

struct MonitorCommand {
    const char *names;   // blank-separated; null for a line of HELP only
    Result (*run)(const Args &args);
    // The line HELP shows (with a count for its %i); null where the row
    // before covers this one.
    const char *help;
    int helpCount = 0;
    bool pauseAfter = false;   // HELP waits for return after this line
};

// In the order HELP lists them.
const MonitorCommand COMMANDS[] = {
    {"CONT", cont, "CONT                           - Continue emulation\n"},
    {"SHOW", [](const Args &) { statusLine(false); return STAY; }, "SHOW                           - Show registers\n"},
    {"STACK", plain<showStack>, "STACK                          - Show stack\n"},
    {"SETPC SETA SETS SETX SETY", setRegister, "SET{PC,A,S,X,Y} hexval         - Set register value\n"},
    {"SETN SETV SETD SETI SETZ SETC", setOrClearFlag, "SET{N,V,D,I,Z,C}               - Set flag value\n"},
    {"CLRN CLRV CLRD CLRI CLRZ CLRC", setOrClearFlag, "CLR{N,V,D,I,Z,C}               - Clear flag value\n"},
    {"C", withArgs<changeMemory>, "C startaddr hexval...          - Change memory\n"},
    {"D", withArgs<disassemble>, "D [startaddr]                  - Disassemble memory\n"},
    {"F", withArgs<fill>, "F startaddr endaddr hexval     - Fill memory\n"},
    {"M", withArgs<memoryList>, "M [startaddr]                  - Memory list\n"},
    {"S", withArgs<search>, "S startaddr endaddr hexval...  - Search memory\n"},
    {"ROM", [](const Args &a) { setAttributes(a, MEMORY_ROM, "ROM"); return STAY; },
     "ROM startaddr endaddr          - Convert memory block into ROM\n"},
    {"RAM", [](const Args &a) { setAttributes(a, MEMORY_RAM, "RAM"); return STAY; },
     "RAM startaddr endaddr          - Convert memory block into RAM\n"},
    {"HARDWARE", [](const Args &a) { setAttributes(a, MEMORY_HARDWARE, "HARDWARE"); return STAY; },
     "HARDWARE startaddr endaddr     - Convert memory block into HARDWARE\n"},
    {"READ", withArgs<readFile>, "READ filename startaddr nbytes - Read file into memory\n"},
    {"WRITE", withArgs<writeFile>, "WRITE startaddr endaddr [file] - Write memory block to a file (memdump.dat)\n"},
    {"SUM", withArgs<sum>, "SUM startaddr endaddr          - SUM of specified memory range\n"},
    {"TRON", withArgs<traceOn>, "TRON file                      - Trace on\n"},
    {"TROFF", plain<traceOff>, "TROFF                          - Trace off\n"},
    {"BREAK", withArgs<breakCommand>, "BREAK [addr]                   - Set breakpoint at address\n"},
    {"YBREAK", withArgs<ybreakCommand>, "YBREAK [pos], or [1000+pos]    - Break at scanline or flash scanline\n"},
    {"BRK", withArgs<brkCommand>, "BRK on|off                     - Set BRK opcode behaviour\n"},
    {"HISTORY H", plain<history>, "HISTORY or H                   - Disasm. last %i PC addrs. giving ypos xpos\n",
     HISTORY_LINES, true},
    {"JUMPS", plain<jumps>, "JUMPS                          - List last %i locations of JMP/JSR\n", JUMP_LINES},
    {"G", stepOne, "G                              - Execute 1 instruction\n"},
    {"O", stepOver, "O                              - Step over the instruction\n"},
    {"R", untilReturn, "R                              - Execute until return\n"},
    {"B", withArgs<breakpointTable>, "B                              - Breakpoint (B ? for help)\n"},
    {"A", withArgs<assemble>, "A [startaddr]                  - Start simple assembler\n"},
    {"ANTIC", plain<showAntic>, "ANTIC, GTIA, PIA, POKEY        - Display hardware registers\n"},
    {"GTIA", plain<showGtia>, nullptr},
    {"PIA", plain<showPia>, nullptr},
    {"POKEY", plain<showPokey>, nullptr},
    {"DLIST", withArgs<displayList>, "DLIST [startaddr]              - Show Display List\n"},
    {"PROFILE", plain<profile>, "PROFILE                        - Display profiling statistics\n"},
    {"LABELS", withArgs<loadLabels>, "LABELS file                    - Load labels from file (xasm format)\n"},
    {"COLDSTART", [](const Args &) { Morvante_ColdStart(); return CONTINUE; },
     "COLDSTART, WARMSTART           - Perform system coldstart/warmstart\n"},
    {"WARMSTART", [](const Args &) { Morvante_WarmStart(); return CONTINUE; }, nullptr},
    // The command loop takes "!" lines before any name.
    {nullptr, nullptr, "!command                       - Execute shell command\n"},
    {"QUIT", [](const Args &) { return QUIT; }, "QUIT                           - Quit emulator\n"},
    {"EXIT", [](const Args &) { return QUIT; }, "EXIT                           - Exit emulator\n"},
    {"HELP ?", help, "HELP or ?                      - This text\n"},
};

Result help(const Args &)
{
    for (const MonitorCommand &c : COMMANDS) {
        if (!c.help)
            continue;
        // The help text is used as the format, so a literal percent sign in it would have to be
        // doubled. The count is passed for each line; printf ignores an argument that the format
        // does not use.
        say(c.help, c.helpCount);
        if (c.pauseAfter) {
            char line[LINE_MAX + 1];
            say("Press return to continue: ");
            readLine(line);
        }
    }
    return STAY;
}

// Compares with whole names of a blank-separated list, so S does not match SETPC and abbreviations
// are not accepted.
bool named(const char *names, const std::string &name)
{
    for (const char *p = names; *p;) {
        std::size_t n = std::strcspn(p, " ");
        if (name.size() == n && name.compare(0, n, p, n) == 0)
            return true;
        p += n;
        p += std::strspn(p, " ");
    }
    return false;
}

Result command(const Args &args)
{
    // Works on a copy in which only the command word is raised to upper case, so file names keep
    // their spelling. The words must not be empty; MONITOR_Run skips such lines.
    Args call = args;
    upper(call[0]);
    for (const MonitorCommand &c : COMMANDS)
        if (c.names && named(c.names, call[0]))
            return c.run(call);
    say("Invalid command.\n");
    return STAY;
}

bool stdioReadLine(void *context, char *buffer, std::size_t size)
{
    FILE *in = static_cast<FILE **>(context)[0];
    if (!std::fgets(buffer, static_cast<int>(size), in))
        return false;
    std::size_t n = std::strlen(buffer);
    // No line end means that the line was longer than the buffer, or that the input ended without
    // one.
    if (n && buffer[n - 1] != '\n') {
        // The rest of an overlong line is dropped, not taken as the next command.
        int ch;
        while ((ch = std::fgetc(in)) != EOF && ch != '\n') {
        }
    }
    return true;
}

void stdioWrite(void *context, const char *text)
{
    FILE *out = static_cast<FILE **>(context)[1];
    std::fputs(text, out);
    // Prompts do not end with a line end, so without flushing they could stay in the buffer while
    // the monitor already waits for input.
    std::fflush(out);
}

// Static, because the console returned below keeps a pointer to it. There is one pair for the
// whole program, so a later call also changes the streams of consoles made earlier.
FILE *stdioStreams[2];

}  // namespace

MonitorConsole MONITOR_StdioConsole(FILE *in, FILE *out)
{
    stdioStreams[0] = in;
    stdioStreams[1] = out;
    MonitorConsole console;
    console.context = stdioStreams;
    console.readLine = stdioReadLine;
    console.write = stdioWrite;
    return console;
}

bool MONITOR_ParseValue(const char *text, uint16_t *out)
{
    if (!text || !*text)
        return false;
    std::string name = text;
    upper(name);
    // Names are tried before numbers. FADD consists of hexadecimal digits only, but gives the
    // built-in symbol's address $DA66; typing 0FADD gives the number. As in symbolFor, loaded
    // labels replace the built-in names.
    if (!labels.empty()) {
        for (const Label &l : labels)
            if (sameName(l.name, name.c_str())) {
                *out = l.value;
                return true;
            }
    } else {
        for (const MonitorSymbol &sym : builtinSymbols)
            if (name == sym.name) {
                *out = sym.address;
                return true;
            }
    }
    unsigned v = 0;
    for (char ch : name) {
        if (!std::isxdigit(static_cast<unsigned char>(ch)))
            return false;
        v = v * 16 + static_cast<unsigned>(ch <= '9' ? ch - '0' : ch - 'A' + 10);
        // Checked after every digit, so the value cannot overflow however long the text is.
        // Leading zeros do no harm.
        if (v > 0xFFFF)
            return false;
    }
    *out = static_cast<uint16_t>(v);
    return true;
}

int MONITOR_Run(const MonitorConsole &console)
{
    if (!console.write || !console.readLine)
        return 1;   // no console: the emulation simply continues
    CPU_monitorInUse = true;
    // The previous console is kept and put back at the end, so that a run started from inside
    // another one does not leave con pointing at a console that is gone.
    const MonitorConsole *outer = con;
    con = &console;
    say("TIP: Type '?' for help, 'CONT' to exit\n");
    entryDisplay();
    Result result = QUIT;
    for (;;) {
        char line[LINE_MAX + 1];
        say("> ");
        // The end of the input leaves the loop without CONTINUE, so it has the same result as
        // QUIT.
        if (!readLine(line))
            break;
        // An empty line repeats the last command without its arguments. After D 2000, pressing
        // return runs a bare D, which lists the code that follows instead of the same lines again.
        if (!line[0]) {
            std::strcpy(line, s.lastLine);
            if (char *blank = std::strpbrk(line, " \t"))
                *blank = '\0';
        }
        std::strcpy(s.lastLine, line);
        // Taken before the line is split, so the command reaches the shell with its blanks and
        // case unchanged.
        if (line[0] == '!') {
            shellCommand(line + 1);
            continue;
        }
        Args args = splitWords(line);
        if (args.empty())
            continue;
        result = command(args);
        if (result != STAY)
            break;
    }
    con = outer;
    // The caller gets 1 to go on with the emulation and 0 to quit.
    return result == CONTINUE ? 1 : 0;
}
