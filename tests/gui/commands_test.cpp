// The command table against the menu a user sees: texts, shortcuts, menu
// places and the enable rules in the machine's states; the commands of the
// File, Atari, Input, View, Sound, Misc and Help menus that act on media,
// switches and the host; the status panes and menu mode.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QUrl>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrinter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest/QTest>
#include <sys/resource.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "atari.h"
#include "cartridge.h"
#include "cassette.h"
#include "commands.h"
#include "controller.h"
#include "dialoghelp.h"
#include "emuloop.h"
#include "filesmalldlg.h"
#include "gtia.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "hostutil.h"
#include "joystick.h"
#include "keyboard.h"
#include "mainframe.h"
#include "mediadialogs.h"
#include "messages.h"
#include "mouse.h"
#include "netplay.h"
#include "optiondialogs.h"
#include "rdevice.h"
#include "pokey.h"
#include "settings.h"
#include "sio.h"
#include "soundout.h"
#include "testsupport.h"
#include "video.h"

namespace {

// The folder for the files the tests write. Attached images inside it show up as ./name in the
// expectations below.
const std::string DIR = TANDIVO_GUI_TEST_DIR;

// Writes size copies of one byte, for files where the length or a simple checksum matters more
// than the content.
void writeBytes(const std::string &path, std::size_t size, uint8_t fill = 0)
{
    std::ofstream out(path, std::ios::binary);
    const std::vector<char> bytes(size, static_cast<char>(fill));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A blank single-density ATR image.
void writeAtr(const std::string &path)
{
    // The ATR header starts with the magic $0296, low byte first. The next word, $1680 = 5760, is
    // the image size in units of 16 bytes: 5760 x 16 = 92160 = 720 sectors of 128 bytes. The last
    // byte, $80, is the sector size. resize fills the rest of the header and the sectors with
    // zeros.
    std::vector<char> atr = {static_cast<char>(0x96), 0x02, static_cast<char>(0x80), 0x16, static_cast<char>(0x80)};
    atr.resize(16 + 720 * 128);
    std::ofstream(path, std::ios::binary).write(atr.data(), static_cast<std::streamsize>(atr.size()));
}

// A CAS image with its FUJI header chunk and one data chunk.
void writeCas(const std::string &path)
{
    // A chunk has a four-letter name, a length and an auxiliary word, both low byte first. FUJI
    // has length 0, baud carries $0258 = 600, and data has four bytes after a gap of $0100 = 256
    // ms. The single data chunk is why the tape dialog later shows "Block 1 of 1".
    const unsigned char cas[] = {'F', 'U', 'J', 'I', 0, 0, 0, 0, 'b', 'a', 'u', 'd', 0, 0, 0x58, 0x02,
                                 'd', 'a', 't', 'a', 4, 0, 0, 1, 0x55, 0x55, 0xFC, 0xAA};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(cas), sizeof cas);
}

// Adds media and menu helpers to the frame fixture. The tests run commands by number through the
// frame, as a menu or shortcut would, and then look at the machine's variables, the settings text
// and the messages asked.
class CommandsTest : public GuiTest_FrameFixture {
protected:
    void TearDown() override
    {
        // Network play ends first, then the media are taken out, before the base fixture does its
        // own cleaning. The machine's state is global, so a disk or tape left in would change the
        // enable rules seen by the next test.
        ShutdownNetworkPlay();
        EMU_Call([] {
            SIO_DetachAll();
            CART_Remove();
            CASSETTE_Detach();
        });
        GuiTest_FrameFixture::TearDown();
        // These hooks are global function pointers that write to the statics of the test which set
        // them, so they must not stay in place for the next one.
        CMD_cartTypeHook = nullptr;
        CMD_helpHook = nullptr;
        CMD_openUrlHook = nullptr;
        CMD_printerHook = nullptr;
        HostJoystick_hooks.read = nullptr;
        EMU_hooks.runMonitor = nullptr;
    }

    // Two disks, a cartridge and a tape.
    void attachMedia()
    {
        writeAtr(DIR + "/media1.atr");
        writeAtr(DIR + "/media2.atr");
        // A CART header with type 1, high byte first, followed by 8 KB. The resize leaves the
        // checksum and the content zero.
        std::vector<uint8_t> cart = {'C', 'A', 'R', 'T', 0, 0, 0, 1};
        cart.resize(16 + 8192);
        const std::string cartridge = testsupport::WriteFile(DIR, "media.car", cart);
        writeCas(DIR + "/media.cas");
        EMU_Call([&] {
            ASSERT_TRUE(SIO_AttachImage(1, (DIR + "/media1.atr").c_str(), false));
            ASSERT_TRUE(SIO_AttachImage(2, (DIR + "/media2.atr").c_str(), false));
            CART_Insert(cartridge.c_str());
        });
        GuiTest_chosenFile = DIR + "/media.cas";
        // The tape goes in through its menu command, which takes the file from GuiTest_chosenFile.
        // The disks and the cartridge are attached directly.
        ASSERT_TRUE(frame->RunCommand(32793));
        // CART_Insert's result is not looked at above, so this is where a refused cartridge would
        // stop the helper.
        ASSERT_NE(CART_type, CART_NONE);
    }

    // Every menu item's place: the titles of the menus above it.
    std::map<QAction *, std::string> menuPlaces() const
    {
        std::map<QAction *, std::string> places;
        // Walks the menus recursively and joins the titles with "/", for example "&File/Attach
        // &disk". It is a std::function because the lambda has to call itself by name. Entries
        // that open a submenu are followed and not recorded, so a missing action means it is in no
        // menu.
        std::function<void(QMenu *, const std::string &)> walk = [&](QMenu *menu, const std::string &path) {
            for (QAction *a : menu->actions()) {
                if (a->menu())
                    walk(a->menu(), path + "/" + a->menu()->title().toStdString());
                else if (!a->isSeparator())
                    places[a] = path;
            }
        };
        for (QAction *top : frame->menuBar()->actions())
            if (top->menu())
                walk(top->menu(), top->menu()->title().toStdString());
        return places;
    }

    // The description is what the tests compare, since a pane itself shows an image.
    std::string paneText(int pane) const { return frame->tray()->paneDescription(pane).toStdString(); }
};

} // namespace

