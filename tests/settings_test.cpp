// The settings store: every key through the file and back, the layout-version
// rule, the window clamp, drives, keysets, portable paths and where the file lives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "antic.h"
#include "atari.h"
#include "cartridge.h"
#include "controller.h"
#include "devices.h"
#include "gtia.h"
#include "log.h"
#include "profile.h"
#include "rdevice.h"
#include "rewind.h"
#include "settings.h"
#include "sio.h"
#include "testsupport.h"

namespace {

// Every key in the documented write order: its default, a second valid value,
// and whether a layout change keeps it.
struct KeyRow {
    const char *key;
    const char *byDefault;
    const char *other;
    bool keptOnLayoutChange;
};

// The order of the rows is part of the test, because fileText writes them top to bottom and the
// result is compared as a whole. A new setting has to be added at the place where it is written.
const KeyRow KEYS[] = {
    {"miscRefreshRate", "1", "3", false},
    {"sysMachineType", "2", "1", false},
    {"sysTVMode", "312", "262", false},
    {"sysHDReadOnly", "1", "0", false},
    {"sysDisableBasic", "1", "0", false},
    {"sysEnableSIOPatch", "1", "0", false},
    {"sysEnableHPatch", "0", "1", false},
    {"sysEnablePPatch", "0", "1", false},
    {"sysEnableRPatch", "0", "1", false},
    {"sysEnableRTime", "1", "0", false},
    {"soundEnableStereo", "0", "1", false},
    {"screenArtifactMode", "0", "3", false},
    {"sysCartType", "0", "12", false},
    {"fileRomOSA", "None", "/roms/osa.rom", true},
    {"fileRomOSB", "None", "./osb.rom", true},
    {"fileRomXLXE", "None", "./xl.rom", true},
    {"fileRom5200", "None", "./5200.rom", true},
    {"fileRomBASIC", "None", "./basic.rom", true},
    {"fileTape", "None", "./tape.cas", true},
    {"sysPrintCommand", "lp %s", "lpr -P office %s", false},
    {"inputMouseMode", "0", "4", false},
    {"inputMousePort", "0", "1", false},
    {"inputMouseSpeed", "3", "7", false},
    {"inputMousePotMin", "0", "10", false},
    {"inputMousePotMax", "228", "200", false},
    {"inputMouseJoyInertia", "10", "20", false},
    {"inputMousePenXOffset", "0", "5", false},
    {"inputMousePenYOffset", "0", "6", false},
    {"inputJoyBlockOpposite", "1", "0", false},
    {"inputJoyMultiJoy", "0", "1", false},
    {"fileRomCurrent", "None", "./cart.rom", false},
    {"fileRomCartridge", "None", "./cart2.rom", false},
    {"fileTemplate", "None", "./keys.a8k", true},
    {"filePalette", "None", "./colours.act", true},
    {"fileAutoboot", "None", "./game.atr", true},
    {"screenStartXPos", "0", "100", false},
    {"screenStartYPos", "0", "50", false},
    {"screenState", "9478208", "11575360", false},
    {"screenStretchMode", "0", "2", false},
    {"screenMemoryType", "0", "1", false},
    {"screenRequestRate", "0", "75", false},
    {"screenColorBlack", "0", "16", false},
    {"screenColorWhite", "240", "250", false},
    {"screenColorSaturation", "100", "80", false},
    {"screenColorShift", "30", "40", false},
    {"soundState", "13", "10", false},
    {"soundRate", "44100", "48000", false},
    {"soundVolume", "0", "-20", false},
    {"soundUpdate", "2", "4", false},
    {"soundLatency", "3", "5", false},
    {"soundQuality", "2", "1", false},
    {"soundDigitized", "0", "1", false},
    {"soundBieniasFix", "0", "1", false},
    {"inputState", "2", "3", false},
    {"inputJoySticks", "2139062268", "65532", false},
    {"inputJoyAutofireMode", "0", "2", false},
    {"inputJoyAutofireSticks", "15", "3", false},
    {"inputKeyboardLayout", "1", "2", false},
    {"inputKeyArrowsMode", "1", "2", false},
    {"miscState", "249376", "17026600", false},   // default | MISC_DISKS_READ_ONLY | MISC_NO_COLLISIONS
    {"miscDontShowFlags", "0", "9", false},
    {"miscFileAssociations", "0", "33", false},
    {"miscCheatCollisions", "5", "15", false},
    {"miscCheatMemo", "3", "7", false},
    {"miscCheatSearch", "2", "8", false},
    {"miscCheatLock", "3", "9", false},
    {"miscRefreshDoubleWnd", "2", "3", false},
    {"miscRefreshFullSpeed", "2", "4", false},
    {"miscSpeedPercent", "100", "150", false},
    {"sysRamSizeOSA", "48", "16", false},
    {"sysRamSizeOSB", "48", "52", false},
    {"sysRamSizeXLXE", "64", "1088", false},
    {"VERSION", "19", "19", false},
    {"kailleraState", "0", "1", false},
    {"kailleraLocalPort", "0", "2", false},
    {"kailleraFrameSkip", "1", "3", false},
    {"netPlayerName", "Player", "Ann", true},
    {"netHostAddress", "127.0.0.1", "game.example", true},
    {"netPort", "61000", "6502", false},
    {"sysRPatchPort", "23", "2323", false},
    {"sysRPatchAnyAddress", "0", "1", false},
    {"rewindEnabled", "1", "0", false},
    {"rewindSeconds", "60", "120", false},
    {"rewindMemoryMb", "128", "64", false},
    {"runAheadFrames", "0", "2", false},
    {"inputKeyRewind", "8", "46", false},
    {"inputJoyRewindButton", "4", "6", false},
    {"screenScaling", "0", "1", false},
    {"screenSmoothScaling", "0", "1", false},
    {"screenCrtLook", "0", "1", false},
    {"pathHardDisk1", ".", "/h1", true},
    {"pathHardDisk2", ".", "/h2", true},
    {"pathHardDisk3", ".", "/h3", true},
    {"pathHardDisk4", ".", "/h4", true},
    {"pathHardDiskExe", "H1:>DOS;>DOS", "H2:>BIN", true},
    {"pathDiskDrive1", "Off", "./d1.atr", false},
    {"pathDiskDrive2", "Off", "Empty", false},
    {"pathDiskDrive3", "Off", "Off", false},
    {"pathDiskDrive4", "Off", "Off", false},
    {"pathDiskDrive5", "Off", "Off", false},
    {"pathDiskDrive6", "Off", "Off", false},
    {"pathDiskDrive7", "Off", "Off", false},
    {"pathDiskDrive8", "Off", "./d8.atr", false},
    {"pathExe", ".", "./exe", true},
    {"fileState", "atarisav.a8s", "./my.a8s", true},
    {"inputJoyKeysetA1", "0", "1735959393", false},   // $67696361
    {"inputJoyKeysetA2", "0", "1751540324", false},   // $68666264
    {"inputJoyKeysetA3", "0", "25952", false},        // $6560
    {"inputJoyKeysetB1", "0", "-1560281088", false},  // $A3000000
    {"inputJoyKeysetB2", "0", "0", false},
    {"inputJoyKeysetB3", "0", "32", false},
};

// DEFAULTS and OTHERS each take one column of KEYS. AFTER_LAYOUT_CHANGE mixes them: the second
// value for rows marked as kept, the default for the rest.
enum Pick { DEFAULTS, OTHERS, AFTER_LAYOUT_CHANGE };

// The file as a complete rewrite lays it out.
std::string fileText(Pick pick, const std::map<std::string, std::string> &overrides = {},
                     const char *omit = nullptr)
{
    std::string text = "[Software\\Tandivo]\n";
    for (const KeyRow &r : KEYS) {
        // Leaving a key out wins over an override for it, since the row is skipped before the
        // override is looked up.
        if (omit && std::string(omit) == r.key)
            continue;
        std::string value = pick == OTHERS || (pick == AFTER_LAYOUT_CHANGE && r.keptOnLayoutChange) ? r.other
                                                                                                      : r.byDefault;
        auto o = overrides.find(r.key);
        if (o != overrides.end())
            value = o->second;
        text += std::string(r.key) + "=" + value + "\n";
    }
    return text;
}

// At namespace scope because the message hook is set to a lambda without captures.
int shownMessage;
// The store's own screen size, before any test replaces it.
void (*const builtInScreenSize)(int &, int &) = Settings_screenSize;

class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::TempDir();
        path = dir + "/Tandivo.ini";
        Settings_SetLocation(dir.c_str(), path.c_str());
        // A fixed screen keeps the window clamp independent of the machine that runs the tests.
        Settings_screenSize = [](int &w, int &h) { w = 1024, h = 768; };
        Settings_showMessage = [](int m) { shownMessage = m; };
        shownMessage = 0;
        // Defaults everywhere, including the keys that defaults keep.
        g_screenStartXPos = g_screenStartYPos = g_screenRequestRate = g_miscFileAssociations = 0;
        // InitialiseSettings leaves this value and the four above alone, so a value loaded by an
        // earlier test would otherwise remain.
        g_inputKeyboardLayout = 1;
        InitialiseSettings(true);
        DeleteSettingsFile();
        Log_Clear();
    }

    // The temporary stream closes at the end of the statement, so the text is in the file before
    // ReadSettings opens it. Earlier contents are replaced.
    void write(const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
    std::string read() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The file is deleted first because writing into an existing one leaves its keys where they
    // stand. Only a new file shows the write order itself.
    void rewrite()
    {
        DeleteSettingsFile();
        WriteSettings();
    }

    std::string dir, path;
};

