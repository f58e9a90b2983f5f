/*
 * Moves the settings between the variables of the emulator and one section of an INI-style file.
 * The rows of WRITE_KEYS and PATH_KEYS tie a key to its variable, and reading, writing and
 * resetting walk these rows. The location should be set before the first read, since the paths in
 * s decide which file is used. ReadSettings loads, checks and, when keys were absent, writes
 * everything back; the disk drives follow later through ReadDriveSettings. The read-only flag in s
 * holds back every write and the deletion, while the variables in memory still change.
 */
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>

#include <sys/stat.h>
#include <unistd.h>

#include "antic.h"
#include "atari.h"
#include "cartridge.h"
#include "cassette.h"
#include "devices.h"
#include "controller.h"
#include "gtia.h"
#include "host.h"
#include "log.h"
#include "palette.h"
#include "pokey.h"
#include "profile.h"
#include "rdevice.h"
#include "rewind.h"
#include "rtime.h"
#include "sio.h"

namespace {

// Serves while nothing else is installed in Settings_screenSize; ReadSettings uses the size to
// bring a window that starts off the screen back onto it.
void defaultScreenSize(int &width, int &height)
{
    width = 1024;
    height = 768;
}

void logMessage(int message)
{
    if (message == MSG_SETTINGS_VERSION)
        Log_Print("The settings file was created anew with the default settings");
}

struct SettingsLocals {
    // Ends in a slash at all times, so that a file name can be appended directly.
    std::string programDir = "./";
    std::string file = "./Tandivo.ini";
    // Tested in WriteSettingInt, WriteSettingString and DeleteSettingsFile, the three places
    // through which this code changes the file.
    bool readOnly = false;
    // Read-only after a layout change: the file still holds the old drives,
    // which a rewrite would have switched off.
    bool oldLayoutKept = false;
};
SettingsLocals s;

// Exceptions to the usual treatment of a row. The bits combine: ALWAYS_RESET | READ_WITH_INTS is 4
// | 8 = 12.
enum KeyFlags : unsigned {
    KEEP_ON_DEFAULTS = 1 << 0,   // InitialiseSettings leaves the value alone
    VERSION_KEY = 1 << 1,        // written as SETTINGS_VERSION, read on its own
    ALWAYS_RESET = 1 << 2,       // text: default even with resetPaths false
    READ_WITH_INTS = 1 << 3,     // text read in ReadSettings, not ReadPathSettings
    DRIVE_KEY = 1 << 4,          // read by ReadDriveSettings only
};

// One row per key: the read, the write and the defaults all walk these rows,
// so the three cannot disagree about a key.
struct Key {
    SettingId id;
    bool text;
    // Set in integer rows and null in text rows, so test `text` before calling either function.
    int (*get)();
    void (*set)(int);
    int intDefault;
    // Points at the global array that holds the text, so reading a key changes the live setting at
    // once. Null in integer rows.
    char *buffer;
    std::size_t size;            // longest text kept, plus one
    const char *textDefault;
    unsigned flags;
};

// The lambdas capture nothing, because they name a global variable, and so convert to plain
// function pointers. The setter casts to the variable's own type, which lets one macro serve
// integers and other convertible types.
#define INT_KEY(name, var, def, flags)                                                             \
    Key{SettingId::name, false, [] { return static_cast<int>(var); },                                      \
        [](int v) { var = static_cast<std::remove_reference_t<decltype(var)>>(v); }, def, nullptr, \
        0, nullptr, flags}
// The limit is given without the terminator: 259 makes a size of 260. Nothing here compares it
// with the real array, so the array must have at least that many characters.
#define TEXT_KEY(name, buf, max, def, flags) Key{SettingId::name, true, nullptr, nullptr, 0, buf, (max) + 1, def, flags}

// The order of WriteSettings; after a deletion, the order of the file's lines.
const Key WRITE_KEYS[] = {
    INT_KEY(miscRefreshRate, Morvante_refreshRate, 1, 0),
    // Checked before it is stored: MachineType holds no other values.
    Key{SettingId::sysMachineType, false, [] { return static_cast<int>(Morvante_machineType); },
        [](int v) {
            // The helpers further down take an int by reference and cannot be handed an enum
            // variable, so this setter does its own check.
            if (v < MT_OSA || v > MT_5200) {
                Log_Print("Settings: sysMachineType has the unusable value %d; %d is used", v, MT_XLXE);
                v = MT_XLXE;
            }
            Morvante_machineType = static_cast<MachineType>(v);
        },
        2, nullptr, 0, nullptr, 0},
    INT_KEY(sysTVMode, Morvante_tvSystem, 312, 0),
    INT_KEY(sysHDReadOnly, HDEV_readOnly, 1, 0),
    INT_KEY(sysDisableBasic, Morvante_basicDisabled, 1, 0),
    INT_KEY(sysEnableSIOPatch, Morvante_sioPatch, 1, 0),
    INT_KEY(sysEnableHPatch, Morvante_hPatch, 0, 0),
    INT_KEY(sysEnablePPatch, Morvante_pPatch, 0, 0),
    INT_KEY(sysEnableRPatch, Morvante_rPatch, 0, 0),
    INT_KEY(sysEnableRTime, RTIME_enabled, 1, 0),
    INT_KEY(soundEnableStereo, POKEY_enableStereo, 0, 0),
    INT_KEY(screenArtifactMode, ANTIC_artif_mode, 0, 0),
    INT_KEY(sysCartType, CART_type, 0, 0),
    TEXT_KEY(fileRomOSA, Morvante_romPathOSA, 259, "None", 0),
    TEXT_KEY(fileRomOSB, Morvante_romPathOSB, 259, "None", 0),
    TEXT_KEY(fileRomXLXE, Morvante_romPathXLXE, 259, "None", 0),
    TEXT_KEY(fileRom5200, Morvante_romPath5200, 259, "None", 0),
    TEXT_KEY(fileRomBASIC, Morvante_romPathBASIC, 259, "None", 0),
    TEXT_KEY(fileTape, CASSETTE_fileTape, 258, "None", 0),
    TEXT_KEY(sysPrintCommand, PDEV_printCommand, 254, "lp %s", ALWAYS_RESET | READ_WITH_INTS),
    INT_KEY(inputMouseMode, CONTROLLER_mouseMode, 0, 0),
    INT_KEY(inputMousePort, CONTROLLER_mousePort, 0, 0),
    INT_KEY(inputMouseSpeed, CONTROLLER_mouseSpeed, 3, 0),
    INT_KEY(inputMousePotMin, CONTROLLER_mousePotMin, 0, 0),
    INT_KEY(inputMousePotMax, CONTROLLER_mousePotMax, 228, 0),
    INT_KEY(inputMouseJoyInertia, CONTROLLER_mouseJoyInertia, 10, 0),
    INT_KEY(inputMousePenXOffset, CONTROLLER_mousePenXOffset, 0, 0),
    INT_KEY(inputMousePenYOffset, CONTROLLER_mousePenYOffset, 0, 0),
    INT_KEY(inputJoyBlockOpposite, CONTROLLER_joyBlockOpposite, 1, 0),
    INT_KEY(inputJoyMultiJoy, CONTROLLER_joyMultiJoy, 0, 0),
    TEXT_KEY(fileRomCurrent, CART_fileRomCurrent, 259, "None", ALWAYS_RESET),
    TEXT_KEY(fileRomCartridge, CART_fileRomCartridge, 259, "None", ALWAYS_RESET),
    TEXT_KEY(fileTemplate, g_fileTemplate, 259, "None", 0),
    TEXT_KEY(filePalette, PALETTE_file, 259, "None", 0),
    TEXT_KEY(fileAutoboot, g_fileAutoboot, 259, "None", 0),
    INT_KEY(screenStartXPos, g_screenStartXPos, 0, KEEP_ON_DEFAULTS),
    INT_KEY(screenStartYPos, g_screenStartYPos, 0, KEEP_ON_DEFAULTS),
    INT_KEY(screenState, g_screenState, SCREEN_DEFAULT_STATE, 0),
    INT_KEY(screenStretchMode, g_screenStretchMode, 0, 0),
    INT_KEY(screenMemoryType, g_screenMemoryType, 0, 0),
    INT_KEY(screenRequestRate, g_screenRequestRate, 0, KEEP_ON_DEFAULTS),
    INT_KEY(screenColorBlack, PALETTE_black, 0, 0),
    INT_KEY(screenColorWhite, PALETTE_white, 240, 0),
    INT_KEY(screenColorSaturation, PALETTE_saturation, 100, 0),
    INT_KEY(screenColorShift, PALETTE_shift, 30, 0),
    INT_KEY(soundState, g_soundState, 13, 0),
    INT_KEY(soundRate, g_soundRate, 44100, 0),
    INT_KEY(soundVolume, g_soundVolume, 0, 0),
    INT_KEY(soundUpdate, g_soundUpdate, 2, 0),
    INT_KEY(soundLatency, g_soundLatency, 3, 0),
    INT_KEY(soundQuality, g_soundQuality, 2, 0),
    INT_KEY(soundDigitized, g_soundDigitized, 0, 0),
    INT_KEY(soundBieniasFix, g_soundBieniasFix, 0, 0),
    INT_KEY(inputState, g_inputState, 2, 0),
    INT_KEY(inputJoySticks, g_inputJoySticks, 0x7F7F7FFC, 0),
    INT_KEY(inputJoyAutofireMode, g_inputJoyAutofireMode, 0, 0),
    INT_KEY(inputJoyAutofireSticks, g_inputJoyAutofireSticks, 15, 0),
    INT_KEY(inputKeyboardLayout, g_inputKeyboardLayout, 1, KEEP_ON_DEFAULTS),
    INT_KEY(inputKeyArrowsMode, g_inputKeyArrowsMode, 1, 0),
    INT_KEY(miscState, g_miscState, 0x3CE20, 0),
    INT_KEY(miscDontShowFlags, g_miscDontShowFlags, 0, 0),
    INT_KEY(miscFileAssociations, g_miscFileAssociations, 0, KEEP_ON_DEFAULTS),
    INT_KEY(miscCheatCollisions, GTIA_collisionCheatMask, 5, 0),
    INT_KEY(miscCheatMemo, g_miscCheatMemo, 3, 0),
    INT_KEY(miscCheatSearch, g_miscCheatSearch, 2, 0),
    INT_KEY(miscCheatLock, g_miscCheatLock, 3, 0),
    INT_KEY(miscRefreshDoubleWnd, g_miscRefreshDoubleWnd, 2, 0),
    INT_KEY(miscRefreshFullSpeed, g_miscRefreshFullSpeed, 2, 0),
    INT_KEY(miscSpeedPercent, g_miscSpeedPercent, 100, 0),
    INT_KEY(sysRamSizeOSA, Morvante_ramSizeOSA, 48, 0),
    INT_KEY(sysRamSizeOSB, Morvante_ramSizeOSB, 48, 0),
    INT_KEY(sysRamSizeXLXE, Morvante_ramSizeXLXE, 64, 0),
    Key{SettingId::VERSION, false, [] { return SETTINGS_VERSION; }, [](int) {}, SETTINGS_VERSION, nullptr, 0,
        nullptr, VERSION_KEY | KEEP_ON_DEFAULTS},
    INT_KEY(kailleraState, g_kailleraState, 0, 0),
    INT_KEY(kailleraLocalPort, g_kailleraLocalPort, 0, 0),
    INT_KEY(kailleraFrameSkip, g_kailleraFrameSkip, 1, 0),
    TEXT_KEY(netPlayerName, g_netPlayerName, 32, "Player", 0),
    TEXT_KEY(netHostAddress, g_netHostAddress, 259, "127.0.0.1", 0),
    INT_KEY(netPort, g_netPort, 61000, 0),
    INT_KEY(sysRPatchPort, RDEV_listenPort, 23, 0),
    INT_KEY(sysRPatchAnyAddress, RDEV_listenAnyAddress, 0, 0),
    INT_KEY(rewindEnabled, REWIND_enabled, 1, 0),
    INT_KEY(rewindSeconds, REWIND_seconds, 60, 0),
    INT_KEY(rewindMemoryMb, REWIND_memoryMb, 128, 0),
    INT_KEY(runAheadFrames, REWIND_runAhead, 0, 0),
    INT_KEY(inputKeyRewind, g_inputKeyRewind, 0x08, 0),
    INT_KEY(inputJoyRewindButton, g_inputJoyRewindButton, 4, 0),
    INT_KEY(screenScaling, g_screenScaling, 0, 0),
    INT_KEY(screenSmoothScaling, g_screenSmoothScaling, 0, 0),
    INT_KEY(screenCrtLook, g_screenCrtLook, 0, 0),
};

// The order of WritePathSettings.
const Key PATH_KEYS[] = {
    TEXT_KEY(pathHardDisk1, HDEV_pathHardDisk[0], 259, ".", 0),
    TEXT_KEY(pathHardDisk2, HDEV_pathHardDisk[1], 259, ".", 0),
    TEXT_KEY(pathHardDisk3, HDEV_pathHardDisk[2], 259, ".", 0),
    TEXT_KEY(pathHardDisk4, HDEV_pathHardDisk[3], 259, ".", 0),
    TEXT_KEY(pathHardDiskExe, HDEV_pathHardDiskExe, 258, "H1:>DOS;>DOS", 0),
    TEXT_KEY(pathDiskDrive1, SIO_filename[0], 259, "Off", ALWAYS_RESET | DRIVE_KEY),
    TEXT_KEY(pathDiskDrive2, SIO_filename[1], 259, "Off", ALWAYS_RESET | DRIVE_KEY),
    TEXT_KEY(pathDiskDrive3, SIO_filename[2], 259, "Off", ALWAYS_RESET | DRIVE_KEY),
    TEXT_KEY(pathDiskDrive4, SIO_filename[3], 259, "Off", ALWAYS_RESET | DRIVE_KEY),
    TEXT_KEY(pathDiskDrive5, SIO_filename[4], 259, "Off", ALWAYS_RESET | DRIVE_KEY),
    TEXT_KEY(pathDiskDrive6, SIO_filename[5], 259, "Off", ALWAYS_RESET | DRIVE_KEY),
    TEXT_KEY(pathDiskDrive7, SIO_filename[6], 259, "Off", ALWAYS_RESET | DRIVE_KEY),
    TEXT_KEY(pathDiskDrive8, SIO_filename[7], 259, "Off", ALWAYS_RESET | DRIVE_KEY),
    TEXT_KEY(pathExe, g_pathExe, 259, ".", 0),
    TEXT_KEY(fileState, g_fileState, 259, "atarisav.a8s", 0),
};

// Counted from 0: the four hard disks are rows 0 to 3 and pathHardDiskExe is row 4. Callers add
// the drive index, so drive 3 (index 2) is row 7. The eight drive rows must stay together and in
// order, and a row inserted before them changes this number.
constexpr int FIRST_DRIVE_KEY = 5;   // PATH_KEYS row of "pathDiskDrive1"

#undef INT_KEY
#undef TEXT_KEY

// Packed keyset keys, in the order WriteKeyset writes them.
constexpr SettingId KEYSET_KEYS[2][3] = {
    {SettingId::inputJoyKeysetA1, SettingId::inputJoyKeysetA2, SettingId::inputJoyKeysetA3},
    {SettingId::inputJoyKeysetB1, SettingId::inputJoyKeysetB2, SettingId::inputJoyKeysetB3},
};

// The pointer is valid only until s.file is assigned again, so fetch it anew for each call.
const char *file() { return s.file.c_str(); }

void setText(const Key &k, const char *value) { std::snprintf(k.buffer, k.size, "%s", value); }

bool readInt(const Key &k)
{
    // A key that is absent gives the default and false, which later makes ReadSettings write the
    // file again. Text that is no number counts as found and reads as 0, so it is left to the
    // range checks to catch it.
    int value;
    if (!Profile_GetInt(file(), SETTINGS_SECTION, Setting_Name(k.id), value)) {
        k.set(k.intDefault);
        return false;
    }
    k.set(value);
    return true;
}

bool readText(const Key &k)
{
    // A failed read leaves the buffer empty, hence the default is put in here. A key that is
    // present with empty text counts as found and stays empty.
    if (!Profile_GetString(file(), SETTINGS_SECTION, Setting_Name(k.id), k.buffer, k.size)) {
        setText(k, k.textDefault);
        return false;
    }
    return true;
}

bool writeKey(const Key &k)
{
    // The VERSION row needs no special case, as its getter returns the constant SETTINGS_VERSION.
    return k.text ? WriteSettingString(k.id, k.buffer) : WriteSettingInt(k.id, k.get());
}

// Values the core indexes by: one that is out of range would break the
// machine, so it is logged and replaced by the default.
void replaceUnusable(int &value, SettingId key, int fallback)
{
    // Only the variable is corrected. The file keeps the bad value until the next write, so the
    // message can appear again at the next start.
    Log_Print("Settings: %s has the unusable value %d; %d is used", Setting_Name(key), value, fallback);
    value = fallback;
}

void checkChoice(int &value, SettingId key, std::initializer_list<int> allowed, int fallback)
{
    for (int a : allowed)
        if (value == a)
            return;
    replaceUnusable(value, key, fallback);
}

// A RAM size the machine type has a row for in the machine table.
void checkRamSize(int &value, MachineType machine, SettingId key, int fallback)
{
    // The size itself is the lookup key, so a size that lies between two valid ones is refused and
    // not rounded.
    if (!Morvante_FindVariant(machine, value))
        replaceUnusable(value, key, fallback);
}

void checkRange(int &value, SettingId key, int low, int high, int fallback)
{
    // Both limits belong to the range.
    if (value < low || value > high)
        replaceUnusable(value, key, fallback);
}

// Exactly one bit of `mask` set.
bool oneOf(int value, int mask)
{
    // Subtracting 1 clears the lowest set bit and sets those below it, so the AND is zero for a
    // single bit. With bits 4, 4 & 3 is 0 and passes; with bits 6, 6 & 5 is 4 and fails. Zero is
    // turned down by the first test.
    const unsigned bits = static_cast<unsigned>(value & mask);
    return bits && !(bits & (bits - 1));
}

// The other keys, each against the range its dialog offers: the mouse
// devices multiply and add these, the sound output divides by the update
// divisor, and the input layer indexes by the port and mode values.
void checkFrontEnd()
{
    checkRange(CONTROLLER_mouseMode, SettingId::inputMouseMode, 0, CONTROLLER_MOUSE_MODES - 1, 0);
    checkRange(CONTROLLER_mousePort, SettingId::inputMousePort, 0, CONTROLLER_PORTS - 1, 0);
    checkRange(CONTROLLER_mouseSpeed, SettingId::inputMouseSpeed, 1, 99, 3);
    checkRange(CONTROLLER_mousePotMin, SettingId::inputMousePotMin, 0, 228, 0);
    checkRange(CONTROLLER_mousePotMax, SettingId::inputMousePotMax, 0, 228, 228);
    checkRange(CONTROLLER_mousePenXOffset, SettingId::inputMousePenXOffset, 0, 44, 0);
    checkRange(CONTROLLER_mousePenYOffset, SettingId::inputMousePenYOffset, 0, 32, 0);
    checkRange(CONTROLLER_mouseJoyInertia, SettingId::inputMouseJoyInertia, 1, 99, 10);
    checkRange(CONTROLLER_joyBlockOpposite, SettingId::inputJoyBlockOpposite, 0, 1, 1);
    checkRange(CONTROLLER_joyMultiJoy, SettingId::inputJoyMultiJoy, 0, 1, 0);
    checkRange(g_inputJoyAutofireMode, SettingId::inputJoyAutofireMode, 0, 2, 0);
    checkRange(g_inputJoyAutofireSticks, SettingId::inputJoyAutofireSticks, 0, 15, 15);
    checkRange(g_inputKeyArrowsMode, SettingId::inputKeyArrowsMode, 0, 2, 1);
    checkRange(g_inputKeyboardLayout, SettingId::inputKeyboardLayout, 1, 2, 1);
    // One signed byte per port: -4 to -1 the keyboard sticks, 0 up a controller, 127 none.
    for (int port = 0; port < CONTROLLER_PORTS; port++)
        if (static_cast<int8_t>(static_cast<uint32_t>(g_inputJoySticks) >> (8 * port)) < -4) {
            // All ports share one number, so one bad byte replaces the whole of it, and the loop
            // can stop. In the default 0x7F7F7FFC the lowest byte, 0xFC, is -4 for port 0, and
            // each 0x7F is 127.
            replaceUnusable(g_inputJoySticks, SettingId::inputJoySticks, 0x7F7F7FFC);
            break;
        }

    // The full-screen modes and the window sizes are two separate groups, and each needs exactly
    // one bit. When either group fails, the whole number goes back to the default, including its
    // other flags.
    if (!oneOf(g_screenState, SCREEN_FULL_MODES) || !oneOf(g_screenState, SCREEN_WINDOW_336x240 | SCREEN_WINDOW_672x480))
        replaceUnusable(g_screenState, SettingId::screenState, SCREEN_DEFAULT_STATE);
    checkRange(g_screenStretchMode, SettingId::screenStretchMode, 0, 2, 0);
    checkRange(g_screenScaling, SettingId::screenScaling, 0, 2, 0);
    checkRange(g_screenSmoothScaling, SettingId::screenSmoothScaling, 0, 1, 0);
    checkRange(g_screenCrtLook, SettingId::screenCrtLook, 0, 1, 0);
    checkRange(g_screenMemoryType, SettingId::screenMemoryType, 0, 2, 0);
    checkRange(g_screenRequestRate, SettingId::screenRequestRate, 0, 1000, 0);

    // The rate is checked first because the lower limit of the update divisor is worked out from
    // it.
    checkChoice(g_soundRate, SettingId::soundRate, {8000, 11025, 21280, 22050, 31920, 44100, 48000}, 44100);
    // Lower rates need a larger divisor. At 8000 Hz the limit is 6, so a stored 2 is replaced by
    // max(2, 6) = 6. At 48000 Hz a 1 is allowed, but a bad value still falls back to 2.
    const int lowestUpdate = g_soundRate == 8000 ? 6 : g_soundRate == 11025 ? 4 : g_soundRate <= 31920 ? 2 : 1;
    checkRange(g_soundUpdate, SettingId::soundUpdate, lowestUpdate, Morvante_tvSystem, std::max(2, lowestUpdate));
    checkRange(g_soundVolume, SettingId::soundVolume, -100, 0, 0);
    checkRange(g_soundLatency, SettingId::soundLatency, 2, 6, 3);
    checkRange(g_soundQuality, SettingId::soundQuality, 1, 7, 2);
    checkRange(g_soundDigitized, SettingId::soundDigitized, 0, 1, 0);
    checkRange(g_soundBieniasFix, SettingId::soundBieniasFix, 0, 1, 0);

    // Only whole tens are accepted: 120 stays, while 125 leaves a remainder of 5 and becomes 100.
    if (g_miscSpeedPercent < 10 || g_miscSpeedPercent > 200 || g_miscSpeedPercent % 10)
        replaceUnusable(g_miscSpeedPercent, SettingId::miscSpeedPercent, 100);
    checkRange(g_miscRefreshDoubleWnd, SettingId::miscRefreshDoubleWnd, 1, 99, 2);
    checkRange(g_miscRefreshFullSpeed, SettingId::miscRefreshFullSpeed, 1, 99, 2);
    checkRange(GTIA_collisionCheatMask, SettingId::miscCheatCollisions, 0, 15, 5);
    checkRange(g_miscCheatMemo, SettingId::miscCheatMemo, 0, 255, 3);
    checkRange(g_miscCheatSearch, SettingId::miscCheatSearch, 0, 255, 2);
    checkRange(g_miscCheatLock, SettingId::miscCheatLock, 0, 255, 3);
    checkRange(g_kailleraState, SettingId::kailleraState, 0, 3, 0);
    checkRange(g_kailleraLocalPort, SettingId::kailleraLocalPort, 0, 3, 0);
    checkRange(g_kailleraFrameSkip, SettingId::kailleraFrameSkip, 1, 3, 1);
    checkRange(g_netPort, SettingId::netPort, 1, 65535, 61000);
    checkRange(RDEV_listenPort, SettingId::sysRPatchPort, 0, 65535, 23);
    checkRange(HDEV_readOnly, SettingId::sysHDReadOnly, 0, 1, 1);
    checkRange(REWIND_seconds, SettingId::rewindSeconds, 5, 600, 60);
    checkRange(REWIND_memoryMb, SettingId::rewindMemoryMb, 8, 2048, 128);
    checkRange(REWIND_runAhead, SettingId::runAheadFrames, 0, REWIND_RUN_AHEAD_MAX, 0);
    checkRange(g_inputKeyRewind, SettingId::inputKeyRewind, 0, 255, 0x08);
    checkRange(g_inputJoyRewindButton, SettingId::inputJoyRewindButton, -1, 31, 4);
}

void checkMachine()
{
    // This must come before checkFrontEnd, which uses the TV system as the upper limit of the
    // sound update divisor.
    checkChoice(Morvante_tvSystem, SettingId::sysTVMode, {TV_NTSC, TV_PAL}, TV_PAL);
    // All three remembered sizes are checked, not just that of the current machine, because the
    // user may change the machine type later.
    checkRamSize(Morvante_ramSizeOSA, MT_OSA, SettingId::sysRamSizeOSA, 48);
    checkRamSize(Morvante_ramSizeOSB, MT_OSB, SettingId::sysRamSizeOSB, 48);
    checkRamSize(Morvante_ramSizeXLXE, MT_XLXE, SettingId::sysRamSizeXLXE, 64);
    checkRange(ANTIC_artif_mode, SettingId::screenArtifactMode, 0, 4, 0);
    checkRange(PALETTE_black, SettingId::screenColorBlack, 0, 255, 0);
    checkRange(PALETTE_white, SettingId::screenColorWhite, 0, 255, 240);
    checkRange(PALETTE_saturation, SettingId::screenColorSaturation, 0, 255, 100);
    checkRange(PALETTE_shift, SettingId::screenColorShift, 0, 255, 30);
    checkRange(Morvante_refreshRate, SettingId::miscRefreshRate, 1, 99, 1);
    checkRange(CART_type, SettingId::sysCartType, CART_NONE, CART_LAST_TYPE, CART_NONE);
    checkFrontEnd();
    // The size in use is taken from the remembered one only after the checks above, so an unusable
    // number never reaches it. A type without a remembered size gets 16.
    const int *remembered = Morvante_RememberedRamSize(Morvante_machineType);
    Morvante_ramSize = remembered ? *remembered : 16;
}

// Options such as "-xe" change the machine's RAM size only; the remembered
// size of its type follows so that the write-back stores what runs.
void rememberRamSize()
{
    // The pointer is null for a type that has no remembered size; there is nothing to store then.
    if (int *remembered = Morvante_RememberedRamSize(Morvante_machineType))
        *remembered = Morvante_ramSize;
}

uint8_t *keyset(int number)
{
    if (number == KEYSET_A)
        return g_inputKeysetA;
    if (number == KEYSET_B)
        return g_inputKeysetB;
    // Any other number gives null, which ReadKeyset and WriteKeyset take as a sign to do nothing.
    return nullptr;
}

std::string withSlash(std::string dir)
{
    // Empty text becomes "/", the root. A caller that means the current directory has to pass "."
    // instead.
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

bool makeDirectories(const std::string &dir)
{
    // Each leading part is created in turn, parents first: "/home/a/.config" tries "/home",
    // "/home/a" and then the whole path. Starting at 1 keeps the leading slash from giving an
    // empty name. Parts that are already there report EEXIST and are passed over.
    for (std::size_t i = 1; i <= dir.size(); i++) {
        if (i < dir.size() && dir[i] != '/')
            continue;
        std::string part = dir.substr(0, i);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool fileExists(const std::string &path)
{
    struct stat st;
    // stat follows links, so a link to a regular file counts, while a directory of that name does
    // not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

void (*Settings_screenSize)(int &width, int &height) = defaultScreenSize;
void (*Settings_showMessage)(int message) = logMessage;

void Settings_SetLocation(const char *programDir, const char *settingsFile)
{
    // A null or empty directory means the current one and gives "./".
    s.programDir = withSlash(programDir && *programDir ? programDir : ".");
    s.file = settingsFile && *settingsFile ? settingsFile : s.programDir + SETTINGS_FILE_NAME;
    // The core gets its copy without the closing slash: "/opt/m/" becomes "/opt/m". The root is
    // left as "/", since cutting it would leave nothing.
    std::string core = s.programDir.size() > 1 ? s.programDir.substr(0, s.programDir.size() - 1) : s.programDir;
    // A directory that is too long is not cut, as a shortened path would name another place. The
    // core keeps the directory it had, while the settings store already uses the new one.
    if (core.size() >= sizeof Morvante_programDir)
        Log_Print("Settings: the program directory %s is too long", core.c_str());
    else
        std::snprintf(Morvante_programDir, sizeof Morvante_programDir, "%s", core.c_str());
}

void Settings_Locate(int argc, char **argv, const char *exePath)
{
    std::string exe;
    if (exePath) {
        exe = exePath;
    } else {
        char buffer[4096];
        // readlink adds no terminator, so the text is taken by its length. On failure the name
        // stays empty and the folder becomes "./".
        ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n > 0)
            exe.assign(buffer, static_cast<std::size_t>(n));
    }
    std::size_t slash = exe.rfind('/');
    std::string exeDir = slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);

    std::string programDir = exeDir;
    // A settings file beside the program wins, which keeps a self-contained folder working.
    // Otherwise the user's configuration folder is used, and the program's folder remains the
    // choice when no base is known or the folder cannot be created.
    if (!fileExists(exeDir + SETTINGS_FILE_NAME)) {
        // Only an absolute XDG_CONFIG_HOME counts; a relative one is ignored.
        const char *config = std::getenv("XDG_CONFIG_HOME");
        const char *home = std::getenv("HOME");
        std::string base;
        if (config && config[0] == '/')
            base = config;
        else if (home && *home)
            base = std::string(home) + "/.config";
        if (!base.empty()) {
            std::string dir = withSlash(base) + "tandivo";
            if (makeDirectories(dir))
                programDir = dir + "/";
            else
                Log_Print("Settings: cannot create the folder %s", dir.c_str());
        }
    }
    programDir = withSlash(programDir);

    std::string settingsFile = programDir + SETTINGS_FILE_NAME;
    // The bound i + 1 < argc ignores an -inifile that has no name after it. Stepping over the name
    // keeps it from being read as an option itself. When the option is repeated, the last one
    // counts, and a relative name is taken inside the program directory chosen above.
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "-inifile") == 0) {
            settingsFile = argv[i + 1][0] == '/' ? std::string(argv[i + 1]) : programDir + argv[i + 1];
            i++;
        }
    }
    Settings_SetLocation(programDir.c_str(), settingsFile.c_str());
}

