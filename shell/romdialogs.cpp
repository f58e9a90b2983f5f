/*
 * Lets the user choose ROM images, file associations and launchers, in two dialogs and a
 * three-page wizard, and restarts the machine where the choice calls for it. ROM paths are edited
 * as working copies in CRomImagesBase and pass through CommitPath; StoreRows later writes the
 * changed ones to the live paths and the settings. The file-type boxes work on a mask in the same
 * way, which Store registers. The dialogs store in accept(), the wizard in each page's Apply()
 * once it has been finished. The command functions at the end hold an EmuOwnership while the
 * dialog runs and act on its result afterwards.
 */
#include "romdialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "appicon.h"
#include "atari.h"
#include "cartridge.h"
#include "commands.h"
#include "dialogbinder.h"
#include "emuloop.h"
#include "fileassoc.h"
#include "hostsettings.h"
#include "mainframe.h"
#include "frontend_settings.h"
#include "flags.h"
#include "messages.h"
#include "settings.h"
#include "stringids.h"
#include "stringtable.h"

int (*ROMDLG_dialogHook)(QDialog &) = nullptr;
std::string (*ROMDLG_folderHook)(const std::string &) = nullptr;
std::string ROMDLG_programPath;

bool ROMDLG_romsChanged = false;
const char *const ROMDLG_RESTART_QUESTION =
    "The new ROM images are used from the next cold start. Restart the machine now?";

