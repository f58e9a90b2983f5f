// The NMOS 6502 interpreter: every opcode, interrupts, WSYNC resume and the
// monitor's hooks (breakpoints, breakpoint table, trace, history, jumps).
#include "cpu.h"

#include <algorithm>
#include <string_view>

#include "antic.h"
#include "atari.h"
#include "esc.h"
#include "host.h"
#include "memory.h"
#include "monitor.h"
#include "state.h"

// ---------------------------------------------------------------------------
// Tables

constexpr uint8_t CPU_cycleTable[256] = {
    //       x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
    /* 0_ */ 7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,
    /* 1_ */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    /* 2_ */ 6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,
    /* 3_ */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    /* 4_ */ 6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,
    /* 5_ */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    /* 6_ */ 6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,
    /* 7_ */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    /* 8_ */ 2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    /* 9_ */ 2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,
    /* A_ */ 2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    /* B_ */ 2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,
    /* C_ */ 2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    /* D_ */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    /* E_ */ 2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    /* F_ */ 2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
};

// "$0" branch target, "$1" byte operand, "$2" word operand. Each row is split
// in halves: x0-x7, then x8-xF.
constexpr const char *const CPU_mnemonics[256] = {
    /* 0_ */ "BRK", "ORA ($1,X)", "CIM", "ASO ($1,X)", "NOP $1", "ORA $1", "ASL $1", "ASO $1",
    /*    */ "PHP", "ORA #$1", "ASL", "ANC #$1", "NOP $2", "ORA $2", "ASL $2", "ASO $2",
    /* 1_ */ "BPL $0", "ORA ($1),Y", "CIM", "ASO ($1),Y", "NOP $1,X", "ORA $1,X", "ASL $1,X", "ASO $1,X",
    /*    */ "CLC", "ORA $2,Y", "NOP", "ASO $2,Y", "NOP $2,X", "ORA $2,X", "ASL $2,X", "ASO $2,X",
    /* 2_ */ "JSR $2", "AND ($1,X)", "CIM", "RLA ($1,X)", "BIT $1", "AND $1", "ROL $1", "RLA $1",
    /*    */ "PLP", "AND #$1", "ROL", "ANC #$1", "BIT $2", "AND $2", "ROL $2", "RLA $2",
    /* 3_ */ "BMI $0", "AND ($1),Y", "CIM", "RLA ($1),Y", "NOP $1,X", "AND $1,X", "ROL $1,X", "RLA $1,X",
    /*    */ "SEC", "AND $2,Y", "NOP", "RLA $2,Y", "NOP $2,X", "AND $2,X", "ROL $2,X", "RLA $2,X",
    /* 4_ */ "RTI", "EOR ($1,X)", "CIM", "LSE ($1,X)", "NOP $1", "EOR $1", "LSR $1", "LSE $1",
    /*    */ "PHA", "EOR #$1", "LSR", "ALR #$1", "JMP $2", "EOR $2", "LSR $2", "LSE $2",
    /* 5_ */ "BVC $0", "EOR ($1),Y", "CIM", "LSE ($1),Y", "NOP $1,X", "EOR $1,X", "LSR $1,X", "LSE $1,X",
    /*    */ "CLI", "EOR $2,Y", "NOP", "LSE $2,Y", "NOP $2,X", "EOR $2,X", "LSR $2,X", "LSE $2,X",
    /* 6_ */ "RTS", "ADC ($1,X)", "CIM", "RRA ($1,X)", "NOP $1", "ADC $1", "ROR $1", "RRA $1",
    /*    */ "PLA", "ADC #$1", "ROR", "ARR #$1", "JMP ($2)", "ADC $2", "ROR $2", "RRA $2",
    /* 7_ */ "BVS $0", "ADC ($1),Y", "CIM", "RRA ($1),Y", "NOP $1,X", "ADC $1,X", "ROR $1,X", "RRA $1,X",
    /*    */ "SEI", "ADC $2,Y", "NOP", "RRA $2,Y", "NOP $2,X", "ADC $2,X", "ROR $2,X", "RRA $2,X",
    /* 8_ */ "NOP #$1", "STA ($1,X)", "NOP #$1", "SAX ($1,X)", "STY $1", "STA $1", "STX $1", "SAX $1",
    /*    */ "DEY", "NOP #$1", "TXA", "ANE #$1", "STY $2", "STA $2", "STX $2", "SAX $2",
    /* 9_ */ "BCC $0", "STA ($1),Y", "CIM", "SHA ($1),Y", "STY $1,X", "STA $1,X", "STX $1,Y", "SAX $1,Y",
    /*    */ "TYA", "STA $2,Y", "TXS", "SHS $2,Y", "SHY $2,X", "STA $2,X", "SHX $2,Y", "SHA $2,Y",
    /* A_ */ "LDY #$1", "LDA ($1,X)", "LDX #$1", "LAX ($1,X)", "LDY $1", "LDA $1", "LDX $1", "LAX $1",
    /*    */ "TAY", "LDA #$1", "TAX", "ANX #$1", "LDY $2", "LDA $2", "LDX $2", "LAX $2",
    /* B_ */ "BCS $0", "LDA ($1),Y", "CIM", "LAX ($1),Y", "LDY $1,X", "LDA $1,X", "LDX $1,Y", "LAX $1,X",
    /*    */ "CLV", "LDA $2,Y", "TSX", "LAS $2,Y", "LDY $2,X", "LDA $2,X", "LDX $2,Y", "LAX $2,Y",
    /* C_ */ "CPY #$1", "CMP ($1,X)", "NOP #$1", "DCM ($1,X)", "CPY $1", "CMP $1", "DEC $1", "DCM $1",
    /*    */ "INY", "CMP #$1", "DEX", "SBX #$1", "CPY $2", "CMP $2", "DEC $2", "DCM $2",
    /* D_ */ "BNE $0", "CMP ($1),Y", "CIM      [ESCRTS]", "DCM ($1),Y", "NOP $1,X", "CMP $1,X", "DEC $1,X", "DCM $1,X",
    /*    */ "CLD", "CMP $2,Y", "NOP", "DCM $2,Y", "NOP $2,X", "CMP $2,X", "DEC $2,X", "DCM $2,X",
    /* E_ */ "CPX #$1", "SBC ($1,X)", "NOP #$1", "INS ($1,X)", "CPX $1", "SBC $1", "INC $1", "INS $1",
    /*    */ "INX", "SBC #$1", "NOP", "SBC #$1", "CPX $2", "SBC $2", "INC $2", "INS $2",
    /* F_ */ "BEQ $0", "SBC ($1),Y", "CIM      [ESC]", "INS ($1),Y", "NOP $1,X", "SBC $1,X", "INC $1,X", "INS $1,X",
    /*    */ "SED", "SBC $2,Y", "NOP", "INS $2,Y", "NOP $2,X", "SBC $2,X", "INC $2,X", "INS $2,X",
};

namespace {

// The class of an opcode follows from its mnemonic text: the operand form
// gives mode and length, the operation whether memory is read or written.
enum : uint8_t {
    MODE_IMPLIED = 0, MODE_ABS = 1, MODE_ZP = 2, MODE_ABSX = 3, MODE_ABSY = 4, MODE_INDX = 5,
    MODE_INDY = 6, MODE_ZPX = 7, MODE_ZPY = 8, MODE_REL = 9, MODE_IMM = 10, MODE_RTS = 11,
    MODE_RTI = 12, MODE_IND = 13, MODE_ESCRTS = 14, MODE_ESC = 15,
};
constexpr uint8_t CLASS_READ = 0x04, CLASS_WRITE = 0x08, CLASS_UNKNOWN = 0xFF;

constexpr bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    for (std::string_view n : names)
        if (n == name)
            return true;
    return false;
}

constexpr uint8_t classOf(int opcode)
{
    if (opcode == 0xD2)
        return MODE_ESCRTS << 4 | 2;
    if (opcode == 0xF2)
        return MODE_ESC << 4 | 2;
    std::string_view text = CPU_mnemonics[opcode];
    std::string_view name = text.substr(0, 3);
    std::string_view operand = text.size() > 4 ? text.substr(4) : std::string_view();
    if (name == "RTS")
        return MODE_RTS << 4 | 1;
    if (name == "RTI")
        return MODE_RTI << 4 | 1;
    struct Form { std::string_view text; uint8_t mode, length; };
    constexpr Form forms[] = {
        {"", MODE_IMPLIED, 1},     {"#$1", MODE_IMM, 2},     {"$0", MODE_REL, 2},
        {"$1", MODE_ZP, 2},        {"$1,X", MODE_ZPX, 2},    {"$1,Y", MODE_ZPY, 2},
        {"($1,X)", MODE_INDX, 2},  {"($1),Y", MODE_INDY, 2}, {"$2", MODE_ABS, 3},
        {"$2,X", MODE_ABSX, 3},    {"$2,Y", MODE_ABSY, 3},   {"($2)", MODE_IND, 3},
    };
    for (const Form &f : forms) {
        if (f.text != operand)
            continue;
        bool memory = f.mode != MODE_IMPLIED && f.mode != MODE_IMM && f.mode != MODE_REL;
        bool reads = isOneOf(name, {"LDA", "LDX", "LDY", "CMP", "CPX", "CPY", "BIT", "ORA", "AND",
                                    "EOR", "ADC", "SBC", "LAX", "LAS"});
        bool writes = isOneOf(name, {"STA", "STX", "STY", "SAX", "SHA", "SHX", "SHY", "SHS"});
        if (isOneOf(name, {"ASL", "ROL", "LSR", "ROR", "INC", "DEC", "ASO", "RLA", "LSE", "RRA",
                           "DCM", "INS"}))
            reads = writes = true;
        uint8_t cls = f.mode << 4 | f.length;
        if (memory && reads)
            cls |= CLASS_READ;
        if (memory && writes)
            cls |= CLASS_WRITE;
        return cls;
    }
    return CLASS_UNKNOWN;
}

}  // namespace

