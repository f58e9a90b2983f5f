// The option dialogs: OK writes exactly the settings that changed, Cancel
// leaves everything as it was, the palette preview and its undo, the sound
// dialog's rate rules, the graphics mode rows and the log viewer.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "atari.h"
#include "commands.h"
#include "devices.h"
#include "display.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "log.h"
#include "messages.h"
#include "optiondialogs.h"
#include "palette.h"
#include "settings.h"

namespace {

std::vector<std::string> g_asked;
int g_answer = MSG_OK;

// Records the text and returns the preset button, so a question from a dialog never waits for a
// user. The second argument is ignored.
int answer(const std::string &text, int)
{
    g_asked.push_back(text);
    return g_answer;
}

class OptionDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        GuiTest_FreshSettings(testing::UnitTest::GetInstance()->current_test_info()->name());
        // Writes the settings once, so that a test which compares keys without writing first, such
        // as CancelChangesNothing, has a file to start from.
        WriteSettings();
        g_asked.clear();
        g_answer = MSG_OK;
        MSG_answerHook = answer;
    }
    void TearDown() override
    {
        MSG_answerHook = nullptr;
        OPT_dialogHook = nullptr;
        CMD_fileDialogHook = nullptr;
    }
};

} // namespace

TEST_F(OptionDialogTest, LogViewerShowsTheLogAsItWasWhenOpened)
{
    Log_Clear();   // a line from an earlier run would look written before the viewer opened
    Log_Print("Option dialog test marker %d", 4711);
    // The viewer takes its text when it is built: the line printed next must be missing here, but
    // present in the viewer the command opens further down.
    CErrorLogDlg dialog;
    Log_Print("Written after the viewer opened");
    const QString text = dialog.logText()->toPlainText();
    EXPECT_TRUE(text.contains("Option dialog test marker 4711"));
    EXPECT_FALSE(text.contains("Written after the viewer opened"));
    EXPECT_FALSE(text.contains('\r'));
    EXPECT_TRUE(dialog.logText()->isReadOnly());
    EXPECT_EQ(dialog.windowTitle(), "Log File");

    // The menu command opens the same viewer.
    static bool opened;
    // Static, so that the lambda can use it without a capture. It is reset by hand because a
    // static keeps its value when the test is repeated in one process.
    opened = false;
    OPT_dialogHook = [](QDialog &d) {
        auto *log = d.findChild<QPlainTextEdit *>("1221");
        opened = log && log->toPlainText().contains("Written after the viewer opened");
        return 1;
    };
    OPT_ShowLog(nullptr);
    EXPECT_TRUE(opened);
}

TEST_F(OptionDialogTest, AboutBoxAlternatesItsIcons)
{
    // The choice carries over from one dialog to the next, so three are compared in a row, without
    // assuming which icon the first one gets.
    CAboutDlg first, second, third;
    EXPECT_NE(first.iconIndex(), second.iconIndex());
    EXPECT_EQ(first.iconIndex(), third.iconIndex());
    EXPECT_EQ(first.windowTitle(), QString("About Tandivo 4.1\u00DF"));
}

TEST_F(OptionDialogTest, AboutBoxShowsNoWebAddress)
{
    CAboutDlg about;
    for (const QLabel *label : about.findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains("://")) << label->text().toStdString();
}