const std::string &Settings_ProgramDir() { return s.programDir; }
const std::string &Settings_FilePath() { return s.file; }

void Settings_SetReadOnly(bool readOnly) { s.readOnly = readOnly; }

bool WriteSettingInt(SettingId key, int value)
{
    // In read-only mode the profile code is not called and the result is false, the same as for a
    // failed write.
    return !s.readOnly && Profile_SetInt(file(), SETTINGS_SECTION, Setting_Name(key), value);
}

bool WriteSettingString(SettingId key, const char *value)
{
    return !s.readOnly && Profile_SetString(file(), SETTINGS_SECTION, Setting_Name(key), value);
}

// Lists the ids in the order in which WriteSettings writes them: the main rows, the paths and then
// both keysets.
std::vector<SettingId> Settings_TableOrder()
{
    std::vector<SettingId> ids;
    for (const Key &k : WRITE_KEYS)
        ids.push_back(k.id);
    for (const Key &k : PATH_KEYS)
        ids.push_back(k.id);
    for (const auto &keyset : KEYSET_KEYS)
        ids.insert(ids.end(), std::begin(keyset), std::end(keyset));
    return ids;
}

bool DeleteSettingsFile()
{
    // A file that does not exist counts as deleted. errno is looked at only when unlink has
    // failed, since a success does not reset it.
    return !s.readOnly && (::unlink(file()) == 0 || errno == ENOENT);
}

