// The host's options as one value: the settings reach the host only when the
// shell hands them over, and what the host changes itself comes back through
// the one hook. A user's toggle is in the file at once; the host's own
// corrections follow into the settings without a write.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "atari.h"
#include "display.h"
#include "emuloop.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "keyboard.h"
#include "mouse.h"
#include "options.h"
#include "settings.h"
#include "soundout.h"

namespace {

using Report = std::pair<HostOption, bool>;

struct Change {
    const char *name;
    void (*prepare)();              // the settings the shell hands over first
    void (*run)();
    std::vector<Report> reported;   // a set-up's own report of the settled screen bits is left out
    const char *key;                // the setting that follows the host
    const int *setting;
    bool written;                   // and is in the file at once
};

void nothing() {}

const Change CHANGES[] = {
    {"window size", nothing, [] { DISPLAY_ToggleWindowSize(); }, {{HostOption::screenState, true}}, "screenState",
     &g_screenState, true},
    {"full screen", nothing, [] { DISPLAY_ToggleFullScreen(); }, {{HostOption::screenState, true}}, "screenState",
     &g_screenState, true},
    {"full speed", nothing, EMU_ToggleFullSpeed, {{HostOption::miscState, true}}, "miscState", &g_miscState, true},
    {"mouse capture", nothing, HostMouse_ToggleCapture,
     {{HostOption::inputState, true}, {HostOption::inputMouseMode, true}}, "inputState", &g_inputState, true},
    {"sound off after a failure", nothing, SOUNDOUT_Disable,
     {{HostOption::soundState, true}, {HostOption::soundVolume, false}}, "soundState", &g_soundState, true},
    {"volume above its range",
     [] {
         g_soundVolume = 20;
         HostSettings_Apply();
     },
     SOUNDOUT_SetVolume, {{HostOption::soundVolume, false}}, "soundVolume", &g_soundVolume, false},
    {"keyboard template that does not load",
     [] {
         std::snprintf(g_fileTemplate, sizeof g_fileTemplate, "%s/no-such.a8k", TANDIVO_GUI_TEST_DIR);
         g_inputState |= INPUT_KEY_TEMPLATE;
         HostSettings_Apply();
     },
     HostKeyboard_Initialise, {{HostOption::fileTemplate, false}, {HostOption::inputState, false}}, "inputState",
     &g_inputState, false},
};

std::vector<Report> g_reported;
void (*g_shellAnswer)(HostOption, bool);

class HostOptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // CTest runs the cases side by side: each has a file of its own.
        GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
        savedEmuState_ = g_emuState;
        g_emuState |= EMU_RUNNING;   // full speed toggles only a running machine
        g_shellAnswer = HOST_optionChanged;
        g_reported.clear();
    }
    void TearDown() override
    {
        g_emuState = savedEmuState_;
        HostMouse_hooks = MouseHooks{};
        GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    int savedEmuState_ = 0;
};

std::vector<Report> withoutSettledScreen(const std::vector<Report> &reports)
{
    std::vector<Report> out;
    for (const Report &r : reports)
        if (r != Report{HostOption::screenState, false})
            out.push_back(r);
    return out;
}

TEST_F(HostOptionsTest, WhatTheHostChangesComesBackThroughTheHook)
{
    HOST_optionChanged = [](HostOption which, bool toggled) {
        g_reported.push_back({which, toggled});
        g_shellAnswer(which, toggled);
    };
    for (const Change &c : CHANGES) {
        c.prepare();
        g_reported.clear();
        const int before = *c.setting;
        const std::string filed = GuiTest_SettingsKeys()[c.key];
        c.run();
        EXPECT_NE(*c.setting, before) << c.name;
        EXPECT_EQ(withoutSettledScreen(g_reported), c.reported) << c.name;
        if (c.written)
            EXPECT_EQ(GuiTest_SettingsKeys()[c.key], std::to_string(*c.setting)) << c.name;
        else
            EXPECT_EQ(GuiTest_SettingsKeys()[c.key], filed) << c.name << ": a correction waits for the next write";
    }
}

TEST_F(HostOptionsTest, WithoutTheShellNothingReachesTheSettings)
{
    HOST_optionChanged = [](HostOption which, bool toggled) { g_reported.push_back({which, toggled}); };
    for (const Change &c : CHANGES) {
        c.prepare();
        const int before = *c.setting;
        const auto filed = GuiTest_SettingsKeys();
        c.run();
        EXPECT_EQ(*c.setting, before) << c.name;
        EXPECT_EQ(GuiTest_ChangedKeys(filed, GuiTest_SettingsKeys()), std::set<std::string>{}) << c.name;
    }
    EXPECT_FALSE(g_reported.empty());
}

TEST_F(HostOptionsTest, TheHostActsOnASettingOnlyOnceItIsHandedOver)
{
    g_miscState &= ~MISC_THREADED;
    g_screenState &= ~SCREEN_FULLSCREEN;
    HostSettings_Apply();
    ASSERT_FALSE(EMU_Threaded());
    g_miscState |= MISC_THREADED;
    EXPECT_FALSE(EMU_Threaded()) << "the settings alone do not reach the host";
    HostSettings_Apply();
    EXPECT_TRUE(EMU_Threaded());
    g_screenState |= SCREEN_FULLSCREEN;
    HostSettings_Apply();
    EXPECT_FALSE(EMU_Threaded()) << "full screen runs on the window's thread";
}

} // namespace