// Each case edits some controls; OK must write exactly `keys`.
TEST_F(OptionDialogTest, OkWritesExactlyTheChangedKeys)
{
    // prepare sets the globals before the baseline file is written, make builds the dialog from
    // them and edit plays the user. An empty set of keys means that OK must write nothing.
    struct Case {
        const char *name;
        std::function<void()> prepare;
        std::function<COptionDlg *()> make;
        std::function<void(QWidget &)> edit;
        std::set<std::string> keys;
    };
    // Some keys follow from another control: going from 44100 to 11025 Hz also raises soundUpdate
    // from 1 to 4. "LPR %S" differs from the stored command in case alone, which counts as
    // unchanged. The palette case types -5 and 300, which end up as 0 and 255; black starts at 20,
    // so that 0 is a real change.
    const Case cases[] = {
        {"sound rate and mute", [] {
             g_soundRate = 44100;
             g_soundUpdate = 1;
             g_soundState = SOUND_WAVEOUT | SOUND_PRIORITY;
             HostSettings_Apply();
         },
         [] { return new CSoundDlg; },
         [](QWidget &d) {
             GuiTest_Choose(d, 1129, 1);   // 11 025 Hz
             GuiTest_Control<QCheckBox>(d, 1138)->setChecked(true);
         },
         {"soundRate", "soundUpdate", "soundState"}},
        {"sound volume only", [] { g_soundVolume = -20; }, [] { return new CSoundDlg; },
         [](QWidget &d) { GuiTest_Control<QSlider>(d, 1120)->setValue(50); }, {"soundVolume"}},
        {"performance speed and refresh", [] {}, [] { return new CPerformanceDlg; },
         [](QWidget &d) {
             GuiTest_Choose(d, 1479, 4);   // 50 %
             GuiTest_TypeNumber(d, 1475, "3");
         },
         {"miscRefreshRate", "miscSpeedPercent"}},
        {"performance run-ahead and rewind", [] {}, [] { return new CPerformanceDlg; },
         [](QWidget &d) {
             for (auto [name, text] : {std::pair{"runAheadFrames", "2"}, {"rewindSeconds", "120"}, {"rewindMemoryMb", "64"}}) {
                 // These boxes are looked up by object name and not by number. interpretText turns
                 // the text placed in the inner line edit into the box's value, as confirming
                 // typed input would.
                 auto *field = d.findChild<QSpinBox *>(name);
                 ASSERT_NE(field, nullptr) << name;
                 field->findChild<QLineEdit *>()->setText(text);
                 field->interpretText();
             }
         },
         {"runAheadFrames", "rewindSeconds", "rewindMemoryMb"}},
        {"performance bit", [] {}, [] { return new CPerformanceDlg; },
         [](QWidget &d) { GuiTest_Control<QCheckBox>(d, 1489)->setChecked(!GuiTest_Control<QCheckBox>(d, 1489)->isChecked()); },
         {"miscState"}},
        {"settings basic and print command", [] { std::strcpy(PDEV_printCommand, "lpr %s"); },
         [] { return new CSettingsDlg; },
         [](QWidget &d) {
             GuiTest_Control<QCheckBox>(d, 1044)->setChecked(!GuiTest_Control<QCheckBox>(d, 1044)->isChecked());
             auto *print = GuiTest_Control<QLineEdit>(d, 1050);
             // setText emits no editingFinished, so the signal is sent by hand for the dialog to
             // take over the text.
             print->setText("");
             emit print->editingFinished();
         },
         {"sysDisableBasic", "sysPrintCommand"}},
        {"settings print command in other case", [] { std::strcpy(PDEV_printCommand, "lpr %s"); },
         [] { return new CSettingsDlg; },
         [](QWidget &d) {
             auto *print = GuiTest_Control<QLineEdit>(d, 1050);
             print->setText("LPR %S");
             emit print->editingFinished();
         },
         {}},
        {"graphics stretch and cursor", [] {}, [] { return new CGraphicsDlg; },
         [](QWidget &d) {
             GuiTest_Choose(d, 1099, STRETCH_SCANLINES);
             GuiTest_Control<QCheckBox>(d, 1097)->setChecked(!GuiTest_Control<QCheckBox>(d, 1097)->isChecked());
         },
         {"screenStretchMode", "screenState"}},
        {"graphics picture scaling", [] {}, [] { return new CGraphicsDlg; },
         [](QWidget &d) {
             GuiTest_Choose(d, 1130, SCALING_STRETCH);
             GuiTest_Control<QCheckBox>(d, 1131)->setChecked(true);
             GuiTest_Control<QCheckBox>(d, 1132)->setChecked(true);
         },
         {"screenScaling", "screenSmoothScaling", "screenCrtLook"}},
        {"palette levels", [] {
             g_miscState &= ~MISC_EXTERNAL_PALETTE;
             HostSettings_Apply();
             PALETTE_black = 20;
         }, [] { return new CPaletteDlg; },
         [](QWidget &d) {
             GuiTest_TypeNumber(d, 1520, "-5");
             GuiTest_TypeNumber(d, 1521, "300");
         },
         {"screenColorBlack", "screenColorWhite"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Has to sit between prepare and the snapshot; otherwise the prepared values would
        // themselves show up as changed keys.
        WriteSettings();
        const auto before = GuiTest_SettingsKeys();
        std::unique_ptr<COptionDlg> dialog(c.make());
        c.edit(*dialog);
        dialog->accept();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        // Compared twice: the file shows which keys really changed on disk, the written list which
        // keys the dialog reports.
        EXPECT_EQ(GuiTest_ChangedKeys(before, GuiTest_SettingsKeys()), c.keys);
        EXPECT_EQ(std::set<std::string>(dialog->written.begin(), dialog->written.end()), c.keys);
    }
    // The last print command case stored lpr %s and typed LPR %S, so the old spelling must have
    // survived.
    EXPECT_STREQ(PDEV_printCommand, "lpr %s");
    EXPECT_EQ(PALETTE_black, 0);
    EXPECT_EQ(PALETTE_white, 255);
}

TEST_F(OptionDialogTest, CancelChangesNothing)
{
    const std::function<COptionDlg *()> makers[] = {
        [] { return new CSoundDlg; },     [] { return new CPerformanceDlg; }, [] { return new CSettingsDlg; },
        [] { return new CGraphicsDlg; },  [] { return new CPaletteDlg; },
    };
    // One colour stands for the whole table. It is compared because the palette preview changes
    // the table before OK.
    const uint32_t table = PALETTE_table[0x0F];
    const auto before = GuiTest_SettingsKeys();
    const int misc = g_miscState, screen = g_screenState, sound = g_soundState;
    for (const auto &make : makers) {
        std::unique_ptr<COptionDlg> dialog(make());
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        GuiTest_ChangeEveryControl(*dialog);
        dialog->reject();
        EXPECT_FALSE(dialog->changed);
    }
    EXPECT_EQ(GuiTest_SettingsKeys(), before);
    // Cancel has to undo previews as well as drop pending values, so the globals are compared in
    // addition to the file.
    EXPECT_EQ(g_miscState, misc);
    EXPECT_EQ(g_screenState, screen);
    EXPECT_EQ(g_soundState, sound);
    EXPECT_EQ(PALETTE_table[0x0F], table);
}

TEST_F(OptionDialogTest, PalettePreviewFollowsTheFieldsAndCancelRestoresIt)
{
    // With the external file and the adjustment both off, the table depends on the three levels
    // alone and can be compared with what PALETTE_Generate makes.
    g_miscState &= ~(MISC_EXTERNAL_PALETTE | MISC_PALETTE_ADJUST);
    HostSettings_Apply();
    PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
    uint32_t original[256];
    std::memcpy(original, PALETTE_table, sizeof original);

    // PALETTE_Generate writes straight into PALETTE_table, so the expected colours are generated,
    // copied out and the original put back. Without that last step the preview check would pass
    // even if typing had no effect.
    PALETTE_Generate(40, 200, PALETTE_shift);
    uint32_t expected[256];
    std::memcpy(expected, PALETTE_table, sizeof expected);
    std::memcpy(PALETTE_table, original, sizeof original);

    {
        CPaletteDlg dialog;
        GuiTest_TypeNumber(dialog, 1520, "40");
        GuiTest_TypeNumber(dialog, 1521, "200");
        EXPECT_EQ(std::memcmp(PALETTE_table, expected, sizeof expected), 0) << "the preview is the new palette";
        dialog.reject();
    }
    EXPECT_EQ(std::memcmp(PALETTE_table, original, sizeof original), 0) << "Cancel restores the old palette";

    // A value typed and confirmed directly with OK is both written and shown.
    {
        CPaletteDlg dialog;
        GuiTest_TypeNumber(dialog, 1520, "40");
        // The number goes into the inner line edit, and no Enter or change of focus confirms it,
        // so accept() has to take it over. The dialog is shown first so that the field can get the
        // focus.
        auto *white = GuiTest_Control<QSpinBox>(dialog, 1521);
        dialog.show();
        white->setFocus();
        white->findChild<QLineEdit *>()->setText("200");
        dialog.accept();
        EXPECT_EQ(PALETTE_white, 200);
    }
    EXPECT_EQ(std::memcmp(PALETTE_table, expected, sizeof expected), 0);
}

TEST_F(OptionDialogTest, UnreadablePaletteFileFallsBackToTheGeneratedPalette)
{
    const std::string path = std::string(TANDIVO_GUI_TEST_DIR) + "/short.act";
    // 100 bytes are too few for 256 colours of 3 bytes each, which make the 768.
    std::ofstream(path, std::ios::binary) << std::string(100, '\x40');   // 768 bytes expected
    g_miscState &= ~MISC_EXTERNAL_PALETTE;
    HostSettings_Apply();
    std::strcpy(PALETTE_file, "None");
    static std::string chosen;
    chosen = path;
    CMD_fileDialogHook = [](bool, const std::string &, const std::string &, const std::string &,
                            const std::string &) { return chosen; };

    CPaletteDlg dialog;
    auto *external = GuiTest_Control<QCheckBox>(dialog, 1536);
    EXPECT_FALSE(external->isEnabled()) << "no file yet";
    GuiTest_Control<QPushButton>(dialog, 1533)->click();
    EXPECT_EQ(GuiTest_Control<QLineEdit>(dialog, 1534)->text().toStdString(), path);
    ASSERT_TRUE(external->isEnabled());
    // Choosing a file just fills in its name; reading it, and so the error message, waits until
    // the check box is ticked.
    EXPECT_TRUE(g_asked.empty());

    external->setChecked(true);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0], "Read the external palette operation failed.");
    EXPECT_EQ(GuiTest_Control<QLineEdit>(dialog, 1534)->text(), "None");
    EXPECT_FALSE(external->isChecked());
    uint32_t generated[256];
    // The copy has to come first, since PALETTE_Generate overwrites the very table being tested.
    std::memcpy(generated, PALETTE_table, sizeof generated);
    PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
    EXPECT_EQ(std::memcmp(generated, PALETTE_table, sizeof generated), 0);
    dialog.reject();
}

