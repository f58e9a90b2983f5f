/*
 * Runs the joystick, keyboard and mouse option dialogs, with the keyset and key template editors
 * opened from them. The option dialogs bind settings to a binder that holds working copies:
 * controls change the copies, OK carries them to the live settings, and committed or confirm does
 * what the binder can't. Port assignments, keysets, the template table and mouse capture are kept
 * outside the binder in members of their own. The keyset editor is an exception to the common OK,
 * as it saves by itself when closed. The entry functions at the end hold the emulator's ownership
 * while a dialog runs.
 */
#include "inputdialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "cheatdialog.h"
#include "commands.h"
#include "controller.h"
#include "emuloop.h"
#include "hostsettings.h"
#include "joystick.h"
#include "keyboard.h"
#include "mainframe.h"
#include "messages.h"
#include "mouse.h"
#include "settings.h"
#include "stringids.h"
#include "stringtable.h"
#include "vkeys.h"

namespace {

constexpr int MSG_DEVICE_IN_USE = IDS_SELECTED_INPUT_DEVICE_ALREADY;
constexpr int MSG_KEY_IN_USE = IDS_KEY_ALREADY_BEING_USED;
constexpr int MSG_KEYSET_WARNING = IDS_WHILE_KEYSET_DRIVES_ATARI;
constexpr int MSG_TEMPLATE_NOT_LOADED = IDS_KEYBOARD_TEMPLATE_NOT_LOADED;
constexpr int MSG_TEMPLATE_NOT_SAVED = IDS_SAVE_KEYBOARD_TEMPLATE_FAILED;
constexpr int MSG_TEMPLATE_DISCARD = IDS_MADE_CHANGES_KEYBOARD_TEMPLATE;
constexpr int STR_TEMPLATE_SAVE_TITLE = IDS_SAVE_ATARI_KEYBOARD_TEMPLATE;
constexpr int MSG_TEMPLATE_READ_FAILED = IDS_READ_KEYBOARD_TEMPLATE_FAILED;
// The first of a run of consecutive string numbers, one for each keyset position;
// text(STR_POSITION_NAMES + pos) relies on their order being that of POSITIONS.
constexpr int STR_POSITION_NAMES = IDS_NORTHWEST;
// The device names are the strings from here up to, but without, STR_NO_DEVICE. Their number and
// order decide which list item means which device.
constexpr int STR_FIRST_DEVICE = IDS_NUMPAD;
constexpr int STR_NO_DEVICE = IDS_KEYSET_NONE;
constexpr int STR_TEMPLATE_TITLE = IDS_LOAD_ATARI_KEYBOARD_TEMPLATE;
constexpr int STR_TEMPLATE_FILTER = IDS_KEYBOARD_TEMPLATES_A8K_FILTER;

// Also handed to the binder with settings the tray shows. Without a main frame it does nothing.
void refreshPanes()
{
    if (g_mainFrame)
        g_mainFrame->tray()->refreshPanes();
}

// A string number that is not in the table gives an empty text, so callers can join the result
// without a test.
QString text(int id)
{
    const char *s = STRINGS_Get(id);
    return s ? QString(s) : QString();
}

// --- Key names ---

struct KeyNameRow {
    int vk;
    const char *name;
};
constexpr KeyNameRow KEY_NAMES[] = {
    {0x00, "None"}, {0x08, "Back- space"}, {0x09, "Tab"}, {0x0D, "Enter"}, {0x10, "Left Shift"},
    {0x11, "Left Ctrl"}, {0x12, "Alt"}, {0x13, "Pause Break"}, {0x14, "Caps Lock"}, {0x1B, "Esc"},
    {0x20, "Space"}, {0x21, "Page Up"}, {0x22, "Page Down"}, {0x23, "End"}, {0x24, "Home"},
    {0x25, "Left"}, {0x26, "Up"}, {0x27, "Right"}, {0x28, "Down"}, {0x2A, "Print Scrn"},
    {0x2D, "Insert"}, {0x2E, "Delete"}, {0x2F, "Help"},
    {0x30, "0"}, {0x31, "1"}, {0x32, "2"}, {0x33, "3"}, {0x34, "4"},
    {0x35, "5"}, {0x36, "6"}, {0x37, "7"}, {0x38, "8"}, {0x39, "9"},
    {0x41, "A"}, {0x42, "B"}, {0x43, "C"}, {0x44, "D"}, {0x45, "E"}, {0x46, "F"}, {0x47, "G"},
    {0x48, "H"}, {0x49, "I"}, {0x4A, "J"}, {0x4B, "K"}, {0x4C, "L"}, {0x4D, "M"}, {0x4E, "N"},
    {0x4F, "O"}, {0x50, "P"}, {0x51, "Q"}, {0x52, "R"}, {0x53, "S"}, {0x54, "T"}, {0x55, "U"},
    {0x56, "V"}, {0x57, "W"}, {0x58, "X"}, {0x59, "Y"}, {0x5A, "Z"},
    {0x5B, "Left Win95"}, {0x5C, "Right Win95"}, {0x5F, "Num Enter"},
    {0x60, "Num- pad 0"}, {0x61, "Num- pad 1"}, {0x62, "Num- pad 2"}, {0x63, "Num- pad 3"},
    {0x64, "Num- pad 4"}, {0x65, "Num- pad 5"}, {0x66, "Num- pad 6"}, {0x67, "Num- pad 7"},
    {0x68, "Num- pad 8"}, {0x69, "Num- pad 9"}, {0x6A, "Num- pad *"}, {0x6B, "Num- pad +"},
    {0x6D, "Num- pad -"}, {0x6E, "Num- pad ."}, {0x6F, "Num- pad /"},
    {0x70, "F1"}, {0x71, "F2"}, {0x72, "F3"}, {0x73, "F4"}, {0x74, "F5"}, {0x75, "F6"},
    {0x76, "F7"}, {0x77, "F8"}, {0x78, "F9"}, {0x79, "F10"}, {0x7A, "F11"}, {0x7B, "F12"},
    {0x7C, "F13"}, {0x7D, "F14"}, {0x7E, "F15"}, {0x7F, "F16"}, {0x80, "F17"}, {0x81, "F18"},
    {0x82, "F19"}, {0x83, "F20"}, {0x84, "F21"}, {0x85, "F22"}, {0x86, "F23"}, {0x87, "F24"},
    {0x90, "Num Lock"}, {0x91, "Scroll Lock"}, {0xA1, "Right Shift"}, {0xA3, "Right Ctrl"},
    {0xBA, ";"}, {0xBB, "="}, {0xBC, ","}, {0xBD, "-"}, {0xBE, "."}, {0xBF, "/"}, {0xC0, "`"},
    {0xDB, "["}, {0xDC, "\\"}, {0xDD, "]"}, {0xDE, "'"},
};

// Plain (non-extended) keys a keyset may use, as inclusive ranges.
struct KeyRange {
    int first, last;
};
// Arrows, paging keys, Insert and Delete are missing here because they are accepted with the
// extended flag alone, as is the numpad's "/" (0x6F), which lies just past the range 0x6D to 0x6E.
constexpr KeyRange PLAIN_KEYSET_KEYS[] = {
    {0x08, 0x09}, {0x0D, 0x0D}, {0x10, 0x14}, {0x1B, 0x1B}, {0x20, 0x20}, {0x2A, 0x2A}, {0x2F, 0x2F},
    {0x30, 0x39}, {0x41, 0x5A}, {0x60, 0x6B}, {0x6D, 0x6E}, {0x70, 0x87}, {0x91, 0x91}, {0xBA, 0xC0},
    {0xDB, 0xDE},
};
// Extended keys that stay themselves; numpad Enter and the right Ctrl get codes of their own.
constexpr int EXTENDED_KEYSET_KEYS[] = {
    VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN,
    VK_INSERT, VK_DELETE, VK_LWIN, VK_RWIN, VK_DIVIDE, VK_NUMLOCK,
};
// Numpad Enter arrives with the same key code as the main Enter, so it is stored under this code
// to let a keyset use both. KEY_NAMES has the matching name.
constexpr int KEYSET_NUM_ENTER = 0x5F;

// --- Keyset positions ---

struct PositionRow {
    int button;
    int row, column;   // in the compass grid
    // Bits 0 to 3 stand for up, down, left and right: northwest is 0x0A, binary 1010, with up and
    // left at 0. The last position moves no stick and has -1.
    int stick;         // the stick nibble the position gives (0 = direction pressed)
};
// The index in this table is also the index of the byte in a keyset and of the position's name, so
// reordering the rows would give stored keysets another meaning.
constexpr PositionRow POSITIONS[INPUT_KEYSET_POSITIONS] = {
    {1325, 0, 0, 0x0A}, {1319, 0, 1, 0x0E}, {1327, 0, 2, 0x06}, {1322, 1, 2, 0x07}, {1326, 2, 2, 0x05},
    {1320, 2, 1, 0x0D}, {1324, 2, 0, 0x09}, {1321, 1, 0, 0x0B}, {1328, 1, 1, 0x0F}, {1323, 3, 1, -1},
};

// Returns the live array itself, not a copy; a number other than KEYSET_A selects keyset B.
uint8_t *liveKeyset(int number) { return number == KEYSET_A ? g_inputKeysetA : g_inputKeysetB; }

} // namespace