TEST_F(Settings, FirstStartWritesEveryDefault)
{
    // Without a file there is no VERSION key, so a first start goes the same way as a changed
    // layout: the result is true, the version message is shown and a full file is written.
    EXPECT_TRUE(ReadSettings());
    EXPECT_EQ(shownMessage, MSG_SETTINGS_VERSION);
    EXPECT_EQ(read(), fileText(DEFAULTS));
    EXPECT_EQ(Morvante_machineType, MT_XLXE);
    EXPECT_EQ(Morvante_ramSize, 64);
    EXPECT_STREQ(Morvante_romPathXLXE, "None");
}

// A setting named in code but missing from the tables would never be read
// or written back; one in two rows would be written twice.
TEST_F(Settings, EverySettingIdHasOneRowAndOneLine)
{
    std::vector<int> rows(static_cast<std::size_t>(SettingId::COUNT));
    for (SettingId id : Settings_TableOrder())
        rows[static_cast<std::size_t>(id)]++;
    ReadSettings();
    // The leading newline lets the first line match the same pattern as the others. Searching for
    // newline, name and "=" keeps a key from matching inside a longer name or a value.
    const std::string text = "\n" + read();
    for (int i = 0; i < static_cast<int>(SettingId::COUNT); i++) {
        const char *name = Setting_Name(static_cast<SettingId>(i));
        SCOPED_TRACE(name);
        EXPECT_EQ(rows[static_cast<std::size_t>(i)], 1);
        const std::string line = std::string("\n") + name + "=";
        const std::size_t at = text.find(line);
        // Fatal, because npos + 1 wraps to 0 and the next search would start over from the
        // beginning.
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(text.find(line, at + 1), std::string::npos);
    }
}