namespace {

constexpr int MSG_UNKNOWN_ROM = IDS_CHECKSUM_CHOSEN_ROM_IMAGE;
constexpr int MSG_NO_ROMS_FOUND = IDS_NO_SYSTEM_ROMS_BEEN;
constexpr int MSG_ROMS_FOUND = IDS_FOUND_ROM_IMAGES;
constexpr int MSG_STOP_FOR_SETTINGS = IDS_CHANGE_EMULATED_SYSTEM_SETTINGS;
constexpr int STR_UNKNOWN_TYPE = IDS_UNKNOWN_TYPE;
constexpr int STR_NOT_AVAILABLE = IDS_NOT_AVAILABLE;
constexpr int STR_ROM_INFORMATION = IDS_ROM_INFORMATION;
constexpr int STR_WIZARD_CAPTION = IDS_TANDIVO_SETUP_WIZARD_STEP;
constexpr int STR_CART_TITLE = IDS_SELECT_ROM_USE_INSERTED;
constexpr int FILTER_CARTRIDGES = IDS_CARTRIDGE_IMAGES_CAR_ROM_FILTER;
constexpr int FILTER_ROMS = IDS_ROM_IMAGES_ROM_BIN_FILTER;
constexpr int VIDEO_AND_SOUND = 3;

// No image is written either as an empty path or as "None" in any letter case.
bool isNone(const std::string &path) { return path.empty() || strcasecmp(path.c_str(), "None") == 0; }

bool sameText(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

// Relative paths live in the program directory.
std::string resolved(const std::string &path)
{
    // The two parts are joined as they are, so the program directory has to end in a slash.
    return path.empty() || path[0] == '/' ? path : Settings_ProgramDir() + path;
}

uint32_t checksumOf(const std::string &path, int &error)
{
    error = 0;
    return ROM_FileChecksum(resolved(path).c_str(), error);
}

bool knownAs(RomKind kind, uint32_t checksum)
{
    // Kind and checksum must both match: a known XL/XE image is still unknown in the OS-B row
    // unless the table lists it for that kind too.
    for (const RomImage &r : ROM_knownImages)
        if (r.kind == kind && r.checksum == checksum)
            return true;
    return false;
}

// The row in use as the OS on this machine, or BASIC.
bool rowInUse(int row, bool basicOn5200)
{
    // BASIC counts on every machine but the 5200, and there too when `basicOn5200` is set. The
    // wizard passes true, the ROM images dialog false.
    if (row == ROM_BASIC)
        return basicOn5200 || Morvante_machineType != MT_5200;
    // The OS rows are numbered like the machine types, so the row index can be compared directly.
    // Reordering the rows would break this and the selector of the compact layout.
    return row == Morvante_machineType;
}

std::string portable(const std::string &path)
{
    char out[MORVANTE_PATH_MAX];
    MakePortablePath(out, path.c_str(), Settings_ProgramDir().c_str(), sizeof out);
    return out;
}

std::string chooseFolder(const std::string &title)
{
    // The hook replaces the system dialog entirely. Either way a cancel comes back as an empty
    // string, which Search takes as the sign to stop.
    if (ROMDLG_folderHook)
        return ROMDLG_folderHook(title);
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString::fromStdString(title))
        .toStdString();
}

// The search's modeless progress window; the search calls back on this thread.
QDialog *g_progress;

// Called again and again by ROM_SearchFolder. The mask keeps the index within the four strokes
// whatever the count: a spinner of 5 gives 5 & 3 = 1, the "/".
void searchProgress(int spinner)
{
    static const char *const SPIN[] = {"|", "/", "-", "\\"};
    if (g_progress)
        g_progress->setWindowTitle(SPIN[spinner & 3]);
    // The search runs on the GUI thread, so without this the progress window would neither be
    // painted nor react until the end.
    QCoreApplication::processEvents();
}

QPushButton *button(QWidget *parent, int id, const char *text) { return DLG_Numbered(new QPushButton(text, parent), id); }

// Both tables are in the order of the rows, as the index of a button is also the row it browses
// for.
constexpr const char *ROW_BUTTONS[ROM_KINDS] = {"OS-&A", "OS-&B", "&XL/XE", "&5200", "BA&SIC"};
constexpr const char *WIZARD_ROW_BUTTONS[ROM_KINDS] = {"OS-A", "OS-B", "XL/XE", "5200", "BASIC"};

// The five rows, Search and Info into `grid`, from the given control numbers.
void buildRows(QWidget *owner, CRomImagesBase &base, QGridLayout *grid, const char *const texts[],
               int firstButton, int firstField, int searchId, int infoId)
{
    // Control numbers run on from the first: the dialog passes 1370 and 1376, so BASIC, row 4,
    // gets button 1374 and field 1380. The numbers 1375 and 1381 that follow are used for the
    // cartridge.
    for (int i = 0; i < ROM_KINDS; i++) {
        QPushButton *browse = button(owner, firstButton + i, texts[i]);
        auto *field = DLG_Numbered(new QLineEdit(owner), firstField + i);
        grid->addWidget(browse, i, 0);
        grid->addWidget(field, i, 1);
        base.ConnectField(i, field);
        QObject::connect(browse, &QPushButton::clicked, owner, [&base, i] { base.Browse(i); });
    }
    auto *row = new QHBoxLayout;
    QPushButton *search = button(owner, searchId, "S&earch");
    QPushButton *info = button(owner, infoId, "&Info...");
    row->addWidget(search);
    row->addWidget(info);
    row->addStretch();
    // One grid row is skipped here: row ROM_KINDS is where the ROM images dialog puts the
    // cartridge.
    grid->addLayout(row, ROM_KINDS + 1, 0, 1, 2);
    QObject::connect(search, &QPushButton::clicked, owner, [&base, owner] { base.Search(owner); });
    QObject::connect(info, &QPushButton::clicked, owner, [&base, owner] { base.ShowInfo(owner); });
}

QDialogButtonBox *okCancel(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // accept() is virtual, so OK reaches the override of the dialog passed in, which does the
    // storing.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

// --- ROM rows ---

CRomImagesBase::CRomImagesBase()
{
    constexpr int TITLES[ROM_KINDS] = {IDS_SELECT_ROM_OS_A, IDS_SELECT_ROM_OS_B, IDS_SELECT_ROM_ATARI_XL,
                                       IDS_SELECT_ROM_ATARI_5200, IDS_SELECT_ROM_BASIC_CART};
    for (int i = 0; i < ROM_KINDS; i++) {
        rows[i].kind = static_cast<RomKind>(i);
        rows[i].titleId = TITLES[i];
        // ROM_KindPath gives the live path itself. The row takes a copy, so edits stay private
        // until StoreRows and Cancel has nothing to undo.
        rows[i].copy = ROM_KindPath(rows[i].kind);
    }
}

void CRomImagesBase::ConnectField(int row, QLineEdit *field)
{
    rows[row].field = field;
    // Leaves room for the terminating zero in the live buffer of MORVANTE_PATH_MAX bytes.
    field->setMaxLength(MORVANTE_PATH_MAX - 1);
    field->setText(QString::fromStdString(rows[row].copy));
    // Runs when the field loses the focus or Enter is pressed. Once `closing` is set it does
    // nothing, and CommitFocused takes over for the field still being edited.
    QObject::connect(field, &QLineEdit::editingFinished, field, [this, row, field] {
        if (!closing)
            CommitPath(row, field->text().toStdString());
    });
}

bool CRomImagesBase::CommitPath(int row, const std::string &text)
{
    Row &r = rows[row];
    // An emptied field means no image; the row then shows "None".
    const std::string path = text.empty() ? "None" : text;
    // The warning takes the focus from the field, which would commit again.
    if (committing_ || sameText(path, r.copy.c_str()))
        return true;
    committing_ = true;
    int error = 0;
    const uint32_t checksum = checksumOf(path, error);
    // The question comes only for a file that could be read, has a checksum other than 0 and is
    // not listed for this kind. A path whose checksum fails is taken without asking. Each kind has
    // its own "don't show again" flag.
    if (!error && checksum != 0 && !knownAs(r.kind, checksum) &&
        !ShowWarning(MSG_UNKNOWN_ROM, ROM_KindDontShow(r.kind), true)) {
        // The guard is lifted on both ways out, or later commits would be ignored. The field goes
        // back to the old path so that it agrees with the copy.
        committing_ = false;
        if (r.field)
            r.field->setText(QString::fromStdString(r.copy));
        return false;
    }
    committing_ = false;
    r.copy = path;
    if (r.field)
        r.field->setText(QString::fromStdString(path));
    return true;
}

void CRomImagesBase::Browse(int row)
{
    Row &r = rows[row];
    // Starts from what the field shows, even if that has not been committed yet.
    const std::string start = r.field ? r.field->text().toStdString() : r.copy;
    std::string path = CMD_FileDialog(false, STRINGS_Get(r.titleId), FILTER_ROMS, "rom", start);
    // A chosen file goes through the same check as a typed one, so the user may still decline it
    // and keep the old path.
    if (!path.empty())
        CommitPath(row, portable(path));
}

std::string CRomImagesBase::InfoText() const
{
    std::string text;
    // Describes the working copies, so a path chosen but not yet stored is already reported.
    for (const Row &r : rows) {
        const char *what;
        if (isNone(r.copy))
            what = STRINGS_Get(STR_NOT_AVAILABLE);
        else if (!(what = ROM_Identify(r.copy.c_str(), r.kind)))
            what = STRINGS_Get(STR_UNKNOWN_TYPE);
        text += STRINGS_FormatText("%s\t| %s\n", ROM_kindNames[r.kind], what);
    }
    return text;
}

void CRomImagesBase::ShowInfo(QWidget *owner) const
{
    ShowMessageText(owner, InfoText(), STRINGS_Get(STR_ROM_INFORMATION), MSG_INFO);
}

void CRomImagesBase::Search(QWidget *owner)
{
    const std::string folder = chooseFolder("Select the folder to search for ROM images");
    if (folder.empty())
        return;
    // ROM_SearchFolder leaves its finds in the live paths. These are kept aside here, the finds
    // are moved into the rows afterwards, and the live paths are then put back.
    std::string saved[ROM_KINDS];
    for (int i = 0; i < ROM_KINDS; i++)
        saved[i] = ROM_KindPath(rows[i].kind);

    QDialog progress(owner);
    progress.setObjectName("159");
    auto *layout = new QVBoxLayout(&progress);
    layout->addWidget(new QLabel("Searching for BASIC and OS ROM images...", &progress));
    auto *cancel = new QPushButton("Cancel", &progress);
    layout->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, &progress, [] { ROM_searchCancel = true; });
    progress.setModal(false);
    progress.show();
    // The progress callback processes events, so an enabled owner could start a second search or
    // be closed in the middle of this one.
    if (owner)
        owner->setEnabled(false);
    g_progress = &progress;
    bool found[ROM_KINDS] = {};
    const bool any = ROM_SearchFolder(folder.c_str(), searchProgress, found);
    // `progress` lives on the stack, so the pointer is cleared as soon as the search returns.
    g_progress = nullptr;
    if (owner)
        owner->setEnabled(true);
    progress.hide();

    // This must come before the restoring loop below, which overwrites the finds.
    if (any)
        for (int i = 0; i < ROM_KINDS; i++)
            rows[i].copy = ROM_KindPath(rows[i].kind);
    // Nothing is stored before OK.
    for (int i = 0; i < ROM_KINDS; i++)
        std::snprintf(ROM_KindPath(rows[i].kind), MORVANTE_PATH_MAX, "%s", saved[i].c_str());
    ShowRows();
    if (!any) {
        ShowMessage(owner, MSG_NO_ROMS_FOUND, 0, MSG_INFO);
        return;
    }
    // What the search found, so that a quiet success is not taken for nothing.
    std::string kinds;
    // Also decides the separator: it is 0 for the first kind found, which gets none, while later
    // ones get ", ". Finds in rows 1 and 4 give the two names with one comma and a count of 2.
    int count = 0;
    for (int k = 0; k < ROM_KINDS; k++)
        if (found[k])
            kinds += (count++ ? ", " : "") + std::string(ROM_kindNames[k]);
    ShowMessage(owner, MSG_ROMS_FOUND, 0, MSG_INFO, count, kinds.c_str());
}

void CRomImagesBase::ShowRows()
{
    // In the compact layout the OS rows not selected have no field; their copies change unseen and
    // show once selected.
    for (Row &r : rows)
        if (r.field)
            r.field->setText(QString::fromStdString(r.copy));
}

void CRomImagesBase::CommitFocused(QWidget *dialog)
{
    // Pressing Enter in a field can start OK while the field still has the focus, so its text may
    // not have been committed. `closing` is not looked at here. If the user declines the image,
    // the row returns to its old path and the caller goes on with that.
    QWidget *focus = dialog->focusWidget();
    for (int i = 0; i < ROM_KINDS; i++)
        if (rows[i].field && rows[i].field == focus)
            CommitPath(i, rows[i].field->text().toStdString());
}

bool CRomImagesBase::StoreRows(bool basicOn5200, bool &restart, std::vector<std::string> &written)
{
    for (int i = 0; i < ROM_KINDS; i++) {
        Row &r = rows[i];
        if (r.copy.empty())
            r.copy = "None";
        char *live = ROM_KindPath(r.kind);
        // Unchanged rows are skipped, so `written` names just the keys that were really stored.
        if (sameText(r.copy, live))
            continue;
        if (rowInUse(i, basicOn5200)) {
            int error;
            // Compares contents, not names: the same image under another path needs no restart.
            // This has to happen before the live path is overwritten below.
            const uint32_t now = checksumOf(r.copy, error);
            const uint32_t before = checksumOf(live, error);
            if (now != before) {
                // A refusal stops at this row. Rows before it are already stored and stay so; this
                // one and those after it keep their working copies.
                if (!ConfirmStopRecording(VIDEO_AND_SOUND, MSG_STOP_FOR_SETTINGS))
                    return false;
                restart = true;
            }
        }
        std::snprintf(live, MORVANTE_PATH_MAX, "%s", r.copy.c_str());
        // A machine started on the built-in OS for want of ROM images takes
        // the files from now on, and the built-in OS only where one fails.
        if (Morvante_emuOsMode == 2)
            Morvante_emuOsMode = 1;
        // Set for a new path even if the checksum is the same, where `restart` stays false.
        if (rowInUse(i, basicOn5200))
            ROMDLG_romsChanged = true;
        // In row order, as the loop index picks the key.
        const SettingId KEYS[ROM_KINDS] = {SettingId::fileRomOSA, SettingId::fileRomOSB, SettingId::fileRomXLXE, SettingId::fileRom5200, SettingId::fileRomBASIC};
        WriteSettingString(KEYS[i], live);
        written.push_back(Setting_Name(KEYS[i]));
    }
    return true;
}

// --- ROM images dialog ---

CRomImagesDlg::CRomImagesDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName("154");
    setWindowTitle("ROM Image Selections");
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);
    // The compact layout has one OS row with a selector plus BASIC, the other one a row for each
    // kind. The cartridge row below is common to both.
    if (g_screenState & SCREEN_COMPACT_DIALOGS)
        buildCompactRows(grid);
    else
        buildRows(this, *this, grid, ROW_BUTTONS, 1370, 1376, 1386, 1387);

    QPushButton *cart = button(this, 1375, "&Cartridge");
    cartridge_ = DLG_Numbered(new QLineEdit(QString(CART_fileRomCartridge), this), 1381);
    cartridge_->setMaxLength(MORVANTE_PATH_MAX - 1);
    attach_ = DLG_Numbered(new QComboBox(this), 1382);
    attach_->addItems({"Attached", "Detached"});
    // Index 0 is "Attached", 1 is "Detached". The opening state is remembered so that accept() can
    // tell a change of this box from one that was left alone.
    attachedAtOpening_ = CART_type == CART_NONE ? 1 : 0;
    attach_->setCurrentIndex(attachedAtOpening_);
    grid->addWidget(cart, ROM_KINDS, 0);
    auto *cartRow = new QHBoxLayout;
    cartRow->addWidget(cartridge_, 1);
    cartRow->addWidget(attach_);
    grid->addLayout(cartRow, ROM_KINDS, 1);
    // Only fills in the field; the cartridge is not touched before OK.
    connect(cart, &QPushButton::clicked, this, [this] {
        std::string path = CMD_FileDialog(false, STRINGS_Get(STR_CART_TITLE), FILTER_CARTRIDGES, "rom",
                                          cartridge_->text().toStdString());
        if (!path.empty())
            cartridge_->setText(QString::fromStdString(path));
    });
    layout->addWidget(okCancel(this));
}