#define CLASS_ROW(r) \
    classOf(r + 0x0), classOf(r + 0x1), classOf(r + 0x2), classOf(r + 0x3), classOf(r + 0x4), \
    classOf(r + 0x5), classOf(r + 0x6), classOf(r + 0x7), classOf(r + 0x8), classOf(r + 0x9), \
    classOf(r + 0xA), classOf(r + 0xB), classOf(r + 0xC), classOf(r + 0xD), classOf(r + 0xE), \
    classOf(r + 0xF)
constexpr uint8_t CPU_opcodeClass[256] = {
    CLASS_ROW(0x00), CLASS_ROW(0x10), CLASS_ROW(0x20), CLASS_ROW(0x30),
    CLASS_ROW(0x40), CLASS_ROW(0x50), CLASS_ROW(0x60), CLASS_ROW(0x70),
    CLASS_ROW(0x80), CLASS_ROW(0x90), CLASS_ROW(0xA0), CLASS_ROW(0xB0),
    CLASS_ROW(0xC0), CLASS_ROW(0xD0), CLASS_ROW(0xE0), CLASS_ROW(0xF0),
};
#undef CLASS_ROW

namespace {
constexpr bool everyMnemonicParses()
{
    for (int op = 0; op < 256; op++)
        if (CPU_opcodeClass[op] == CLASS_UNKNOWN)
            return false;
    return true;
}
static_assert(everyMnemonicParses(), "a mnemonic text has an unknown operand form");
static_assert(CPU_opcodeClass[0xAD] == (MODE_ABS << 4 | CLASS_READ | 3));
static_assert(CPU_opcodeClass[0x9D] == (MODE_ABSX << 4 | CLASS_WRITE | 3));
static_assert(CPU_opcodeClass[0xE3] == (MODE_INDX << 4 | CLASS_READ | CLASS_WRITE | 2));
static_assert(CPU_opcodeClass[0x20] == (MODE_ABS << 4 | 3));
static_assert(CPU_opcodeClass[0x6C] == (MODE_IND << 4 | 3));
static_assert(CPU_opcodeClass[0x0A] == (MODE_IMPLIED << 4 | 1));

// Instructions a pure waiting loop may hold: none that writes memory, uses
// the stack, jumps (the jump ring records those) or lets an interrupt in.
constexpr bool idleSafe(int opcode)
{
    const uint8_t cls = CPU_opcodeClass[opcode];
    const int mode = cls >> 4;
    if ((cls & CLASS_WRITE) || mode == MODE_RTS || mode == MODE_RTI || mode == MODE_IND || mode == MODE_ESC ||
        mode == MODE_ESCRTS)
        return false;
    std::string_view name = std::string_view(CPU_mnemonics[opcode]).substr(0, 3);
    return !isOneOf(name, {"BRK", "JSR", "JMP", "PHP", "PHA", "PLP", "PLA", "CLI", "SEI", "CIM", "TXS", "LAS"});
}
struct IdleSafeTable {
    bool of[256];
    constexpr IdleSafeTable() : of()
    {
        for (int op = 0; op < 256; op++)
            of[op] = idleSafe(op);
    }
};
constexpr IdleSafeTable IDLE_SAFE;
static_assert(IDLE_SAFE.of[0xAD] && IDLE_SAFE.of[0xC9] && IDLE_SAFE.of[0xF0] && IDLE_SAFE.of[0x2C]);
static_assert(!IDLE_SAFE.of[0x8D] && !IDLE_SAFE.of[0xE6] && !IDLE_SAFE.of[0x4C] && !IDLE_SAFE.of[0x48] &&
              !IDLE_SAFE.of[0x58] && !IDLE_SAFE.of[0x02] && !IDLE_SAFE.of[0xF2]);
}  // namespace

// ---------------------------------------------------------------------------
// Registers and monitor data

uint16_t CPU_regPC;
uint8_t CPU_regA, CPU_regX, CPU_regY, CPU_regS = 0xFF, CPU_regP = 0x34;
int CPU_irqLine;
uint16_t CPU_breakAddr;
bool CPU_breakOn;
uint16_t CPU_ybreak = 0xFFFF;
CpuBreakEntry CPU_breakTable[CPU_BREAK_TABLE_SIZE];
int CPU_breakTableCount;
bool CPU_breakTableOn;
bool CPU_breakTableFired;
CpuHistoryEntry CPU_history[CPU_HISTORY_SIZE];
bool CPU_historyOn = true;
bool CPU_monitorInUse;
int CPU_historyIndex;
uint16_t CPU_jumps[CPU_JUMPS_SIZE];
int CPU_jumpsIndex;
uint32_t CPU_instructionCount[256];
bool CPU_traceOn;
FILE *CPU_traceFile;
bool CPU_brkBreaks;
int CPU_returnDepth;
bool CPU_breakOnReturn;
bool CPU_breakRequest;
bool CPU_cimHit;
bool CPU_brkHit;