TEST_F(Settings, EveryKeyRoundTrips)
{
    const std::string text = fileText(OTHERS);
    write(text);
    // False because the file's VERSION is the current one, so nothing was rebuilt.
    EXPECT_FALSE(ReadSettings());
    // Drives are loaded by a separate call, so SIO_filename is only checked after it.
    ReadDriveSettings();
    EXPECT_EQ(read(), text) << "a complete file is not rewritten on load";

    // The values reached their owners.
    EXPECT_EQ(Morvante_machineType, MT_OSB);
    // sysMachineType is 1, so the running size comes from sysRamSizeOSB. The OS-A and XL/XE sizes
    // in the file are 16 and 1088.
    EXPECT_EQ(Morvante_ramSize, 52);
    EXPECT_EQ(Morvante_tvSystem, TV_NTSC);
    EXPECT_FALSE(Morvante_basicDisabled);
    EXPECT_EQ(ANTIC_artif_mode, 3);
    EXPECT_EQ(CART_type, 12);
    EXPECT_STREQ(CART_fileRomCurrent, "./cart.rom");
    // This and the next flag come from miscState: 17026600 is the default 249376 plus 8 and
    // 16777216, one bit for each.
    EXPECT_TRUE(Morvante_diskReadOnly);
    EXPECT_TRUE(GTIA_collisionCheat);
    EXPECT_EQ(GTIA_collisionCheatMask, 15);
    EXPECT_STREQ(SIO_filename[0], "./d1.atr");
    // The north-west key is the top byte of the first packed value: 1735959393 is 0x67696361, so
    // it is 0x67. For keyset B, -1560281088 is 0xA3000000 read as a signed number.
    EXPECT_EQ(g_inputKeysetA[KEYSET_NORTHWEST], 0x67);
    EXPECT_EQ(g_inputKeysetB[KEYSET_NORTHWEST], 0xA3);

    rewrite();
    EXPECT_EQ(read(), text) << "a complete rewrite gives back the same file";
}

TEST_F(Settings, OtherLayoutVersionKeepsOnlyPaths)
{
    // An older number, a text that is no number and a missing key must have the same effect.
    for (const char *version : std::initializer_list<const char *>{"18", "abc", nullptr}) {
        // Called again by hand so that each version starts with its own folder, default values and
        // no message.
        SetUp();
        std::map<std::string, std::string> old;
        if (version)
            old["VERSION"] = version;
        write(fileText(OTHERS, old, version ? nullptr : "VERSION"));
        EXPECT_TRUE(ReadSettings()) << (version ? version : "no VERSION");
        EXPECT_EQ(shownMessage, MSG_SETTINGS_VERSION);
        EXPECT_EQ(read(), fileText(AFTER_LAYOUT_CHANGE)) << (version ? version : "no VERSION");
        // fileRomCurrent is not among the kept paths, and neither are the drives.
        EXPECT_STREQ(CART_fileRomCurrent, "None");
        EXPECT_EQ(SIO_status[0], SIO_OFF);
    }
}

TEST_F(Settings, AbsentKeyCausesCompleteRewrite)
{
    write(fileText(OTHERS, {}, "soundRate"));
    EXPECT_FALSE(ReadSettings());
    EXPECT_EQ(g_soundRate, 44100);
    // Every key written again; the missing one ends the section.
    EXPECT_EQ(read(), fileText(OTHERS, {}, "soundRate") + "soundRate=44100\n");
}