TEST_F(CommandsTest, EveryCommandHasItsTextShortcutAndMenuPlace)
{
    // A null place marks a shortcut without a menu item. The text holds the shortcut as shown
    // after the tab, while keys is what Qt reports for the action. The two can differ: Alt+Enter
    // is reported as Alt+Return, and Exit shows Alt+F4 without having a shortcut of its own.
    struct Row { int id; const char *place; const char *text; const char *keys; };
    static const Row rows[] = {
        {32772, "&File", "Auto&boot image\tAlt+B", "Alt+B"},
        {32773, "&File", "Load e&xecutable\tAlt+X", "Alt+X"},
        {32774, "&File/Attach &disk", "Drive &1\tAlt+1", "Alt+1"},
        {32781, "&File/Attach &disk", "Drive &8\tAlt+8", "Alt+8"},
        {32782, "&File/Detach dis&k", "&All\tAlt+0", "Alt+0"},
        {32783, "&File/Detach dis&k", "Drive &1", ""},
        {32790, "&File/Detach dis&k", "Drive &8", ""},
        {32792, "&File", "Tur&n disk\tAlt+N", "Alt+N"},
        {32793, "&File", "Attach &tape\tAlt+T", "Alt+T"},
        {32794, "&File", "Detach ta&pe", ""},
        {32795, "&File", "Attach &cartridge\tAlt+C", "Alt+C"},
        {32796, "&File", "Detac&h cartridge", ""},
        {32797, "&File", "&Load state\tAlt+L", "Alt+L"},
        {32798, "&File/&Save state", "&Normal\tAlt+Z", "Alt+Z"},
        {32799, "&File/&Save state", "&Verbose", ""},
        {57665, "&File", "&Exit\tAlt+F4", ""},
        {32806, "Atari/Machine t&ype ", "OS-&A", ""},
        {32809, "Atari/Machine t&ype ", "&5200", ""},
        {32810, "Atari/&Memory size", "&16 KB", ""},
        {32818, "Atari/&Memory size", "1&088 KB", ""},
        {32824, "Atari/&Video system", "&NTSC", ""},
        {32823, "Atari/&Video system", "&PAL", ""},
        {32825, "Atari", "S&ettings...\tAlt+E", "Alt+E"},
        {32826, "Atari", "&Performance...\tAlt+P", "Alt+P"},
        {32827, "Atari", "&Full speed\tF7", "F7"},
        {32828, "Atari", "Pa&use\tF9", "F9"},
        {32829, "Atari", "&SIO patch\tF11", "F11"},
        {32830, "Atari/&Options", "&H: patch", ""},
        {32831, "Atari/&Options", "&P: patch", ""},
        {32832, "Atari/&Options", "&R: patch", ""},
        {32833, "Atari/&Options", "&Disable BASIC", ""},
        {32834, "Atari", "&ROM images...\tAlt+R", "Alt+R"},
        {32835, "Atari", "&Disk drives...\tAlt+D", "Alt+D"},
        {32836, "Atari", "&Tape recorder...", ""},
        {32837, "Atari", "&Hard disks...\tAlt+H", "Alt+H"},
        {32838, "Atari/Re&set", "&Warm\tF5", "F5"},
        {32839, "Atari/Re&set", "&Cold\tShift+F5", "Shift+F5"},
        {32884, "Input", "&Joysticks...\tAlt+J", "Alt+J"},
        {32888, "Input/&Autofire", "&Off", ""},
        {32889, "Input/&Autofire", "&Fire dependent", ""},
        {32890, "Input/&Autofire", "&Continuous", ""},
        {32883, "Input", "&Capture mouse\tF12", "F12"},
        {32885, "Input", "&Mouse...\tAlt+M", "Alt+M"},
        {32891, "Input/Mouse &device", "&None", ""},
        {32896, "Input/Mouse &device", "Light &gun", ""},
        {32900, "Input/Mouse &device", "&Joystick", ""},
        {32886, "Input", "&Keyboard...\tAlt+K", "Alt+K"},
        {32901, "Input/Arro&w keys", "&Control + arrows", ""},
        {32903, "Input/Arro&w keys", "&F1-F4", ""},
        {32904, "Input", "&Network game...", ""},
        {32850, "View", "&Graphics options...\tAlt+G", "Alt+G"},
        {32851, "View", "&Full screen\tAlt+Enter", "Alt+Return"},
        {32852, "View", "Software &drawing (no OpenGL)", ""},
        {32853, "View/S&how", "&Disk drive activity", ""},
        {32854, "View/S&how", "&Sector counter", ""},
        {32855, "View/S&how", "State &indicators\tAlt+I", "Alt+I"},
        {32856, "View/Stret&ching", "&Normal", ""},
        {32858, "View/Stret&ching", "&Scan lines", ""},
        {32860, "View/&Artifacting", "&None", ""},
        {32864, "View/&Artifacting", "&CTIA", ""},
        {32865, "View", "&Palette...", ""},
        {32866, "View/Sa&ve screenshot", "&Normal\tF10", "F10"},
        {32867, "View/Sa&ve screenshot", "&Interlaced\tShift+F10", "Shift+F10"},
        {32868, "View/&Save video", "&Normal", ""},
        {32869, "View/&Save video", "&With sound", ""},
        {57607, "View", "Pri&nt screen...", ""},
        {32870, "View", "Performance &test", ""},
        {32872, "Sound", "&Sound options...\tAlt+S", "Alt+S"},
        {32874, "Sound", "Stere&o\tAlt+O", "Alt+O"},
        {32875, "Sound", "M&ute\tAlt+U", "Alt+U"},
        {32876, "Sound", "Sa&ve sound", ""},
        {32877, "Sound", "Performance &test", ""},
        {32914, "Misc", "&File associations...", ""},
        {32917, "Misc/Co&nvert", "&ROM to CART", ""},
        {32915, "Misc/Co&nvert", "&DCM to ATR", ""},
        {32916, "Misc/Co&nvert", "&XFD to ATR", ""},
        {32918, "Misc/Co&nvert", "A&TASCII to ASCII", ""},
        {32919, "Misc/Co&nvert", "&ASCII to ATASCII", ""},
        {32920, "Misc/&Preferences", "&Stop when inactive", ""},
        {32921, "Misc/&Preferences", "&Reuse emulator window", ""},
        {32922, "Misc/&Preferences", "Run at &high priority", ""},
        {32923, "Misc/&Preferences", "&Confirm on exit", ""},
        {33016, "Misc/&Preferences/&When Atari crashes", "&Ask what to do", ""},
        {33021, "Misc", "&Threaded Emulation", ""},
        {32926, "Misc", "&Clear all settings", ""},
        {32927, "Misc", "&Restart emulation", ""},
        {32928, "Misc", "&View log file...", ""},
        {32925, "Misc", "&Disable collisions\tAlt+Q", "Alt+Q"},
        {32924, "Misc", "Cheat &options...", ""},
        {32929, "Misc", "&Monitor\tF8", "F8"},
        {57667, "Help", "&Help Topics", ""},
        {32934, "Help", "&Keyboard layout", ""},
        {32935, "Help", "Keyboard &shortcuts", ""},
        {32936, "Help", "Setup &Wizard\tAlt+W", "Alt+W"},
        {32937, "Help", "Web &page", ""},
        {57664, "Help", "&About...", ""},
        // Shortcuts without a menu item.
        {32805, nullptr, nullptr, "Alt+Y"},
        {32822, nullptr, nullptr, "Alt+V"},
        {32859, nullptr, nullptr, "Alt+A"},
        {32887, nullptr, nullptr, "F6"},
    };
    const auto places = menuPlaces();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        QAction *a = frame->action(r.id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->shortcut().toString().toStdString(), r.keys);
        const auto place = places.find(a);
        if (!r.place) {
            EXPECT_EQ(place, places.end()) << "a shortcut only";
            // The checks that follow concern menu items, and this row has no text or place to
            // compare.
            continue;
        }
        // The full menu text, with its ampersands and the part after the tab, is kept in a
        // property of the action.
        EXPECT_EQ(a->property("menuText").toString().toStdString(), r.text);
        ASSERT_NE(place, places.end()) << "not in any menu";
        EXPECT_EQ(place->second, r.place);
        EXPECT_FALSE(a->statusTip().isEmpty()) << "every item has its status-bar prompt";
    }
}

// Counts in both directions. A name without a row or with two rows fails in the first loop, and a
// row whose number is missing from the names or listed twice fails in the second.
TEST(CommandIds, EveryNameHasOneRowAndEveryRowAName)
{
    for (CommandId id : COMMAND_IDS) {
        SCOPED_TRACE(id);
        EXPECT_EQ(std::count_if(COMMANDS, COMMANDS + COMMAND_COUNT, [id](const Command &c) { return c.id == id; }), 1);
    }
    for (std::size_t i = 0; i < COMMAND_COUNT; i++) {
        SCOPED_TRACE(COMMANDS[i].id);
        EXPECT_EQ(std::count(std::begin(COMMAND_IDS), std::end(COMMAND_IDS), COMMANDS[i].id), 1);
    }
}

// A handler reads its choice as the command's place in the run, so a run
// must be one menu's rows with one handler, as many as the choice has values.
TEST(CommandIds, EveryRunIsOneMenusRowsForEveryValue)
{
    // The number of values is written down here independently of the run. MT_5200 + 1 counts the
    // machine types, which start at 0 and end with the 5200.
    static const struct {
        const char *name;
        CommandRun run;
        int values;
    } runs[] = {
        {"attach", CMD_ATTACH_DRIVES, SIO_MAX_DRIVES}, {"detach", CMD_DETACH_DRIVES, SIO_MAX_DRIVES},
        {"machines", CMD_MACHINES, MT_5200 + 1},     {"RAM sizes", CMD_RAM_SIZES, 9},
        {"run-ahead", CMD_RUN_AHEAD, 5},             {"autofire", CMD_AUTOFIRE_MODES, 3},
        {"mouse", CMD_MOUSE_MODES, 10},              {"arrow keys", CMD_ARROW_MODES, 3},
        {"stretch", CMD_STRETCH_MODES, 3},           {"artifacting", CMD_ARTIFACT_MODES, 5},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.run.count(), r.values);
        const Command *first = FindCommand(r.run.first);
        ASSERT_NE(first, nullptr);
        for (int i = 0; i < r.run.count(); i++) {
            const Command *c = FindCommand(r.run.id(i));
            ASSERT_NE(c, nullptr) << i;
            // id and index must undo each other, because the handler turns the command number back
            // into the choice: with mouse modes starting at 32891, command 32897 means mode 6.
            EXPECT_EQ(r.run.index(c->id), i);
            EXPECT_STREQ(c->menu, first->menu) << i;
            // Compares the function pointers, so two handlers that happen to do the same would
            // still fail.
            EXPECT_EQ(c->run, first->run) << i;
        }
        // The numbers directly before and after a run must not count as part of it, which catches
        // a limit that is off by one.
        EXPECT_FALSE(r.run.contains(r.run.first - 1));
        EXPECT_FALSE(r.run.contains(r.run.last + 1));
    }
}

