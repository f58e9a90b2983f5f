// The machine-language monitor: the command loop on an abstract console, and
// the disassembler, which the CPU trace uses too.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>

// Where the monitor reads its lines and writes its text. The GUI gives it a
// window of its own, the headless runner standard input and output, tests
// strings.
struct MonitorConsole {
    void *context = nullptr;
    // One line without its line end into `buffer` (NUL-terminated, cut to
    // size - 1); false at the end of input.
    bool (*readLine)(void *context, char *buffer, std::size_t size) = nullptr;
    void (*write)(void *context, const char *text) = nullptr;
    // A "!" line; null runs it through the system's command interpreter and
    // writes its output to the console.
    void (*shellCommand)(void *context, const char *command) = nullptr;
};

// A console on two C streams (the headless runner's standard input and output).
MonitorConsole MONITOR_StdioConsole(FILE *in, FILE *out);

// One whole run of the monitor: 1 = continue the emulation, 0 = quit the
// program. The end of input counts as QUIT, so a script cannot leave the
// machine spinning between a crash and the monitor.
int MONITOR_Run(const MonitorConsole &console);

// A label (while a label table is loaded) or a built-in symbol (otherwise),
// else a hexadecimal number of at most $FFFF.
bool MONITOR_ParseValue(const char *text, uint16_t *value);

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
