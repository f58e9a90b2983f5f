// The File menu's conveniences: the recent-files lists, Paste, the loaded
// file in the title and the detach menu's drive names.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "atari.h"
#include "cartridge.h"
#include "commands.h"
#include "emuloop.h"
#include "frontend_settings.h"
#include "settings.h"
#include "guisupport.h"
#include "mainframe.h"
#include "memory.h"
#include "messages.h"
#include "osvars.h"
#include "paste.h"
#include "recentmenu.h"
#include "sio.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// Adds to the running main window a temporary directory, builders for small disk and cartridge
// images, and helpers that drive the menu the way a user would.
class FileMenuTest : public GuiTest_FrameFixture {
protected:
    void SetUp() override
    {
        // The base set-up must come first, because it points the settings at the fresh file and
        // reads them; only then are the lists in memory cleared.
        GuiTest_FrameFixture::SetUp();
        // A fresh settings file keeps the texts in memory: the lists start empty here.
        for (int k = 0; k < RECENT_KINDS; k++)
            Recent_Clear(static_cast<RecentKind>(k));
        dir = TempDir();
    }
    void TearDown() override
    {
        // The window is destroyed before its files are removed.
        GuiTest_FrameFixture::TearDown();
        std::filesystem::remove_all(dir);
    }
    // A single-density disk of 720 empty sectors.
    std::string disk(const char *name)
    {
        // The image is a 16-byte header and 720 * 128 = 92160 bytes of data. The header gives the
        // data size in units of 16 bytes, low byte first: 92160 / 16 = 5760 = 0x1680, hence 0x80
        // and 0x16, followed by the sector size 0x80 = 128.
        std::vector<uint8_t> image(16 + 720 * 128);
        image[0] = 0x96, image[1] = 0x02, image[2] = 0x80, image[3] = 0x16, image[4] = 0x80;
        return WriteFile(dir, name, image);
    }
    // A standard 8 KB cartridge with its CART header.
    std::string cartridge(const char *name)
    {
        // Byte 7 is the low end of the big-endian cartridge type, here 1. The checksum field can
        // stay 0 because the 8192 data bytes are all zero and add up to 0.
        std::vector<uint8_t> image(16 + 8192);
        image[0] = 'C', image[1] = 'A', image[2] = 'R', image[3] = 'T', image[7] = 1;
        return WriteFile(dir, name, image);
    }
    // The path is stored before the command runs, since the scripted file dialog returns whatever
    // GuiTest_chosenFile holds at that moment. Commands that ask for no file ignore it.
    bool open(int id, const std::string &path)
    {
        GuiTest_chosenFile = path;
        return frame->RunCommand(id);
    }
    // The entries of a "Recent files" submenu as it shows them on opening.
    QMenu *recentMenu(const char *title)
    {
        // The title alone might fit a menu elsewhere in the window, so the parent's title is
        // compared as well.
        for (QMenu *m : frame->findChildren<QMenu *>())
            if (m->title() == title && m->parent() && static_cast<QMenu *>(m->parent())->title() == "Recent &files") {
                // The entries are rebuilt on this signal; without it the menu would still show
                // what it held when it was last opened.
                emit m->aboutToShow();
                return m;
            }
        ADD_FAILURE() << "no submenu " << title;
        return nullptr;
    }
    std::vector<std::string> entries(const char *title)
    {
        // Separators and the clear item are left out and disabled entries are marked, so an empty
        // list reads as the single text "(none) (grey)".
        std::vector<std::string> out;
        if (QMenu *m = recentMenu(title))
            for (QAction *a : m->actions())
                if (!a->isSeparator() && a->text() != "C&lear list")
                    out.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
        return out;
    }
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
    // Opening first, second and first again must leave two entries with the first on top: a
    // repeated file moves up and isn't listed twice. For the states the command is the one that
    // saves, so those files needn't exist beforehand.
    for (const Case &c : cases) {
        const std::string name1 = c.first.substr(c.first.rfind('/') + 1);
        const std::string name2 = c.second.substr(c.second.rfind('/') + 1);
        EXPECT_EQ(entries(c.menu), Strings{"(none) (grey)"}) << c.menu;
        ASSERT_TRUE(open(c.command, c.first)) << c.menu;
        ASSERT_TRUE(open(c.command, c.second)) << c.menu;
        ASSERT_TRUE(open(c.command, c.first)) << c.menu;
        EXPECT_EQ(entries(c.menu), (Strings{"&1 " + name1, "&2 " + name2})) << c.menu;
        const std::string text = GuiTest_SettingsText();
        // The keys are numbered from 1, newest first, so recentDisk1 holds one.atr and recentDisk2
        // holds two.atr.
        EXPECT_NE(text.find(std::string(c.key) + "1=" + c.first + "\n"), std::string::npos) << c.menu;
        EXPECT_NE(text.find(std::string(c.key) + "2=" + c.second + "\n"), std::string::npos) << c.menu;
    }
    // No message box may have come up on the way. The text after << is evaluated only on failure,
    // when the list has a front element.
    EXPECT_TRUE(GuiTest_asked.empty()) << GuiTest_asked.front();