TEST_F(CommandsTest, EnableRulesInTheMachineStates)
{
    // Which items are enabled running with media, paused, running without
    // media, and with network play on (media attached).
    struct Row { int id; bool running, paused, noMedia, netPlay; };
    static const Row rows[] = {
        {32772, true, true, true, false},   {32774, true, true, true, false},  {32775, true, true, true, true},
        {32782, true, true, false, true},   {32783, true, true, false, false}, {32784, true, true, false, true},
        {32785, false, false, false, false}, {32792, true, true, false, false}, {32793, true, true, true, false},
        {32794, true, true, false, false},  {32796, true, true, false, false}, {32797, true, true, true, false},
        {32798, true, true, true, true},    {32806, true, true, true, false},  {32827, true, true, true, true},
        {32828, true, true, true, false},   {32829, true, true, true, false},  {32830, true, true, true, false},
        {32833, true, true, true, false},   {32834, true, true, true, true},   {32883, true, true, true, false},
        {32888, true, true, true, true},    {32891, true, true, true, true},   {32901, true, true, true, true},
        {32904, true, true, true, false},   {32855, true, true, true, true},   {57607, true, true, true, true},
        {32877, true, true, true, true},    {32917, true, true, true, true},   {32920, true, true, true, false},
        {32921, true, true, true, false},   {32922, true, true, true, true},   {32926, true, true, true, false},
        {32929, true, true, true, false},   {32936, true, true, true, false},  {32937, true, true, true, true},
        {57667, true, true, true, true},    {32831, true, true, true, false},  {32887, true, true, true, true},
        {32889, true, true, true, true},    {32890, true, true, true, true},   {32892, true, true, true, true},
        {32900, true, true, true, true},    {32902, true, true, true, true},   {32903, true, true, true, true},
        {32852, true, true, true, true},    {32934, true, true, true, true},   {32935, true, true, true, true},
    };
    // The radio groups tick the current choice; the values move between states.
    struct Radio { int first, count; int *value; };
    // first is the command for value 0, and the commands of the other values follow it without
    // gaps.
    const Radio radios[] = {
        {32888, 3, &g_inputJoyAutofireMode}, {32891, 10, &CONTROLLER_mouseMode}, {32901, 3, &g_inputKeyArrowsMode},
    };
    // A switch is either a flag of its own or one bit of a state word. The unused pointer is null,
    // and the loops choose by flag.
    struct Check { int id; bool *flag; int *word; int bit; };
    const Check checks[] = {
        {32830, &Morvante_hPatch, nullptr, 0},        {32831, &Morvante_pPatch, nullptr, 0},
        {32832, &Morvante_rPatch, nullptr, 0},        {32833, &Morvante_basicDisabled, nullptr, 0},
        {32852, nullptr, &g_screenState, SCREEN_GDI_WINDOW}, {32855, nullptr, &g_miscState, MISC_STATE_INDICATORS},
        {32921, nullptr, &g_miscState, MISC_REUSE_WINDOW},   {32922, nullptr, &g_miscState, MISC_HIGH_PRIORITY},
    };
    std::vector<int> keptValues;
    std::vector<bool> keptFlags;
    for (const Radio &g : radios)
        keptValues.push_back(*g.value);
    // Switches kept in a state word store a dummy false, so the indexes of keptFlags still match
    // those of checks when the flags are restored.
    for (const Check &c : checks)
        keptFlags.push_back(c.flag ? *c.flag : false);
    const int keptScreen = g_screenState, keptMisc = g_miscState;
    enum State { RUNNING, PAUSED, NO_MEDIA, NET_PLAY };
    auto expected = [](const Row &r, int state) {
        return state == RUNNING ? r.running : state == PAUSED ? r.paused : state == NO_MEDIA ? r.noMedia : r.netPlay;
    };
    static const char *const NAMES[] = {"running", "paused", "no media", "network play"};
    // The order matters: the state without media has to come first because nothing in the loop
    // takes the media out again, and network play comes last because it is not ended before
    // TearDown.
    for (int state : {NO_MEDIA, RUNNING, PAUSED, NET_PLAY}) {
        if (state == RUNNING)
            attachMedia();
        if (state == PAUSED)
            frame->TogglePause();
        if (state == NET_PLAY) {
            // Ends the pause of the previous round, so that the network state is tested on a
            // running machine.
            frame->TogglePause();
            ASSERT_TRUE(StartNetworkPlay(NetPlayOptions{}));
        }
        for (const Radio &g : radios)
            *g.value = (state * 2 + 1) % g.count;
        for (const Check &c : checks) {
            // Commands with neighbouring numbers get opposite settings, and every switch is seen
            // both on and off, since the states 0 to 3 include even and odd values.
            const bool on = (state + c.id) % 2;
            if (c.flag)
                *c.flag = on;
            else
                *c.word = on ? *c.word | c.bit : *c.word & ~c.bit;
        }
        // The variables were changed behind the commands' back, so the actions have to be brought
        // up to date before they are compared.
        frame->UpdateCommands();
        for (const Row &r : rows)
            EXPECT_EQ(frame->action(r.id)->isEnabled(), expected(r, state)) << r.id << " " << NAMES[state];
        // R: can be switched only where its network library is there.
        EXPECT_EQ(frame->action(32832)->isEnabled(), RDEV_IsAvailable() == 1 && state != NET_PLAY) << NAMES[state];
        for (const Radio &g : radios)
            for (int i = 0; i < g.count; i++)
                EXPECT_EQ(frame->action(g.first + i)->isChecked(), i == *g.value) << g.first + i << " " << NAMES[state];
        for (const Check &c : checks)
            EXPECT_EQ(frame->action(c.id)->isChecked(), static_cast<bool>((state + c.id) % 2))
                << c.id << " " << NAMES[state];
        EXPECT_EQ(frame->action(32828)->isChecked(), state == PAUSED) << NAMES[state];
        EXPECT_EQ(frame->action(32829)->isChecked(), Morvante_sioPatch);
    }
    // Network play is still on here, and Turn disk is grey in that state. RunCommand answers false
    // for a disabled command.
    EXPECT_FALSE(frame->RunCommand(32792)) << "a grey shortcut does nothing";
    // These variables are global and were set directly, so they are put back by hand for the tests
    // that follow.
    for (std::size_t i = 0; i < std::size(radios); i++)
        *radios[i].value = keptValues[i];
    for (std::size_t i = 0; i < std::size(checks); i++)
        if (checks[i].flag)
            *checks[i].flag = keptFlags[i];
    g_screenState = keptScreen;
    g_miscState = keptMisc;
}