bool ReadPathSettings()
{
    // The read stands to the left of && on purpose. The other way round, the first absent key
    // would stop all later keys from being read.
    bool complete = true;
    for (const Key &k : WRITE_KEYS)
        if (k.text && !(k.flags & READ_WITH_INTS))
            complete = readText(k) && complete;
    for (const Key &k : PATH_KEYS)
        if (!(k.flags & DRIVE_KEY))
            complete = readText(k) && complete;
    return complete;
}

void WritePathSettings()
{
    // The drive rows are written too, although ReadPathSettings leaves them out. SIO_filename must
    // therefore hold the right names before this runs, or the stored disks are lost.
    for (const Key &k : PATH_KEYS)
        writeKey(k);
}

bool ReadKeyset(int number)
{
    uint8_t *slots = keyset(number);
    if (!slots)
        return false;
    const auto &names = KEYSET_KEYS[number == KEYSET_A ? 0 : 1];
    uint32_t packed[3];
    bool complete = true;
    for (int i = 0; i < 3; i++) {
        int value;
        // An absent key gives 0, so its slots are cleared and not left at their former values.
        complete = Profile_GetInt(file(), SETTINGS_SECTION, Setting_Name(names[i]), value) && complete;
        packed[i] = static_cast<uint32_t>(value);
    }
    // Key 1 holds the diagonals and the odd slots, key 2 the straight
    // directions, key 3 centre and fire.
    for (int i = 0; i < 4; i++) {
        // The first number fills slots 0, 2, 4 and 6 and the second slots 1, 3, 5 and 7, highest
        // byte first. With 0x11223344 in the first, slot 0 gets 0x11, slot 2 gets 0x22, slot 4
        // gets 0x33 and slot 6 gets 0x44.
        slots[2 * i] = static_cast<uint8_t>(packed[0] >> (24 - 8 * i));
        slots[2 * i + 1] = static_cast<uint8_t>(packed[1] >> (24 - 8 * i));
    }
    slots[KEYSET_CENTRE] = static_cast<uint8_t>(packed[2] >> 8);
    slots[KEYSET_FIRE] = static_cast<uint8_t>(packed[2]);
    return complete;
}

