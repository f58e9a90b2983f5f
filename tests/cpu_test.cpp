// The 6502: addressing, arithmetic, undocumented opcodes, timing, interrupts,
// escapes, the monitor hooks, the state section and the disassembler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "antic.h"
#include "atari.h"
#include "cpu.h"
#include "esc.h"
#include "host.h"
#include "memory.h"
#include "monitor.h"
#include "state.h"
#include "testsupport.h"

TANDIVO_ASM_FIXTURE(cpu_program)

// Every hardware access the CPU makes passes through these (the test links
// with --wrap), so cases can see what was read and written, and when.
struct HwAccess {
    bool write;
    uint16_t address;
    uint8_t value;
    int cycle;
};
static std::vector<HwAccess> hwLog;
static int hwReadValue = -1;          // >= 0: value every hardware read returns
static int hwWriteMovesCycleTo = -1;  // >= 0: a write moves the cycle there

// The linker wraps the mangled names; these asm labels bind to them.
uint8_t realHwGetByte(uint16_t address) __asm__("__real__Z16MEMORY_HwGetBytet");
void realHwPutByte(uint16_t address, uint8_t value) __asm__("__real__Z16MEMORY_HwPutByteth");
uint8_t wrapHwGetByte(uint16_t address) __asm__("__wrap__Z16MEMORY_HwGetBytet");
void wrapHwPutByte(uint16_t address, uint8_t value) __asm__("__wrap__Z16MEMORY_HwPutByteth");

uint8_t wrapHwGetByte(uint16_t address)
{
    uint8_t value = hwReadValue >= 0 ? static_cast<uint8_t>(hwReadValue) : realHwGetByte(address);
    hwLog.push_back({false, address, value, ANTIC_line_cycle});
    return value;
}

void wrapHwPutByte(uint16_t address, uint8_t value)
{
    hwLog.push_back({true, address, value, ANTIC_line_cycle});
    realHwPutByte(address, value);
    if (hwWriteMovesCycleTo >= 0)
        ANTIC_line_cycle = hwWriteMovesCycleTo;
}

namespace {

constexpr uint16_t ORIGIN = 0x2000;

// A case's instructions at ORIGIN, where the fixture's PC starts.
void placeCode(const std::vector<uint8_t> &code)
{
    std::copy(code.begin(), code.end(), MEMORY_space + ORIGIN);
}

int stops;
void countStop() { stops++; }

class CpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::BareMachine();
        g_emuState = EMU_RUNNING;
        Host_Stop = countStop;
        stops = 0;
        hwLog.clear();
        hwReadValue = -1;
        CPU_breakOn = false;
        CPU_ybreak = 0xFFFF;
        CPU_breakTableCount = 0;
        CPU_breakTableOn = false;
        CPU_breakTableFired = false;
        CPU_traceOn = false;
        CPU_traceFile = nullptr;
        CPU_brkBreaks = false;
        CPU_returnDepth = 0;
        CPU_breakOnReturn = false;
        CPU_breakRequest = false;
        CPU_cimHit = false;
        CPU_brkHit = false;
        CPU_monitorInUse = false;
        ANTIC_drawn_to = ANTIC_IDLE_POS;
        SetP(0x34);
        CPU_regS = 0xFF;
        CPU_regPC = ORIGIN;
    }
    void TearDown() override
    {
        g_emuState = EMU_RUNNING;
        ESC_RemoveAll();
    }

    static void Code(std::initializer_list<uint8_t> bytes, uint16_t at = ORIGIN)
    {
        uint16_t address = at;
        for (uint8_t b : bytes)
            MEMORY_space[address++] = b;
        CPU_regPC = at;
    }
    static void SetP(uint8_t p)
    {
        CPU_regP = p;
        CPU_UnpackFlags();
    }
    static void Vector(uint16_t vector, uint16_t target)
    {
        MEMORY_space[vector] = target & 0xFF;
        MEMORY_space[vector + 1] = target >> 8;
    }
    // Runs exactly one instruction from cycle 0 and returns the cycles used.
    static int Step()
    {
        ANTIC_line_cycle = 0;
        CPU_RunToCycle(1);
        return ANTIC_line_cycle;
    }
    static uint16_t StackWord(int offset)
    {
        return static_cast<uint16_t>(MEMORY_space[0x100 + ((CPU_regS + offset) & 0xFF)] |
                                     MEMORY_space[0x100 + ((CPU_regS + offset + 1) & 0xFF)] << 8);
    }
};

// ---------------------------------------------------------------------------
// Addressing modes and their wrap rules

TEST_F(CpuTest, AddressingModesWrapAsOnTheNmos6502)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint8_t x, y;
        std::vector<std::pair<uint16_t, uint8_t>> pokes;
        uint16_t expect;   // address the marker is read from
    };
    const Case cases[] = {
        {"zp,X wraps in page 0", {0xB5, 0xF0}, 0x20, 0, {}, 0x0010},
        {"zp,Y wraps in page 0", {0xB6, 0xF0}, 0, 0x20, {}, 0x0010},
        {"(zp,X) index wraps", {0xA1, 0xF0}, 0x20, 0, {{0x10, 0x34}, {0x11, 0x12}}, 0x1234},
        {"(zp,X) pointer at $FF", {0xA1, 0xFE}, 0x01, 0, {{0xFF, 0x78}, {0x00, 0x56}}, 0x5678},
        {"(zp),Y pointer at $FF", {0xB1, 0xFF}, 0, 0x02, {{0xFF, 0x00}, {0x00, 0x30}}, 0x3002},
        {"(zp),Y wraps past $FFFF", {0xB1, 0x40}, 0, 0x20, {{0x40, 0xF0}, {0x41, 0xFF}}, 0x0010},
        {"abs,X wraps past $FFFF", {0xBD, 0xF0, 0xFF}, 0x20, 0, {}, 0x0010},
        {"abs,Y wraps past $FFFF", {0xB9, 0xF0, 0xFF}, 0, 0x20, {}, 0x0010},
        {"abs,Y crosses a page", {0xB9, 0xFF, 0x30}, 0, 0x01, {}, 0x3100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (auto [address, value] : c.pokes)
            MEMORY_space[address] = value;
        MEMORY_space[c.expect] = 0x5A;
        placeCode(c.code);
        CPU_regX = c.x;
        CPU_regY = c.y;
        Step();
        uint8_t loaded = c.code[0] == 0xB6 ? CPU_regX : CPU_regA;
        EXPECT_EQ(loaded, 0x5A);
        EXPECT_EQ(CPU_regPC, ORIGIN + c.code.size());
    }
}

TEST_F(CpuTest, ZeroPageIndexedStoreWrapsInPageZero)
{
    Code({0x95, 0xF0});   // STA $F0,X
    CPU_regA = 0x77;
    CPU_regX = 0x20;
    Step();
    EXPECT_EQ(MEMORY_space[0x0010], 0x77);
    EXPECT_EQ(MEMORY_space[0x0110], 0x00);
}

TEST_F(CpuTest, JmpIndirectTakesHighByteFromSamePage)
{
    Code({0x6C, 0xFF, 0x10});
    MEMORY_space[0x10FF] = 0x34;
    MEMORY_space[0x1000] = 0x12;
    MEMORY_space[0x1100] = 0x99;
    Step();
    EXPECT_EQ(CPU_regPC, 0x1234);
}

// JSR pushes before it fetches the target's high byte; with its operand in
// the stack page the pushed PCH becomes that byte.
TEST_F(CpuTest, JsrFetchesTheHighByteAfterItsPushes)
{
    struct Case {
        const char *name;
        uint16_t at;
        uint8_t s;
        uint16_t target;
    };
    const Case cases[] = {
        {"operand outside the stack page", 0x2000, 0xFF, 0x1355},
        {"high byte overwritten by PCH", 0x017B, 0x7D, 0x0155},
        {"high byte overwritten by PCL", 0x017A, 0x7D, 0x7C55},
        {"low byte fetched before PCH lands on it", 0x017C, 0x7D, 0x1355},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Code({0x20, 0x55, 0x13}, c.at);
        CPU_regS = c.s;
        EXPECT_EQ(Step(), 6);
        EXPECT_EQ(CPU_regPC, c.target);
        EXPECT_EQ(CPU_regS, static_cast<uint8_t>(c.s - 2));
        EXPECT_EQ(StackWord(1), c.at + 2) << "the address of the JSR's last byte";
    }
    // RTS returns behind the JSR whatever its operand became.
    SetUp();
    Code({0x20, 0x55, 0x13}, 0x017B);
    CPU_regS = 0x7D;
    MEMORY_space[0x0155] = 0x60;
    Step();
    Step();
    EXPECT_EQ(CPU_regPC, 0x017E);
}

TEST_F(CpuTest, OperandFetchWrapsAtTheTopOfMemory)
{
    MEMORY_space[0x0000] = 0x30;   // high byte of LDA $30xx comes from $0000
    MEMORY_space[0x3012] = 0x42;
    Code({0xAD, 0x12}, 0xFFFE);
    Step();
    EXPECT_EQ(CPU_regA, 0x42);
    EXPECT_EQ(CPU_regPC, 0x0001);
}

// ---------------------------------------------------------------------------
// ADC and SBC against an independent model (the published NMOS sequences
// for decimal mode), then a few values known from the hardware.

struct ArithResult {
    uint8_t a;
    bool n, v, z, c;
};

int8_t Signed(unsigned v) { return static_cast<int8_t>(v & 0xFF); }