// The names are constants, so the pointer stays valid. A code without a row gives an empty text,
// while code 0 has the name "None".
const char *INPUT_KeyName(int vk)
{
    for (const KeyNameRow &row : KEY_NAMES)
        if (row.vk == vk)
            return row.name;
    return "";
}

// Turns a key press into the byte a keyset stores. Plain Enter stays 0x0D and an extended one
// becomes 0x5F; an extended Ctrl becomes the right Ctrl. The result is 0 both for the keys that
// clear a position and for a key no keyset may use, and the caller doesn't tell them apart.
int INPUT_PromptKey(int vk, uint32_t keyFlags)
{
    int key = 0;
    if (keyFlags & VKEY_FLAG_EXTENDED) {
        if (vk == VK_RETURN)
            key = KEYSET_NUM_ENTER;
        else if (vk == VK_CONTROL)
            key = VK_RCONTROL;
        else
            for (int k : EXTENDED_KEYSET_KEYS)
                if (k == vk)
                    key = vk;
    } else {
        for (const KeyRange &r : PLAIN_KEYSET_KEYS)
            if (vk >= r.first && vk <= r.last)
                key = vk;
        // Both Shift keys arrive as VK_SHIFT, so the flag has to tell the right one from the left.
        if (key == VK_SHIFT && (keyFlags & VKEY_FLAG_RIGHT_SHIFT))
            key = VK_RSHIFT;
    }
    // Esc clears the position; Scroll Lock switches the keysets off.
    return key == VK_ESCAPE || key == VK_SCROLL ? 0 : key;
}

// --- Joysticks ---

CJoystickDlg::CJoystickDlg(QWidget *parent) : COptionDlg(parent)
{
    setWindowTitle("Joystick Options");
    // inputState, inputJoyBlockOpposite and inputJoyMultiJoy have no control in this dialog. They
    // are bound so that the advanced dialog can edit their copies and this dialog's OK saves them.
    binder.Int(SettingId::inputState, g_inputState);
    binder.Int(SettingId::inputJoyAutofireMode, g_inputJoyAutofireMode, refreshPanes);
    binder.Int(SettingId::inputJoyAutofireSticks, g_inputJoyAutofireSticks);
    binder.Int(SettingId::inputJoyBlockOpposite, CONTROLLER_joyBlockOpposite);
    binder.Int(SettingId::inputJoyMultiJoy, CONTROLLER_joyMultiJoy);
    devices_ = std::clamp(HostJoystick_DeviceCount(), 0, JOYSTICK_DEVICES);

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    // Fills a list with the named devices, then the host's joysticks, then "none" as the last
    // item. itemOf and valueOf calculate with this order, and the number of named devices has to
    // be 0 - INPUT_DEVICE_FIRST for joystick 0 to land on the right item.
    auto deviceList = [this](int id) {
        auto *list = DLG_Numbered(new QComboBox(this), id);
        for (int s = STR_FIRST_DEVICE; s < STR_NO_DEVICE; s++)
            list->addItem(text(s));
        for (int d = 0; d < devices_; d++)
            list->addItem(QString::fromStdString(HostJoystick_DeviceName(d)));
        list->addItem(text(STR_NO_DEVICE));
        return list;
    };
    for (int p = 0; p < 4; p++) {
        const auto i = static_cast<std::size_t>(p);
        // ports_ is what the user edits; live_ keeps the assignment found at opening, so that
        // committed can tell whether something changed.
        live_[i] = ports_[i] = HostJoystick_PortAssignment(p);
    }
    if (g_screenState & SCREEN_COMPACT_DIALOGS) {
        // One port at a time, behind the port selector.
        QComboBox *selector = DLG_ComboBox(this, 1173, {"1", "2", "3", "4"});
        QComboBox *list = deviceList(1174);
        // The four ports share one list here, so showPort can index lists_ in the same way in both
        // layouts.
        lists_.fill(list);
        auto *autofire = DLG_Numbered(new QCheckBox("Autofire", this), 1175);
        // Loads the shared list and check box from the selected port's values. It has to run after
        // a change of port, or the controls would show one port and edit another.
        auto showSelected = [this, list, autofire] {
            list->setCurrentIndex(itemOf(ports_[static_cast<std::size_t>(selected_)]));
            autofire->setChecked(binder.copy(SettingId::inputJoyAutofireSticks) & (1 << selected_));
        };
        connect(selector, &QComboBox::activated, this, [this, showSelected](int port) {
            selected_ = port;
            showSelected();
        });
        // activated is sent for choices of the user, not for setCurrentIndex, so showing a port
        // doesn't assign its device again.
        connect(list, &QComboBox::activated, this, [this](int index) { chooseDevice(selected_, index); });
        connect(autofire, &QCheckBox::clicked, this, [this](bool on) {
            int &sticks = binder.copy(SettingId::inputJoyAutofireSticks);
            // One bit for each port: with the third port selected, selected_ is 2 and the box sets
            // or clears the value 4 without touching the other ports' bits.
            sticks = on ? sticks | (1 << selected_) : sticks & ~(1 << selected_);
        });
        auto *portLabel = new QLabel("Joystick &port:", this);
        portLabel->setBuddy(selector);
        grid->addWidget(portLabel, 0, 0);
        grid->addWidget(selector, 0, 1);
        grid->addWidget(list, 1, 0, 1, 2);
        grid->addWidget(autofire, 1, 2);
        showSelected();
    } else {
        for (int p = 0; p < 4; p++) {
            auto *list = lists_[static_cast<std::size_t>(p)] = deviceList(1176 + p);
            connect(list, &QComboBox::activated, this, [this, p](int index) { chooseDevice(p, index); });
            auto *autofire = DLG_Numbered(new QCheckBox("Autofire", this), 1184 + p);
            binder.check(autofire, SettingId::inputJoyAutofireSticks, 1 << p);
            auto *label = new QLabel(QString("Joystick &%1:").arg(p + 1), this);
            label->setBuddy(list);
            grid->addWidget(label, p, 0);
            grid->addWidget(list, p, 1);
            grid->addWidget(autofire, p, 2);
            showPort(p);
        }
    }
    layout->addLayout(grid);
    auto *row = new QHBoxLayout;
    QComboBox *mode = DLG_ComboBox(this, 1182, {"Off", "Fire dependent", "Continuous"});
    binder.choice(mode, SettingId::inputJoyAutofireMode, {0, 1, 2});
    auto *modeLabel = new QLabel("Autofire &Mode:", this);
    modeLabel->setBuddy(mode);
    row->addWidget(modeLabel);
    row->addWidget(mode);
    auto *keysetA = DLG_Numbered(new QPushButton("Keyset &A...", this), 1180);
    auto *keysetB = DLG_Numbered(new QPushButton("Keyset &B...", this), 1181);
    auto *advanced = DLG_Numbered(new QPushButton("A&dvanced...", this), 1189);
    connect(keysetA, &QPushButton::clicked, this, [this] { keyset(KEYSET_A); });
    connect(keysetB, &QPushButton::clicked, this, [this] { keyset(KEYSET_B); });
    // The local button variable hides the method of the same name, hence the explicit this.
    connect(advanced, &QPushButton::clicked, this, [this] { this->advanced(); });
    row->addWidget(keysetA);
    row->addWidget(keysetB);
    row->addWidget(advanced);
    layout->addLayout(row);
    addButtons();
    binder.Show();
}

