/*
 * Runs the emulated Atari from power-on to each television frame. Settings live in globals that
 * other modules share; a MachineConfig is a copy of most of them, which the command line alters
 * and Morvante_Start writes back. A start then sets up the modules, attaches disks, loads the ROM
 * images and lays out memory, and after that adds the cartridge, the state or executable, and the
 * tape. That order matters, because each step builds on the globals and memory the earlier ones
 * left. Patching puts escape codes over the OS copy in memory, so it is redone whenever that copy
 * is renewed. The last functions save and restore the machine's identity in state files.
 */
#include "atari.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <strings.h>
#include <string>
#include <vector>

#include <unistd.h>

#include "antic.h"
#include "binload.h"
#include "cartridge.h"
#include "cassette.h"
#include "controller.h"
#include "cpu.h"
#include "devices.h"
#include "esc.h"
#include "gtia.h"
#include "host.h"
#include "log.h"
#include "memory.h"
#include "osvars.h"
#include "palette.h"
#include "pia.h"
#include "pokey.h"
#include "rewind.h"
#include "rdevice.h"
#include "rtime.h"
#include "sio.h"
#include "state.h"

MachineType Morvante_machineType = MT_XLXE;
int Morvante_ramSize = 64;
int Morvante_tvSystem = TV_PAL;
int Morvante_ramSizeOSA = 48, Morvante_ramSizeOSB = 48, Morvante_ramSizeXLXE = 64;

// Row order is relied on. Morvante_LoadState takes the first row with a given state code, so code
// 0 comes back as 48 KB although the 52 KB rows carry it too, and code 5 finds the OS A row before
// the OS B one. savedVariant falls back on index 7, the 64 KB XL/XE.
constexpr MachineVariant MORVANTE_variants[14] = {
    // machine  RAM KB             scheme                banks code model
    {MT_OSA,    16,                RamScheme::None,      0,    5,   1},
    {MT_OSA,    48,                RamScheme::None,      0,    0,   1},
    {MT_OSA,    52,                RamScheme::None,      0,    0,   1},
    {MT_OSB,    16,                RamScheme::None,      0,    5,   2},
    {MT_OSB,    48,                RamScheme::None,      0,    0,   2},
    {MT_OSB,    52,                RamScheme::None,      0,    0,   2},
    {MT_XLXE,   16,                RamScheme::None,      0,    6,   3},
    {MT_XLXE,   64,                RamScheme::None,      0,    1,   3},
    {MT_XLXE,   128,               RamScheme::Xe130,     5,    2,   4},
    {MT_XLXE,   RAM_COMPY_SHOP_KB, RamScheme::CompyShop, 17,   3,   5},
    {MT_XLXE,   RAM_RAMBO_KB,      RamScheme::Rambo,     17,   3,   5},
    {MT_XLXE,   576,               RamScheme::Ext576,    33,   7,   6},
    {MT_XLXE,   1088,              RamScheme::Ext1088,   65,   8,   7},
    {MT_5200,   16,                RamScheme::None,      0,    4,   6},
};

// Each RAM size that occurs in the variant table stands here once; a size without a row for the
// chosen machine makes Morvante_FindVariant return null.
constexpr int MORVANTE_menuRamSizes[9] = {16, 48, 52, 64, 128, RAM_COMPY_SHOP_KB, RAM_RAMBO_KB, 576, 1088};

// Both values must match one row exactly, so MT_XLXE with 48 KB yields null and callers have to
// test for it. The result points into the constant table and stays valid for the whole run.
const MachineVariant *Morvante_FindVariant(MachineType machine, int ramKb)
{
    for (const MachineVariant &v : MORVANTE_variants)
        if (v.machine == machine && v.ramKb == ramKb)
            return &v;
    return nullptr;
}

// The size is looked up among the XL/XE rows whatever the machine is. That works for the others as
// well: 48 and 52 KB have no XL/XE row and 16 KB has one without banks, so all of them give
// RamScheme::None.
RamScheme Morvante_RamScheme()
{
    const MachineVariant *v = Morvante_FindVariant(MT_XLXE, Morvante_ramSize);
    return v ? v->scheme : RamScheme::None;
}

// Hands out the address of the variable so that the caller can both read and update it. The 5200
// has one size only and gets null.
int *Morvante_RememberedRamSize(MachineType machine)
{
    switch (machine) {
    case MT_OSA: return &Morvante_ramSizeOSA;
    case MT_OSB: return &Morvante_ramSizeOSB;
    case MT_XLXE: return &Morvante_ramSizeXLXE;
    default: return nullptr;
    }
}

// At 0 the OS must come from its file, and a bad file stops the boot. The 5200 BIOS is read from
// its file whatever the value.
int Morvante_emuOsMode;
// Path of the OS file in use, or empty while a built-in image is running.
std::string Morvante_osSource;
bool Morvante_sioPatch = true;
bool Morvante_hPatch = true;
bool Morvante_pPatch = true;
bool Morvante_rPatch;
bool Morvante_basicDisabled = true;
char Morvante_romPathOSA[MORVANTE_PATH_MAX] = "./atariosa.rom";
char Morvante_romPathOSB[MORVANTE_PATH_MAX] = "./atariosb.rom";
char Morvante_romPathXLXE[MORVANTE_PATH_MAX] = "./atarixl.rom";
char Morvante_romPath5200[MORVANTE_PATH_MAX] = "./atari5200.rom";
char Morvante_romPathBASIC[MORVANTE_PATH_MAX] = "./ataribas.rom";
char Morvante_programDir[MORVANTE_PATH_MAX] = ".";
uint8_t Morvante_osImage[16384];
uint8_t Morvante_basicImage[8192];
bool Morvante_basicLoaded;
int Morvante_refreshRate = 1;
// The word "None", in any case, or an empty string stands for no file; isNone is the test for it.
char Morvante_lastState[MORVANTE_PATH_MAX] = "None";
char Morvante_lastExecutable[MORVANTE_PATH_MAX] = "None";
// While set, a reset keeps the remembered executable, since the reset belongs to loading that very
// file.
bool Morvante_loadingExecutable;
// While set, a reset keeps both the remembered state and the remembered executable.
bool Morvante_startingNetGame;
bool Morvante_diskReadOnly;
bool Morvante_tapeGiven;
bool Morvante_bootTape;
// Holds bit flags: EMU_INIT is set during a start and cleared at its successful end, and
// EMU_ROMERROR stays set until a boot finds its ROM images.
int g_emuState = EMU_INIT;