ArithResult ModelAdc(uint8_t a, uint8_t m, bool carry, bool decimal)
{
    unsigned c = carry;
    unsigned binary = a + m + c;
    int signedSum = Signed(a) + Signed(m) + static_cast<int>(c);
    if (!decimal)
        return {static_cast<uint8_t>(binary), (binary & 0x80) != 0, signedSum < -128 || signedSum > 127,
                (binary & 0xFF) == 0, binary > 0xFF};
    int al = (a & 0x0F) + (m & 0x0F) + static_cast<int>(c);
    if (al >= 0x0A)
        al = ((al + 0x06) & 0x0F) + 0x10;
    int sum = (a & 0xF0) + (m & 0xF0) + al;
    int signedHigh = Signed(a & 0xF0) + Signed(m & 0xF0) + al;
    bool n = (signedHigh & 0x80) != 0;
    bool v = signedHigh < -128 || signedHigh > 127;
    if (sum >= 0xA0)
        sum += 0x60;
    return {static_cast<uint8_t>(sum), n, v, (binary & 0xFF) == 0, sum >= 0x100};
}

ArithResult ModelSbc(uint8_t a, uint8_t m, bool carry, bool decimal)
{
    int borrow = carry ? 0 : 1;
    int diff = a - m - borrow;
    int signedDiff = Signed(a) - Signed(m) - borrow;
    ArithResult r{static_cast<uint8_t>(diff), (diff & 0x80) != 0, signedDiff < -128 || signedDiff > 127,
                  (diff & 0xFF) == 0, diff >= 0};
    if (!decimal)
        return r;
    int al = (a & 0x0F) - (m & 0x0F) - borrow;
    if (al < 0)
        al = ((al - 0x06) & 0x0F) - 0x10;
    int result = (a & 0xF0) - (m & 0xF0) + al;
    if (result < 0)
        result -= 0x60;
    r.a = static_cast<uint8_t>(result);
    return r;
}

ArithResult RunArith(uint8_t opcode, uint8_t a, uint8_t m, bool carry, bool decimal)
{
    MEMORY_space[ORIGIN] = opcode;
    MEMORY_space[ORIGIN + 1] = m;
    CPU_regPC = ORIGIN;
    CPU_regA = a;
    CPU_regP = static_cast<uint8_t>(0x34 | (decimal ? CPU_D_FLAG : 0) | (carry ? CPU_C_FLAG : 0));
    CPU_UnpackFlags();
    ANTIC_line_cycle = 0;
    CPU_RunToCycle(1);
    uint8_t p = CPU_regP;
    return {CPU_regA, (p & CPU_N_FLAG) != 0, (p & CPU_V_FLAG) != 0, (p & CPU_Z_FLAG) != 0, (p & CPU_C_FLAG) != 0};
}

void ExpectSame(const ArithResult &got, const ArithResult &want, const std::string &what)
{
    EXPECT_TRUE(got.a == want.a && got.n == want.n && got.v == want.v && got.z == want.z && got.c == want.c)
        << what << ": got A=" << int(got.a) << " NVZC=" << got.n << got.v << got.z << got.c
        << ", want A=" << int(want.a) << " NVZC=" << want.n << want.v << want.z << want.c;
}

TEST_F(CpuTest, AdcAndSbcMatchTheModelForEveryOperandPair)
{
    struct Op { const char *name; uint8_t opcode; ArithResult (*model)(uint8_t, uint8_t, bool, bool); };
    const Op ops[] = {{"ADC", 0x69, ModelAdc}, {"SBC", 0xE9, ModelSbc}, {"SBC $EB", 0xEB, ModelSbc}};
    for (const Op &op : ops)
        for (int decimal = 0; decimal < 2; decimal++) {
            int failures = 0;
            for (int a = 0; a < 256 && failures < 5; a++)
                for (int m = 0; m < 256; m++)
                    for (int carry = 0; carry < 2; carry++) {
                        ArithResult got = RunArith(op.opcode, a, m, carry, decimal);
                        ArithResult want = op.model(a, m, carry, decimal);
                        if (got.a != want.a || got.n != want.n || got.v != want.v || got.z != want.z ||
                            got.c != want.c) {
                            failures++;
                            ExpectSame(got, want, std::string(op.name) + (decimal ? " decimal" : " binary") +
                                                      " A=" + std::to_string(a) + " M=" + std::to_string(m) +
                                                      " C=" + std::to_string(carry));
                        }
                    }
        }
}

TEST_F(CpuTest, ArithmeticKnownValues)
{
    struct Case {
        const char *name;
        uint8_t opcode, a, m;
        bool carry, decimal;
        ArithResult want;
    };
    const Case cases[] = {
        {"ADC binary overflow", 0x69, 0x50, 0x50, false, false, {0xA0, true, true, false, false}},
        {"ADC binary carry out", 0x69, 0xFF, 0x01, false, false, {0x00, false, false, true, true}},
        {"ADC binary carry in", 0x69, 0x7F, 0x00, true, false, {0x80, true, true, false, false}},
        {"ADC decimal $09+$01", 0x69, 0x09, 0x01, false, true, {0x10, false, false, false, false}},
        // Z comes from the binary sum $9A, so it stays clear although A is 0.
        {"ADC decimal $99+$01", 0x69, 0x99, 0x01, false, true, {0x00, true, false, false, true}},
        {"ADC decimal $58+$46+C", 0x69, 0x58, 0x46, true, true, {0x05, true, true, false, true}},
        {"ADC decimal invalid $0F+$0F", 0x69, 0x0F, 0x0F, false, true, {0x14, false, false, false, false}},
        {"ADC decimal invalid $FF+$FF", 0x69, 0xFF, 0xFF, true, true, {0x55, true, false, false, true}},
        {"SBC binary borrow", 0xE9, 0x00, 0x01, true, false, {0xFF, true, false, false, false}},
        {"SBC binary overflow", 0xE9, 0x80, 0x01, true, false, {0x7F, false, true, false, true}},
        {"SBC decimal $10-$01", 0xE9, 0x10, 0x01, true, true, {0x09, false, false, false, true}},
        {"SBC decimal $00-$01", 0xE9, 0x00, 0x01, true, true, {0x99, true, false, false, false}},
        {"SBC decimal $46-$12-borrow", 0xE9, 0x46, 0x12, false, true, {0x33, false, false, false, true}},
        {"SBC decimal invalid $0A-$00", 0xE9, 0x0A, 0x00, true, true, {0x0A, false, false, false, true}},
    };
    for (const Case &c : cases)
        ExpectSame(RunArith(c.opcode, c.a, c.m, c.carry, c.decimal), c.want, c.name);
}

// ---------------------------------------------------------------------------
// Every opcode against the tables

// Sets up the operand of `opcode` at ORIGIN so that its data address is
// `target`, with X = Y = `index`.
void PlaceOperand(uint8_t opcode, uint16_t target, uint8_t index)
{
    MEMORY_space[ORIGIN] = opcode;
    CPU_regPC = ORIGIN;
    CPU_regX = CPU_regY = index;
    auto word = [](uint16_t value) {
        MEMORY_space[ORIGIN + 1] = value & 0xFF;
        MEMORY_space[ORIGIN + 2] = value >> 8;
    };
    constexpr uint8_t POINTER = 0x80;
    switch (CPU_opcodeClass[opcode] >> 4) {
    case 1: word(target); break;
    case 2: MEMORY_space[ORIGIN + 1] = target & 0xFF; break;
    case 3:
    case 4: word(static_cast<uint16_t>(target - index)); break;
    case 5:
        MEMORY_space[ORIGIN + 1] = static_cast<uint8_t>(POINTER - index);
        MEMORY_space[POINTER] = target & 0xFF;
        MEMORY_space[POINTER + 1] = target >> 8;
        break;
    case 6:
        MEMORY_space[ORIGIN + 1] = POINTER;
        MEMORY_space[POINTER] = static_cast<uint16_t>(target - index) & 0xFF;
        MEMORY_space[POINTER + 1] = static_cast<uint16_t>(target - index) >> 8;
        break;
    case 7:
    case 8: MEMORY_space[ORIGIN + 1] = static_cast<uint8_t>(target - index); break;
    }
}

bool IsZeroPageMode(uint8_t opcode)
{
    int mode = CPU_opcodeClass[opcode] >> 4;
    return mode == 2 || mode == 7 || mode == 8;
}

TEST_F(CpuTest, StraightLineOpcodesAdvanceByTheirLengthAndBaseCycles)
{
    const uint8_t control[] = {0x00, 0x20, 0x40, 0x4C, 0x60, 0x6C, 0x10, 0x30, 0x50, 0x70,
                               0x90, 0xB0, 0xD0, 0xF0, 0xD2, 0xF2, 0x02, 0x12, 0x22, 0x32,
                               0x42, 0x52, 0x62, 0x72, 0x92, 0xB2};
    for (int op = 0; op < 256; op++) {
        if (std::find(std::begin(control), std::end(control), op) != std::end(control))
            continue;
        SetUp();
        SetP(0x34);   // I set: PLP and friends pull what the stack holds
        PlaceOperand(static_cast<uint8_t>(op), IsZeroPageMode(op) ? 0x0040 : 0x3040, 0);
        int cycles = Step();
        int length = CPU_opcodeClass[op] & 3;
        EXPECT_EQ(CPU_regPC, ORIGIN + length) << "opcode " << std::hex << op;
        EXPECT_EQ(cycles, CPU_cycleTable[op]) << "opcode " << std::hex << op;
        EXPECT_EQ(CPU_instructionCount[op], 1u) << "opcode " << std::hex << op;
    }
}