int CJoystickDlg::itemOf(int value) const
{
    // The item is the distance from INPUT_DEVICE_FIRST. If that were -3, with two joysticks
    // present, joystick 1 would be item 4 and "none" item 5. A port set to a joystick that is not
    // present shows "none", but ports_ keeps its value until the user chooses something.
    if (value >= INPUT_DEVICE_FIRST && value < devices_)
        return value - INPUT_DEVICE_FIRST;
    return devices_ - INPUT_DEVICE_FIRST;
}

int CJoystickDlg::valueOf(int item) const
{
    // The reverse of itemOf: the last item lands on devices_, one past the highest joystick
    // number, and so becomes JOYSTICK_PORT_NONE. The -1 of a list without a selection also falls
    // outside the range.
    const int value = item + INPUT_DEVICE_FIRST;
    return value >= INPUT_DEVICE_FIRST && value < devices_ ? value : JOYSTICK_PORT_NONE;
}

void CJoystickDlg::showPort(int p)
{
    // The compact list shows the selected port only.
    if ((g_screenState & SCREEN_COMPACT_DIALOGS) && p != selected_)
        return;
    lists_[static_cast<std::size_t>(p)]->setCurrentIndex(itemOf(ports_[static_cast<std::size_t>(p)]));
}

// Gives port p the device of list item index. If another port has that device, the user is asked
// with both port numbers counted from 1: Yes takes the device from the other port, No puts the
// list back to p's former device. "None" may be chosen for several ports and is not checked.
void CJoystickDlg::chooseDevice(int p, int index)
{
    const int value = valueOf(index);
    if (value != JOYSTICK_PORT_NONE)
        for (int q = 0; q < 4; q++) {
            if (q == p || ports_[static_cast<std::size_t>(q)] != value)
                continue;
            // A port never shares its device: the user decides which port keeps it.
            if (ShowMessage(this, MSG_DEVICE_IN_USE, 0, MSG_QUESTION | MSG_YESNO, q + 1, p + 1) != MSG_YES) {
                showPort(p);
                return;
            }
            ports_[static_cast<std::size_t>(q)] = JOYSTICK_PORT_NONE;
            showPort(q);
            // One holder is enough to look for, because this check keeps a device from being given
            // to two ports.
            break;
        }
    ports_[static_cast<std::size_t>(p)] = value;
    showPort(p);
}

// Opens the editor of one keyset. The warning is put first while keyset keys don't also work as
// regular keys, judged by this dialog's unsaved copy of inputState; if it is declined, the editor
// stays shut.
void CJoystickDlg::keyset(int number)
{
    if (!(binder.copy(SettingId::inputState) & INPUT_KEYSET_KEYS_TOO) && !ShowWarning(MSG_KEYSET_WARNING, DONTSHOW_KEYSETS, true))
        return;
    CKeysetDlg dialog(this, number);
    DLG_Run(dialog, OPT_dialogHook);
}

void CJoystickDlg::advanced()
{
    // The copies are passed by reference, so OK in the advanced dialog changes them here and
    // nowhere else. Cancel in this dialog still discards those changes.
    CJoystickAdvDlg dialog(this, binder.copy(SettingId::inputState), binder.copy(SettingId::inputJoyBlockOpposite),
                           binder.copy(SettingId::inputJoyMultiJoy));
    DLG_Run(dialog, OPT_dialogHook);
}

// Runs after OK has saved the bound settings. With unchanged ports the joysticks are set up again
// without a new assignment; otherwise the ports are packed into one setting, handed to the host,
// written and then put to use.
void CJoystickDlg::committed()
{
    if (ports_ == live_) {
        HostJoystick_Initialise(false);
        return;
    }
    uint32_t packed = 0;
    // One byte for each port, the first port lowest: 0, 1, -1, 2 gives 0x02FF0100. The step
    // through uint8_t keeps the sign bits of a negative device out of the bytes above it.
    for (int p = 0; p < 4; p++)
        packed |= static_cast<uint32_t>(static_cast<uint8_t>(ports_[static_cast<std::size_t>(p)])) << (8 * p);
    g_inputJoySticks = static_cast<int>(packed);
    // The host reads the assignment from its own options, so they have to be renewed before
    // HostJoystick_Initialise(true) acts on them.
    HostSettings_Apply();
    WriteSettingInt(SettingId::inputJoySticks, g_inputJoySticks);
    // inputJoySticks is not bound to the binder, so its name is added to the list of written
    // settings by hand.
    written.push_back(Setting_Name(SettingId::inputJoySticks));
    HostJoystick_Initialise(true);
}