namespace {

// The four flags the interpreter keeps apart from P between runs: N is bit 7
// of `n`, Z is set exactly when `z` is 0, V and C are 0 or 1. Outside a run
// CPU_regP is always packed from them.
// The run loop records each instruction in raw form, two words of
// registers and lazy flags as they stand and the CPU cycle; each run notes
// its line and its cycle-to-beam map. Only when someone looks are the
// records folded into CPU_history, since the loop cannot afford more.
struct RawHistoryEntry {
    uint64_t regs;    // PC, A, X, Y, S, P, N from bit 0 up
    uint64_t flags;   // Z, V, C in bytes 0-2, the cycle in the high half
};

struct HistoryRun {
    int from, to;         // its records, counting on from the ring's index
    int linePosition;     // scanline * 256
    const int *beam;      // the line's cycle-to-beam map; null: not drawn cycle-exactly
};

// A waiting loop that reads only memory and writes nothing, and comes back to
// its first instruction with the same registers, repeats itself exactly until
// something else changes memory: within a frame only interrupt code does, and
// interrupts come in between runs. A run that starts near where the last
// three ended is made by a loop that looks (`runSlice` with Watch::Look) at
// the registers of every backward branch taken (the plain loop, which busy
// code runs, has no such test); when a branch comes back with the same
// registers,
// one iteration is run under watch (Watch::Probe): every instruction
// inside the loop, none that writes, stacks, jumps or lets an interrupt in, no
// hardware read, each step's registers and cycle noted. If it ends as it
// began, the loop is proven: from then on a run that finds the CPU at one of
// its steps with that step's registers is passed over at once, to the step
// where the run's limit falls. An interrupt, the monitor, a reset, a state
// load or a new frame forget the proof. A look that sees a few branches and
// finds nothing, or a loop that is not pure, rests the looking for a while.
constexpr int IDLE_MAX_STEPS = 16;
constexpr int IDLE_NEAR = 32;         // bytes between the ends of runs in one loop
constexpr int IDLE_NEAR_RUNS = 3;     // runs ended near each other before a look
constexpr int IDLE_REST_RUNS = 64;    // runs without a look after a look in vain
constexpr int IDLE_LOOKS = 4;         // backward branches a look in vain has seen
struct IdleProbe {
    uint64_t key = 0;        // target and registers at the last backward branch looked at
    uint16_t lastEnd;        // PC where the last run ended
    int nearRuns = 0;        // runs that ended near the one before
    int rest = 0;            // runs left without a look
    int looked;              // backward branches the running look has seen
    uint16_t head, branch;   // the loop's first instruction and its backward branch
    bool hardware;           // the watched iteration read a hardware register
    bool proven = false;
    int length;              // cycles per iteration
    int steps;
    uint8_t ops[IDLE_MAX_STEPS];
    uint64_t at[IDLE_MAX_STEPS];   // each step's PC and registers (stateKey)
    int offset[IDLE_MAX_STEPS];    // each step's cycle from the head
};

struct CpuLocals {
    uint8_t n = 0, z = 1, v = 0, c = 0;
    RawHistoryEntry rawHistory[CPU_HISTORY_SIZE];
    // Every run with records has one row, so the last 128 rows cover the ring.
    HistoryRun runs[CPU_HISTORY_SIZE];
    unsigned runCount = 0;
    bool historyPending = false;
    IdleProbe idle;
} s;

constexpr uint16_t NMI_VECTOR = 0xFFFA, RESET_VECTOR = 0xFFFC, IRQ_VECTOR = 0xFFFE;
constexpr uint8_t P_ALWAYS = 0x20 | CPU_B_FLAG;   // bits 4 and 5 read as 1
// GTIA's COLBK in the $C0 or $D0 page and all its mirrors.
constexpr uint16_t COLBK_MASK = 0xEF1F, COLBK_MATCH = 0xC01A;
// ANTIC's CPU-to-beam map covers a line extended by its 9 free cycles.
constexpr int CPU_TO_BEAM_ENTRIES = ANTIC_LINE_CYCLES + 9;
// WSYNC releases the CPU at this beam cycle.
constexpr int WSYNC_RESUME = 106;

inline uint16_t wordAt(uint16_t address)
{
    return static_cast<uint16_t>(MEMORY_space[address] |
                                 MEMORY_space[static_cast<uint16_t>(address + 1)] << 8);
}

inline uint8_t packFlags(uint8_t p, uint8_t n, uint8_t z, uint8_t v, uint8_t c)
{
    return static_cast<uint8_t>((p & (CPU_D_FLAG | CPU_I_FLAG)) | P_ALWAYS | (n & CPU_N_FLAG) |
                                (v << 6) | (z ? 0 : CPU_Z_FLAG) | c);
}

// The lazy flags from a status byte, for the run loop's registers or the
// kept bytes alike.
template <class T> inline void unpackFlags(uint8_t p, T &n, T &z, T &v, T &c)
{
    n = p & CPU_N_FLAG;
    z = (p & CPU_Z_FLAG) ? 0 : 1;
    v = (p >> 6) & 1;
    c = p & CPU_C_FLAG;
}

// The hardware paths keep the cycle position current for the chips, which
// may also move it (WSYNC stops the run by setting it to the limit).
[[gnu::noinline]] uint8_t hwRead(uint16_t address, int cycle)
{
    ANTIC_line_cycle = cycle;
    return MEMORY_HwGetByte(address);
}

[[gnu::noinline]] int hwWrite(uint16_t address, uint8_t value, int cycle)
{
    ANTIC_line_cycle = cycle;
    MEMORY_HwPutByte(address, value);
    return ANTIC_line_cycle;
}

// Read-modify-write of a hardware register: GTIA sees the unmodified value
// written back a cycle before the result, which programs use on COLBK.
[[gnu::noinline]] uint8_t hwReadForModify(uint16_t address, int cycle)
{
    ANTIC_line_cycle = cycle;
    uint8_t value = MEMORY_HwGetByte(address);
    if ((address & COLBK_MASK) == COLBK_MATCH) {
        ANTIC_line_cycle = cycle - 1;
        MEMORY_HwPutByte(address, value);
        ANTIC_line_cycle = cycle;
    }
    return value;
}

template <class Flag>
[[gnu::always_inline]] inline void adcDecimal(uint8_t &a, uint8_t m, Flag &n, Flag &z, Flag &v, Flag &c)
{
    unsigned lo = (a & 0x0F) + (m & 0x0F) + c;
    if (lo >= 10)
        lo = (lo - 10) | 0x10;
    unsigned t = lo + (a & 0xF0) + (m & 0xF0);
    z = static_cast<uint8_t>(a + m + c);
    n = static_cast<uint8_t>(t);
    v = (~(a ^ m) & (a ^ t) & 0x80) >> 7;
    if (t > 0x9F)
        t += 0x60;
    c = t > 0xFF;
    a = static_cast<uint8_t>(t);
}

template <class Flag>
[[gnu::always_inline]] inline void sbcDecimal(uint8_t &a, uint8_t m, Flag &n, Flag &z, Flag &v, Flag &c)
{
    unsigned d = a - m - (1u - c);
    int lo = (a & 0x0F) - (m & 0x0F) - (1 - c);
    int hi = (a >> 4) - (m >> 4);
    if (lo & 0x10) {
        lo -= 6;
        hi -= 1;
    }
    if (hi & 0x10)
        hi -= 6;
    v = ((a ^ d) & (a ^ m) & 0x80) >> 7;
    c = d < 0x100;
    n = z = static_cast<uint8_t>(d);
    a = static_cast<uint8_t>((hi << 4) | (lo & 0x0F));
}

// Whether any per-instruction hook is armed; while none is, the loop pays
// one test before and one after each instruction.
bool hooksWanted()
{
    return CPU_breakOn || ANTIC_scanline == CPU_ybreak || (CPU_breakTableCount > 0 && CPU_breakTableOn) ||
           CPU_traceOn || CPU_breakOnReturn || CPU_breakRequest;
}

// Recording every instruction costs about a fifth of a busy frame (a record
// of PC and cycle alone still 4 %), so the loop records only while someone
// may read the ring: the monitor was opened, or one of its hooks is armed.
bool historyWanted() { return CPU_historyOn && (CPU_monitorInUse || hooksWanted()); }

// YBREAK values from 1000 on flash a line instead of breaking.
constexpr uint16_t YBREAK_FLASH = 1000;

// A monitor or escape call ends the run when it stopped the machine or
// halted the CPU for the rest of the line.
bool callStoppedRun(int stateBefore)
{
    return ((g_emuState & EMU_STOPPED) && !(stateBefore & EMU_STOPPED)) || ANTIC_wsync_halt;
}

// The data address the next instruction will use, computed without touching
// hardware registers.
uint16_t effectiveAddress(uint16_t pc, uint8_t x, uint8_t y)
{
    uint8_t opcode = MEMORY_space[pc];
    uint8_t b = MEMORY_space[static_cast<uint16_t>(pc + 1)];
    uint16_t w = wordAt(static_cast<uint16_t>(pc + 1));
    switch (CPU_opcodeClass[opcode] >> 4) {
    case MODE_ABS: return w;
    case MODE_ZP: return b;
    case MODE_ABSX: return static_cast<uint16_t>(w + x);
    case MODE_ABSY: return static_cast<uint16_t>(w + y);
    case MODE_INDX: {
        uint8_t zp = static_cast<uint8_t>(b + x);
        return static_cast<uint16_t>(MEMORY_space[zp] | MEMORY_space[static_cast<uint8_t>(zp + 1)] << 8);
    }
    case MODE_INDY:
        return static_cast<uint16_t>((MEMORY_space[b] | MEMORY_space[static_cast<uint8_t>(b + 1)] << 8) + y);
    case MODE_ZPX: return static_cast<uint8_t>(b + x);
    case MODE_ZPY: return static_cast<uint8_t>(b + y);
    default: return 0;
    }
}

bool flagCondition(int code, uint8_t p)
{
    // 2/3 N, 4/5 V, 6/7 D, 8/9 I, 10/11 Z, 12/13 C: even clear, odd set.
    constexpr uint8_t flags[] = {CPU_N_FLAG, CPU_V_FLAG, CPU_D_FLAG, CPU_I_FLAG, CPU_Z_FLAG, CPU_C_FLAG};
    bool set = (p & flags[(code - 2) >> 1]) != 0;
    return (code & 1) ? set : !set;
}

bool compareCondition(int code, unsigned actual, unsigned value)
{
    int outcome = actual < value ? 1 : actual == value ? 2 : 4;
    return (code & outcome & 7) != 0;
}

// Walks the table with the registers in the globals (P packed).
bool breakTableFires(uint16_t address, int accessMask)
{
    int count = CPU_breakTableCount < CPU_BREAK_TABLE_SIZE ? CPU_breakTableCount : CPU_BREAK_TABLE_SIZE;
    bool group = true;
    for (int i = 0; i < count; i++) {
        const CpuBreakEntry &e = CPU_breakTable[i];
        if (!e.enabled)
            continue;
        int code = e.condition;
        if (code == 1) {
            CPU_breakTableFired = group;
            if (group)
                return true;
            group = true;
            continue;
        }
        bool holds;
        if (code >= 2 && code <= 13) {
            holds = flagCondition(code, CPU_regP);
        } else if (code >= 14) {
            uint8_t low = e.value & 0xFF;
            switch (code & ~7) {
            case 0x10: holds = compareCondition(code, CPU_regPC, e.value); break;
            case 0x18: holds = compareCondition(code, CPU_regA, low); break;
            case 0x20: holds = compareCondition(code, CPU_regX, low); break;
            case 0x28: holds = compareCondition(code, CPU_regY, low); break;
            case 0x30: holds = compareCondition(code, CPU_regS, low); break;
            default: holds = (accessMask & code & 0xC0) && compareCondition(code, address, e.value); break;
            }
        } else {
            holds = true;   // 0 is an empty entry
        }
        if (holds)
            continue;
        // This group failed: resume after the next OR entry, enabled or not.
        group = false;
        while (i + 1 < count && CPU_breakTable[i + 1].condition != 1)
            i++;
        if (i + 1 < count) {
            i++;
            group = true;
        }
    }
    CPU_breakTableFired = group;
    return group;
}

void writeTrace(FILE *f)
{
    uint8_t opcode = MEMORY_space[CPU_regPC];
    std::fprintf(f, "%3d %3d %04X ", ANTIC_scanline, ANTIC_line_cycle, CPU_regPC);
    MONITOR_Disassemble(f, CPU_regPC, 22);
    std::fprintf(f, "; %Xcyc ; A=%02x S=%02x X=%02x Y=%02x P=", CPU_cycleTable[opcode], CPU_regA, CPU_regS,
                 CPU_regX, CPU_regY);
    static constexpr char letters[] = "NV*BDIZC";
    for (int bit = 7; bit >= 0; bit--) {
        char letter = letters[7 - bit];
        std::fputc(letter == '*' || (CPU_regP >> bit & 1) ? letter : '-', f);
    }
    std::fputc('\n', f);
}

inline RawHistoryEntry rawRecord(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t sp, uint8_t p, uint8_t n,
                                 uint8_t z, uint8_t v, uint8_t c, int cycle)
{
    return {pc | uint64_t{a} << 16 | uint64_t{x} << 24 | uint64_t{y} << 32 | uint64_t{sp} << 40 | uint64_t{p} << 48 |
                uint64_t{n} << 56,
            z | uint64_t{v} << 8 | uint64_t{c} << 16 | uint64_t{static_cast<uint32_t>(cycle)} << 32};
}

// A run's records [from, to) for the history, with what their positions need.
void noteHistoryRun(int from, int to, int linePosition, bool cycleExact)
{
    if (to == from)
        return;
    s.runs[s.runCount++ & (CPU_HISTORY_SIZE - 1)] = {from, to, linePosition, cycleExact ? ANTIC_cpu_to_beam : nullptr};
    s.historyPending = true;
}

// Folds the last 128 raw records into CPU_history, newest run first.
void publishHistory()
{
    int left = CPU_HISTORY_SIZE;
    const unsigned runs = std::min<unsigned>(s.runCount, CPU_HISTORY_SIZE);
    int next = 0;
    for (unsigned k = 0; k < runs && left > 0; k++) {
        const HistoryRun &run = s.runs[(s.runCount - 1 - k) & (CPU_HISTORY_SIZE - 1)];
        // A run that does not end where the newer one began is from before
        // the index was moved: its records are gone.
        if (k > 0 && ((run.to - next) & (CPU_HISTORY_SIZE - 1)) != 0)
            break;
        next = run.from;
        const int first = std::max(run.from, run.to - left);
        for (int i = first; i < run.to; i++) {
            const RawHistoryEntry &r = s.rawHistory[i & (CPU_HISTORY_SIZE - 1)];
            CpuHistoryEntry &h = CPU_history[i & (CPU_HISTORY_SIZE - 1)];
            h.pc = static_cast<uint16_t>(r.regs);
            h.a = static_cast<uint8_t>(r.regs >> 16);
            h.x = static_cast<uint8_t>(r.regs >> 24);
            h.y = static_cast<uint8_t>(r.regs >> 32);
            h.s = static_cast<uint8_t>(r.regs >> 40);
            h.p = packFlags(static_cast<uint8_t>(r.regs >> 48), static_cast<uint8_t>(r.regs >> 56),
                            static_cast<uint8_t>(r.flags), static_cast<uint8_t>(r.flags >> 8),
                            static_cast<uint8_t>(r.flags >> 16));
            const int cycle = static_cast<int32_t>(r.flags >> 32);
            const bool mapped = run.beam && cycle >= 0 && cycle < CPU_TO_BEAM_ENTRIES;
            h.position = run.linePosition + (mapped ? run.beam[cycle] : cycle);
        }
        left -= run.to - first;
    }
    s.historyPending = false;
}

// The rest of a run spent on a JMP to itself at CPU_regPC, up to `limit`,
// with its count, jump records and history as if each had been executed;
// called with the registers in the globals. Nothing a JMP does can change
// before the run ends: interrupts come in between runs.
void spinJump(int limit)
{
    const uint16_t at = CPU_regPC;
    const int step = CPU_cycleTable[0x4C];
    const int first = ANTIC_line_cycle;
    const int times = (limit - first + step - 1) / step;
    ANTIC_line_cycle = first + times * step;
    CPU_instructionCount[0x4C] += static_cast<uint32_t>(times);
    // All records are the same: the rings keep the last of them. A spin over
    // a whole line outlasts the jump ring, which is then filled at one go.
    if (times >= CPU_JUMPS_SIZE) {
        for (uint16_t &j : CPU_jumps)
            j = at;
    } else {
        for (int i = 0; i < times; i++)
            CPU_jumps[(CPU_jumpsIndex + i) & (CPU_JUMPS_SIZE - 1)] = at;
    }
    CPU_jumpsIndex = (CPU_jumpsIndex + times) & (CPU_JUMPS_SIZE - 1);
    // As the run loop: no history until somebody can look at it.
    if (!historyWanted())
        return;
    const int from = CPU_historyIndex;
    for (int i = std::max(0, times - CPU_HISTORY_SIZE); i < times; i++)
        s.rawHistory[(from + i) & (CPU_HISTORY_SIZE - 1)] =
            rawRecord(at, CPU_regA, CPU_regX, CPU_regY, CPU_regS, CPU_regP, s.n, s.z, s.v, s.c, first + i * step);
    noteHistoryRun(from, from + times, ANTIC_scanline * 256, ANTIC_drawn_to != ANTIC_IDLE_POS);
    CPU_historyIndex = (from + times) & (CPU_HISTORY_SIZE - 1);
}

inline bool selfJumpAt(uint16_t pc)
{
    return MEMORY_space[pc] == 0x4C && wordAt(static_cast<uint16_t>(pc + 1)) == pc;
}

// An interrupt with the registers in the globals (between runs).
void interrupt(uint16_t vector, bool brk)
{
    s.idle.proven = false;
    uint8_t p = CPU_regP;
    MEMORY_space[0x100 | CPU_regS--] = CPU_regPC >> 8;
    MEMORY_space[0x100 | CPU_regS--] = CPU_regPC & 0xFF;
    MEMORY_space[0x100 | CPU_regS--] = brk ? (p | P_ALWAYS) : ((p & ~CPU_B_FLAG) | 0x20);
    CPU_regP |= CPU_I_FLAG;
    CPU_returnDepth++;
    CPU_regPC = wordAt(vector);
}

}  // namespace

