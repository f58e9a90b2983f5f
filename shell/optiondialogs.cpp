/*
 * Builds the emulator's option dialogs, log viewer and about box in Qt and runs them for the menu
 * commands at the end. A settings dialog binds globals to a DialogBinder, whose working copies the
 * controls edit. OK passes through COptionDlg::accept, which asks confirm, lets the binder write
 * the copies back and then calls committed. Cancel leaves the bound globals alone, though the
 * palette dialog must also restore the live colour table it previewed into. The two advanced
 * dialogs bind to their parent's working copies, so their OK is provisional until the parent's.
 * Work too large for a commit callback, such as restarting the machine, display or sound, waits
 * until the dialog has closed.
 */
#include "optiondialogs.h"
#include "rewind.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "atari.h"
#include "commands.h"
#include "devices.h"
#include "display.h"
#include "emuloop.h"
#include "hostutil.h"
#include "log.h"
#include "mainframe.h"
#include "messages.h"
#include "pacing.h"
#include "palette.h"
#include "pokey.h"
#include "rdevice.h"
#include "rtime.h"
#include "settings.h"
#include "soundout.h"
#include "stringids.h"
#include "stringtable.h"

// Handed to each DLG_Run call here, nested advanced dialogs included. It is null until other code
// sets it.
int (*OPT_dialogHook)(QDialog &) = nullptr;

namespace {

constexpr const char *PROGRAM_NAME = "Tandivo 4.1\u00DF";
constexpr int MSG_PALETTE_READ_FAILED = IDS_READ_EXTERNAL_PALETTE_OPERATION;

// Every control carries its control number, so tests and help find it.
bool palMachine() { return Morvante_tvSystem == TV_PAL; }

} // namespace

// --- Log viewer ---

CErrorLogDlg::CErrorLogDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Log File");
    auto *layout = new QVBoxLayout(this);
    text_ = DLG_Numbered(new QPlainTextEdit(this), 1221);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The text is a snapshot taken while the dialog is built, so lines logged while it is open do
    // not appear.
    text_->setPlainText(QString::fromStdString(Log_Snapshot()).replace("\r\n", "\n"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(text_);
    layout->addWidget(buttons);
    // The layout keeps the text's margins and OK's corner distance on resizing.
    setSizeGripEnabled(true);
    // Starts 60 pixels wider and 80 higher than the layout asks for, so that more of the log shows
    // at first.
    resize(sizeHint() + QSize(60, 80));
}

// --- About box ---

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent)
{
    // Kept across dialogs, so the picture alternates: the first box opened takes 0 and shows the
    // computer, the second takes 1 and shows the floppy drive, the third shows the computer again.
    static int nextIcon = 0;
    icon_ = nextIcon;
    nextIcon ^= 1;
    setWindowTitle(QString("About ") + PROGRAM_NAME);
    auto *layout = new QGridLayout(this);
    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(icon_ ? QStyle::SP_DriveFDIcon : QStyle::SP_ComputerIcon).pixmap(32));
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(new QLabel(QString::fromStdString(STRINGS_Format(IDS_LINUX_DESKTOPS, PROGRAM_NAME)), this), 0, 1);
    // Where to read on and where the settings live, in place of a web address.
    auto *where = new QLabel(QString::fromStdString(STRINGS_Format(IDS_HELP_AND_SETTINGS_PLACE, Settings_FilePath().c_str())), this);
    where->setObjectName("where");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where, 1, 1);
    auto *credits = new QPlainTextEdit(this);
    // A null result is tolerated: the credits are then empty rather than built from a null
    // pointer.
    const char *text = STRINGS_Get(IDS_TANDIVO_EMULATES_ATARI_400);
    credits->setPlainText(QString(text ? text : "").replace("\r\n", "\n"));
    credits->setReadOnly(true);
    layout->addWidget(credits, 2, 0, 1, 2);
    layout->addWidget(new QLabel("Emulation core: Morvante 4.1", this), 3, 0, 1, 2);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons, 4, 0, 1, 2);
}

// --- Common ---

void COptionDlg::addButtons()
{
    // Called by the constructors once their controls are in place, so that the buttons come last.
    // It adds to layout(), which is null until a constructor has created a layout on the dialog.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // QDialog::accept and reject are virtual, so these connections reach COptionDlg::accept and,
    // in the palette dialog, CPaletteDlg::reject.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->addWidget(buttons);
}

// The one path by which OK takes effect. The order matters: confirm compares the working copies
// with values not yet overwritten, and committed relies on the list that Commit returns.
void COptionDlg::accept()
{
    // Comes first so that an edit still sitting in the focused field counts in confirm and in the
    // commit.
    binder.CommitFocusedField(this);
    // A refusal leaves the dialog open with its working copies, and nothing has been written.
    if (!confirm())
        return;
    // Holds the keys of the settings written. CGraphicsDlg and CPaletteDlg test whether it is
    // empty, and OPT_Graphics looks at the names in it.
    written = binder.Commit();
    committed();
    QDialog::accept();
}

// --- Atari settings ---

CSettingsDlg::CSettingsDlg(QWidget *parent) : COptionDlg(parent)
{
    setWindowTitle("Atari Settings");
    binder.Bool(SettingId::sysDisableBasic, Morvante_basicDisabled);
    binder.Bool(SettingId::sysEnableSIOPatch, Morvante_sioPatch, Morvante_RepatchOS);
    binder.Bool(SettingId::sysEnableHPatch, Morvante_hPatch, Morvante_RepatchOS);
    binder.Bool(SettingId::sysEnablePPatch, Morvante_pPatch, Morvante_RepatchOS);
    // The R: device is shut down before the system is patched again, so that it is not left
    // running across the change of patch.
    binder.Bool(SettingId::sysEnableRPatch, Morvante_rPatch, [] {
        RDEV_Shutdown();
        Morvante_RepatchOS();
    });
    binder.Int(SettingId::sysHDReadOnly, HDEV_readOnly);
    // Only marks the change. OPT_Settings reads the flag after the dialog has closed and restarts
    // the machine then.
    binder.Bool(SettingId::sysEnableRTime, RTIME_enabled, [this] { changed = true; });
    // Captured by value, because g_miscState already holds the new bits when the callback runs and
    // the old ones could not be read from it.
    const int oldMisc = g_miscState;
    binder.Int(SettingId::miscState, g_miscState, [oldMisc] {
        // Restarts the guard only when the bit goes from off to on; leaving it on or switching it
        // off does not.
        if ((g_miscState & MISC_NO_ATTRACT) && !(oldMisc & MISC_NO_ATTRACT))
            EMU_RestartAttractGuard();
        Settings_ApplyMiscState();
    });
    binder.Text(SettingId::sysPrintCommand, PDEV_printCommand, 255, {"lp %s", true});

    auto *layout = new QVBoxLayout(this);
    // Adds one check box bound to a setting. With bit 0 the box stands for the whole value, as for
    // sysDisableBasic; otherwise it changes only that bit, so that miscState can serve several
    // boxes.
    auto row = [&](int id, const char *text, SettingId key, int bit = 0) {
        QCheckBox *box = DLG_CheckBox(this, id, text);
        layout->addWidget(box);
        binder.check(box, key, bit);
    };
    row(1044, "&Disable BASIC when booting Atari", SettingId::sysDisableBasic);
    row(1045, "Enable &SIO patch for fast disk access", SettingId::sysEnableSIOPatch);
    row(1046, "Enable &H: patch for hard disk devices", SettingId::sysEnableHPatch);
    row(IDC_H_READ_ONLY, "&Use H: devices in Read Only mode", SettingId::sysHDReadOnly);
    row(1048, "Enable &P: patch for printer device", SettingId::sysEnablePPatch);
    row(IDC_ALT_PRINT, "Use alternative print &Command", SettingId::miscState, MISC_ALT_PRINT_COMMAND);
    auto *print = DLG_Numbered(new QLineEdit(this), IDC_PRINT_COMMAND);
    layout->addWidget(print);
    binder.line(print, SettingId::sysPrintCommand);
    row(IDC_R_PATCH, "Enable &R: patch for TCP/IP", SettingId::sysEnableRPatch);
    auto *adv = DLG_Numbered(new QPushButton("&Advanced...", this), 1052);
    layout->addWidget(adv);
    connect(adv, &QPushButton::clicked, this, [this] { advanced(); });
    addButtons();
    // Set after the controls exist, because updateControls looks them up by number. The direct
    // call after Show gives the enabled states a correct start without depending on a change being
    // reported.
    binder.onChange = [this] { updateControls(); };
    binder.Show();
    updateControls();
}

