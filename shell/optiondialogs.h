// The option dialogs: log viewer, About box, Atari settings, performance,
// graphics, sound and palette. Each edits working copies through one
// DialogBinder and writes only at OK; a refused recording question keeps the
// dialog open. Controls carry their control number as object name.
#pragma once
#include <QDialog>
#include <QLabel>
#include <array>
#include <cstdint>

#include "dialogbinder.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSlider;
class QCheckBox;
class QPushButton;

// The message log as it was when the dialog opened.
class CErrorLogDlg : public QDialog {
    Q_OBJECT
public:
    explicit CErrorLogDlg(QWidget *parent = nullptr);
    QPlainTextEdit *logText() const { return text_; }

private:
    QPlainTextEdit *text_;
};

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent = nullptr);
    // Which of the two icons this opening shows (0 first, then 1, 0 ...).
    int iconIndex() const { return icon_; }

private:
    int icon_;
};

// Base of the option dialogs: OK commits, unless a check refuses.
class COptionDlg : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    DialogBinder binder;
    // Something was written that the opening command must follow up.
    bool changed = false;
    // Keys written at the last OK, in order.
    std::vector<std::string> written;
    void accept() override;

protected:
    // Before the commit: false keeps the dialog open.
    virtual bool confirm() { return true; }
    virtual void committed() {}
    void addButtons();
};

class CSettingsDlg : public COptionDlg {
    Q_OBJECT
public:
    explicit CSettingsDlg(QWidget *parent = nullptr);

protected:
    bool confirm() override;

private:
    void updateControls();
    void advanced();
};

// Edits the parent's copies of "miscState" and "sysEnableRTime".
class CSettingsAdvDlg : public COptionDlg {
    Q_OBJECT
public:
    CSettingsAdvDlg(QWidget *parent, int &miscState, int &rtime);
};

class CPerformanceDlg : public COptionDlg {
    Q_OBJECT
public:
    explicit CPerformanceDlg(QWidget *parent = nullptr);

protected:
    bool confirm() override;

private:
    void updateControls();
};

class CGraphicsDlg : public COptionDlg {
    Q_OBJECT
public:
    explicit CGraphicsDlg(QWidget *parent = nullptr);
    // Row r of the mode table chosen, as a click on its button.
    void chooseRow(int row);
    QRadioButton *rowButton(int row) const { return rows_[static_cast<std::size_t>(row)]; }

protected:
    bool confirm() override;
    void committed() override;

private:
    void showModes();
    std::array<QRadioButton *, 12> rows_{};
    QComboBox *modeList_ = nullptr;   // the compact layout's list of modes
    QLabel *fullName_, *windowName_, *coverage_;
    bool warning_ = false;
};

// Edits the graphics dialog's copies of "screenState", "screenMemoryType"
// and "screenRequestRate" for its selected full-screen mode.
class CGraphicsAdvDlg : public COptionDlg {
    Q_OBJECT
public:
    CGraphicsAdvDlg(QWidget *parent, int &screenState, int &memoryType, int &requestRate);
};

class CSoundDlg : public COptionDlg {
    Q_OBJECT
public:
    explicit CSoundDlg(QWidget *parent = nullptr);

protected:
    bool confirm() override;

private:
    void rateChosen();
    void updateControls();
    NumberField *update_;
};

class CPaletteDlg : public COptionDlg {
    Q_OBJECT
public:
    explicit CPaletteDlg(QWidget *parent = nullptr);
    void reject() override;
    // Builds the palette table from the copies.
    void Rebuild();

protected:
    void committed() override;

private:
    void updateControls();
    void browse();
    uint32_t saved_[256];
    QWidget *preview_ = nullptr;
    bool small_ = false;
};

// The playback rates with the smallest update divisor of each.
struct SoundRateRow {
    const char *text;
    int rate;
    int smallestDivisor;
};
extern const SoundRateRow SOUND_RATES[7];

// The commands that open them.
void OPT_ShowLog(QWidget *parent);
void OPT_About(QWidget *parent);
// True when OK was pressed.
bool OPT_Settings(QWidget *parent);
bool OPT_Performance(QWidget *parent);
bool OPT_Graphics(QWidget *parent);
bool OPT_Sound(QWidget *parent);
bool OPT_Palette(QWidget *parent);
// Tests see each dialog before it runs and may close it instead of a user;
// returning a result other than -1 skips exec().
extern int (*OPT_dialogHook)(QDialog &dialog);