void WriteKeyset(int number)
{
    const uint8_t *slots = keyset(number);
    if (!slots)
        return;
    const auto &names = KEYSET_KEYS[number == KEYSET_A ? 0 : 1];
    // This is the reverse of the unpacking in ReadKeyset, and the two must be changed together.
    // The bytes are widened to unsigned before the shift, because 0x80 or more moved up by 24 does
    // not fit a signed int.
    uint32_t packed[3] = {0, 0, 0};
    for (int i = 0; i < 4; i++) {
        packed[0] |= static_cast<uint32_t>(slots[2 * i]) << (24 - 8 * i);
        packed[1] |= static_cast<uint32_t>(slots[2 * i + 1]) << (24 - 8 * i);
    }
    // Centre 0x12 and fire 0x34 give 0x1234; the upper half stays 0.
    packed[2] = static_cast<uint32_t>(slots[KEYSET_CENTRE]) << 8 | slots[KEYSET_FIRE];
    // A number with its top bit set is stored as a negative decimal, and the cast back to unsigned
    // in ReadKeyset restores the same bits.
    for (int i = 0; i < 3; i++)
        WriteSettingInt(names[i], static_cast<int>(packed[i]));
}

void WriteSettings()
{
    // This has to come before the rows are written, as the RAM sizes in them are the remembered
    // ones. Every key is then a rewrite of its own with its result ignored, so a failure midway
    // can leave a mix of old and new values.
    rememberRamSize();
    for (const Key &k : WRITE_KEYS)
        writeKey(k);
    WritePathSettings();
    WriteKeyset(KEYSET_A);
    WriteKeyset(KEYSET_B);
}