// Works from the pending copies and not the globals, so that the controls follow the boxes before
// OK is pressed.
void CSettingsDlg::updateControls()
{
    const bool p = binder.copy(SettingId::sysEnablePPatch);
    DLG_Control(this, IDC_H_READ_ONLY)->setEnabled(binder.copy(SettingId::sysEnableHPatch));
    DLG_Control(this, IDC_ALT_PRINT)->setEnabled(p);
    // Needs both boxes: with the P: patch off the command stays disabled even if the alternative
    // command is ticked.
    DLG_Control(this, IDC_PRINT_COMMAND)->setEnabled(p && (binder.copy(SettingId::miscState) & MISC_ALT_PRINT_COMMAND));
    DLG_Control(this, IDC_R_PATCH)->setEnabled(RDEV_IsAvailable() == 1);
}

// Passes references to this dialog's working copies. Nothing has to be redrawn afterwards, since
// neither the clock switch nor the miscState bits edited there have a control in this dialog.
void CSettingsDlg::advanced()
{
    CSettingsAdvDlg dialog(this, binder.copy(SettingId::miscState), binder.copy(SettingId::sysEnableRTime));
    DLG_Run(dialog, OPT_dialogHook);
}

// The clock is the one setting here that restarts the machine, so only a change to it asks about a
// running recording. The other settings go through without a question.
bool CSettingsDlg::confirm()
{
    return !binder.differs(SettingId::sysEnableRTime) || ConfirmStopRecording(1, IDS_CHANGE_EMULATED_SYSTEM_SETTINGS);
}

// Both references must outlive the dialog, as the binder writes through them on OK. They belong to
// the caller's binder, which is safely the case while DLG_Run blocks inside advanced.
CSettingsAdvDlg::CSettingsAdvDlg(QWidget *parent, int &misc, int &rtime) : COptionDlg(parent)
{
    setWindowTitle("Advanced Atari Settings");
    // Replaces the binder the base class came with before anything is bound. Bindings made earlier
    // would be lost.
    binder = DialogBinder(false);
    binder.Int(SettingId::miscState, misc);
    binder.Int(SettingId::sysEnableRTime, rtime);
    // One check box of the table below. A row with a bit edits miscState; the row with 0 edits the
    // separate clock value as a whole.
    struct Row {
        int id;
        const char *text;
        int bit;   // 0: the R-Time 8 switch
    };
    static constexpr Row ROWS[] = {
        {1066, "Reboot when &Cartridge is attached/detached", MISC_REBOOT_CARTRIDGE},
        {1067, "Reboot when &Video system is changed", MISC_REBOOT_VIDEO},
        {1073, "Reboot when &BASIC state is changed", MISC_REBOOT_BASIC},
        {1068, "&Turn disk drive off when disk is detached", MISC_DRIVE_OFF_ON_DETACH},
        {1069, "&Do not allow activating attract mode", MISC_NO_ATTRACT},
        {1070, "Enable &R-Time 8 (real time clock)", 0},
    };
    auto *layout = new QVBoxLayout(this);
    for (const Row &row : ROWS) {
        QCheckBox *box = DLG_CheckBox(this, row.id, row.text);
        layout->addWidget(box);
        binder.check(box, row.bit ? SettingId::miscState : SettingId::sysEnableRTime, row.bit);
    }
    addButtons();
    binder.Show();
}

// --- Performance ---

CPerformanceDlg::CPerformanceDlg(QWidget *parent) : COptionDlg(parent)
{
    setWindowTitle("Performance Options");
    // Makes the commit callback for one of the three refresh rates. It takes a pointer, so the
    // rate is read when the callback runs and not when the dialog is built.
    auto afterRate = [](int *rate) {
        return [rate] {
            // Acts only if the new rate equals the one now in force. A rate of 3 then sets the
            // counter to 2, while a rate for a mode not in use leaves the counter alone.
            if (EMU_EffectiveRefreshRate() == *rate)
                g_refreshCounter = *rate - 1;
        };
    };
    binder.Int(SettingId::miscRefreshRate, Morvante_refreshRate, afterRate(&Morvante_refreshRate));
    binder.Int(SettingId::miscRefreshDoubleWnd, g_miscRefreshDoubleWnd, afterRate(&g_miscRefreshDoubleWnd));
    binder.Int(SettingId::miscRefreshFullSpeed, g_miscRefreshFullSpeed, afterRate(&g_miscRefreshFullSpeed));
    // The state before the commit. The callback compares it with the new one, so that sound is
    // stopped or resumed only when full speed really switches, and not when another miscState bit
    // changes.
    const int oldMisc = g_miscState;
    binder.Int(SettingId::miscState, g_miscState, [oldMisc] {
        if ((oldMisc & MISC_FULL_SPEED) && !(g_miscState & MISC_FULL_SPEED))
            SOUNDOUT_Resume();
        else if (!(oldMisc & MISC_FULL_SPEED) && (g_miscState & MISC_FULL_SPEED))
            SOUNDOUT_Stop(false, false);
    });
    // Pacing is set up from the committed percentage and the machine's TV system, and then reset,
    // in that order.
    binder.Int(SettingId::miscSpeedPercent, g_miscSpeedPercent, [] {
        Timer_SetupPacing(g_miscSpeedPercent, palMachine());
        Timer_ResetPacing(false);
    });

    auto *layout = new QGridLayout(this);
    auto *speedLabel = DLG_Numbered(new QLabel("&Emulation speed (%):", this), IDC_SPEED_LABEL);
    auto *speed = DLG_Numbered(new QComboBox(this), IDC_SPEED);
    std::vector<int> speeds;
    // Gives twenty entries, 10 to 200. The vector is filled in step with the list, so item 9
    // stands for 100; the binder stores the percentage and not the position.
    for (int percent = 10; percent <= 200; percent += 10) {
        speeds.push_back(percent);
        speed->addItem(QString::number(percent));
    }
    speedLabel->setBuddy(speed);
    binder.choice(speed, SettingId::miscSpeedPercent, speeds, ~0, 5);
    layout->addWidget(speedLabel, 0, 0);
    layout->addWidget(speed, 0, 1);
    QCheckBox *full = DLG_CheckBox(this, 1478, "&Run Atari as fast as possible");
    binder.check(full, SettingId::miscState, MISC_FULL_SPEED);
    layout->addWidget(full, 1, 0, 1, 2);

    layout->addWidget(DLG_Numbered(new QLabel("Screen refresh frequency:", this), 1476), 2, 0);
    auto *rate = DLG_Numbered(new NumberField(1, 99, this), 1475);
    binder.number(rate, SettingId::miscRefreshRate);
    layout->addWidget(rate, 2, 1);
    QCheckBox *dbl = DLG_CheckBox(this, 1481, "&Double windowed refresh rate");
    binder.check(dbl, SettingId::miscState, MISC_DOUBLE_WND_REFRESH);
    auto *dblRate = DLG_Numbered(new NumberField(1, 99, this), IDC_DOUBLE_WINDOWED_RATE);
    binder.number(dblRate, SettingId::miscRefreshDoubleWnd);
    layout->addWidget(dbl, 3, 0);
    layout->addWidget(dblRate, 3, 1);
    QCheckBox *fs = DLG_CheckBox(this, 1485, "&Full speed mode refresh rate");
    binder.check(fs, SettingId::miscState, MISC_FULLSPEED_REFRESH);
    auto *fsRate = DLG_Numbered(new NumberField(1, 99, this), IDC_FULL_SPEED_RATE);
    binder.number(fsRate, SettingId::miscRefreshFullSpeed);
    layout->addWidget(fs, 4, 0);
    layout->addWidget(fsRate, 4, 1);
    QCheckBox *coll = DLG_CheckBox(this, IDC_NO_SKIPPED_COLLISIONS, "&No sprite collisions in skipped frames");
    binder.check(coll, SettingId::miscState, MISC_SKIPPED_NO_COLLISIONS);
    layout->addWidget(coll, 5, 0, 1, 2);

    binder.Int(SettingId::runAheadFrames, REWIND_runAhead);
    binder.Int(SettingId::rewindSeconds, REWIND_seconds);
    binder.Int(SettingId::rewindMemoryMb, REWIND_memoryMb);
    // The range in this text is typed by hand, while the field takes its upper limit from
    // REWIND_RUN_AHEAD_MAX. Change the two together.
    auto *aheadLabel = new QLabel("R&un-ahead frames (0-4):", this);
    auto *ahead = new NumberField(0, REWIND_RUN_AHEAD_MAX, this);
    // The run-ahead and rewind fields have no control number; their object name is the setting's
    // name instead.
    ahead->setObjectName(Setting_Name(SettingId::runAheadFrames));
    aheadLabel->setBuddy(ahead);
    binder.number(ahead, SettingId::runAheadFrames);
    layout->addWidget(aheadLabel, 6, 0);
    layout->addWidget(ahead, 6, 1);
    auto *secondsLabel = new QLabel("Rewind &seconds kept:", this);
    auto *seconds = new NumberField(5, 600, this);
    seconds->setObjectName(Setting_Name(SettingId::rewindSeconds));
    secondsLabel->setBuddy(seconds);
    binder.number(seconds, SettingId::rewindSeconds);
    layout->addWidget(secondsLabel, 7, 0);
    layout->addWidget(seconds, 7, 1);
    auto *memoryLabel = new QLabel("Rewind &memory (MB):", this);
    auto *memory = new NumberField(8, 2048, this);
    memory->setObjectName(Setting_Name(SettingId::rewindMemoryMb));
    memoryLabel->setBuddy(memory);
    binder.number(memory, SettingId::rewindMemoryMb);
    layout->addWidget(memoryLabel, 8, 0);
    layout->addWidget(memory, 8, 1);
    addButtons();
    binder.onChange = [this] { updateControls(); };
    binder.Show();
    updateControls();
}

