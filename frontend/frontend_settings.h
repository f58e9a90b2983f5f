// Settings globals of the front-end modules (display, sound output, input,
// trainer, network play and the shell itself). Each is named after its key
// with a "g_" in front; the owning module reads and changes it, the settings
// store moves it between memory and the file. Keys whose owner lives in the
// core (machine, ROM paths, patches, palette, cartridge, tape, drives) use the
// core's globals instead.
#pragma once
#include <cstdint>

#include "flags.h"

constexpr int SETTINGS_TEXT_MAX = 260;   // buffer of every text key

// System
// (H: folders, read-only switch and print command: HDEV_/PDEV_ in devices.h)

// Display
extern int g_screenState;
extern int g_screenStretchMode;
// How the picture fills a window of any size: 0 whole multiples, 1 fit
// keeping the machine's pixel aspect, 2 stretched to the window; and
// whether scaling blends neighbouring pixels.
extern int g_screenScaling;
extern int g_screenSmoothScaling;
// The picture as a television showed it: dark gaps between the lines and a
// little blur along them.
extern int g_screenCrtLook;
extern int g_screenMemoryType;
extern int g_screenRequestRate;
extern int g_screenStartXPos;
extern int g_screenStartYPos;
// On-screen drive activity and sector counter, copied from "miscState".
extern bool g_showDriveLed;
extern bool g_showSector;

// Sound output
extern int g_soundState;
extern int g_soundRate;
extern int g_soundVolume;
extern int g_soundUpdate;
extern int g_soundLatency;
extern int g_soundQuality;
extern int g_soundDigitized;
extern int g_soundBieniasFix;

// Input
extern int g_inputState;
extern int g_inputJoySticks;        // one signed byte per port, port 1 lowest
extern int g_inputJoyAutofireMode;
extern int g_inputJoyAutofireSticks;
extern int g_inputKeyArrowsMode;
extern int g_inputKeyboardLayout;
extern int g_inputKeyRewind;         // host virtual-key code held to rewind, 0 = none
extern int g_inputJoyRewindButton;   // controller button held to rewind, -1 = none

// User keysets: ten host virtual-key codes each, 0 = no key (slots in flags.h).
extern uint8_t g_inputKeysetA[KEYSET_SLOTS];
extern uint8_t g_inputKeysetB[KEYSET_SLOTS];

// Behaviour, trainer and network play
extern int g_miscState;
extern int g_miscDontShowFlags;
extern int g_miscFileAssociations;
extern int g_miscSpeedPercent;
extern int g_miscRefreshDoubleWnd;
extern int g_miscRefreshFullSpeed;
extern int g_miscCheatMemo;
extern int g_miscCheatSearch;
extern int g_miscCheatLock;
extern int g_kailleraState;
extern int g_kailleraLocalPort;
extern int g_kailleraFrameSkip;
// Network play: the player's name, the host last joined and the port.
extern char g_netPlayerName[SETTINGS_TEXT_MAX];
extern char g_netHostAddress[SETTINGS_TEXT_MAX];
extern int g_netPort;

// Shell files and folders
extern char g_fileState[SETTINGS_TEXT_MAX];
extern char g_fileAutoboot[SETTINGS_TEXT_MAX];
extern char g_fileTemplate[SETTINGS_TEXT_MAX];
extern char g_pathExe[SETTINGS_TEXT_MAX];