const char *const Morvante_versionText = "Tandivo 4.1\xC3\x9F (emulation core Morvante 4.1)";

namespace {

// The value carried in the state file's reserved field.
int stateReserved;

// The ROM image that stopped the last boot, for the start-up's report.
struct RomFailure {
    std::string path;
    std::string reason;
};
// Emptied at the start of each ROM load and again when a built-in OS takes over from a bad file,
// so what remains after a failed boot is what stopped it. The path field holds the kind of image
// instead when no file is set.
RomFailure romFailure;

// Cuts the text to MORVANTE_PATH_MAX - 1 characters and always ends it with a zero. Source and
// target must not overlap, which snprintf does not allow.
void copyPath(char *target, const char *source)
{
    std::snprintf(target, MORVANTE_PATH_MAX, "%s", source);
}

bool isNone(const char *path) { return !path || !*path || strcasecmp(path, "None") == 0; }

void setMachine(MachineType type, int ramKb)
{
    Morvante_machineType = type;
    Morvante_ramSize = ramKb;
}

// Runs a module's option parser over the remaining arguments, in place.
void parseWith(int (*parser)(int, char **), std::vector<char *> &args)
{
    // The parser gets a copy with a null after the last word, as C programs expect of argv. It
    // moves the words it does not want to the front and returns their number: from four words and
    // a result of 2, the first two stay in `args`.
    std::vector<char *> argv(args);
    argv.push_back(nullptr);
    int left = parser(static_cast<int>(args.size()), argv.data());
    if (left < 0)
        left = 0;
    // The upper limit keeps the added null pointer out of `args` should a parser return more than
    // it was given.
    args.assign(argv.begin(), argv.begin() + std::min<std::size_t>(static_cast<std::size_t>(left), args.size()));
}

void frontEndReset()
{
    // Time does not run back across a reset.
    REWIND_Clear();
    Host_FrontEndReset();
    // A net game start keeps both names and an executable load keeps only its own; any other reset
    // forgets both, so the next start does not load them again.
    if (!Morvante_startingNetGame) {
        copyPath(Morvante_lastState, "None");
        if (!Morvante_loadingExecutable)
            copyPath(Morvante_lastExecutable, "None");
    }
}

// A file the command line named could not be used: the lines its loader
// logged since `logMark` are the reason.
void reportLoadFailure(const char *path, std::size_t logMark, const char *fallback)
{
    std::string log = Log_Snapshot();
    // A log emptied meanwhile holds only the loader's lines.
    std::string since = log.size() >= logMark ? log.substr(logMark) : log;
    std::string reason;
    // Joins the non-empty lines with "; ". For "A\r\n\r\nB\r\n" the ends are found at 1, 3 and 6;
    // the second line is empty and dropped, giving "A; B". A last line without a line end counts
    // as well.
    for (std::size_t at = 0; at < since.size();) {
        std::size_t end = since.find("\r\n", at);
        if (end == std::string::npos)
            end = since.size();
        if (end > at)
            reason += (reason.empty() ? "" : "; ") + since.substr(at, end - at);
        at = end + 2;
    }
    Host_LoadFailed(path, reason.empty() ? fallback : reason.c_str());
}

// Taken just before a load, this is the mark from which reportLoadFailure reads the loader's own
// lines.
std::size_t logLength() { return Log_Snapshot().size(); }

const char *cartError(int result)
{
    switch (result) {
    case -1: return "Can't open file";
    case -2: return "Bad format";
    case -3: return "Bad checksum";
    default: return "Unknown error";
    }
}

// Reads a ROM image the machine needs; a failure is remembered with its reason.
bool readRom(std::size_t size, const char *path, uint8_t *buffer, const char *kind, const char *option)
{
    // The usual case ends here. Everything below only finds out why the read failed and does not
    // try it again.
    if (Morvante_ReadRomFile(size, path, buffer))
        return true;
    if (isNone(path)) {
        romFailure = {kind, std::string("no image file is set (") + option + " FILE names one)"};
        return false;
    }
    // The full path is stored, not the "./" form, so the report names the place that was really
    // searched.
    romFailure.path = Morvante_RomPath(path);
    FILE *f = std::fopen(romFailure.path.c_str(), "rb");
    if (!f) {
        romFailure.reason = std::string("cannot read the ") + kind + ": " + std::strerror(errno);
        return false;
    }
    // A length of -1 means that seeking or telling failed; the message then says "fewer" in place
    // of a number.
    long length = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::fclose(f);
    // An 8192-byte file given for OS A reads "the OS-A ROM must have 10240 bytes, the file has
    // 8192".
    romFailure.reason = std::string("the ") + kind + " must have " + std::to_string(size) + " bytes, the file has " +
                        (length < 0 ? std::string("fewer") : std::to_string(length));
    return false;
}

// Built-in images are used in mode 2 always, in mode 1 when the file fails.
bool readOs(std::size_t size, const char *path, const unsigned char *builtIn, std::size_t builtInSize,
            const char *kind, const char *option)
{
    // Mode 2 skips the file altogether, so no reading error is logged for it.
    if (Morvante_emuOsMode != 2 && readRom(size, path, Morvante_osImage, kind, option)) {
        Morvante_osSource = path;
        return true;
    }
    if (Morvante_emuOsMode == 0)
        return false;
    Morvante_osSource.clear();
    // The failed file no longer stops the boot, so its reason must not turn up in a later report.
    romFailure = {};
    // The whole 16 KB buffer is filled first, so that a shorter image leaves 0xFF behind it and
    // not bytes of the previous OS. The copy is limited by both sizes, whichever is smaller.
    std::memset(Morvante_osImage, 0xFF, sizeof Morvante_osImage);
    std::memcpy(Morvante_osImage, builtIn, std::min(size, builtInSize));
    return true;
}

// The type of a raw image whose size several types share: the remembered
// one, else the only type of that size this machine has (logged), else the
// front end's choice. `named`: the command line asked for this image.
int rawCartType(const char *path, int sizeKb, int rememberedType, bool named)
{
    // Only a remembered cartridge arrives with a type; one named on the command line comes with
    // CART_NONE and is worked out below.
    if (rememberedType != CART_NONE)
        return rememberedType;
    const std::vector<int> fits = CART_TypesForSize(sizeKb, Morvante_machineType == MT_5200);
    if (fits.size() == 1) {
        Log_Print("Cartridge %s: raw %d KB image started as type %d, %s", path, sizeKb, fits[0],
                  CART_types[fits[0]].name);
        return fits[0];
    }
    if (fits.empty()) {
        std::string reason = "no cartridge type of this machine has " + std::to_string(sizeKb) + " KB";
        Log_Print("Cartridge %s: %s", path, reason.c_str());
        if (named)
            Host_LoadFailed(path, reason.c_str());
        // With no fitting type there is nothing to choose from, so the front end is not asked. The
        // failure is reported to the host only for an image the user has just named.
        return CART_NONE;
    }
    return Host_AskCartType(sizeKb);
}

} // namespace

