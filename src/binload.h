// The executable loader: DOS binary-load files run without a DOS.
#pragma once
#include <cstdint>
#include <cstdio>

#include "esc.h"

// The escape code of the loader and the place of its trap: in the I/O hole,
// whose bytes the CPU fetches as code but can never write, clear of the H:
// ($D140-$D15F) and R: ($D180-$D1A1) handler tables.
constexpr uint8_t BINLOAD_ESC_CODE = 0x0D;
constexpr uint16_t BINLOAD_TRAP = 0xD1C0;
constexpr int BINLOAD_SECTOR_SIZE = 128;

// The open executable, or null. The H: device sets it too when it loads one.
extern FILE *BINLOAD_file;
// From acceptance of a file until its first segment header was read: the SIO
// patch answers disk reads with the boot sector and the front-end reset keeps
// the remembered executable.
extern bool BINLOAD_pending;

// Closes a file still open, opens `path`, checks the $FF $FF start and cold
// starts the machine; the OS's disk boot then runs the loader.
bool BINLOAD_Load(const char *path);
// Answers a disk read while BINLOAD_pending: fills one 128-byte sector with the
// loader's boot record (flags, one sector, load $0700, init $E477, a jump to
// the trap at $0706), installs the trap and returns the SIO status 'C'.
int BINLOAD_BootSector(uint8_t *buffer);
// The escape handler: reads segments until one asks for an INITAD call or
// the file ends.
void BINLOAD_Continue();

// Shared with the H: device's loading of executables: close the open file,
// read a little-endian word from it (false at its end), and call the routine
// at INITAD so that its RTS comes back through the trap to `returnTo` with
// the stack as it was; back there, BINLOAD_CheckInitReturn puts the stack
// right (and says so) when the routine moved it.
void BINLOAD_CloseFile();
bool BINLOAD_ReadWord(uint16_t &word);
// The next segment's first and last address, past any $FFFF markers; false
// at the end of the file.
bool BINLOAD_ReadSegmentHeader(uint16_t &start, uint16_t &end);
void BINLOAD_InstallTrap(EscHandler handler);
void BINLOAD_CallInit(EscHandler returnTo);
void BINLOAD_CheckInitReturn();