void CRomImagesDlg::buildCompactRows(QGridLayout *grid)
{
    constexpr int BASIC_ROW = ROM_KINDS - 1;
    auto *selector = DLG_Numbered(new QComboBox(this), 1383);
    selector->addItems({"OS-A", "OS-B", "XL/XE", "5200"});
    // BASIC is the last row, so with five kinds the OS rows are 0 to 3. The clamp keeps the
    // selector and osRow_ on one of them.
    osRow_ = std::clamp(static_cast<int>(Morvante_machineType), 0, BASIC_ROW - 1);
    selector->setCurrentIndex(osRow_);
    QPushButton *os = button(this, 1385, "OS &ROM");
    osField_ = DLG_Numbered(new QLineEdit(this), 1384);
    osField_->setMaxLength(MORVANTE_PATH_MAX - 1);
    rows[osRow_].field = osField_;
    osField_->setText(QString::fromStdString(rows[osRow_].copy));
    // Not joined through ConnectField, which would tie the field to one fixed row. This reads
    // osRow_ at the time of the commit, so it follows the selector.
    connect(osField_, &QLineEdit::editingFinished, this, [this] {
        if (!closing)
            CommitPath(osRow_, osField_->text().toStdString());
    });
    // `activated` comes from the user's choice and not from setCurrentIndex, so putting the
    // selector back after a refusal does not call this again.
    connect(selector, &QComboBox::activated, this, [this, selector](int row) {
        if (!selectOs(row))
            selector->setCurrentIndex(osRow_);
    });
    connect(os, &QPushButton::clicked, this, [this] { Browse(osRow_); });
    auto *osRow = new QHBoxLayout;
    osRow->addWidget(selector);
    osRow->addWidget(osField_, 1);
    grid->addWidget(os, 0, 0);
    grid->addLayout(osRow, 0, 1);

    QPushButton *basic = button(this, 1374, "BA&SIC");
    auto *basicField = DLG_Numbered(new QLineEdit(this), 1380);
    ConnectField(BASIC_ROW, basicField);
    connect(basic, &QPushButton::clicked, this, [this] { Browse(BASIC_ROW); });
    grid->addWidget(basic, 1, 0);
    grid->addWidget(basicField, 1, 1);
    QPushButton *search = button(this, 1386, "S&earch");
    connect(search, &QPushButton::clicked, this, [this] { Search(this); });
    grid->addWidget(search, ROM_KINDS + 1, 0);
}