// A null path gives an empty string and an absolute one is returned as it is. With the program
// directory "/emu", both "./atarixl.rom" and "atarixl.rom" become "/emu/atarixl.rom".
std::string Morvante_RomPath(const char *path)
{
    if (!path || path[0] == '/' || !Morvante_programDir[0])
        return path ? path : "";
    // "./" marks a path stored inside the program directory.
    if (path[0] == '.' && path[1] == '/')
        path += 2;
    return std::string(Morvante_programDir) + "/" + path;
}

std::string Morvante_ImagePath(const char *path)
{
    if (!path)
        return "";
    // "./" marks a path stored inside the program directory; anything else
    // (and a "./" name that is not there) is taken as given.
    if (path[0] == '.' && path[1] == '/' && Morvante_programDir[0]) {
        // Skipping only the dot keeps the slash as the separator: "/emu" and "./game.atr" give
        // "/emu/game.atr".
        std::string inside = std::string(Morvante_programDir) + (path + 1);
        if (::access(inside.c_str(), F_OK) == 0)
            return inside;
    }
    return path;
}

// Succeeds when at least `size` bytes can be read; of a longer file only the first `size` are
// used. `buffer` must have room for that many.
bool Morvante_ReadRomFile(std::size_t size, const char *path, uint8_t *buffer)
{
    std::string full = Morvante_RomPath(path);
    FILE *f = std::fopen(full.c_str(), "rb");
    if (!f) {
        Log_Print("Error loading rom: %s", path);
        return false;
    }
    std::size_t got = std::fread(buffer, 1, size, f);
    std::fclose(f);
    // A short file has already overwritten the start of the buffer by now, so a caller that
    // carries on after a failure must fill it again, as the XL/XE branch does with the built-in
    // BASIC.
    if (got < size) {
        Log_Print("Error reading %s", path);
        return false;
    }
    return true;
}

// Tests only that a file is named and exists. Whether it is long enough shows when it is read.
bool Morvante_BasicFileGiven()
{
    return Morvante_romPathBASIC[0] && !isNone(Morvante_romPathBASIC) &&
           ::access(Morvante_RomPath(Morvante_romPathBASIC).c_str(), F_OK) == 0;
}

// `image` must hold 8192 bytes; what the built-in BASIC does not cover is left at 0xFF.
void Morvante_BuiltInBasic(uint8_t *image)
{
    std::memset(image, 0xFF, 8192);
    std::memcpy(image, tandivo_basic, std::min<std::size_t>(tandivo_basic_size, 8192));
}

namespace {

bool basicFileGiven() { return Morvante_BasicFileGiven(); }
void useBuiltInBasic() { Morvante_BuiltInBasic(Morvante_basicImage); }

} // namespace