// ---------------------------------------------------------------------------
// Interfaces

void CPU_PackFlags()
{
    CPU_regP = packFlags(CPU_regP, s.n, s.z, s.v, s.c);
}

void CPU_UnpackFlags()
{
    CPU_regP |= P_ALWAYS;
    unpackFlags(CPU_regP, s.n, s.z, s.v, s.c);
}

// Also the looking starts afresh, so that a run does as the same run after
// a reset or a state load would.
void CPU_ForgetIdleLoop() { s.idle = IdleProbe{}; }

void CPU_Reset()
{
    CPU_ForgetIdleLoop();
    for (uint32_t &count : CPU_instructionCount)
        count = 0;
    CPU_irqLine = 0;
    CPU_regP = 0x34;
    CPU_UnpackFlags();
    CPU_regS = 0xFF;
    CPU_regPC = wordAt(RESET_VECTOR);
}

void CPU_ColdReset()
{
    // A, X and Y hold whatever the chip powered up with; a fixed value keeps
    // every cold start the same.
    CPU_regA = CPU_regX = CPU_regY = 0;
    CPU_Reset();
}

void CPU_TakeNmi()
{
    interrupt(NMI_VECTOR, false);
    ANTIC_line_cycle += 7;
}

bool CPU_MonitorHooksArmed()
{
    return CPU_breakOn || CPU_ybreak < YBREAK_FLASH || (CPU_breakTableCount > 0 && CPU_breakTableOn) ||
           CPU_traceOn || CPU_breakOnReturn || CPU_breakRequest || CPU_brkBreaks;
}

void CPU_SyncHistory()
{
    if (s.historyPending)
        publishHistory();
}

void CPU_EnterMonitor()
{
    CPU_ForgetIdleLoop();
    CPU_monitorInUse = true;
    CPU_PackFlags();
    CPU_SyncHistory();
    if (CPU_cimHit)
        g_emuState |= EMU_STOPPED;
    Host_Stop();
    CPU_UnpackFlags();
}