bool CRomImagesDlg::selectOs(int row)
{
    // What was typed for the OS shown so far is kept before the field changes over.
    if (!CommitPath(osRow_, osField_->text().toStdString()))
        return false;
    // At most one OS row owns the shared field. The old row gives it up before the new one takes
    // it, or a later ShowRows would write both paths into the same field.
    rows[osRow_].field = nullptr;
    osRow_ = row;
    rows[osRow_].field = osField_;
    osField_->setText(QString::fromStdString(rows[osRow_].copy));
    return true;
}

void CRomImagesDlg::accept()
{
    // Set first, so that a field losing the focus to a message box during the storing does not
    // commit by itself.
    closing = true;
    CommitFocused(this);
    const bool attached = attach_->currentIndex() == 0;
    bool restart = false;
    const bool stored = StoreRows(false, restart, written);
    // Kept even if the storing was refused halfway: rows already stored no longer differ at the
    // next OK, which would therefore not report the restart again.
    if (restart)
        result = RESTART;
    if (!stored) {
        // The dialog stays open, so its fields have to commit again.
        closing = false;
        return;
    }
    std::string cart = cartridge_->text().toStdString();
    if (cart.empty())
        cart = "None";
    if (!sameText(cart, CART_fileRomCartridge)) {
        std::snprintf(CART_fileRomCartridge, sizeof CART_fileRomCartridge, "%s", cart.c_str());
        WriteSettingString(SettingId::fileRomCartridge, CART_fileRomCartridge);
        written.push_back(Setting_Name(SettingId::fileRomCartridge));
        // A new path matters to the machine only while the cartridge is attached, and must not
        // lower a RESTART already noted.
        if (attached && result == NOTHING)
            result = CARTRIDGE_CHANGED;
    }
    // Also entered after a ROM change with the cartridge settings untouched, so the cartridge is
    // then inserted or removed anew as well.
    if (result != NOTHING || attach_->currentIndex() != attachedAtOpening_) {
        if (!attached) {
            CART_Remove();
            std::snprintf(CART_fileRomCurrent, sizeof CART_fileRomCurrent, "None");
        } else {
            int inserted = CART_Insert(CART_fileRomCartridge);
            // A positive result means the type has to be asked for. If the user picks one,
            // `inserted` becomes 0 and counts as success below; if the answer is 0, it stays
            // positive, so the current cartridge is stored as "None".
            if (inserted > 0) {
                const int type = CMD_AskCartType(inserted);
                if (type == 0) {
                    CART_Remove();
                } else {
                    CART_type = type;
                    CART_Start();
                    inserted = 0;
                }
            }
            // An image with a bad checksum is still taken as inserted; other results but 0 leave
            // no current cartridge.
            std::snprintf(CART_fileRomCurrent, sizeof CART_fileRomCurrent, "%s",
                          inserted == 0 || inserted == CART_BAD_CHECKSUM ? CART_fileRomCartridge : "None");
        }
        // Written after the insertion, as both values depend on how it went.
        WriteSettingString(SettingId::fileRomCurrent, CART_fileRomCurrent);
        WriteSettingInt(SettingId::sysCartType, CART_type);
        written.push_back(Setting_Name(SettingId::fileRomCurrent));
        written.push_back(Setting_Name(SettingId::sysCartType));
        if (result == NOTHING)
            result = CARTRIDGE_CHANGED;
    }
    QDialog::accept();
}