// Fills the OS and BASIC images first and lays out memory from them last. On failure it returns
// before the memory set-up, with the image buffers possibly changed and the old escapes already
// gone.
bool Morvante_LoadRoms()
{
    ESC_RemoveAll();
    romFailure = {};
    bool ok = false;
    switch (Morvante_machineType) {
    case MT_OSA:
    case MT_OSB: {
        const bool osA = Morvante_machineType == MT_OSA;
        // Both 800 systems fall back on the same built-in image; only the file, its option and the
        // wording differ.
        ok = readOs(10240, osA ? Morvante_romPathOSA : Morvante_romPathOSB, tandivo_os_800, tandivo_os_800_size,
                    osA ? "OS-A ROM" : "OS-B ROM", osA ? "-osa_rom" : "-osb_rom");
        // On the 800 a bad BASIC file does not stop the boot: it only leaves Morvante_basicLoaded
        // false, and `ok` stays with the OS.
        if (basicFileGiven()) {
            Morvante_basicLoaded = Morvante_ReadRomFile(8192, Morvante_romPathBASIC, Morvante_basicImage);
        } else {
            useBuiltInBasic();
            Morvante_basicLoaded = true;
        }
        break;
    }
    case MT_XLXE:
        ok = readOs(16384, Morvante_romPathXLXE, tandivo_os_xl, tandivo_os_xl_size, "XL/XE OS ROM", "-xlxe_rom");
        useBuiltInBasic();
        if (ok && basicFileGiven()) {
            // A file that is there must be a good one while BASIC is on;
            // switched off, a bad one leaves the built-in BASIC behind PORTB.
            if (!Morvante_basicDisabled)
                ok = readRom(8192, Morvante_romPathBASIC, Morvante_basicImage, "BASIC ROM", "-basic_rom");
            else if (!Morvante_ReadRomFile(8192, Morvante_romPathBASIC, Morvante_basicImage))
                useBuiltInBasic();
        }
        MEMORY_xeBank = 0;
        break;
    case MT_5200:
        // There is no built-in BIOS, so readRom is called directly and a missing file always fails
        // the boot.
        ok = readRom(2048, Morvante_romPath5200, Morvante_osImage, "5200 BIOS ROM", "-5200_rom");
        Morvante_osSource = Morvante_romPath5200;
        break;
    }
    if (!ok)
        return false;
    MEMORY_SetupForMachine();
    // Has to follow the memory set-up, which would otherwise lay the plain OS over the escapes.
    HDEV_InstallEscapes();
    return true;
}

bool Morvante_BootMachine()
{
    bool ok = Morvante_LoadRoms();
    if (!ok) {
        Log_Print("Failed loading specified Atari OS ROM or BASIC!\r\nCheck filename under the 'Atari/ROM images' menu.");
        g_emuState |= EMU_ROMERROR;
        Host_Repaint();
    } else {
        g_emuState &= ~EMU_ROMERROR;
    }
    // Runs after a failed boot too; the result is reported to the caller only afterwards.
    RDEV_Patch();
    return ok;
}

void Morvante_PatchOS()
{
    // The devices are patched first, and the answer is needed below: it tells whether the OS in
    // memory was altered even with the SIO patch off.
    bool devicesPatched = Device_PatchOS();
    if (Morvante_sioPatch) {
        uint16_t openRead, openWrite;
        const uint8_t *writePattern;
        static constexpr uint8_t READ_PATTERN[] = {0xA9, 0x03, 0x8D, 0x2A, 0x02};
        static constexpr uint8_t WRITE_800[] = {0xA0, 0x80, 0x20, 0x5C, 0xE4};
        static constexpr uint8_t WRITE_XL[] = {0xA9, 0x03, 0x20, 0x5C, 0xE4};
        switch (Morvante_machineType) {
        case MT_OSA:
        case MT_OSB:
            openRead = 0xEF74;
            openWrite = 0xEFBC;
            writePattern = WRITE_800;
            break;
        case MT_XLXE:
            openRead = 0xFD13;
            openWrite = 0xFD60;
            writePattern = WRITE_XL;
            break;
        default:
            // Only the two 800 types and the XL/XE have known tape routines. Any other machine
            // leaves here, before an escape is installed or the checksum code is touched.
            Log_Print("Fatal Error in Morvante_PatchOS(): Unknown machine");
            return;
        }
        // The tape escapes go in only if both addresses hold the expected code; a different OS at
        // either place leaves both untouched. The SIO escape does not depend on this test, since
        // SIOV is a fixed entry of the OS.
        if (std::memcmp(MEMORY_space + openRead, READ_PATTERN, 5) == 0 &&
            std::memcmp(MEMORY_space + openWrite, writePattern, 5) == 0) {
            ESC_Install(openRead, 0xA8, CASSETTE_OpenReadPatch);
            ESC_Install(openWrite, 0xA9, CASSETTE_OpenWritePatch);
        }
        ESC_InstallWithRts(osvars::SIOV, 0x00, SIO_PatchEntry);
    } else {
        // These are the three codes installed above, so switching the patch off removes just those
        // and leaves the devices' escapes alone.
        ESC_Remove(0xA8);
        ESC_Remove(0xA9);
        ESC_Remove(0x00);
        // With nothing patched the OS still matches its checksum, and its checking code stays as
        // it is.
        if (!devicesPatched)
            return;
    }
    if (Morvante_machineType == MT_XLXE) {
        // The OS checksums itself at start; the patched bytes would fail it.
        MEMORY_space[0xC314] = 0x8E;
        MEMORY_space[0xC315] = 0xFF;
        MEMORY_space[0xC319] = 0x8E;
        MEMORY_space[0xC31A] = 0xFF;
    }
}

// Brings the OS in memory in line with changed patch switches, without a reset.
void Morvante_RepatchOS()
{
    // On the XL/XE, bit 0 of PORTB maps the OS ROM in, and a pin set as input reads as 1. With the
    // bit low there is RAM at these addresses, and copying the OS would destroy the program's
    // data. The 5200 never passes the test.
    bool visible = Morvante_machineType == MT_OSA || Morvante_machineType == MT_OSB ||
                   (Morvante_machineType == MT_XLXE && ((PIA_portb | PIA_portbInputMask) & 0x01));
    if (!visible)
        return;
    if (Morvante_machineType == MT_XLXE) {
        // The first 4 KB go to $C000-$CFFF and the part from 0x1800 to the end of the 16 KB image
        // goes to $D800-$FFFF. The 2 KB between would fall on the hardware registers at
        // $D000-$D7FF and are left out.
        std::memcpy(MEMORY_space + 0xC000, Morvante_osImage, 0x1000);
        std::memcpy(MEMORY_space + 0xD800, Morvante_osImage + 0x1800, 10240);
    } else {
        std::memcpy(MEMORY_space + 0xD800, Morvante_osImage, 10240);
    }
    // Patches go in after the copy, which has just wiped every escape and the changed checksum
    // code.
    Morvante_PatchOS();
    HDEV_InstallEscapes();
}