void InitialiseSettings(bool resetPaths)
{
    // Integer rows go back to their defaults whatever resetPaths says; that parameter matters for
    // text rows only.
    for (const Key &k : WRITE_KEYS)
        if (!k.text && !(k.flags & KEEP_ON_DEFAULTS))
            k.set(k.intDefault);
    std::memset(g_inputKeysetA, 0, sizeof g_inputKeysetA);
    std::memset(g_inputKeysetB, 0, sizeof g_inputKeysetB);
    auto resetText = [resetPaths](const Key &k) {
        if (!k.text)
            return;
        // The drives have no default set here; the loop over SIO_SwitchOff below deals with them.
        if (k.flags & DRIVE_KEY)
            return;
        // With resetPaths false a path that was read before is kept, but an empty one still gets
        // its default, so fileState never stays blank.
        if (resetPaths || (k.flags & ALWAYS_RESET) || !k.buffer[0])
            setText(k, k.textDefault);
    };
    for (const Key &k : WRITE_KEYS)
        resetText(k);
    for (const Key &k : PATH_KEYS)
        resetText(k);
    // Drives are numbered from 1 in these calls, while SIO_filename counts from 0.
    for (int d = 1; d <= SIO_MAX_DRIVES; d++)
        SIO_SwitchOff(d);
    // This sets the RAM size in use from the defaults just restored. Without it, WriteSettings
    // would copy the former size over the remembered one through rememberRamSize and save that.
    checkMachine();
    Settings_ApplyMiscState();
    WriteSettings();
}