// --- File associations ---

std::string CFileAssociationsBase::Program()
{
    return ROMDLG_programPath.empty() ? QCoreApplication::applicationFilePath().toStdString() : ROMDLG_programPath;
}

void CFileAssociationsBase::Detect()
{
    // What is registered wins over the stored setting, which is rewritten only if the two differ.
    // This happens when the dialog or page is built, so it holds even if the user cancels.
    assocMask = DetectFileTypes(Program());
    if (assocMask != g_miscFileAssociations) {
        g_miscFileAssociations = assocMask;
        WriteSettingInt(SettingId::miscFileAssociations, assocMask);
    }
}

void CFileAssociationsBase::ShowMask()
{
    // Each box read back the mask as it changed, so work from a copy.
    const int shown = assocMask;
    for (int i = 0; i < FA_EXTENSIONS; i++)
        boxes[i]->setChecked(shown & FA_extensions[i].bit);
    // Restores the whole mask, including bits for which there is no box.
    assocMask = shown;
}

void CFileAssociationsBase::ReadMask()
{
    assocMask = 0;
    // Reads all the boxes, so they must exist before the first one toggles. ShowMask is therefore
    // called after buildBoxes.
    for (int i = 0; i < FA_EXTENSIONS; i++)
        if (boxes[i]->isChecked())
            assocMask |= FA_extensions[i].bit;
}