namespace {

enum class SliceEnd { Done, Reselect, Probe };
// What a run does about waiting loops: nothing, look at backward branches,
// or watch one iteration.
enum class Watch { None, Look, Probe };

inline uint64_t stateKey(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t sp, uint8_t p)
{
    return pc | uint64_t{a} << 16 | uint64_t{x} << 24 | uint64_t{y} << 32 | uint64_t{sp} << 40 | uint64_t{p} << 48;
}

// A backward branch taken from `branch` to `target`, with these registers,
// that came back with the registers of the last one: the next iteration is
// worth watching.
inline bool backwardBranchAgain(uint16_t target, uint16_t branch, uint8_t a, uint8_t x, uint8_t y, uint8_t sp)
{
    const uint64_t key = stateKey(target, a, x, y, sp, 0);
    const bool again = key == s.idle.key;
    s.idle.looked++;
    s.idle.key = key;
    if (again) {
        // The watch fills the tables a proof stands on.
        s.idle.proven = false;
        s.idle.head = target;
        s.idle.branch = branch;
    }
    return again;
}

// The proven loop's step the CPU is at, registers in the globals; -1: none.
int idleStep()
{
    const uint64_t now = stateKey(CPU_regPC, CPU_regA, CPU_regX, CPU_regY, CPU_regS, CPU_regP);
    for (int i = 0; i < s.idle.steps; i++)
        if (s.idle.at[i] == now)
            return i;
    return -1;
}

// The rest of a run in the proven loop from `step`, as the run loop would
// spend it: every step that starts before `limit` counted, the CPU left at
// the first that does not, with its registers.
void idleRun(int step, int limit)
{
    const int length = s.idle.length, steps = s.idle.steps;
    int base = ANTIC_line_cycle - s.idle.offset[step];   // the cycle this iteration began
    int i = step;
    auto partial = [&] {
        for (; i < steps && base + s.idle.offset[i] < limit; i++)
            CPU_instructionCount[s.idle.ops[i]]++;
        if (i == steps) {
            i = 0;
            base += length;
        }
    };
    partial();
    if (i == 0 && base < limit) {
        const int times = (limit - base) / length;
        for (int k = 0; k < steps; k++)
            CPU_instructionCount[s.idle.ops[k]] += static_cast<uint32_t>(times);
        base += times * length;
        partial();
    }
    const uint64_t r = s.idle.at[i];
    CPU_regPC = static_cast<uint16_t>(r);
    CPU_regA = static_cast<uint8_t>(r >> 16);
    CPU_regX = static_cast<uint8_t>(r >> 24);
    CPU_regY = static_cast<uint8_t>(r >> 32);
    CPU_regS = static_cast<uint8_t>(r >> 40);
    CPU_regP = static_cast<uint8_t>(r >> 48);
    CPU_UnpackFlags();
    ANTIC_line_cycle = base + s.idle.offset[i];
}

// One run of the interpreter with the monitor's per-instruction hooks and
// the history recording compiled in or out: with both off the loop tests
// neither. `W` looks for a waiting loop or watches one iteration of it.
template <bool Hooks, bool History, Watch W = Watch::None>
SliceEnd runSlice(int limit)
{
    constexpr bool Probe = W == Watch::Probe;
    uint16_t pc;
    uint8_t a, x, y, sp, p;
    // The lazy flags live in full registers: kept as bytes, the compiler packs
    // and unpacks them around every dispatch.
    unsigned n, z, v, c;
    int cycle, hidx, historyFrom;
    // The line's constant part of each history position.
    const int linePosition = ANTIC_scanline * 256;
    const bool cycleExact = ANTIC_drawn_to != ANTIC_IDLE_POS;

#define LOAD_REGS()                                                                 \
    do {                                                                            \
        pc = CPU_regPC; a = CPU_regA; x = CPU_regX; y = CPU_regY; sp = CPU_regS;    \
        p = CPU_regP | P_ALWAYS;                                                    \
        unpackFlags(p, n, z, v, c);                                                 \
        cycle = ANTIC_line_cycle;                                                   \
        hidx = historyFrom = CPU_historyIndex & (CPU_HISTORY_SIZE - 1);             \
    } while (0)
#define STORE_REGS()                                                                \
    do {                                                                            \
        CPU_regPC = pc; CPU_regA = a; CPU_regX = x; CPU_regY = y; CPU_regS = sp;    \
        CPU_regP = packFlags(p, n, z, v, c);                                        \
        s.n = n; s.z = z; s.v = v; s.c = c;                                         \
        ANTIC_line_cycle = cycle;                                                   \
        noteHistoryRun(historyFrom, hidx, linePosition, cycleExact);                \
        historyFrom = hidx;                                                         \
        CPU_historyIndex = hidx & (CPU_HISTORY_SIZE - 1);                           \
    } while (0)
// Calls out with the registers in the globals; ends the run when the call
// stopped the machine or halted the CPU, and hands back to the caller when
// it armed or disarmed a hook, so that the run goes on in the loop built for
// the hooks now wanted.
#define CALL_OUT(call)                                                              \
    do {                                                                            \
        int stateBefore_ = g_emuState;                                              \
        STORE_REGS();                                                               \
        call;                                                                       \
        LOAD_REGS();                                                                \
        if (callStoppedRun(stateBefore_))                                           \
            goto stopped;                                                           \
        if (hooksWanted() != Hooks || historyWanted() != History)                   \
            return SliceEnd::Reselect;                                              \
    } while (0)

#define MEM MEMORY_space
#define PACKED() packFlags(p, n, z, v, c)
#define PUSH(value) MEM[0x100 | sp--] = (value)
#define PULL() MEM[0x100 | ++sp]
#define RD(address)                                                                 \
    (MEMORY_attr[address] == MEMORY_HARDWARE ? ((Probe && (s.idle.hardware = true)), hwRead(address, cycle)) \
                                             : MEM[address])
#define WR(address, value)                                                          \
    do {                                                                            \
        uint16_t w_ = (address);                                                    \
        uint8_t attr_ = MEMORY_attr[w_];                                            \
        if (attr_ == MEMORY_RAM)                                                    \
            MEM[w_] = (value);                                                      \
        else if (attr_ == MEMORY_HARDWARE)                                          \
            cycle = hwWrite(w_, (value), cycle);                                    \
    } while (0)
#define TAKE_IRQ()                                                                  \
    do {                                                                            \
        s.idle.proven = false;                                                      \
        PUSH(pc >> 8); PUSH(pc & 0xFF); PUSH((PACKED() & ~CPU_B_FLAG) | 0x20);      \
        p |= CPU_I_FLAG; cycle += 7; CPU_returnDepth++; pc = wordAt(IRQ_VECTOR);    \
    } while (0)
// CLI, PLP and RTI let a pending IRQ in at once.
#define CHECK_IRQ()                                                                 \
    do {                                                                            \
        if (CPU_irqLine && !(p & CPU_I_FLAG) && cycle < limit)                      \
            TAKE_IRQ();                                                             \
    } while (0)
#define RETURN_CHECK()                                                              \
    do {                                                                            \
        if (CPU_breakOnReturn && CPU_returnDepth <= 0)                              \
            CPU_breakRequest = true;                                                \
        CPU_returnDepth--;                                                          \
    } while (0)
#define RECORD_JUMP()                                                               \
    do {                                                                            \
        CPU_jumps[CPU_jumpsIndex & (CPU_JUMPS_SIZE - 1)] = static_cast<uint16_t>(pc - 1); \
        CPU_jumpsIndex = (CPU_jumpsIndex + 1) & (CPU_JUMPS_SIZE - 1);               \
    } while (0)

// Addressing: each leaves the data address in `ad`. The _P forms add the
// page-crossing cycle of the reads that pay it.
#define AM_ZP() ad = MEM[pc++]
#define AM_ZPX() ad = static_cast<uint8_t>(MEM[pc++] + x)
#define AM_ZPY() ad = static_cast<uint8_t>(MEM[pc++] + y)
#define AM_ABS() do { ad = wordAt(pc); pc += 2; } while (0)
#define AM_ABSI(index, penalty)                                                     \
    do {                                                                            \
        uint16_t base_ = wordAt(pc);                                                \
        pc += 2;                                                                    \
        ad = static_cast<uint16_t>(base_ + index);                                  \
        if (penalty)                                                                \
            cycle += ((base_ & 0xFF) + index) >> 8;                                 \
    } while (0)
#define AM_ABSX() AM_ABSI(x, false)
#define AM_ABSX_P() AM_ABSI(x, true)
#define AM_ABSY() AM_ABSI(y, false)
#define AM_ABSY_P() AM_ABSI(y, true)
#define AM_INDX()                                                                   \
    do {                                                                            \
        uint8_t zp_ = static_cast<uint8_t>(MEM[pc++] + x);                          \
        ad = static_cast<uint16_t>(MEM[zp_] | MEM[static_cast<uint8_t>(zp_ + 1)] << 8); \
    } while (0)
#define AM_INDYI(penalty)                                                           \
    do {                                                                            \
        uint8_t zp_ = MEM[pc++];                                                    \
        uint16_t base_ = static_cast<uint16_t>(MEM[zp_] | MEM[static_cast<uint8_t>(zp_ + 1)] << 8); \
        ad = static_cast<uint16_t>(base_ + y);                                      \
        if (penalty)                                                                \
            cycle += ((base_ & 0xFF) + y) >> 8;                                     \
    } while (0)
#define AM_INDY() AM_INDYI(false)
#define AM_INDY_P() AM_INDYI(true)
#define IMM() MEM[pc++]

// Operations on a value.
#define OP_LDA(value) do { a = (value); n = z = a; } while (0)
#define OP_LDX(value) do { x = (value); n = z = x; } while (0)
#define OP_LDY(value) do { y = (value); n = z = y; } while (0)
#define OP_LAX(value) do { a = x = (value); n = z = a; } while (0)
#define OP_ORA(value) do { a |= (value); n = z = a; } while (0)
#define OP_AND(value) do { a &= (value); n = z = a; } while (0)
#define OP_EOR(value) do { a ^= (value); n = z = a; } while (0)
#define OP_CMP(reg, value)                                                          \
    do {                                                                            \
        uint8_t m_ = (value);                                                       \
        c = reg >= m_;                                                              \
        n = z = static_cast<uint8_t>(reg - m_);                                     \
    } while (0)
#define OP_BIT(value)                                                               \
    do {                                                                            \
        uint8_t m_ = (value);                                                       \
        n = m_; v = (m_ >> 6) & 1; z = a & m_;                                      \
    } while (0)
#define OP_ADC(value)                                                               \
    do {                                                                            \
        uint8_t m_ = (value);                                                       \
        if (p & CPU_D_FLAG) {                                                       \
            adcDecimal(a, m_, n, z, v, c);                                          \
        } else {                                                                    \
            unsigned sum_ = a + m_ + c;                                             \
            v = (~(a ^ m_) & (a ^ sum_) & 0x80) >> 7;                               \
            c = sum_ >> 8;                                                          \
            n = z = a = static_cast<uint8_t>(sum_);                                 \
        }                                                                           \
    } while (0)
#define OP_SBC(value)                                                               \
    do {                                                                            \
        uint8_t m_ = (value);                                                       \
        if (p & CPU_D_FLAG) {                                                       \
            sbcDecimal(a, m_, n, z, v, c);                                          \
        } else {                                                                    \
            unsigned d_ = a - m_ - (1u - c);                                        \
            v = ((a ^ d_) & (a ^ m_) & 0x80) >> 7;                                  \
            c = d_ < 0x100;                                                         \
            n = z = a = static_cast<uint8_t>(d_);                                   \
        }                                                                           \
    } while (0)

// Read-modify-write steps on the byte `m`.
#define DO_ASL do { c = m >> 7; m = static_cast<uint8_t>(m << 1); n = z = m; } while (0)
#define DO_LSR do { c = m & 1; m >>= 1; n = z = m; } while (0)
#define DO_ROL do { uint8_t c_ = m >> 7; m = static_cast<uint8_t>(m << 1 | c); c = c_; n = z = m; } while (0)
#define DO_ROR do { uint8_t c_ = m & 1; m = static_cast<uint8_t>(m >> 1 | c << 7); c = c_; n = z = m; } while (0)
#define DO_INC do { m++; n = z = m; } while (0)
#define DO_DEC do { m--; n = z = m; } while (0)
#define DO_ASO do { DO_ASL; OP_ORA(m); } while (0)
#define DO_RLA do { DO_ROL; OP_AND(m); } while (0)
#define DO_LSE do { DO_LSR; OP_EOR(m); } while (0)
#define DO_RRA do { DO_ROR; OP_ADC(m); } while (0)
#define DO_DCM do { m--; OP_CMP(a, m); } while (0)
#define DO_INS do { m++; OP_SBC(m); } while (0)
#define RMW_ACC(step) do { uint8_t m = a; step; a = m; } while (0)
#define RMW_ZP(step) do { uint8_t m = MEM[ad]; step; MEM[ad] = m; } while (0)
// Outside page 0: RAM in place, ROM computes but keeps its byte.
#define RMW(step)                                                                   \
    do {                                                                            \
        uint8_t attr_ = MEMORY_attr[ad];                                            \
        if (attr_ == MEMORY_RAM) {                                                  \
            uint8_t m = MEM[ad]; step; MEM[ad] = m;                                 \
        } else if (attr_ == MEMORY_HARDWARE) {                                      \
            uint8_t m = hwReadForModify(ad, cycle); step; cycle = hwWrite(ad, m, cycle); \
        } else {                                                                    \
            uint8_t m = MEM[ad]; step; (void)m;                                     \
        }                                                                           \
    } while (0)
// The SH* stores AND their value with the base address's high byte plus one.
#define SH_STORE(base, index, value)                                                \
    do {                                                                            \
        ad = static_cast<uint16_t>((base) + (index));                               \
        WR(ad, static_cast<uint8_t>((value) & (((base) >> 8) + 1)));                \
    } while (0)
#define BRANCH(condition)                                                           \
    do {                                                                            \
        if (condition) {                                                            \
            uint16_t next_ = static_cast<uint16_t>(pc + 1);                         \
            uint16_t target_ = static_cast<uint16_t>(next_ + static_cast<int8_t>(MEM[pc])); \
            cycle += 1 + (((next_ ^ target_) & 0xFF00) != 0);                       \
            pc = target_;                                                           \
            /* Taken backwards: the end of an iteration of a waiting loop? */      \
            if (W != Watch::None && target_ < next_) {                              \
                const uint16_t from_ = static_cast<uint16_t>(next_ - 2);            \
                if (Probe) {                                                        \
                    if (target_ == s.idle.head && from_ == s.idle.branch)           \
                        goto iterated;                                              \
                } else if (backwardBranchAgain(target_, from_, a, x, y, sp)) {      \
                    STORE_REGS();                                                   \
                    return SliceEnd::Probe;                                         \
                }                                                                   \
            }                                                                       \
        } else {                                                                    \
            pc++;                                                                   \
        }                                                                           \
    } while (0)

    LOAD_REGS();
    // The watched iteration starts here, at the loop's first instruction.
    [[maybe_unused]] const uint64_t probeStart = Probe ? stateKey(pc, a, x, y, sp, PACKED()) : 0;
    [[maybe_unused]] const int probeCycle = cycle;
    if constexpr (Probe) {
        s.idle.hardware = false;
        s.idle.steps = 0;
    }
    while (cycle < limit) {
        if (Probe) {
            const uint8_t op = MEM[pc];
            if (pc < s.idle.head || pc > s.idle.branch || !IDLE_SAFE.of[op] || s.idle.steps == IDLE_MAX_STEPS ||
                s.idle.hardware)
                goto impure;
            s.idle.ops[s.idle.steps] = op;
            s.idle.at[s.idle.steps] = stateKey(pc, a, x, y, sp, PACKED());
            s.idle.offset[s.idle.steps++] = cycle - probeCycle;
        }
        if constexpr (Hooks) {
            STORE_REGS();
            if ((CPU_breakOn && pc == CPU_breakAddr) || ANTIC_scanline == CPU_ybreak)
                CALL_OUT(CPU_EnterMonitor());
            if (CPU_breakTableCount > 0 && CPU_breakTableOn) {
                uint8_t cls = CPU_opcodeClass[MEM[pc]];
                int mask = ((cls & CLASS_READ) ? 0x40 : 0) | ((cls & CLASS_WRITE) ? 0x80 : 0);
                if (breakTableFires(effectiveAddress(pc, x, y), mask))
                    CALL_OUT(CPU_EnterMonitor());
            }
            if (CPU_traceOn && CPU_traceFile)
                writeTrace(CPU_traceFile);
        }

        uint8_t opcode = MEM[pc];
        if constexpr (History) {
            s.rawHistory[hidx & (CPU_HISTORY_SIZE - 1)] = rawRecord(pc, a, x, y, sp, p, uint8_t(n), uint8_t(z),
                                                                    uint8_t(v), uint8_t(c), cycle);
            hidx++;
        }
        CPU_instructionCount[opcode]++;
        cycle += CPU_cycleTable[opcode];
        pc++;

        uint16_t ad;
        switch (opcode) {
        // Loads.
        case 0xA9: OP_LDA(IMM()); break;
        case 0xA5: AM_ZP(); OP_LDA(MEM[ad]); break;
        case 0xB5: AM_ZPX(); OP_LDA(MEM[ad]); break;
        case 0xAD: AM_ABS(); OP_LDA(RD(ad)); break;
        case 0xBD: AM_ABSX_P(); OP_LDA(RD(ad)); break;
        case 0xB9: AM_ABSY_P(); OP_LDA(RD(ad)); break;
        case 0xA1: AM_INDX(); OP_LDA(RD(ad)); break;
        case 0xB1: AM_INDY_P(); OP_LDA(RD(ad)); break;
        case 0xA2: OP_LDX(IMM()); break;
        case 0xA6: AM_ZP(); OP_LDX(MEM[ad]); break;
        case 0xB6: AM_ZPY(); OP_LDX(MEM[ad]); break;
        case 0xAE: AM_ABS(); OP_LDX(RD(ad)); break;
        case 0xBE: AM_ABSY_P(); OP_LDX(RD(ad)); break;
        case 0xA0: OP_LDY(IMM()); break;
        case 0xA4: AM_ZP(); OP_LDY(MEM[ad]); break;
        case 0xB4: AM_ZPX(); OP_LDY(MEM[ad]); break;
        case 0xAC: AM_ABS(); OP_LDY(RD(ad)); break;
        case 0xBC: AM_ABSX_P(); OP_LDY(RD(ad)); break;
        case 0xA7: AM_ZP(); OP_LAX(MEM[ad]); break;
        case 0xB7: AM_ZPY(); OP_LAX(MEM[ad]); break;
        case 0xAF: AM_ABS(); OP_LAX(RD(ad)); break;
        case 0xBF: AM_ABSY(); OP_LAX(RD(ad)); break;
        case 0xA3: AM_INDX(); OP_LAX(RD(ad)); break;
        case 0xB3: AM_INDY(); OP_LAX(RD(ad)); break;

        // Stores.
        case 0x85: AM_ZP(); MEM[ad] = a; break;
        case 0x95: AM_ZPX(); MEM[ad] = a; break;
        case 0x8D: AM_ABS(); WR(ad, a); break;
        case 0x9D: AM_ABSX(); WR(ad, a); break;
        case 0x99: AM_ABSY(); WR(ad, a); break;
        case 0x81: AM_INDX(); WR(ad, a); break;
        case 0x91: AM_INDY(); WR(ad, a); break;
        case 0x86: AM_ZP(); MEM[ad] = x; break;
        case 0x96: AM_ZPY(); MEM[ad] = x; break;
        case 0x8E: AM_ABS(); WR(ad, x); break;
        case 0x84: AM_ZP(); MEM[ad] = y; break;
        case 0x94: AM_ZPX(); MEM[ad] = y; break;
        case 0x8C: AM_ABS(); WR(ad, y); break;
        case 0x87: AM_ZP(); MEM[ad] = a & x; break;
        case 0x97: AM_ZPY(); MEM[ad] = a & x; break;
        case 0x8F: AM_ABS(); WR(ad, a & x); break;
        case 0x83: AM_INDX(); WR(ad, a & x); break;
        case 0x93: {
            uint8_t zp = IMM();
            uint16_t base = static_cast<uint16_t>(MEM[zp] | MEM[static_cast<uint8_t>(zp + 1)] << 8);
            SH_STORE(base, y, a & x);
            break;
        }
        case 0x9F: { uint16_t base = wordAt(pc); pc += 2; SH_STORE(base, y, a & x); break; }
        case 0x9B: { uint16_t base = wordAt(pc); pc += 2; sp = a & x; SH_STORE(base, y, sp); break; }
        case 0x9C: { uint16_t base = wordAt(pc); pc += 2; SH_STORE(base, x, y); break; }
        case 0x9E: { uint16_t base = wordAt(pc); pc += 2; SH_STORE(base, y, x); break; }

        // Logic and arithmetic.
        case 0x09: OP_ORA(IMM()); break;
        case 0x05: AM_ZP(); OP_ORA(MEM[ad]); break;
        case 0x15: AM_ZPX(); OP_ORA(MEM[ad]); break;
        case 0x0D: AM_ABS(); OP_ORA(RD(ad)); break;
        case 0x1D: AM_ABSX_P(); OP_ORA(RD(ad)); break;
        case 0x19: AM_ABSY_P(); OP_ORA(RD(ad)); break;
        case 0x01: AM_INDX(); OP_ORA(RD(ad)); break;
        case 0x11: AM_INDY_P(); OP_ORA(RD(ad)); break;
        case 0x29: OP_AND(IMM()); break;
        case 0x25: AM_ZP(); OP_AND(MEM[ad]); break;
        case 0x35: AM_ZPX(); OP_AND(MEM[ad]); break;
        case 0x2D: AM_ABS(); OP_AND(RD(ad)); break;
        case 0x3D: AM_ABSX_P(); OP_AND(RD(ad)); break;
        case 0x39: AM_ABSY_P(); OP_AND(RD(ad)); break;
        case 0x21: AM_INDX(); OP_AND(RD(ad)); break;
        case 0x31: AM_INDY_P(); OP_AND(RD(ad)); break;
        case 0x49: OP_EOR(IMM()); break;
        case 0x45: AM_ZP(); OP_EOR(MEM[ad]); break;
        case 0x55: AM_ZPX(); OP_EOR(MEM[ad]); break;
        case 0x4D: AM_ABS(); OP_EOR(RD(ad)); break;
        case 0x5D: AM_ABSX_P(); OP_EOR(RD(ad)); break;
        case 0x59: AM_ABSY_P(); OP_EOR(RD(ad)); break;
        case 0x41: AM_INDX(); OP_EOR(RD(ad)); break;
        case 0x51: AM_INDY_P(); OP_EOR(RD(ad)); break;
        case 0x69: OP_ADC(IMM()); break;
        case 0x65: AM_ZP(); OP_ADC(MEM[ad]); break;
        case 0x75: AM_ZPX(); OP_ADC(MEM[ad]); break;
        case 0x6D: AM_ABS(); OP_ADC(RD(ad)); break;
        case 0x7D: AM_ABSX_P(); OP_ADC(RD(ad)); break;
        case 0x79: AM_ABSY_P(); OP_ADC(RD(ad)); break;
        case 0x61: AM_INDX(); OP_ADC(RD(ad)); break;
        case 0x71: AM_INDY_P(); OP_ADC(RD(ad)); break;
        case 0xE9: case 0xEB: OP_SBC(IMM()); break;
        case 0xE5: AM_ZP(); OP_SBC(MEM[ad]); break;
        case 0xF5: AM_ZPX(); OP_SBC(MEM[ad]); break;
        case 0xED: AM_ABS(); OP_SBC(RD(ad)); break;
        case 0xFD: AM_ABSX_P(); OP_SBC(RD(ad)); break;
        case 0xF9: AM_ABSY_P(); OP_SBC(RD(ad)); break;
        case 0xE1: AM_INDX(); OP_SBC(RD(ad)); break;
        case 0xF1: AM_INDY_P(); OP_SBC(RD(ad)); break;
        case 0xC9: OP_CMP(a, IMM()); break;
        case 0xC5: AM_ZP(); OP_CMP(a, MEM[ad]); break;
        case 0xD5: AM_ZPX(); OP_CMP(a, MEM[ad]); break;
        case 0xCD: AM_ABS(); OP_CMP(a, RD(ad)); break;
        case 0xDD: AM_ABSX_P(); OP_CMP(a, RD(ad)); break;
        case 0xD9: AM_ABSY_P(); OP_CMP(a, RD(ad)); break;
        case 0xC1: AM_INDX(); OP_CMP(a, RD(ad)); break;
        case 0xD1: AM_INDY_P(); OP_CMP(a, RD(ad)); break;
        case 0xE0: OP_CMP(x, IMM()); break;
        case 0xE4: AM_ZP(); OP_CMP(x, MEM[ad]); break;
        case 0xEC: AM_ABS(); OP_CMP(x, RD(ad)); break;
        case 0xC0: OP_CMP(y, IMM()); break;
        case 0xC4: AM_ZP(); OP_CMP(y, MEM[ad]); break;
        case 0xCC: AM_ABS(); OP_CMP(y, RD(ad)); break;
        case 0x24: AM_ZP(); OP_BIT(MEM[ad]); break;
        case 0x2C: AM_ABS(); OP_BIT(RD(ad)); break;

        // Shifts, rotates, increments, decrements.
        case 0x0A: RMW_ACC(DO_ASL); break;
        case 0x06: AM_ZP(); RMW_ZP(DO_ASL); break;
        case 0x16: AM_ZPX(); RMW_ZP(DO_ASL); break;
        case 0x0E: AM_ABS(); RMW(DO_ASL); break;
        case 0x1E: AM_ABSX(); RMW(DO_ASL); break;
        case 0x2A: RMW_ACC(DO_ROL); break;
        case 0x26: AM_ZP(); RMW_ZP(DO_ROL); break;
        case 0x36: AM_ZPX(); RMW_ZP(DO_ROL); break;
        case 0x2E: AM_ABS(); RMW(DO_ROL); break;
        case 0x3E: AM_ABSX(); RMW(DO_ROL); break;
        case 0x4A: RMW_ACC(DO_LSR); break;
        case 0x46: AM_ZP(); RMW_ZP(DO_LSR); break;
        case 0x56: AM_ZPX(); RMW_ZP(DO_LSR); break;
        case 0x4E: AM_ABS(); RMW(DO_LSR); break;
        case 0x5E: AM_ABSX(); RMW(DO_LSR); break;
        case 0x6A: RMW_ACC(DO_ROR); break;
        case 0x66: AM_ZP(); RMW_ZP(DO_ROR); break;
        case 0x76: AM_ZPX(); RMW_ZP(DO_ROR); break;
        case 0x6E: AM_ABS(); RMW(DO_ROR); break;
        case 0x7E: AM_ABSX(); RMW(DO_ROR); break;
        case 0xE6: AM_ZP(); RMW_ZP(DO_INC); break;
        case 0xF6: AM_ZPX(); RMW_ZP(DO_INC); break;
        case 0xEE: AM_ABS(); RMW(DO_INC); break;
        case 0xFE: AM_ABSX(); RMW(DO_INC); break;
        case 0xC6: AM_ZP(); RMW_ZP(DO_DEC); break;
        case 0xD6: AM_ZPX(); RMW_ZP(DO_DEC); break;
        case 0xCE: AM_ABS(); RMW(DO_DEC); break;
        case 0xDE: AM_ABSX(); RMW(DO_DEC); break;
        case 0xE8: x++; n = z = x; break;
        case 0xC8: y++; n = z = y; break;
        case 0xCA: x--; n = z = x; break;
        case 0x88: y--; n = z = y; break;

        // The undocumented read-modify-write group.
        case 0x07: AM_ZP(); RMW_ZP(DO_ASO); break;
        case 0x17: AM_ZPX(); RMW_ZP(DO_ASO); break;
        case 0x0F: AM_ABS(); RMW(DO_ASO); break;
        case 0x1F: AM_ABSX(); RMW(DO_ASO); break;
        case 0x1B: AM_ABSY(); RMW(DO_ASO); break;
        case 0x03: AM_INDX(); RMW(DO_ASO); break;
        case 0x13: AM_INDY(); RMW(DO_ASO); break;
        case 0x27: AM_ZP(); RMW_ZP(DO_RLA); break;
        case 0x37: AM_ZPX(); RMW_ZP(DO_RLA); break;
        case 0x2F: AM_ABS(); RMW(DO_RLA); break;
        case 0x3F: AM_ABSX(); RMW(DO_RLA); break;
        case 0x3B: AM_ABSY(); RMW(DO_RLA); break;
        case 0x23: AM_INDX(); RMW(DO_RLA); break;
        case 0x33: AM_INDY(); RMW(DO_RLA); break;
        case 0x47: AM_ZP(); RMW_ZP(DO_LSE); break;
        case 0x57: AM_ZPX(); RMW_ZP(DO_LSE); break;
        case 0x4F: AM_ABS(); RMW(DO_LSE); break;
        case 0x5F: AM_ABSX(); RMW(DO_LSE); break;
        case 0x5B: AM_ABSY(); RMW(DO_LSE); break;
        case 0x43: AM_INDX(); RMW(DO_LSE); break;
        case 0x53: AM_INDY(); RMW(DO_LSE); break;
        case 0x67: AM_ZP(); RMW_ZP(DO_RRA); break;
        case 0x77: AM_ZPX(); RMW_ZP(DO_RRA); break;
        case 0x6F: AM_ABS(); RMW(DO_RRA); break;
        case 0x7F: AM_ABSX(); RMW(DO_RRA); break;
        case 0x7B: AM_ABSY(); RMW(DO_RRA); break;
        case 0x63: AM_INDX(); RMW(DO_RRA); break;
        case 0x73: AM_INDY(); RMW(DO_RRA); break;
        case 0xC7: AM_ZP(); RMW_ZP(DO_DCM); break;
        case 0xD7: AM_ZPX(); RMW_ZP(DO_DCM); break;
        case 0xCF: AM_ABS(); RMW(DO_DCM); break;
        case 0xDF: AM_ABSX(); RMW(DO_DCM); break;
        case 0xDB: AM_ABSY(); RMW(DO_DCM); break;
        case 0xC3: AM_INDX(); RMW(DO_DCM); break;
        case 0xD3: AM_INDY(); RMW(DO_DCM); break;
        case 0xE7: AM_ZP(); RMW_ZP(DO_INS); break;
        case 0xF7: AM_ZPX(); RMW_ZP(DO_INS); break;
        case 0xEF: AM_ABS(); RMW(DO_INS); break;
        case 0xFF: AM_ABSX(); RMW(DO_INS); break;
        case 0xFB: AM_ABSY(); RMW(DO_INS); break;
        case 0xE3: AM_INDX(); RMW(DO_INS); break;
        case 0xF3: AM_INDY(); RMW(DO_INS); break;

        // Undocumented immediates and LAS.
        case 0x0B: case 0x2B: OP_AND(IMM()); c = a >> 7; break;
        case 0x4B: { uint8_t t = a & IMM(); c = t & 1; a = t >> 1; n = z = a; break; }
        case 0x6B: {
            uint8_t t = a & IMM();
            uint8_t r = static_cast<uint8_t>(c << 7 | t >> 1);
            if (!(p & CPU_D_FLAG)) {
                a = n = z = r;
                c = (a >> 6) & 1;
                v = ((a >> 6) ^ (a >> 5)) & 1;
                break;
            }
            n = z = r;
            v = ((r ^ t) >> 6) & 1;
            if ((t & 0x0F) + (t & 0x01) > 5)
                r = static_cast<uint8_t>((r & 0xF0) | ((r + 6) & 0x0F));
            if ((t & 0xF0) + (t & 0x10) > 0x50) {
                r = static_cast<uint8_t>((r & 0x0F) | ((r + 0x60) & 0xF0));
                c = 1;
            } else {
                c = 0;
            }
            a = r;
            break;
        }
        case 0x8B: { uint8_t m = IMM(); n = z = a & x & m; a = a & x & (m | 0xEF); break; }
        case 0xAB: a = x = a & IMM(); n = z = a; break;
        case 0xCB: {
            uint8_t m = IMM();
            uint8_t t = a & x;
            c = t >= m;
            x = static_cast<uint8_t>(t - m);
            n = z = x;
            break;
        }
        case 0xBB: AM_ABSY(); a = x = sp = RD(ad) & sp; n = z = a; break;

        // Transfers, flags and stack.
        case 0xAA: x = a; n = z = x; break;
        case 0x8A: a = x; n = z = a; break;
        case 0xA8: y = a; n = z = y; break;
        case 0x98: a = y; n = z = a; break;
        case 0xBA: x = sp; n = z = x; break;
        case 0x9A: sp = x; break;
        case 0x18: c = 0; break;
        case 0x38: c = 1; break;
        case 0xB8: v = 0; break;
        case 0xD8: p &= ~CPU_D_FLAG; break;
        case 0xF8: p |= CPU_D_FLAG; break;
        case 0x78: p |= CPU_I_FLAG; break;
        case 0x58: p &= ~CPU_I_FLAG; CHECK_IRQ(); break;
        case 0x48: PUSH(a); break;
        case 0x68: a = PULL(); n = z = a; break;
        case 0x08: PUSH(PACKED() | P_ALWAYS); break;
        case 0x28: {
            uint8_t pulled = PULL();
            p = (pulled & (CPU_D_FLAG | CPU_I_FLAG)) | P_ALWAYS;
            n = pulled; z = (pulled & CPU_Z_FLAG) ? 0 : 1; v = (pulled >> 6) & 1; c = pulled & 1;
            CHECK_IRQ();
            break;
        }

        // Branches.
        case 0x10: BRANCH(!(n & 0x80)); break;
        case 0x30: BRANCH(n & 0x80); break;
        case 0x50: BRANCH(!v); break;
        case 0x70: BRANCH(v); break;
        case 0x90: BRANCH(!c); break;
        case 0xB0: BRANCH(c); break;
        case 0xD0: BRANCH(z); break;
        case 0xF0: BRANCH(!z); break;

        // Jumps, calls, returns, interrupts.
        case 0x4C:
            RECORD_JUMP();
            pc = wordAt(pc);
            // A JMP to itself: the rest of the run at once, out of the loop.
            if constexpr (!Hooks) {
                if (pc == CPU_jumps[(CPU_jumpsIndex - 1) & (CPU_JUMPS_SIZE - 1)] && cycle < limit) {
                    STORE_REGS();
                    spinJump(limit);
                    LOAD_REGS();
                }
            }
            break;
        case 0x6C: {
            RECORD_JUMP();
            uint16_t pointer = wordAt(pc);
            // The high byte comes from the same page: JMP ($10FF) reads $1000.
            uint16_t high = static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0xFF));
            pc = static_cast<uint16_t>(MEM[pointer] | MEM[high] << 8);
            break;
        }
        case 0x20: {
            RECORD_JUMP();
            // The chip reads the target's high byte only after the pushes, so
            // an operand in the stack page where they land yields the pushed byte.
            uint8_t low = MEM[pc];
            uint16_t last = static_cast<uint16_t>(pc + 1);
            PUSH(last >> 8);
            PUSH(last & 0xFF);
            CPU_returnDepth++;
            pc = static_cast<uint16_t>(low | MEM[last] << 8);
            break;
        }
        case 0x60: pc = PULL(); pc |= PULL() << 8; pc++; RETURN_CHECK(); break;
        case 0x40: {
            uint8_t pulled = PULL();
            p = (pulled & (CPU_D_FLAG | CPU_I_FLAG)) | P_ALWAYS;
            n = pulled; z = (pulled & CPU_Z_FLAG) ? 0 : 1; v = (pulled >> 6) & 1; c = pulled & 1;
            pc = PULL();
            pc |= PULL() << 8;
            RETURN_CHECK();
            CHECK_IRQ();
            break;
        }
        case 0x00:
            if (CPU_brkBreaks) {
                // Stops in the monitor just after the opcode, nothing pushed.
                CPU_brkHit = true;
                CALL_OUT(CPU_EnterMonitor());
                break;
            }
            pc++;
            PUSH(pc >> 8);
            PUSH(pc & 0xFF);
            PUSH(PACKED() | P_ALWAYS);
            p |= CPU_I_FLAG;
            CPU_returnDepth++;
            pc = wordAt(IRQ_VECTOR);
            break;

        // Escapes into host routines.
        case 0xF2: {
            uint8_t code = IMM();
            CALL_OUT(ESC_Dispatch(code));
            break;
        }
        case 0xD2: {
            uint8_t code = IMM();
            CALL_OUT(ESC_Dispatch(code));
            pc = PULL();
            pc |= PULL() << 8;
            pc++;
            RETURN_CHECK();
            break;
        }

        // CIM: the processor would jam; hand over to the crash handling.
        case 0x02: case 0x12: case 0x22: case 0x32: case 0x42:
        case 0x52: case 0x62: case 0x72: case 0x92: case 0xB2:
            pc--;
            CPU_cimHit = true;
            STORE_REGS();
            CPU_EnterMonitor();
            LOAD_REGS();
            if ((g_emuState & EMU_STOPPED) || ANTIC_wsync_halt)
                goto stopped;
            if (hooksWanted() != Hooks || historyWanted() != History)
                return SliceEnd::Reselect;
            break;

        // NOPs skip their operands without touching memory.
        case 0xEA: case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: break;
        case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: pc++; break;
        case 0x04: case 0x44: case 0x64: pc++; break;
        case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: pc++; break;
        case 0x0C: pc += 2; break;
        case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: AM_ABSX_P(); break;
        }