TEST_F(CommandsTest, SwitchesAndChoicesWriteTheirSettings)
{
    struct Row { int id; const char *written; bool *flag; int *value; int want; };
    // The values before any command has run. The rows for the three patch and BASIC switches
    // expect the opposite, in the variable as well as in the settings text.
    bool hPatch = Morvante_hPatch, pPatch = Morvante_pPatch, basic = Morvante_basicDisabled;
    static_cast<void>(hPatch);
    // The rows run in order and build on each other. Command 32890 sets autofire mode 2, then the
    // shortcut 32887 steps to the next mode twice: from 2 round to 0, then to 1.
    const Row rows[] = {
        {32830, Morvante_hPatch ? "sysEnableHPatch=0" : "sysEnableHPatch=1", &Morvante_hPatch, nullptr, !hPatch},
        {32831, Morvante_pPatch ? "sysEnablePPatch=0" : "sysEnablePPatch=1", &Morvante_pPatch, nullptr, !pPatch},
        {32833, Morvante_basicDisabled ? "sysDisableBasic=0" : "sysDisableBasic=1", &Morvante_basicDisabled, nullptr, !basic},
        {32890, "inputJoyAutofireMode=2", nullptr, &g_inputJoyAutofireMode, 2},
        {32887, "inputJoyAutofireMode=0", nullptr, &g_inputJoyAutofireMode, 0},
        {32887, "inputJoyAutofireMode=1", nullptr, &g_inputJoyAutofireMode, 1},
        {32897, "inputMouseMode=6", nullptr, &CONTROLLER_mouseMode, 6},
        {32903, "inputKeyArrowsMode=2", nullptr, &g_inputKeyArrowsMode, 2},
        {32901, "inputKeyArrowsMode=0", nullptr, &g_inputKeyArrowsMode, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        ASSERT_TRUE(frame->RunCommand(r.id));
        EXPECT_NE(GuiTest_SettingsText().find(r.written), std::string::npos) << r.written;
        if (r.flag) {
            EXPECT_EQ(*r.flag, static_cast<bool>(r.want));
        }
        if (r.value) {
            EXPECT_EQ(*r.value, r.want);
        }
    }
    EXPECT_EQ(HostJoystick_Autofire(0), 1) << "the ports take the new autofire mode";
    EXPECT_TRUE(frame->action(32889)->isChecked());
    EXPECT_TRUE(frame->action(32897)->isChecked());

    // miscState and screenState bits.
    struct Bit { int id; int *word; int bit; const char *key; } bits[] = {
        {32921, &g_miscState, MISC_REUSE_WINDOW, "miscState="},
        {32855, &g_miscState, MISC_STATE_INDICATORS, "miscState="},
        {32852, &g_screenState, SCREEN_GDI_WINDOW, "screenState="},
    };
    for (const Bit &b : bits) {
        const int before = *b.word;
        ASSERT_TRUE(frame->RunCommand(b.id)) << b.id;
        // XOR leaves the bits that changed, so this also fails if the command touches another bit
        // of the same word.
        EXPECT_EQ(*b.word ^ before, b.bit) << b.id;
        EXPECT_NE(GuiTest_SettingsText().find(b.key + std::to_string(*b.word)), std::string::npos) << b.id;
        EXPECT_EQ(frame->action(b.id)->isChecked(), (*b.word & b.bit) != 0) << b.id;
    }
}

TEST_F(CommandsTest, DisableBasicColdStartsWhenAsked)
{
    // A cold start holds OPTION down while the OS starts when BASIC is off.
    for (bool reboot : {false, true}) {
        g_miscState = reboot ? g_miscState | MISC_REBOOT_BASIC : g_miscState & ~MISC_REBOOT_BASIC;
        HostSettings_Apply();
        // Starts the count from zero, so the 2 expected after a reboot can come only from the cold
        // start this command causes.
        EMU_Call([] { GTIA_consoleHoldReads = 0; });
        const bool disabled = Morvante_basicDisabled;
        ASSERT_TRUE(frame->RunCommand(32833));
        EXPECT_NE(Morvante_basicDisabled, disabled);
        EXPECT_EQ(GTIA_consoleHoldReads, reboot ? 2 : 0) << "reboot " << reboot;
        if (reboot) {
            // In the console register a pressed key reads as 0. $0F means no key is held, and $0B
            // = $0F - $04 has the OPTION bit cleared, which keeps BASIC out.
            EXPECT_EQ(GTIA_consoleHold, Morvante_basicDisabled ? 0x0B : 0x0F);
        }
    }
}

TEST_F(CommandsTest, TurnDiskMountsTheNextSideAndShowsIt)
{
    writeAtr(DIR + "/game1.atr");
    writeAtr(DIR + "/game3.atr");
    // A copy left by an earlier run would make the first turn stop at side 2.
    std::remove((DIR + "/game2.atr").c_str());
    GuiTest_chosenFile = DIR + "/game1.atr";
    ASSERT_TRUE(frame->RunCommand(32774));
    ASSERT_STREQ(SIO_filename[0], "./game1.atr");
    ASSERT_TRUE(frame->RunCommand(32792));
    EXPECT_STREQ(SIO_filename[0], "./game3.atr") << "game2 is missing";
    EXPECT_NE(GuiTest_SettingsText().find("pathDiskDrive1=./game3.atr"), std::string::npos);
    EXPECT_EQ(frame->tray()->text().toStdString(), "./game3.atr") << "pane 0 names the new disk";
    // From side 3 the search comes round to side 1, so repeated turning goes through the sides
    // that exist.
    ASSERT_TRUE(frame->RunCommand(32792));
    EXPECT_STREQ(SIO_filename[0], "./game1.atr");
}

TEST_F(CommandsTest, DetachingTurnsTheDriveOffWhenSet)
{
    writeAtr(DIR + "/off1.atr");
    // The same detach leaves the drive on and empty or switches it off, depending on one bit of
    // miscState. Detach all (32782) has to follow that bit just like a single drive does.
    struct Case { bool turnOff; int id; const char *status; int sioStatus; } cases[] = {
        {false, 32783, "Empty", SIO_NO_DISK},
        {true, 32783, "Off", SIO_OFF},
        {true, 32782, "Off", SIO_OFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        g_miscState = c.turnOff ? g_miscState | MISC_DRIVE_OFF_ON_DETACH : g_miscState & ~MISC_DRIVE_OFF_ON_DETACH;
        HostSettings_Apply();
        GuiTest_chosenFile = DIR + "/off1.atr";
        ASSERT_TRUE(frame->RunCommand(32774));
        ASSERT_TRUE(frame->RunCommand(c.id));
        EXPECT_STREQ(SIO_filename[0], c.status);
        EXPECT_EQ(SIO_status[0], c.sioStatus);
        // The drive's setting takes the status word in place of a path, so the next start finds
        // the drive empty or off.
        EXPECT_NE(GuiTest_SettingsText().find(std::string("pathDiskDrive1=") + c.status), std::string::npos);
    }
    // An empty drive that is on may still be switched off by Detach all.
    g_miscState &= ~MISC_DRIVE_OFF_ON_DETACH;
    HostSettings_Apply();
    GuiTest_chosenFile = DIR + "/off1.atr";
    frame->RunCommand(32774);
    // Drive 1 is now on but empty. With the bit clear Detach all has nothing left to do and must
    // be grey.
    frame->RunCommand(32783);
    frame->UpdateCommands();
    EXPECT_FALSE(frame->action(32782)->isEnabled());
    g_miscState |= MISC_DRIVE_OFF_ON_DETACH;
    HostSettings_Apply();
    frame->UpdateCommands();
    ASSERT_TRUE(frame->action(32782)->isEnabled());
    frame->RunCommand(32782);
    EXPECT_STREQ(SIO_filename[0], "Off");
}

TEST_F(CommandsTest, TapeAttachAsksAboutOtherFilesAndDetaches)
{
    writeCas(DIR + "/tape.cas");
    // 300 bytes of $55 have no FUJI header, so this file cannot pass as a CAS image and brings up
    // the question.
    writeBytes(DIR + "/notcas.bin", 300, 0x55);
    GuiTest_chosenFile = DIR + "/tape.cas";
    ASSERT_TRUE(frame->RunCommand(32793));
    EXPECT_TRUE(GuiTest_asked.empty()) << "a CAS image is taken without a question";
    EXPECT_STREQ(CASSETTE_fileTape, "./tape.cas");
    EXPECT_NE(GuiTest_SettingsText().find("fileTape=./tape.cas"), std::string::npos);

    GuiTest_chosenFile = DIR + "/notcas.bin";
    // The same file is offered twice: refused first, which must leave the old tape in place, then
    // accepted.
    GuiTest_answer = MSG_CANCEL;
    frame->RunCommand(32793);
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_EQ(GuiTest_asked[0].rfind("The selected file was not recognized as a CAS image", 0), 0u);
    EXPECT_STREQ(CASSETTE_fileTape, "./tape.cas") << "Cancel keeps the tape";
    GuiTest_answer = MSG_OK;
    frame->RunCommand(32793);
    EXPECT_STREQ(CASSETTE_fileTape, "./notcas.bin") << "any file can be a tape";

    ASSERT_TRUE(frame->RunCommand(32794));
    EXPECT_STREQ(CASSETTE_fileTape, "None");
    EXPECT_NE(GuiTest_SettingsText().find("fileTape=None"), std::string::npos);
    frame->UpdateCommands();
    EXPECT_FALSE(frame->action(32794)->isEnabled());
}

TEST_F(CommandsTest, OpenTapeDialogFollowsTheTapeCommands)
{
    writeCas(DIR + "/open.cas");
    GuiTest_chosenFile = DIR + "/open.cas";
    ASSERT_TRUE(frame->RunCommand(32793));
    // The dialog is built but not run, so the test can give tape commands while it exists. That is
    // the situation of a tape changed from elsewhere.
    CTapeDlg dialog;
    ASSERT_EQ(dialog.positionText(), "Block 1 of 1");
    ASSERT_TRUE(dialog.slider->isEnabled());

    // A controller button or a second instance can detach the tape behind the dialog.
    ASSERT_TRUE(frame->RunCommand(32794));
    // The open dialog must have followed the command by itself, since nothing here tells it to
    // refresh.
    EXPECT_EQ(dialog.positionText(), "No tape attached");
    EXPECT_EQ(GuiTest_Control<QLineEdit>(dialog, 1741)->text(), "None");
    EXPECT_FALSE(dialog.slider->isEnabled());
    EXPECT_FALSE(GuiTest_Control<QPushButton>(dialog, 1742)->isEnabled()) << "nothing left to eject";
    // Cancel normally goes back to the tape the dialog was opened with. As that tape was detached
    // from outside, undoing must not attach it again.
    dialog.reject();
    EXPECT_STREQ(CASSETTE_Name(), "None") << "Cancel does not bring back the detached tape";
    EXPECT_NE(GuiTest_SettingsText().find("fileTape=None"), std::string::npos);

    // The opposite direction: this dialog opens without a tape and one is attached afterwards.
    // Cancel must not take it out.
    CTapeDlg again;
    ASSERT_TRUE(frame->RunCommand(32793));
    EXPECT_EQ(GuiTest_Control<QLineEdit>(again, 1741)->text(), "./open.cas");
    EXPECT_EQ(again.positionText(), "Block 1 of 1");
    again.reject();
    EXPECT_STREQ(CASSETTE_fileTape, "./open.cas") << "Cancel keeps the tape attached meanwhile";
}

TEST_F(CommandsTest, SaveVideoWorksInAWindowWithEitherDrawing)
{
    // set and clear are the bits of screenState that make up the window kind. Each case starts
    // from the saved word, so none inherits bits from the case before.
    struct Case { const char *name; int set, clear; bool enabled; } cases[] = {
        {"software window", SCREEN_WINDOWED | SCREEN_GDI_WINDOW, SCREEN_FULLSCREEN, true},
        {"OpenGL window", SCREEN_WINDOWED, SCREEN_FULLSCREEN | SCREEN_GDI_WINDOW, true},
        {"full screen", SCREEN_FULLSCREEN | SCREEN_GDI_WINDOW, SCREEN_WINDOWED, false},
    };
    // Answers the choice of video coding, which would otherwise need a user.
    CMD_videoCodingHook = [] { return 0; };
    GuiTest_chosenFile = DIR + "/pane.avi";
    const int saved = g_screenState;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_screenState = (saved | c.set) & ~c.clear;
        HostSettings_Apply();
        frame->UpdateCommands();
        EXPECT_EQ(frame->action(32868)->isEnabled(), c.enabled);
        EXPECT_EQ(frame->action(32869)->isEnabled(), c.enabled);
        frame->tray()->paneDoubleClicked(6, true);
        EXPECT_EQ(VIDEO_Recording(), c.enabled) << "pane 6 follows the same rule";
        // Nothing was started in full screen, so there is no recording to stop.
        if (!c.enabled)
            continue;
        frame->UpdateCommands();
        EXPECT_TRUE(frame->action(32868)->isChecked());
        EXPECT_TRUE(frame->action(32868)->isEnabled()) << "the running kind stops it";
        EXPECT_FALSE(frame->action(32869)->isEnabled());
        // A second double-click ends the recording, so the next case starts without one.
        frame->tray()->paneDoubleClicked(6, true);
        EXPECT_FALSE(VIDEO_Recording());
    }
    g_screenState = saved;
    HostSettings_Apply();
    CMD_videoCodingHook = nullptr;
}

TEST_F(CommandsTest, RomToCartWritesAHeaderedImage)
{
    CMD_cartTypeHook = [](int) { return 1; };
    // 10000 bytes are no cartridge size and give no output. The 8192 bytes of the second ROM come
    // out as 16 + 8192 = 8208 with the header.
    struct Case { const char *name; std::size_t size; std::size_t written; } cases[] = {
        {"odd.rom", 10000, 0},
        {"basic.rom", 8192, 8208},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rom = DIR + "/" + c.name, car = rom.substr(0, rom.size() - 4) + ".car";
        writeBytes(rom, c.size, 1);
        // A .car file from an earlier run would pass as a result of this one.
        std::remove(car.c_str());
        std::vector<std::string> offered;
        // The hook is a plain function pointer and cannot capture, so it reaches the current
        // case's list through this static.
        static std::vector<std::string> *seen;
        seen = &offered;
        GuiTest_chosenFile = rom;
        CMD_fileDialogHook = [](bool save, const std::string &, const std::string &, const std::string &,
                                const std::string &start) {
            seen->push_back(start);
            // Opening gives the ROM, and saving accepts the proposed name unchanged. The output is
            // then looked for under exactly that name.
            return save ? start : GuiTest_chosenFile;
        };
        ASSERT_TRUE(frame->RunCommand(32917));
        const std::vector<uint8_t> out = testsupport::ReadFile(car);
        EXPECT_EQ(out.size(), c.written);
        if (c.written) {
            ASSERT_EQ(offered.size(), 2u);
            EXPECT_EQ(offered[1], car) << "the name proposed is the ROM's with .car";
            const std::vector<uint8_t> header(out.begin(), out.begin() + 16);
            // "CART", type 1, checksum 8192 x 1 = $2000, four zero bytes.
            const std::vector<uint8_t> want = {'C', 'A', 'R', 'T', 0, 0, 0, 1, 0, 0, 0x20, 0, 0, 0, 0, 0};
            EXPECT_EQ(header, want);
        }
    }
    // Has to come before the next command: the loop's hook writes through seen, and the list it
    // points to ended with the last case.
    CMD_fileDialogHook = GuiTest_ChooseFile;
    GuiTest_chosenFile = DIR + "/no-such.rom";
    frame->RunCommand(32917);
    ASSERT_FALSE(GuiTest_asked.empty());
    EXPECT_EQ(GuiTest_asked.back(), "Error reading the ROM image file!");
}

TEST_F(CommandsTest, SoundPerformanceTestNeedsSound)
{
    ASSERT_TRUE(frame->RunCommand(32877));
    // The test still runs while muted, but nothing is measured and the notice is the only message.
    ASSERT_EQ(GuiTest_asked.size(), 1u) << "muted: only the notice";
    EXPECT_EQ(GuiTest_asked[0].rfind("This test is only effective", 0), 0u);

    GuiTest_asked.clear();
    g_soundState &= ~SOUND_MUTE;
    HostSettings_Apply();
    static bool menuModeDuringTest;
    static CMainFrame *f;
    f = frame.get();
    // Notes the frame's menu mode at the moment a message appears, then passes the text on, so
    // GuiTest_asked keeps collecting as before. The mode is of interest only while the command
    // runs.
    MSG_answerHook = [](const std::string &text, int style) {
        menuModeDuringTest = f->menuMode;
        return GuiTest_Answer(text, style);
    };
    ASSERT_TRUE(frame->RunCommand(32877));
    ASSERT_EQ(GuiTest_asked.size(), 2u);
    EXPECT_EQ(GuiTest_asked[1].rfind("In 60 passes using the current buffer size of ", 0), 0u) << GuiTest_asked[1];
    EXPECT_TRUE(menuModeDuringTest) << "a dialog command runs in menu mode";
    EXPECT_FALSE(frame->menuMode) << "and leaves it afterwards";
}

TEST_F(CommandsTest, PrintScreenScalesByWholeFactors)
{
    // The picture grows by the largest whole factor that fits and is centred. For a page of 1000
    // the factor is 1000 / 336 = 2, the width 672 and x = (1000 - 672) / 2 = 164. A page of 200 is
    // too narrow, the factor stays 1 and x becomes (200 - 336) / 2 = -68, so both edges are cut
    // evenly.
    struct Case { int page, x, width, height; } cases[] = {
        {336, 0, 336, 240}, {1000, 164, 672, 480}, {4800, 48, 4704, 3360}, {200, -68, 336, 240},
    };
    for (const Case &c : cases) {
        const PrintRect r = CMD_PrintPlacement(c.page, 336, 240);
        EXPECT_EQ(r.x, c.x) << c.page;
        EXPECT_EQ(r.width, c.width) << c.page;
        EXPECT_EQ(r.height, c.height) << c.page;
    }
    const std::string pdf = DIR + "/printed.pdf";
    std::remove(pdf.c_str());
    static std::string target;
    target = pdf;
    // Takes the place of the print dialog: it sends the output to a PDF file and returns true as
    // if the user had confirmed.
    CMD_printerHook = [](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(target));
        return true;
    };
    ASSERT_TRUE(frame->RunCommand(57607));
    EXPECT_GT(testsupport::ReadFile(pdf).size(), 1000u) << "a page with the picture";
}