void CFileAssociationsBase::SetAll(bool on)
{
    for (QCheckBox *box : boxes)
        box->setChecked(on);
    ReadMask();
}

void CFileAssociationsBase::Store()
{
    // Detect has set the global to what is registered, so equal masks mean there is nothing to do.
    if (assocMask == g_miscFileAssociations)
        return;
    g_miscFileAssociations = assocMask;
    WriteSettingInt(SettingId::miscFileAssociations, assocMask);
    RegisterFileTypes(assocMask, Program());
    // The entries name the icon "tandivo"; it goes beside them.
    if (assocMask)
        APPICON_Install(FA_DataHome());
}

namespace {

// The eleven boxes in two columns, and Select all / Remove all.
void buildBoxes(QWidget *owner, CFileAssociationsBase &base, QGridLayout *grid, int firstBox, int step,
                int selectId, int removeId)
{
    for (int i = 0; i < FA_EXTENSIONS; i++) {
        const FileExtension &e = FA_extensions[i];
        base.boxes[i] = DLG_Numbered(new QCheckBox(QString("%1 (%2)").arg(e.name, e.label), owner), firstBox + i * step);
        // Six boxes to a column: box 5 is in row 5 on the left, box 6 in row 0 on the right. The
        // two buttons go below, in row 6.
        grid->addWidget(base.boxes[i], i % 6, i / 6);
        // Setting a box from code fires this too, not just a click.
        QObject::connect(base.boxes[i], &QCheckBox::toggled, owner, [&base] { base.ReadMask(); });
    }
    QPushButton *all = button(owner, selectId, "&Select all");
    QPushButton *none = button(owner, removeId, "&Remove all");
    grid->addWidget(all, 6, 0);
    grid->addWidget(none, 6, 1);
    QObject::connect(all, &QPushButton::clicked, owner, [&base] { base.SetAll(true); });
    QObject::connect(none, &QPushButton::clicked, owner, [&base] { base.SetAll(false); });
}

} // namespace

CFileAssociationsDlg::CFileAssociationsDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName("147");
    setWindowTitle("File Associations");
    Detect();
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);
    buildBoxes(this, *this, grid, 1240, 2, 1263, 1264);
    restore_ = DLG_Numbered(new QCheckBox("Restore these &Associations at each startup", this), 1265);
    restore_->setChecked(g_miscState & MISC_RESTORE_ASSOCIATIONS);
    layout->addWidget(restore_);
    layout->addWidget(okCancel(this));
    ShowMask();
}