void Settings_ApplyMiscState()
{
    // The flags are copied one way, out of g_miscState, which is the number that gets saved.
    // Change the bit there and call this again; a flag changed directly is lost at the next call.
    Morvante_diskReadOnly = (g_miscState & MISC_DISKS_READ_ONLY) != 0;
    GTIA_collisionCheat = (g_miscState & MISC_NO_COLLISIONS) != 0;
    g_showDriveLed = (g_miscState & MISC_SHOW_DRIVE_LED) != 0;
    g_showSector = (g_miscState & MISC_SHOW_SECTOR) != 0;
}

bool ReadSettings()
{
    int version;
    // An absent file, an absent key and a different number are treated alike. The key is read by
    // its text, ahead of all others, because their meaning depends on the layout.
    if (!Profile_GetInt(file(), SETTINGS_SECTION, "VERSION", version) || version != SETTINGS_VERSION) {
        // First start or another layout: keep what paths there are, reset the rest.
        if (Settings_showMessage)
            Settings_showMessage(MSG_SETTINGS_VERSION);
        // The order matters: the paths must be in memory before the file goes, and the deletion
        // clears out the old lines before InitialiseSettings writes new ones. Integer settings are
        // not carried over; those marked KEEP_ON_DEFAULTS keep what the variables hold.
        ReadPathSettings();
        DeleteSettingsFile();
        InitialiseSettings(false);
        // In read-only mode neither the deletion nor the rewrite took place, so ReadDriveSettings
        // must be told not to take drives from the old file.
        s.oldLayoutKept = s.readOnly;
        return true;
    }
    s.oldLayoutKept = false;

    bool complete = true;
    for (const Key &k : WRITE_KEYS) {
        if (k.flags & VERSION_KEY)
            continue;
        if (!k.text)
            complete = readInt(k) && complete;
        else if (k.flags & READ_WITH_INTS)
            complete = readText(k) && complete;
    }

    // These values hold if the hook is null.
    int width = 1024, height = 768;
    if (Settings_screenSize)
        Settings_screenSize(width, height);
    bool bigWindow = (g_screenState & SCREEN_WINDOW_672x480) != 0;
    // Only a start position beyond the edge is moved, and then so that the window ends at the
    // edge. On a screen 1280 wide, a stored 1500 with the large window becomes 1280 - 672 = 608.
    // On a screen narrower than the window, max keeps the result at 0.
    if (g_screenStartXPos > width)
        g_screenStartXPos = std::max(0, width - (bigWindow ? 672 : 336));
    if (g_screenStartYPos > height)
        g_screenStartYPos = std::max(0, height - (bigWindow ? 480 : 240));

    // The priority level does not work at 22050 Hz.
    if (g_soundRate == 22050)
        g_soundState &= ~SOUND_PRIORITY;

    complete = ReadPathSettings() && complete;
    complete = ReadKeyset(KEYSET_A) && complete;
    complete = ReadKeyset(KEYSET_B) && complete;
    // The checks run after all values are in and before any rewrite, so corrected values are what
    // gets saved.
    checkMachine();
    Settings_ApplyMiscState();
    // One absent key is enough to write the whole set, which adds it to the file with its default.
    if (!complete) {
        // The drives are read later, at machine start-up; without their
        // names here the rewrite would replace every stored disk with "Off".
        for (int d = 0; d < SIO_MAX_DRIVES; d++) {
            const Key &k = PATH_KEYS[FIRST_DRIVE_KEY + d];
            if (!Profile_GetString(file(), SETTINGS_SECTION, Setting_Name(k.id), k.buffer, k.size) || !k.buffer[0])
                setText(k, k.textDefault);
        }
        WriteSettings();
    }
    // False means that the stored settings were used, even if some keys had to be filled in; true
    // is kept for a start from defaults.
    return false;
}

