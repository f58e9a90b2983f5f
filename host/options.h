// The settings the host works by, as one value. The shell fills it from its
// settings and hands it over with HOST_SetOptions whenever one changes; the
// host reads nothing of the settings store.
//
// The host changes a few of them itself: the user's toggles (window size,
// full screen, full speed, mouse capture, sound off after an output failure)
// and its own corrections (the screen bits a set-up settles, the volume's
// range, a keyboard template that would not load). Each change is reported
// through HOST_optionChanged, so the shell's settings follow; a toggle is
// for the shell to keep at once.
#pragma once
#include <cstdint>

constexpr int HOST_TEXT_MAX = 260;     // a file name, as the settings keep it
constexpr int HOST_KEYSET_KEYS = 10;   // host key codes of a user keyset

struct HostOptions {
    // Display
    int screenState = 0;
    int screenStretchMode = 0;
    // Sound output
    int soundState = 0;
    int soundRate = 0;
    int soundVolume = 0;
    int soundUpdate = 0;
    int soundLatency = 0;
    int soundQuality = 0;
    // Behaviour and pacing
    int miscState = 0;
    int miscSpeedPercent = 100;
    int miscRefreshDoubleWnd = 1;
    int miscRefreshFullSpeed = 1;
    // Input
    int inputState = 0;
    int inputJoySticks = 0;
    int inputJoyAutofireMode = 0;
    int inputJoyAutofireSticks = 0;
    int inputJoyRewindButton = -1;
    int inputKeyArrowsMode = 0;
    int inputKeyboardLayout = 0;
    uint8_t inputKeysetA[HOST_KEYSET_KEYS] = {};
    uint8_t inputKeysetB[HOST_KEYSET_KEYS] = {};
    char fileTemplate[HOST_TEXT_MAX] = {};
};

// The value in force. Host code reads it; the shell sets it through
// HOST_SetOptions, and tests of the host may set fields directly.
extern HostOptions HOST_options;
void HOST_SetOptions(const HostOptions &options);

// The options the host changes itself. inputMouseMode is the core's
// CONTROLLER_mouseMode, kept with the mouse capture.
enum class HostOption { screenState, miscState, soundState, soundVolume, inputState, inputMouseMode, fileTemplate };

// Called on the thread that made the change, after HOST_options holds it.
// `toggled` is a user's toggle, to be kept at once; otherwise the value only
// follows into the settings. Default: nothing.
extern void (*HOST_optionChanged)(HostOption which, bool toggled);
