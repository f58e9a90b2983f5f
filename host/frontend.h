// The front end's settings as the window, display, sound and loop use them:
// the flag-word bits and the setting globals, with the settings store's
// writers. Everything the GUI reads of the store goes through this header.
#pragma once
#include <cstdint>
#include <string>

#if __has_include("flags.h")
#include "flags.h"
#else
// "miscState" bits.
constexpr int MISC_FULL_SPEED = 1 << 0;
constexpr int MISC_RESTORE_ASSOCIATIONS = 1 << 1;
constexpr int MISC_EMULATION_RUNNING = 1 << 2;
constexpr int MISC_NO_COLLISIONS = 1 << 3;
constexpr int MISC_EXTERNAL_PALETTE = 1 << 4;
constexpr int MISC_REUSE_WINDOW = 1 << 5;
constexpr int MISC_DOUBLE_WND_REFRESH = 1 << 6;
constexpr int MISC_SHOW_DRIVE_LED = 1 << 9;
constexpr int MISC_STOP_WHEN_INACTIVE = 1 << 10;
constexpr int MISC_STATE_INDICATORS = 1 << 11;
constexpr int MISC_SKIPPED_NO_COLLISIONS = 1 << 12;
constexpr int MISC_HIGH_PRIORITY = 1 << 13;
constexpr int MISC_CONFIRM_EXIT = 1 << 14;
constexpr int MISC_REBOOT_CARTRIDGE = 1 << 15;
constexpr int MISC_REBOOT_VIDEO = 1 << 16;
constexpr int MISC_VIDEO_WITH_SOUND = 1 << 18;
constexpr int MISC_TRAINER_LOCK = 1 << 19;
constexpr int MISC_NO_ATTRACT = 1 << 20;
constexpr int MISC_FULLSPEED_REFRESH = 1 << 21;
constexpr int MISC_CRASH_MONITOR = 1 << 22;
constexpr int MISC_CRASH_STOP = 1 << 23;
constexpr int MISC_DISKS_READ_ONLY = 1 << 24;
constexpr int MISC_SHOW_SECTOR = 1 << 26;
constexpr int MISC_THREADED = 1 << 27;

// "screenState" bits.
constexpr int SCREEN_FULL_320x200 = 1 << 0;
constexpr int SCREEN_FULL_320x240 = 1 << 1;
constexpr int SCREEN_FULL_320x400 = 1 << 2;
constexpr int SCREEN_FULL_400x300 = 1 << 3;
constexpr int SCREEN_FULL_512x384 = 1 << 4;
constexpr int SCREEN_FULL_640x400 = 1 << 5;
constexpr int SCREEN_FULL_640x480 = 1 << 6;
constexpr int SCREEN_FULL_800x600 = 1 << 7;
constexpr int SCREEN_FULL_1024x768 = 1 << 8;
constexpr int SCREEN_FULL_720x480 = 1 << 9;
constexpr int SCREEN_FULL_MODES = 0x3FF;
constexpr int SCREEN_WINDOW_336x240 = 1 << 13;
constexpr int SCREEN_WINDOW_672x480 = 1 << 14;
constexpr int SCREEN_WINDOWED = 1 << 15;
constexpr int SCREEN_FULLSCREEN = 1 << 16;
constexpr int SCREEN_COMPACT_DIALOGS = 1 << 17;
constexpr int SCREEN_MODE_CLASS_B = 1 << 18;
constexpr int SCREEN_MODE_CLASS_C = 1 << 19;
constexpr int SCREEN_VSYNC = 1 << 20;
constexpr int SCREEN_GDI_WINDOW = 1 << 21;
constexpr int SCREEN_HIDE_CURSOR = 1 << 23;
constexpr int SCREEN_SAFE_ACCESS = 1 << 25;

// "soundState" bits.
constexpr int SOUND_WAVEOUT = 0x01;
constexpr int SOUND_DIRECTSOUND = 0x02;
constexpr int SOUND_PRIORITY = 0x04;
constexpr int SOUND_16BIT = 0x08;
constexpr int SOUND_MUTE = 0x10;

// "inputState" bits used here.
constexpr int INPUT_UNPAUSE_ON_KEY = 1 << 2;
constexpr int INPUT_CAPTURE_MOUSE = 1 << 6;

// "miscDontShowFlags" bits used here.
constexpr int DONTSHOW_SOUND_RECORD = 1 << 1;
constexpr int DONTSHOW_STOP_VIDEO = 1 << 12;
constexpr int DONTSHOW_STOP_SOUND = 1 << 13;

#endif

namespace fe {

// Setting globals (keys of the same name).
extern int miscState, screenState, screenStretchMode, screenArtifactMode;
extern int screenStartXPos, screenStartYPos;
extern int soundState, soundRate, soundVolume, soundUpdate, soundLatency, soundEnableStereo, soundQuality;
extern int miscSpeedPercent, miscRefreshRate, miscRefreshDoubleWnd, miscRefreshFullSpeed;
extern int miscDontShowFlags, inputState;
extern std::string fileAutoboot, pathExe, fileState;

// Settings file location and the store's operations.
extern std::string settingsPath;
// True on a first start (no file yet).
bool ReadSettings();
void WriteSettings();
void WriteSettingInt(const char *key, int value);
void WriteSettingString(const char *key, const char *value);
void WritePathSettings();
void InitialiseSettings(bool resetPaths);

} // namespace fe
