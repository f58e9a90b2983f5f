// Start-up failures reach the user as a message box with the reason.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app.h"
#include "atari.h"
#include "fileassoc.h"
#include "frontend_settings.h"
#include "guisupport.h"
#include "mainframe.h"
#include "messages.h"
#include "testsupport.h"

namespace {

// Runs the start-up code with message boxes diverted to a hook, so that their texts can be
// compared instead of waiting for a click. SetUp gives the test its own settings and installs the
// hook, a test then creates the main window and provokes a failure, and shown() returns the text
// collected in GuiTest_asked. The window must exist before start() is called, and TearDown
// destroys it while the hook is still in place.
class StartupTest : public testing::Test {
protected:
    void SetUp() override
    {
        GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
        g_soundState |= SOUND_MUTE;
        GuiTest_asked.clear();
        MSG_answerHook = GuiTest_Answer;
        dir = testsupport::TempDir();
    }
    void TearDown() override
    {
        frame.reset();
        MSG_answerHook = nullptr;
    }
    // The machine started as the command line would start it.
    bool start(std::vector<std::string> args)
    {
        args.insert(args.begin(), "tandivo");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // argv ends with a null pointer that argc does not count. The pointers lead into args,
        // which must not grow after they are taken.
        argv.push_back(nullptr);
        return Morvante_Initialise(static_cast<int>(args.size()), argv.data());
    }
    std::string shown()
    {
        // Boxes may be queued for the event loop, so pending events run before the texts are
        // gathered. The list is not cleared, and a second call returns the same text again.
        QCoreApplication::processEvents();
        std::string all;
        for (const std::string &text : GuiTest_asked)
            all += text;
        return all;
    }
    std::unique_ptr<CMainFrame> frame;
    std::string dir;
};

} // namespace

TEST_F(StartupTest, AMachineThatCannotStartSaysWhyInABox)
{
    const std::string shortRom = testsupport::WriteFile(dir, "short.rom", std::vector<uint8_t>(100));
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {"5200 without its BIOS", {"-5200", "-5200_rom", "None"}, "5200 BIOS ROM: no image file is set (-5200_rom FILE"},
        {"OS image of the wrong size", {"-xl", "-xlxe_rom", shortRom}, "must have 16384 bytes, the file has 100"},
        {"OS image missing", {"-xl", "-xlxe_rom", dir + "/gone.rom"}, "gone.rom: cannot read the XL/XE OS ROM"},
    };
    for (const Case &c : cases) {
        GuiTest_asked.clear();
        frame = std::make_unique<CMainFrame>();
        EXPECT_FALSE(start(c.args)) << c.name;
        EXPECT_NE(shown().find(c.reason), std::string::npos) << c.name << ": " << shown();
        EXPECT_EQ(GuiTest_asked.size(), 1u) << c.name << ": one box";
        // The next round builds its window before the assignment would drop the old one, so
        // without this reset two main windows would exist at once.
        frame.reset();
    }
}

TEST_F(StartupTest, AssociationsThatCannotBeRegisteredAreShownOnceTheWindowIsUp)
{
    std::ofstream(dir + "/blocked") << "a file where the data folder would be";
    setenv("XDG_DATA_HOME", (dir + "/blocked").c_str(), 1);
    FA_commandHook = nullptr;
    g_miscFileAssociations = FA_ALL;
    APP_RestoreAssociations("/opt/tandivo/tandivo");   // before the window, as at start-up
    // The failure has already happened here, but no box may appear until there is a window.
    EXPECT_EQ(shown(), "");
    frame = std::make_unique<CMainFrame>();
    APP_ShowStartupProblemsLater();
    const std::string text = shown();
    EXPECT_NE(text.find("The file associations could not be registered in " + dir + "/blocked: Cannot write"),
              std::string::npos)
        << text;
    // The environment belongs to the whole process, and later tests would inherit the blocked
    // folder.
    setenv("XDG_DATA_HOME", "", 1);
}
