// The host's own toggles: each reports the setting it changed through the one
// hook, and only the shell's answer to it puts the value into the file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app.h"
#include "atari.h"
#include "controller.h"
#include "display.h"
#include "emuloop.h"
#include "guisupport.h"
#include "mouse.h"
#include "options.h"
#include "settings.h"
#include "soundout.h"

namespace {

struct Toggle {
    const char *name;
    void (*run)();
    std::vector<HostOption> reported;
    const char *key;     // the setting the file must then hold
    const int *value;
};

const Toggle TOGGLES[] = {
    {"window size", [] { DISPLAY_ToggleWindowSize(); }, {HostOption::screenState}, "screenState", &g_screenState},
    {"full screen", [] { DISPLAY_ToggleFullScreen(); }, {HostOption::screenState}, "screenState", &g_screenState},
    {"full speed", EMU_ToggleFullSpeed, {HostOption::miscState}, "miscState", &g_miscState},
    {"mouse capture", HostMouse_ToggleCapture, {HostOption::inputState, HostOption::inputMouseMode}, "inputState",
     &g_inputState},
    {"sound off after a failure", SOUNDOUT_Disable, {HostOption::soundState}, "soundState", &g_soundState},
};

std::vector<HostOption> g_reported;
void (*g_shellAnswer)(HostOption);

class HostToggles : public testing::Test {
protected:
    void SetUp() override
    {
        // CTest runs the cases side by side: each has a file of its own.
        GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
        savedEmuState_ = g_emuState;
        g_emuState |= EMU_RUNNING;   // full speed toggles only a running machine
        g_shellAnswer = HOST_optionToggled;
        g_reported.clear();
    }
    void TearDown() override
    {
        g_emuState = savedEmuState_;
        HostMouse_hooks = MouseHooks{};
        APP_InstallHostHooks();
    }
    int savedEmuState_ = 0;
};

TEST_F(HostToggles, EachReportsItsSettingAndTheShellKeepsIt)
{
    HOST_optionToggled = [](HostOption which) {
        g_reported.push_back(which);
        g_shellAnswer(which);
    };
    for (const Toggle &t : TOGGLES) {
        g_reported.clear();
        const int before = *t.value;
        t.run();
        EXPECT_NE(*t.value, before) << t.name;
        EXPECT_EQ(g_reported, t.reported) << t.name;
        EXPECT_EQ(GuiTest_SettingsKeys()[t.key], std::to_string(*t.value)) << t.name;
    }
}

TEST_F(HostToggles, WithoutTheShellNothingReachesTheFile)
{
    HOST_optionToggled = [](HostOption which) { g_reported.push_back(which); };
    for (const Toggle &t : TOGGLES) {
        const auto before = GuiTest_SettingsKeys();
        t.run();
        EXPECT_EQ(GuiTest_ChangedKeys(before, GuiTest_SettingsKeys()), std::set<std::string>{}) << t.name;
    }
    EXPECT_EQ(g_reported.size(), 6u);
}

} // namespace