TEST_F(CpuTest, PagePenaltiesOnlyForTheListedReads)
{
    const std::vector<uint8_t> penalised = {
        0x11, 0x31, 0x51, 0x71, 0xB1, 0xD1, 0xF1,         // (zp),Y reads
        0x19, 0x39, 0x59, 0x79, 0xB9, 0xD9, 0xF9, 0xBE,   // abs,Y reads
        0x1D, 0x3D, 0x5D, 0x7D, 0xBD, 0xDD, 0xFD, 0xBC,   // abs,X reads
        0x1C, 0x3C, 0x5C, 0x7C, 0xDC, 0xFC,               // NOP abs,X
    };
    int checked = 0;
    for (int op = 0; op < 256; op++) {
        int mode = CPU_opcodeClass[op] >> 4;
        if (mode != 3 && mode != 4 && mode != 6)
            continue;
        bool pays = std::find(penalised.begin(), penalised.end(), op) != penalised.end();
        for (bool cross : {false, true}) {
            SetUp();
            // Base $30F0 + $20 crosses into $3110; base $3000 + $20 does not.
            PlaceOperand(static_cast<uint8_t>(op), cross ? 0x3110 : 0x3020, 0x20);
            int cycles = Step();
            EXPECT_EQ(cycles, CPU_cycleTable[op] + (cross && pays ? 1 : 0))
                << "opcode " << std::hex << op << (cross ? " crossing" : " same page");
        }
        checked++;
    }
    EXPECT_EQ(checked, 64);
}

TEST_F(CpuTest, BranchPenalties)
{
    struct Case {
        const char *name;
        uint16_t at;
        uint8_t opcode, offset;
        uint16_t target;
        int cycles;
    };
    // Z is clear after SetUp: BNE is taken, BEQ is not.
    const Case cases[] = {
        {"not taken", 0x2010, 0xF0, 0x10, 0x2012, 2},
        {"taken, same page", 0x2010, 0xD0, 0x10, 0x2022, 3},
        {"taken forward into the next page", 0x20F0, 0xD0, 0x20, 0x2112, 4},
        {"taken backward into the previous page", 0x2100, 0xD0, 0xF0, 0x20F2, 4},
        // The page is that of the byte after the branch, not of the opcode.
        {"operand ends the page", 0x20FE, 0xD0, 0x05, 0x2105, 3},
        {"taken back across from the page's first byte", 0x20FE, 0xD0, 0xFE, 0x20FE, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Code({c.opcode, c.offset}, c.at);
        EXPECT_EQ(Step(), c.cycles);
        EXPECT_EQ(CPU_regPC, c.target);
    }
}

// ---------------------------------------------------------------------------
// Undocumented opcodes

TEST_F(CpuTest, UndocumentedReadModifyWriteGroupInEveryForm)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> opcodes;
        uint8_t a, m, p;
        uint8_t wantA, wantM, wantP;
    };
    const Case cases[] = {
        {"ASO", {0x07, 0x17, 0x0F, 0x1F, 0x1B, 0x03, 0x13}, 0x01, 0x81, 0x34, 0x03, 0x02, 0x35},
        {"RLA", {0x27, 0x37, 0x2F, 0x3F, 0x3B, 0x23, 0x33}, 0xF0, 0x81, 0x35, 0x00, 0x03, 0x37},
        {"LSE", {0x47, 0x57, 0x4F, 0x5F, 0x5B, 0x43, 0x53}, 0x0F, 0x03, 0x34, 0x0E, 0x01, 0x35},
        {"RRA", {0x67, 0x77, 0x6F, 0x7F, 0x7B, 0x63, 0x73}, 0x10, 0x03, 0x34, 0x12, 0x01, 0x34},
        {"RRA decimal", {0x67, 0x6F, 0x63}, 0x19, 0x02, 0x3D, 0x00, 0x81, 0xBD},
        {"DCM", {0xC7, 0xD7, 0xCF, 0xDF, 0xDB, 0xC3, 0xD3}, 0x05, 0x06, 0x34, 0x05, 0x05, 0x37},
        {"DCM below", {0xC7, 0xCF}, 0x05, 0x00, 0x34, 0x05, 0xFF, 0x34},
        {"INS", {0xE7, 0xF7, 0xEF, 0xFF, 0xFB, 0xE3, 0xF3}, 0x10, 0x04, 0x35, 0x0B, 0x05, 0x35},
        {"INS decimal", {0xE7, 0xEF, 0xF3}, 0x10, 0x00, 0x3D, 0x09, 0x01, 0x3D},
    };
    for (const Case &c : cases)
        for (uint8_t op : c.opcodes) {
            SCOPED_TRACE(std::string(c.name) + " opcode " + std::to_string(op));
            SetUp();
            uint16_t target = IsZeroPageMode(op) ? 0x0030 : 0x3330;
            PlaceOperand(op, target, 4);
            MEMORY_space[target] = c.m;
            CPU_regA = c.a;
            SetP(c.p);
            Step();
            EXPECT_EQ(CPU_regA, c.wantA);
            EXPECT_EQ(MEMORY_space[target], c.wantM);
            EXPECT_EQ(CPU_regP, c.wantP);
        }
}

TEST_F(CpuTest, UndocumentedImmediatesAndLoads)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint8_t a, x, s, p, m;   // m: byte at $3330 (LAS) or $0030/$3330 (LAX)
        uint8_t wantA, wantX, wantS, wantP;
    };
    const Case cases[] = {
        {"ANC $0B", {0x0B, 0x81}, 0xF0, 0, 0xFF, 0x34, 0, 0x80, 0, 0xFF, 0xB5},
        {"ANC $2B", {0x2B, 0x7F}, 0xF0, 0, 0xFF, 0x35, 0, 0x70, 0, 0xFF, 0x34},
        {"ALR", {0x4B, 0x03}, 0xFF, 0, 0xFF, 0x34, 0, 0x01, 0, 0xFF, 0x35},
        {"ARR binary", {0x6B, 0x80}, 0xFF, 0, 0xFF, 0x34, 0, 0x40, 0, 0xFF, 0x75},
        {"ARR binary carry in", {0x6B, 0xFF}, 0xFF, 0, 0xFF, 0x35, 0, 0xFF, 0, 0xFF, 0xB5},
        {"ARR decimal fixes both digits", {0x6B, 0xFF}, 0xFF, 0, 0xFF, 0x3C, 0, 0xD5, 0, 0xFF, 0x3D},
        {"ARR decimal no fix", {0x6B, 0xFF}, 0x22, 0, 0xFF, 0x3D, 0, 0x91, 0, 0xFF, 0xBC},
        {"ANE", {0x8B, 0x1C}, 0xFF, 0xF3, 0xFF, 0x34, 0, 0xF3, 0xF3, 0xFF, 0x34},
        // The flags come from A AND X AND #imm, which is 0 here.
        {"ANE flags from the immediate", {0x8B, 0x00}, 0x80, 0x80, 0xFF, 0x34, 0, 0x80, 0x80, 0xFF, 0x36},
        {"ANX", {0xAB, 0x3C}, 0xF0, 0x00, 0xFF, 0x34, 0, 0x30, 0x30, 0xFF, 0x34},
        {"SBX keeps V", {0xCB, 0x10}, 0xF0, 0x3F, 0xFF, 0x74, 0, 0xF0, 0x20, 0xFF, 0x75},
        {"SBX borrows", {0xCB, 0x40}, 0xF0, 0x3F, 0xFF, 0x35, 0, 0xF0, 0xF0, 0xFF, 0xB4},
        {"LAS", {0xBB, 0x30, 0x33}, 0, 0, 0xF0, 0x34, 0x3F, 0x30, 0x30, 0x30, 0x34},
        {"LAX abs", {0xAF, 0x30, 0x33}, 0, 0, 0xFF, 0x34, 0x80, 0x80, 0x80, 0xFF, 0xB4},
        {"LAX zp", {0xA7, 0x30}, 0, 0, 0xFF, 0x34, 0x00, 0x00, 0x00, 0xFF, 0x36},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        placeCode(c.code);
        MEMORY_space[0x0030] = MEMORY_space[0x3330] = c.m;
        CPU_regA = c.a;
        CPU_regX = c.x;
        CPU_regY = 0;
        CPU_regS = c.s;
        SetP(c.p);
        Step();
        EXPECT_EQ(CPU_regA, c.wantA);
        EXPECT_EQ(CPU_regX, c.wantX);
        EXPECT_EQ(CPU_regS, c.wantS);
        EXPECT_EQ(CPU_regP, c.wantP);
    }
}

