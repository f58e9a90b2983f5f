// The ROM images dialog, the file associations dialog and the setup wizard.
// The ROM rows and the file-type boxes are each one base shared by a dialog
// and a wizard page.
#pragma once
#include <QDialog>
#include <QWidget>
#include <string>
#include <vector>

#include "romident.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// Tests see each dialog before it runs and may close it instead of a user;
// returning a result other than -1 skips exec().
extern int (*ROMDLG_dialogHook)(QDialog &dialog);
// The folder chooser of the ROM search; an empty result is a cancel.
extern std::string (*ROMDLG_folderHook)(const std::string &title);
// The program started by the file associations; the executable when empty.
extern std::string ROMDLG_programPath;

// The five ROM rows: working copies of the path settings, committed through
// the checksum check, with Browse, Info and Search.
class CRomImagesBase {
public:
    struct Row {
        RomKind kind;
        int titleId;
        std::string copy;
        QLineEdit *field = nullptr;
    };
    Row rows[ROM_KINDS];
    // Fields losing the focus stop committing once OK has begun.
    bool closing = false;

    CRomImagesBase();
    void ConnectField(int row, QLineEdit *field);
    // Takes `text` for the row unless its image is unknown for the kind and
    // the user declines; false when declined.
    bool CommitPath(int row, const std::string &text);
    void Browse(int row);
    std::string InfoText() const;
    void ShowInfo(QWidget *owner) const;
    void Search(QWidget *owner);
    void ShowRows();
    // Stores changed rows in order: row 4 counts as in use on the 5200 too
    // when `basicOn5200`. Stops at a refused recording prompt (false);
    // `restart` is set when an image in use changed.
    bool StoreRows(bool basicOn5200, bool &restart, std::vector<std::string> &written);
    // Commits the focused field as leaving it would.
    void CommitFocused(QWidget *dialog);

private:
    bool committing_ = false;
};

class CRomImagesDlg : public QDialog, public CRomImagesBase {
    Q_OBJECT
public:
    enum Result { NOTHING = 0, CARTRIDGE_CHANGED = 1, RESTART = 2 };
    explicit CRomImagesDlg(QWidget *parent = nullptr);
    void accept() override;
    int result = NOTHING;
    std::vector<std::string> written;   // the keys OK wrote, in order

private:
    // The compact layout: one OS row whose selector picks the OS it edits.
    void buildCompactRows(QGridLayout *grid);
    bool selectOs(int row);
    QLineEdit *cartridge_;
    QComboBox *attach_;
    QLineEdit *osField_ = nullptr;
    int osRow_ = 0;
    int attachedAtOpening_;
};

// The eleven extension boxes with Select all and Remove all.
class CFileAssociationsBase {
public:
    QCheckBox *boxes[11] = {};
    int assocMask = 0;
    // Detects what is registered and brings "miscFileAssociations" up to date.
    void Detect();
    void ShowMask();
    void ReadMask();
    void SetAll(bool on);
    // Registers the mask when it differs from "miscFileAssociations".
    void Store();
    static std::string Program();
};

class CFileAssociationsDlg : public QDialog, public CFileAssociationsBase {
    Q_OBJECT
public:
    explicit CFileAssociationsDlg(QWidget *parent = nullptr);
    void accept() override;

private:
    QCheckBox *restore_;
};

class CWizardPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual bool Validate() { return true; }
    virtual void Apply() {}
    virtual void ClosePage() {}
};

class CWizardDlg : public QDialog {
    Q_OBJECT
public:
    CWizardDlg(QWidget *parent, std::vector<CWizardPage *> pages);
    void ShowPage(int page);
    int page() const { return page_; }

private:
    void move(int step);
    void finish();
    void cancel();
    std::vector<CWizardPage *> pages_;
    QStackedWidget *stack_;
    QPushButton *back_, *next_, *finish_;
    int page_ = 0;
};

// True when the wizard was finished; `restart` when an image in use changed.
bool RunSetupWizard(QWidget *parent, bool &restart);

int ROMDLG_RomImages(QWidget *parent);
// A ROM image the machine uses was changed since it was built: the next cold
// start builds it anew. The question OK asks about restarting now.
extern bool ROMDLG_romsChanged;
extern const char *const ROMDLG_RESTART_QUESTION;
bool ROMDLG_FileAssociations(QWidget *parent);

// The menu commands: ROM images, file associations and the setup wizard,
// with the restarts their results call for.
class CMainFrame;
void ROMDLG_RomImagesCommand(CMainFrame &frame, int id);
void ROMDLG_FileAssociationsCommand(CMainFrame &frame, int id);
void ROMDLG_WizardCommand(CMainFrame &frame, int id);
