// The machine-language monitor (the disassembler serves the CPU trace too).
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>

// Writes one disassembled instruction at `address`, padded to `width`
// characters, and returns the instruction's length.
int MONITOR_Disassemble(FILE *stream, uint16_t address, int width);
// The same into a buffer (at least 64 bytes); returns the length.
int MONITOR_DisassembleTo(char *buffer, std::size_t size, uint16_t address, int width);

// The built-in symbol table (OS variables, hardware registers, floating-point
// entry points, OS vectors), sorted by address; where a read and a write
// register share an address the read name comes first.
struct MonitorSymbol {
    char name[9];
    uint16_t address;
};
const MonitorSymbol *MONITOR_BuiltinSymbols(std::size_t *count);