TEST_F(CommandsTest, HighPriorityLowersTheNiceValueOrSaysWhy)
{
    ASSERT_TRUE(frame->RunCommand(32922));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    // Whether the system grants a higher priority depends on the rights of the user running the
    // test, so both outcomes are accepted. Each must be consistent: the bit with the new nice
    // value, or no bit and a message.
    if (g_miscState & MISC_HIGH_PRIORITY) {
        EXPECT_EQ(nice, ProcessPriorityFor(true));
        EXPECT_TRUE(GuiTest_asked.empty());
    } else {
        ASSERT_EQ(GuiTest_asked.size(), 1u) << "a refusal is explained";
        EXPECT_EQ(GuiTest_asked[0].rfind("The emulator could not be given a higher priority", 0), 0u);
    }
    // Both outcomes must end here with the bit clear: a granted priority is given back, and a
    // refused one is refused again.
    ASSERT_TRUE(frame->RunCommand(32922));
    EXPECT_FALSE(g_miscState & MISC_HIGH_PRIORITY);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), ProcessPriorityFor(false));
}

TEST_F(CommandsTest, ClearAllSettingsRestoresTheDefaults)
{
    writeAtr(DIR + "/clear.atr");
    GuiTest_chosenFile = DIR + "/clear.atr";
    // Moves a drive and the arrow key mode away from their defaults, so the test can tell keeping
    // from clearing.
    frame->RunCommand(32774);
    frame->RunCommand(32903);
    GuiTest_answer = MSG_NO;
    frame->RunCommand(32926);
    EXPECT_EQ(g_inputKeyArrowsMode, 2) << "No keeps everything";
    GuiTest_answer = MSG_YES;
    ASSERT_TRUE(frame->RunCommand(32926));
    EXPECT_EQ(g_inputKeyArrowsMode, 1);
    EXPECT_STREQ(SIO_filename[0], "Off");
    EXPECT_NE(GuiTest_SettingsText().find("inputKeyArrowsMode=1"), std::string::npos);
    // Clearing the settings must not leave the machine stopped.
    EXPECT_TRUE(g_emuState & EMU_RUNNING);
}