// Runs after each reported change and once at the end of the constructor. The rates for doubled
// windows and full speed can be edited only while their own boxes are ticked.
void CPerformanceDlg::updateControls()
{
    const int misc = binder.copy(SettingId::miscState);
    const bool dbl = misc & MISC_DOUBLE_WND_REFRESH, fs = misc & MISC_FULLSPEED_REFRESH;
    DLG_Control(this, IDC_SPEED)->setEnabled(!(misc & MISC_FULL_SPEED));
    DLG_Control(this, IDC_SPEED_LABEL)->setEnabled(!(misc & MISC_FULL_SPEED));
    DLG_Control(this, IDC_DOUBLE_WINDOWED_RATE)->setEnabled(dbl);
    DLG_Control(this, IDC_FULL_SPEED_RATE)->setEnabled(fs);
    // The collision option matters only if frames can be skipped, which takes a rate above 1 that
    // applies. With a normal rate of 1 and a double window rate of 2, the box is enabled only
    // while the double window option is ticked.
    const bool skipping = binder.copy(SettingId::miscRefreshRate) > 1 || (dbl && binder.copy(SettingId::miscRefreshDoubleWnd) > 1) ||
                          (fs && binder.copy(SettingId::miscRefreshFullSpeed) > 1);
    DLG_Control(this, IDC_NO_SKIPPED_COLLISIONS)->setEnabled(skipping);
}

// Asks at most one question, for the first of three changes that applies: effective refresh rate,
// full speed, speed percentage. Changing all three asks about the refresh rate alone.
bool CPerformanceDlg::confirm()
{
    // Works out the rate the pending values would give on the present screen. Editing a rate that
    // is not in use leaves the result equal to the current one and so asks nothing.
    const int wanted = EMU_RefreshRateFor(binder.copy(SettingId::miscState), g_screenState, binder.copy(SettingId::miscRefreshRate),
                                          binder.copy(SettingId::miscRefreshDoubleWnd), binder.copy(SettingId::miscRefreshFullSpeed));
    if (wanted != EMU_EffectiveRefreshRate())
        return ConfirmStopRecording(1, IDS_CHANGE_SCREEN_REFRESH_FREQUENCY);
    // The exclusive or leaves the bits that differ between the pending and the current state, and
    // the mask keeps full speed alone. Other miscState changes need no question.
    if ((binder.copy(SettingId::miscState) ^ g_miscState) & MISC_FULL_SPEED)
        return ConfirmStopRecording(1, IDS_TOGGLE_FULL_SPEED_MODE);
    if (binder.differs(SettingId::miscSpeedPercent))
        return ConfirmStopRecording(1, IDS_CHANGE_EMULATION_SPEED);
    return true;
}

// --- Graphics ---

namespace {

// The values index COVERAGE_TEXT, so the two must keep the same order and length.
enum Coverage { CLIPPED, PARTIAL, FULL };
constexpr const char *COVERAGE_TEXT[] = {"clipped", "partially clipped", "full display"};

// One display mode. The bit is its flag in screenState, and fullScreen tells which class it
// belongs to. The long text labels the radio button, listName the entry in the compact list, and
// shortName the line of selected modes.
struct ModeRow {
    int id;
    const char *text;
    int bit;
    bool fullScreen;
    Coverage coverage;
    const char *shortName;
    const char *listName;
};

// The compact layout's list, and the row an item without one stands for.
constexpr int COMPACT_MODE_LIST = 1109;
// Counted from 0, row 6 is 640x480. A row inserted above it in MODE_ROWS would make this name
// another mode.
constexpr int COMPACT_FALLBACK_ROW = 6;

// The display modes in the order of the dialog's table.
constexpr ModeRow MODE_ROWS[12] = {
    {1085, "320x200, clipped", SCREEN_FULL_320x200, true, CLIPPED, "320x200", "320x200x256 full screen"},
    {1086, "320x240, partially clipped", SCREEN_FULL_320x240, true, PARTIAL, "320x240", "320x240x256 full screen"},
    {1087, "320x400, clipped", SCREEN_FULL_320x400, true, CLIPPED, "320x400", "320x400x256 full screen"},
    {1088, "400x300, full display", SCREEN_FULL_400x300, true, FULL, "400x300", "400x300x256 full screen"},
    {1089, "512x384, full display", SCREEN_FULL_512x384, true, FULL, "512x384", "512x384x256 full screen"},
    {1090, "640x400, clipped", SCREEN_FULL_640x400, true, CLIPPED, "640x400", "640x400x256 full screen"},
    {1091, "640x480, partially clipped", SCREEN_FULL_640x480, true, PARTIAL, "640x480", "640x480x256 full screen"},
    {1109, "720x480, full display", SCREEN_FULL_720x480, true, FULL, "720x480", "720x480x256 full screen"},
    {1092, "800x600, full display", SCREEN_FULL_800x600, true, FULL, "800x600", "800x600x256 full screen"},
    {1093, "1024x768, full display", SCREEN_FULL_1024x768, true, FULL, "1024x768", "1024x768x256 full screen"},
    {1094, "336x240 in a window", SCREEN_WINDOW_336x240, false, FULL, "normal", "336x240 Windowed"},
    {1095, "672x480 in a window", SCREEN_WINDOW_672x480, false, FULL, "double", "672x480 Windowed"},
};

// The selected row of a class (full screen or window), -1 when none.
int selectedRow(int screen, bool fullScreen)
{
    // The screen state keeps a full screen mode and a window size at the same time, so the class
    // has to be given. The first matching row wins if several bits of a class are set.
    for (int r = 0; r < 12; r++)
        if (MODE_ROWS[r].fullScreen == fullScreen && (screen & MODE_ROWS[r].bit))
            return r;
    return -1;
}

// Tells whether a row is the mode in force and not merely the remembered choice of its class. With
// the 640x480, 336x240 and SCREEN_WINDOWED flags set, row 6 has its bit but is inactive, and row
// 10 is active.
bool rowActive(int screen, int row)
{
    const ModeRow &m = MODE_ROWS[row];
    return (screen & m.bit) && (screen & (m.fullScreen ? SCREEN_FULLSCREEN : SCREEN_WINDOWED));
}

} // namespace