// The three references are bound as if they were settings, so they have to outlive the dialog.
// CJoystickDlg::advanced meets this by running it to its end while its own binder exists.
CJoystickAdvDlg::CJoystickAdvDlg(QWidget *parent, int &inputState, int &blockOpposite, int &multiJoy)
    : COptionDlg(parent)
{
    setWindowTitle("Advanced Joystick Options");
    // The parent's copies are this dialog's live values.
    binder = DialogBinder(false);
    // The bindings follow the new binder because replacing it afterwards would drop them.
    binder.Int(SettingId::inputState, inputState);
    binder.Int(SettingId::inputJoyBlockOpposite, blockOpposite);
    binder.Int(SettingId::inputJoyMultiJoy, multiJoy);
    auto *layout = new QVBoxLayout(this);
    struct Box {
        int id;
        const char *text;
        SettingId key;
        // The bit in the setting's mask; 0 where the setting is a switch of its own and not a
        // mask.
        int bit;
    };
    constexpr Box BOXES[] = {
        {1203, "&Enable MultiJoy4 interface", SettingId::inputJoyMultiJoy, 0},
        {1200, "&Do not toggle options using joystick buttons", SettingId::inputState, INPUT_NO_JOY_TOGGLES},
        {1201, "&Center keyboard stick when key is released", SettingId::inputState, INPUT_CENTER_ON_RELEASE},
        {1202, "&Forbid using opposite direction keys", SettingId::inputJoyBlockOpposite, 0},
        {1205, "&Allow using keyset keys also as regular keys", SettingId::inputState, INPUT_KEYSET_KEYS_TOO},
        {1204, "&Turn pause off when key is pressed", SettingId::inputState, INPUT_UNPAUSE_ON_KEY},
    };
    for (const Box &b : BOXES) {
        auto *box = DLG_Numbered(new QCheckBox(b.text, this), b.id);
        binder.check(box, b.key, b.bit);
        layout->addWidget(box);
    }
    addButtons();
    binder.Show();
}

// --- Keysets ---

CKeysetDlg::CKeysetDlg(QWidget *parent, int number) : QDialog(parent), number_(number)
{
    setWindowTitle(QString("Configure Keyset") + (number == KEYSET_A ? " A" : " B"));
    // The editor works on a copy, so Cancel leaves the live keyset alone.
    std::copy_n(liveKeyset(number), INPUT_KEYSET_POSITIONS, keys_.begin());
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    for (int pos = 0; pos < INPUT_KEYSET_POSITIONS; pos++) {
        const PositionRow &row = POSITIONS[pos];
        auto *button = buttons_[static_cast<std::size_t>(pos)] = DLG_Numbered(new QPushButton(this), row.button);
        // Otherwise Enter would press the position button with the focus and open its prompt,
        // where it should reach OK.
        button->setAutoDefault(false);
        // The stick value the position puts on the port, as the Atari reads it.
        if (row.stick >= 0)
            button->setToolTip(QString("%1: stick $%2")
                                   .arg(text(STR_POSITION_NAMES + pos), QString::number(row.stick, 16).toUpper()));
        else
            button->setToolTip(text(STR_POSITION_NAMES + pos));
        connect(button, &QPushButton::clicked, this, [this, pos] { prompt(pos); });
        grid->addWidget(button, row.row, row.column);
        showKey(pos);
    }
    layout->addLayout(grid);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CKeysetDlg::showKey(int pos)
{
    // Each button names its direction and the key it has.
    buttons_[static_cast<std::size_t>(pos)]->setText(
        text(STR_POSITION_NAMES + pos) + "\n" + INPUT_KeyName(keys_[static_cast<std::size_t>(pos)]));
}

// Lets the user press a key for one position. The prompt stores the key straight into keys_, so
// only the button has to be redrawn here. changed_ is set whenever the prompt was accepted, even
// if the same key was pressed again.
void CKeysetDlg::prompt(int pos)
{
    CKeysetGKDlg dialog(this, keys_, pos);
    if (DLG_Run(dialog, OPT_dialogHook) != QDialog::Accepted)
        return;
    showKey(pos);
    changed_ = true;
}

// Saves the keyset at once: live array first, then the host's copy, then the settings file. This
// doesn't wait for the joystick dialog behind it, so cancelling that one later does not bring the
// old keys back.
void CKeysetDlg::accept()
{
    if (changed_) {
        std::copy(keys_.begin(), keys_.end(), liveKeyset(number_));
        HostSettings_Apply();
        WriteKeyset(number_);
    }
    QDialog::accept();
}

// keys is the caller's array and is changed in place, so it has to live as long as the prompt. The
// dialog has no child widgets and needs a focus policy of its own to receive the keys.
CKeysetGKDlg::CKeysetGKDlg(QWidget *parent, std::array<uint8_t, INPUT_KEYSET_POSITIONS> &keys, int position)
    : QDialog(parent), keys_(keys), position_(position)
{
    setWindowTitle("Press key for " + text(STR_POSITION_NAMES + position));
    setFocusPolicy(Qt::StrongFocus);
    resize(260, 40);
}

// Every key comes here, Tab and Esc included: they are keys a keyset may use.
bool CKeysetGKDlg::event(QEvent *e)
{
    // Accepting ShortcutOverride makes Qt deliver the key as an ordinary KeyPress instead of
    // firing a shortcut. Taking both here, before QDialog::event, keeps Tab from moving the focus
    // and Esc from closing the prompt.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(e);
        // Repeats are ignored, so a key still held down from opening the prompt is not taken as
        // the answer.
        if (e->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
            const VKeyEvent vk = VKEYS_FromQt(key->key(), static_cast<int>(key->modifiers()),
                                              key->nativeVirtualKey(), g_inputKeyboardLayout);
            const bool alt = key->modifiers() & Qt::AltModifier;
            // A key with no code is swallowed and the prompt stays open, and so is a combination
            // with Alt.
            if (vk.vk && !alt)
                keyDown(vk.vk, vk.flags);
        }
        e->accept();
        return true;
    }
    return QDialog::event(e);
}

// Stores the key for this position and closes the prompt. A key that another position already has
// is refused with that position's name, and the prompt closes with the old key still in place.
void CKeysetGKDlg::keyDown(int vk, uint32_t keyFlags)
{
    if (keyFlags & VKEY_FLAG_ALT_DOWN)
        return;
    const int key = INPUT_PromptKey(vk, keyFlags);
    // Key 0 skips the search, because several positions may be without a key.
    for (int pos = 0; key && pos < INPUT_KEYSET_POSITIONS; pos++)
        if (pos != position_ && keys_[static_cast<std::size_t>(pos)] == key) {
            const std::string name = text(STR_POSITION_NAMES + pos).toStdString();
            ShowMessage(this, MSG_KEY_IN_USE, 0, MSG_WARNING, name.c_str());
            accept();
            return;
        }
    // The codes fit a byte, the highest accepted one being 0xDE.
    keys_[static_cast<std::size_t>(position_)] = static_cast<uint8_t>(key);
    accept();
}

// --- Keyboard ---

