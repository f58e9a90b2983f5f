#include "binload.h"

#include <cstdio>

#include <cstring>

#include "atari.h"
#include "cpu.h"
#include "esc.h"
#include "log.h"
#include "memory.h"

FILE *BINLOAD_file;
bool BINLOAD_pending;

namespace {

// OS variables the loader steers.
constexpr uint16_t RUNAD = 0x02E0;
constexpr uint16_t INITAD = 0x02E2;
constexpr uint16_t COLDST = 0x0244;
constexpr uint16_t BOOT = 0x0009;
constexpr uint16_t DDEVIC = 0x0300;
constexpr uint8_t DISK_BUS_ID = 0x31;
// Stays in INITAD's high byte unless a segment writes an init address.
constexpr uint8_t NO_INIT_MARK = 0xD7;
constexpr uint16_t BOOT_ESCAPE = 0x0706;

// Flags, one sector, load address $0700, init address $E477 (an RTS in the
// OS), escape $0D at $0706. The two bytes after it (SEC, RTS) only run when
// the file has no segment: the OS then sees a failed boot.
constexpr uint8_t BOOT_RECORD[] = {0x00, 0x01, 0x00, 0x07, 0x77, 0xE4, 0xF2, BINLOAD_ESC_CODE, 0x38, 0x60};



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

void callInitThroughStack()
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

void BINLOAD_CallInit(EscHandler returnTo)
{
    // The init routine's RTS lands on an escape placed in the free part of the
    // stack page, which brings control back with the stack as before.
    CPU_regS--;
    uint16_t escape = static_cast<uint16_t>(0x0100 + CPU_regS);
    ESC_Install(escape, BINLOAD_ESC_CODE, returnTo);
    uint8_t sp = CPU_regS;
    MEMORY_space[0x0100 + static_cast<uint8_t>(sp - 1)] = 0x01;
    MEMORY_space[0x0100 + static_cast<uint8_t>(sp - 2)] = static_cast<uint8_t>(sp - 1);
    CPU_regS = static_cast<uint8_t>(sp - 3);
    CPU_regPC = peekWord(INITAD);
}

bool BINLOAD_Load(const char *path)
{
    BINLOAD_CloseFile();
    BINLOAD_pending = false;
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
    ESC_Install(BOOT_ESCAPE, BINLOAD_ESC_CODE, BINLOAD_Continue);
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
        CPU_regS = static_cast<uint8_t>(CPU_regS + 2);   // the escape's two bytes
    }
    MEMORY_space[INITAD + 1] = NO_INIT_MARK;

    for (;;) {
        uint16_t start, end;
        do {
            if (!BINLOAD_ReadWord(start))
                goto endOfFile;
        } while (start == 0xFFFF);
        if (!BINLOAD_ReadWord(end))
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
            callInitThroughStack();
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
