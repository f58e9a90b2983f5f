// Placeholder until the interpreter lands: symbols only.
#include "cpu.h"
#include "antic.h"
#include "memory.h"

uint16_t CPU_regPC;
uint8_t CPU_regA, CPU_regX, CPU_regY, CPU_regS, CPU_regP;
int CPU_irqLine;
const uint8_t CPU_cycleTable[256] = {};
const char *const CPU_mnemonics[256] = {};
const uint8_t CPU_opcodeClass[256] = {};
uint16_t CPU_breakAddr;
bool CPU_breakOn;
uint16_t CPU_ybreak = 0xFFFF;
CpuBreakEntry CPU_breakTable[CPU_BREAK_TABLE_SIZE];
int CPU_breakTableCount;
bool CPU_breakTableOn;
bool CPU_breakTableFired;
CpuHistoryEntry CPU_history[CPU_HISTORY_SIZE];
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

void CPU_RunToCycle(int limit) { if (ANTIC_line_cycle < limit) ANTIC_line_cycle = limit; }
void CPU_TakeNmi() {}
void CPU_Reset() { CPU_regS = 0xFF; CPU_regP = 0x34; CPU_regPC = MEMORY_space[0xFFFC] | (MEMORY_space[0xFFFD] << 8); }
void CPU_PackFlags() {}
void CPU_UnpackFlags() {}
void CPU_EnterMonitor() {}
void CPU_SaveState(StateIo &) {}
void CPU_LoadState(StateIo &) {}