TEST_F(Settings, WindowPositionClamp)
{
    struct Case {
        const char *what;
        int x, y;
        bool bigWindow;
        int width, height;
        int wantX, wantY;
    };
    // Only a position beyond the screen is moved, and then to screen size minus window size: 1024
    // - 336 = 688 and 768 - 240 = 528. The edge itself still counts as inside. When the window is
    // larger than the screen the difference is negative, as in 600 - 672, and 0 is used.
    const Case cases[] = {
        {"inside", 100, 50, false, 1024, 768, 100, 50},
        {"on the edge", 1024, 768, false, 1024, 768, 1024, 768},
        {"small window", 5000, 5000, false, 1024, 768, 688, 528},
        {"672x480 window", 5000, 5000, true, 1024, 768, 352, 288},
        {"screen smaller than the window", 5000, 5000, true, 600, 400, 0, 0},
    };
    // Static so that the lambda, which captures nothing, can read the size of the current case.
    static int width, height;
    Settings_screenSize = [](int &w, int &h) { w = width, h = height; };
    for (const Case &c : cases) {
        width = c.width;
        height = c.height;
        // The old window bit is cleared before one is set, because a state with two window sizes
        // is out of range and would be replaced by the default.
        int state = SCREEN_DEFAULT_STATE & ~SCREEN_WINDOW_336x240;
        state |= c.bigWindow ? SCREEN_WINDOW_672x480 : SCREEN_WINDOW_336x240;
        write(fileText(OTHERS, {{"screenStartXPos", std::to_string(c.x)},
                                {"screenStartYPos", std::to_string(c.y)},
                                {"screenState", std::to_string(state)}}));
        ReadSettings();
        EXPECT_EQ(g_screenStartXPos, c.wantX) << c.what;
        EXPECT_EQ(g_screenStartYPos, c.wantY) << c.what;
    }
}

TEST_F(Settings, ScreenSizeDefaultsTo1024x768)
{
    // Puts back the function that SetUp replaced, so this test sees the built-in size.
    Settings_screenSize = builtInScreenSize;
    write(fileText(OTHERS, {{"screenStartXPos", "5000"}, {"screenStartYPos", "5000"}}));
    ReadSettings();
    EXPECT_EQ(g_screenStartXPos, 1024 - 336);
    EXPECT_EQ(g_screenStartYPos, 768 - 240);
}

TEST_F(Settings, SoundPriorityNeverAt22050Hz)
{
    for (const char *rate : {"22050", "44100"}) {
        write(fileText(OTHERS, {{"soundRate", rate}, {"soundState", "13"}}));
        ReadSettings();
        // At 22050 Hz the bit with the value 4 is dropped from the sound state: 13 is 8 + 4 + 1
        // and becomes 9. At 44100 Hz the state is kept.
        EXPECT_EQ(g_soundState, std::string(rate) == "22050" ? 9 : 13) << rate;
    }
}

TEST_F(Settings, NumbersThatAreNotNumbers)
{
    write(fileText(OTHERS, {{"sysMachineType", "abc"}}));
    EXPECT_FALSE(ReadSettings());
    // "abc" reads as 0, which is the OS-A machine and a valid choice, so it is not replaced by the
    // default XL/XE.
    EXPECT_EQ(Morvante_machineType, MT_OSA);
    EXPECT_EQ(Morvante_ramSize, 16) << "OS-A takes its own remembered size";
    EXPECT_EQ(read(), fileText(OTHERS, {{"sysMachineType", "abc"}})) << "abc counts as present";

    // Values the machine cannot use are replaced and logged.
    write(fileText(OTHERS, {{"sysMachineType", "7"}, {"sysRamSizeXLXE", "100"}, {"sysTVMode", "0"},
                            {"sysCartType", "999"}}));
    // The four values are numbers but name nothing usable. Each falls back to its own default:
    // XL/XE, no cartridge, 64 KB and PAL.
    ReadSettings();
    EXPECT_EQ(Morvante_machineType, MT_XLXE);
    EXPECT_EQ(CART_type, CART_NONE);
    EXPECT_EQ(Morvante_ramSizeXLXE, 64);
    EXPECT_EQ(Morvante_tvSystem, TV_PAL);
    EXPECT_NE(Log_Snapshot().find("sysMachineType"), std::string::npos);
}

