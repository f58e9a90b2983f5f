// The File menu's conveniences: the recent-files lists, Paste, the loaded
// file in the title and the detach menu's drive names.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include "atari.h"
#include "cartridge.h"
#include "commands.h"
#include "emuloop.h"
#include "frontend.h"
#include "guisupport.h"
#include "mainframe.h"
#include "messages.h"
#include "recentmenu.h"
#include "sio.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

class FileMenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
        fe::soundState |= SOUND_MUTE;
        GuiTest_asked.clear();
        GuiTest_answer = MSG_OK;
        MSG_answerHook = GuiTest_Answer;
        CMD_fileDialogHook = GuiTest_ChooseFile;
        for (int k = 0; k < RECENT_KINDS; k++)
            Recent_Clear(static_cast<RecentKind>(k));
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(GuiTest_StartMachine());
        frame->StartEmulation();
        ASSERT_TRUE(g_emuState & EMU_RUNNING);
        dir = TempDir();
    }
    void TearDown() override
    {
        frame.reset();
        MSG_answerHook = nullptr;
        CMD_fileDialogHook = nullptr;
    }
    // A single-density disk of 720 empty sectors.
    std::string disk(const char *name)
    {
        std::vector<uint8_t> image(16 + 720 * 128);
        image[0] = 0x96, image[1] = 0x02, image[2] = 0x80, image[3] = 0x16, image[4] = 0x80;
        return WriteFile(dir, name, image);
    }
    // A standard 8 KB cartridge with its CART header.
    std::string cartridge(const char *name)
    {
        std::vector<uint8_t> image(16 + 8192);
        image[0] = 'C', image[1] = 'A', image[2] = 'R', image[3] = 'T', image[7] = 1;
        return WriteFile(dir, name, image);
    }
    bool open(int id, const std::string &path)
    {
        GuiTest_chosenFile = path;
        return frame->RunCommand(id);
    }
    // The entries of a "Recent files" submenu as it shows them on opening.
    QMenu *recentMenu(const char *title)
    {
        for (QMenu *m : frame->findChildren<QMenu *>())
            if (m->title() == title && m->parent() && static_cast<QMenu *>(m->parent())->title() == "Recent &files") {
                emit m->aboutToShow();
                return m;
            }
        ADD_FAILURE() << "no submenu " << title;
        return nullptr;
    }
    std::vector<std::string> entries(const char *title)
    {
        std::vector<std::string> out;
        if (QMenu *m = recentMenu(title))
            for (QAction *a : m->actions())
                if (!a->isSeparator() && a->text() != "C&lear list")
                    out.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
        return out;
    }
    std::unique_ptr<CMainFrame> frame;
    std::string dir;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(FileMenuTest, EachKindListsWhatWasOpenedNewestFirstAndKeepsItInTheSettings)
{
    struct Case {
        const char *menu;
        RecentKind kind;
        int command;
        std::string first, second;
        const char *key;
    } cases[] = {
        {"&Disks", RECENT_DISK, 32774, disk("one.atr"), disk("two.atr"), "recentDisk"},
        {"E&xecutables", RECENT_EXECUTABLE, 32773, TANDIVO_DEMO_XEX,
         WriteFile(dir, "copy.xex", ReadFile(TANDIVO_DEMO_XEX)), "recentExecutable"},
        {"&Cartridges", RECENT_CARTRIDGE, 32795, cartridge("one.car"), cartridge("two.car"), "recentCartridge"},
        {"&States", RECENT_STATE, 32798, dir + "/one.a8s", dir + "/two.a8s", "recentState"},
    };
    for (const Case &c : cases) {
        const std::string name1 = c.first.substr(c.first.rfind('/') + 1);
        const std::string name2 = c.second.substr(c.second.rfind('/') + 1);
        EXPECT_EQ(entries(c.menu), Strings{"(none) (grey)"}) << c.menu;
        ASSERT_TRUE(open(c.command, c.first)) << c.menu;
        ASSERT_TRUE(open(c.command, c.second)) << c.menu;
        ASSERT_TRUE(open(c.command, c.first)) << c.menu;
        EXPECT_EQ(entries(c.menu), (Strings{"&1 " + name1, "&2 " + name2})) << c.menu;
        const std::string text = GuiTest_SettingsText();
        EXPECT_NE(text.find(std::string(c.key) + "1=" + c.first + "\n"), std::string::npos) << c.menu;
        EXPECT_NE(text.find(std::string(c.key) + "2=" + c.second + "\n"), std::string::npos) << c.menu;
    }
    EXPECT_TRUE(GuiTest_asked.empty()) << GuiTest_asked.front();

    // The lists come back with the settings.
    for (int k = 0; k < RECENT_KINDS; k++)
        for (char *entry : g_recentFiles[k])
            entry[0] = '\0';
    ReadSettings();
    for (const Case &c : cases)
        EXPECT_EQ(Recent_List(c.kind), (Strings{c.first, c.second})) << c.menu;

    // Choosing an entry opens it again as its command would.
    QAction *second = recentMenu("&Disks")->actions().at(1);
    second->trigger();
    EXPECT_EQ(std::string(SIO_filename[0]), cases[0].second);
    EXPECT_EQ(Recent_List(RECENT_DISK).front(), cases[0].second);
}

TEST_F(FileMenuTest, AFileThatIsGoneShowsGreyAndChoosingItTakesItOffWithAMessage)
{
    const std::string kept = cartridge("kept.car"), gone = cartridge("gone.car");
    ASSERT_TRUE(open(32795, kept));
    ASSERT_TRUE(open(32795, gone));
    std::remove(gone.c_str());
    EXPECT_EQ(entries("&Cartridges"), (Strings{"&1 gone.car (grey)", "&2 kept.car"}));

    // The menu item was up before the file went: choosing it then.
    RECENT_Open(*frame, RECENT_CARTRIDGE, gone);
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_NE(GuiTest_asked[0].find("gone.car' no longer exists"), std::string::npos) << GuiTest_asked[0];
    EXPECT_EQ(Recent_List(RECENT_CARTRIDGE), Strings{kept});
    EXPECT_NE(GuiTest_SettingsText().find("recentCartridge1=" + kept + "\nrecentCartridge2=\n"), std::string::npos)
        << "dropped from the file too";
    EXPECT_EQ(CART_path, gone) << "the cartridge in the slot stays";

    recentMenu("&Cartridges")->actions().back()->trigger();   // Clear list
    EXPECT_TRUE(Recent_List(RECENT_CARTRIDGE).empty());
}