TEST_F(OptionDialogTest, SoundRateClampsTheUpdateDivisor)
{
    Morvante_tvSystem = TV_PAL;
    g_soundRate = 44100;
    g_soundUpdate = 1;
    HostSettings_Apply();
    CSoundDlg dialog;
    GuiTest_Choose(dialog, 1129, 1);   // 11 025 Hz
    // The divisor rises from 1 to 4, the factor between the two rates: 44100 / 11025 = 4.
    EXPECT_EQ(GuiTest_Control<QSpinBox>(dialog, 1131)->value(), 4);
    // binder.copy gives the value pending in the dialog, not the global. The rules can thus be
    // checked step by step, and the reject at the end discards the result.
    EXPECT_EQ(dialog.binder.copy(SettingId::soundState) & SOUND_PRIORITY, SOUND_PRIORITY);
    GuiTest_Choose(dialog, 1129, 3);   // 22 050 Hz
    EXPECT_EQ(dialog.binder.copy(SettingId::soundState) & SOUND_PRIORITY, 0);
    GuiTest_TypeNumber(dialog, 1131, "500");
    // The limit applies to the pending value and to the text in the field, so after typing 500
    // both must say 312.
    EXPECT_EQ(dialog.binder.copy(SettingId::soundUpdate), 312);
    EXPECT_EQ(GuiTest_Control<QSpinBox>(dialog, 1131)->text(), "312");

    // Digitized effects only at quality 1, latency only for DirectSound.
    GuiTest_TypeNumber(dialog, 1136, "1");
    EXPECT_TRUE(GuiTest_Control<QCheckBox>(dialog, 1128)->isEnabled());
    GuiTest_TypeNumber(dialog, 1136, "3");
    EXPECT_FALSE(GuiTest_Control<QCheckBox>(dialog, 1128)->isEnabled());
    GuiTest_Choose(dialog, 1122, 1);
    EXPECT_TRUE(GuiTest_Control<QSpinBox>(dialog, 1124)->isEnabled());
    GuiTest_Choose(dialog, 1122, 0);
    EXPECT_FALSE(GuiTest_Control<QSpinBox>(dialog, 1124)->isEnabled());
    dialog.reject();
}