// A hand-edited or damaged file: each value outside what its dialog offers
// is logged and replaced by the default, its neighbours in range stay.
TEST_F(Settings, ValuesOutsideTheirRangeAreReplaced)
{
    struct Case {
        const char *key, *value;
        // A reference, so the check after ReadSettings sees the value just loaded and not the one
        // from when the table was built.
        const int &variable;
        int want;
    } cases[] = {
        {"inputMouseSpeed", "2147483647", CONTROLLER_mouseSpeed, 3},
        {"inputMouseSpeed", "0", CONTROLLER_mouseSpeed, 3},
        {"inputMouseSpeed", "99", CONTROLLER_mouseSpeed, 99},
        {"inputMousePotMin", "-1", CONTROLLER_mousePotMin, 0},
        {"inputMousePotMax", "229", CONTROLLER_mousePotMax, 228},
        {"inputMousePotMax", "228", CONTROLLER_mousePotMax, 228},
        {"inputMousePenXOffset", "2147483647", CONTROLLER_mousePenXOffset, 0},
        {"inputMousePenXOffset", "44", CONTROLLER_mousePenXOffset, 44},
        {"inputMousePenYOffset", "33", CONTROLLER_mousePenYOffset, 0},
        {"inputMouseJoyInertia", "-2147483648", CONTROLLER_mouseJoyInertia, 10},
        {"inputMouseMode", "10", CONTROLLER_mouseMode, 0},
        {"inputMousePort", "4", CONTROLLER_mousePort, 0},
        {"inputJoySticks", "-5", g_inputJoySticks, 0x7F7F7FFC},   // port 1 byte $FB
        {"screenState", "0", g_screenState, SCREEN_DEFAULT_STATE},
        {"screenState", "24640", g_screenState, SCREEN_DEFAULT_STATE},        // two windows, one mode
        {"screenStretchMode", "3", g_screenStretchMode, 0},
        {"soundRate", "12345", g_soundRate, 44100},
        {"soundUpdate", "0", g_soundUpdate, 2},
        {"soundUpdate", "313", g_soundUpdate, 2},
        {"soundLatency", "7", g_soundLatency, 3},
        {"soundQuality", "0", g_soundQuality, 2},
        {"soundVolume", "1", g_soundVolume, 0},
        {"miscSpeedPercent", "105", g_miscSpeedPercent, 100},
        {"miscSpeedPercent", "200", g_miscSpeedPercent, 200},
        {"miscRefreshFullSpeed", "100", g_miscRefreshFullSpeed, 2},
        {"miscCheatLock", "256", g_miscCheatLock, 3},
        {"miscCheatCollisions", "16", GTIA_collisionCheatMask, 5},
        {"kailleraFrameSkip", "4", g_kailleraFrameSkip, 1},
        {"netPort", "0", g_netPort, 61000},
        {"sysRPatchPort", "65536", RDEV_listenPort, 23},
        {"rewindSeconds", "4", REWIND_seconds, 60},
        {"rewindMemoryMb", "4096", REWIND_memoryMb, 128},
        {"runAheadFrames", "5", REWIND_runAhead, 0},
        {"inputJoyRewindButton", "-2", g_inputJoyRewindButton, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // The other keys hold their second values, which are in range, so only the tested key
        // should be replaced.
        write(fileText(OTHERS, {{c.key, c.value}}));
        Log_Clear();
        ReadSettings();
        EXPECT_EQ(c.variable, c.want);
        // Derived by comparing texts: a wanted 99 equals "99", so nothing was replaced and the key
        // must not be in the log. For "0" with a wanted 3 the log has to name it.
        const bool replaced = std::to_string(c.want) != c.value;
        EXPECT_EQ(Log_Snapshot().find(c.key) != std::string::npos, replaced) << Log_Snapshot();
    }
}

TEST_F(Settings, QuotedPathAndForeignSection)
{
    // fileRomOSB is left out of the program's own section and appears only under [Other]. The
    // quotes round the other path allow for its space and must be gone after reading.
    std::string text = fileText(OTHERS, {{"fileRomOSA", "\"/my roms/os a.rom\""}}, "fileRomOSB");
    text += "[Other]\nfileRomOSB=./elsewhere.rom\n";
    write(text);
    EXPECT_FALSE(ReadSettings());
    EXPECT_STREQ(Morvante_romPathOSA, "/my roms/os a.rom");
    EXPECT_STREQ(Morvante_romPathOSB, "None") << "a key of another section is absent";
}

TEST_F(Settings, DrivesOffEmptyAndImages)
{
    // Drive 3 has an empty value and drive 7 no line at all. Both must end up as "Off", though
    // only the absent key leads to a rewrite.
    write(fileText(OTHERS, {{"pathDiskDrive3", ""}}, "pathDiskDrive7"));
    ReadSettings();
    SIO_Initialise();
    ReadDriveSettings();
    // The array counts from 0, so drive 1 is entry 0. The name is kept although the temp folder
    // holds no d1.atr.
    EXPECT_STREQ(SIO_filename[0], "./d1.atr");
    EXPECT_STREQ(SIO_filename[1], "Empty");
    // "Empty" is a drive that is switched on without a disk, which is a different state from Off.
    EXPECT_EQ(SIO_status[1], SIO_NO_DISK);
    EXPECT_STREQ(SIO_filename[2], "Off") << "an empty path reads as Off";
    EXPECT_EQ(SIO_status[2], SIO_OFF);
    EXPECT_STREQ(SIO_filename[6], "Off") << "an absent path reads as Off";
    EXPECT_TRUE(Morvante_diskReadOnly);
    // The absent drive key made a complete rewrite.
    char value[16];
    EXPECT_TRUE(Profile_GetString(path.c_str(), SETTINGS_SECTION, "pathDiskDrive7", value, sizeof value));
    EXPECT_STREQ(value, "Off");
}

TEST_F(Settings, KeysetPacking)
{
    // Keypad layout: 7 8 9 6 3 2 1 4 5 0 as host key codes $67 ...
    const uint8_t keypad[KEYSET_SLOTS] = {0x67, 0x68, 0x69, 0x66, 0x63, 0x62, 0x61, 0x64, 0x65, 0x60};
    std::memcpy(g_inputKeysetA, keypad, sizeof keypad);
    // Chosen for the extremes: 0xA3 in slot 0 sets the sign bit of the first value, 0xFF in slot 7
    // fills the lowest byte of the second, and 0x20 in slot 9 does the same for the third.
    const uint8_t high[KEYSET_SLOTS] = {0xA3, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0x20};
    std::memcpy(g_inputKeysetB, high, sizeof high);
    WriteKeyset(KEYSET_A);
    WriteKeyset(KEYSET_B);

    struct Packed {
        const char *key;
        uint32_t value;
    };
    // The first value packs slots 0, 2, 4 and 6 from the top byte down, the second slots 1, 3, 5
    // and 7, and the third slots 8 and 9. Keyset A thus gives 67 69 63 61, then 68 66 62 64, then
    // 65 60.
    const Packed packed[] = {
        {"inputJoyKeysetA1", 0x67696361}, {"inputJoyKeysetA2", 0x68666264}, {"inputJoyKeysetA3", 0x6560},
        {"inputJoyKeysetB1", 0xA3000000}, {"inputJoyKeysetB2", 0x000000FF}, {"inputJoyKeysetB3", 0x0020},
    };
    for (const Packed &p : packed) {
        int value;
        ASSERT_TRUE(Profile_GetInt(path.c_str(), SETTINGS_SECTION, p.key, value)) << p.key;
        // The file holds signed numbers, so 0xA3000000 comes back negative and is compared as
        // unsigned.
        EXPECT_EQ(static_cast<uint32_t>(value), p.value) << p.key;
    }

    // Cleared so that the comparison below can only succeed with bytes read from the file.
    std::memset(g_inputKeysetA, 0, KEYSET_SLOTS);
    std::memset(g_inputKeysetB, 0, KEYSET_SLOTS);
    EXPECT_TRUE(ReadKeyset(KEYSET_A));
    EXPECT_TRUE(ReadKeyset(KEYSET_B));
    EXPECT_EQ(0, std::memcmp(g_inputKeysetA, keypad, KEYSET_SLOTS));
    EXPECT_EQ(0, std::memcmp(g_inputKeysetB, high, KEYSET_SLOTS));

    write(fileText(OTHERS, {}, "inputJoyKeysetB2"));
    EXPECT_FALSE(ReadKeyset(KEYSET_B)) << "one of the three keys absent";
    EXPECT_TRUE(ReadKeyset(KEYSET_A));
    EXPECT_FALSE(ReadKeyset(0)) << "no keyset 0";
}

TEST_F(Settings, InitialiseKeepsWhatItShould)
{
    write(fileText(OTHERS, {{"fileTemplate", ""}}));
    ReadSettings();
    // With false, paths that hold text are spared while ordinary settings go back to their
    // defaults. The cartridge path is no exception to the reset: it becomes "None" although the
    // file named one.
    InitialiseSettings(false);
    EXPECT_STREQ(Morvante_romPathOSA, "/roms/osa.rom") << "non-empty paths stay";
    EXPECT_STREQ(g_fileTemplate, "None") << "an empty path takes its default";
    EXPECT_STREQ(CART_fileRomCartridge, "None");
    EXPECT_STREQ(PDEV_printCommand, "lp %s");
    EXPECT_EQ(Morvante_tvSystem, TV_PAL);
    EXPECT_EQ(g_screenStartXPos, 100) << "the window position is no default";
    EXPECT_EQ(g_inputKeyboardLayout, 2);
    EXPECT_EQ(g_screenRequestRate, 75);
    EXPECT_EQ(g_miscFileAssociations, 33);

    // With true the paths are reset too, but the window position survives even this.
    InitialiseSettings(true);
    EXPECT_STREQ(Morvante_romPathOSA, "None");
    EXPECT_STREQ(HDEV_pathHardDisk[0], ".");
    EXPECT_EQ(g_screenStartXPos, 100);
}

TEST_F(Settings, WriteBackStoresTheRunningRamSize)
{
    Morvante_machineType = MT_XLXE;
    // Only the running size is changed, not the remembered XL/XE size. WriteSettings has to carry
    // it over to the key that belongs to the current machine type.
    Morvante_ramSize = 128;   // as "-xe" leaves it
    WriteSettings();
    int value;
    ASSERT_TRUE(Profile_GetInt(path.c_str(), SETTINGS_SECTION, "sysRamSizeXLXE", value));
    EXPECT_EQ(value, 128);
}

TEST_F(Settings, SingleKeyWrites)
{
    EXPECT_TRUE(WriteSettingInt(SettingId::miscState, 5));
    EXPECT_TRUE(WriteSettingString(SettingId::fileState, "./x.a8s"));
    // Single writes create the file and its section when needed, and add only the key given.
    EXPECT_EQ(read(), "[Software\\Tandivo]\nmiscState=5\nfileState=./x.a8s\n");
    // A value of 300 characters is refused, and the line already stored for the key disappears
    // with it. Callers cannot count on the old value after a failed write.
    EXPECT_FALSE(WriteSettingString(SettingId::fileState, std::string(300, 'p').c_str()));
    EXPECT_EQ(read(), "[Software\\Tandivo]\nmiscState=5\n");
    EXPECT_TRUE(DeleteSettingsFile());
    EXPECT_TRUE(DeleteSettingsFile()) << "no file is no failure";
}

TEST(PortablePath, Cases)
{
    struct Case {
        const char *path;
        const char *programDir;
        std::size_t size;
        bool ok;
        const char *result;
    };
    // The size includes the closing zero: "./abc" needs 6 and fits, "./abcd" needs 7 and fails
    // with size 6. The folder matches only as a whole name and in the same case, so tandivo2 and
    // /home/U are left alone. A path outside the folder is copied unchanged if it fits.
    const Case cases[] = {
        {"/home/u/tandivo/roms/a.rom", "/home/u/tandivo/", 260, true, "./roms/a.rom"},
        {"/home/u/tandivo/a.rom", "/home/u/tandivo", 260, true, "./a.rom"},
        {"/home/u/tandivo2/a.rom", "/home/u/tandivo/", 260, true, "/home/u/tandivo2/a.rom"},
        {"/home/U/tandivo/a.rom", "/home/u/tandivo/", 260, true, "/home/U/tandivo/a.rom"},
        {"roms/a.rom", "/home/u/tandivo/", 260, true, "roms/a.rom"},
        {"/p/abc", "/p/", 6, true, "./abc"},
        {"/p/abcd", "/p/", 6, false, ""},
        {"/q/abcd", "/p/", 7, false, ""},
        {"/p/a", "", 260, true, "/p/a"},
    };
    for (const Case &c : cases) {
        // Filled beforehand so that a failed call has to empty the buffer to pass.
        char out[260] = "junk";
        EXPECT_EQ(MakePortablePath(out, c.path, c.programDir, c.size), c.ok) << c.path;
        EXPECT_STREQ(out, c.result) << c.path;
    }
}

class SettingsLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::TempDir();
        mkdir((dir + "/bin").c_str(), 0755);
        const char *config = std::getenv("XDG_CONFIG_HOME");
        savedConfig = config ? config : "";
        // Kept apart from the text because a variable that is set but empty must be restored
        // differently from one that was not set.
        hadConfig = config != nullptr;
        // Points the settings folder into the temp folder, so the user's own settings are not
        // touched.
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    }
    void TearDown() override
    {
        if (hadConfig)
            setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // The arguments are taken by value, which gives Settings_Locate writable text that lives until
    // the call returns. The last parameter places the program in dir/bin.
    void locate(std::vector<std::string> args)
    {
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        Settings_Locate(static_cast<int>(argv.size()), argv.data(), (dir + "/bin/tandivo").c_str());
    }
    std::string dir, savedConfig;
    bool hadConfig = false;
};