TEST_F(CommandsTest, MonitorRunsWithTheWindowDisabled)
{
    static CMainFrame *f;
    static bool disabled, marked;
    f = frame.get();
    // The window is disabled and EMU_MONITOR set just for the time the monitor runs, so both are
    // noted inside the hook. The checks below it see that both are undone.
    EMU_hooks.runMonitor = [] {
        disabled = !f->isEnabled();
        marked = g_emuState & EMU_MONITOR;
        return 1;
    };
    ASSERT_TRUE(frame->RunCommand(32929));
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(marked);
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_FALSE(g_emuState & EMU_MONITOR);
    EXPECT_EQ(RunFrameStep(), 1) << "the machine runs on";
}

TEST_F(CommandsTest, HelpCommandsOpenTheirPages)
{
    static std::vector<int> topics;
    static std::string url;
    // The list is static because of the hook and keeps its content if the test is repeated in one
    // process.
    topics.clear();
    CMD_helpHook = [](int topic) { topics.push_back(topic); };
    CMD_openUrlHook = [](const std::string &u) { url = u; };
    for (int id : {57667, 32934, 32935, 32937})
        ASSERT_TRUE(frame->RunCommand(id)) << id;
    // Four commands but three topics: the web page goes to the URL hook. Help Topics asks for
    // topic 0, the other two for their command number plus the base.
    EXPECT_EQ(topics, (std::vector<int>{0, 32934 + CMD_HELP_TOPIC_BASE, 32935 + CMD_HELP_TOPIC_BASE}));
    // No web site: the page is the README the build puts beside the program.
    const QUrl opened(QString::fromStdString(url));
    ASSERT_TRUE(opened.isLocalFile()) << url;
    EXPECT_TRUE(opened.toLocalFile().endsWith("/README.md")) << url;
    std::ifstream readme(opened.toLocalFile().toStdString());
    std::string title;
    std::getline(readme, title);
    EXPECT_EQ(title, "# Tandivo");
}

TEST_F(CommandsTest, DocumentationIsFoundBesideOrInstalled)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(DIR) / "doclayout";
    // The installed place is given as a path from the program's folder, so the layout can be built
    // under any root.
    const fs::path bin = root / "bin", installed = bin / TANDIVO_DOC_FROM_BIN;
    struct Case { const char *name; fs::path readme; } cases[] = {
        {"build tree", bin / "README.md"},
        {"installed", installed / "README.md"},
        {"missing", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the README of the previous case, which would otherwise be found in the next one.
        fs::remove_all(root);
        fs::create_directories(bin);
        if (!c.readme.empty()) {
            fs::create_directories(c.readme.parent_path());
            std::ofstream(c.readme) << "# Tandivo\n";
        }
        // The found path is compared in canonical form, because the way from bin to the installed
        // documents may contain "..". canonical needs an existing file, so the missing case
        // compares with an empty string instead.
        EXPECT_EQ(CMD_FindDocumentation(bin.string()), c.readme.empty() ? "" : fs::canonical(c.readme).string());
    }
    fs::remove_all(root);
}

TEST_F(CommandsTest, StatusPanesFollowTheirStates)
{
    g_miscState |= MISC_STATE_INDICATORS;
    HostSettings_Apply();
    // Each row gives a pane, the command that changes its state, and the description before and
    // after. The image number must change too, or the pane would keep its old picture under a new
    // tip.
    struct Case { int pane; int command; const char *before; const char *after; } cases[] = {
        {1, 32827, "Run at 100% Atari speed", "Run at full speed"},
        {2, 32822, "Video system: PAL (50 Hz)", "Video system: NTSC (60 Hz)"},
        {4, 32896, "Mouse device: None", "Mouse device: Light gun"},
        {5, 32889, "Autofire mode: Off", "Autofire mode: Fire dependent"},
        {7, 32876, "Sound recording: Off", "Sound recording: On"},
    };
    GuiTest_chosenFile = DIR + "/pane.wav";
    for (const Case &c : cases) {
        frame->tray()->refreshPanes();
        EXPECT_EQ(paneText(c.pane), c.before);
        const int state = frame->tray()->paneState(c.pane);
        ASSERT_TRUE(frame->RunCommand(c.command)) << c.command;
        EXPECT_EQ(paneText(c.pane), c.after);
        EXPECT_NE(frame->tray()->paneState(c.pane), state) << "pane " << c.pane << " shows another image";
    }
    // The last row started a sound recording. The same command stops it.
    frame->RunCommand(32876);

    // Pane 6 follows a video recording.
    EXPECT_EQ(paneText(6), "Video recording: Off");
    GuiTest_chosenFile = DIR + "/pane.avi";
    CMD_videoCodingHook = [] { return 0; };
    // A video can be recorded only in a window, so full screen is switched off before the pane is
    // used.
    g_screenState = (g_screenState | SCREEN_WINDOWED) & ~SCREEN_FULLSCREEN;
    HostSettings_Apply();
    frame->tray()->paneDoubleClicked(6, true);
    EXPECT_EQ(paneText(6), "Video recording: On");
    frame->tray()->paneDoubleClicked(6, true);
    EXPECT_EQ(paneText(6), "Video recording: Off");
    CMD_videoCodingHook = nullptr;
}

TEST_F(CommandsTest, DoubleClickStepsForwardAndBack)
{
    // The rows depend on their order, since each starts with the value the one before left, which
    // the ASSERT checks. Stepping wraps at both ends: of ten mouse modes 0 goes back to 9 and 9
    // forward to 0, of three autofire modes 0 goes back to 2.
    struct Case { int pane; bool forward; int *value; int start, after; } cases[] = {
        {4, false, &CONTROLLER_mouseMode, 0, 9},
        {4, true, &CONTROLLER_mouseMode, 9, 0},
        {4, true, &CONTROLLER_mouseMode, 0, 1},
        {5, false, &g_inputJoyAutofireMode, 0, 2},
        {5, true, &g_inputJoyAutofireMode, 2, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(*c.value, c.start);
        frame->tray()->paneDoubleClicked(c.pane, c.forward);
        EXPECT_EQ(*c.value, c.after) << "pane " << c.pane << (c.forward ? " forward" : " back");
    }
    // The real right-button double click on the mouse pane.
    frame->show();
    QWidget *pane = nullptr;
    for (QObject *child : frame->tray()->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && w->toolTip().startsWith("Mouse device"))
            pane = w;
    ASSERT_NE(pane, nullptr);
    QTest::mouseDClick(pane, Qt::RightButton);
    // The third row left mode 1, so one step back with the right button gives 0.
    EXPECT_EQ(CONTROLLER_mouseMode, 0);
}

// Records the mouse events that reach a widget.
class MouseLog : public QObject {
public:
    std::vector<std::pair<QEvent::Type, Qt::MouseButton>> seen;
    QPoint lastPos;
    // Returns false for each event, so the view still handles what is recorded here.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            seen.emplace_back(event->type(), mouse->button());
            lastPos = mouse->position().toPoint();
            break;
        }
        default:
            break;
        }
        return false;
    }
};

