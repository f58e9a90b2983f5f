/*
 * Keeps one handler and one address per escape code, writes the trap bytes into emulated memory,
 * and on dispatch runs the handler only if PC matches that address.
 */
#include "esc.h"

#include "atari.h"
#include "cpu.h"
#include "host.h"
#include "log.h"
#include "memory.h"

namespace {
struct EscapeEntry {
    EscHandler handler;
    uint16_t address;
};
EscapeEntry registry[256];

void place(uint16_t address, uint8_t opcode, uint8_t code)
{
    MEMORY_space[address] = opcode;
    MEMORY_space[static_cast<uint16_t>(address + 1)] = code;
}
}

// Installing a code again at another address moves it: the earlier trap's bytes stay in memory but
// no longer match.
void ESC_Install(uint16_t address, uint8_t code, EscHandler handler)
{
    place(address, 0xF2, code);
    registry[code] = {handler, address};
}

void ESC_InstallWithRts(uint16_t address, uint8_t code, EscHandler handler)
{
    ESC_Install(address, code, handler);
    // PC already points at this RTS when the handler runs.
    MEMORY_space[static_cast<uint16_t>(address + 2)] = 0x60;
}

void ESC_InstallReturning(uint16_t address, uint8_t code, EscHandler handler)
{
    place(address, 0xD2, code);
    registry[code] = {handler, address};
}

// The trap bytes stay in memory, and running into them afterwards stops the emulation.
void ESC_Remove(uint8_t code) { registry[code].handler = nullptr; }

void ESC_RemoveAll()
{
    for (auto &entry : registry)
        entry.handler = nullptr;
}

EscHandler ESC_Handler(uint8_t code) { return registry[code].handler; }

void ESC_Dispatch(uint8_t code)
{
    // A trap placed at $D150 arrives here with PC at $D152.
    const EscapeEntry &entry = registry[code];
    // The code must be met exactly where it was placed; anything else means
    // the program ran into stray bytes.
    if (entry.handler && CPU_regPC == static_cast<uint16_t>(entry.address + 2)) {
        entry.handler();
        return;
    }
    Log_Print("Invalid ESC Code %x at Address %x", code, static_cast<uint16_t>(CPU_regPC - 2));
    g_emuState |= EMU_STOPPED;
    Host_Stop();
}