        if (Hooks && CPU_breakRequest) {
            CPU_breakRequest = false;
            CALL_OUT(CPU_EnterMonitor());
        }
    }
    STORE_REGS();
    return SliceEnd::Done;

iterated:
    // Back at the head: with the same registers every further iteration is
    // this one again, so those that end by the limit are passed over.
    if constexpr (Probe) {
        if (!s.idle.hardware && stateKey(pc, a, x, y, sp, PACKED()) == probeStart) {
            s.idle.proven = true;
            s.idle.length = cycle - probeCycle;
            STORE_REGS();
            idleRun(0, limit);
            return SliceEnd::Done;
        }
    }
impure:
    if constexpr (Probe) {
        s.idle.rest = IDLE_REST_RUNS;
        STORE_REGS();
        return SliceEnd::Reselect;
    }

stopped:
    // Halted or crashed: the rest of this slice is spent.
    if (cycle < limit)
        cycle = limit;
    STORE_REGS();
    return SliceEnd::Done;

#undef LOAD_REGS
#undef STORE_REGS
#undef CALL_OUT
#undef MEM
#undef PACKED
#undef PUSH
#undef PULL
#undef RD
#undef WR
#undef TAKE_IRQ
#undef CHECK_IRQ
#undef RETURN_CHECK
#undef RECORD_JUMP
#undef AM_ZP
#undef AM_ZPX
#undef AM_ZPY
#undef AM_ABS
#undef AM_ABSI
#undef AM_ABSX
#undef AM_ABSX_P
#undef AM_ABSY
#undef AM_ABSY_P
#undef AM_INDX
#undef AM_INDYI
#undef AM_INDY
#undef AM_INDY_P
#undef IMM
#undef OP_LDA
#undef OP_LDX
#undef OP_LDY
#undef OP_LAX
#undef OP_ORA
#undef OP_AND
#undef OP_EOR
#undef OP_CMP
#undef OP_BIT
#undef OP_ADC
#undef OP_SBC
#undef DO_ASL
#undef DO_LSR
#undef DO_ROL
#undef DO_ROR
#undef DO_INC
#undef DO_DEC
#undef DO_ASO
#undef DO_RLA
#undef DO_LSE
#undef DO_RRA
#undef DO_DCM
#undef DO_INS
#undef RMW_ACC
#undef RMW_ZP
#undef RMW
#undef SH_STORE
#undef BRANCH
}

}  // namespace

