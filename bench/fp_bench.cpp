// Emulated 6502 cycles that the built-in OS's floating-point routines take
// on typical operands: the "cycles" counter is per call, and does not
// depend on the host.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "antic.h"
#include "atari.h"
#include "cpu.h"
#include "memory.h"

// Calls routines inside the built-in OS image directly and counts the emulated cycles until they
// return. For the chosen case, BM_FloatingPoint has osMachine build a bare machine with the image
// at the top of memory and a small stub in RAM; callCycles then patches the routine's address into
// the stub and steps the CPU through it. Both work on the emulator's global memory and CPU state,
// so osMachine has to run first.
extern const unsigned char tandivo_os_xl[];
extern const unsigned long tandivo_os_xl_size;

namespace {

constexpr uint16_t STUB = 0x3000, STUB_END = STUB + 3;   // JSR routine; JMP *
constexpr uint16_t FR0 = 0xD4, FR1 = 0xE0;

struct Case {
    const char *name;
    uint16_t entry;
    // A number is an exponent byte (excess 64, powers of 100, top bit for the sign) and five BCD
    // bytes, so 0x41 0x12 0x34 0x56 0x78 is 12.345678 * 100. IFP takes a 16-bit integer instead,
    // low byte first: 0x39 0x30 is 12345.
    uint8_t fr0[6], fr1[6];
};

const Case cases[] = {
    // 1234.5678 + 0.987654321
    {"FADD", 0xDA66, {0x41, 0x12, 0x34, 0x56, 0x78, 0x00}, {0x3F, 0x98, 0x76, 0x54, 0x32, 0x10}},
    // 3.14159265 * 2.71828182
    {"FMUL", 0xDADB, {0x40, 0x03, 0x14, 0x15, 0x92, 0x65}, {0x40, 0x02, 0x71, 0x82, 0x81, 0x82}},
    // 3.14159265 / 2.71828182
    {"FDIV", 0xDB28, {0x40, 0x03, 0x14, 0x15, 0x92, 0x65}, {0x40, 0x02, 0x71, 0x82, 0x81, 0x82}},
    // LOG(12.345)
    {"LOG", 0xDECD, {0x40, 0x12, 0x34, 0x50, 0x00, 0x00}, {}},
    // EXP(1.5)
    {"EXP", 0xDDC0, {0x40, 0x01, 0x50, 0x00, 0x00, 0x00}, {}},
    // LOG10(12.345), EXP10(1.5)
    {"LOG10", 0xDED1, {0x40, 0x12, 0x34, 0x50, 0x00, 0x00}, {}},
    {"EXP10", 0xDDCC, {0x40, 0x01, 0x50, 0x00, 0x00, 0x00}, {}},
    // IFP(12345), FPI(12345.678), FASC(-1234.5678)
    {"IFP", 0xD9AA, {0x39, 0x30}, {}},
    {"FPI", 0xD9D2, {0x42, 0x01, 0x23, 0x45, 0x67, 0x80}, {}},
    {"FASC", 0xD8E6, {0xC1, 0x12, 0x34, 0x56, 0x78, 0x00}, {}},
};

void osMachine()
{
    std::memset(MEMORY_space, 0, sizeof MEMORY_space);
    MEMORY_SetAttr(0x0000, 0xFFFF, MEMORY_RAM);
    // The image ends at 0xFFFF whatever its size; 16384 bytes would start at 0xC000.
    uint16_t base = uint16_t(0x10000 - tandivo_os_xl_size);
    for (unsigned long i = 0; i < tandivo_os_xl_size; i++)
        MEMORY_space[uint16_t(base + i)] = tandivo_os_xl[i];
    MEMORY_SetAttr(base, 0xFFFF, MEMORY_ROM);
    const uint8_t stub[] = {0x20, 0, 0, 0x4C, uint8_t(STUB_END), uint8_t(STUB_END >> 8)};
    std::memcpy(&MEMORY_space[STUB], stub, sizeof stub);
    CPU_breakOn = false;
    CPU_ybreak = 0xFFFF;
    CPU_breakTableCount = 0;
    CPU_traceOn = false;
    CPU_breakOnReturn = false;
    CPU_breakRequest = false;
    CPU_historyOn = false;
    CPU_irqLine = 0;
    ANTIC_wsync_halt = false;
    ANTIC_drawn_to = ANTIC_IDLE_POS;
    ANTIC_line_cycle = 0;
    CPU_Reset();
}

// One call, an instruction at a time; the cycles from the JSR to the return.
long callCycles(const Case &c)
{
    // Reloaded for every call, since a routine leaves its result in FR0.
    std::memcpy(&MEMORY_space[FR0], c.fr0, 6);
    std::memcpy(&MEMORY_space[FR1], c.fr1, 6);
    MEMORY_space[STUB + 1] = uint8_t(c.entry);
    MEMORY_space[STUB + 2] = uint8_t(c.entry >> 8);
    CPU_regPC = STUB;
    CPU_regS = 0xFF;
    long cycles = 0;
    // The cap ends the loop for a routine that never returns.
    while (CPU_regPC != STUB_END && cycles < 10'000'000) {
        int before = ANTIC_line_cycle;
        // A target one cycle ahead stops after a single instruction, so the loop sees STUB_END
        // before the JMP there adds cycles.
        CPU_RunToCycle(before + 1);
        cycles += ANTIC_line_cycle - before;
        if (ANTIC_line_cycle >= ANTIC_LINE_CYCLES)
            ANTIC_line_cycle -= ANTIC_LINE_CYCLES;
    }
    return cycles;
}

void BM_FloatingPoint(benchmark::State &state)
{
    const Case &c = cases[state.range(0)];
    osMachine();
    long cycles = 0;
    // Overwritten, not summed: the counter shows the last call.
    for (auto _ : state)
        cycles = callCycles(c);
    state.counters["cycles"] = static_cast<double>(cycles);
    // The counter column rounds to thousands; the label has the exact figure.
    state.SetLabel(std::string(c.name) + " " + std::to_string(cycles) + " cycles");
}
BENCHMARK(BM_FloatingPoint)->DenseRange(0, sizeof cases / sizeof cases[0] - 1);

}  // namespace

BENCHMARK_MAIN();