TEST_F(SettingsLocation, ConfigFolderUnlessPortable)
{
    locate({"tandivo"});
    EXPECT_EQ(Settings_ProgramDir(), dir + "/config/tandivo/");
    EXPECT_EQ(Settings_FilePath(), dir + "/config/tandivo/Tandivo.ini");
    struct stat st;
    EXPECT_EQ(stat((dir + "/config/tandivo").c_str(), &st), 0) << "created on first use";
    // Morvante_programDir has no slash at the end, while Settings_ProgramDir() has one.
    EXPECT_EQ(std::string(Morvante_programDir), dir + "/config/tandivo");

    // An empty Tandivo.ini beside the program is enough to make it portable: its presence decides,
    // not its contents. From then on the program directory is the program's own folder.
    std::ofstream(dir + "/bin/Tandivo.ini") << "";
    locate({"tandivo"});
    EXPECT_EQ(Settings_ProgramDir(), dir + "/bin/");
    EXPECT_EQ(Settings_FilePath(), dir + "/bin/Tandivo.ini");
}

TEST_F(SettingsLocation, IniFileOption)
{
    const std::string programDir = dir + "/config/tandivo/";
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    // An absolute name is used as it is and a relative one is taken from the program directory.
    // The last of several options wins, the option name is case-sensitive, and an option without a
    // value is ignored.
    const Case cases[] = {
        {{"tandivo", "-inifile", "/abs/a.ini"}, "/abs/a.ini"},
        {{"tandivo", "-inifile", "rel.ini"}, programDir + "rel.ini"},
        {{"tandivo", "-inifile", "/a.ini", "x.atr", "-inifile", "/b.ini"}, "/b.ini"},
        {{"tandivo", "-INIFILE", "/a.ini"}, programDir + "Tandivo.ini"},
        {{"tandivo", "-inifile"}, programDir + "Tandivo.ini"},
    };
    for (const Case &c : cases) {
        locate(c.args);
        EXPECT_EQ(Settings_FilePath(), c.file) << c.args.back();
        // The option moves only the file; the program directory stays the same.
        EXPECT_EQ(Settings_ProgramDir(), programDir);
    }
}

