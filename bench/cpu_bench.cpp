// Emulated 6502 cycles per second through CPU_RunToCycle, with every
// per-instruction monitor hook switched off: busy loops, and the waiting
// loops the run loop passes over.
#include <benchmark/benchmark.h>

#include <cstring>

#include "antic.h"
#include "cpu.h"
#include "memory.h"

namespace {

constexpr uint16_t ORIGIN = 0x2000;

bool historyOn = false;

void plainMachine(const uint8_t *code, std::size_t size)
{
    std::memset(MEMORY_space, 0, sizeof MEMORY_space);
    MEMORY_SetAttr(0x0000, 0xFFFF, MEMORY_RAM);
    std::memcpy(MEMORY_space + ORIGIN, code, size);
    MEMORY_space[0xFFFC] = ORIGIN & 0xFF;
    MEMORY_space[0xFFFD] = ORIGIN >> 8;
    CPU_breakOn = false;
    CPU_ybreak = 0xFFFF;
    CPU_breakTableCount = 0;
    CPU_traceOn = false;
    CPU_breakOnReturn = false;
    CPU_breakRequest = false;
    CPU_historyOn = historyOn;
    CPU_monitorInUse = historyOn;
    CPU_irqLine = 0;
    ANTIC_wsync_halt = false;
    ANTIC_drawn_to = ANTIC_IDLE_POS;
    ANTIC_line_cycle = 0;
    CPU_Reset();
}

// Runs the loaded program scanline by scanline, as the frame loop does.
void runLines(benchmark::State &state)
{
    long long cycles = 0;
    for (auto _ : state) {
        for (int line = 0; line < 312; line++) {
            int before = ANTIC_line_cycle;
            CPU_RunToCycle(ANTIC_LINE_CYCLES);
            cycles += ANTIC_line_cycle - before;
            ANTIC_line_cycle -= ANTIC_LINE_CYCLES;
        }
    }
    state.counters["cycles"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

// A copy loop with indexed and indirect loads, stores, compares and branches.
void BM_CpuCopyLoop(benchmark::State &state)
{
    const uint8_t code[] = {
        0xA9, 0x00, 0x85, 0x80,   // LDA #<$3000 ; STA $80
        0xA9, 0x30, 0x85, 0x81,   // LDA #>$3000 ; STA $81
        0xA0, 0x00,               // loop: LDY #0
        0xB1, 0x80,               // copy: LDA ($80),Y
        0x18, 0x69, 0x01,         //       CLC ; ADC #1
        0x99, 0x00, 0x40,         //       STA $4000,Y
        0xBD, 0x00, 0x31,         //       LDA $3100,X
        0xE8,                     //       INX
        0xC8,                     //       INY
        0xD0, 0xF2,               //       BNE copy
        0xE6, 0x82,               //       INC $82
        0x4C, 0x08, 0x20,         //       JMP loop
    };
    plainMachine(code, sizeof code);
    runLines(state);
}
BENCHMARK(BM_CpuCopyLoop);

// The tightest loop: a count down with a branch.
void BM_CpuCountLoop(benchmark::State &state)
{
    const uint8_t code[] = {
        0xCA,               // loop: DEX
        0xD0, 0xFD,         //       BNE loop
        0x88,               //       DEY
        0x4C, 0x00, 0x20,   //       JMP loop
    };
    plainMachine(code, sizeof code);
    runLines(state);
}
BENCHMARK(BM_CpuCountLoop);

// Waiting: the OS's key wait, reading BRKKEY and CH until a key comes, and a
// JMP to itself, the usual main loop of a program driven by interrupts.
void BM_CpuKeyWait(benchmark::State &state)
{
    const uint8_t code[] = {
        0xA5, 0x11,         // wait: LDA BRKKEY
        0xD0, 0x03,         //       BNE key
        0x4C, 0x04, 0x20,   //       JMP *
        0xAD, 0xFC, 0x02,   // key:  LDA CH
        0xC9, 0xFF,         //       CMP #$FF
        0xF0, 0xF2,         //       BEQ wait
        0x4C, 0x0E, 0x20,   //       JMP *
    };
    plainMachine(code, sizeof code);
    MEMORY_space[0x11] = 0x80;
    MEMORY_space[0x2FC] = 0xFF;
    runLines(state);
}
BENCHMARK(BM_CpuKeyWait);

void BM_CpuJmpSpin(benchmark::State &state)
{
    const uint8_t code[] = {0x4C, 0x00, 0x20};   // JMP *
    plainMachine(code, sizeof code);
    runLines(state);
}
BENCHMARK(BM_CpuJmpSpin);

// The copy loop as the program normally runs it, recording the history ring.
void BM_CpuCopyLoopWithHistory(benchmark::State &state)
{
    historyOn = true;
    BM_CpuCopyLoop(state);
    historyOn = false;
}
BENCHMARK(BM_CpuCopyLoopWithHistory);

}  // namespace

BENCHMARK_MAIN();