    // The lists come back with the settings.
    for (int k = 0; k < RECENT_KINDS; k++)
        for (char *entry : g_recentFiles[k])
            entry[0] = '\0';
    // The lists in memory were just blanked, so whatever is found now must have come from the
    // file.
    ReadSettings();
    for (const Case &c : cases)
        EXPECT_EQ(Recent_List(c.kind), (Strings{c.first, c.second})) << c.menu;

    // Choosing an entry opens it again as its command would.
    QAction *second = recentMenu("&Disks")->actions().at(1);
    // Index 1 is the second entry, two.atr. Choosing it puts the disk into drive 1 and moves it to
    // the top of its list.
    second->trigger();
    EXPECT_EQ(std::string(SIO_filename[0]), cases[0].second);
    EXPECT_EQ(Recent_List(RECENT_DISK).front(), cases[0].second);
}

TEST_F(FileMenuTest, AFileThatIsGoneShowsGreyAndChoosingItTakesItOffWithAMessage)
{
    const std::string kept = cartridge("Tom&Jerry.car"), gone = cartridge("gone.car");
    ASSERT_TRUE(open(32795, kept));
    ASSERT_TRUE(open(32795, gone));
    // The file is deleted only after it was opened, so it is in the list although it no longer
    // exists.
    std::remove(gone.c_str());
    // An "&" in a name is shown, not taken as the item's mnemonic.
    EXPECT_EQ(entries("&Cartridges"), (Strings{"&1 gone.car (grey)", "&2 Tom&&Jerry.car"}));

    // The menu item was up before the file went: choosing it then.
    RECENT_Open(*frame, RECENT_CARTRIDGE, gone);
    // ASSERT, because the next check reads element 0.
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_NE(GuiTest_asked[0].find("gone.car' no longer exists"), std::string::npos) << GuiTest_asked[0];
    EXPECT_EQ(Recent_List(RECENT_CARTRIDGE), Strings{kept});
    // The remaining entry moves up to number 1 and number 2 is written out empty, so the old name
    // can't return at the next reading.
    EXPECT_NE(GuiTest_SettingsText().find("recentCartridge1=" + kept + "\nrecentCartridge2=\n"), std::string::npos)
        << "dropped from the file too";
    EXPECT_EQ(CART_path, gone) << "the cartridge in the slot stays";

    // Clear list is the last action of the submenu.
    recentMenu("&Cartridges")->actions().back()->trigger();   // Clear list
    EXPECT_TRUE(Recent_List(RECENT_CARTRIDGE).empty());
}

TEST(PasteKeys, TextBecomesTheKeysThatTypeIt)
{
    using Codes = std::vector<uint8_t>;
    // SHIFT is a bit added to a key's code: "a" is 0x3F and "A" is 0x3F | 0x40 = 0x7F.
    constexpr uint8_t SHIFT = 0x40, RETURN = 0x0C;
    struct Case {
        const char *text;
        Codes codes;
    } cases[] = {
        {"Aa", {0x3F | SHIFT, 0x3F}},                       // capitals with SHIFT whatever CAPS is
        {"1!\"", {0x1F, 0x1F | SHIFT, 0x1E | SHIFT}},
        {":;<=>?@", {0x02 | SHIFT, 0x02, 0x36, 0x0F, 0x37, 0x26 | SHIFT, 0x35 | SHIFT}},
        {"[\\]^_|", {0x20 | SHIFT, 0x06 | SHIFT, 0x22 | SHIFT, 0x07 | SHIFT, 0x0E | SHIFT, 0x0F | SHIFT}},
        {"a\r\nb\nc\rd", {0x3F, RETURN, 0x15, RETURN, 0x12, RETURN, 0x3A}},  // every line end once
        {"\n\n", {RETURN, RETURN}},                          // an empty line stays
        {"x`{}~\x01\xC3\xA9y", {0x16, 0x2B}},                 // no key: passed over
        {"\t ", {0x2C, 0x21}},
    };
    // The mixed line ends show the rule for RETURN: "a\r\nb\nc\rd" gives four letters and three
    // RETURNs, because \r\n counts as one end, while "\n\n" gives two.
    for (const Case &c : cases)
        EXPECT_EQ(HostPaste_KeyCodes(c.text), c.codes) << c.text;
}