TEST_F(CpuTest, UndocumentedStoresAndTheHighByteRule)
{
    struct Case {
        const char *name;
        uint8_t opcode;
        uint16_t target;
        uint8_t a, index;   // X = Y = index
        uint8_t want;
        uint8_t wantS;
    };
    // With index $C4 the base is $7E6C, so the high byte plus one is $7F.
    const Case cases[] = {
        {"SAX zp", 0x87, 0x0030, 0xF6, 0x06, 0x06, 0xFF},
        {"SAX zp,Y", 0x97, 0x0030, 0xF6, 0x06, 0x06, 0xFF},
        {"SAX abs", 0x8F, 0x3330, 0xF6, 0x06, 0x06, 0xFF},
        {"SAX (zp,X)", 0x83, 0x3330, 0xF6, 0x06, 0x06, 0xFF},
        {"SHA (zp),Y", 0x93, 0x7F30, 0xFF, 0xC4, 0x44, 0xFF},
        {"SHA abs,Y", 0x9F, 0x7F30, 0x0F, 0xC4, 0x04, 0xFF},
        {"SHS abs,Y", 0x9B, 0x7F30, 0xFF, 0xC4, 0x44, 0xC4},
        {"SHY abs,X", 0x9C, 0x7F30, 0x00, 0xC4, 0x44, 0xFF},
        {"SHX abs,Y", 0x9E, 0x7F30, 0x00, 0xC4, 0x44, 0xFF},
        // A base in page $FF ANDs with 0.
        {"SHX with base $FFxx", 0x9E, 0xFF30, 0x00, 0x20, 0x00, 0xFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        PlaceOperand(c.opcode, c.target, c.index);
        MEMORY_space[c.target] = 0xAA;
        CPU_regA = c.a;
        Step();
        EXPECT_EQ(MEMORY_space[c.target], c.want);
        EXPECT_EQ(CPU_regS, c.wantS);
        EXPECT_EQ(CPU_regP, 0x34);
    }
}

TEST_F(CpuTest, UndocumentedStoresFollowTheAttributes)
{
    struct Case { uint8_t opcode; uint16_t target; bool hardware; };
    const Case cases[] = {{0x9C, 0x5010, false}, {0x9E, 0x5010, false}, {0x8F, 0x5010, false},
                          {0x9F, 0xD010, true}, {0x8F, 0xD20A, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode);
        SetUp();
        MEMORY_SetAttr(0x5000, 0x50FF, MEMORY_ROM);
        MEMORY_space[c.target] = 0x11;
        PlaceOperand(c.opcode, c.target, 0x00);
        CPU_regA = 0xFF;
        Step();
        EXPECT_EQ(hwLog.size(), c.hardware ? 1u : 0u);
        if (c.hardware)
            EXPECT_TRUE(hwLog[0].write && hwLog[0].address == c.target);
        else
            EXPECT_EQ(MEMORY_space[c.target], 0x11);
    }
}

TEST_F(CpuTest, NopFormsTouchNoMemory)
{
    const uint8_t nops[] = {0x80, 0x82, 0x89, 0xC2, 0xE2, 0x04, 0x44, 0x64, 0x14, 0x34, 0x54, 0x74,
                            0xD4, 0xF4, 0x0C, 0x1C, 0x3C, 0x5C, 0x7C, 0xDC, 0xFC, 0x1A, 0x3A, 0x5A,
                            0x7A, 0xDA, 0xFA, 0xEA};
    for (uint8_t op : nops) {
        SCOPED_TRACE(op);
        SetUp();
        Code({op, 0x1A, 0xD0});   // an absolute operand would be COLBK
        CPU_regA = 0x12;
        SetP(0xF5);
        Step();
        EXPECT_TRUE(hwLog.empty());
        EXPECT_EQ(CPU_regA, 0x12);
        EXPECT_EQ(CPU_regP, 0xF5);
        EXPECT_EQ(CPU_regPC, ORIGIN + (CPU_opcodeClass[op] & 3));
    }
}

// ---------------------------------------------------------------------------
// Read-modify-write on hardware

TEST_F(CpuTest, ReadModifyWriteOnColbkWritesTheOldValueFirst)
{
    struct Case { const char *name; std::vector<uint8_t> code; uint16_t address; int writes; };
    const Case cases[] = {
        {"INC COLBK", {0xEE, 0x1A, 0xD0}, 0xD01A, 2},
        {"ASL COLBK mirror", {0x0E, 0x3A, 0xD0}, 0xD03A, 2},
        {"DCM COLBK in the $C0 page", {0xCF, 0x1A, 0xC0}, 0xC01A, 2},
        {"INC PRIOR", {0xEE, 0x1B, 0xD0}, 0xD01B, 1},
        {"INC a POKEY register", {0xEE, 0x1A, 0xD2}, 0xD21A, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        MEMORY_SetAttr(0xC000, 0xC0FF, MEMORY_HARDWARE);
        hwReadValue = 0x40;
        placeCode(c.code);
        ANTIC_line_cycle = 10;
        CPU_RunToCycle(11);
        ASSERT_EQ(hwLog.size(), 1u + c.writes);
        EXPECT_FALSE(hwLog[0].write);
        const HwAccess &last = hwLog.back();
        EXPECT_TRUE(last.write);
        EXPECT_EQ(last.cycle, 16);   // the instruction's cycles are charged up front
        EXPECT_EQ(last.value, c.code[0] == 0x0E ? 0x80 : c.code[0] == 0xCF ? 0x3F : 0x41);
        if (c.writes == 2) {
            EXPECT_EQ(hwLog[1].value, 0x40);
            EXPECT_EQ(hwLog[1].cycle, 15);
        }
        EXPECT_EQ(ANTIC_line_cycle, 16);
    }
}

TEST_F(CpuTest, ZeroPageReadModifyWriteNeverReachesHardware)
{
    Code({0xE6, 0x1A});   // INC $1A
    MEMORY_space[0x1A] = 0x07;
    Step();
    EXPECT_EQ(MEMORY_space[0x1A], 0x08);
    EXPECT_TRUE(hwLog.empty());
}

TEST_F(CpuTest, WritesToRomAreIgnoredButFlagsFollow)
{
    MEMORY_SetAttr(0xE000, 0xEFFF, MEMORY_ROM);
    MEMORY_space[0xE000] = 0xFF;
    Code({0xEE, 0x00, 0xE0, 0x8D, 0x01, 0xE0});   // INC $E000; STA $E001
    CPU_regA = 0x55;
    Step();
    EXPECT_EQ(MEMORY_space[0xE000], 0xFF);
    EXPECT_EQ(CPU_regP & CPU_Z_FLAG, CPU_Z_FLAG);
    Step();
    EXPECT_EQ(MEMORY_space[0xE001], 0x00);
}

// ---------------------------------------------------------------------------
// The run loop

TEST_F(CpuTest, InstructionStartedBeforeTheLimitCompletesAndCarriesOver)
{
    Code({0xAD, 0x00, 0x30, 0xEA});   // LDA $3000 (4 cycles); NOP
    ANTIC_line_cycle = 113;
    CPU_RunToCycle(ANTIC_LINE_CYCLES);
    EXPECT_EQ(CPU_regPC, ORIGIN + 3);
    EXPECT_EQ(ANTIC_line_cycle, 117);
    ANTIC_line_cycle -= ANTIC_LINE_CYCLES;   // as ANTIC does at the end of the line
    CPU_RunToCycle(4);
    EXPECT_EQ(CPU_regPC, ORIGIN + 4);
    EXPECT_EQ(ANTIC_line_cycle, 5);
}

// Without the monitor's hooks a JMP to itself passes over the rest of the run
// at once (also a run that starts on it); with a hook armed (a breakpoint
// nothing reaches) every one is executed. All must leave the same cycle,
// count, jump records and history, also when the spin is entered late, ends
// on an odd cycle, outlasts the rings or goes on in a second run.
TEST_F(CpuTest, JmpToItselfSpinsAsIfEachWasExecuted)
{
    struct Case { const char *name; std::vector<uint8_t> code; int start, limit, again = 0; };
    const Case cases[] = {
        {"one short of the limit", {0x4C, 0x00, 0x20}, 110, 114},
        {"whole line", {0x4C, 0x00, 0x20}, 0, 114},
        {"past the jump ring", {0x4C, 0x00, 0x20}, 0, 3000},
        {"entered after other code", {0xEA, 0xA9, 0x07, 0x4C, 0x03, 0x20}, 1, 113},
        {"two jumps in turn", {0x4C, 0x03, 0x20, 0x4C, 0x00, 0x20}, 0, 100},
        {"nothing left of the run", {0x4C, 0x00, 0x20}, 114, 114},
        {"a second run goes on", {0x4C, 0x00, 0x20}, 0, 20, 79},
        {"a second run past the ring", {0xEA, 0x4C, 0x01, 0x20}, 3, 40, 200},
    };
    struct Result {
        int cycle;
        uint16_t pc;
        uint32_t count;
        int jumpsIndex;
        std::vector<uint16_t> jumps;
        std::vector<int> history;   // PC, A and position of the entries this run made, oldest first
        bool operator==(const Result &) const = default;
    };
    auto run = [this](const Case &c, bool hooks, bool history) {
        SetUp();
        placeCode(c.code);
        CPU_breakOn = hooks;
        CPU_breakAddr = 0x9000;
        CPU_historyOn = history;
        CPU_monitorInUse = history;
        std::fill(CPU_jumps, CPU_jumps + CPU_JUMPS_SIZE, 0);
        CPU_jumpsIndex = 5;
        std::fill(CPU_instructionCount, CPU_instructionCount + 256, 0);
        ANTIC_line_cycle = c.start;
        CPU_RunToCycle(c.limit);
        if (c.again)
            CPU_RunToCycle(c.again);
        CPU_SyncHistory();
        CPU_historyOn = true;
        CPU_monitorInUse = false;
        CPU_breakOn = false;
        Result r{ANTIC_line_cycle, CPU_regPC, CPU_instructionCount[0x4C], CPU_jumpsIndex,
                 std::vector<uint16_t>(CPU_jumps, CPU_jumps + CPU_JUMPS_SIZE), {}};
        long executed = 0;
        for (uint32_t n : CPU_instructionCount)
            executed += n;
        const int made = history ? static_cast<int>(std::min<long>(executed, CPU_HISTORY_SIZE)) : 0;
        for (int i = made; i > 0; i--) {
            const CpuHistoryEntry &h = CPU_history[(CPU_historyIndex - i) & (CPU_HISTORY_SIZE - 1)];
            r.history.insert(r.history.end(), {h.pc, h.a, h.position});
        }
        return r;
    };
    for (const auto &c : cases) {
        Result stepped = run(c, true, true);
        EXPECT_GE(stepped.cycle, c.limit) << c.name;
        for (bool history : {true, false}) {
            Result spun = run(c, false, history);
            if (!history)
                spun.history = stepped.history;
            EXPECT_EQ(spun.cycle, stepped.cycle) << c.name << (history ? " with history" : "");
            EXPECT_EQ(spun.count, stepped.count) << c.name << (history ? " with history" : "");
            EXPECT_TRUE(spun == stepped) << c.name << (history ? " with history" : "");
        }
    }
}

// A loop that waits on memory without writing is passed over once it has been
// seen to come round with the same registers. Run over many lines, with an
// interrupt between two of them that may change what it waits for, every
// case must end as with a hook armed (every instruction executed): cycle,
// registers, memory and the count of each opcode.
TEST_F(CpuTest, WaitingLoopsRunAsIfEachInstructionWasExecuted)
{
    struct Case {
        const char *name;
        uint16_t at;
        std::vector<uint8_t> code;
        std::vector<uint8_t> handler;   // the NMI's code at $3000, taken after line 5; empty: none
        int lines;
    };
    // The OS's key wait: BRKKEY clear breaks out, else CH is read until a key comes.
    const std::vector<uint8_t> keyWait = {0xA5, 0x11, 0xD0, 0x03, 0x4C, 0x04, 0x20, 0xAD, 0xFC, 0x02,
                                          0xC9, 0xFF, 0xF0, 0xF2, 0x8D, 0x00, 0x06, 0x4C, 0x11, 0x20};
    const std::vector<uint8_t> sixteenNops(16, 0xEA);
    std::vector<uint8_t> longLoop = sixteenNops;
    longLoop.insert(longLoop.end(), {0xA5, 0x80, 0xD0, 0xEE});
    std::vector<Case> cases = {
        {"key wait", ORIGIN, keyWait, {}, 40},
        {"key wait, a key comes", ORIGIN, keyWait, {0xA9, 0x21, 0x8D, 0xFC, 0x02, 0x40}, 12},
        {"key wait, an interrupt that changes nothing", ORIGIN, keyWait, {0xE6, 0x90, 0x40}, 12},
        {"branch back over a page", 0x20FB, {0xAD, 0x00, 0x03, 0xC9, 0x07, 0xD0, 0xF9}, {}, 8},
        {"hardware read", ORIGIN, {0xAD, 0x0B, 0xD4, 0xC9, 0xFF, 0xD0, 0xF9}, {}, 8},
        {"a store in the loop", ORIGIN, {0xA5, 0x80, 0x85, 0x81, 0xD0, 0xFA}, {}, 8},
        {"a register counting", ORIGIN, {0xE8, 0xD0, 0xFD, 0x4C, 0x03, 0x20}, {}, 8},
        {"longer than the watch", ORIGIN, longLoop, {}, 8},
    };
    // A key that comes at the end of a long interrupt which keeps A and
    // leaves X at 0, so that the loop is back with its registers when a
    // later run starts but CH has changed: delays that put the return at
    // every step of the loop.
    for (uint8_t delay = 16; delay < 24; delay++)
        cases.push_back({"key wait, a key comes late", ORIGIN, keyWait,
                         {0x48, 0xA2, delay, 0xCA, 0xD0, 0xFD, 0xA9, 0x21, 0x8D, 0xFC, 0x02, 0x68, 0x40}, 12});
    struct Result {
        int cycle;
        uint16_t pc;
        uint8_t a, x, y, s, p;
        uint8_t result, counter;
        std::vector<uint32_t> counts;
        bool operator==(const Result &) const = default;
    };
    auto run = [this](const Case &c, bool hooks) {
        SetUp();
        Code({});
        std::copy(c.code.begin(), c.code.end(), MEMORY_space + c.at);
        CPU_regPC = c.at;
        std::copy(c.handler.begin(), c.handler.end(), MEMORY_space + 0x3000);
        Vector(0xFFFA, 0x3000);
        MEMORY_space[0x11] = 0x80;
        MEMORY_space[0x2FC] = 0xFF;
        MEMORY_space[0x80] = 1;
        CPU_breakOn = hooks;
        CPU_breakAddr = 0x9000;
        std::fill(CPU_instructionCount, CPU_instructionCount + 256, 0);
        ANTIC_line_cycle = 3;
        for (int line = 0; line < c.lines; line++) {
            CPU_RunToCycle(ANTIC_LINE_CYCLES);
            ANTIC_line_cycle -= ANTIC_LINE_CYCLES;
            if (line == 5 && !c.handler.empty())
                CPU_TakeNmi();
        }
        CPU_breakOn = false;
        CPU_PackFlags();
        return Result{ANTIC_line_cycle, CPU_regPC, CPU_regA, CPU_regX, CPU_regY, CPU_regS, CPU_regP,
                      MEMORY_space[0x600], MEMORY_space[0x90],
                      std::vector<uint32_t>(CPU_instructionCount, CPU_instructionCount + 256)};
    };
    for (const Case &c : cases) {
        Result stepped = run(c, true);
        Result passed = run(c, false);
        EXPECT_EQ(passed.cycle, stepped.cycle) << c.name;
        EXPECT_EQ(passed.pc, stepped.pc) << c.name;
        EXPECT_TRUE(passed == stepped) << c.name;
    }
}

TEST_F(CpuTest, WsyncHaltResumesAtTheWsyncPoint)
{
    static int beamMap[128];
    for (int i = 0; i < 128; i++)
        beamMap[i] = i * 3 / 4;   // a rendered line: 106 falls at CPU cycle 79
    struct Case {
        const char *name;
        bool rendered;
        int delay, limit;
        bool halted;
        int instructions, endCycle;
    };
    const Case cases[] = {
        {"limit below the resume point", false, 0, 105, true, 0, 105},
        {"limit at the resume point", false, 0, 106, false, 0, 106},
        {"resumes at 106", false, 0, 108, false, 1, 108},
        {"delay pushes the resume point", false, 1, 106, true, 0, 106},
        {"resumes at 107 with the delay", false, 1, 108, false, 1, 109},
        {"rendered line resumes by the map", true, 0, 80, false, 1, 81},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (int i = 0; i < 64; i++)
            MEMORY_space[ORIGIN + i] = 0xEA;
        const int *savedMap = ANTIC_beam_to_cpu;
        ANTIC_beam_to_cpu = beamMap;
        ANTIC_drawn_to = c.rendered ? 12 : ANTIC_IDLE_POS;
        ANTIC_wsync_halt = true;
        ANTIC_wsync_delay = c.delay;
        ANTIC_line_cycle = c.limit;   // ANTIC leaves the halted CPU at the old limit
        CPU_RunToCycle(c.limit);
        ANTIC_beam_to_cpu = savedMap;
        ANTIC_drawn_to = ANTIC_IDLE_POS;
        EXPECT_EQ(ANTIC_wsync_halt, c.halted);
        EXPECT_EQ(CPU_regPC, ORIGIN + c.instructions);
        EXPECT_EQ(ANTIC_line_cycle, c.endCycle);
        if (!c.halted) {
            EXPECT_EQ(ANTIC_wsync_delay, 0);
        }
    }
}

TEST_F(CpuTest, HardwareWriteThatMovesTheCycleEndsTheRun)
{
    // STA WSYNC: ANTIC's write handler moves the CPU to the limit when it
    // halts it; the CPU must carry on from there, not from its own count.
    Code({0x8D, 0x0A, 0xD4, 0xEA, 0xEA});
    hwWriteMovesCycleTo = 100;
    ANTIC_line_cycle = 0;
    CPU_RunToCycle(100);
    hwWriteMovesCycleTo = -1;
    ASSERT_EQ(hwLog.size(), 1u);
    EXPECT_EQ(hwLog[0].address, 0xD40A);
    EXPECT_EQ(hwLog[0].cycle, 4);
    EXPECT_EQ(CPU_regPC, ORIGIN + 3);
    EXPECT_EQ(ANTIC_line_cycle, 100);
}

// ---------------------------------------------------------------------------
// Interrupts

TEST_F(CpuTest, IrqIsTakenRightAfterCliPlpAndRti)
{
    struct Case { const char *name; uint8_t opcode; uint8_t pulledP; uint16_t ret; };
    const Case cases[] = {
        {"CLI", 0x58, 0, ORIGIN + 1},
        {"PLP", 0x28, 0x30, ORIGIN + 1},
        {"RTI", 0x40, 0x30, 0x4000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Vector(0xFFFE, 0x6000);
        Code({c.opcode});
        // A frame for PLP / RTI: P, then the return address $4000.
        CPU_regS = 0xFC;
        MEMORY_space[0x1FD] = c.pulledP;
        MEMORY_space[0x1FE] = 0x00;
        MEMORY_space[0x1FF] = 0x40;
        SetP(0x34);
        CPU_irqLine = 1;
        // A limit just past the instruction: the IRQ fits, nothing after it.
        ANTIC_line_cycle = 0;
        CPU_RunToCycle(CPU_cycleTable[c.opcode] + 1);
        EXPECT_EQ(ANTIC_line_cycle, CPU_cycleTable[c.opcode] + 7);
        EXPECT_EQ(CPU_regPC, 0x6000);
        EXPECT_EQ(CPU_regP & CPU_I_FLAG, CPU_I_FLAG);
        // The pushed P has B clear and I clear; the pushed address resumes.
        uint8_t pushedP = MEMORY_space[0x100 + CPU_regS + 1];
        EXPECT_EQ(pushedP & (CPU_B_FLAG | CPU_I_FLAG | 0x20), 0x20);
        EXPECT_EQ(StackWord(2), c.ret);
    }
}

TEST_F(CpuTest, IrqWaitsWhileMasked)
{
    Vector(0xFFFE, 0x6000);
    Code({0xEA, 0x78});   // NOP; SEI
    CPU_irqLine = 1;
    SetP(0x34);
    Step();
    EXPECT_EQ(CPU_regPC, ORIGIN + 1);
    // Unmasked at the start of a run: taken before any instruction.
    SetP(0x30);
    Code({0xEA});
    EXPECT_EQ(Step(), 7);
    EXPECT_EQ(CPU_regPC, 0x6000);
}

TEST_F(CpuTest, CliAtTheLimitDefersTheIrqToTheNextRun)
{
    Vector(0xFFFE, 0x6000);
    Code({0x58});
    CPU_irqLine = 1;
    ANTIC_line_cycle = 0;
    CPU_RunToCycle(2);   // CLI ends exactly at the limit
    EXPECT_EQ(CPU_regPC, ORIGIN + 1);
    ANTIC_line_cycle = 0;
    CPU_RunToCycle(0);   // no time left: still pending
    EXPECT_EQ(CPU_regPC, ORIGIN + 1);
    CPU_RunToCycle(1);
    EXPECT_EQ(CPU_regPC, 0x6000);
}

TEST_F(CpuTest, SeiCliInsideTheHandlerReentersAtOnce)
{
    Vector(0xFFFE, 0x6000);
    Code({0x78, 0x58}, 0x6000);   // SEI; CLI
    Code({0xEA});
    CPU_irqLine = 1;
    SetP(0x30);
    ANTIC_line_cycle = 0;
    CPU_RunToCycle(8);   // the IRQ, then SEI
    EXPECT_EQ(CPU_regPC, 0x6001);
    uint8_t depth = CPU_regS;
    ANTIC_line_cycle = 0;
    CPU_RunToCycle(3);   // CLI: the line is still asserted, so in again
    EXPECT_EQ(CPU_regPC, 0x6000);
    EXPECT_EQ(CPU_regS, static_cast<uint8_t>(depth - 3));
}

TEST_F(CpuTest, NmiPushesStateAndUsesItsVector)
{
    Vector(0xFFFA, 0x7000);
    CPU_regPC = 0x1234;
    SetP(0x35 | CPU_N_FLAG);
    ANTIC_line_cycle = 20;
    CPU_TakeNmi();
    EXPECT_EQ(CPU_regPC, 0x7000);
    EXPECT_EQ(ANTIC_line_cycle, 27);
    EXPECT_EQ(CPU_regS, 0xFC);
    EXPECT_EQ(MEMORY_space[0x1FD], (0xB5 & ~CPU_B_FLAG) | 0x20);
    EXPECT_EQ(StackWord(2), 0x1234);
    EXPECT_EQ(CPU_regP & CPU_I_FLAG, CPU_I_FLAG);
    EXPECT_EQ(CPU_returnDepth, 1);
}

TEST_F(CpuTest, BrkInterruptsOrStopsInTheMonitor)
{
    Vector(0xFFFE, 0x6000);
    Code({0x00, 0xFF, 0xEA});
    SetP(0x30 | CPU_C_FLAG);
    EXPECT_EQ(Step(), 7);
    EXPECT_EQ(CPU_regPC, 0x6000);
    EXPECT_EQ(StackWord(2), ORIGIN + 2);
    EXPECT_EQ(MEMORY_space[0x1FD], 0x31);   // B set in the pushed copy
    EXPECT_EQ(CPU_regP & CPU_I_FLAG, CPU_I_FLAG);
    EXPECT_EQ(CPU_returnDepth, 1);
    EXPECT_EQ(stops, 0);

    SetUp();
    Code({0x00, 0xFF, 0xEA});
    MEMORY_space[0x1FD] = MEMORY_space[0x1FE] = MEMORY_space[0x1FF] = 0xEE;
    CPU_brkBreaks = true;
    Step();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(CPU_brkHit);
    EXPECT_EQ(CPU_regPC, ORIGIN + 1);
    EXPECT_EQ(CPU_regS, 0xFF);
    EXPECT_EQ(MEMORY_space[0x1FF], 0xEE);
}

// ---------------------------------------------------------------------------
// Escapes and CIM

uint16_t escapePc;
void escapeHandler()
{
    escapePc = CPU_regPC;
    CPU_regA = 0x99;
    CPU_regP |= CPU_C_FLAG;
    CPU_UnpackFlags();
}

TEST_F(CpuTest, ValidEscapesRunTheHandler)
{
    escapePc = 0;
    ESC_Install(0x3000, 0x42, escapeHandler);
    MEMORY_space[0x3002] = 0xEA;
    CPU_regPC = 0x3000;
    SetP(0x34);
    Step();
    EXPECT_EQ(escapePc, 0x3002);
    EXPECT_EQ(CPU_regPC, 0x3002);
    EXPECT_EQ(CPU_regA, 0x99);
    EXPECT_EQ(CPU_regP & CPU_C_FLAG, CPU_C_FLAG);

    // The returning form leaves through an RTS to the caller.
    SetUp();
    escapePc = 0;
    ESC_InstallReturning(0x3100, 0x43, escapeHandler);
    Code({0x20, 0x00, 0x31, 0xEA});   // JSR $3100
    Step();
    EXPECT_EQ(CPU_returnDepth, 1);
    Step();
    EXPECT_EQ(escapePc, 0x3102);
    EXPECT_EQ(CPU_regPC, ORIGIN + 3);
    EXPECT_EQ(CPU_regS, 0xFF);
    EXPECT_EQ(CPU_returnDepth, 0);
    EXPECT_EQ(stops, 0);
}

TEST_F(CpuTest, InvalidEscapesStopTheMachine)
{
    struct Case { const char *name; std::vector<uint8_t> code; };
    const Case cases[] = {
        {"unregistered code", {0xF2, 0x77, 0xEA}},
        {"code met at the wrong address", {0xF2, 0x44, 0xEA}},
        {"returning form, unregistered", {0xD2, 0x77, 0xEA}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ESC_Install(0x3000, 0x44, escapeHandler);
        escapePc = 0;
        placeCode(c.code);
        ANTIC_line_cycle = 0;
        CPU_RunToCycle(50);
        EXPECT_EQ(escapePc, 0);
        EXPECT_NE(g_emuState & EMU_STOPPED, 0);
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(CPU_regPC, ORIGIN + 2);   // nothing ran past the escape
        EXPECT_EQ(CPU_regS, 0xFF);
        EXPECT_GE(ANTIC_line_cycle, 50);
        ESC_RemoveAll();
    }
}

TEST_F(CpuTest, CimStopsTheMachineAtTheOpcode)
{
    for (uint8_t op : {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2}) {
        SCOPED_TRACE(op);
        SetUp();
        Code({op, 0xEA});
        ANTIC_line_cycle = 0;
        CPU_RunToCycle(100);
        EXPECT_TRUE(CPU_cimHit);
        EXPECT_NE(g_emuState & EMU_STOPPED, 0);
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(CPU_regPC, ORIGIN);
        EXPECT_GE(ANTIC_line_cycle, 100);
    }
}

uint16_t continueAt;
void continueFromMonitor()
{
    stops++;
    g_emuState &= ~EMU_STOPPED;
    CPU_regPC = continueAt;
}

TEST_F(CpuTest, CimContinuesWhereTheMonitorLeavesPc)
{
    Host_Stop = continueFromMonitor;
    continueAt = 0x2100;
    Code({0xE8}, 0x2100);   // INX
    Code({0x02});
    ANTIC_line_cycle = 0;
    CPU_RunToCycle(3);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(CPU_regPC, 0x2101);
    EXPECT_EQ(CPU_regX, 1);
}

// ---------------------------------------------------------------------------
// Monitor hooks

struct TableCase {
    const char *name;
    uint16_t pc;
    uint8_t a, x;
    bool fires;
};

TEST_F(CpuTest, BreakpointTableExampleLine)
{
    // PC>=203f A<3a OR PC=3a7f X<>0
    const CpuBreakEntry line[] = {{0x16, 1, 0x203F}, {0x19, 1, 0x3A}, {1, 1, 0}, {0x12, 1, 0x3A7F}, {0x25, 1, 0}};
    const TableCase cases[] = {
        {"first group holds", 0x2040, 0x39, 0, true},
        {"first group holds at its bound", 0x203F, 0x00, 0, true},
        {"A fails, second group fails", 0x2040, 0x3A, 0x01, false},
        {"PC fails, second group fails", 0x2000, 0x00, 0x01, false},
        {"second group holds", 0x3A7F, 0x50, 0x01, true},
        {"second group fails on X", 0x3A7F, 0x50, 0x00, false},
        {"both groups hold", 0x3A7F, 0x10, 0x01, true},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::copy(std::begin(line), std::end(line), CPU_breakTable);
        CPU_breakTableCount = 5;
        CPU_breakTableOn = true;
        Code({0xEA}, c.pc);
        CPU_regA = c.a;
        CPU_regX = c.x;
        Step();
        EXPECT_EQ(stops, c.fires ? 1 : 0);
        EXPECT_EQ(CPU_breakTableFired, c.fires);
        EXPECT_EQ(CPU_regPC, c.pc + 1);   // the instruction runs after the monitor
    }
}

TEST_F(CpuTest, BreakpointTableAccessFlagsAndDisabledEntries)
{
    struct Case {
        const char *name;
        std::vector<CpuBreakEntry> entries;
        std::vector<uint8_t> code;
        uint8_t p;
        bool fires;
    };
    const Case cases[] = {
        {"WRITE= on a store", {{0x82, 1, 0x3000}}, {0x8D, 0x00, 0x30}, 0x34, true},
        {"WRITE= on a load", {{0x82, 1, 0x3000}}, {0xAD, 0x00, 0x30}, 0x34, false},
        {"READ= on a load", {{0x42, 1, 0x3000}}, {0xAD, 0x00, 0x30}, 0x34, true},
        {"ACCESS>= on a read-modify-write", {{0xC6, 1, 0x2FFF}}, {0xEE, 0x00, 0x30}, 0x34, true},
        {"READ on an (zp),Y address", {{0x42, 1, 0x3005}}, {0xB1, 0x80}, 0x34, true},
        {"READ= on zp,X wrapped", {{0x42, 1, 0x0010}}, {0xB5, 0xF8}, 0x34, true},
        {"JMP absolute reads nothing", {{0xC2, 1, 0x3000}}, {0x4C, 0x00, 0x30}, 0x34, false},
        {"SETC", {{13, 1, 0}}, {0xEA}, 0x35, true},
        {"CLRC", {{12, 1, 0}}, {0xEA}, 0x35, false},
        {"SETD CLRN", {{7, 1, 0}, {2, 1, 0}}, {0xEA}, 0x3C, true},
        {"disabled entry is passed over", {{13, 0, 0}, {2, 1, 0}}, {0xEA}, 0x34, true},
        {"disabled OR does not end a group", {{10, 1, 0}, {1, 0, 0}, {3, 1, 0}}, {0xEA}, 0x34, false},
        {"failed group resumes after a disabled OR", {{11, 1, 0}, {1, 0, 0}, {2, 1, 0}}, {0xEA}, 0x34, true},
        {"S=", {{0x32, 1, 0x01FF}}, {0xEA}, 0x34, true},
        {"Y<>", {{0x2D, 1, 0}}, {0xEA}, 0x34, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::copy(c.entries.begin(), c.entries.end(), CPU_breakTable);
        CPU_breakTableCount = static_cast<int>(c.entries.size());
        CPU_breakTableOn = true;
        placeCode(c.code);
        MEMORY_space[0x80] = 0x00;
        MEMORY_space[0x81] = 0x30;
        CPU_regX = 0x18;
        CPU_regY = 0x05;
        SetP(c.p);
        Step();
        EXPECT_EQ(stops, c.fires ? 1 : 0);
    }
    // Off: nothing is evaluated.
    SetUp();
    CPU_breakTable[0] = {13, 1, 0};
    CPU_breakTableCount = 1;
    CPU_breakTableOn = false;
    Code({0xEA});
    SetP(0x35);
    Step();
    EXPECT_EQ(stops, 0);
}

uint16_t pcAtStop;
void recordStop()
{
    stops++;
    pcAtStop = CPU_regPC;
}

TEST_F(CpuTest, BreakAddressAndScanlineBreak)
{
    Host_Stop = recordStop;
    Code({0xEA, 0xEA, 0xEA});
    CPU_breakAddr = ORIGIN + 1;
    CPU_breakOn = true;
    ANTIC_line_cycle = 0;
    CPU_RunToCycle(6);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(pcAtStop, ORIGIN + 1);
    EXPECT_EQ(CPU_regPC, ORIGIN + 3);

    // Switched off, the address is ignored.
    SetUp();
    Host_Stop = recordStop;
    Code({0xEA, 0xEA});
    CPU_breakAddr = ORIGIN;
    Step();
    EXPECT_EQ(stops, 0);

    SetUp();
    Host_Stop = recordStop;
    Code({0xEA, 0xEA});
    ANTIC_scanline = 40;
    CPU_ybreak = 41;
    Step();
    EXPECT_EQ(stops, 0);
    CPU_ybreak = 40;
    Step();
    EXPECT_EQ(stops, 1);
    // A flashed line (1000 and up) never breaks.
    CPU_ybreak = 1040;
    Step();
    EXPECT_EQ(stops, 1);
    ANTIC_scanline = 0;
}

TEST_F(CpuTest, BreakOnReturnStopsAfterTheOutermostReturn)
{
    Host_Stop = recordStop;
    // JSR $2100 ; NOP   $2100: JSR $2200 ; RTS   $2200: RTS
    Code({0x20, 0x00, 0x21, 0xEA});
    Code({0x20, 0x00, 0x22, 0x60}, 0x2100);
    Code({0x60}, 0x2200);
    CPU_regPC = ORIGIN;
    Step();   // into $2100: depth 1
    CPU_returnDepth = 0;   // the monitor's R command counts from here
    CPU_breakOnReturn = true;
    Step();   // JSR $2200: depth 1
    Step();   // RTS: depth 1 -> 0, no break yet
    EXPECT_EQ(stops, 0);
    Step();   // RTS at depth 0: breaks once it is done
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(pcAtStop, ORIGIN + 3);
    EXPECT_EQ(CPU_returnDepth, -1);
    EXPECT_FALSE(CPU_breakRequest);
}

TEST_F(CpuTest, BreakRequestStopsAfterOneInstruction)
{
    Host_Stop = recordStop;
    Code({0xE8, 0xE8, 0xE8});
    CPU_breakRequest = true;
    ANTIC_line_cycle = 0;
    CPU_RunToCycle(6);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(pcAtStop, ORIGIN + 1);
    EXPECT_EQ(CPU_regX, 3);
}

TEST_F(CpuTest, HistoryKeepsTheLast128InstructionsAcrossRunsAndLines)
{
    // NOPs from ORIGIN: instruction j is at ORIGIN + j. Ten lines of twenty
    // instructions each, more than the ring holds.
    CPU_monitorInUse = true;
    std::fill(MEMORY_space + ORIGIN, MEMORY_space + ORIGIN + 400, 0xEA);
    CPU_regPC = ORIGIN;
    constexpr int PER_LINE = 20, LINES = 10;
    for (int line = 0; line < LINES; line++) {
        ANTIC_scanline = 20 + line;
        ANTIC_line_cycle = 0;
        // Two runs a line, as DMA splits them.
        CPU_RunToCycle(PER_LINE);
        CPU_RunToCycle(2 * PER_LINE);
    }
    ANTIC_scanline = 0;
    CPU_SyncHistory();
    constexpr int TOTAL = PER_LINE * LINES;
    for (int i = 0; i < CPU_HISTORY_SIZE; i++) {
        const int j = TOTAL - CPU_HISTORY_SIZE + i;
        const CpuHistoryEntry &e = CPU_history[(CPU_historyIndex + i) & (CPU_HISTORY_SIZE - 1)];
        ASSERT_EQ(e.pc, ORIGIN + j) << i;
        ASSERT_EQ(e.position, (20 + j / PER_LINE) * 256 + (j % PER_LINE) * 2) << i;
        ASSERT_EQ(e.p, 0x34) << i;
    }
}

TEST_F(CpuTest, HistoryJumpsAndInstructionCounts)
{
    // LDX #$05 ; JMP $2010   $2010: JSR $2020   $2020: DEX
    Code({0xA2, 0x05, 0x4C, 0x10, 0x20});
    Code({0x20, 0x20, 0x20}, 0x2010);
    Code({0xCA}, 0x2020);
    CPU_regPC = ORIGIN;
    CPU_monitorInUse = true;
    CPU_historyIndex = 126;
    CPU_jumpsIndex = 31;
    ANTIC_scanline = 7;
    ANTIC_line_cycle = 3;
    SetP(0x34 | CPU_C_FLAG);
    CPU_RunToCycle(3 + 2 + 3 + 6 + 1);
    ANTIC_scanline = 0;
    CPU_SyncHistory();
    EXPECT_EQ(CPU_historyIndex, 2);   // four records, wrapping the ring
    const CpuHistoryEntry &second = CPU_history[127];
    EXPECT_EQ(second.pc, ORIGIN + 2);
    EXPECT_EQ(second.x, 0x05);
    EXPECT_EQ(second.p, 0x35);
    EXPECT_EQ(second.position, 7 * 256 + 5);
    EXPECT_EQ(CPU_history[1].pc, 0x2020);
    EXPECT_EQ(CPU_history[1].s, 0xFD);
    EXPECT_EQ(CPU_jumps[31], ORIGIN + 2);
    EXPECT_EQ(CPU_jumps[0], 0x2010);
    EXPECT_EQ(CPU_jumpsIndex, 1);
    EXPECT_EQ(CPU_instructionCount[0xA2], 1u);
    EXPECT_EQ(CPU_instructionCount[0xCA], 1u);
    MEMORY_space[0xFFFC] = 0x00;
    MEMORY_space[0xFFFD] = 0x20;
    CPU_Reset();
    EXPECT_EQ(CPU_instructionCount[0xA2], 0u);
}

TEST_F(CpuTest, HistoryIsRecordedOnceTheMonitorIsInUse)
{
    struct Case {
        const char *name;
        void (*arrange)();
        int records;   // of the five INX run
    };
    const Case cases[] = {
        {"nobody has used the monitor", [] {}, 0},
        {"the monitor was entered", [] { CPU_EnterMonitor(); }, 5},
        {"a breakpoint is armed elsewhere", [] {
             CPU_breakAddr = 0x3000;
             CPU_breakOn = true;
         }, 5},
        {"history switched off", [] {
             CPU_monitorInUse = true;
             CPU_historyOn = false;
         }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        placeCode({0xE8, 0xE8, 0xE8, 0xE8, 0xE8});
        std::fill(std::begin(CPU_history), std::end(CPU_history), CpuHistoryEntry{});
        CPU_historyIndex = 0;
        c.arrange();
        stops = 0;
        ANTIC_line_cycle = 0;
        CPU_RunToCycle(10);
        CPU_SyncHistory();
        EXPECT_EQ(CPU_historyIndex, c.records);
        for (int i = 0; i < c.records; i++)
            EXPECT_EQ(CPU_history[i].pc, ORIGIN + i) << i;
        EXPECT_EQ(CPU_regX, 5) << "the program runs the same either way";
        CPU_historyOn = true;
    }
    // A loop that starts unrecorded records from the monitor's entry on.
    SetUp();
    placeCode({0xE8, 0x02});   // INX, then a CIM that enters the monitor
    ANTIC_line_cycle = 0;
    CPU_historyIndex = 0;
    CPU_RunToCycle(4);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(CPU_monitorInUse);
    EXPECT_EQ(CPU_historyIndex, 0);
    // Run on from the crash: the CIM is met again, and recorded now.
    g_emuState = EMU_RUNNING;
    CPU_cimHit = false;
    CPU_RunToCycle(8);
    CPU_SyncHistory();
    ASSERT_GE(CPU_historyIndex, 1);
    EXPECT_EQ(CPU_history[0].pc, ORIGIN + 1);
    EXPECT_EQ(CPU_history[0].x, 1);
}

TEST_F(CpuTest, MonitorHooksArmed)
{
    struct Case {
        const char *name;
        void (*arm)();
        bool armed;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"BREAK", [] { CPU_breakOn = true; }, true},
        {"YBREAK on a line", [] { CPU_ybreak = 100; }, true},
        {"YBREAK flashing a line", [] { CPU_ybreak = 1100; }, false},
        {"breakpoint table", [] {
             CPU_breakTableCount = 1;
             CPU_breakTableOn = true;
         }, true},
        {"breakpoint table off", [] { CPU_breakTableCount = 1; }, false},
        {"trace", [] { CPU_traceOn = true; }, true},
        {"BRK on", [] { CPU_brkBreaks = true; }, true},
        {"break on return", [] { CPU_breakOnReturn = true; }, true},
        {"a step", [] { CPU_breakRequest = true; }, true},
    };
    for (const Case &c : cases) {
        SetUp();
        c.arm();
        EXPECT_EQ(CPU_MonitorHooksArmed(), c.armed) << c.name;
    }
    SetUp();
}

TEST_F(CpuTest, TraceLine)
{
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Code({0x8D, 0x1A, 0xD0});   // STA $D01A
    CPU_regA = 0x0F;
    CPU_regX = 0x01;
    CPU_regY = 0x02;
    SetP(0x34 | CPU_Z_FLAG | CPU_C_FLAG);
    CPU_traceOn = true;
    CPU_traceFile = f;
    ANTIC_scanline = 12;
    ANTIC_line_cycle = 5;
    CPU_RunToCycle(6);
    ANTIC_scanline = 0;
    CPU_traceOn = false;
    CPU_traceFile = nullptr;
    std::rewind(f);
    char line[200] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(line, " 12   5 2000 STA $D01A ;COLBK      ; 4cyc ; A=0f S=ff X=01 Y=02 P=--*B-IZC\n");
}

TEST_F(CpuTest, ResetKeepsAxyAndClearsTheRest)
{
    Vector(0xFFFC, 0x4321);
    CPU_regA = 1;
    CPU_regX = 2;
    CPU_regY = 3;
    CPU_regS = 0x10;
    CPU_irqLine = 1;
    SetP(0xFF);
    CPU_Reset();
    EXPECT_EQ(CPU_regPC, 0x4321);
    EXPECT_EQ(CPU_regP, 0x34);
    EXPECT_EQ(CPU_regS, 0xFF);
    EXPECT_EQ(CPU_irqLine, 0);
    EXPECT_EQ(CPU_regA + CPU_regX + CPU_regY, 6);
}

// ---------------------------------------------------------------------------
// State section

TEST_F(CpuTest, StateSectionRoundTripsInItsOrder)
{
    CPU_regA = 0x11;
    CPU_regS = 0x22;
    CPU_regX = 0x33;
    CPU_regY = 0x44;
    CPU_regPC = 0xBEEF;
    CPU_irqLine = 1;
    SetP(0x30 | CPU_N_FLAG | CPU_D_FLAG | CPU_C_FLAG);
    StateIo out(StateIo::Dir::Save);
    CPU_SaveState(out);
    ASSERT_FALSE(out.failed());
    const std::vector<uint8_t> &data = out.data();
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 6),
              (std::vector<uint8_t>{0x11, 0xB9, 0x22, 0x33, 0x44, 0x01}));
    EXPECT_EQ(data[data.size() - 2], 0xEF);
    EXPECT_EQ(data[data.size() - 1], 0xBE);

    CPU_regA = CPU_regS = CPU_regX = CPU_regY = 0;
    CPU_regPC = 0;
    CPU_irqLine = 0;
    SetP(0x34);
    StateIo in(StateIo::Dir::Load, data);
    CPU_LoadState(in);
    ASSERT_FALSE(in.failed());
    EXPECT_EQ(CPU_regA, 0x11);
    EXPECT_EQ(CPU_regS, 0x22);
    EXPECT_EQ(CPU_regPC, 0xBEEF);
    EXPECT_EQ(CPU_irqLine, 1);
    // The loaded flags drive execution: PHP pushes them back.
    CPU_irqLine = 0;
    Code({0x08});
    Step();
    EXPECT_EQ(MEMORY_space[0x122], 0xB9);
}

TEST_F(CpuTest, TruncatedStateFailsCleanly)
{
    StateIo in(StateIo::Dir::Load, std::vector<uint8_t>{0x11, 0x22});
    CPU_regA = 0x00;
    CPU_regPC = 0x1234;
    CPU_LoadState(in);
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(CPU_regPC, 0x1234);
    EXPECT_EQ(CPU_regA, 0x00);
    EXPECT_EQ(CPU_regP, 0x34);
}

// ---------------------------------------------------------------------------
// A whole program

TEST_F(CpuTest, AssembledProgramRunsToItsResult)
{
    testsupport::LoadProgram(asm_cpu_program, asm_cpu_program_size, ORIGIN);
    ASSERT_TRUE(testsupport::RunUntilPc(0x2003, 200000));
    const uint8_t want[] = {0x4F, 0x24, 0x10, 0x02, 0xC3, 0x33, 0x11};
    for (std::size_t i = 0; i < sizeof want; i++)
        EXPECT_EQ(MEMORY_space[0x0600 + i], want[i]) << "result byte " << i;
    EXPECT_EQ(CPU_regP & CPU_D_FLAG, 0);
}

// ---------------------------------------------------------------------------
// Disassembler

TEST_F(CpuTest, DisassemblerWritesOperandsAndNames)
{
    struct Case {
        std::vector<uint8_t> code;
        uint16_t at;
        const char *text;
        int length;
    };
    const Case cases[] = {
        {{0xA9, 0x1A}, 0x2000, "LDA #$1A", 2},
        {{0xAD, 0x10, 0xD0}, 0x2000, "LDA $D010 ;TRIG0 ", 3},
        {{0x8D, 0x10, 0xD0}, 0x2000, "STA $D010 ;GRAFP3 ", 3},
        {{0x8D, 0x1A, 0xD0}, 0x2000, "STA $D01A ;COLBK ", 3},
        {{0x8D, 0x00, 0xD0}, 0x2000, "STA $D000 ;HPOSP0 ", 3},
        {{0xAD, 0x00, 0xD0}, 0x2000, "LDA $D000 ;M0PF ", 3},
        {{0xEE, 0x1E, 0xD0}, 0x2000, "INC $D01E ;HITCLR ", 3},
        {{0xA5, 0x14}, 0x2000, "LDA $14 ;RTCLOK+2 ", 2},
        {{0xBD, 0xAD, 0x02}, 0x2000, "LDA $02AD,X ;TABMAP+A ", 3},
        {{0x6C, 0x22, 0x02}, 0x2000, "JMP ($0222) ;VVBLKI ", 3},
        {{0x20, 0x56, 0xE4}, 0x2000, "JSR $E456 ;CIOV ", 3},
        {{0x8D, 0xBF, 0x03}, 0x2000, "STA $03BF ;B7-ICAX6 ", 3},
        {{0xD0, 0xFE}, 0x2000, "BNE $2000", 2},
        {{0x10, 0x10}, 0x2000, "BPL $2012", 2},
        {{0x0A}, 0x2000, "ASL", 1},
        {{0xB1, 0x80}, 0x2000, "LDA ($80),Y ;LOMEM ", 2},
        {{0x02}, 0x2000, "CIM", 1},
        {{0xF2, 0x10}, 0x2000, "CIM      [ESC]", 2},
        {{0xD2, 0x10}, 0x2000, "CIM      [ESCRTS]", 2},
        {{0xAD, 0x34, 0x12}, 0xFFFF, "LDA $1234", 3},   // operand wraps to $0000
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint16_t address = c.at;
        for (uint8_t b : c.code)
            MEMORY_space[address++] = b;
        char buffer[64];
        EXPECT_EQ(MONITOR_DisassembleTo(buffer, sizeof buffer, c.at, 0), c.length);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(CpuTest, DisassemblerPadsAndStaysInsideTheBuffer)
{
    Code({0xA9, 0x01});
    char buffer[64];
    MONITOR_DisassembleTo(buffer, sizeof buffer, ORIGIN, 12);
    EXPECT_STREQ(buffer, "LDA #$01    ");
    char tiny[5];
    std::memset(tiny, 'x', sizeof tiny);
    EXPECT_EQ(MONITOR_DisassembleTo(tiny, sizeof tiny, ORIGIN, 30), 2);
    EXPECT_STREQ(tiny, "LDA ");
}

TEST_F(CpuTest, BuiltinSymbolTable)
{
    std::size_t count = 0;
    const MonitorSymbol *table = MONITOR_BuiltinSymbols(&count);
    ASSERT_EQ(count, 745u);
    auto find = [&](const char *name) -> int {
        for (std::size_t i = 0; i < count; i++)
            if (std::strcmp(table[i].name, name) == 0)
                return table[i].address;
        return -1;
    };
    struct Case { const char *name; int address; };
    const Case cases[] = {
        {"NGFLAG", 0x0001}, {"RTCLOK+2", 0x0014}, {"MEOLFLG", 0x0092}, {"FMSZPG+6", 0x0049},
        {"FPTR2+1", 0x00FF}, {"TABMAP+E", 0x02B1}, {"HATABS", 0x031A}, {"B0-ICHID", 0x0340},
        {"B3-ICCOM", 0x0372}, {"CASBUF", 0x03FD}, {"PAL", 0xD014}, {"COLPM2", 0xD014},
        {"CONSOL", 0xD01F}, {"SKCTL", 0xD20F}, {"PBCTL", 0xD303}, {"NMIRES", 0xD40F},
        {"FLD1P", 0xDD9C}, {"GPDVV", 0xE48F},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find(c.name), c.address) << c.name;
    EXPECT_STREQ(table[count - 1].name, "GPDVV");
    int fld0r = 0;
    for (std::size_t i = 0; i < count; i++)
        fld0r += std::strcmp(table[i].name, "FLD0R") == 0;
    EXPECT_EQ(fld0r, 2);
}

}  // namespace