void CFileAssociationsDlg::accept()
{
    ReadMask();
    Store();
    // Changes this one bit and leaves the other flags of g_miscState as they are.
    const int state = restore_->isChecked() ? g_miscState | MISC_RESTORE_ASSOCIATIONS
                                            : g_miscState & ~MISC_RESTORE_ASSOCIATIONS;
    if (state != g_miscState) {
        g_miscState = state;
        HostSettings_Apply();
        WriteSettingInt(SettingId::miscState, g_miscState);
    }
    QDialog::accept();
}

// --- Setup wizard ---

namespace {

std::string menuLauncher() { return FA_DataHome() + "/applications/tandivo.desktop"; }

std::string desktopLauncher()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString() + "/tandivo.desktop";
}

class CWizardStep1 : public CWizardPage {
public:
    explicit CWizardStep1(QWidget *parent) : CWizardPage(parent)
    {
        setObjectName("162");
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel("Create shortcuts to the emulator:", this));
        menu_ = DLG_Numbered(new QCheckBox("&Application menu", this), 1620);
        desktop_ = DLG_Numbered(new QCheckBox("&Desktop", this), 1621);
        // The box tells whether our own launcher is there now, so leaving it alone keeps the
        // present state.
        menu_->setChecked(FA_IsOurLauncher(menuLauncher()));
        desktop_->setChecked(FA_IsOurLauncher(desktopLauncher()));
        layout->addWidget(menu_);
        layout->addWidget(desktop_);
        layout->addStretch();
    }
    void Apply() override
    {
        apply(menu_->isChecked(), menuLauncher());
        apply(desktop_->isChecked(), desktopLauncher());
    }

private:
    static void apply(bool on, const std::string &path)
    {
        // A launcher is removed only if FA_IsOurLauncher recognises it, so another file of the
        // same name is left in place.
        if (on && FA_WriteLauncher(path, CFileAssociationsBase::Program()))
            APPICON_Install(FA_DataHome());
        else if (FA_IsOurLauncher(path))
            std::remove(path.c_str());
    }
    QCheckBox *menu_, *desktop_;
};

class CWizardStep2 : public CWizardPage, public CRomImagesBase {
public:
    explicit CWizardStep2(QWidget *parent) : CWizardPage(parent)
    {
        setObjectName("163");
        auto *grid = new QGridLayout(this);
        buildRows(this, *this, grid, WIZARD_ROW_BUTTONS, 1640, 1645, 1650, 1651);
    }
    bool Validate() override
    {
        // Takes over text still being edited, as leaving the field would. A declined image does
        // not hold the user on the page; the old path is back in the row by then.
        CommitFocused(this);
        return true;
    }
    void Apply() override
    {
        std::vector<std::string> written;
        // BASIC counts as in use here on a 5200 too. `changed` becomes the wizard's restart
        // result.
        StoreRows(true, changed, written);
    }
    bool changed = false;
};

class CWizardStep3 : public CWizardPage, public CFileAssociationsBase {
public:
    explicit CWizardStep3(QWidget *parent) : CWizardPage(parent)
    {
        setObjectName("164");
        Detect();
        auto *grid = new QGridLayout(this);
        buildBoxes(this, *this, grid, 1660, 2, 1682, 1683);
        ShowMask();
    }
    // Clicks have kept the mask up to date through ReadMask, so it can be stored directly.
    void Apply() override { Store(); }
};

} // namespace