// The headless runner with -inifile boots what the file describes; without
// it no settings file is touched.
TEST_F(SettingsLocation, HeadlessRunner)
{
    const std::string ini = dir + "/run.ini";
    auto writeIni = [&](const std::map<std::string, std::string> &values) {
        std::ofstream(ini, std::ios::binary) << fileText(DEFAULTS, values);
    };
    auto readIni = [&] {
        std::ifstream in(ini, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };

    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "--frames", "1"}), 0);
    struct stat st;
    // XDG_CONFIG_HOME points to this folder, so it would exist if the runner had set up its
    // settings there.
    EXPECT_NE(stat((dir + "/config").c_str(), &st), 0) << "no settings folder without -inifile";

    // A 5200 has no built-in BIOS, so a 5200 from the file cannot start.
    writeIni({{"sysMachineType", "3"}});
    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "-inifile", ini, "--frames", "1"}), 1);

    writeIni({{"pathDiskDrive2", "/nonexistent/disk.atr"}});
    std::string err;
    // A missing disk image is only logged. The run still succeeds, and the drive's path stays in
    // the file.
    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "-inifile", ini, "--frames", "1", "--log"}, nullptr, &err), 0);
    EXPECT_NE(err.find("Disk File /nonexistent/disk.atr not found"), std::string::npos) << err;
    EXPECT_EQ(readIni(), fileText(DEFAULTS, {{"pathDiskDrive2", "/nonexistent/disk.atr"}}))
        << "no write-back without --save-settings";

    // Reading would fill in a missing key or rebuild an old layout: still no write.
    const std::string missingKey = fileText(DEFAULTS, {}, "soundRate");
    const std::string oldLayout = fileText(DEFAULTS, {{"VERSION", "18"}, {"pathDiskDrive1", "/nonexistent/d1.atr"}});
    for (const std::string &text : {missingKey, oldLayout}) {
        std::ofstream(ini, std::ios::binary) << text;
        err.clear();
        EXPECT_EQ(testsupport::RunHeadless({"-emuos", "-inifile", ini, "--frames", "1", "--log"}, nullptr, &err), 0);
        EXPECT_EQ(readIni(), text) << "no write-back without --save-settings";
        // The first text never names d1.atr, so this check matters for the second one, whose drive
        // setting must be dropped along with its old layout.
        EXPECT_EQ(err.find("d1.atr"), std::string::npos) << "an old layout's drives stay off: " << err;
    }
    // The file still holds oldLayout from the last round of the loop, so the order of the two
    // texts matters. Saving also turns drive 1 back to Off.
    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "-inifile", ini, "--frames", "1", "--save-settings"}), 0);
    EXPECT_EQ(readIni(), fileText(DEFAULTS)) << "the old layout rebuilt";

    writeIni({});
    EXPECT_EQ(testsupport::RunHeadless({"-emuos", "-ntsc", "-xe", "-inifile", ini, "--frames", "1", "--save-settings"}),
              0);
    // -ntsc and -xe change the running machine, and the save stores what was running: 262 lines
    // and 128 KB under the XL/XE key.
    EXPECT_EQ(readIni(), fileText(DEFAULTS, {{"sysTVMode", "262"}, {"sysRamSizeXLXE", "128"}}));

}