// The mode controls are not bound to the binder, because one choice changes several bits of
// screenState at once. They go through chooseRow and showModes, while the other controls are bound
// directly.
CGraphicsDlg::CGraphicsDlg(QWidget *parent) : COptionDlg(parent)
{
    setWindowTitle("Graphics Options");
    binder.Int(SettingId::screenState, g_screenState);
    binder.Int(SettingId::screenStretchMode, g_screenStretchMode);
    binder.Int(SettingId::screenMemoryType, g_screenMemoryType);
    binder.Int(SettingId::screenRequestRate, g_screenRequestRate);
    binder.Int(SettingId::screenScaling, g_screenScaling);
    binder.Int(SettingId::screenSmoothScaling, g_screenSmoothScaling);
    binder.Int(SettingId::screenCrtLook, g_screenCrtLook);

    auto *layout = new QVBoxLayout(this);
    auto *modes = new QGroupBox("Display modes", this);
    auto *grid = new QGridLayout(modes);
    // Window sizes are offered without a test. A full screen mode needs its bit in
    // DISPLAY_usableModes.
    const auto available = [](int r) { return !MODE_ROWS[r].fullScreen || (DISPLAY_usableModes & MODE_ROWS[r].bit); };
    if (g_screenState & SCREEN_COMPACT_DIALOGS) {
        // One list of the modes there are, in place of the radio buttons.
        modeList_ = DLG_Numbered(new QComboBox(modes), COMPACT_MODE_LIST);
        // The row number travels as item data because missing modes shift the positions. If
        // 640x480 were the only usable full screen mode, items 0, 1 and 2 would stand for rows 6,
        // 10 and 11.
        for (int r = 0; r < 12; r++)
            if (available(r))
                modeList_->addItem(MODE_ROWS[r].listName, r);
        // Qt sends activated only for a choice by the user, so setCurrentIndex in showModes does
        // not lead back into chooseRow.
        connect(modeList_, &QComboBox::activated, this, [this](int item) {
            bool ok = false;
            const int row = modeList_->itemData(item).toInt(&ok);
            chooseRow(ok ? row : COMPACT_FALLBACK_ROW);
        });
        grid->addWidget(modeList_, 0, 0);
    } else {
        for (int r = 0; r < 12; r++) {
            auto *button = DLG_Numbered(new QRadioButton(MODE_ROWS[r].text, modes), MODE_ROWS[r].id);
            // The buttons mirror bits, and showModes sets each one. With Qt's automatic exclusion
            // the last checked button could not be cleared when no row is active. The price is
            // that clicking a checked button unchecks it, until chooseRow has showModes check it
            // again.
            button->setAutoExclusive(false);
            button->setEnabled(available(r));
            // The clicked signal comes from the user and not from setChecked, so refreshing the
            // buttons does not call chooseRow again.
            connect(button, &QRadioButton::clicked, this, [this, r] { chooseRow(r); });
            rows_[static_cast<std::size_t>(r)] = button;
            grid->addWidget(button, r < 10 ? r % 5 : 5, r < 10 ? r / 5 : r - 10);
        }
    }
    layout->addWidget(modes);
    auto *selected = new QHBoxLayout;
    selected->addWidget(new QLabel("Selected modes:", this));
    fullName_ = DLG_Numbered(new QLabel(this), 1104);
    windowName_ = DLG_Numbered(new QLabel(this), 1106);
    coverage_ = DLG_Numbered(new QLabel(this), 1101);
    selected->addWidget(fullName_);
    selected->addWidget(windowName_);
    selected->addWidget(coverage_);
    layout->addLayout(selected);

    QCheckBox *gdi = DLG_CheckBox(this, 1096, "Draw in &software (no OpenGL)");
    QCheckBox *cursor = DLG_CheckBox(this, 1097, "&Hide mouse pointer");
    QCheckBox *colours = DLG_CheckBox(this, 1098, "Use system &Colors");
    // These boxes share screenState with the mode rows, and each changes only its own bit of the
    // same working copy.
    binder.check(gdi, SettingId::screenState, SCREEN_GDI_WINDOW);
    binder.check(cursor, SettingId::screenState, SCREEN_HIDE_CURSOR);
    binder.check(colours, SettingId::screenState, SCREEN_SYSTEM_COLORS);
    layout->addWidget(gdi);
    layout->addWidget(cursor);
    layout->addWidget(colours);
    QComboBox *stretch = DLG_ComboBox(this, 1099, {"Normal", "Smooth", "Scan lines"});
    binder.choice(stretch, SettingId::screenStretchMode, {STRETCH_NORMAL, STRETCH_SMOOTH, STRETCH_SCANLINES});
    layout->addWidget(stretch);
    auto *scalingRow = new QHBoxLayout;
    scalingRow->addWidget(new QLabel("Picture in the window:", this));
    QComboBox *scaling = DLG_ComboBox(this, 1130, {"Whole multiples", "Fit, keeping the shape", "Stretch to the window"});
    binder.choice(scaling, SettingId::screenScaling, {SCALING_INTEGER, SCALING_FIT, SCALING_STRETCH});
    scalingRow->addWidget(scaling);
    QCheckBox *smooth = DLG_CheckBox(this, 1131, "Smooth pixels when scaling");
    binder.check(smooth, SettingId::screenSmoothScaling, 1);
    scalingRow->addWidget(smooth);
    QCheckBox *crt = DLG_CheckBox(this, 1132, "&CRT look");
    binder.check(crt, SettingId::screenCrtLook, 1);
    scalingRow->addWidget(crt);
    layout->addLayout(scalingRow);
    auto *adv = DLG_Numbered(new QPushButton("&Advanced...", this), 1108);
    // The advanced dialog edits this dialog's working copies through references, so both kinds of
    // control are refreshed afterwards. The globals stay unchanged until OK is pressed here.
    connect(adv, &QPushButton::clicked, this, [this] {
        CGraphicsAdvDlg dialog(this, binder.copy(SettingId::screenState), binder.copy(SettingId::screenMemoryType),
                               binder.copy(SettingId::screenRequestRate));
        DLG_Run(dialog, OPT_dialogHook);
        binder.Show();
        showModes();
    });
    layout->addWidget(adv);
    addButtons();
    binder.Show();
    showModes();
}

