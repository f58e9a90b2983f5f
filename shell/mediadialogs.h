// The media dialogs: disk drives, new disk and tape images, the cassette
// recorder, H: folders, the cartridge type, the XFD boot layout and the text
// conversion type; and the image and text work behind them. Controls carry
// their control number as object name.
#pragma once
#include <QDialog>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "dialogbinder.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;

// Set while a network game runs: the dialogs then keep drive 1 and the tape.
extern bool MEDIA_netPlay;
// Folder choices go through this hook when set (tests); empty is a cancel.
extern std::string (*MEDIA_folderDialogHook)(const std::string &title, const std::string &start);

// The multi-selection open dialog of DCM to ATR goes through this hook when set.
extern std::vector<std::string> (*MEDIA_filesDialogHook)(const std::string &title);

// What a drive row's name names, for its suggested state and the mode rules.
enum DiskKind {
    DISK_OFF,             // the name "Off"
    DISK_MISSING,
    DISK_COMPRESSED,      // .GZ .ATZ .XFZ .DCM anywhere in the name
    DISK_HOST_READ_ONLY,  // no write permission bits on the file
    DISK_UNREADABLE,
    DISK_ATR_PROTECTED,   // ATR header byte 15 not 0
    DISK_ATR_OPEN,
    DISK_OTHER,
};
bool MEDIA_IsCompressedImage(const std::string &name);
DiskKind MEDIA_ClassifyDisk(const std::string &name);
// The state (SIO_OFF ...) a kind suggests, with MISC_DISKS_READ_ONLY applied.
int MEDIA_SuggestedState(DiskKind kind);
// Writes the ATR write-protect byte; false when the file cannot be written.
bool MEDIA_SetAtrProtection(const std::string &name, bool on);
// A blank image of zero bytes, with an ATR header when the name ends in ".atr".
bool MEDIA_CreateDiskImage(const char *path, int sectors, int sectorSize, int bootSize);
// The whole text conversion between open files in 4096-byte blocks; false on a read or write error.
bool MEDIA_ConvertText(FILE *in, FILE *out, int charset, int direction);

// The cartridge type for a raw image of `sizeKb`: 0 none fits (or Cancel),
// the only type without asking, else the type dialog's choice.
int SelectCartridgeType(int sizeKb);

// The commands of this part, for the command table.
void MEDIA_DriveDialog();
void MEDIA_TapeDialog();
// Brings an open tape dialog up to the tape attached now.
void MEDIA_TapeChanged();
void MEDIA_HardDiskDialog();
void MEDIA_ConvertTextCommand(int direction);
void MEDIA_DcmToAtrCommand();
void MEDIA_XfdToAtrCommand();

class CDriveDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDriveDlg(QWidget *parent = nullptr);
    void accept() override;
    // A row's name committed as typed, and a mode list choice (item 0-3).
    void setName(int drive, const std::string &name);
    void chooseMode(int drive, int item);
    void clearAll();
    int state(int drive) const { return rows_[drive - 1].state; }
    std::string name(int drive) const { return rows_[drive - 1].name; }
    bool changed = false;

private:
    struct Row {
        std::string name;
        int state = 0;
        QPushButton *button = nullptr;
        QLineEdit *field = nullptr;
        QComboBox *mode = nullptr;
    };
    void show(int drive);
    void browse(int drive);
    void newImage();
    std::array<Row, 8> rows_;
    QComboBox *selector_ = nullptr;
    QPushButton *clear_;
    QCheckBox *readOnly_;
};

class CNewDiskImageDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNewDiskImageDlg(QWidget *parent = nullptr);
    void accept() override;
    void chooseFormat(int format);   // 0 single, 1 medium, 2 double, 3 custom
    std::string name = "Empty";
    bool attach() const;
    int drive() const;
    QSpinBox *sectors;
    QComboBox *sectorSize;   // "128", "256"
    QComboBox *bootSize;

private:
    void refresh();
    std::array<QRadioButton *, 4> formats_;
    QCheckBox *attach_;
    QComboBox *drive_;
};

class CNewTapeImageDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNewTapeImageDlg(QWidget *parent = nullptr);
    void accept() override;
    std::string name = "None";
    bool attach() const;
    QLineEdit *description;

private:
    QCheckBox *attach_;
};

class CTapeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTapeDlg(QWidget *parent = nullptr);
    ~CTapeDlg() override;
    void accept() override;
    void reject() override;
    // The name committed in the field, as typed.
    void commitName(const std::string &name);
    void setPosition(int position);
    void eject();
    std::string positionText() const;
    std::string descriptionText() const;
    // The tape was changed outside the dialog (Detach tape): that is now
    // what the dialog started with.
    void tapeChanged();
    QSlider *slider;

private:
    // `question`: ask before a file that is not a CAS image.
    bool attachName(const std::string &name, bool question);
    void refresh();
    std::string openingName_, name_;
    int openingPosition_;
    QLineEdit *field_;
    QLineEdit *description_;
    QLabel *position_;
    QPushButton *browse_, *eject_, *rewind_;
};

class CHarddiskDlg : public QDialog {
    Q_OBJECT
public:
    explicit CHarddiskDlg(QWidget *parent = nullptr);
    void accept() override;
    DialogBinder binder;
    std::array<QLineEdit *, 5> fields;   // H1:-H4:, then the executables path

private:
    void browse(int row);
};

class CCartridgeTypeDlg : public QDialog {
    Q_OBJECT
public:
    CCartridgeTypeDlg(QWidget *parent, int sizeKb);
    int type() const;
    QListWidget *list;
    QLineEdit *description;
};

class CBootTypeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBootTypeDlg(QWidget *parent = nullptr);
    int choice() const;
    QButtonGroup *group;
    QLineEdit *description;
};

class CConvertTypeDlg : public QDialog {
    Q_OBJECT
public:
    CConvertTypeDlg(QWidget *parent, int direction);
    int choice() const;
    QButtonGroup *group;
    QLineEdit *description;
};