void ReadDriveSettings()
{
    // InitialiseSettings has already switched the drives off in memory. Going on would load the
    // old names and might end in a rewrite.
    if (s.oldLayoutKept) {
        Settings_ApplyMiscState();
        return;
    }
    bool complete = true;
    for (int d = 0; d < SIO_MAX_DRIVES; d++) {
        const Key &k = PATH_KEYS[FIRST_DRIVE_KEY + d];
        // A failed read leaves the buffer empty, so the test below switches that drive off. The
        // later rewrite then gives the absent key a line in the file.
        if (!Profile_GetString(file(), SETTINGS_SECTION, Setting_Name(k.id), k.buffer, k.size))
            complete = false;
        if (!k.buffer[0] || std::strcmp(k.buffer, "Off") == 0)
            SIO_SwitchOff(d + 1);
        else if (std::strcmp(k.buffer, "Empty") == 0)
            SIO_DetachImage(d + 1);
        // Anything else is an image path that the machine start-up mounts.
    }
    Settings_ApplyMiscState();
    if (!complete)
        WriteSettings();
}

// Shortens a path inside the program directory to one that starts with "./", so the settings still
// fit after the folder is moved. With "/opt/m", the path "/opt/m/roms/a.rom" becomes
// "./roms/a.rom"; a path elsewhere is copied unchanged.
bool MakePortablePath(char *output, const char *path, const char *programDir, std::size_t size)
{
    if (!output || size == 0)
        return false;
    // The output is emptied before the path is read, so every failure from here on leaves empty
    // text. For the same reason `path` must not point into `output`.
    output[0] = '\0';
    if (!path)
        return false;
    std::string result = path;
    if (programDir && *programDir) {
        // The slash at the end keeps "/opt/m" from matching a neighbour such as "/opt/m2/a.rom".
        std::string prefix = withSlash(programDir);
        // File names differ by letter case here, so the match is exact.
        if (result.compare(0, prefix.size(), prefix) == 0)
            result = "./" + result.substr(prefix.size());
    }
    // The size includes the terminator, so 260 accepts 259 characters. A longer result is refused
    // and not cut.
    if (result.size() + 1 > size)
        return false;
    std::memcpy(output, result.c_str(), result.size() + 1);
    return true;
}

void Settings_InstallHooks(bool writeBack)
{
    // The drive hook is installed in both cases. Without writeBack, Host_WriteSettings is left as
    // it was, but ReadDriveSettings may still write when a drive key is absent; only the read-only
    // flag prevents that.
    Host_ReadDriveSettings = ReadDriveSettings;
    if (writeBack)
        Host_WriteSettings = WriteSettings;
}