// Redraws the mode controls and the line of selected modes from the pending screenState. It
// changes no setting and can be called at any time once the constructor has made the controls.
void CGraphicsDlg::showModes()
{
    const int screen = binder.copy(SettingId::screenState);
    const int full = selectedRow(screen, true), window = selectedRow(screen, false);
    if (modeList_) {
        // The mode in force may be absent from the list, or there may be none and the row is -1.
        // findData then gives -1 and the list keeps its present item.
        const int item = modeList_->findData((screen & SCREEN_FULLSCREEN) ? full : window);
        if (item >= 0)
            modeList_->setCurrentIndex(item);
    } else {
        for (int r = 0; r < 12; r++)
            rows_[static_cast<std::size_t>(r)]->setChecked(rowActive(screen, r));
    }
    fullName_->setText(full >= 0 ? MODE_ROWS[full].shortName : "");
    windowName_->setText(window >= 0 ? MODE_ROWS[window].shortName : "");
    // The names show the choices of both classes, but the coverage text describes only the mode in
    // force.
    const int shown = (screen & SCREEN_FULLSCREEN) ? full : window;
    coverage_->setText(shown >= 0 ? COVERAGE_TEXT[MODE_ROWS[shown].coverage] : "");
}

// Makes a row the pending mode, after a warning where the picture would be cut. Both the list and
// the radio buttons come here, and nothing reaches g_screenState before OK.
void CGraphicsDlg::chooseRow(int row)
{
    // The warning's own focus changes must not ask a second time.
    if (warning_ || row < 0 || row >= 12)
        return;
    // A reference into the binder, so the assignments below change the pending value directly.
    int &screen = binder.copy(SettingId::screenState);
    const ModeRow &m = MODE_ROWS[row];
    // Choosing the active row again does not warn. It still runs on to showModes, which restores
    // the check that the click removed.
    if (!rowActive(screen, row)) {
        // The large window is scaled like any other size now, so only the
        // clipped modes warn.
        const int text = (row == 0 || row == 2 || row == 5) ? IDS_FULL_SCREEN_MODE_CUTS : 0;
        // Rows 0, 2 and 5 are 320x200, 320x400 and 640x400, the ones marked CLIPPED in the table.
        // They are named by position, so reordering MODE_ROWS means changing the test as well.
        if (text) {
            warning_ = true;
            const bool ok = ShowWarning(text, DONTSHOW_CLIPPED_MODE, true);
            warning_ = false;
            if (!ok) {
                // The click or list choice has already changed the control, while screen is still
                // the old value. Redrawing from it takes the refused choice back, and the focus
                // then returns to the row in force.
                showModes();
                const int back = selectedRow(screen, screen & SCREEN_FULLSCREEN);
                if (back >= 0 && !modeList_)
                    rows_[static_cast<std::size_t>(back)]->setFocus();
                return;
            }
        }
    }
    // Each branch clears its own class's old mode and the other class's active flag, but keeps the
    // other class's mode bit. Going from the 336x240 window to 640x480 leaves the 336x240 bit set,
    // so that window size is still remembered and shown as "normal".
    if (m.fullScreen)
        screen = (screen & ~(SCREEN_FULL_MODES | SCREEN_WINDOWED)) | SCREEN_FULLSCREEN | m.bit;
    else
        screen = (screen & ~(SCREEN_WINDOW_336x240 | SCREEN_WINDOW_672x480 | SCREEN_FULLSCREEN)) | SCREEN_WINDOWED |
                 m.bit;
    showModes();
}

// Settles the refresh rate before looking for differences, so that a rate dropped here counts as a
// change like one made by hand.
bool CGraphicsDlg::confirm()
{
    int &rate = binder.copy(SettingId::screenRequestRate);
    // The mode may have been changed after the rate was picked. A pending 75 with a mode that
    // offers 60 and 70 becomes 0, the default. Values of 0 and below are not tied to the mode's
    // list and pass unchecked.
    if (rate > 0) {
        const int full = selectedRow(binder.copy(SettingId::screenState), true);
        int rates[DISPLAY_MAX_RATES] = {};
        if (full >= 0)
            DISPLAY_GetRefreshRates(MODE_ROWS[full].bit, rates, DISPLAY_MAX_RATES);
        bool offered = false;
        // The array starts as zeros and a zero ends the list. With no full screen mode selected it
        // stays empty, and any positive rate is dropped.
        for (int i = 0; i < DISPLAY_MAX_RATES && rates[i]; i++)
            offered |= rates[i] == rate;
        if (!offered)
            rate = 0;
    }
    return !binder.anyDiffers() || ConfirmStopRecording(1, IDS_CHANGE_CURRENT_DISPLAY_MODE);
}

// Runs after Commit, when written is complete. OPT_Graphics reads the flag once the dialog has
// closed.
void CGraphicsDlg::committed() { changed = !written.empty(); }