void Morvante_ColdStart()
{
    // Every module from the one table, the cartridge's power-on bank included.
    STATE_ResetModules();
    frontEndReset();
    // A value other than zero makes the Atari OS go through its full power-up and not a warm
    // start.
    MEMORY_space[osvars::COLDST] = 1;
    // Console keys read 0 while pressed: bit 0 is START, bit 1 SELECT and bit 2 OPTION. 0x0B
    // therefore holds OPTION, which turns BASIC off on an XL/XE, and clearing bit 0 as well holds
    // START for a tape boot, giving 0x0A.
    uint8_t console = Morvante_basicDisabled ? 0x0B : 0x0F;
    if (Morvante_bootTape)
        console &= ~0x01;
    GTIA_consoleHold = console;
    GTIA_consoleHoldReads = 2;
    frontEndReset();
}

// Resets three chips by name and not the whole module table, and leaves COLDST and the held
// console keys alone, unlike a cold start.
void Morvante_WarmStart()
{
    PIA_Reset();
    ANTIC_ColdReset();
    CPU_Reset();
    frontEndReset();
}

namespace {

// Same name as the function for the running machine, but this one changes only a configuration
// that has not been applied yet.
void setMachine(MachineConfig &c, MachineType type, int ramKb)
{
    c.machine = type;
    c.ramKb = ramKb;
}

// One row per machine option, in the order of the usage lines; a row
// without `apply` is listed but taken by no one here.
struct MachineOption {
    const char *name;
    bool takesValue;
    // Null keeps the option out of the help text, though it still works.
    const char *usage;
    void (*apply)(MachineConfig &c, const char *value);
    // The words also go on to the modules' parsers.
    bool passedOn = false;
};

// Options take effect in the order they are typed, so a later machine option replaces both the
// type and the RAM size of an earlier one.
constexpr MachineOption MACHINE_OPTIONS[] = {
    {"-atari", false, "\t-atari           Emulate Atari 800",
     [](MachineConfig &c, const char *) {
         // Keeps an earlier "-a" together with its RAM size; otherwise the machine becomes a 48 KB
         // OS B model.
         if (c.machine != MT_OSA)
             setMachine(c, MT_OSB, 48);
     }},
    {"-xl", false, "\t-xl              Emulate Atari 800XL", [](MachineConfig &c, const char *) { setMachine(c, MT_XLXE, 64); }},
    {"-xe", false, "\t-xe              Emulate Atari 130XE", [](MachineConfig &c, const char *) { setMachine(c, MT_XLXE, 128); }},
    {"-320xe", false, "\t-320xe           Emulate Atari 320XE (COMPY SHOP)",
     [](MachineConfig &c, const char *) { setMachine(c, MT_XLXE, RAM_COMPY_SHOP_KB); }},
    {"-rambo", false, "\t-rambo           Emulate Atari 320XE (RAMBO)",
     [](MachineConfig &c, const char *) { setMachine(c, MT_XLXE, RAM_RAMBO_KB); }},
    {"-5200", false, "\t-5200            Emulate Atari 5200 Games System",
     [](MachineConfig &c, const char *) { setMachine(c, MT_5200, 16); }},
    {"-nobasic", false, "\t-nobasic         Turn off Atari BASIC ROM", [](MachineConfig &c, const char *) { c.basicDisabled = true; }},
    {"-basic", false, "\t-basic           Turn on Atari BASIC ROM", [](MachineConfig &c, const char *) { c.basicDisabled = false; }},
    {"-pal", false, "\t-pal             Enable PAL TV mode", [](MachineConfig &c, const char *) { c.tvSystem = TV_PAL; }},
    {"-ntsc", false, "\t-ntsc            Enable NTSC TV mode", [](MachineConfig &c, const char *) { c.tvSystem = TV_NTSC; }},
    {"-osa_rom", true, "\t-osa_rom <file>  Load OS A ROM from file", [](MachineConfig &c, const char *v) { c.romOSA = v; }},
    {"-osb_rom", true, "\t-osb_rom <file>  Load OS B ROM from file", [](MachineConfig &c, const char *v) { c.romOSB = v; }},
    {"-xlxe_rom", true, "\t-xlxe_rom <file> Load XL/XE ROM from file", [](MachineConfig &c, const char *v) { c.romXLXE = v; }},
    {"-5200_rom", true, "\t-5200_rom <file> Load 5200 ROM from file", [](MachineConfig &c, const char *v) { c.rom5200 = v; }},
    {"-basic_rom", true, "\t-basic_rom <fil> Load BASIC ROM from file", [](MachineConfig &c, const char *v) { c.romBASIC = v; }},
    {"-cart", true, "\t-cart <file>     Install cartridge (raw or CART format)",
     [](MachineConfig &c, const char *v) { c.cartridge = v; }},
    {"-run", true, "\t-run <file>      Run Atari executable file (COM, EXE, XEX)",
     [](MachineConfig &c, const char *v) { c.executable = v; }},
    {"-state", true, "\t-state <file>    Load saved-state file", [](MachineConfig &c, const char *v) { c.state = v; }},
    {"-refresh", true, "\t-refresh <rate>  Specify screen refresh rate",
     [](MachineConfig &c, const char *v) { c.refreshRate = std::max(std::atoi(v), 1); }},
    {"-nopatch", false, "\t-nopatch         Don't patch SIO routine in OS", [](MachineConfig &c, const char *) { c.sioPatch = false; }},
    {"-nopatchall", false, "\t-nopatchall      Don't patch OS at all, H: device won't work",
     [](MachineConfig &c, const char *) { c.sioPatch = c.hPatch = c.pPatch = c.rPatch = false; }},
    {"-a", false, "\t-a               Use OS A", [](MachineConfig &c, const char *) { setMachine(c, MT_OSA, 48); }},
    {"-b", false, "\t-b               Use OS B", [](MachineConfig &c, const char *) { setMachine(c, MT_OSB, 48); }},
    {"-c", false, "\t-c               Enable RAM between 0xc000 and 0xcfff in Atari 800",
     [](MachineConfig &c, const char *) {
         // Counts only once the size is 48, so "-a -c" gives 52 KB while "-c -a" ends at 48.
         if (c.ramKb == 48)
             c.ramKb = 52;
     }},
    {"-v", false, "\t-v               Show version/release number", nullptr},
    {"-emuos", false, nullptr, [](MachineConfig &c, const char *) { c.emuOsMode = 2; }},
    // The cassette's own parser takes the tape; it is only noted here.
    {"-tape", true, nullptr, [](MachineConfig &c, const char *) { c.tapeGiven = true; }, true},
    {"-boottape", true, nullptr, [](MachineConfig &c, const char *) { c.tapeGiven = true; }, true},
    // Read by the application before the start.
    {"-inifile", true, nullptr, [](MachineConfig &, const char *) {}},
    {"-help", false, nullptr, [](MachineConfig &c, const char *) { c.help = true; }, true},
};

// Names must match exactly, case included. Rows without `apply` are passed over, so "-v" stays
// among the remaining words, where attachDisks skips it.
const MachineOption *findMachineOption(const char *arg)
{
    for (const MachineOption &o : MACHINE_OPTIONS)
        if (o.apply && std::strcmp(o.name, arg) == 0)
            return &o;
    return nullptr;
}

void setRomPath(char *target, const std::string &path)
{
    copyPath(target, path.c_str());
}

} // namespace

