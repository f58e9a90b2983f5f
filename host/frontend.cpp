// Interim settings store for the GUI: keeps the keys the window, display,
// sound and loop use in a plain "Tandivo.ini" until the shell's settings
// store takes over; the interface in frontend.h stays.
#include "frontend.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "atari.h"
#include "cartridge.h"
#include "log.h"
#include "sio.h"

namespace fe {

// These initial values repeat the defaults in INT_KEYS and textKeys(), so a default has to be
// changed in both places. They hold until ReadSettings runs.
int miscState = 0x3CE20, screenState = 0xA0A040, screenStretchMode = 0, screenArtifactMode = 0;
int screenStartXPos = 0, screenStartYPos = 0;
int soundState = 13, soundRate = 44100, soundVolume = 0, soundUpdate = 2, soundLatency = 3, soundEnableStereo = 0,
    soundQuality = 2;
int miscSpeedPercent = 100, miscRefreshRate = 1, miscRefreshDoubleWnd = 2, miscRefreshFullSpeed = 2;
int miscDontShowFlags = 0, inputState = 2;
std::string fileAutoboot = "None", pathExe = ".", fileState = "atarisav.a8s";
std::string settingsPath = "Tandivo.ini";

namespace {

constexpr const char *SECTION = "[Software\\Tandivo]";

int machineType = 2, tvMode = 312, sioPatch = 1, disableBasic = 1;

struct IntKey {
    const char *name;
    int *value;
    int defaultValue;
};

const IntKey INT_KEYS[] = {
    {"miscRefreshRate", &miscRefreshRate, 1},
    {"sysMachineType", &machineType, 2},
    {"sysTVMode", &tvMode, 312},
    {"sysDisableBasic", &disableBasic, 1},
    {"sysEnableSIOPatch", &sioPatch, 1},
    {"soundEnableStereo", &soundEnableStereo, 0},
    {"screenArtifactMode", &screenArtifactMode, 0},
    {"sysCartType", &CART_type, 0},
    {"screenStartXPos", &screenStartXPos, 0},
    {"screenStartYPos", &screenStartYPos, 0},
    {"screenState", &screenState, 0xA0A040},
    {"screenStretchMode", &screenStretchMode, 0},
    {"soundState", &soundState, 13},
    {"soundRate", &soundRate, 44100},
    {"soundVolume", &soundVolume, 0},
    {"soundUpdate", &soundUpdate, 2},
    {"soundLatency", &soundLatency, 3},
    {"soundQuality", &soundQuality, 2},
    {"inputState", &inputState, 2},
    {"miscState", &miscState, 0x3CE20},
    {"miscDontShowFlags", &miscDontShowFlags, 0},
    {"miscRefreshDoubleWnd", &miscRefreshDoubleWnd, 2},
    {"miscRefreshFullSpeed", &miscRefreshFullSpeed, 2},
    {"miscSpeedPercent", &miscSpeedPercent, 100},
    {"sysRamSizeOSA", &Morvante_ramSizeOSA, 48},
    {"sysRamSizeOSB", &Morvante_ramSizeOSB, 48},
    {"sysRamSizeXLXE", &Morvante_ramSizeXLXE, 64},
};

// One of buffer and text is set: buffer for a fixed char array owned by the core, text for a
// string of this file. setText and getText choose by whether text is null.
struct TextKey {
    const char *name;
    char *buffer;
    std::string *text;
    const char *defaultValue;
};

std::vector<TextKey> textKeys()
{
    std::vector<TextKey> keys = {
        {"fileRomOSA", Morvante_romPathOSA, nullptr, "None"},
        {"fileRomOSB", Morvante_romPathOSB, nullptr, "None"},
        {"fileRomXLXE", Morvante_romPathXLXE, nullptr, "None"},
        {"fileRom5200", Morvante_romPath5200, nullptr, "None"},
        {"fileRomBASIC", Morvante_romPathBASIC, nullptr, "None"},
        {"fileRomCurrent", CART_fileRomCurrent, nullptr, "None"},
        {"fileRomCartridge", CART_fileRomCartridge, nullptr, "None"},
        {"fileAutoboot", nullptr, &fileAutoboot, "None"},
        {"pathExe", nullptr, &pathExe, "."},
        {"fileState", nullptr, &fileState, "atarisav.a8s"},
    };
    // Static because the returned keys hold pointers into it, which must outlive this call. The
    // prefix has 13 characters, so 16 bytes leave room for a two-digit drive number and the
    // terminator.
    static char names[SIO_MAX_DRIVES][16];
    for (int d = 0; d < SIO_MAX_DRIVES; d++) {
        std::snprintf(names[d], sizeof names[d], "pathDiskDrive%d", d + 1);
        keys.push_back({names[d], SIO_filename[d], nullptr, "Off"});
    }
    return keys;
}

// Key and value text as in the file, including keys that no table knows. Those survive a rewrite
// because saveFile writes the whole map.
std::map<std::string, std::string> stored;

void setText(const TextKey &k, const std::string &value)
{
    // The buffer branch cuts the value to 259 characters and a terminator, so a buffer named in
    // textKeys() must hold at least 260 bytes.
    if (k.text)
        *k.text = value;
    else
        std::snprintf(k.buffer, 260, "%s", value.c_str());
}

std::string getText(const TextKey &k) { return k.text ? *k.text : std::string(k.buffer); }

void pushToCore()
{
    // Values from the file are forced into range here: a machine type outside 0 to 3 becomes 2,
    // and a TV mode other than TV_NTSC becomes TV_PAL. The RAM size then follows from the machine
    // type, so that must be set first.
    Morvante_machineType = static_cast<MachineType>(machineType >= 0 && machineType <= 3 ? machineType : 2);
    Morvante_tvSystem = tvMode == TV_NTSC ? TV_NTSC : TV_PAL;
    Morvante_sioPatch = sioPatch != 0;
    Morvante_basicDisabled = disableBasic != 0;
    switch (Morvante_machineType) {
    case MT_OSA: Morvante_ramSize = Morvante_ramSizeOSA; break;
    case MT_OSB: Morvante_ramSize = Morvante_ramSizeOSB; break;
    case MT_XLXE: Morvante_ramSize = Morvante_ramSizeXLXE; break;
    case MT_5200: Morvante_ramSize = 16; break;
    }
}

void pullFromCore()
{
    machineType = Morvante_machineType;
    tvMode = Morvante_tvSystem;
    sioPatch = Morvante_sioPatch;
    disableBasic = Morvante_basicDisabled;
}

void saveFile()
{
    // Truncates and rewrites the file from the map on each call. If it cannot be opened, the
    // change stays in the map and goes out with the next save that succeeds.
    std::ofstream out(settingsPath, std::ios::trunc);
    if (!out) {
        Log_Print("Cannot write the settings file %s", settingsPath.c_str());
        return;
    }
    out << SECTION << "\n";
    for (auto &[k, v] : stored)
        out << k << "=" << v << "\n";
}

} // namespace

bool ReadSettings()
{
    std::ifstream in(settingsPath);
    // A file that cannot be opened counts as the first run: the loop below reads nothing, the
    // defaults apply, and the file is then created.
    bool firstRun = !in;
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inSection = line == SECTION;
            continue;
        }
        // Splits at the first '=', so a value may itself contain one. Spaces are kept, and a key
        // that appears twice takes its last value.
        auto eq = line.find('=');
        if (!inSection || line.empty() || line[0] == ';' || eq == std::string::npos)
            continue;
        stored[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const IntKey &k : INT_KEYS) {
        // A missing number takes its default, but text that is no number becomes 0 through atoi.
        auto it = stored.find(k.name);
        *k.value = it == stored.end() ? k.defaultValue : std::atoi(it->second.c_str());
    }
    for (const TextKey &k : textKeys()) {
        auto it = stored.find(k.name);
        // An empty text value counts as missing and takes the default, unlike a number.
        setText(k, it == stored.end() || it->second.empty() ? k.defaultValue : it->second);
    }
    // Must come before WriteSettings, which starts by copying the core's values back over the ones
    // just read.
    pushToCore();
    if (firstRun)
        WriteSettings();
    return firstRun;
}