TEST_F(CommandsTest, StatusBarPassesOtherMouseEventsToTheView)
{
    g_miscState |= MISC_STATE_INDICATORS;
    frame->resize(800, 600);
    frame->show();
    // The panes have to be in their places for this window size before positions in them mean
    // anything.
    frame->tray()->layOut();
    QWidget *text = nullptr, *mousePane = nullptr;
    for (QObject *child : frame->tray()->children()) {
        if (auto *l = qobject_cast<QLabel *>(child); l && l->text().startsWith("Speed"))
            text = l;
        if (auto *w = qobject_cast<QWidget *>(child); w && w->toolTip().startsWith("Mouse device"))
            mousePane = w;
    }
    ASSERT_NE(text, nullptr);
    ASSERT_NE(mousePane, nullptr);
    MouseLog log;
    // The filter sits on the view, so the log shows what the status bar passed on and not what its
    // own widgets received.
    frame->view()->installEventFilter(&log);
    using Seen = std::vector<std::pair<QEvent::Type, Qt::MouseButton>>;

    const QPoint at(5, 5);
    QTest::mousePress(text, Qt::LeftButton, {}, at);
    QTest::mouseRelease(text, Qt::LeftButton, {}, at);
    EXPECT_EQ(log.seen, (Seen{{QEvent::MouseButtonPress, Qt::LeftButton}, {QEvent::MouseButtonRelease, Qt::LeftButton}}));
    // The click was made in the label's coordinates. The view can use the position only if it was
    // converted, which goes through global coordinates.
    EXPECT_EQ(log.lastPos, frame->view()->mapFromGlobal(text->mapToGlobal(at))) << "in the view's coordinates";

    // A single click on an indicator is not the pane's; its double-click is.
    log.seen.clear();
    const int mode = CONTROLLER_mouseMode;
    QTest::mouseClick(mousePane, Qt::RightButton);
    EXPECT_EQ(log.seen, (Seen{{QEvent::MouseButtonPress, Qt::RightButton}, {QEvent::MouseButtonRelease, Qt::RightButton}}));
    log.seen.clear();
    QTest::mouseDClick(mousePane, Qt::LeftButton);
    EXPECT_NE(CONTROLLER_mouseMode, mode);
    // A double-click also brings ordinary presses and releases, and these may reach the view. Only
    // the double-click event itself must stay with the pane.
    for (const auto &event : log.seen)
        EXPECT_NE(event.first, QEvent::MouseButtonDblClick) << "the pane keeps its double-click";

    log.seen.clear();
    // A point other than the last click's, so that the pointer really moves.
    QTest::mouseMove(text, QPoint(20, 5));
    QApplication::processEvents();
    EXPECT_EQ(log.seen, (Seen{{QEvent::MouseMove, Qt::NoButton}}));
    frame->view()->removeEventFilter(&log);
}

TEST_F(CommandsTest, TextPaneTakesSixtyPercentWithIndicators)
{
    frame->resize(800, 600);
    frame->show();
    g_miscState |= MISC_STATE_INDICATORS;
    HostSettings_Apply();
    frame->tray()->layOut();
    QLabel *text = nullptr;
    for (QObject *child : frame->tray()->children())
        if (auto *l = qobject_cast<QLabel *>(child); l && l->text().startsWith("Speed"))
            text = l;
    ASSERT_NE(text, nullptr);
    // Whole-number arithmetic as in the layout: a bar 800 wide gives the text 480.
    EXPECT_EQ(text->width(), frame->tray()->width() * 60 / 100);
    ASSERT_TRUE(frame->RunCommand(32855));
    // Looks at the maximum width, because the limit of sixty percent is what has to go. A maximum
    // beyond the bar no longer restrains the label.
    EXPECT_GT(text->maximumWidth(), frame->tray()->width()) << "without indicators it takes the whole bar";
}

TEST_F(CommandsTest, MenuModeHoldsBackPauseAndFullSpeed)
{
    QMenu *atari = nullptr;
    for (QAction *top : frame->menuBar()->actions())
        if (top->menu() && top->menu()->title() == "Atari")
            atari = top->menu();
    ASSERT_NE(atari, nullptr);
    // The signals are sent by hand, so menu mode starts and ends without a popup on the screen
    // that would wait for input.
    emit atari->aboutToShow();
    EXPECT_TRUE(frame->menuMode);
    const int misc = g_miscState;
    frame->RunCommand(32828);
    frame->RunCommand(32827);
    EXPECT_FALSE(g_emuState & EMU_PAUSED);
    // The whole word is compared, so neither full speed nor another switch may have changed while
    // the menu was open.
    EXPECT_EQ(g_miscState, misc);
    emit atari->aboutToHide();
    EXPECT_FALSE(frame->menuMode);
    // The same command works once the menu has closed, which shows that menu mode was what held it
    // back.
    frame->RunCommand(32828);
    EXPECT_TRUE(g_emuState & EMU_PAUSED);
}

TEST_F(CommandsTest, ControllerEndsAPause)
{
    static JoystickReading reading;
    reading = {};
    // Delivers the reading the test has set, and only for device 0. The static lets the test press
    // and release buttons between two polls.
    HostJoystick_hooks.read = [](int device, JoystickReading &out) {
        out = reading;
        return device == 0;
    };
    HostJoystick_AssignPort(0, 0);
    g_inputState |= INPUT_UNPAUSE_ON_KEY;
    HostSettings_Apply();
    frame->TogglePause();
    ASSERT_TRUE(g_emuState & EMU_PAUSED);
    frame->PollWhilePaused();
    EXPECT_TRUE(g_emuState & EMU_PAUSED) << "a centred stick leaves the pause";
    reading.buttons = 1;
    frame->PollWhilePaused();
    EXPECT_FALSE(g_emuState & EMU_PAUSED) << "fire ends it";

    g_inputState &= ~INPUT_UNPAUSE_ON_KEY;
    HostSettings_Apply();
    reading.buttons = 0;
    // This poll sees the button released before the next pause begins, so the press that follows
    // counts as a new one.
    frame->PollWhilePaused();
    frame->TogglePause();
    reading.buttons = 1;
    frame->PollWhilePaused();
    EXPECT_TRUE(g_emuState & EMU_PAUSED) << "without the option only the pause button ends it";
    reading.buttons = 1 << 1;   // the pause button
    frame->PollWhilePaused();
    // Lets waiting Qt events be handled before the pause is looked at again.
    QApplication::processEvents();
    EXPECT_FALSE(g_emuState & EMU_PAUSED);
}

TEST_F(CommandsTest, StartupTemplateFailureIsShown)
{
    // The template is loaded while the frame is built, so the old frame has to go and a new one be
    // made after the settings name the missing file.
    frame.reset();
    g_inputState |= INPUT_KEY_TEMPLATE;
    std::snprintf(g_fileTemplate, sizeof g_fileTemplate, "%s", (DIR + "/missing.a8k").c_str());
    HostSettings_Apply();
    frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_EQ(GuiTest_asked[0], "Could not load keyboard template file '" + DIR +
                                    "/missing.a8k', turning off keyboard template.");
    // The option is switched off in memory and in the settings file, so the next start does not
    // complain about the same file again.
    EXPECT_FALSE(g_inputState & INPUT_KEY_TEMPLATE);
    EXPECT_NE(GuiTest_SettingsText().find("inputState=" + std::to_string(g_inputState)), std::string::npos);
}

TEST_F(CommandsTest, RomErrorOffersTheRomImagesOnce)
{
    GuiTest_answer = MSG_NO;
    g_emuState |= EMU_ROMERROR;
    frame->show();
    // Drawing the view is what brings up the question. Several repaints with the error still set
    // show that a No is not followed by the same question.
    for (int i = 0; i < 3; i++) {
        frame->view()->repaint();
        QApplication::processEvents();
    }
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_EQ(GuiTest_asked[0].rfind("The Atari OS or BASIC ROM image could not be loaded.", 0), 0u);
    // The flag is global and set by hand, so nothing else would clear it for the next test.
    g_emuState &= ~EMU_ROMERROR;
}

