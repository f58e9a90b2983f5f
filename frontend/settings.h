// The settings store: every user setting between runs, in one INI-style file.
// Each key is a global owned by the module that uses it (see
// frontend_settings.h for the front end's); the store only moves values
// between those globals and the file. Everything runs on the UI thread.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "flags.h"
#include "frontend_settings.h"
#include "settingid.h"
#include "stringids.h"

constexpr int SETTINGS_VERSION = 19;          // layout version, key "VERSION"
constexpr const char *SETTINGS_SECTION = "Software\\Tandivo";
constexpr const char *SETTINGS_FILE_NAME = "Tandivo.ini";

// Message numbers the store itself shows.
constexpr int MSG_SETTINGS_VERSION = IDS_SETTINGS_FILE_MISSING_BELONGED;   // layout change or first start
constexpr int MSG_SETTINGS_LOCKUP = IDS_EMULATOR_DID_NOT_SHUT_DOWN;         // MISC_EMULATION_RUNNING left set

// Where the file lives. The program directory (with a trailing "/") is the
// executable's own directory when a Tandivo.ini is already there (a portable
// install), else $XDG_CONFIG_HOME/tandivo (~/.config/tandivo), created here.
// The last "-inifile FILE" pair of the command line names another settings
// file; a relative FILE is relative to the program directory. `exePath` may
// be null: the running executable is asked.
void Settings_Locate(int argc, char **argv, const char *exePath = nullptr);
// Sets both directly (tests, and a GUI that knows better); programDir gets
// its trailing "/" added. Also sets the core's Morvante_programDir.
void Settings_SetLocation(const char *programDir, const char *settingsFile);
const std::string &Settings_ProgramDir();
const std::string &Settings_FilePath();

// Size of the desktop's full-screen client area, for the window-position clamp.
// The GUI points this at its screen; without one it is 1024 x 768.
extern void (*Settings_screenSize)(int &width, int &height);
// The store's information messages (MSG_SETTINGS_VERSION); default: nothing.
extern void (*Settings_showMessage)(int message);

// True when the store had to be initialised (no file, or another layout
// version): the caller then runs the setup wizard. False after a normal load.
bool ReadSettings();
void WriteSettings();
// Defaults for everything; with resetPaths false, non-empty paths stay.
void InitialiseSettings(bool resetPaths);
// The ROM, file and folder keys; false when any was absent (it takes its default).
bool ReadPathSettings();
void WritePathSettings();
// The eight drive keys into SIO's drives: "Off" switched off, "Empty" on
// without a disk, anything else an image the machine start-up mounts. Also
// takes the read-only bit for those mounts from "miscState".
void ReadDriveSettings();
// Keyset A (KEYSET_A, -2) or B (KEYSET_B, -1) from / to its three packed keys.
bool ReadKeyset(int number);
void WriteKeyset(int number);
// While set, every write and the deletion leave the file alone and report
// failure (the values in memory stay, as after any failed write): a reader
// such as the headless runner without --save-settings.
void Settings_SetReadOnly(bool readOnly);
bool WriteSettingInt(SettingId key, int value);
bool WriteSettingString(SettingId key, const char *value);
// Copies `value` into a text setting, cut to its buffer.
inline void Settings_SetText(char (&key)[SETTINGS_TEXT_MAX], const std::string &value)
{
    std::snprintf(key, SETTINGS_TEXT_MAX, "%s", value.c_str());
}
bool DeleteSettingsFile();
// Every row of the key tables in write order, the keysets' keys last: each
// SettingId appears once (a test holds the tables to that).
std::vector<SettingId> Settings_TableOrder();

// Copies the bits of "miscState" that core switches and the display follow
// (disk read-only mounts, collision cheat, drive LED, sector counter).
void Settings_ApplyMiscState();

// "./" and the rest when `path` lies inside `programDir`, else `path`
// unchanged; false (and an empty output) when the result does not fit in `size`.
bool MakePortablePath(char *output, const char *path, const char *programDir, std::size_t size);

// Points Host_ReadDriveSettings at ReadDriveSettings and, with writeBack,
// Host_WriteSettings at WriteSettings.
void Settings_InstallHooks(bool writeBack = true);