// The counterpart of applyConfig: a setting left out here would fall back to the MachineConfig
// default at the next start from a command line. Cartridge, executable, state and tape are not
// filled in, as they belong to a single start.
MachineConfig Morvante_CurrentConfig()
{
    MachineConfig c;
    c.machine = Morvante_machineType;
    c.ramKb = Morvante_ramSize;
    c.tvSystem = Morvante_tvSystem;
    c.emuOsMode = Morvante_emuOsMode;
    c.basicDisabled = Morvante_basicDisabled;
    c.sioPatch = Morvante_sioPatch;
    c.hPatch = Morvante_hPatch;
    c.pPatch = Morvante_pPatch;
    c.rPatch = Morvante_rPatch;
    c.romOSA = Morvante_romPathOSA;
    c.romOSB = Morvante_romPathOSB;
    c.romXLXE = Morvante_romPathXLXE;
    c.rom5200 = Morvante_romPath5200;
    c.romBASIC = Morvante_romPathBASIC;
    c.refreshRate = Morvante_refreshRate;
    return c;
}

std::string Morvante_UsageText()
{
    std::string text;
    for (const MachineOption &o : MACHINE_OPTIONS)
        if (o.usage)
            text += std::string(o.usage) + "\n";
    return text;
}

// Words that no row takes are kept in their order for the modules and finally the disk drives.
// "-xe -tape t.cas d.atr" selects 128 KB, notes the tape and passes on "-tape", "t.cas" and
// "d.atr".
bool Morvante_ParseCommandLine(int argc, char **argv, MachineConfig &c)
{
    c.hadArguments = argc > 1;
    for (int i = 1; i < argc; i++) {
        const MachineOption *o = findMachineOption(argv[i]);
        if (!o) {
            c.arguments.push_back(argv[i]);
            continue;
        }
        const char *value = nullptr;
        if (o->takesValue) {
            if (i + 1 >= argc) {
                std::printf("Missing argument for '%s'\n", argv[i]);
                return false;
            }
            // The next word is taken as the value whatever it looks like, even if it starts with a
            // dash.
            value = argv[i + 1];
        }
        o->apply(c, value);
        if (o->passedOn) {
            c.arguments.push_back(argv[i]);
            if (value)
                c.arguments.push_back(value);
        }
        // The value has been dealt with, so the loop must not meet it again as an option or a disk
        // name.
        if (value)
            i++;
    }
    return true;
}

bool Morvante_Initialise(int argc, char **argv)
{
    // Starting from the settings in force means that an option changes only what it names.
    MachineConfig config = Morvante_CurrentConfig();
    g_emuState = EMU_INIT;
    if (!Morvante_ParseCommandLine(argc, argv, config))
        return false;
    return Morvante_Start(config);
}