void WriteSettings()
{
    pullFromCore();
    for (const IntKey &k : INT_KEYS)
        stored[k.name] = std::to_string(*k.value);
    for (const TextKey &k : textKeys())
        stored[k.name] = getText(k);
    saveFile();
}

// Changes the map and the file, not the live variable. For a key in INT_KEYS the next
// WriteSettings therefore puts the variable's value back.
void WriteSettingInt(const char *key, int value)
{
    stored[key] = std::to_string(value);
    saveFile();
}

void WriteSettingString(const char *key, const char *value)
{
    stored[key] = value;
    saveFile();
}

void WritePathSettings()
{
    // Updates only the drive paths, pathExe and fileState in the map; other keys are saved with
    // the value they last had there, not their live one. Entries with a buffer have a null text,
    // so the two pointer tests fail for them.
    for (const TextKey &k : textKeys())
        if (std::strncmp(k.name, "pathDiskDrive", 13) == 0 || k.text == &pathExe || k.text == &fileState)
            stored[k.name] = getText(k);
    saveFile();
}

void InitialiseSettings(bool resetPaths)
{
    // The window position is left as it is. Among the texts, the drives and both keys starting
    // with "fileRomC" (current and cartridge) are reset in any case; the others, such as the OS
    // ROM paths, only when resetPaths is set or they are empty.
    for (const IntKey &k : INT_KEYS)
        if (k.value != &screenStartXPos && k.value != &screenStartYPos)
            *k.value = k.defaultValue;
    for (const TextKey &k : textKeys())
        if (resetPaths || getText(k).empty() || std::strncmp(k.name, "pathDiskDrive", 13) == 0 ||
            std::strncmp(k.name, "fileRomC", 8) == 0)
            setText(k, k.defaultValue);
    // Without this push, the pull at the start of WriteSettings would bring the old machine
    // settings back over the defaults.
    pushToCore();
    WriteSettings();
}

} // namespace fe
