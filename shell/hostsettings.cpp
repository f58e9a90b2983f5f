/*
 * Copies settings into the host's options and carries changes the host makes itself back into the
 * settings. Tables pair a member of HostOptions with the address of its setting, so both
 * directions are loops over rows; texts and keysets are copied separately. Data flows to the host
 * as one complete value, and comes back one option at a time through a hook that has to be
 * installed first.
 */
#include "hostsettings.h"

#include <cstdio>
#include <iterator>
#include <cstring>

#include "controller.h"
#include "settings.h"

// The copies in HostSettings_Options take their length from the host's side, so a difference here
// would read past a keyset or leave part of it behind.
static_assert(KEYSET_SLOTS == HOST_KEYSET_KEYS, "a keyset has the same keys in the settings and the host");
static_assert(SETTINGS_TEXT_MAX == HOST_TEXT_MAX, "a file name fits both");

namespace {

// Every number among the host's options and the setting it is taken from.
struct IntOption {
    int HostOptions::*field;
    int *setting;
};

const IntOption INT_OPTIONS[] = {
    {&HostOptions::screenState, &g_screenState},
    {&HostOptions::screenStretchMode, &g_screenStretchMode},
    {&HostOptions::soundState, &g_soundState},
    {&HostOptions::soundRate, &g_soundRate},
    {&HostOptions::soundVolume, &g_soundVolume},
    {&HostOptions::soundUpdate, &g_soundUpdate},
    {&HostOptions::soundLatency, &g_soundLatency},
    {&HostOptions::soundQuality, &g_soundQuality},
    {&HostOptions::miscState, &g_miscState},
    {&HostOptions::miscSpeedPercent, &g_miscSpeedPercent},
    {&HostOptions::miscRefreshDoubleWnd, &g_miscRefreshDoubleWnd},
    {&HostOptions::miscRefreshFullSpeed, &g_miscRefreshFullSpeed},
    {&HostOptions::inputState, &g_inputState},
    {&HostOptions::inputJoySticks, &g_inputJoySticks},
    {&HostOptions::inputJoyAutofireMode, &g_inputJoyAutofireMode},
    {&HostOptions::inputJoyAutofireSticks, &g_inputJoyAutofireSticks},
    {&HostOptions::inputJoyRewindButton, &g_inputJoyRewindButton},
    {&HostOptions::inputKeyArrowsMode, &g_inputKeyArrowsMode},
    {&HostOptions::inputKeyboardLayout, &g_inputKeyboardLayout},
};

// A number added to HostOptions without its row here would stay at its default.
static_assert(std::size(INT_OPTIONS) * sizeof(int) + sizeof HostOptions::inputKeysetA + sizeof HostOptions::inputKeysetB +
                      sizeof HostOptions::fileTemplate ==
                  sizeof(HostOptions),
              "every field of HostOptions is taken from its setting");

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

// The hook behind HOST_optionChanged. It brings the setting in memory up to date, and writes it to
// the settings file just when the user toggled it. An option without a row in CHANGED, other than
// the file name, is ignored.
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
        // The mouse mode has no host field: its setting is the core's own variable, which already
        // holds the new value, so there is nothing to copy before the write.
        if (c.field)
            *c.setting = HOST_options.*c.field;
        if (toggled)
            WriteSettingInt(c.key, *c.setting);
    }
}

} // namespace

// Builds a fresh value from the settings and changes neither side. A new number needs a row in
// INT_OPTIONS; the size check above fails to compile without it.
HostOptions HostSettings_Options()
{
    HostOptions o;
    for (const IntOption &i : INT_OPTIONS)
        o.*i.field = *i.setting;
    std::memcpy(o.inputKeysetA, g_inputKeysetA, sizeof o.inputKeysetA);
    std::memcpy(o.inputKeysetB, g_inputKeysetB, sizeof o.inputKeysetB);
    std::snprintf(o.fileTemplate, sizeof o.fileTemplate, "%s", g_fileTemplate);
    return o;
}

// The host receives the complete set, so a setting changed earlier and not yet applied goes along
// with this one.
void HostSettings_Apply() { HOST_SetOptions(HostSettings_Options()); }

void HostSettings_InstallHook() { HOST_optionChanged = optionChanged; }