TEST_F(CommandsTest, SoundChangesAskOnlyAboutTheSoundRecording)
{
    g_screenState = (g_screenState | SCREEN_WINDOWED) & ~SCREEN_FULLSCREEN;
    HostSettings_Apply();
    CMD_videoCodingHook = [] { return 0; };
    // A video with sound and a WAV file run at the same time, so each change below can show which
    // of the two it affects.
    GuiTest_chosenFile = DIR + "/withsound.avi";
    ASSERT_TRUE(frame->RunCommand(32869));
    ASSERT_TRUE(VIDEO_RecordingSound());
    GuiTest_chosenFile = DIR + "/alongside.wav";
    ASSERT_TRUE(frame->RunCommand(32876));
    ASSERT_TRUE(SOUNDOUT_Recording());

    // Mute: one question, about the WAV file; the video goes on.
    GuiTest_asked.clear();
    ASSERT_TRUE(frame->RunCommand(32875));
    EXPECT_FALSE(SOUNDOUT_Recording());
    EXPECT_TRUE(VIDEO_Recording()) << "muted sound is still produced for the video";
    // Two messages for one recording: the question whether to go on, then the notice that the file
    // was closed. None of them is about the video.
    ASSERT_EQ(GuiTest_asked.size(), 2u);
    EXPECT_NE(GuiTest_asked[0].find("while sound stream"), std::string::npos) << GuiTest_asked[0];
    EXPECT_EQ(GuiTest_asked[1], "Sound file has been closed.");

    // A restart of the output closes a WAV file with the same notice.
    ASSERT_TRUE(frame->RunCommand(32876));
    GuiTest_asked.clear();
    EMU_Call([] { SOUNDOUT_Stop(true, false); });
    EXPECT_EQ(GuiTest_asked, std::vector<std::string>{"Sound file has been closed."});
    // The stereo part below needs the output running again.
    EMU_Call([] { SOUNDOUT_Start(false); });

    // Stereo changes the format: the video is asked about first; No keeps both.
    GuiTest_asked.clear();
    GuiTest_answer = MSG_CANCEL;
    const int stereo = POKEY_enableStereo;
    frame->RunCommand(32874);
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_NE(GuiTest_asked[0].find("while video stream"), std::string::npos) << GuiTest_asked[0];
    EXPECT_TRUE(VIDEO_Recording());
    EXPECT_EQ(POKEY_enableStereo, stereo);
    // With consent the video is closed first and the sound format changes after it, so one file
    // never holds two formats.
    GuiTest_answer = MSG_OK;
    frame->RunCommand(32874);
    EXPECT_FALSE(VIDEO_Recording());
    EXPECT_NE(POKEY_enableStereo, stereo);
    CMD_videoCodingHook = nullptr;
}

TEST_F(CommandsTest, F1ShowsTheDialogsHelpPage)
{
    static std::vector<int> topics;
    topics.clear();
    CMD_helpHook = [](int topic) { topics.push_back(topic); };
    // F1 is answered only in a window, as the end of this test shows.
    g_screenState = (g_screenState | SCREEN_WINDOWED) & ~SCREEN_FULLSCREEN;
    HostSettings_Apply();
    CSoundDlg sound;
    sound.show();
    QTest::keyClick(&sound, Qt::Key_F1);
    // The topic is the dialog's number, here 135, plus the base for dialogs. Controls have a base
    // of their own, so the two kinds cannot be mixed up.
    EXPECT_EQ(topics, std::vector<int>{135 + DLGHELP_DIALOG_TOPIC});

    // A control of the dialog's help range has a page of its own; others show the dialog's.
    QWidget *inRange = sound.findChild<QWidget *>("1120");
    ASSERT_NE(inRange, nullptr);
    EXPECT_EQ(DLGHELP_Topic(sound, inRange), 1120 + DLGHELP_CONTROL_TOPIC);
    EXPECT_EQ(DLGHELP_Topic(sound, nullptr), 135 + DLGHELP_DIALOG_TOPIC);
    // A child of the dialog whose number lies outside the help range. It must fall back to the
    // dialog's page, as a null control does.
    QWidget outside(&sound);
    outside.setObjectName("1500");
    EXPECT_EQ(DLGHELP_Topic(sound, &outside), 135 + DLGHELP_DIALOG_TOPIC);
    // A plain QDialog, so the title is all there is to recognise it by. The same object gives
    // topic 150 or none as its title changes.
    QDialog keyset;
    keyset.setWindowTitle("Configure Keyset B");
    EXPECT_EQ(DLGHELP_Topic(keyset, nullptr), 150 + DLGHELP_DIALOG_TOPIC);
    keyset.setWindowTitle("Press key for North");
    EXPECT_EQ(DLGHELP_Topic(keyset, nullptr), 0) << "the key prompt has no help";

    // Full screen shows no help window over the picture.
    g_screenState = (g_screenState & ~SCREEN_WINDOWED) | SCREEN_FULLSCREEN;
    HostSettings_Apply();
    // Forgets the topic of the first F1, so an empty list means that this key press opened
    // nothing.
    topics.clear();
    QTest::keyClick(&sound, Qt::Key_F1);
    EXPECT_TRUE(topics.empty());
    g_screenState = (g_screenState | SCREEN_WINDOWED) & ~SCREEN_FULLSCREEN;
    HostSettings_Apply();
}

TEST_F(CommandsTest, SmallChooserChecksTheName)
{
    const std::string folder = DIR + "/small";
    std::filesystem::create_directories(folder + "/sub");
    writeAtr(folder + "/disk.atr");
    // mustExist stands for opening, its absence for saving, and foldersOnly for choosing a folder.
    // pick is the chooser's verdict and path the completed name, which is returned even when the
    // choice is not accepted.
    struct Case {
        const char *text;
        bool mustExist, foldersOnly;
        const char *extension;
        SmallPick pick;
        const char *path;   // relative to the folder, "/" for the root
    } cases[] = {
        {"disk.atr", true, false, "atr", SmallPick::Accept, "disk.atr"},
        {"disk", true, false, "atr", SmallPick::Accept, "disk.atr"},       // the extension is added
        {"DISK.ATR", true, false, "atr", SmallPick::MissingFile, "DISK.ATR"},
        {"sub", true, false, "atr", SmallPick::Refuse, "sub"},             // a folder is no file
        {"sub/", true, true, "", SmallPick::Accept, "sub"},
        {"disk.atr", true, true, "", SmallPick::Refuse, "disk.atr"},       // a file is no folder
        {"gone", true, true, "", SmallPick::MissingFolder, "gone"},
        {"disk.atr", false, false, "atr", SmallPick::AskOverwrite, "disk.atr"},
        {"new", false, false, "atr", SmallPick::Accept, "new.atr"},
        {"sub", false, false, "atr", SmallPick::Refuse, "sub"},
        {"gone/new.atr", false, false, "atr", SmallPick::MissingFolder, "gone/new.atr"},
    };
    for (const Case &c : cases) {
        const SmallChoice choice = FILESMALL_Check(folder + "/" + c.text, c.mustExist, c.extension, c.foldersOnly);
        EXPECT_EQ(choice.pick, c.pick) << c.text << " mustExist " << c.mustExist << " folders " << c.foldersOnly;
        EXPECT_EQ(choice.path, folder + "/" + c.path) << c.text;
    }
    EXPECT_EQ(FILESMALL_Check("/", true, "", true).pick, SmallPick::Accept) << "the root is a folder";

    // With compact dialogs the file commands use it; a missing name keeps it open.
    CMD_fileDialogHook = nullptr;
    g_screenState |= SCREEN_COMPACT_DIALOGS;
    HostSettings_Apply();
    static std::string typed;
    static std::vector<std::string> captions;
    captions.clear();
    typed = folder + "/nothing.cas";
    const auto answer = [] {
        // The dialog is made inside the command, so the only way to reach it is as the active
        // modal window.
        auto *dialog = qobject_cast<CFileSmallDlg *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        captions.push_back(dialog->windowTitle().toStdString());
        dialog->nameField()->setText(QString::fromStdString(typed));
        dialog->accept();
        // accept leaves the dialog open when the file is missing. It has to be closed here, or the
        // command would never return.
        if (dialog->isVisible())
            dialog->reject();
    };
    // The timer must be started before the command, which blocks until the dialog closes. It fires
    // in the dialog's own event loop.
    QTimer::singleShot(0, answer);
    frame->RunCommand(32793);
    ASSERT_EQ(captions, std::vector<std::string>{"Select tape image to attach"});
    ASSERT_FALSE(GuiTest_asked.empty());
    EXPECT_EQ(GuiTest_asked.back(), "The selected file does not exist!\n\nFile: '" + typed + "'");
    writeCas(folder + "/tape.cas");
    // Typed without an extension: the command adds .cas for tapes, so the attached file is
    // tape.cas.
    typed = folder + "/tape";
    QTimer::singleShot(0, answer);
    frame->RunCommand(32793);
    EXPECT_STREQ(CASSETTE_fileTape, "./small/tape.cas");
    g_screenState &= ~SCREEN_COMPACT_DIALOGS;
    HostSettings_Apply();
}

TEST_F(CommandsTest, F12CapturesTheMouseThroughItsCommand)
{
    frame->show();
    frame->activateWindow();
    // Key events and the capture need a window that is really active, so the test waits for the
    // window system before it goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->view()->setFocus();
    ASSERT_FALSE(HostMouse_Captured());
    QTest::keyClick(frame->view(), Qt::Key_F12);
    EXPECT_TRUE(HostMouse_Captured());
    EXPECT_TRUE(frame->action(32883)->isChecked());
    QTest::keyClick(frame->view(), Qt::Key_F12);
    EXPECT_FALSE(HostMouse_Captured());
    // A network game keeps the mouse as it is.
    ASSERT_TRUE(StartNetworkPlay(NetPlayOptions{}));
    QTest::keyClick(frame->view(), Qt::Key_F12);
    // The capture command is grey during a network game, and the key goes through that command, so
    // it must have no effect.
    EXPECT_FALSE(HostMouse_Captured());
}