namespace {

// The settings file says "None" for no template, accepted here in upper or lower case.
bool noTemplateName(const std::string &name) { return name.empty() || strcasecmp(name.c_str(), "None") == 0; }

// Template names are kept relative to the program folder.
std::string templatePath(const std::string &name)
{
    if (name.empty() || name[0] == '/')
        return name;
    // "./keys/my.a8k" loses its "./" and is put behind the program folder. Nothing is inserted
    // between the two, so the folder's text has to end in a slash.
    return Settings_ProgramDir() + (name.rfind("./", 0) == 0 ? name.substr(2) : name);
}

bool templateExists(const std::string &name)
{
    // A folder with the template's name does not count.
    return !noTemplateName(name) && QFileInfo(QString::fromStdString(templatePath(name))).isFile();
}

} // namespace

// The settings are bound first, then the controls are tied to them. The template is loaded before
// the first binder.Show, since loading may change the name and the option that Show displays.
CKeyboardDlg::CKeyboardDlg(QWidget *parent) : COptionDlg(parent)
{
    setWindowTitle("Keyboard Options");
    binder.Int(SettingId::inputKeyArrowsMode, g_inputKeyArrowsMode, [] { HostKeyboard_SetArrowMode(g_inputKeyArrowsMode); });
    binder.Text(SettingId::fileTemplate, g_fileTemplate, sizeof g_fileTemplate, TextRule{"None", true});
    binder.Int(SettingId::inputState, g_inputState);
    binder.Int(SettingId::inputKeyboardLayout, g_inputKeyboardLayout,
               [] { HostKeyboard_SelectLayout(g_inputKeyboardLayout); });
    // -1 means that a PC key has no Atari key. The table keeps this for all 256 codes until a
    // template has been read.
    table_.fill(-1);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    QComboBox *arrows = DLG_ComboBox(this, 1300, {"Control + arrow keys", "Arrow keys only", "F1-F4"});
    binder.choice(arrows, SettingId::inputKeyArrowsMode, {0, 1, 2});
    form->addRow("&Arrow keys assignment:", arrows);
    // The keys held to run time back: ones the Atari keyboard can do without.
    binder.Int(SettingId::inputKeyRewind, g_inputKeyRewind);
    auto *rewindKey = new QComboBox(this);
    rewindKey->setObjectName(Setting_Name(SettingId::inputKeyRewind));
    rewindKey->addItems({"None", "Backspace", "Tab", "Insert", "Delete", "Home", "End", "Page Up", "Page Down",
                         "F6", "F10"});
    // The values stand in the order of the names added above: "Backspace" is item 1 and VK_BACK
    // value 1, while VK_F1 + 5 is F6 and VK_F1 + 9 is F10. A new key needs an entry in both lists
    // at the same place.
    binder.choice(rewindKey, SettingId::inputKeyRewind,
                  {0, VK_BACK, VK_TAB, VK_INSERT, VK_DELETE, VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_F1 + 5, VK_F1 + 9}, ~0,
                  1);
    form->addRow("&Rewind key (hold):", rewindKey);
    binder.Int(SettingId::inputJoyRewindButton, g_inputJoyRewindButton);
    auto *rewindButton = new QComboBox(this);
    rewindButton->setObjectName(Setting_Name(SettingId::inputJoyRewindButton));
    // Starts with -1 for the item "None", so that the items and values stay in step: item 1 is
    // button 0 and item 16 is button 15.
    std::vector<int> buttons = {-1};
    rewindButton->addItem("None");
    for (int b = 0; b < 16; b++) {
        buttons.push_back(b);
        rewindButton->addItem(QString("Button %1").arg(b));
    }
    binder.choice(rewindButton, SettingId::inputJoyRewindButton, buttons, ~0, 5);
    form->addRow("Game controller rewind &button:", rewindButton);
    layout->addLayout(form);
    auto *typematic = DLG_Numbered(new QCheckBox("Use the &desktop's key repeat rate", this), 1302);
    binder.check(typematic, SettingId::inputState, INPUT_WIN_TYPEMATIC);
    layout->addWidget(typematic);
    // A Linux desktop has no system key to give up: the bit is kept for the
    // settings file, the box is not shown.
    auto *ctrlEsc = DLG_Numbered(new QCheckBox("&Capture Ctrl+Esc keystroke", this), 1303);
    binder.check(ctrlEsc, SettingId::inputState, INPUT_CAPTURE_CTRLESC);
    ctrlEsc->hide();

    auto *layouts = new QGroupBox("Keyboard layout", this);
    auto *layoutRows = new QGridLayout(layouts);
    auto *english = DLG_Numbered(new QRadioButton("English (US)", layouts), 1806);
    auto *german = DLG_Numbered(new QRadioButton("German (GER)", layouts), 1807);
    layoutRows->addWidget(english, 0, 0);
    layoutRows->addWidget(german, 0, 1);
    int column = 2;
    for (const char *other : {"English (UK)", "French", "Spanish", "German (CH)"}) {
        auto *button = new QRadioButton(other, layouts);
        button->setEnabled(false);
        // Three buttons to a row: column runs from 2 to 5, so the first lands in row 0, column 2,
        // and the other three fill row 1.
        layoutRows->addWidget(button, column / 3, column % 3);
        column++;
    }
    // English stands for every stored value but German; the copy changes only when a button is chosen.
    english->setChecked(g_inputKeyboardLayout != 2);
    german->setChecked(g_inputKeyboardLayout == 2);
    // Connected after the initial setChecked calls, so opening the dialog does not overwrite a
    // stored value that is neither 1 nor 2. A switch makes both buttons send toggled, and the one
    // turned on writes its number.
    connect(english, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            binder.copy(SettingId::inputKeyboardLayout) = 1;
    });
    connect(german, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            binder.copy(SettingId::inputKeyboardLayout) = 2;
    });
    layout->addWidget(layouts);

    auto *templ = new QGroupBox("Keyboard template", this);
    auto *templRows = new QGridLayout(templ);
    name_ = DLG_Numbered(new QLineEdit(templ), 1305);
    // A newly typed name is loaded straight away. The controls are then shown again, because
    // loading may have put "None" in the name and cleared the option.
    binder.line(name_, SettingId::fileTemplate, [this] {
        load(true);
        binder.Show();
    });
    auto *browse = DLG_Numbered(new QPushButton("&Browse", templ), 1304);
    connect(browse, &QPushButton::clicked, this, [this] { this->browse(); });
    auto *editButton = DLG_Numbered(new QPushButton("&Edit", templ), IDC_TEMPLATE_EDIT);
    editButton->setAutoDefault(false);
    connect(editButton, &QPushButton::clicked, this, [this] { edit(); });
    descriptionText_ = DLG_Numbered(new QLabel(templ), 1307);
    descriptionText_->setWordWrap(true);
    auto *use = DLG_Numbered(new QCheckBox("&Use keyboard template", templ), IDC_TEMPLATE_USE);
    // Loading with the check clears the option again if the file is not there, so the box can't
    // stay on without a template.
    binder.check(use, SettingId::inputState, INPUT_KEY_TEMPLATE, [this] { load(true); });
    templRows->addWidget(name_, 0, 0);
    templRows->addWidget(browse, 0, 1);
    templRows->addWidget(editButton, 0, 2);
    templRows->addWidget(descriptionText_, 1, 0, 1, 3);
    templRows->addWidget(use, 2, 0, 1, 3);
    layout->addWidget(templ);
    addButtons();
    load(true);
    // Set after the first load; the state of the controls at opening comes from the direct call to
    // updateControls below.
    binder.onChange = [this] { updateControls(); };
    binder.Show();
    updateControls();
}

