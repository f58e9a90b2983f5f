// The NMOS 6502 of the Atari computers, with the monitor's hooks.
#pragma once
#include <cstdint>
#include <cstdio>

class StateIo;

extern uint16_t CPU_regPC;
extern uint8_t CPU_regA, CPU_regX, CPU_regY, CPU_regS, CPU_regP;
extern int CPU_irqLine;

constexpr uint8_t CPU_N_FLAG = 0x80, CPU_V_FLAG = 0x40, CPU_B_FLAG = 0x10, CPU_D_FLAG = 0x08,
                  CPU_I_FLAG = 0x04, CPU_Z_FLAG = 0x02, CPU_C_FLAG = 0x01;

extern const uint8_t CPU_cycleTable[256];
extern const char *const CPU_mnemonics[256];
extern const uint8_t CPU_opcodeClass[256];

// Monitor hooks.
extern uint16_t CPU_breakAddr;
extern bool CPU_breakOn;
extern uint16_t CPU_ybreak;   // scanline; 1000 and up: flash line (value - 1000)

constexpr int CPU_BREAK_TABLE_SIZE = 20;
struct CpuBreakEntry {
    int condition;
    int enabled;
    uint16_t value;
};
extern CpuBreakEntry CPU_breakTable[CPU_BREAK_TABLE_SIZE];
extern int CPU_breakTableCount;
extern bool CPU_breakTableOn;
extern bool CPU_breakTableFired;

struct CpuHistoryEntry {
    uint16_t pc;
    uint8_t a, x, y, s, p;
    int position;   // scanline * 256 + cycle
};
constexpr int CPU_HISTORY_SIZE = 128;
extern CpuHistoryEntry CPU_history[CPU_HISTORY_SIZE];
// Recording of the history ring (the monitor's view of the last instructions);
// on by default, off only where nobody will look (benchmarks, batch runs).
extern bool CPU_historyOn;
// Set from the first time the monitor is entered: only then does the run
// loop record the history (and while a breakpoint, trace or step is armed).
extern bool CPU_monitorInUse;
extern int CPU_historyIndex;
// Whether the monitor waits to stop the machine at some point (a breakpoint,
// the breakpoint table, YBREAK, trace, BRK breaks, break on return).
bool CPU_MonitorHooksArmed();
// Brings CPU_history up to the last instruction run; the run loop only keeps
// raw records, so anything reading the ring calls this first.
void CPU_SyncHistory();

constexpr int CPU_JUMPS_SIZE = 32;
extern uint16_t CPU_jumps[CPU_JUMPS_SIZE];
extern int CPU_jumpsIndex;

extern uint32_t CPU_instructionCount[256];

extern bool CPU_traceOn;
extern FILE *CPU_traceFile;

extern bool CPU_brkBreaks;
extern int CPU_returnDepth;
extern bool CPU_breakOnReturn;
extern bool CPU_breakRequest;
extern bool CPU_cimHit;
extern bool CPU_brkHit;

void CPU_RunToCycle(int limit);
// Drops what the run loop has proven about a waiting loop; for anything that
// changes memory or registers from outside the CPU (a new frame, the monitor).
void CPU_ForgetIdleLoop();
void CPU_TakeNmi();
void CPU_Reset();
// Power-on: the registers cleared, then the reset sequence.
void CPU_ColdReset();
void CPU_PackFlags();
void CPU_UnpackFlags();
void CPU_EnterMonitor();
void CPU_SaveState(StateIo &io);
void CPU_LoadState(StateIo &io);