void CPU_RunToCycle(int limit)
{
    if (ANTIC_wsync_halt) {
        int resume = (ANTIC_drawn_to == ANTIC_IDLE_POS ? WSYNC_RESUME : ANTIC_beam_to_cpu[WSYNC_RESUME]) +
                     ANTIC_wsync_delay;
        if (limit < resume)
            return;
        ANTIC_line_cycle = resume;
        ANTIC_wsync_halt = false;
        ANTIC_wsync_delay = 0;
    }
    ANTIC_cycle_limit = limit;
    if (CPU_irqLine && !(CPU_regP & CPU_I_FLAG)) {
        if (ANTIC_line_cycle >= limit)
            return;
        interrupt(IRQ_VECTOR, false);
        ANTIC_line_cycle += 7;
    }
    // A program waiting on a JMP to itself (between interrupts, the usual
    // idle loop) spends every run of the line there: no run loop is needed.
    if (selfJumpAt(CPU_regPC) && !hooksWanted()) {
        if (ANTIC_line_cycle < limit)
            spinJump(limit);
        return;
    }
    if (s.idle.proven && !hooksWanted() && !historyWanted()) {
        if (int step = idleStep(); step >= 0) {
            idleRun(step, limit);
            return;
        }
    }
    // A run that starts near where the last ones ended may be in a waiting
    // loop: it looks, unless a look came to nothing lately.
    bool look = false;
    if (s.idle.rest > 0)
        s.idle.rest--;
    else
        look = s.idle.nearRuns >= IDLE_NEAR_RUNS;
    for (;;) {
        SliceEnd end;
        if (hooksWanted()) {
            end = historyWanted() ? runSlice<true, true>(limit) : runSlice<true, false>(limit);
        } else if (historyWanted()) {
            end = runSlice<false, true>(limit);
        } else if (look) {
            // A run too short for a second iteration has not looked in vain.
            s.idle.looked = 0;
            end = runSlice<false, false, Watch::Look>(limit);
            if (end == SliceEnd::Done && s.idle.looked >= IDLE_LOOKS)
                s.idle.rest = IDLE_REST_RUNS;
        } else {
            end = runSlice<false, false>(limit);
        }
        if (end == SliceEnd::Probe) {
            end = runSlice<false, false, Watch::Probe>(limit);
            look = false;
        }
        if (end == SliceEnd::Done)
            break;
    }
    const int apart = CPU_regPC - s.idle.lastEnd;
    s.idle.nearRuns = apart > -IDLE_NEAR && apart < IDLE_NEAR ? s.idle.nearRuns + 1 : 0;
    s.idle.lastEnd = CPU_regPC;
}