// Reads the named template into table_ and description_ for this dialog, without putting it to
// use. With check, a missing file is passed over in silence; without it, reading is tried anyway
// and a failure is reported. Returns whether a template was read.
bool CKeyboardDlg::load(bool check)
{
    std::string &name = binder.text(SettingId::fileTemplate);
    description_.clear();
    bool loaded = false;
    if (!noTemplateName(name) && (!check || templateExists(name))) {
        // Reading fills the live template and names "None" on failure: both are
        // kept aside and put back, so that only OK changes them.
        std::array<int, 256> live;
        std::copy_n(HostKeyboard_template, 256, live.begin());
        char liveName[sizeof g_fileTemplate];
        std::memcpy(liveName, g_fileTemplate, sizeof liveName);
        loaded = HostKeyboard_ReadTemplate(templatePath(name).c_str(), &description_);
        // table_ is replaced after success alone, so a failed read leaves the former table there.
        if (loaded)
            std::copy_n(HostKeyboard_template, 256, table_.begin());
        std::copy(live.begin(), live.end(), HostKeyboard_template);
        std::memcpy(g_fileTemplate, liveName, sizeof liveName);
        // The host keeps the template's name among its own options, so the restored name has to be
        // handed back to it as well.
        HostSettings_Apply();
        if (!loaded) {
            description_.clear();
            ShowMessage(this, MSG_TEMPLATE_READ_FAILED, 0, MSG_WARNING);
            // With "None" in its place, the next load does not try the unreadable file and report
            // it again.
            name = "None";
        }
    }
    // Runs after failures and for empty names too: the option to use a template is dropped from
    // the copy whenever no template file stands behind it.
    if (!templateExists(name))
        binder.copy(SettingId::inputState) &= ~INPUT_KEY_TEMPLATE;
    descriptionText_->setText(QString::fromStdString(description_));
    return loaded;
}

// An empty path means the file dialog was cancelled, and nothing changes. Otherwise the name is
// stored in the form relative to the program folder, and load(false) reports a file that can't be
// read.
void CKeyboardDlg::browse()
{
    const std::string path = CMD_FileDialog(false, STRINGS_Get(STR_TEMPLATE_TITLE), STR_TEMPLATE_FILTER, "a8k",
                                            templatePath(binder.text(SettingId::fileTemplate)));
    if (path.empty())
        return;
    char portable[SETTINGS_TEXT_MAX];
    MakePortablePath(portable, path.c_str(), Settings_ProgramDir().c_str(), sizeof portable);
    binder.text(SettingId::fileTemplate) = portable;
    load(false);
    binder.Show();
    updateControls();
}

void CKeyboardDlg::edit()
{
    // The editor gets table_ by reference and changes it as the user works, so Cancel alone
    // doesn't undo anything; the load after it brings back what the file holds.
    CKeyTemplateDlg editor(this, binder.text(SettingId::fileTemplate), description_, table_);
    // The name may have changed, because Save in the editor can write to another file.
    if (editor.exec() == QDialog::Accepted)
        binder.text(SettingId::fileTemplate) = editor.name();
    // Only what was saved counts: the file is read again.
    load(true);
    binder.Show();
    updateControls();
}

void CKeyboardDlg::updateControls()
{
    // Without an existing template file there is nothing to edit or to use, so both controls are
    // disabled.
    const bool usable = templateExists(binder.text(SettingId::fileTemplate));
    DLG_Control(this, IDC_TEMPLATE_USE)->setEnabled(usable);
    DLG_Control(this, IDC_TEMPLATE_EDIT)->setEnabled(usable);
}

// --- Keyboard template editor ---

namespace {

struct KeyItem {
    const char *name;
    int code;
};

// The PC keys a template may redefine, by virtual-key code.
constexpr KeyItem PC_KEYS[] = {
    {"ESC", 27}, {"`", 192}, {"1", 49}, {"2", 50}, {"3", 51}, {"4", 52}, {"5", 53}, {"6", 54}, {"7", 55},
    {"8", 56}, {"9", 57}, {"0", 48}, {"-", 189}, {"=", 187}, {"BACKSPACE", 8}, {"TAB", 9}, {"q", 81},
    {"w", 87}, {"e", 69}, {"r", 82}, {"t", 84}, {"y", 89}, {"u", 85}, {"i", 73}, {"o", 79}, {"p", 80},
    {"[", 219}, {"]", 221}, {"\\", 220}, {"CAPS LOCK", 20}, {"a", 65}, {"s", 83}, {"d", 68}, {"f", 70},
    {"g", 71}, {"h", 72}, {"j", 74}, {"k", 75}, {"l", 76}, {";", 186}, {"'", 222}, {"ENTER", 13}, {"z", 90},
    {"x", 88}, {"c", 67}, {"v", 86}, {"b", 66}, {"n", 78}, {"m", 77}, {",", 188}, {".", 190}, {"/", 191},
    {" (SPACE)", 32}, {"UP ARROW", 38}, {"LEFT ARROW", 37}, {"DOWN ARROW", 40}, {"RIGHT ARROW", 39},
    {"KEYPAD /", 111}, {"KEYPAD *", 106}, {"KEYPAD -", 109}, {"KEYPAD 7", 103}, {"KEYPAD 8", 104},
    {"KEYPAD 9", 105}, {"KEYPAD 4", 100}, {"KEYPAD 5", 101}, {"KEYPAD 6", 102}, {"KEYPAD 1", 97},
    {"KEYPAD 2", 98}, {"KEYPAD 3", 99}, {"KEYPAD +", 107}, {"KEYPAD 0", 96}, {"KEYPAD .", 110},
};
// Keeps this list as long as the host's number of template keys, so that a key added on one side
// alone stops the build.
static_assert(std::size(PC_KEYS) == KEYBOARD_TEMPLATE_KEYS);

// The Atari keys a PC key may stand for, by Atari key code; -1 is none.
constexpr KeyItem ATARI_KEYS[] = {
    {"ESC", 28}, {"1", 31}, {"2", 30}, {"3", 26}, {"4", 24}, {"5", 29}, {"6", 27}, {"7", 51}, {"8", 53},
    {"9", 48}, {"0", 50}, {"<", 54}, {">", 55}, {"BACKSPACE", 52}, {"TAB", 44}, {"q", 47}, {"w", 46},
    {"e", 42}, {"r", 40}, {"t", 45}, {"y", 43}, {"u", 11}, {"i", 13}, {"o", 8}, {"p", 10}, {"- (MINUS)", 14},
    {"=", 15}, {"RETURN", 12}, {"a", 63}, {"s", 62}, {"d", 58}, {"f", 56}, {"g", 61}, {"h", 57}, {"j", 1},
    {"k", 5}, {"l", 0}, {";", 2}, {"+", 6}, {"*", 7}, {"CAPS TOGGLE", 60}, {"z", 23}, {"x", 22}, {"c", 18},
    {"v", 16}, {"b", 21}, {"n", 35}, {"m", 37}, {", (COMMA)", 32}, {". (PERIOD)", 34}, {"/", 38},
    {"ATARI", 39}, {" (SPACE)", 33}, {"NONE", -1},
};

// The Atari codes above end at 63, so these two bits are free to be added: "a" is 63, Shift+a is
// 127 and Control+a is 191. -1 has both bits set and has to be tested for before they are.
constexpr int TEMPLATE_SHIFT = 0x40;
constexpr int TEMPLATE_CONTROL = 0x80;

} // namespace

