// Machine configuration, initialisation, resets, OS patches and the frame driver.
#pragma once
#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

class StateIo;
struct FrameInput;

enum MachineType { MT_OSA = 0, MT_OSB = 1, MT_XLXE = 2, MT_5200 = 3 };
enum TvSystem { TV_NTSC = 262, TV_PAL = 312 };

constexpr int MORVANTE_PATH_MAX = 260;

extern MachineType Morvante_machineType;
extern int Morvante_ramSize;       // KB; RAM_RAMBO_KB and RAM_COMPY_SHOP_KB tell the 320 KB schemes apart
extern int Morvante_tvSystem;      // TV_NTSC or TV_PAL: scanlines per frame

// Remembered RAM size of each computer type ("sysRamSizeOSA" ...).
extern int Morvante_ramSizeOSA, Morvante_ramSizeOSB, Morvante_ramSizeXLXE;
// The remembered size of a computer type; null for the 5200, which has one size.
int *Morvante_RememberedRamSize(MachineType machine);

// The two 320 KB expansions are both "320 KB" to the user; the RAM size
// keeps them apart, the Compy Shop scheme one above the real size.
constexpr int RAM_RAMBO_KB = 320;
constexpr int RAM_COMPY_SHOP_KB = 321;

// How PORTB reaches the XL/XE's memory beyond 64 KB.
enum class RamScheme : uint8_t { None, Xe130, Rambo, CompyShop, Ext576, Ext1088 };

// Every machine and RAM size the emulator runs, one row each. The sizes
// appear in the menu's order (16, 48, 52, 64, 128, Compy Shop, Rambo, 576,
// 1088), and a state file's machine code 3 loads as the first 320 KB row.
struct MachineVariant {
    MachineType machine;
    int ramKb;
    RamScheme scheme;
    int extBanks;        // 16 KB banks of MEMORY_extRam, bank 0 the main RAM's $4000-$7FFF
    uint8_t stateCode;   // the state file's machine code
    int stateModel;      // and its model field
};
extern const MachineVariant MORVANTE_variants[14];
// The RAM sizes of the memory-size menu, in its order (commands 32810 up).
extern const int MORVANTE_menuRamSizes[9];
// The row of a machine with a RAM size; null for a combination no machine has.
const MachineVariant *Morvante_FindVariant(MachineType machine, int ramKb);
// The bank scheme of the running RAM size, as the XL/XE rows give it
// (RamScheme::None for sizes without extended RAM).
RamScheme Morvante_RamScheme();

// 0 ROM files only, 1 built-in OS when a file cannot be read, 2 built-in always.
extern int Morvante_emuOsMode;
// The file the running OS (or 5200 BIOS) came from; empty for the built-in OS.
extern std::string Morvante_osSource;

extern bool Morvante_sioPatch;
extern bool Morvante_hPatch;
extern bool Morvante_pPatch;
extern bool Morvante_rPatch;
extern bool Morvante_basicDisabled;

extern char Morvante_romPathOSA[MORVANTE_PATH_MAX];
extern char Morvante_romPathOSB[MORVANTE_PATH_MAX];
extern char Morvante_romPathXLXE[MORVANTE_PATH_MAX];
extern char Morvante_romPath5200[MORVANTE_PATH_MAX];
extern char Morvante_romPathBASIC[MORVANTE_PATH_MAX];

// Unpatched ROM images: the OS (laid out from $C000 for XL/XE, from $D800 for
// the Atari 800 in its first 10240 bytes, the 5200 BIOS in the first 2048) and BASIC.
extern uint8_t Morvante_osImage[16384];
extern uint8_t Morvante_basicImage[8192];
extern bool Morvante_basicLoaded;  // BASIC could be read for an Atari 800

// Directory against which relative ROM and image paths are resolved.
extern char Morvante_programDir[MORVANTE_PATH_MAX];
// A ROM path as opened: relative paths are inside the program directory.
std::string Morvante_RomPath(const char *path);
// An image path as opened: a "./" path stored inside the program directory
// is found there, any other path is taken as given.
std::string Morvante_ImagePath(const char *path);
// Disks mounted from the settings at start are read-only ("miscState" bit 24).
extern bool Morvante_diskReadOnly;
// Set while a network game is being started, so the reset keeps the remembered files.
extern bool Morvante_startingNetGame;

