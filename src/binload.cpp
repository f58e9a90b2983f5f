#include "binload.h"

#include <cstdio>
#include <cstring>

#include "atari.h"
#include "cpu.h"
#include "esc.h"
#include "log.h"
#include "memory.h"
#include "osvars.h"

FILE *BINLOAD_file;
bool BINLOAD_pending;

namespace {

using namespace osvars;

constexpr uint8_t DISK_BUS_ID = 0x31;
// Stays in INITAD's high byte unless a segment writes an init address.
constexpr uint8_t NO_INIT_MARK = 0xD7;

// Flags, one sector, load address $0700, init address $E477, and at $0706 a
// jump to the loader's trap. The sector holds no escape of its own: the OS
// leaves a copy of it in the cassette buffer, and programs reuse both pages.
constexpr uint8_t BOOT_RECORD[] = {0x00, 0x01, 0x00, 0x07, 0x77, 0xE4, 0x4C, BINLOAD_TRAP & 0xFF, BINLOAD_TRAP >> 8};

// The escape, then SEC and RTS: reached with no file open (a stale jump into
// an old boot record, or a file without segments) it returns a failed boot.
constexpr uint8_t TRAP_TAIL[] = {0x38, 0x60};

// The stack pointer an init routine must give back, and its address, for
// the message when it does not.
struct BinloadLocals {
    uint8_t initStack = 0;
    uint16_t initAddress = 0;
};
BinloadLocals s;

uint16_t peekWord(uint16_t address)
{
    return static_cast<uint16_t>(MEMORY_space[address] | (MEMORY_space[static_cast<uint16_t>(address + 1)] << 8));
}

void push(uint8_t value)
{
    MEMORY_space[0x0100 + CPU_regS] = value;
    CPU_regS--;
}

bool initRequested() { return MEMORY_space[INITAD + 1] != NO_INIT_MARK; }

void callInit()
{
    CPU_regP |= CPU_C_FLAG;
    MEMORY_space[DDEVIC] = DISK_BUS_ID;
    BINLOAD_CallInit(BINLOAD_Continue);
}

void startProgram()
{
    BINLOAD_CloseFile();
    CPU_regPC = peekWord(RUNAD);
}

} // namespace

void BINLOAD_CloseFile()
{
    if (BINLOAD_file)
        std::fclose(BINLOAD_file);
    BINLOAD_file = nullptr;
}

bool BINLOAD_ReadWord(uint16_t &word)
{
    int lo = std::fgetc(BINLOAD_file);
    if (lo == EOF)
        return false;
    int hi = std::fgetc(BINLOAD_file);
    if (hi == EOF)
        return false;
    word = static_cast<uint16_t>(lo | (hi << 8));
    return true;
}

bool BINLOAD_ReadSegmentHeader(uint16_t &start, uint16_t &end)
{
    do {
        if (!BINLOAD_ReadWord(start))
            return false;
    } while (start == 0xFFFF);
    return BINLOAD_ReadWord(end);
}

void BINLOAD_InstallTrap(EscHandler handler)
{
    ESC_Install(BINLOAD_TRAP, BINLOAD_ESC_CODE, handler);
    std::memcpy(MEMORY_space + BINLOAD_TRAP + 2, TRAP_TAIL, sizeof TRAP_TAIL);
}

void BINLOAD_CallInit(EscHandler returnTo)
{
    // As a DOS's JSR (INITAD) would, but returning to the trap: two bytes of
    // stack, nothing placed where the program could overwrite it.
    BINLOAD_InstallTrap(returnTo);
    s.initStack = CPU_regS;
    s.initAddress = peekWord(INITAD);
    uint16_t ret = BINLOAD_TRAP - 1;
    push(static_cast<uint8_t>(ret >> 8));
    push(static_cast<uint8_t>(ret));
    CPU_regPC = s.initAddress;
}

void BINLOAD_CheckInitReturn()
{
    if (CPU_regS == s.initStack)
        return;
    // The load goes on with the stack the call began with; a routine that
    // moved it and came back through its own return address left the rest.
    Log_Print("binload: init routine at %04X returned with the stack pointer at %02X instead of %02X; restored",
              s.initAddress, CPU_regS, s.initStack);
    CPU_regS = s.initStack;
}

bool BINLOAD_Load(const char *path)
{
    BINLOAD_CloseFile();
    BINLOAD_pending = false;
    s = BinloadLocals{};
    BINLOAD_file = path ? std::fopen(Morvante_ImagePath(path).c_str(), "rb") : nullptr;
    if (!BINLOAD_file) {
        Log_Print("binload: can't open %s", path ? path : "");
        return false;
    }
    uint8_t start[2];
    if (std::fread(start, 1, 2, BINLOAD_file) != 2 || start[0] != 0xFF || start[1] != 0xFF) {
        Log_Print("binload: not valid BIN file");
        BINLOAD_CloseFile();
        return false;
    }
    // The reset that boots the loader must not forget the file being loaded.
    Morvante_loadingExecutable = true;
    Morvante_ColdStart();
    Morvante_loadingExecutable = false;
    if (path != Morvante_lastExecutable)
        std::snprintf(Morvante_lastExecutable, MORVANTE_PATH_MAX, "%s", path);
    BINLOAD_pending = true;
    return true;
}

int BINLOAD_BootSector(uint8_t *buffer)
{
    std::memset(buffer, 0, BINLOAD_SECTOR_SIZE);
    std::memcpy(buffer, BOOT_RECORD, sizeof BOOT_RECORD);
    BINLOAD_InstallTrap(BINLOAD_Continue);
    return 'C';
}

void BINLOAD_Continue()
{
    if (!BINLOAD_file)
        return;
    if (BINLOAD_pending) {
        // The OS takes the boot as done; a RESET from now on warm-starts.
        MEMORY_space[COLDST] = 0;
        MEMORY_space[BOOT] = 1;
    } else {
        BINLOAD_CheckInitReturn();
    }
    MEMORY_space[INITAD + 1] = NO_INIT_MARK;

    for (;;) {
        uint16_t start, end;
        if (!BINLOAD_ReadSegmentHeader(start, end))
            goto endOfFile;
        if (BINLOAD_pending) {
            // Without a RUNAD segment the program starts at its first segment.
            MEMORY_space[RUNAD] = static_cast<uint8_t>(start);
            MEMORY_space[RUNAD + 1] = static_cast<uint8_t>(start >> 8);
            BINLOAD_pending = false;
        }
        uint16_t address = start;
        for (;;) {
            int byte = std::fgetc(BINLOAD_file);
            if (byte == EOF) {
                // A truncated last segment still starts the program, through
                // the init routine when this segment asked for one.
                startProgram();
                if (initRequested()) {
                    uint16_t ret = static_cast<uint16_t>(peekWord(RUNAD) - 1);
                    push(static_cast<uint8_t>(ret >> 8));
                    push(static_cast<uint8_t>(ret));
                    CPU_regPC = peekWord(INITAD);
                }
                return;
            }
            MEMORY_PutByte(address, static_cast<uint8_t>(byte));
            if (address == end)
                break;
            address++;
        }
        if (initRequested()) {
            callInit();
            return;
        }
    }

endOfFile:
    BINLOAD_CloseFile();
    if (BINLOAD_pending) {
        BINLOAD_pending = false;
        Log_Print("binload: not valid BIN file");
        return;
    }
    CPU_regPC = peekWord(RUNAD);
}