// The table belongs to the caller and is edited in place; name and description are copies. The
// lists carry the key codes as item data, which is how entry and showEntry get from an item to a
// table index and back.
CKeyTemplateDlg::CKeyTemplateDlg(QWidget *parent, const std::string &name, const std::string &description,
                                 std::array<int, 256> &table)
    : QDialog(parent), table_(table), name_(name), description_(description)
{
    setWindowTitle("Keyboard Template");
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    pcKeys_ = DLG_Numbered(new QComboBox(this), 1279);
    for (const KeyItem &k : PC_KEYS)
        pcKeys_->addItem(k.name, k.code);
    atariKeys_ = DLG_Numbered(new QComboBox(this), 1281);
    for (const KeyItem &k : ATARI_KEYS)
        atariKeys_->addItem(k.name, k.code);
    form->addRow("&PC key:", pcKeys_);
    auto *vkeyRow = new QHBoxLayout;
    auto *vkeyLabel = DLG_Numbered(new QLabel("PC VKEY:", this), 1286);
    vkey_ = DLG_Numbered(new QLabel(this), 1285);
    for (QLabel *label : {vkeyLabel, vkey_})
        label->setForegroundRole(QPalette::Dark);
    vkeyRow->addWidget(vkeyLabel);
    vkeyRow->addWidget(vkey_);
    vkeyRow->addStretch();
    form->addRow(vkeyRow);
    form->addRow("&Atari key:", atariKeys_);
    control_ = DLG_Numbered(new QCheckBox("&Control", this), 1283);
    shift_ = DLG_Numbered(new QCheckBox("S&hift", this), 1284);
    auto *modifiers = new QHBoxLayout;
    modifiers->addWidget(control_);
    modifiers->addWidget(shift_);
    form->addRow(modifiers);
    descriptionField_ = new QLineEdit(QString::fromStdString(description), this);
    // The description field has no control number of its own.
    descriptionField_->setObjectName("0");
    descriptionField_->setMaxLength(255);
    form->addRow("&Description:", descriptionField_);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The action role lets the button save without closing the dialog.
    auto *saveButton = DLG_Numbered(buttons->addButton("&Save", QDialogButtonBox::ActionRole), 1287);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &CKeyTemplateDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected after the list was filled, so no entry is shown before the other controls exist;
    // the constructor's last line shows the first one.
    connect(pcKeys_, &QComboBox::currentIndexChanged, this, [this] { showEntry(); });
    connect(atariKeys_, &QComboBox::activated, this, [this](int item) {
        // The item's bare code replaces the entry, so choosing another Atari key also drops
        // Control and Shift, and showEntry then clears their boxes.
        entry() = atariKeys_->itemData(item).toInt();
        modified_ = true;
        showEntry();
    });
    for (auto [box, bit] : {std::pair{control_, TEMPLATE_CONTROL}, std::pair{shift_, TEMPLATE_SHIFT}}) {
        connect(box, &QCheckBox::clicked, this, [this, bit](bool on) {
            // A PC key without an Atari key has nothing to modify, and clearing a bit in -1 would
            // turn it into another negative number.
            if (entry() < 0)
                return;
            entry() = on ? entry() | bit : entry() & ~bit;
            modified_ = true;
        });
    }
    connect(descriptionField_, &QLineEdit::textEdited, this, [this] { modified_ = true; });
    showEntry();
}

// The table's element for the PC key now selected, as a reference so that callers can write to it.
// The index is the virtual-key code; the codes in PC_KEYS go up to 222 and stay inside the 256
// elements.
int &CKeyTemplateDlg::entry() { return table_[static_cast<std::size_t>(pcKeys_->currentData().toInt())]; }

void CKeyTemplateDlg::showEntry()
{
    // Splits the entry for the controls: 191 is 0x80 + 63 and shows "a" with Control ticked and
    // Shift clear. A negative entry selects "NONE" and disables both boxes.
    const int value = entry();
    vkey_->setText(QString("[%1]").arg(pcKeys_->currentData().toInt()));
    const int item = atariKeys_->findData(value < 0 ? -1 : value & ~(TEMPLATE_SHIFT | TEMPLATE_CONTROL));
    // A code that is no Atari key leaves the list where it was.
    if (item >= 0)
        atariKeys_->setCurrentIndex(item);
    control_->setEnabled(value >= 0);
    shift_->setEnabled(value >= 0);
    control_->setChecked(value >= 0 && (value & TEMPLATE_CONTROL));
    shift_->setChecked(value >= 0 && (value & TEMPLATE_SHIFT));
}

// Asks for a file and writes the table and description to it. Returns false if the user cancels or
// writing fails; modified_ then stays as it was, so accept still knows of unsaved edits.
bool CKeyTemplateDlg::save()
{
    description_ = descriptionField_->text().toStdString();
    const std::string path = CMD_FileDialog(true, STRINGS_Get(STR_TEMPLATE_SAVE_TITLE), STR_TEMPLATE_FILTER, "a8k",
                                            templatePath(noTemplateName(name_) ? std::string() : name_));
    if (path.empty())
        return false;
    if (!HostKeyboard_WriteTemplate(path.c_str(), description_, table_.data())) {
        ShowMessage(this, MSG_TEMPLATE_NOT_SAVED, 0, MSG_WARNING);
        return false;
    }
    char portable[SETTINGS_TEXT_MAX];
    // The name is kept relative to the program folder where that can be done, else as the full
    // path.
    name_ = MakePortablePath(portable, path.c_str(), Settings_ProgramDir().c_str(), sizeof portable) ? portable : path;
    modified_ = false;
    return true;
}

// OK closes the dialog as accepted when nothing is left unsaved. With unsaved edits the user is
// asked whether to discard them: Yes closes it as cancelled, another answer returns to the editor.
void CKeyTemplateDlg::accept()
{
    // Compares the field with the description last saved or passed in, so a difference counts as
    // an edit even if modified_ was not set.
    if (descriptionField_->text().toStdString() != description_) {
        description_ = descriptionField_->text().toStdString();
        modified_ = true;
    }
    if (modified_) {
        // Unsaved edits are thrown away, and nothing goes back to the keyboard dialog.
        if (ShowMessage(this, MSG_TEMPLATE_DISCARD, 0, MSG_QUESTION | MSG_YESNO) == MSG_YES)
            reject();
        return;
    }
    if (name_.empty())
        name_ = "None";
    QDialog::accept();
}