TEST_F(OptionDialogTest, GraphicsModeRowsAskBeforeClippedModes)
{
    DISPLAY_usableModes = SCREEN_FULL_MODES;
    // One word packs the class in use, the window size and the full-screen mode. The choice of the
    // inactive class is remembered, so row 6 is unchecked although its mode is set.
    g_screenState = SCREEN_WINDOWED | SCREEN_WINDOW_336x240 | SCREEN_FULL_640x480;
    HostSettings_Apply();
    CGraphicsDlg dialog;
    EXPECT_TRUE(dialog.rowButton(10)->isChecked());
    EXPECT_FALSE(dialog.rowButton(6)->isChecked()) << "full screen is not the active class";

    g_answer = MSG_CANCEL;
    dialog.chooseRow(0);   // 320x200, clipped
    EXPECT_EQ(g_asked.size(), 1u);
    // A refused question leaves the pending state equal to the global one and the old row
    // selected.
    EXPECT_EQ(dialog.binder.copy(SettingId::screenState), g_screenState);
    EXPECT_TRUE(dialog.rowButton(10)->isChecked());

    g_answer = MSG_OK;
    dialog.chooseRow(0);
    // The class and the full-screen mode change, while the window size 336x240 is kept. In the
    // same way, choosing 672x480 in a window below keeps 320x200.
    const int chosen = SCREEN_FULLSCREEN | SCREEN_WINDOW_336x240 | SCREEN_FULL_320x200;
    EXPECT_EQ(dialog.binder.copy(SettingId::screenState), chosen);
    EXPECT_TRUE(dialog.rowButton(0)->isChecked());
    EXPECT_FALSE(dialog.rowButton(10)->isChecked());
    EXPECT_EQ(GuiTest_Control<QLabel>(dialog, 1104)->text(), "320x200");
    EXPECT_EQ(GuiTest_Control<QLabel>(dialog, 1101)->text(), "clipped");

    dialog.chooseRow(0);   // already the selected full-screen mode
    // Still two: one question that was refused and one that was accepted.
    EXPECT_EQ(g_asked.size(), 2u);
    dialog.chooseRow(11);   // 672x480 in a window is as fast as any size: no question
    EXPECT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(dialog.binder.copy(SettingId::screenState), SCREEN_WINDOWED | SCREEN_WINDOW_672x480 | SCREEN_FULL_320x200);
    dialog.reject();
}