namespace {

// Must run before the modules are set up, because they and the ROM loading read these globals.
void applyConfig(const MachineConfig &config)
{
    Morvante_machineType = config.machine;
    Morvante_ramSize = config.ramKb;
    Morvante_tvSystem = config.tvSystem;
    Morvante_emuOsMode = config.emuOsMode;
    Morvante_basicDisabled = config.basicDisabled;
    Morvante_sioPatch = config.sioPatch;
    Morvante_hPatch = config.hPatch;
    Morvante_pPatch = config.pPatch;
    Morvante_rPatch = config.rPatch;
    setRomPath(Morvante_romPathOSA, config.romOSA);
    setRomPath(Morvante_romPathOSB, config.romOSB);
    setRomPath(Morvante_romPathXLXE, config.romXLXE);
    setRomPath(Morvante_romPath5200, config.rom5200);
    setRomPath(Morvante_romPathBASIC, config.romBASIC);
    Morvante_refreshRate = config.refreshRate;
    Morvante_tapeGiven = config.tapeGiven;
}

// The chips' and devices' set-up, each taking its options out of `rest` in place.
void setUpModules(std::vector<char *> &rest)
{
    // Each call shortens `rest`, so a word taken by one module is not seen by the next, and the
    // leftovers can be treated as disks.
    parseWith(PALETTE_Setup, rest);
    parseWith(HDEV_ParseOptions, rest);
    parseWith(RTIME_Initialise, rest);
    SIO_Initialise();
    parseWith(CASSETTE_ParseOptions, rest);
    parseWith(CONTROLLER_ParseOptions, rest);
    // The R: device's network layer is brought up once per run; without it
    // the R: patch cannot work and is switched off.
    static bool networkLoaded = false;
    if (!networkLoaded) {
        networkLoaded = true;
        // Comes after applyConfig, whose value for the R: patch it has to override.
        if (RDEV_LoadWinsock() != 0)
            Morvante_rPatch = false;
    }
    Host_InitFrontEnd();
    // Follows the front end's start, which gets the first chance to provide a screen buffer.
    ANTIC_UseDefaultFrame();
    parseWith(ANTIC_Setup, rest);
    GTIA_Setup();
    PIA_Init();
    parseWith(POKEY_Init, rest);
}

// The remembered drives, then the words no module took, as drives 1, 2 ...
void attachDisks(const std::vector<char *> &rest)
{
    Host_ReadDriveSettings();
    for (int d = 0; d < SIO_MAX_DRIVES; d++) {
        char *name = SIO_filename[d];
        if (!*name || std::strcmp(name, "Off") == 0 || std::strcmp(name, "Empty") == 0)
            continue;
        // The name sits in the SIO module's own array, so the call is given a separate copy that
        // does not change while the drive is being attached.
        std::string path = name;
        if (!SIO_AttachImage(d + 1, path.c_str(), Morvante_diskReadOnly))
            Log_Print("Disk File %s not found", path.c_str());
    }
    int drive = 1;
    // Word 0 is the program name. Words beyond the last drive are ignored.
    for (std::size_t i = 1; i < rest.size(); i++) {
        if (std::strcmp(rest[i], "-help") == 0 || std::strcmp(rest[i], "-v") == 0)
            continue;
        if (drive > SIO_MAX_DRIVES)
            break;
        std::size_t mark = logLength();
        if (!SIO_AttachImage(drive, rest[i], false)) {
            // Reported before the line below is logged; otherwise that line would become part of
            // the reason.
            reportLoadFailure(rest[i], mark, "not a usable disk image");
            Log_Print("Disk File %s not found", rest[i]);
        }
        // A failed image still uses up its number: with "bad.atr good.atr" the second disk is in
        // drive 2, where the user expects it.
        drive++;
    }
}

// The given cartridge, else the remembered one (whose type the settings keep).
void insertCartridge(const char *cartFile, int savedCartType)
{
    const char *cart = cartFile;
    bool remembered = false;
    if (cart) {
        copyPath(CART_fileRomCurrent, cart);
        copyPath(CART_fileRomCartridge, cart);
    } else if (!isNone(CART_fileRomCurrent)) {
        cart = CART_fileRomCurrent;
        remembered = true;
    }
    if (!cart)
        return;
    // `cart` may point into CART_fileRomCurrent, so the path is copied before the cartridge module
    // is called.
    std::string cartPath = cart;
    std::size_t mark = logLength();
    int result = CART_Insert(cartPath.c_str());
    if (result < 0) {
        // A bad checksum still leaves the cartridge running.
        if (!remembered && result != CART_BAD_CHECKSUM)
            reportLoadFailure(cartPath.c_str(), mark, cartError(result));
        Log_Print("Error inserting cartridge %s: %s", cartPath.c_str(), cartError(result));
    } else {
        // A positive result is the size in KB of a raw image whose type is still open; 0 means
        // that the type is settled.
        if (result > 0)
            CART_type = rawCartType(cartPath.c_str(), result, remembered ? savedCartType : CART_NONE, !remembered);
        CART_Start();
    }
}

// A state file wins over an executable; either the given or the remembered one.
void loadStateOrExecutable(const char *stateFile, const char *runFile)
{
    std::string state = stateFile ? stateFile : (isNone(Morvante_lastState) ? "" : Morvante_lastState);
    if (!state.empty()) {
        // Lets go of all console keys, so that the OPTION or START held for a cold start does not
        // reach the loaded program.
        GTIA_consoleHold = 0x0F;
        std::size_t mark = logLength();
        if (!STATE_Load(state.c_str())) {
            if (stateFile)
                reportLoadFailure(stateFile, mark, "not a usable state file");
            Log_Print("Read saved-state file '%s' operation failed", state.c_str());
        }
        // Leaves even if the state failed to load, so an executable is not tried in its place.
        return;
    }
    std::string exe = runFile ? runFile : (isNone(Morvante_lastExecutable) ? "" : Morvante_lastExecutable);
    std::size_t mark = logLength();
    if (!exe.empty() && !BINLOAD_Load(exe.c_str())) {
        // The host hears only of a file named for this start; a remembered one that has gone is
        // just logged.
        if (runFile)
            reportLoadFailure(runFile, mark, "not a usable executable");
        Log_Print("Read executable file '%s' operation failed", exe.c_str());
    }
}

} // namespace