CWizardDlg::CWizardDlg(QWidget *parent, std::vector<CWizardPage *> pages) : QDialog(parent), pages_(std::move(pages))
{
    setObjectName("161");
    auto *layout = new QVBoxLayout(this);
    stack_ = DLG_Numbered(new QStackedWidget(this), 1604);
    // From here on the stack owns the pages, which were made without a parent, and deletes them
    // with the wizard. `pages` has been moved from, so the member is used.
    for (CWizardPage *p : pages_)
        stack_->addWidget(p);
    layout->addWidget(stack_);
    auto *row = new QHBoxLayout;
    back_ = button(this, 1600, "< &Back");
    next_ = button(this, 1601, "&Next >");
    finish_ = button(this, 1602, "&Finish");
    QPushButton *cancelButton = button(this, 1603, "Cancel");
    row->addStretch();
    for (QPushButton *b : {back_, next_, finish_, cancelButton})
        row->addWidget(b);
    layout->addLayout(row);
    connect(back_, &QPushButton::clicked, this, [this] { move(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { move(1); });
    connect(finish_, &QPushButton::clicked, this, [this] { finish(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    // Needs the stack and the buttons, so it comes after all of them are made.
    ShowPage(0);
    next_->setFocus();
}

void CWizardDlg::ShowPage(int page)
{
    page_ = page;
    stack_->setCurrentIndex(page);
    const int count = static_cast<int>(pages_.size());
    setWindowTitle(QString::fromStdString(STRINGS_Format(STR_WIZARD_CAPTION, page + 1, count)));
    // With three pages, page 0 has Back disabled and Next as default; page 2 has Next disabled and
    // Finish as default. Finish is left enabled throughout, so the user may finish from the first
    // page.
    back_->setEnabled(page > 0);
    next_->setEnabled(page < count - 1);
    const bool last = page == count - 1;
    finish_->setDefault(last);
    next_->setDefault(!last);
}

void CWizardDlg::move(int step)
{
    const int to = page_ + step;
    // The range is tested first, so a page is validated only when there is somewhere to go. Going
    // back validates the page as well.
    if (to < 0 || to >= static_cast<int>(pages_.size()) || !pages_[page_]->Validate())
        return;
    ShowPage(to);
}

void CWizardDlg::finish()
{
    // Finish can come from any page, so all are asked. None is closed until the last has agreed,
    // and a refusal leaves the wizard open as it was.
    for (CWizardPage *p : pages_)
        if (!p->Validate())
            return;
    for (CWizardPage *p : pages_)
        p->ClosePage();
    QDialog::accept();
}

void CWizardDlg::cancel()
{
    // Pages are closed without being validated or applied.
    for (CWizardPage *p : pages_)
        p->ClosePage();
    QDialog::reject();
}

bool RunSetupWizard(QWidget *parent, bool &restart)
{
    restart = false;
    auto *step1 = new CWizardStep1(nullptr);
    auto *step2 = new CWizardStep2(nullptr);
    auto *step3 = new CWizardStep3(nullptr);
    CWizardDlg wizard(parent, {step1, step2, step3});
    if (DLG_Run(wizard, ROMDLG_dialogHook) != QDialog::Accepted)
        return false;
    // The wizard is closed but still in scope, so its pages are alive and can be applied. Until
    // here none of the choices made in them has been stored.
    step1->Apply();
    step2->Apply();
    step3->Apply();
    restart = step2->changed;
    return true;
}

// --- Commands ---

int ROMDLG_RomImages(QWidget *parent)
{
    CRomImagesDlg dialog(parent);
    // Cancel reports NOTHING, whatever `result` holds.
    if (DLG_Run(dialog, ROMDLG_dialogHook) != QDialog::Accepted)
        return CRomImagesDlg::NOTHING;
    return dialog.result;
}

bool ROMDLG_FileAssociations(QWidget *parent)
{
    CFileAssociationsDlg dialog(parent);
    return DLG_Run(dialog, ROMDLG_dialogHook) == QDialog::Accepted;
}

void ROMDLG_RomImagesCommand(CMainFrame &frame, int)
{
    // Read before the dialog runs, so it tells the state in which the command was called.
    const bool initFailed = g_emuState & EMU_INIT;
    int result;
    {
        // Held just for this block: it is given up before the question below and before the
        // machine is restarted.
        EmuOwnership owner;
        result = ROMDLG_RomImages(&frame);
    }
    if (result == CRomImagesDlg::RESTART) {
        // If the user says no, the new images wait for the next cold start, for which
        // ROMDLG_romsChanged remains set.
        if (ShowMessageText(&frame, ROMDLG_RESTART_QUESTION, "Tandivo", MSG_QUESTION | MSG_YESNO) == MSG_YES)
            frame.RestartMachine();
    } else if ((result == CRomImagesDlg::CARTRIDGE_CHANGED || initFailed) && (g_miscState & MISC_REBOOT_CARTRIDGE)) {
        // A changed cartridge, or a machine that had failed to start, brings a cold start only if
        // the user has the reboot option on.
        EMU_Call(Morvante_ColdStart);
    }
}

void ROMDLG_FileAssociationsCommand(CMainFrame &frame, int)
{
    ROMDLG_FileAssociations(&frame);
}

void ROMDLG_WizardCommand(CMainFrame &frame, int)
{
    if (frame.isFullScreen())
        frame.showNormal();
    const bool initFailed = g_emuState & EMU_INIT;
    bool restart = false;
    {
        EmuOwnership owner;
        RunSetupWizard(&frame, restart);
    }
    // Unlike the ROM images command, the wizard restarts without asking, and does so after a
    // failed start even if it was cancelled.
    if (restart || initFailed)
        frame.RestartMachine();
}