// Edits the parent's pending screen state, memory type and refresh rate in place. The references
// must stay valid until the dialog is gone.
CGraphicsAdvDlg::CGraphicsAdvDlg(QWidget *parent, int &screen, int &memoryType, int &requestRate)
    : COptionDlg(parent)
{
    setWindowTitle("Advanced Graphics Options");
    binder = DialogBinder(false);
    binder.Int(SettingId::screenState, screen);
    binder.Int(SettingId::screenMemoryType, memoryType);
    binder.Int(SettingId::screenRequestRate, requestRate);
    auto *layout = new QFormLayout(this);
    // Surfaces, display memory and processor tuning belong
    // to the Windows drawing path: their bits stay bound, so settings files
    // keep them, but they have no meaning here and are not shown.
    QWidget *flipping = DLG_ComboBox(this, IDC_BLIT_MODE, {"Blit from display memory to primary surface",
                                                  "Use flipping surfaces for full screen modes"});
    // The mask limits the choice to one bit: the first entry clears SCREEN_FLIPPING, the second
    // sets it, and the rest of screenState is kept.
    binder.choice(static_cast<QComboBox *>(flipping), SettingId::screenState, {0, SCREEN_FLIPPING}, SCREEN_FLIPPING);

    // "Default", then the mode's rates by magnitude, each once.
    const int full = selectedRow(screen, true);
    // Uses the remembered full screen mode even while a window is in force, because the rate
    // belongs to that mode. The zeros mark the end of the list.
    int rates[DISPLAY_MAX_RATES] = {};
    if (full >= 0)
        DISPLAY_GetRefreshRates(MODE_ROWS[full].bit, rates, DISPLAY_MAX_RATES);
    std::vector<int> found;
    for (int i = 0; i < DISPLAY_MAX_RATES && rates[i]; i++)
        found.push_back(rates[i]);
    // With no rates known the list still gets one entry, chosen by the TV system. Its negative
    // sign has it shown in brackets, as "(100) Hz" on a PAL machine and "(120) Hz" otherwise.
    if (found.empty())
        found.push_back(palMachine() ? -100 : -120);
    // Sorting brings equal rates together, which the test for repeats below depends on, since it
    // looks only at the neighbour before.
    std::stable_sort(found.begin(), found.end(), [](int a, int b) { return std::abs(a) < std::abs(b); });
    auto *rateBox = DLG_Numbered(new QComboBox(this), 1343);
    // Must stay parallel to the items of the box, beginning with 0 for "Default". Rates of 75, 60
    // and 60 sort to 60, 60, 75 and give the values 0, 60, 75.
    std::vector<int> values = {0};
    rateBox->addItem("Default");
    for (std::size_t i = 0; i < found.size(); i++) {
        // Skipping both the item and the value keeps the list and the vector in step.
        if (i > 0 && found[i] == found[i - 1])
            continue;
        // A negative entry is shown without its sign, in brackets, and the value stored for it is
        // -1 and not the number displayed.
        rateBox->addItem(found[i] > 0 ? QString("%1 Hz").arg(found[i]) : QString("(%1) Hz").arg(-found[i]));
        values.push_back(found[i] > 0 ? found[i] : -1);
    }
    binder.choice(rateBox, SettingId::screenRequestRate, values);
    auto *rateLabel = DLG_Numbered(new QLabel("Monitor &refresh rate:", this), 1344);
    rateLabel->setBuddy(rateBox);
    layout->addRow(rateLabel, rateBox);
    rateBox->setEnabled(rateBox->count() > 1);
    rateLabel->setEnabled(rateBox->count() > 1);

    QCheckBox *vsync = DLG_CheckBox(this, 1342, "&Synchronise with the screen's refresh (vsync, OpenGL)");
    // The callback reads the pending bit and warns only when the box has been ticked, not when it
    // is cleared. The warning offers no refusal: its result is ignored.
    binder.check(vsync, SettingId::screenState, SCREEN_VSYNC, [this] {
        if (binder.copy(SettingId::screenState) & SCREEN_VSYNC)
            ShowWarning(IDS_SYNCHRONISING_MONITOR_S_VERTICAL, DONTSHOW_VSYNC, false);
    });
    layout->addRow(vsync);
    QCheckBox *safe = DLG_CheckBox(this, 1345, "&Access display memory using safe method");
    binder.check(safe, SettingId::screenState, SCREEN_SAFE_ACCESS);
    QComboBox *memory = DLG_ComboBox(this, 1346, {"System", "AGP", "Video"});
    binder.choice(memory, SettingId::screenMemoryType, {0, 1, 2});
    QComboBox *fx = DLG_ComboBox(this, 1348, {"No effects", "Horizontal flip", "Vertical flip", "No tearing"});
    binder.choice(fx, SettingId::screenState, {0, SCREEN_FX_HFLIP, SCREEN_FX_VFLIP, SCREEN_FX_NOTEARING},
                  SCREEN_FX_HFLIP | SCREEN_FX_VFLIP | SCREEN_FX_NOTEARING);
    QCheckBox *ppro = DLG_CheckBox(this, 1351, "Optimize for &Pentium Pro core");
    binder.check(ppro, SettingId::screenState, SCREEN_PPRO);
    QCheckBox *mmx = DLG_CheckBox(this, 1350, "&Use MMX instructions");
    binder.check(mmx, SettingId::screenState, SCREEN_MMX);
    mmx->setEnabled(g_hostSystem & HOST_MMX);
    layout->addRow("Type of FX operation:", fx);
    for (QWidget *windowsOnly : std::initializer_list<QWidget *>{flipping, safe, memory, ppro, mmx})
        windowsOnly->hide();
    addButtons();
    binder.Show();
}

// --- Sound ---

const SoundRateRow SOUND_RATES[7] = {
    {"8 000 Hz", 8000, 6},   {"11 025 Hz", 11025, 4}, {"21 280 Hz", 21280, 2}, {"22 050 Hz", 22050, 2},
    {"31 920 Hz", 31920, 2}, {"44 100 Hz", 44100, 1}, {"48 000 Hz", 48000, 1},
};

namespace {
// Counts rows of SOUND_RATES from 0, so it must follow that row if rates are added before it.
constexpr int DEFAULT_RATE_ROW = 5;   // 44100 Hz

// Finds the table row for an exact rate. An unknown one such as 96000 gives the 44100 Hz row, so
// callers need not handle a failure.
const SoundRateRow &rateRow(int rate)
{
    for (const SoundRateRow &row : SOUND_RATES)
        if (row.rate == rate)
            return row;
    return SOUND_RATES[DEFAULT_RATE_ROW];
}
} // namespace

CSoundDlg::CSoundDlg(QWidget *parent) : COptionDlg(parent)
{
    setWindowTitle("Sound Options");
    // Marks settings that need the sound output started again. Several changes set the same flag,
    // so OPT_Sound restarts once, after the dialog has closed.
    auto restart = [this] { changed = true; };
    binder.Int(SettingId::soundState, g_soundState, restart);
    binder.Int(SettingId::soundRate, g_soundRate, restart);
    binder.Int(SettingId::soundUpdate, g_soundUpdate, restart);
    binder.Int(SettingId::soundLatency, g_soundLatency, restart);
    binder.Int(SettingId::soundQuality, g_soundQuality, restart);
    binder.Int(SettingId::soundDigitized, g_soundDigitized);
    binder.Bool(SettingId::soundEnableStereo, POKEY_enableStereo, restart);
    // The volume needs no restart; the callback passes the committed value straight to the output.
    binder.Int(SettingId::soundVolume, g_soundVolume, SOUNDOUT_SetVolume);
    // A rate the table does not know is taken as 44100 Hz.
    binder.copy(SettingId::soundRate) = rateRow(g_soundRate).rate;

    auto *layout = new QFormLayout(this);
    auto *volume = DLG_Numbered(new QSlider(Qt::Horizontal, this), 1120);
    volume->setRange(0, 100);
    volume->setPageStep(10);
    volume->setTickInterval(10);
    volume->setTickPosition(QSlider::TicksBelow);
    binder.slider(volume, SettingId::soundVolume, 100);
    layout->addRow("&Volume:", volume);
    // Both go through SDL: many short buffers, or two as long as the latency.
    QComboBox *output = DLG_ComboBox(this, 1122, {"SDL, eight short buffers", "SDL, two buffers of the latency"});
    // soundState also holds the sample size, mute and priority bits. The mask keeps this choice
    // from disturbing them.
    binder.choice(output, SettingId::soundState, {SOUND_WAVEOUT, SOUND_DIRECTSOUND}, SOUND_OUTPUT_TYPE);
    layout->addRow("&Output type:", output);
    auto *latency = DLG_Numbered(new NumberField(2, 6, this), IDC_SOUND_LATENCY);
    binder.number(latency, SettingId::soundLatency);
    auto *latencyLabel = DLG_Numbered(new QLabel("&Latency:", this), IDC_SOUND_LATENCY_LABEL);
    latencyLabel->setBuddy(latency);
    layout->addRow(latencyLabel, latency);
    QCheckBox *stereo = DLG_CheckBox(this, 1127, "&Emulate two Pokeys");
    binder.check(stereo, SettingId::soundEnableStereo);
    layout->addRow(stereo);
    QCheckBox *digitized = DLG_CheckBox(this, IDC_SOUND_DIGITIZED, "&Digitized effects ");
    binder.check(digitized, SettingId::soundDigitized);
    layout->addRow(digitized);
    auto *rate = DLG_Numbered(new QComboBox(this), 1129);
    std::vector<int> rates;
    for (const SoundRateRow &row : SOUND_RATES) {
        rate->addItem(row.text);
        rates.push_back(row.rate);
    }
    // rateChosen uses update_, which is created just below. The callback must therefore not run
    // before the constructor gets that far.
    binder.choice(rate, SettingId::soundRate, rates, ~0, DEFAULT_RATE_ROW, [this] { rateChosen(); });
    layout->addRow("Playback &rate:", rate);
    // The lower limit comes from the current rate's row and is moved by rateChosen. The upper
    // limit is the numeric value of Morvante_tvSystem, the same one rateChosen clamps to.
    update_ = DLG_Numbered(new NumberField(rateRow(binder.copy(SettingId::soundRate)).smallestDivisor, Morvante_tvSystem, this), 1131);
    binder.number(update_, SettingId::soundUpdate);
    layout->addRow("&Update divisor:", update_);
    QComboBox *size = DLG_ComboBox(this, 1134, {"8-bit", "16-bit"});
    binder.choice(size, SettingId::soundState, {0, SOUND_16BIT}, SOUND_16BIT);
    layout->addRow("Sample &size:", size);
    auto *quality = DLG_Numbered(new NumberField(1, 7, this), 1136);
    binder.number(quality, SettingId::soundQuality);
    layout->addRow("Sound &quality:", quality);
    QCheckBox *mute = DLG_CheckBox(this, 1138, "&Mute sound playback");
    binder.check(mute, SettingId::soundState, SOUND_MUTE);
    layout->addRow(mute);
    addButtons();
    binder.onChange = [this] { updateControls(); };
    binder.Show();
    updateControls();
}