bool Morvante_Start(const MachineConfig &config)
{
    g_emuState = EMU_INIT;
    // Must be read before the reset below; insertCartridge needs it for a remembered raw image.
    int savedCartType = CART_type;
    CART_type = CART_NONE;
    // A new machine does not finish the old one's executable load.
    BINLOAD_CloseFile();
    BINLOAD_pending = false;
    Log_Start();
    if (config.help)
        for (const MachineOption &o : MACHINE_OPTIONS)
            if (o.usage)
                Log_Print("%s", o.usage);

    applyConfig(config);
    const bool hadArguments = config.hadArguments;

    // The modules' parsers work on a word list of their own, in place.
    std::vector<std::string> words = config.arguments;
    // These pointers lead into the strings of `words`, which must stay unchanged and alive until
    // the disks are attached.
    std::vector<char *> rest;
    static char programName[] = "tandivo";
    rest.push_back(programName);
    for (std::string &w : words)
        rest.push_back(w.data());
    setUpModules(rest);
    attachDisks(rest);

    if (!Morvante_BootMachine()) {
        if (!romFailure.path.empty())
            Host_LoadFailed(romFailure.path.c_str(), romFailure.reason.c_str());
        // Options given on the command line are saved even when the boot fails. EMU_INIT stays set
        // on this path.
        if (hadArguments)
            Host_WriteSettings();
        return false;
    }

    insertCartridge(config.cartridge.empty() ? nullptr : config.cartridge.c_str(), savedCartType);
    loadStateOrExecutable(config.state.empty() ? nullptr : config.state.c_str(),
                          config.executable.empty() ? nullptr : config.executable.c_str());

    if (!Morvante_tapeGiven && !isNone(CASSETTE_fileTape)) {
        // Copied first, because detaching works on the module that owns the name.
        std::string tape = CASSETTE_fileTape;
        CASSETTE_Detach();
        if (!CASSETTE_Attach(tape.c_str()))
            Log_Print("Attach tape file '%s' operation failed", tape.c_str());
    }

    if (hadArguments)
        Host_WriteSettings();
    Host_ResetPacing();
    // Cleared last, so that the flag covers every step of the start.
    g_emuState &= ~EMU_INIT;
    return true;
}

// The machine's lines come first, then each module's own, in the order in which setUpModules runs
// their parsers.
std::string Morvante_Usage()
{
    std::string text;
    auto add = [&text](std::span<const char *const> lines) {
        for (const char *line : lines)
            text.append(line).append("\n");
    };
    text += Morvante_UsageText();
    add(PALETTE_usage);
    add(HDEV_usage);
    add(RTIME_usage);
    add(CASSETTE_usage);
    add(CONTROLLER_usage);
    add(ANTIC_usage);
    return text;
}

// Input is settled before ANTIC runs the frame, and sound follows once the frame is done. With
// `draw` false the frame is still emulated, only without the picture.
void Morvante_Frame(const FrameInput &input, bool draw)
{
    // The host may change the input, so it works on a copy and the caller's stays as it was.
    FrameInput frameInput = input;
    Host_FrameInput(frameInput);
    CONTROLLER_UpdateFrame(frameInput);
    RDEV_FrameCheck();
    HDEV_FrameCheck();
    GTIA_AdvanceFrame();
    ANTIC_RunFrame(draw ? 1 : 0);
    POKEY_AdvanceFrame();
    Host_SoundFrame();
}

namespace {
// The row a state is saved as: a size no row has counts as the machine's usual one.
const MachineVariant &savedVariant()
{
    if (const MachineVariant *v = Morvante_FindVariant(Morvante_machineType, Morvante_ramSize))
        return *v;
    // An OS B machine with 64 KB has no row and is saved as the 48 KB one.
    const int usual = Morvante_machineType == MT_XLXE ? 64 : Morvante_machineType == MT_5200 ? 16 : 48;
    const MachineVariant *v = Morvante_FindVariant(Morvante_machineType, usual);
    return v ? *v : MORVANTE_variants[7];
}
}

void Morvante_SaveState(StateIo &io)
{
    uint8_t tv = Morvante_tvSystem == TV_PAL ? 0 : 1;
    const MachineVariant &variant = savedVariant();
    uint8_t code = variant.stateCode;
    int os = Morvante_machineType == MT_OSA ? 1 : Morvante_machineType == MT_OSB ? 2 : 0;
    int tvAgain = Morvante_tvSystem == TV_PAL ? 1 : 2;
    int model = variant.stateModel;
    // Order and width of these six fields are the file format; Morvante_LoadState must read them
    // in the same way.
    io.byte(tv);
    io.byte(code);
    io.integer(os);
    io.integer(stateReserved);
    io.integer(tvAgain);
    io.integer(model);
}

void Morvante_LoadState(StateIo &io)
{
    uint8_t tv = 0, code = 0;
    int os = 0, reserved = 0, tvAgain = 0, model = 0;
    io.byte(tv);
    io.byte(code);
    io.integer(os);
    io.integer(reserved);
    io.integer(tvAgain);
    io.integer(model);
    // Nothing has been assigned so far, so a truncated file leaves the running machine's settings
    // alone.
    if (io.failed())
        return;
    // Kept only to be written back unchanged. The second television field and the model are read
    // just to move past them.
    stateReserved = reserved;
    Morvante_tvSystem = tv ? TV_NTSC : TV_PAL;
    // The Atari 800's codes leave the OS to the OS field.
    MachineType osType = os == 1 ? MT_OSA : MT_OSB;
    for (const MachineVariant &v : MORVANTE_variants)
        if (v.stateCode == code) {
            // Code 5 finds the OS A row with 16 KB; an OS field of 2 turns it into OS B with 16
            // KB. Rows of the other machines ignore that field.
            setMachine(v.machine == MT_OSA ? osType : v.machine, v.ramKb);
            return;
        }
    Log_Print("Warning: Bad machine type read in from state save, defaulting to 800 XL");
    setMachine(MT_XLXE, 64);
}

void Morvante_StateExtension(StateIo &io)
{
    int ramSize = Morvante_ramSize;
    // One call serves both ways: it writes the size when saving and replaces the local copy when
    // loading. On loading it must come after the machine section, whose 48 KB for code 0 is raised
    // to 52 here.
    io.i32(ramSize);
    // Only the one size the machine section cannot tell apart.
    if (io.loading() && !io.failed() && ramSize == 52 && Morvante_ramSize == 48 &&
        (Morvante_machineType == MT_OSA || Morvante_machineType == MT_OSB))
        Morvante_ramSize = 52;
}
