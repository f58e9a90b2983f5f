// The input dialogs: OK writes exactly the settings that changed and the
// input layer follows them, Cancel leaves everything as it was, a device
// is never on two ports, and keyset keys are taken, refused and cleared.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QLabel>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "commands.h"
#include "controller.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "inputdialogs.h"
#include "joystick.h"
#include "keyboard.h"
#include "messages.h"
#include "settings.h"
#include "vkeys.h"

namespace {

// The key each key prompt receives.
int g_promptKey;
uint32_t g_promptFlags;
// Plays the user in front of a key prompt. Installed as OPT_dialogHook, it hands the prompt the
// key in g_promptKey and returns the prompt's own result, as a finished modal run would. Another
// kind of dialog counts as cancelled.
int pressKey(QDialog &dialog)
{
    auto *prompt = qobject_cast<CKeysetGKDlg *>(&dialog);
    if (!prompt)
        return QDialog::Rejected;
    prompt->keyDown(g_promptKey, g_promptFlags);
    return prompt->result();
}

class InputDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
        // One byte per port, port 1 in the lowest: 0xFC is the numpad and 0x7F is no device, so
        // ports 2 to 4 start empty. The tests below compare against this start.
        g_inputJoySticks = static_cast<int>(0x7F7F7FFCu);   // numpad on port 1
        HostJoystick_Initialise(true);
        HostKeyboard_Initialise();
        // Written only after the assignment above, so the stored settings and the live ones agree
        // when a test takes its first snapshot. Otherwise the joystick key could show up as
        // changed by a dialog that never touched it.
        WriteSettings();
        GuiTest_asked.clear();
        GuiTest_answer = MSG_YES;
        MSG_answerHook = GuiTest_Answer;
    }
    void TearDown() override
    {
        // Both hooks are globals. A fatal assertion leaves a test body early, before its own reset
        // of a hook, so they are cleared here to keep them from answering for the next test.
        MSG_answerHook = nullptr;
        OPT_dialogHook = nullptr;
    }
};

} // namespace