TEST_F(OptionDialogTest, CompactGraphicsDialogListsTheUsableModes)
{
    // Two usable full-screen modes and two window sizes give four entries, so a list index is not
    // a row number: 336x240 is row 10 in the full dialog but index 2 here.
    DISPLAY_usableModes = SCREEN_FULL_320x200 | SCREEN_FULL_640x480;
    g_screenState = SCREEN_WINDOWED | SCREEN_WINDOW_336x240 | SCREEN_FULL_640x480 | SCREEN_COMPACT_DIALOGS;
    HostSettings_Apply();
    CGraphicsDlg dialog;
    EXPECT_EQ(dialog.rowButton(0), nullptr) << "no radio buttons";
    auto *list = GuiTest_Control<QComboBox>(dialog, 1109);
    ASSERT_EQ(list->count(), 4);
    const std::vector<std::string> names = {"320x200x256 full screen", "640x480x256 full screen", "336x240 Windowed",
                                            "672x480 Windowed"};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(list->itemText(i).toStdString(), names[static_cast<std::size_t>(i)]);
    EXPECT_EQ(list->currentIndex(), 2) << "the window size of the active class";

    GuiTest_Choose(dialog, 1109, 0);   // 320x200 asks as its radio button does
    EXPECT_EQ(g_asked.size(), 1u);
    // The compact flag lives in the same word and has to survive the change of mode.
    EXPECT_EQ(dialog.binder.copy(SettingId::screenState),
              SCREEN_FULLSCREEN | SCREEN_WINDOW_336x240 | SCREEN_FULL_320x200 | SCREEN_COMPACT_DIALOGS);
    EXPECT_EQ(list->currentIndex(), 0);
    GuiTest_Choose(dialog, 1109, 1);
    EXPECT_EQ(dialog.binder.copy(SettingId::screenState) & SCREEN_FULL_MODES, SCREEN_FULL_640x480);
    dialog.reject();
    g_screenState &= ~SCREEN_COMPACT_DIALOGS;
    HostSettings_Apply();
}

TEST_F(OptionDialogTest, RequestedRateNotOfferedByTheModeIsStoredAsZero)
{
    DISPLAY_usableModes = SCREEN_FULL_MODES;
    g_screenState = SCREEN_FULLSCREEN | SCREEN_WINDOW_336x240 | SCREEN_FULL_640x480;
    HostSettings_Apply();
    // 75 goes into the file before the dialog opens, so the 0 found afterwards must come from OK.
    // The test picks a mode and never edits the rate; it is dropped because the new mode lacks it.
    g_screenRequestRate = 75;
    WriteSettings();
    CGraphicsDlg dialog;
    dialog.chooseRow(8);   // 800x600: the probe offers no 75 Hz there
    dialog.accept();
    EXPECT_EQ(g_screenRequestRate, 0);
    EXPECT_EQ(GuiTest_SettingsKeys()["screenRequestRate"], "0");
    EXPECT_TRUE(dialog.changed);
}
