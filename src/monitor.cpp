// The machine-language monitor. So far: the disassembler, which the CPU
// trace uses too, and the built-in symbol table it names operands from.
#include "monitor.h"

#include <array>
#include <cstring>

#include "cpu.h"
#include "memory.h"

namespace {

// Runs of consecutive addresses: each name takes the next address. NAME/n is
// an n-byte variable (NAME, NAME+1 ...), R=W a read and a write register
// sharing one address. A null run is the block of I/O control blocks.
struct SymbolRun {
    uint16_t address;
    const char *names;
};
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

constexpr const char *iocbFields[16] = {"ICHID", "ICDNO", "ICCOM", "ICSTA", "ICBAL", "ICBAH",
                                        "ICPTL", "ICPTH", "ICBLL", "ICBLH", "ICAX1", "ICAX2",
                                        "ICAX3", "ICAX4", "ICAX5", "ICAX6"};
constexpr uint16_t IOCB_BASE = 0x0340;
constexpr int IOCB_COUNT = 8;

template <std::size_t N> struct SymbolBuilder {
    std::array<MonitorSymbol, N> table{};
    std::size_t count = 0;

    constexpr void add(uint16_t address, const char *name, std::size_t length, int offset)
    {
        MonitorSymbol &sym = table[count++];
        std::size_t i = 0;
        for (; i < length && i < 8; i++)
            sym.name[i] = name[i];
        if (offset > 0) {
            char digits[4] = {};
            int n = 0;
            for (int rest = offset; rest; rest >>= 4)
                digits[n++] = "0123456789ABCDEF"[rest & 15];
            if (i + 1 + n <= 8) {
                sym.name[i++] = '+';
                while (n)
                    sym.name[i++] = digits[--n];
            }
        }
        sym.name[i] = '\0';
        sym.address = address;
    }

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
            if (length == 0)
                break;
            if (*p == '=') {
                add(address, start, length, 0);
                const char *write = ++p;
                while (*p && *p != ' ')
                    p++;
                add(address++, write, static_cast<std::size_t>(p - write), 0);
            } else if (*p == '/') {
                int bytes = 0;
                for (p++; *p >= '0' && *p <= '9'; p++)
                    bytes = bytes * 10 + (*p - '0');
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

constexpr bool sortedByAddress()
{
    for (std::size_t i = 1; i < SYMBOL_COUNT; i++)
        if (builtinSymbols[i].address < builtinSymbols[i - 1].address)
            return false;
    return true;
}
static_assert(sortedByAddress(), "the built-in symbol runs must ascend");

// The name of an operand value; a store names the write register where a
// read and a write register share the address.
const char *symbolFor(uint16_t value, bool writes)
{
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
    if (writes && lo + 1 < SYMBOL_COUNT && builtinSymbols[lo + 1].address == value)
        return builtinSymbols[lo + 1].name;
    return builtinSymbols[lo].name;
}

// Appends to a bounded buffer, always NUL-terminated.
struct Out {
    char *buffer;
    std::size_t size, used = 0;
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

const MonitorSymbol *MONITOR_BuiltinSymbols(std::size_t *count)
{
    if (count)
        *count = SYMBOL_COUNT;
    return builtinSymbols.data();
}

int MONITOR_DisassembleTo(char *buffer, std::size_t size, uint16_t address, int width)
{
    uint8_t opcode = MEMORY_space[address];
    uint8_t cls = CPU_opcodeClass[opcode];
    uint8_t byte = MEMORY_space[static_cast<uint16_t>(address + 1)];
    uint16_t word = static_cast<uint16_t>(byte | MEMORY_space[static_cast<uint16_t>(address + 2)] << 8);
    Out out{buffer, size};
    if (size)
        buffer[0] = '\0';

    const char *text = CPU_mnemonics[opcode];
    bool haveOperand = false;
    uint16_t operand = 0;
    for (const char *p = text; *p; p++) {
        if (*p != '$' || p[1] < '0' || p[1] > '2') {
            out.put(*p);
            continue;
        }
        char number[8];
        switch (*++p) {
        case '0':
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

    constexpr int MODE_IMMEDIATE = 10;
    constexpr uint8_t CLASS_WRITE = 0x08;
    if (haveOperand && (cls >> 4) != MODE_IMMEDIATE) {
        if (const char *name = symbolFor(operand, (cls & CLASS_WRITE) != 0)) {
            out.put(" ;");
            out.put(name);
            out.put(' ');
        }
    }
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