// Brings the divisor and the priority bit into line with a newly chosen rate. Going from 44100 Hz
// with divisor 1 to 11025 Hz, whose smallest divisor is 4, raises the divisor to 4.
void CSoundDlg::rateChosen()
{
    const SoundRateRow &row = rateRow(binder.copy(SettingId::soundRate));
    int &update = binder.copy(SettingId::soundUpdate);
    update = std::clamp(update, row.smallestDivisor, static_cast<int>(Morvante_tvSystem));
    int &state = binder.copy(SettingId::soundState);
    // Clears the priority bit for 22050 Hz and sets it for the other rates, leaving the rest of
    // soundState as it was.
    state = row.rate == 22050 ? state & ~SOUND_PRIORITY : state | SOUND_PRIORITY;
    // The copy has already been clamped, so the new minimum and the value that Show puts into the
    // field agree.
    update_->setMinimum(row.smallestDivisor);
    binder.Show();
}

// The latency applies only to the output with two buffers, and digitized effects can be chosen
// only at quality 1. Disabling a control does not change its pending value.
void CSoundDlg::updateControls()
{
    const bool direct = (binder.copy(SettingId::soundState) & SOUND_OUTPUT_TYPE) == SOUND_DIRECTSOUND;
    DLG_Control(this, IDC_SOUND_LATENCY)->setEnabled(direct);
    DLG_Control(this, IDC_SOUND_LATENCY_LABEL)->setEnabled(direct);
    DLG_Control(this, IDC_SOUND_DIGITIZED)->setEnabled(binder.copy(SettingId::soundQuality) == 1);
}

// Can ask twice. The first question comes only if video is recorded with sound and the rate or
// stereo changes; if it is accepted, the second one still follows. A change of volume or digitized
// effects alone asks nothing.
bool CSoundDlg::confirm()
{
    const bool output = binder.differs(SettingId::soundRate) || binder.differs(SettingId::soundEnableStereo);
    if ((g_miscState & MISC_VIDEO_WITH_SOUND) && output && !ConfirmStopRecording(1, IDS_CHANGE_SOUND_OUTPUT_SETTINGS))
        return false;
    // Together with output, this covers the settings bound to the restart callback in the
    // constructor. A setting added to one belongs in the other too.
    if (output || binder.differs(SettingId::soundState) || binder.differs(SettingId::soundUpdate) || binder.differs(SettingId::soundLatency) ||
        binder.differs(SettingId::soundQuality))
        return ConfirmStopRecording(2, IDS_CHANGE_SOUND_OUTPUT_SETTINGS);
    return true;
}

// --- Palette ---

namespace {

// The 256 colours, 16 rows of the upper four bits by 16 columns of the lower.
class PalettePreview : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Sixteen cells with a one pixel gap between neighbours take cell size times 16 plus 15.
        // At a width of 300 a cell is 17 wide, the grid 287, and x0 becomes 6 to centre it.
        const int cw = (width() - 16) / 16, ch = (height() - 16) / 16;
        const int x0 = (width() - (cw * 16 + 15)) / 2, y0 = (height() - (ch * 16 + 15)) / 2;
        // The low four bits choose the column and the high four the row, so colour 0x2F is drawn
        // in row 2, column 15. The table is read afresh at each repaint, which is why Rebuild only
        // has to ask for an update.
        for (int c = 0; c < 256; c++)
            p.fillRect(x0 + (c & 15) * (cw + 1), y0 + (c >> 4) * (ch + 1), cw, ch,
                       QColor::fromRgb(PALETTE_table[c] & 0xFFFFFF));
    }
};

// Both an empty name and the word "None" mean that no palette file is chosen. The comparison is
// exact, so "none" counts as a file name.
bool namedFile(const std::string &name) { return !name.empty() && name != "None"; }

} // namespace

CPaletteDlg::CPaletteDlg(QWidget *parent) : COptionDlg(parent)
{
    setWindowTitle("Palette Options");
    // Must be taken before the first Rebuild overwrites the live table; reject copies it back.
    std::memcpy(saved_, PALETTE_table, sizeof saved_);
    small_ = g_screenState & SCREEN_FULLSCREEN;
    binder.Int(SettingId::screenColorBlack, PALETTE_black);
    binder.Int(SettingId::screenColorWhite, PALETTE_white);
    binder.Int(SettingId::screenColorSaturation, PALETTE_saturation);
    binder.Int(SettingId::screenColorShift, PALETTE_shift);
    binder.Text(SettingId::filePalette, PALETTE_file, 260, {"None", true});
    binder.Int(SettingId::miscState, g_miscState);

    auto *layout = new QGridLayout(this);
    // One number field with its label. Keeping the four levels in a table gives them the same
    // range and the same rebuild on change.
    struct Field {
        int id, label;
        const char *text;
        SettingId key;
    };
    static constexpr Field FIELDS[] = {
        {1520, 1528, "&Black level:", SettingId::screenColorBlack},
        {1521, 1529, "&White level:", SettingId::screenColorWhite},
        {1522, 1530, "&Saturation:", SettingId::screenColorSaturation},
        {IDC_COLOR_SHIFT, IDC_COLOR_SHIFT_LABEL, "Color s&hift:", SettingId::screenColorShift},
    };
    int row = 0;
    for (const Field &f : FIELDS) {
        auto *field = DLG_Numbered(new NumberField(0, 255, this), f.id);
        auto *label = DLG_Numbered(new QLabel(f.text, this), f.label);
        label->setBuddy(field);
        // An edit rebuilds the live table at once, from the pending values. The bound globals
        // still wait for OK.
        binder.number(field, f.key, [this] { Rebuild(); });
        layout->addWidget(label, row, 0);
        layout->addWidget(field, row++, 1);
    }
    auto *file = DLG_Numbered(new QLineEdit(this), 1534);
    binder.line(file, SettingId::filePalette, [this] { Rebuild(); });
    auto *browse = DLG_Numbered(new QPushButton("&Browse", this), 1533);
    connect(browse, &QPushButton::clicked, this, [this] { this->browse(); });
    layout->addWidget(file, row, 0);
    layout->addWidget(browse, row++, 1);
    QCheckBox *external = DLG_CheckBox(this, IDC_EXTERNAL_PALETTE, "&Use external palette");
    binder.check(external, SettingId::miscState, MISC_EXTERNAL_PALETTE, [this] { Rebuild(); });
    layout->addWidget(external, row++, 0, 1, 2);
    QCheckBox *adjust = DLG_CheckBox(this, IDC_PALETTE_ADJUST, "&Apply adjustment ");
    binder.check(adjust, SettingId::miscState, MISC_PALETTE_ADJUST, [this] { Rebuild(); });
    layout->addWidget(adjust, row++, 0, 1, 2);
    // There is no preview in full screen mode, which keeps the dialog small. Rebuild therefore
    // tests preview_ before using it.
    if (!small_) {
        preview_ = DLG_Numbered(new PalettePreview(this), 1532);
        preview_->setMinimumSize(16 * 12 + 16, 16 * 10 + 16);
        // Spans the lines used so far: four levels, the file line and two check boxes make row 7
        // here.
        layout->addWidget(preview_, 0, 2, row, 1);
    }
    addButtons();
    binder.onChange = [this] { updateControls(); };
    binder.Show();
    updateControls();
}

