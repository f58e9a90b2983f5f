#include "hostsettings.h"

#include <cstdio>
#include <cstring>

#include "controller.h"
#include "settings.h"

static_assert(KEYSET_SLOTS == HOST_KEYSET_KEYS, "a keyset has the same keys in the settings and the host");
static_assert(SETTINGS_TEXT_MAX == HOST_TEXT_MAX, "a file name fits both");

namespace {

// The options the host changes, with the setting each one follows into.
struct ChangedSetting {
    HostOption which;
    SettingId key;
    int *setting;
    int HostOptions::*field;   // null: the setting is the core's own
};

const ChangedSetting CHANGED[] = {
    {HostOption::screenState, SettingId::screenState, &g_screenState, &HostOptions::screenState},
    {HostOption::miscState, SettingId::miscState, &g_miscState, &HostOptions::miscState},
    {HostOption::soundState, SettingId::soundState, &g_soundState, &HostOptions::soundState},
    {HostOption::soundVolume, SettingId::soundVolume, &g_soundVolume, &HostOptions::soundVolume},
    {HostOption::inputState, SettingId::inputState, &g_inputState, &HostOptions::inputState},
    {HostOption::inputMouseMode, SettingId::inputMouseMode, &CONTROLLER_mouseMode, nullptr},
};

void optionChanged(HostOption which, bool toggled)
{
    if (which == HostOption::fileTemplate) {
        std::snprintf(g_fileTemplate, sizeof g_fileTemplate, "%s", HOST_options.fileTemplate);
        if (toggled)
            WriteSettingString(SettingId::fileTemplate, g_fileTemplate);
        return;
    }
    for (const ChangedSetting &c : CHANGED) {
        if (c.which != which)
            continue;
        if (c.field)
            *c.setting = HOST_options.*c.field;
        if (toggled)
            WriteSettingInt(c.key, *c.setting);
    }
}

} // namespace

HostOptions HostSettings_Options()
{
    HostOptions o;
    o.screenState = g_screenState;
    o.screenStretchMode = g_screenStretchMode;
    o.soundState = g_soundState;
    o.soundRate = g_soundRate;
    o.soundVolume = g_soundVolume;
    o.soundUpdate = g_soundUpdate;
    o.soundLatency = g_soundLatency;
    o.soundQuality = g_soundQuality;
    o.miscState = g_miscState;
    o.miscSpeedPercent = g_miscSpeedPercent;
    o.miscRefreshDoubleWnd = g_miscRefreshDoubleWnd;
    o.miscRefreshFullSpeed = g_miscRefreshFullSpeed;
    o.inputState = g_inputState;
    o.inputJoySticks = g_inputJoySticks;
    o.inputJoyAutofireMode = g_inputJoyAutofireMode;
    o.inputJoyAutofireSticks = g_inputJoyAutofireSticks;
    o.inputJoyRewindButton = g_inputJoyRewindButton;
    o.inputKeyArrowsMode = g_inputKeyArrowsMode;
    o.inputKeyboardLayout = g_inputKeyboardLayout;
    std::memcpy(o.inputKeysetA, g_inputKeysetA, sizeof o.inputKeysetA);
    std::memcpy(o.inputKeysetB, g_inputKeysetB, sizeof o.inputKeysetB);
    std::snprintf(o.fileTemplate, sizeof o.fileTemplate, "%s", g_fileTemplate);
    return o;
}

void HostSettings_Apply() { HOST_SetOptions(HostSettings_Options()); }

void HostSettings_InstallHook() { HOST_optionChanged = optionChanged; }
