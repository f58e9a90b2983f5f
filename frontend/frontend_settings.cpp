/*
 * Defines the storage and start values of the front end's settings, which other modules share as
 * plain globals.
 */
#include "frontend_settings.h"

#include "flags.h"

// Start values are the settings defaults, so a key that InitialiseSettings
// leaves alone (window position, keyboard layout ...) starts sensibly.

int g_screenState = SCREEN_DEFAULT_STATE;
int g_screenStretchMode = 0;
int g_screenScaling = 0;
int g_screenSmoothScaling = 0;
int g_screenCrtLook = 0;
int g_screenMemoryType = 0;
int g_screenRequestRate = 0;
int g_screenStartXPos = 0;
int g_screenStartYPos = 0;
// These two copies agree with the start value of g_miscState: MISC_SHOW_DRIVE_LED is set there and
// MISC_SHOW_SECTOR is clear.
bool g_showDriveLed = true;
bool g_showSector = false;

// 13 is SOUND_WAVEOUT, SOUND_PRIORITY and SOUND_16BIT (1 + 4 + 8).
int g_soundState = 13;
int g_soundRate = 44100;
int g_soundVolume = 0;
int g_soundUpdate = 2;
int g_soundLatency = 3;
int g_soundQuality = 2;
int g_soundDigitized = 0;
int g_soundBieniasFix = 0;

int g_inputState = 2;
// Read as signed bytes from the lowest, port 1 holds -4 (0xFC) and the other three hold 127.
int g_inputJoySticks = 0x7F7F7FFC;
int g_inputJoyAutofireMode = 0;
int g_inputJoyAutofireSticks = 15;
int g_inputKeyArrowsMode = 1;
int g_inputKeyRewind = 0x08;   // Backspace
int g_inputJoyRewindButton = 4;   // the Back button of a game controller
int g_inputKeyboardLayout = 1;
// Static storage starts at zero, so both keysets begin with no keys.
uint8_t g_inputKeysetA[KEYSET_SLOTS];
uint8_t g_inputKeysetB[KEYSET_SLOTS];

// Sets bits 5, 9 to 11 and 14 to 17 of the MISC_ flags.
int g_miscState = 0x3CE20;
int g_miscDontShowFlags = 0;
int g_miscFileAssociations = 0;
int g_miscSpeedPercent = 100;
int g_miscRefreshDoubleWnd = 2;
int g_miscRefreshFullSpeed = 2;
int g_miscCheatMemo = 3;
int g_miscCheatSearch = 2;
int g_miscCheatLock = 3;
int g_kailleraState = 0;
int g_kailleraLocalPort = 0;
int g_kailleraFrameSkip = 1;
char g_netPlayerName[SETTINGS_TEXT_MAX] = "Player";
char g_netHostAddress[SETTINGS_TEXT_MAX] = "127.0.0.1";
int g_netPort = 61000;

char g_fileState[SETTINGS_TEXT_MAX] = "atarisav.a8s";
char g_fileAutoboot[SETTINGS_TEXT_MAX] = "None";
char g_fileTemplate[SETTINGS_TEXT_MAX] = "None";
char g_pathExe[SETTINGS_TEXT_MAX] = ".";
