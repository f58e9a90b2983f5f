// The input dialogs: joystick ports with their autofire, the two user
// keysets and the key prompt, the PC keyboard and the emulated mouse
// devices. Each edits working copies and writes only at OK, in one fixed
// order; controls carry their control number as object name.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "optiondialogs.h"

class QComboBox;
class QCheckBox;
class QPushButton;
class QLineEdit;
class QLabel;

// The port values the device lists offer besides the controllers.
constexpr int INPUT_DEVICE_FIRST = -4;   // the numeric-keypad keyset
constexpr int INPUT_KEYSET_POSITIONS = 10;

// The name of host key `vk` as keyset buttons show it ("" when it has none).
const char *INPUT_KeyName(int vk);
// A key-down as the key prompt takes it: the keyset code, 0 for no key.
int INPUT_PromptKey(int vk, uint32_t keyFlags);

class CJoystickDlg : public COptionDlg {
    Q_OBJECT
public:
    explicit CJoystickDlg(QWidget *parent = nullptr);
    // Device list item `index` chosen for port p (0-3), as a user would.
    void chooseDevice(int port, int index);
    int port(int p) const { return ports_[static_cast<std::size_t>(p)]; }
    QComboBox *deviceList(int p) const { return lists_[static_cast<std::size_t>(p)]; }
    // The list item that shows port value `value`.
    int itemOf(int value) const;
    int valueOf(int item) const;

protected:
    void committed() override;

private:
    void showPort(int p);
    void keyset(int number);
    void advanced();
    std::array<int, 4> ports_{};
    std::array<int, 4> live_{};
    std::array<QComboBox *, 4> lists_{};
    int selected_ = 0;   // the port the compact layout shows
    int devices_ = 0;
};

// Edits the joystick dialog's copies of "inputState",
// "inputJoyBlockOpposite" and "inputJoyMultiJoy".
class CJoystickAdvDlg : public COptionDlg {
    Q_OBJECT
public:
    CJoystickAdvDlg(QWidget *parent, int &inputState, int &blockOpposite, int &multiJoy);
};

// Keyset A (-2) or B (-1).
class CKeysetDlg : public QDialog {
    Q_OBJECT
public:
    CKeysetDlg(QWidget *parent, int number);
    QPushButton *button(int position) const { return buttons_[static_cast<std::size_t>(position)]; }
    // The prompt for `position`, as a click on its button.
    void prompt(int position);
    const std::array<uint8_t, INPUT_KEYSET_POSITIONS> &keys() const { return keys_; }
    void accept() override;

private:
    void showKey(int position);
    int number_;
    bool changed_ = false;
    std::array<uint8_t, INPUT_KEYSET_POSITIONS> keys_{};
    std::array<QPushButton *, INPUT_KEYSET_POSITIONS> buttons_{};
};

// "Press key for ...": takes one key into `keys[position]`.
class CKeysetGKDlg : public QDialog {
    Q_OBJECT
public:
    CKeysetGKDlg(QWidget *parent, std::array<uint8_t, INPUT_KEYSET_POSITIONS> &keys, int position);
    // A key-down in Windows virtual-key terms (see vkeys.h).
    void keyDown(int vk, uint32_t keyFlags);

protected:
    bool event(QEvent *event) override;

private:
    std::array<uint8_t, INPUT_KEYSET_POSITIONS> &keys_;
    int position_;
};

class CKeyboardDlg : public COptionDlg {
    Q_OBJECT
public:
    explicit CKeyboardDlg(QWidget *parent = nullptr);
    const std::string &description() const { return description_; }
    const std::array<int, 256> &table() const { return table_; }

protected:
    bool confirm() override;

private:
    // Reads the named template into the working table; false when nothing was read.
    bool load(bool check);
    void browse();
    void edit();
    void updateControls();
    std::array<int, 256> table_{};
    std::string description_;
    QLineEdit *name_;
    QLabel *descriptionText_;
};

// The keyboard template editor: edits `table` in place and the name and
// description as copies, which it hands back (result()) only when nothing
// unsaved would be lost.
class CKeyTemplateDlg : public QDialog {
    Q_OBJECT
public:
    CKeyTemplateDlg(QWidget *parent, const std::string &name, const std::string &description,
                    std::array<int, 256> &table);
    bool modified() const { return modified_; }
    const std::string &name() const { return name_; }
    const std::string &description() const { return description_; }
    // "&Save": asks for a file and writes the template; false when nothing was written.
    bool save();
    void accept() override;

private:
    void showEntry();
    int &entry();
    std::array<int, 256> &table_;
    std::string name_, description_;
    bool modified_ = false;
    QComboBox *pcKeys_, *atariKeys_;
    QCheckBox *control_, *shift_;
    QLineEdit *descriptionField_;
    QLabel *vkey_;
};

class CMouseDlg : public COptionDlg {
    Q_OBJECT
public:
    explicit CMouseDlg(QWidget *parent = nullptr);
    QCheckBox *captureBox() const { return capture_; }

protected:
    void committed() override;

private:
    void updateControls();
    QCheckBox *capture_;
    bool captureOn_;
};

// The commands that open them; true when OK was pressed.
bool INPUT_Joysticks(QWidget *parent);
bool INPUT_Keyboard(QWidget *parent);
bool INPUT_Mouse(QWidget *parent);