TEST_F(SettingsLocation, HeadlessFindRoms)
{
    mkdir((dir + "/roms").c_str(), 0755);
    // 16 KB of $FF steered onto the first XL/XE row by its last four bytes.
    std::vector<uint8_t> image(16384, 0xFF);
    uint32_t table[256];
    int byTop[256];
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
        // Each entry of this CRC table has a different top byte, so byTop can lead from a top byte
        // back to its entry.
        byTop[c >> 24] = static_cast<int>(n);
    }
    int index[4];
    // Starts from the wanted checksum and undoes four steps. A step shifts the old value right by
    // 8, so the new top byte comes from the table entry alone and identifies it. The first one
    // found is the entry with top byte 0x9B, used for the last byte.
    uint32_t rest = 0x9BC43367;
    for (int k = 3; k >= 0; k--) {
        index[k] = byTop[rest >> 24];
        rest = (rest ^ table[index[k]]) << 8;
    }
    // Forward over the first 16380 bytes, with the same start value as ROM_Checksum and no
    // inversion at the end.
    uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < image.size() - 4; i++)
        crc = table[(crc ^ image[i]) & 0xFF] ^ (crc >> 8);
    for (int k = 0; k < 4; k++) {
        // A step uses the table entry numbered by the low byte of crc ^ data, so crc ^ index gives
        // the byte that selects the planned entry. After four such bytes the earlier value is
        // shifted out and the target remains.
        image[image.size() - 4 + k] = static_cast<uint8_t>((crc ^ static_cast<uint32_t>(index[k])) & 0xFF);
        crc = table[index[k]] ^ (crc >> 8);
    }
    testsupport::WriteFile(dir, "roms/xl.rom", image);

    std::string out;
    EXPECT_EQ(testsupport::RunHeadless({"--find-roms", dir + "/roms"}, &out), 0);
    // One line for each find, with kind, full path and description parted by tabs. The description
    // contains tabs itself, so a reader should split only at the first two.
    EXPECT_EQ(out, "XL/XE\t" + dir + "/roms/xl.rom\tRev.1  \t| 600XL\t| 03/11/1983\n");
    // A folder that does not exist gives the same message as one without images, on standard
    // output and with exit code 1.
    EXPECT_EQ(testsupport::RunHeadless({"--find-roms", dir + "/nothing"}, &out), 1);
    EXPECT_EQ(out, "No system ROMs have been found at specified location.\n");
}

} // namespace