// ---------------------------------------------------------------------------
// State file: A, P, S, X, Y, the IRQ line, the memory section, then PC.

namespace {
struct CpuStateFields {
    uint8_t a, p, s, x, y;
    int irqLine;
    uint16_t pc;
};

void syncState(StateIo &io, CpuStateFields &f)
{
    io.byte(f.a);
    io.byte(f.p);
    io.byte(f.s);
    io.byte(f.x);
    io.byte(f.y);
    io.byteAs(f.irqLine);
    if (io.saving())
        MEMORY_SaveState(io);
    else
        MEMORY_LoadState(io);
    io.word(f.pc);
}

CpuStateFields currentFields()
{
    CPU_PackFlags();
    return {CPU_regA, CPU_regP, CPU_regS, CPU_regX, CPU_regY, CPU_irqLine, CPU_regPC};
}
}  // namespace

void CPU_SaveState(StateIo &io)
{
    CpuStateFields f = currentFields();
    syncState(io, f);
}

// A short or damaged section leaves the registers as they were.
void CPU_LoadState(StateIo &io)
{
    CpuStateFields f = currentFields();
    syncState(io, f);
    if (io.failed())
        return;
    CPU_regA = f.a;
    CPU_regP = f.p;
    CPU_regS = f.s;
    CPU_regX = f.x;
    CPU_regY = f.y;
    CPU_irqLine = f.irqLine != 0;
    CPU_regPC = f.pc;
    CPU_UnpackFlags();
    CPU_ForgetIdleLoop();
}