TEST_F(FileMenuTest, PasteTypesABasicProgramThatBasicTakesIn)
{
    // Starts the machine over with BASIC in place of the plain one from the fixture, so emulation
    // has to be started again too.
    ASSERT_TRUE(GuiTest_StartMachine({"-basic"}));
    frame->StartEmulation();
    ASSERT_TRUE(g_emuState & EMU_RUNNING);
    // Gives the system time to boot to BASIC's prompt before anything is typed.
    for (int i = 0; i < 150; i++)
        RunFrameStep();
    // BASIC's pointer to its tokenised program.
    constexpr uint16_t STMTAB = 0x88;
    // The 6502 stores addresses low byte first.
    auto word = [](uint16_t a) { return MEMORY_space[a] | MEMORY_space[a + 1] << 8; };

    // Doubled letters and quotes, and a line end of each kind.
    QGuiApplication::clipboard()->setText("10 PRINT \"HELLO\";\r\n20 GOTO 10\n");
    ASSERT_TRUE(frame->action(33060)->isEnabled());
    ASSERT_TRUE(frame->RunCommand(33060));
    // Runs at least 20 frames even if no paste is active yet, then until the typing ends. The
    // limit of 3000 keeps a paste that gets stuck from hanging the test.
    int frames = 0;
    do
        RunFrameStep();
    while ((HostPaste_Active() || frames < 20) && ++frames < 3000);
    ASSERT_FALSE(HostPaste_Active()) << "still typing after " << frames << " frames";
    // CH holds the code of the last key pressed, and the system sets it back to 0xFF once the key
    // has been read.
    EXPECT_EQ(MEMORY_space[osvars::CH], 0xFF) << "the last key was taken";

    const uint16_t line10 = word(STMTAB);
    ASSERT_EQ(word(line10), 10);
    const uint16_t line20 = line10 + MEMORY_space[line10 + 2];
    ASSERT_EQ(word(line20), 20);
    const std::string tokens(reinterpret_cast<const char *>(MEMORY_space + line10), line20 - line10);
    // 0x0F introduces a string constant and 0x05 is its length. If the second L had been lost, the
    // length would be 4.
    EXPECT_NE(tokens.find("\x0F\x05HELLO"), std::string::npos) << "the string constant, both Ls typed";
    const uint16_t after = line20 + MEMORY_space[line20 + 2];
    // 0x8000 = 32768 is the number of the immediate line, which BASIC keeps behind the last
    // program line.
    EXPECT_EQ(word(after), 0x8000) << "two lines, nothing between or after";

    // Not on the 5200, which has no keyboard to type on.
    Morvante_machineType = MT_5200;
    // Only the variable was changed, so the commands must be told to look at the machine type
    // again. It is set back afterwards because the fixture's machine is still an XL/XE.
    frame->UpdateCommands();
    EXPECT_FALSE(frame->action(33060)->isEnabled());
    Morvante_machineType = MT_XLXE;
}

TEST_F(FileMenuTest, TitleNamesTheFileOpenedLastWhileItIsInTheMachine)
{
    auto title = [this] { return frame->windowTitle().toStdString(); };
    const std::string plain = title();
    // The later checks look for an ending that begins with " - ", so the plain title must not
    // contain one.
    EXPECT_EQ(plain.find(" - "), std::string::npos) << plain;
    struct Step {
        const char *what;
        int command;
        std::string file;
        std::string shown;   // the title's end; empty: the plain title
    } steps[] = {
        {"load executable", 32773, TANDIVO_DEMO_XEX, " - demo.xex"},
        {"attach cartridge", 32795, cartridge("game.car"), " - game.car"},
        {"detach cartridge", 32796, "", ""},
        {"attach disk 2", 32775, disk("work.atr"), " - work.atr"},
        {"detach all disks", 32782, "", ""},
        {"save state", 32798, dir + "/saved.a8s", " - saved.a8s"},
        {"load state", 32797, dir + "/saved.a8s", " - saved.a8s"},
    };
    // The steps build on each other and must stay in this order: a detach needs the attach before
    // it, and the last step loads the state that the step before saved. Detaching the cartridge
    // leads to the plain title and not back to demo.xex.
    for (const Step &s : steps) {
        ASSERT_TRUE(open(s.command, s.file)) << s.what;
        if (s.shown.empty())
            EXPECT_EQ(title(), plain) << s.what;
        else
            EXPECT_TRUE(title().ends_with(s.shown)) << s.what << ": " << title();
    }
    EXPECT_TRUE(GuiTest_asked.empty()) << GuiTest_asked.front();
}

TEST_F(FileMenuTest, DetachMenuNamesTheImageInEachDrive)
{
    // Commands 32774 and 32776 attach to drives 1 and 3, which leaves drive 2 empty between two
    // full ones.
    ASSERT_TRUE(open(32774, disk("system.atr")));
    ASSERT_TRUE(open(32776, disk("Tom&Jerry.atr")));
    frame->UpdateCommands();
    struct Item {
        int id;
        const char *text;
        bool enabled;
    } items[] = {
        {32783, "Drive &1: system.atr", true},
        {32784, "Drive &2", false},
        {32785, "Drive &3: Tom&&Jerry.atr", true},   // an & in a name is no mnemonic
        {32790, "Drive &8", false},
    };
    for (const Item &i : items) {
        EXPECT_EQ(frame->action(i.id)->text().toStdString(), i.text) << i.id;
        EXPECT_EQ(frame->action(i.id)->isEnabled(), i.enabled) << i.id;
    }
    // UpdateCommands isn't called here, so running the command must itself refresh the menu texts.
    // Drive 3 keeps its name.
    ASSERT_TRUE(frame->RunCommand(32783));   // detach drive 1
    EXPECT_EQ(frame->action(32783)->text().toStdString(), "Drive &1") << "back to the plain item";
    EXPECT_EQ(frame->action(32785)->text().toStdString(), "Drive &3: Tom&&Jerry.atr");
}