bool CKeyboardDlg::confirm()
{
    // Loading clears the option for a missing file; the warning needs the wish as it was.
    const bool wanted = binder.copy(SettingId::inputState) & INPUT_KEY_TEMPLATE;
    // Here the table becomes the live template, having been read again from the file so that it
    // matches what is saved. It is copied whether or not the option to use it is on.
    if (load(true))
        std::copy(table_.begin(), table_.end(), HostKeyboard_template);
    else if (wanted) {
        binder.copy(SettingId::inputState) &= ~INPUT_KEY_TEMPLATE;
        const std::string name = binder.text(SettingId::fileTemplate);
        ShowMessage(this, MSG_TEMPLATE_NOT_LOADED, 0, MSG_WARNING, name.c_str());
    }
    // A template that fails to load does not hold back OK: the option is turned off and the other
    // settings are still saved.
    return true;
}

// --- Mouse ---

CMouseDlg::CMouseDlg(QWidget *parent) : COptionDlg(parent)
{
    setWindowTitle("Mouse Options");
    binder.Int(SettingId::inputMouseMode, CONTROLLER_mouseMode, refreshPanes);
    binder.Int(SettingId::inputMousePort, CONTROLLER_mousePort);
    binder.Int(SettingId::inputMouseSpeed, CONTROLLER_mouseSpeed);
    binder.Int(SettingId::inputMousePotMin, CONTROLLER_mousePotMin);
    binder.Int(SettingId::inputMousePotMax, CONTROLLER_mousePotMax);
    binder.Int(SettingId::inputMouseJoyInertia, CONTROLLER_mouseJoyInertia);
    binder.Int(SettingId::inputMousePenXOffset, CONTROLLER_mousePenXOffset);
    binder.Int(SettingId::inputMousePenYOffset, CONTROLLER_mousePenYOffset);
    // Capture is kept outside the binder and read from the live setting; committed acts on the
    // difference.
    captureOn_ = g_inputState & INPUT_CAPTURE_MOUSE;

    auto *layout = new QFormLayout(this);
    QComboBox *device = DLG_ComboBox(this, 1440, {"None", "Paddles", "Atari touch tablet", "Koala pad", "Light pen",
                                              "Light gun", "Amiga mouse", "Atari ST mouse", "Atari trak-ball",
                                              "Joystick"});
    binder.choice(device, SettingId::inputMouseMode, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    layout->addRow("&Emulated device:", device);
    QComboBox *port = DLG_ComboBox(this, IDC_MOUSE_PORT, {"1", "2", "3", "4"});
    binder.choice(port, SettingId::inputMousePort, {0, 1, 2, 3});
    auto *portLabel = DLG_Numbered(new QLabel("Mouse &Port:", this), IDC_MOUSE_PORT_LABEL);
    portLabel->setBuddy(port);
    layout->addRow(portLabel, port);
    struct Field {
        ControlId id;
        const char *label;
        SettingId key;
        // The inclusive limits, used both for what the field accepts and for clamping the stored
        // value.
        int lo, hi;
    };
    constexpr Field FIELDS[] = {
        {IDC_MOUSE_SPEED, "&Speed:", SettingId::inputMouseSpeed, 1, 99},
        {IDC_POT_MIN, "Mi&n value", SettingId::inputMousePotMin, 0, 228},
        {IDC_POT_MAX, "Ma&x value", SettingId::inputMousePotMax, 0, 228},
        {IDC_PEN_X_OFFSET, "&Horz offset", SettingId::inputMousePenXOffset, 0, 44},
        {IDC_PEN_Y_OFFSET, "&Vert offset", SettingId::inputMousePenYOffset, 0, 32},
        {IDC_JOY_INERTIA, "&Inertia:", SettingId::inputMouseJoyInertia, 1, 99},
    };
    for (const Field &f : FIELDS) {
        auto *field = DLG_Numbered(new NumberField(f.lo, f.hi, this), f.id);
        // A stored value outside the range shows clamped and is written so at OK.
        binder.copy(f.key) = std::clamp(binder.copy(f.key), f.lo, f.hi);
        // Bound after the clamping, so that the field and the copy start with the same number: a
        // stored speed of 0 begins as 1.
        binder.number(field, f.key);
        layout->addRow(f.label, field);
    }
    capture_ = DLG_Numbered(new QCheckBox("&Capture mouse to enable the device emulation", this), 1462);
    capture_->setChecked(captureOn_);
    // Capture can't be switched during network play. The hook is tested first because it may be
    // unset.
    capture_->setEnabled(!(CHEAT_networkPlay && CHEAT_networkPlay()));
    connect(capture_, &QCheckBox::toggled, this, [this](bool on) { captureOn_ = on; });
    layout->addRow(capture_);
    addButtons();
    binder.onChange = [this] { updateControls(); };
    binder.Show();
    updateControls();
}

// Enables the fields the chosen device uses; the others keep their values while disabled. It runs
// on each change reported by the binder and once at opening.
void CMouseDlg::updateControls()
{
    const int mode = binder.copy(SettingId::inputMouseMode);
    const bool any = mode != CONTROLLER_MOUSE_OFF;
    // A range test, so the devices read through paddle values have to stay next to each other in
    // the numbering, from PAD to KOALA.
    const bool pots = mode >= CONTROLLER_MOUSE_PAD && mode <= CONTROLLER_MOUSE_KOALA;
    const bool pen = mode == CONTROLLER_MOUSE_PEN || mode == CONTROLLER_MOUSE_GUN;
    for (ControlId id : {IDC_MOUSE_PORT, IDC_MOUSE_PORT_LABEL, IDC_MOUSE_SPEED})
        DLG_Control(this, id)->setEnabled(any);
    for (ControlId id : {IDC_POT_MIN, IDC_POT_MAX})
        DLG_Control(this, id)->setEnabled(pots);
    for (ControlId id : {IDC_PEN_X_OFFSET, IDC_PEN_Y_OFFSET})
        DLG_Control(this, id)->setEnabled(pen);
    DLG_Control(this, IDC_JOY_INERTIA)->setEnabled(mode == CONTROLLER_MOUSE_JOY);
}

void CMouseDlg::committed()
{
    // The capture writes "inputState" itself, after the device settings.
    if (captureOn_ != ((g_inputState & INPUT_CAPTURE_MOUSE) != 0)) {
        HostMouse_ToggleCapture();
        refreshPanes();
        written.push_back(Setting_Name(SettingId::inputState));
    }
}

// --- Commands ---

bool INPUT_Joysticks(QWidget *parent)
{
    EmuOwnership owner;   // the dialog writes the settings it shows
    // Declared after owner, so the dialog is destroyed first and ownership is held until it is
    // gone. The same order is kept in the two functions below.
    CJoystickDlg dialog(parent);
    return DLG_Run(dialog, OPT_dialogHook) == QDialog::Accepted;
}

bool INPUT_Keyboard(QWidget *parent)
{
    EmuOwnership owner;   // the dialog writes the settings it shows
    CKeyboardDlg dialog(parent);
    return DLG_Run(dialog, OPT_dialogHook) == QDialog::Accepted;
}

bool INPUT_Mouse(QWidget *parent)
{
    EmuOwnership owner;   // the dialog writes the settings it shows
    CMouseDlg dialog(parent);
    return DLG_Run(dialog, OPT_dialogHook) == QDialog::Accepted;
}