TEST_F(InputDialogTest, OkWritesExactlyTheChangedKeysAndTheInputLayerFollows)
{
    // One dialog session: make builds the dialog, edit works its controls, keys holds the exact
    // set of settings OK may write, and check looks at the input layer afterwards.
    struct Case {
        const char *name;
        std::function<COptionDlg *()> make;
        std::function<void(COptionDlg &)> edit;
        std::set<std::string> keys;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"autofire on port 2, continuous", [] { return new CJoystickDlg; },
         [](COptionDlg &d) {
             GuiTest_Control<QCheckBox>(d, 1184)->setChecked(false);
             GuiTest_Control<QCheckBox>(d, 1185)->setChecked(true);
             GuiTest_Choose(d, 1182, 2);
         },
         {"inputJoyAutofireMode", "inputJoyAutofireSticks"},
         [] {
             // The input layer counts ports from 0, so 1 is port 2. It must report the chosen mode
             // 2 there, while port 1, whose box was cleared, reports 0.
             EXPECT_EQ(HostJoystick_Autofire(1), 2);
             EXPECT_EQ(HostJoystick_Autofire(0), 0);
         }},
        {"keyset B on port 3", [] { return new CJoystickDlg; }, [](COptionDlg &d) { GuiTest_Choose(d, 1178, 3); },
         {"inputJoySticks"},
         [] {
             EXPECT_EQ(HostJoystick_PortAssignment(2), KEYSET_B);
             // Only the third byte from the right may differ from the start value: 0x7F7F7FFC
             // becomes 0x7FFF7FFC, with 0xFF standing for keyset B on port 3.
             EXPECT_EQ(static_cast<uint32_t>(g_inputJoySticks), 0x7FFF7FFCu);
         }},
        {"advanced options", [] { return new CJoystickDlg; },
         [](COptionDlg &d) {
             // The hook must be in place before the button is clicked, because the click opens the
             // advanced dialog and gets its result from the hook. It flips the box instead of
             // setting it, so there is a change for OK to write.
             OPT_dialogHook = [](QDialog &adv) {
                 GuiTest_Control<QCheckBox>(adv, 1203)->setChecked(!GuiTest_Control<QCheckBox>(adv, 1203)->isChecked());
                 adv.accept();
                 return adv.result();
             };
             GuiTest_Control<QPushButton>(d, 1189)->click();
             OPT_dialogHook = nullptr;
         },
         {"inputJoyMultiJoy"}, [] { EXPECT_EQ(CONTROLLER_joyMultiJoy, 1); }},
        {"mouse light pen with offsets past their ranges", [] { return new CMouseDlg; },
         [](COptionDlg &d) {
             GuiTest_Choose(d, 1440, CONTROLLER_MOUSE_PEN);
             // Both numbers are larger than their fields allow. The check expects the limits
             // instead, 44 for the 50 typed here and 32 for the 40 typed below.
             GuiTest_TypeNumber(d, 1456, "50");
             GuiTest_TypeNumber(d, 1459, "40");
         },
         {"inputMouseMode", "inputMousePenXOffset", "inputMousePenYOffset"},
         [] {
             EXPECT_EQ(CONTROLLER_mouseMode, CONTROLLER_MOUSE_PEN);
             EXPECT_EQ(CONTROLLER_mousePenXOffset, 44);
             EXPECT_EQ(CONTROLLER_mousePenYOffset, 32);
         }},
        {"keyboard arrows and German layout", [] { return new CKeyboardDlg; },
         [](COptionDlg &d) {
             GuiTest_Choose(d, 1300, 2);
             GuiTest_Control<QRadioButton>(d, 1807)->setChecked(true);
         },
         {"inputKeyArrowsMode", "inputKeyboardLayout"},
         [] {
             EXPECT_EQ(g_inputKeyArrowsMode, 2);
             // The two settings alone would not show that the key table was exchanged, so one
             // entry that the German layout defines is read from the table itself.
             EXPECT_EQ(HostKeyboard_TableEntry(0, 0xBF), 0x5A) << "German '-' key";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The layout outlives a settings reset, so the German case starts from English each time.
        g_inputKeyboardLayout = 1;
        HostSettings_Apply();
        GuiTest_FreshSettings(c.name);
        g_inputJoySticks = static_cast<int>(0x7F7F7FFCu);
        HostSettings_Apply();
        HostJoystick_Initialise(true);
        HostKeyboard_SelectLayout(g_inputKeyboardLayout);
        WriteSettings();
        // Taken after the start values are written and before the dialog exists, so every
        // difference found later comes from the dialog session.
        const auto before = GuiTest_SettingsKeys();
        std::unique_ptr<COptionDlg> dialog(c.make());
        c.edit(*dialog);
        dialog->accept();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        // Two views of the same rule. The snapshots show which stored values differ, and the
        // dialog's own list on the next line also catches a key that was written again with its
        // old value, which the snapshots cannot see.
        EXPECT_EQ(GuiTest_ChangedKeys(before, GuiTest_SettingsKeys()), c.keys);
        EXPECT_EQ(std::set<std::string>(dialog->written.begin(), dialog->written.end()), c.keys);
        c.check();
    }
}

TEST_F(InputDialogTest, CancelChangesNothing)
{
    const std::function<COptionDlg *()> makers[] = {
        [] { return new CJoystickDlg; }, [] { return new CKeyboardDlg; }, [] { return new CMouseDlg; }};
    GuiTest_answer = MSG_NO;
    const auto before = GuiTest_SettingsKeys();
    const int state = g_inputState, sticks = g_inputJoySticks, mode = CONTROLLER_mouseMode;
    for (const auto &make : makers) {
        std::unique_ptr<COptionDlg> dialog(make());
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        // Checking a radio button unchecks its neighbours, so walking over the enabled ones moves
        // each group through its other choices and runs the handlers that a user's clicks would
        // run.
        for (QRadioButton *button : dialog->findChildren<QRadioButton *>())
            if (button->isEnabled() && !button->isChecked())
                button->setChecked(true);
        GuiTest_ChangeEveryControl(*dialog);
        dialog->reject();
    }
    // The whole stored map is compared, not just the keys these dialogs own. The live variables
    // and the port assignment follow, since a dialog could leave the store alone and still disturb
    // the running input layer.
    EXPECT_EQ(GuiTest_SettingsKeys(), before);
    EXPECT_EQ(g_inputState, state);
    EXPECT_EQ(g_inputJoySticks, sticks);
    EXPECT_EQ(HostJoystick_PortAssignment(0), KEYSET_NUMPAD);
    EXPECT_EQ(CONTROLLER_mouseMode, mode);
}

TEST_F(InputDialogTest, DeviceListsOfferKeysetsControllersAndNone)
{
    CJoystickDlg dialog;
    const int devices = HostJoystick_DeviceCount();
    // Four keyset rows come first, then one row per controller found, then None. With no
    // controller None is row 4 and the list has 5 rows; with two it is row 6 of 7.
    const int none = devices + 4;
    EXPECT_EQ(dialog.deviceList(0)->count(), none + 1);
    EXPECT_EQ(dialog.deviceList(0)->itemText(none), "None");
    EXPECT_EQ(dialog.deviceList(0)->itemText(3), "Keyset B");
    EXPECT_EQ(dialog.valueOf(none), JOYSTICK_PORT_NONE);
    EXPECT_EQ(dialog.valueOf(3), KEYSET_B);
    EXPECT_EQ(dialog.itemOf(JOYSTICK_PORT_NONE), none);
    // Controllers are numbered from 0, so the number equal to the count is one past the last. A
    // stored assignment to a controller that has been unplugged looks like this.
    EXPECT_EQ(dialog.itemOf(devices), none) << "a controller not found shows None";
    EXPECT_EQ(dialog.deviceList(0)->currentIndex(), 0) << "numpad";
    EXPECT_EQ(dialog.deviceList(1)->currentIndex(), none);
}

TEST_F(InputDialogTest, ADeviceIsNeverOnTwoPorts)
{
    struct Case {
        int answer;
        int port1, port2;
    };
    // The numpad starts on port 1 and is chosen for port 2. Yes moves it, leaving port 1 with
    // none; No takes the new choice back, so port 1 keeps it and port 2 stays empty.
    for (const Case c : {Case{MSG_YES, JOYSTICK_PORT_NONE, KEYSET_NUMPAD}, Case{MSG_NO, KEYSET_NUMPAD, JOYSTICK_PORT_NONE}}) {
        SCOPED_TRACE(c.answer == MSG_YES ? "yes" : "no");
        GuiTest_asked.clear();
        GuiTest_answer = c.answer;
        CJoystickDlg dialog;
        GuiTest_Choose(dialog, 1177, 0);   // numpad on port 2 too
        ASSERT_EQ(GuiTest_asked.size(), 1u);
        EXPECT_NE(GuiTest_asked[0].find("port 1.\nAre you sure you want to use it on port 2?"), std::string::npos);
        EXPECT_EQ(dialog.port(0), c.port1);
        EXPECT_EQ(dialog.port(1), c.port2);
        // The lists must show what the dialog holds. After Yes the list of port 1 has to move to
        // None by itself, and after No the list of port 2 has to go back to None.
        EXPECT_EQ(dialog.deviceList(0)->currentIndex(), dialog.itemOf(c.port1));
        EXPECT_EQ(dialog.deviceList(1)->currentIndex(), dialog.itemOf(c.port2));
    }
    GuiTest_asked.clear();
    CJoystickDlg dialog;
    const int none = dialog.itemOf(JOYSTICK_PORT_NONE);
    // Port 1 gives up the numpad first, then port 2 is set to the same None. A check for
    // duplicates that did not leave None out would ask here.
    GuiTest_Choose(dialog, 1176, none);
    GuiTest_Choose(dialog, 1177, none);
    EXPECT_TRUE(GuiTest_asked.empty()) << "None is taken on any number of ports";
}

TEST_F(InputDialogTest, CompactJoystickDialogShowsOnePortAtATime)
{
    // The flag is set before the dialog is built, since the constructor decides between one list
    // per port and the single list 1174 with a port chooser, 1173.
    g_screenState |= SCREEN_COMPACT_DIALOGS;
    g_inputJoyAutofireSticks = 0;
    HostSettings_Apply();
    {
        CJoystickDlg dialog;
        EXPECT_EQ(dialog.findChild<QWidget *>("1176"), nullptr) << "no list per port";
        auto *list = GuiTest_Control<QComboBox>(dialog, 1174);
        auto *autofire = GuiTest_Control<QCheckBox>(dialog, 1175);
        const int none = dialog.itemOf(JOYSTICK_PORT_NONE);
        EXPECT_EQ(list->currentIndex(), 0) << "it opens on port 1, the numpad";
        GuiTest_Choose(dialog, 1173, 2);
        EXPECT_EQ(list->currentIndex(), none) << "port 3 has nothing";
        GuiTest_Choose(dialog, 1174, 3);   // keyset B on port 3
        // The box acts on the port chosen in 1173, at this moment port 3. The choice has to be
        // kept while other ports are shown, because it is checked again after OK.
        autofire->click();
        EXPECT_EQ(dialog.port(2), KEYSET_B);
        GuiTest_Choose(dialog, 1173, 0);
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_FALSE(autofire->isChecked()) << "the box follows the port";
        GuiTest_Choose(dialog, 1174, 3);   // keyset B again, now on port 1: asked, and port 3 gives it up
        ASSERT_EQ(GuiTest_asked.size(), 1u);
        EXPECT_EQ(dialog.port(0), KEYSET_B);
        EXPECT_EQ(dialog.port(2), JOYSTICK_PORT_NONE);
        dialog.accept();
    }
    // Bit 2 is port 3, as bits count from 0. Autofire belongs to the port and not to the device,
    // so it stays there although keyset B has moved to port 1.
    EXPECT_EQ(g_inputJoyAutofireSticks, 1 << 2);
    EXPECT_EQ(HostJoystick_PortAssignment(0), KEYSET_B);
    // The flag is global, so it is taken back here; a later joystick dialog would otherwise be
    // built without its list per port.
    g_screenState &= ~SCREEN_COMPACT_DIALOGS;
    HostSettings_Apply();
}

TEST_F(InputDialogTest, KeyPromptTakesOnlyNamedKeys)
{
    // The prompt gets a virtual key and its flags, and key is the code the keyset stores. An
    // expected 0 covers two things: a key that clears the position and a key that has no name and
    // cannot be used.
    struct Case {
        const char *name;
        int vk;
        uint32_t flags;
        int key;
    };
    const Case cases[] = {
        {"Esc clears", VK_ESCAPE, 0, 0},
        {"Scroll Lock clears", VK_SCROLL, 0, 0},
        {"left Shift", VK_SHIFT, 0, 0x10},
        {"right Shift", VK_SHIFT, VKEY_FLAG_RIGHT_SHIFT, 0xA1},
        {"keypad Enter", VK_RETURN, VKEY_FLAG_EXTENDED, 0x5F},
        {"right Ctrl", VK_CONTROL, VKEY_FLAG_EXTENDED, 0xA3},
        {"Page Up", VK_PRIOR, VKEY_FLAG_EXTENDED, 0x21},
        {"extended key without a name", VK_F1, VKEY_FLAG_EXTENDED, 0},
        {"keypad 5 without Num Lock", VK_CLEAR, 0, 0},
        {"letter", 'Q', 0, 'Q'},
        {"apostrophe", 0xDE, 0, 0xDE},
        {"unnamed OEM key", 0xE2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(INPUT_PromptKey(c.vk, c.flags), c.key);
        // Each code the prompt accepts needs a name, because the position's button shows it. A
        // code without one would leave the user with an assignment that cannot be read.
        if (c.key) {
            EXPECT_STRNE(INPUT_KeyName(c.key), "");
        }
    }
    EXPECT_STREQ(INPUT_KeyName(0xA1), "Right Shift");
    EXPECT_STREQ(INPUT_KeyName(0x66), "Num- pad 6");
    // An unknown code gives an empty string and not a null pointer, so callers can put the result
    // into a text without a test.
    EXPECT_STREQ(INPUT_KeyName(0x01), "");
}

TEST_F(InputDialogTest, KeysetKeyAssignment)
{
    for (int i = 0; i < KEYSET_SLOTS; i++)
        g_inputKeysetA[i] = 0;
    g_inputKeysetA[KEYSET_NORTH] = 'W';
    HostSettings_Apply();
    // The emptied keyset with W on North is stored before the snapshot. Without this the later
    // comparison would also count the slots the test cleared itself.
    WriteKeyset(KEYSET_A);
    const auto before = GuiTest_SettingsKeys();
    OPT_dialogHook = pressKey;
    {
        // The dialog edits its own copy of the keys. X is taken by the prompt, yet the global
        // keyset must still hold 0 for Fire after Cancel.
        CKeysetDlg cancelled(nullptr, KEYSET_A);
        g_promptKey = 'X';
        g_promptFlags = 0;
        cancelled.prompt(KEYSET_FIRE);
        cancelled.reject();
        EXPECT_EQ(g_inputKeysetA[KEYSET_FIRE], 0) << "Cancel keeps the keyset";
    }
    CKeysetDlg dialog(nullptr, KEYSET_A);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Configure Keyset A");
    EXPECT_EQ(dialog.button(KEYSET_NORTH)->text(), "North\nW") << "direction and key";
    g_promptKey = 'X';
    dialog.prompt(KEYSET_FIRE);
    EXPECT_EQ(dialog.button(KEYSET_FIRE)->text(), "Fire\nX");
    // A key another position holds is refused and that position named.
    g_promptKey = 'W';
    // South asks for W while North holds it. One message must name North, and South must still be
    // 0: the key is neither moved nor shared.
    dialog.prompt(KEYSET_SOUTH);
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_NE(GuiTest_asked[0].find("(North)"), std::string::npos);
    EXPECT_EQ(dialog.keys()[KEYSET_SOUTH], 0);
    g_promptKey = VK_ESCAPE;
    // Esc empties North, which frees W. Only then can South take it two lines further down, where
    // the same request was refused before.
    dialog.prompt(KEYSET_NORTH);
    EXPECT_EQ(dialog.button(KEYSET_NORTH)->text(), "North\nNone");
    g_promptKey = 'W';
    dialog.prompt(KEYSET_SOUTH);
    dialog.accept();
    EXPECT_EQ(g_inputKeysetA[KEYSET_FIRE], 'X');
    EXPECT_EQ(g_inputKeysetA[KEYSET_SOUTH], 'W');
    EXPECT_EQ(g_inputKeysetA[KEYSET_NORTH], 0);
    // Three positions changed, Fire, South and North, but only two stored keys did, so one stored
    // key carries more than one position.
    EXPECT_EQ(GuiTest_ChangedKeys(before, GuiTest_SettingsKeys()),
              (std::set<std::string>{"inputJoyKeysetA2", "inputJoyKeysetA3"}));

    // The keyset on a port answers to its new keys.
    g_inputState = 0;
    // The lowest byte 0xFE puts keyset A on port 1. The joystick layer is initialised again after
    // it so that the new assignment is the one being read.
    g_inputJoySticks = static_cast<int>(0x7F7F7FFEu);
    HostSettings_Apply();
    HostJoystick_Initialise(true);
    EXPECT_TRUE(HostKeyboard_OnKeyDown('X', 0));
    // The trigger is active low, as on the hardware: 0 means pressed. X, the new Fire key, is held
    // down here.
    EXPECT_EQ(HostKeyboard_KeysetTrigger(KEYSET_A), 0);
    EXPECT_TRUE(HostKeyboard_OnKeyDown('W', 0));
    FrameInput input;
    HostJoystick_ReadAll(input);
    // The direction bits are active low too. 0x0D is binary 1101, so only bit 1, down, is pressed,
    // which matches W on South.
    EXPECT_EQ(input.stick[0], 0x0D);
    // Key state lives in the keyboard layer and outlasts the test, so both keys are let go again.
    HostKeyboard_OnKeyUp('X', 0);
    HostKeyboard_OnKeyUp('W', 0);
}

TEST_F(InputDialogTest, KeyboardTemplateIsReadIntoTheWorkingTableAndGoesLiveAtOk)
{
    const std::string dir = TANDIVO_GUI_TEST_DIR;
    // An entry of -1 means that the key has no mapping. The table is filled, given one entry and
    // saved, then emptied again, so a 0x06 seen later can only have come from the file.
    std::fill(std::begin(HostKeyboard_template), std::end(HostKeyboard_template), -1);
    HostKeyboard_template[0x41] = 0x06;
    ASSERT_TRUE(HostKeyboard_WriteTemplate((dir + "/map.a8k").c_str(), "test map"));
    std::fill(std::begin(HostKeyboard_template), std::end(HostKeyboard_template), -1);
    {
        std::ofstream bad(dir + "/bad.a8k", std::ios::binary);
        // Two bytes are too few for a template, so reading the file must fail and the dialog must
        // fall back to None.
        bad << "A8";
    }
    std::snprintf(g_fileTemplate, sizeof g_fileTemplate, "%s", "old.a8k");
    HostSettings_Apply();
    WriteSettings();
    const auto before = GuiTest_SettingsKeys();
    // Setting the text from code does not make a QLineEdit emit editingFinished, and that signal
    // is what makes the dialog read the file. It is therefore sent by hand.
    auto enter = [](QWidget &d, const std::string &name) {
        auto *field = GuiTest_Control<QLineEdit>(d, 1305);
        field->setText(QString::fromStdString(name));
        emit field->editingFinished();
    };

    CKeyboardDlg dialog;
    auto *use = GuiTest_Control<QCheckBox>(dialog, 1308);
    EXPECT_FALSE(use->isEnabled()) << "no template named";
    enter(dialog, dir + "/bad.a8k");
    ASSERT_EQ(GuiTest_asked.size(), 1u);
    EXPECT_EQ(GuiTest_asked[0], "Read keyboard template failed.");
    EXPECT_EQ(GuiTest_Control<QLineEdit>(dialog, 1305)->text(), "None");
    EXPECT_FALSE(use->isEnabled());
    EXPECT_STREQ(g_fileTemplate, "old.a8k") << "the live name stays until OK";

    enter(dialog, dir + "/map.a8k");
    EXPECT_EQ(GuiTest_Control<QLabel>(dialog, 1307)->text(), "test map");
    EXPECT_EQ(dialog.table()[0x41], 0x06);
    // Reading the file fills only the dialog's working table. If the live one changed now, Cancel
    // would have no way to keep the old mapping.
    EXPECT_EQ(HostKeyboard_template[0x41], -1) << "the live template waits for OK";
    ASSERT_TRUE(use->isEnabled());
    use->setChecked(true);
    dialog.accept();
    EXPECT_EQ(HostKeyboard_template[0x41], 0x06);
    EXPECT_EQ(std::string(g_fileTemplate), dir + "/map.a8k");
    EXPECT_TRUE(g_inputState & INPUT_KEY_TEMPLATE);
    // OK stores the file's name and the flag that switches the template on. The table itself is no
    // setting; its contents stay in the file.
    EXPECT_EQ(GuiTest_ChangedKeys(before, GuiTest_SettingsKeys()), (std::set<std::string>{"fileTemplate", "inputState"}));
    // Template, flag and key table are global. Left on, they would change what keys type in later
    // tests.
    g_inputState &= ~INPUT_KEY_TEMPLATE;
    HostSettings_Apply();
    std::fill(std::begin(HostKeyboard_template), std::end(HostKeyboard_template), -1);
}

TEST_F(InputDialogTest, TemplateEditorWritesATemplateTheKeyboardUses)
{
    const std::string dir = TANDIVO_GUI_TEST_DIR;
    CMD_fileDialogHook = GuiTest_ChooseFile;
    std::array<int, 256> table;
    table.fill(-1);
    // A table entry is an Atari key code with its modifiers: 0x80 is Control, 0x40 is Shift, and
    // 0x06 is the plus key, so 0x86 is Control and plus.
    table['A'] = 0x86;   // Control and "+"
    {
        // The editor works directly on the table passed in, as the checks of table['Q'] and
        // table['A'] show without any OK. The table therefore has to outlive the editor.
        CKeyTemplateDlg editor(nullptr, "None", "", table);
        auto *pc = GuiTest_Control<QComboBox>(editor, 1279);
        auto *atari = GuiTest_Control<QComboBox>(editor, 1281);
        auto *control = GuiTest_Control<QCheckBox>(editor, 1283);
        auto *shift = GuiTest_Control<QCheckBox>(editor, 1284);
        ASSERT_EQ(pc->count(), 72);
        ASSERT_EQ(atari->count(), 54);
        EXPECT_EQ(pc->currentText(), "ESC") << "the editor opens on the first PC key";
        EXPECT_EQ(atari->currentText(), "NONE");
        EXPECT_FALSE(control->isEnabled());
        EXPECT_EQ(GuiTest_Control<QLabel>(editor, 1285)->text(), "[27]");

        // Rows are found by the virtual key stored as their data, so the test does not depend on
        // the order of the list. Choosing the row must load its entry into the other controls.
        pc->setCurrentIndex(pc->findData('A'));
        EXPECT_EQ(atari->currentText(), "+");
        EXPECT_TRUE(control->isChecked());
        EXPECT_FALSE(shift->isChecked());

        // PC "q" becomes Shift + Atari ESC; PC "a" is cleared.
        pc->setCurrentIndex(pc->findData('Q'));
        // Atari code 28 is ESC, and the Shift box adds 0x40, so the entry becomes 0x1C | 0x40 =
        // 0x5C. Each control writes to the table at once.
        GuiTest_Choose(editor, 1281, atari->findData(28));
        shift->click();
        EXPECT_EQ(table['Q'], 28 | 0x40);
        pc->setCurrentIndex(pc->findData('A'));
        GuiTest_Choose(editor, 1281, atari->findData(-1));
        EXPECT_EQ(table['A'], -1);
        EXPECT_FALSE(control->isEnabled()) << "NONE has no modifiers";
        ASSERT_TRUE(editor.modified());

        // OK with unsaved edits asks; No keeps the editor.
        GuiTest_answer = MSG_NO;
        // Answering No makes accept return without finishing the dialog, so its result is still 0
        // and the edits are still there to be saved.
        editor.accept();
        ASSERT_EQ(GuiTest_asked.size(), 1u);
        EXPECT_EQ(GuiTest_asked[0].rfind("You have made changes to the keyboard template but did not save it.", 0), 0u);
        EXPECT_EQ(editor.result(), 0);

        // The folder does not exist, so writing fails. The editor must stay marked as modified, or
        // the next OK would drop the edits without asking.
        GuiTest_chosenFile = dir + "/no-such-folder/edited.a8k";
        EXPECT_FALSE(editor.save());
        EXPECT_EQ(GuiTest_asked.back(), "Save keyboard template failed.");
        EXPECT_TRUE(editor.modified());
        // The text of this field is saved in the file as its description; the keyboard dialog
        // shows it again below in label 1307.
        GuiTest_Control<QLineEdit>(editor, 0)->setText("edited");
        GuiTest_chosenFile = dir + "/edited.a8k";
        ASSERT_TRUE(editor.save());
        EXPECT_FALSE(editor.modified());
        editor.accept();
        EXPECT_EQ(editor.result(), QDialog::Accepted);
        EXPECT_EQ(editor.name(), "./edited.a8k");
    }

    // The keyboard dialog takes the saved file, and the keyboard follows it.
    CKeyboardDlg dialog;
    auto *field = GuiTest_Control<QLineEdit>(dialog, 1305);
    field->setText("./edited.a8k");
    emit field->editingFinished();
    EXPECT_EQ(GuiTest_Control<QLabel>(dialog, 1307)->text(), "edited");
    GuiTest_Control<QCheckBox>(dialog, 1308)->setChecked(true);
    dialog.accept();
    EXPECT_EQ(HostKeyboard_template['Q'], 28 | 0x40);
    EXPECT_EQ(HostKeyboard_template['A'], -1);
    // Takes out any code still waiting, so that the next fetch returns what Q produces and nothing
    // older.
    HostKeyboard_FetchKeyCode();
    EXPECT_TRUE(HostKeyboard_OnKeyDown('Q', 0));
    EXPECT_EQ(HostKeyboard_FetchKeyCode(), 28 | 0x40) << "Q types Shift+Esc";
    HostKeyboard_OnKeyUp('Q', 0);
    g_inputState &= ~INPUT_KEY_TEMPLATE;
    HostSettings_Apply();
    std::fill(std::begin(HostKeyboard_template), std::end(HostKeyboard_template), -1);
    CMD_fileDialogHook = nullptr;
}
