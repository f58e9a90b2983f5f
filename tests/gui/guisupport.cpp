/*
 * Gives each window test a private settings file, a running machine and scripted answers in place
 * of dialogs. The fixture's SetUp loads the settings, installs the answer hooks, creates the
 * window and starts the machine, in that order. Message boxes and file dialogs then go through
 * global variables that a test sets before it runs a command and reads afterwards. The remaining
 * functions read the settings file back and compare two readings of it.
 */
#include "guisupport.h"

#include <gtest/gtest.h>

#include "messages.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app.h"
#include "atari.h"
#include "commands.h"
#include "emuloop.h"
#include "hostsettings.h"
#include "settings.h"

void GuiTest_FreshSettings(const char *name)
{
    // Suites run in parallel and share test names, so the suite is part of the name.
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string suite = test ? std::string(test->test_suite_name()) + "_" : std::string();
    const std::string file = std::string(TANDIVO_GUI_TEST_DIR) + "/" + suite + name + ".ini";
    // A file left by an earlier run would otherwise supply its values instead of the defaults.
    std::remove(file.c_str());
    Settings_SetLocation(TANDIVO_GUI_TEST_DIR, file.c_str());
    ReadSettings();
    EMU_SetMainThread();
    APP_InstallHostHooks();
}

std::string GuiTest_SettingsText()
{
    std::ifstream in(Settings_FilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool GuiTest_StartMachine(const std::vector<std::string> &extra)
{
    std::vector<std::string> args = {"tandivo", "-emuos"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The pointers refer into the strings of args, so args must not change until
    // Morvante_Initialise returns.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return Morvante_Initialise(static_cast<int>(args.size()), argv.data());
}

std::vector<std::string> GuiTest_asked;
int GuiTest_answer = MSG_OK;
std::string GuiTest_chosenFile;

int GuiTest_Answer(const std::string &text, int)
{
    GuiTest_asked.push_back(text);
    return GuiTest_answer;
}

std::string GuiTest_ChooseFile(bool, const std::string &, const std::string &, const std::string &, const std::string &)
{
    return GuiTest_chosenFile;
}

std::map<std::string, std::string> GuiTest_SettingsKeys()
{
    std::map<std::string, std::string> keys;
    std::istringstream in(GuiTest_SettingsText());
    // Splits at the first "=", so a value may contain more of them. Lines without one are skipped,
    // and a repeated key keeps its last value.
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

std::set<std::string> GuiTest_ChangedKeys(const std::map<std::string, std::string> &before,
                                          const std::map<std::string, std::string> &after)
{
    std::set<std::string> out;
    for (const auto &[key, value] : after) {
        auto it = before.find(key);
        if (it == before.end() || it->second != value)
            out.insert(key);
    }
    // The first pass sees only keys present afterwards; this one adds those that disappeared.
    for (const auto &[key, value] : before)
        if (!after.count(key))
            out.insert(key);
    return out;
}

void GuiTest_FrameFixture::SetUp()
{
    GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
    g_soundState |= SOUND_MUTE;
    HostSettings_Apply();
    GuiTest_asked.clear();
    GuiTest_answer = MSG_OK;
    MSG_answerHook = GuiTest_Answer;
    CMD_fileDialogHook = GuiTest_ChooseFile;
    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(GuiTest_StartMachine());
    frame->StartEmulation();
    ASSERT_TRUE(g_emuState & EMU_RUNNING);
}

void GuiTest_FrameFixture::TearDown()
{
    // The window goes while the hooks are still set, so a question asked on closing gets the
    // scripted answer.
    frame.reset();
    MSG_answerHook = nullptr;
    CMD_fileDialogHook = nullptr;
}