// Frames emulated per frame shown ("-refresh").
extern int Morvante_refreshRate;

// Remembered last state and executable since the last reset ("None" = none).
extern char Morvante_lastState[MORVANTE_PATH_MAX];
extern char Morvante_lastExecutable[MORVANTE_PATH_MAX];
// Set while an executable is being loaded, so the reset keeps its name.
extern bool Morvante_loadingExecutable;
// A tape was named on the command line ("-tape" or "-boottape").
extern bool Morvante_tapeGiven;
// A tape is to be booted: START is held at the cold start.
extern bool Morvante_bootTape;

// Run state of the front end.
extern int g_emuState;
constexpr int EMU_INIT = 0x01;
constexpr int EMU_RUNNING = 0x02;
constexpr int EMU_PAUSED = 0x04;
constexpr int EMU_INACTIVE = 0x08;
constexpr int EMU_ROMERROR = 0x10;
constexpr int EMU_STOPPED = 0x20;
constexpr int EMU_CLOSING = 0x40;
constexpr int EMU_MONITOR = 0x80;

// Everything a start builds the machine from: the machine, its memory, OS,
// TV system, ROM paths, patches and the media to load. The command line is
// parsed into this value, and a restart from the window builds one.
struct MachineConfig {
    MachineType machine = MT_XLXE;
    int ramKb = 64;
    int tvSystem = TV_PAL;
    int emuOsMode = 0;
    bool basicDisabled = true;
    bool sioPatch = true, hPatch = true, pPatch = true, rPatch = false;
    std::string romOSA, romOSB, romXLXE, rom5200, romBASIC;
    int refreshRate = 1;
    // Media: a cartridge, an executable or a state file to load at the start
    // (empty: the remembered ones); a tape named among the arguments.
    std::string cartridge, executable, state;
    bool tapeGiven = false;
    // Left for the chips' and devices' own options, in order; whatever none
    // of them takes is a disk image for drives 1, 2 ...
    std::vector<std::string> arguments;
    bool help = false;            // "-help": the usage lines go to the log
    bool hadArguments = false;    // the settings are written back after the start
};

// The configuration of the machine as the settings have it now.
MachineConfig Morvante_CurrentConfig();
// The command line (argv[0] is the program) over `config`; false after a
// message on standard output when an option's value is missing.
bool Morvante_ParseCommandLine(int argc, char **argv, MachineConfig &config);
// The usage lines of the machine options, each beginning with a tab, one a line.
std::string Morvante_UsageText();
// Builds the machine from `config`: the module set-up, drives, ROMs, cold
// start, then cartridge, state or executable and tape.
bool Morvante_Start(const MachineConfig &config);
// Parses the command line over the current configuration and starts.
bool Morvante_Initialise(int argc, char **argv);
// The whole usage text of "-help": the core's lines and every module's, in
// the order the log gets them, each line ended by "\n".
std::string Morvante_Usage();
// Program name and version, as "-v" shows them.
extern const char *const Morvante_versionText;
bool Morvante_BootMachine();
bool Morvante_LoadRoms();
bool Morvante_ReadRomFile(std::size_t size, const char *path, uint8_t *buffer);
void Morvante_ColdStart();
void Morvante_WarmStart();
void Morvante_PatchOS();
void Morvante_RepatchOS();

// One television frame of the core with the frame's input; `draw` says
// whether its picture is needed.
void Morvante_Frame(const FrameInput &input, bool draw);

void Morvante_SaveState(StateIo &io);
void Morvante_LoadState(StateIo &io);
// The exact RAM size, which the machine section rounds (52 KB saved as 48).
void Morvante_StateExtension(StateIo &io);

// Built-in replacement OS images (assembled from os/).
extern "C++" const unsigned char tandivo_os_xl[];
extern "C++" const unsigned long tandivo_os_xl_size;
extern "C++" const unsigned char tandivo_os_800[];
extern "C++" const unsigned long tandivo_os_800_size;
// A BASIC ROM file is used when one is set and there; otherwise the
// built-in BASIC (8192 bytes into `image`).
bool Morvante_BasicFileGiven();
void Morvante_BuiltInBasic(uint8_t *image);

// The built-in BASIC, 8 KB for $A000-$BFFF.
extern "C++" const unsigned char tandivo_basic[];
extern "C++" const unsigned long tandivo_basic_size;