// Also corrects the pending state: without an existing file the external palette cannot stay
// selected. The bit has to be cleared before the enabled states below are worked out from it.
void CPaletteDlg::updateControls()
{
    const std::string &file = binder.text(SettingId::filePalette);
    const bool usable = namedFile(file) && QFileInfo(QString::fromStdString(file)).isFile();
    int &misc = binder.copy(SettingId::miscState);
    if (!usable)
        misc &= ~MISC_EXTERNAL_PALETTE;
    DLG_Control(this, IDC_EXTERNAL_PALETTE)->setEnabled(usable);
    DLG_Control(this, IDC_PALETTE_ADJUST)->setEnabled(misc & MISC_EXTERNAL_PALETTE);
    // The colour shift goes only into PALETTE_Generate. A loaded file and its adjustment make no
    // use of it, so the field and its label are disabled with an external palette.
    for (ControlId id : {IDC_COLOR_SHIFT, IDC_COLOR_SHIFT_LABEL})
        DLG_Control(this, id)->setEnabled(!(misc & MISC_EXTERNAL_PALETTE));
    // Redraws the boxes, because the external palette bit may have been cleared without the user
    // touching its box.
    binder.Show();
}

// Fills the live table from the pending values: from the external file if one is selected and
// readable, otherwise by calculation. It overwrites the table but not the bound settings, so both
// committed and reject have to deal with the result.
void CPaletteDlg::Rebuild()
{
    const int misc = binder.copy(SettingId::miscState);
    std::string &file = binder.text(SettingId::filePalette);
    bool loaded = false;
    if ((misc & MISC_EXTERNAL_PALETTE) && namedFile(file)) {
        loaded = PALETTE_LoadFile(file.c_str());
        if (!loaded) {
            ShowMessage(this, MSG_PALETTE_READ_FAILED, 0, MSG_WARNING);
            // Writes through a reference to the binder's pending text, so a name that failed is
            // not tried again on the next edit. loaded stays false and the palette is generated
            // instead.
            file = "None";
            binder.Show();
        }
    }
    if (!loaded)
        PALETTE_Generate(binder.copy(SettingId::screenColorBlack), binder.copy(SettingId::screenColorWhite),
                         binder.copy(SettingId::screenColorShift));
    // Adjustment refines a loaded file, as at start-up; a generated palette
    // already follows the black and white levels.
    if (loaded && (misc & MISC_PALETTE_ADJUST))
        PALETTE_Adjust(binder.copy(SettingId::screenColorBlack), binder.copy(SettingId::screenColorWhite),
                       binder.copy(SettingId::screenColorSaturation));
    if (preview_)
        preview_->update();
}

// An empty path means that no file was chosen, and the pending name and colours then stay as they
// are.
void CPaletteDlg::browse()
{
    std::string path = CMD_FileDialog(false, STRINGS_Get(IDS_LOAD_ATARI_PALETTE_FILE), IDS_PALETTE_FILES_ACT_FILTER,
                                      "act", binder.text(SettingId::filePalette));
    if (path.empty())
        return;
    // Keeps at most 259 characters, within the 260 given when the text was bound.
    binder.text(SettingId::filePalette) = path.substr(0, 259);
    binder.Show();
    // Comes before Rebuild so that the external palette bit already fits the new file when the
    // table is filled.
    updateControls();
    Rebuild();
}

// Refreshes even if nothing was written, since previewing may have rebuilt the table although the
// settings ended where they began. The picture is presented again only after a real change.
void CPaletteDlg::committed()
{
    DISPLAY_RefreshPalette(true);
    if (!written.empty())
        DISPLAY_Present();
}

// Qt also sends Escape and closing the window through reject, so these ways out restore the
// colours just as Cancel does.
void CPaletteDlg::reject()
{
    // The preview changed the live table; the display still holds the old one.
    std::memcpy(PALETTE_table, saved_, sizeof saved_);
    // Has to follow the copy, so that the display takes the restored colours and not the previewed
    // ones.
    DISPLAY_RefreshPalette(true);
    QDialog::reject();
}

// --- Commands ---

void OPT_ShowLog(QWidget *parent)
{
    CErrorLogDlg dialog(parent);
    DLG_Run(dialog, OPT_dialogHook);
}

void OPT_About(QWidget *parent)
{
    CAboutDlg dialog(parent);
    DLG_Run(dialog, OPT_dialogHook);
}

bool OPT_Settings(QWidget *parent)
{
    // Declared before the dialog and so destroyed after it. The emulator is held while the
    // controls are filled, while the commit writes, and through the restart below.
    EmuOwnership owner;   // the dialog writes the settings it shows
    CSettingsDlg dialog(parent);
    if (DLG_Run(dialog, OPT_dialogHook) != QDialog::Accepted)
        return false;
    // The restart waits until DLG_Run has returned, when all settings are written. Without a main
    // frame it is left out and the result is still true.
    if (dialog.changed && g_mainFrame)
        g_mainFrame->RestartMachine();
    return true;
}

// Needs no step after the dialog, because the commit callbacks have already applied pacing, sound
// and the refresh counter.
bool OPT_Performance(QWidget *parent)
{
    EmuOwnership owner;   // the dialog writes the settings it shows
    CPerformanceDlg dialog(parent);
    return DLG_Run(dialog, OPT_dialogHook) == QDialog::Accepted;
}

bool OPT_Graphics(QWidget *parent)
{
    EmuOwnership owner;   // the dialog writes the settings it shows
    CGraphicsDlg dialog(parent);
    if (DLG_Run(dialog, OPT_dialogHook) != QDialog::Accepted)
        return false;
    // Only settings other than the three below call for a new display setup. With screenCrtLook
    // alone written, the picture is just presented again; one more key such as the screen state
    // brings the setup back.
    if (dialog.changed) {
        // How the picture fills the window needs no new output, and keeps
        // the size the user gave the window.
        const bool newOutput = std::any_of(dialog.written.begin(), dialog.written.end(), [](const std::string &key) {
            return key != "screenScaling" && key != "screenSmoothScaling" && key != "screenCrtLook";
        });
        // If the chosen mode cannot be set up, the display falls back to a window, and then the
        // picture is presented in either case.
        if (newOutput && !DISPLAY_Setup(true))
            DISPLAY_FallBackToWindow(true);
        DISPLAY_Present();
    }
    return true;
}

bool OPT_Sound(QWidget *parent)
{
    EmuOwnership owner;   // the dialog writes the settings it shows
    CSoundDlg dialog(parent);
    if (DLG_Run(dialog, OPT_dialogHook) != QDialog::Accepted)
        return false;
    // Set by the restart callbacks during the commit. Changing only the volume or the digitized
    // effects leaves the running output alone.
    if (dialog.changed)
        SOUNDOUT_Start(false);
    return true;
}

// OK and Cancel are both finished inside the dialog, by committed and reject, so only the result
// is passed on.
bool OPT_Palette(QWidget *parent)
{
    EmuOwnership owner;   // the dialog writes the settings it shows
    CPaletteDlg dialog(parent);
    return DLG_Run(dialog, OPT_dialogHook) == QDialog::Accepted;
}
