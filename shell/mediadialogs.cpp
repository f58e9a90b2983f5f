/*
 * Implements the dialogs and commands for disk, cassette and hard disk images and for converting
 * text, DCM and XFD files. The drive dialog edits copies of the drive table, rates each file by
 * its permission bits and header, and moves the result into the SIO tables on OK. The cassette
 * dialog instead works on the live tape and remembers how it found it, so that Cancel can go back.
 * The MEDIA_ commands at the end run these dialogs or chain file dialogs, a type question and a
 * converter. MEDIA_netPlay locks drive 1, the tape and the hard disk paths throughout.
 */
#include "mediadialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "atari.h"
#include "atomicfile.h"
#include "autoboot.h"
#include "cartridge.h"
#include "cassette.h"
#include "commands.h"
#include "convert.h"
#include "devices.h"
#include "emuloop.h"
#include "filesmalldlg.h"
#include "hostsettings.h"
#include "log.h"
#include "mainframe.h"
#include "messages.h"
#include "optiondialogs.h"
#include "settings.h"
#include "sio.h"
#include "stringids.h"
#include "stringtable.h"

// While set, the dialogs below disable what would change drive 1, the tape or the hard disk
// folders, and new images cannot be attached. It is read as the dialogs are built and when they
// refresh, so a change does not reach every control of an open dialog.
bool MEDIA_netPlay = false;
// When set, this answers in place of the folder dialog. It gets the title and the start folder,
// and an empty result counts as cancel.
std::string (*MEDIA_folderDialogHook)(const std::string &, const std::string &) = nullptr;
// When set, this answers in place of the multi-file dialog for DCM sources. It gets the title, and
// an empty list counts as cancel.
std::vector<std::string> (*MEDIA_filesDialogHook)(const std::string &) = nullptr;

namespace {

// The name fields limit typing to this length, and CDriveDlg::setName() also cuts to it because
// names from a file dialog do not pass through the field's limit.
constexpr std::size_t NAME_MAX_CHARS = 259;
// Input bytes per conversion step. The output buffer is twice as large because a line end can grow
// from one byte to two.
constexpr std::size_t TEXT_BLOCK = 4096;
constexpr uint8_t ATR_MAGIC[2] = {0x96, 0x02};
// Offset of the write protection flag, the last byte of the 16-byte ATR header. Any value but zero
// counts as protected.
constexpr long ATR_PROTECT_BYTE = 15;

// Mode list items in their order, as drive states.
constexpr int MODE_ITEM_STATE[4] = {SIO_OFF, SIO_READ_WRITE, SIO_READ_ONLY, SIO_NO_DISK};
// Must keep the order of MODE_ITEM_STATE, since a combo box index is used directly as an index
// into that table.
constexpr const char *MODE_ITEM_TEXT[4] = {"Off", "Read/Write", "Read Only", "No Disk"};

// The reverse of MODE_ITEM_STATE, used to show a row's state. A state that is not in the table
// shows as item 0, "Off".
int itemOfState(int state)
{
    for (int i = 0; i < 4; i++)
        if (MODE_ITEM_STATE[i] == state)
            return i;
    return 0;
}

// A string that is not in the table gives STRINGS_MISSING, so callers need no null check of their
// own.
QString text(int id)
{
    const char *s = STRINGS_Get(id);
    return QString::fromUtf8(s ? s : STRINGS_MISSING);
}

// The object name is the control's number in decimal, so a control can be found by its number, for
// example "1429" for the cartridge list.
template <class W> W *named(W *widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

// The box is connected to the virtual accept() and reject(), so a dialog that overrides them gets
// its own version run by these buttons.
QDialogButtonBox *okCancel(QDialog *dialog, const char *okText = nullptr)
{
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    if (okText)
        box->button(QDialogButtonBox::Ok)->setText(okText);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

// For dialogs that keep their values themselves: a binder with nothing bound serves just to reach
// CommitFocusedField(). The accept() methods call this before they read their values, so that text
// still being edited counts.
void commitFocusedField(QWidget *dialog)
{
    DialogBinder none;
    none.CommitFocusedField(dialog);
}

// Stored names may be relative to the program's folder, so they go through here before a file is
// looked at. The stored name itself stays as it was.
std::string located(const std::string &name) { return Morvante_ImagePath(name.c_str()); }

bool fileExists(const std::string &name)
{
    struct stat st;
    return !name.empty() && stat(located(name).c_str(), &st) == 0;
}

// Shortens a chosen path to the form that is kept in the settings. If MakePortablePath() reports
// failure, the full path is kept instead of a half-filled buffer.
std::string portable(const std::string &path)
{
    char out[SIO_FILENAME_MAX];
    if (!MakePortablePath(out, path.c_str(), Morvante_programDir, sizeof out))
        return path;
    return out;
}

// Tries the hook first, then the compact dialog if the screen settings ask for it, then Qt's own.
// An empty string means cancel in each case.
std::string folderDialog(const std::string &title, const std::string &start)
{
    if (MEDIA_folderDialogHook)
        return MEDIA_folderDialogHook(title, start);
    if (g_screenState & SCREEN_COMPACT_DIALOGS) {
        CFileSmallDlg dialog(g_mainFrame, true, "", title, start, true);
        return dialog.exec() == QDialog::Accepted ? dialog.path() : std::string();
    }
    return QFileDialog::getExistingDirectory(g_mainFrame, QString::fromStdString(title),
                                             QString::fromStdString(start))
        .toStdString();
}

} // namespace

// --- Image work ---

bool MEDIA_IsCompressedImage(const std::string &name)
{
    // The marks are searched anywhere in the name and without regard to case, so "game.atr.gz" and
    // "GAME.ATZ" both count. The file itself is not opened.
    std::string upper = name;
    // The lambda takes unsigned char because toupper() is undefined for negative values, which a
    // plain char from a UTF-8 name can have.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const char *mark : {".GZ", ".ATZ", ".XFZ", ".DCM"})
        if (upper.find(mark) != std::string::npos)
            return true;
    return false;
}

// Decides by the first test that applies, so the order matters: the word "Off", a missing file, a
// compressed name, permission bits, and last the file's header. A write-protected "x.atz" is
// therefore DISK_COMPRESSED, not DISK_HOST_READ_ONLY.
DiskKind MEDIA_ClassifyDisk(const std::string &name)
{
    if (name == "Off")
        return DISK_OFF;
    const std::string path = located(name);
    struct stat st;
    if (name.empty() || stat(path.c_str(), &st) != 0)
        return DISK_MISSING;
    if (MEDIA_IsCompressedImage(name))
        return DISK_COMPRESSED;
    // The permission bits, not access(): a check as root would find every file writable.
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        return DISK_HOST_READ_ONLY;
    // Checking for a regular file first means a folder or a pipe is never opened here; opening a
    // pipe for reading could block. Such names end up as DISK_UNREADABLE.
    FILE *f = S_ISREG(st.st_mode) ? std::fopen(path.c_str(), "rb") : nullptr;
    if (!f)
        return DISK_UNREADABLE;
    uint8_t header[16];
    // All 16 bytes must be there. A shorter file counts as DISK_OTHER even if it begins with the
    // two magic bytes.
    const bool atr = std::fread(header, 1, sizeof header, f) == sizeof header && header[0] == ATR_MAGIC[0] &&
                     header[1] == ATR_MAGIC[1];
    std::fclose(f);
    if (!atr)
        return DISK_OTHER;
    return header[ATR_PROTECT_BYTE] ? DISK_ATR_PROTECTED : DISK_ATR_OPEN;
}

// Gives the state a drive should get for a file when the user has not picked one. The "attach read
// only" setting matters just for the two kinds that could be written; the others are settled by
// the file itself.
int MEDIA_SuggestedState(DiskKind kind)
{
    switch (kind) {
    case DISK_OFF: return SIO_OFF;
    case DISK_MISSING: return SIO_NO_DISK;
    case DISK_COMPRESSED:
    case DISK_HOST_READ_ONLY:
    case DISK_UNREADABLE:
    case DISK_ATR_PROTECTED: return SIO_READ_ONLY;
    case DISK_ATR_OPEN:
    case DISK_OTHER: break;
    }
    return g_miscState & MISC_DISKS_READ_ONLY ? SIO_READ_ONLY : SIO_READ_WRITE;
}

// Writes the protection byte without looking at the magic bytes, so the caller must already know
// that the file is an ATR image. CDriveDlg::chooseMode() makes sure of this with
// MEDIA_ClassifyDisk().
bool MEDIA_SetAtrProtection(const std::string &name, bool on)
{
    // "r+b" neither creates a missing file nor empties an existing one; "wb" would destroy the
    // image.
    FILE *f = std::fopen(located(name).c_str(), "r+b");
    if (!f)
        return false;
    const uint8_t value = on ? 1 : 0;
    bool ok = std::fseek(f, ATR_PROTECT_BYTE, SEEK_SET) == 0 && std::fwrite(&value, 1, 1, f) == 1;
    // fclose() stands on the left so that it runs even after a failed write. It also counts for
    // the result, because buffered data may reach the disk only now.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        Log_Print("Cannot change the write protection of %s", name.c_str());
    return ok;
}

// Replaces any file at the path with an empty image. Only a name ending in ".atr" gets a header;
// other names get bare sectors. The caller keeps the sizes in range, as nothing is checked here.
bool MEDIA_CreateDiskImage(const char *path, int sectors, int sectorSize, int bootSize)
{
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    const long long n = sectors;
    // The first three sectors use the boot size and the rest the normal one. Double density gives
    // 717 * 256 + 3 * 128 = 183936 bytes. With three sectors or fewer, all of them are boot
    // sectors.
    const long long size = n > 3 ? (n - 3) * sectorSize + 3LL * bootSize : n * bootSize;
    // The header counts in units of 16 bytes: 183936 / 16 = 11496 for double density.
    const uint32_t paragraphs = static_cast<uint32_t>(size / 16);
    bool ok = true;
    const std::size_t nameLength = std::strlen(path);
    if (nameLength >= 4 && strcasecmp(path + nameLength - 4, ".atr") == 0) {
        // The count is split, with its low 16 bits in bytes 2 and 3 and its high 16 bits in bytes
        // 6 and 7, low byte first, around the sector size. 11496 is 0x2CE8, so bytes 2 to 7 are E8
        // 2C 00 01 00 00.
        const uint8_t header[16] = {ATR_MAGIC[0], ATR_MAGIC[1],
                                    static_cast<uint8_t>(paragraphs), static_cast<uint8_t>(paragraphs >> 8),
                                    static_cast<uint8_t>(sectorSize), static_cast<uint8_t>(sectorSize >> 8),
                                    static_cast<uint8_t>(paragraphs >> 16), static_cast<uint8_t>(paragraphs >> 24)};
        ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    }
    // The image holds whole paragraphs, as its header counts them.
    static const uint8_t zeros[4096] = {};
    // A single density image of 92160 bytes takes 22 full chunks of 4096 and a last one of 2048. A
    // failed write ends the loop through `ok`.
    for (long long left = static_cast<long long>(paragraphs) * 16; ok && left > 0;) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<long long>(left, sizeof zeros));
        ok = std::fwrite(zeros, 1, chunk, f) == chunk;
        left -= static_cast<long long>(chunk);
    }
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Converts line ends first and then the character set, block by block. The converter keeps state
// between blocks, so the reset, the loop and the finish belong together and two conversions must
// not be interleaved. The caller owns both files and closes them.
bool MEDIA_ConvertText(FILE *in, FILE *out, int charset, int direction)
{
    uint8_t block[TEXT_BLOCK];
    uint8_t converted[2 * TEXT_BLOCK];
    CONVERT_TextReset();
    std::size_t length;
    while ((length = std::fread(block, 1, sizeof block, in)) > 0) {
        // The number of bytes can change here, so the steps after this one use n and not length.
        const std::size_t n = CONVERT_TextEol(block, converted, length, direction);
        CONVERT_TextCharset(converted, n, charset, direction);
        if (std::fwrite(converted, 1, n, out) != n)
            return false;
    }
    // fread() returns 0 both at the end of the file and on an error. Without this test a half-read
    // file would pass as a finished conversion.
    if (std::ferror(in))
        return false;
    // A CR that ended the last block still waits for its LF.
    const std::size_t n = CONVERT_TextFinish(converted);
    CONVERT_TextCharset(converted, n, charset, direction);
    return std::fwrite(converted, 1, n, out) == n;
}

// --- Cartridge type ---

CCartridgeTypeDlg::CCartridgeTypeDlg(QWidget *parent, int sizeKb) : QDialog(parent)
{
    setWindowTitle("Select Cartridge Type");
    auto *layout = new QVBoxLayout(this);
    list = named(new QListWidget(this), 1429);
    description = named(new QLineEdit(this), 1431);
    description->setReadOnly(true);
    // The same call as in SelectCartridgeType(), so the list holds the types that were counted
    // there. Each item carries its type number, since its row says nothing about the type.
    for (int t : CART_TypesForSize(sizeKb, Morvante_machineType == MT_5200)) {
        auto *item = new QListWidgetItem(CART_types[t].name, list);
        item->setData(Qt::UserRole, t);
    }
    connect(list, &QListWidget::currentRowChanged, this, [this] {
        const int t = type();
        const char *s = t > 0 ? STRINGS_Get(CART_types[t].descriptionId) : nullptr;
        description->setText(s ? QString::fromUtf8(s) : QString());
    });
    connect(list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // Done after the connection above, so that choosing the first row also fills in the
    // description.
    list->setCurrentRow(0);
    layout->addWidget(list);
    layout->addWidget(description);
    layout->addWidget(okCancel(this));
}

// 0 stands for "no type", here when the list has no current item and in SelectCartridgeType() when
// the dialog is cancelled.
int CCartridgeTypeDlg::type() const
{
    QListWidgetItem *item = list->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

int SelectCartridgeType(int sizeKb)
{
    const std::vector<int> types = CART_TypesForSize(sizeKb, Morvante_machineType == MT_5200);
    // The user is asked only when the size leaves a real choice: no match gives 0 and a single
    // match is taken at once.
    if (types.empty())
        return 0;
    if (types.size() == 1)
        return types[0];
    CCartridgeTypeDlg dialog(g_mainFrame, sizeKb);
    return dialog.exec() == QDialog::Accepted ? dialog.type() : 0;
}

// --- Boot type and conversion type ---

namespace {

// Three choices with a read-only description of the chosen one.
QButtonGroup *threeChoices(QDialog *dialog, QLineEdit *&description, int descriptionId,
                           const std::array<QString, 3> &labels, const std::array<int, 3> &texts)
{
    auto *layout = new QVBoxLayout(dialog);
    auto *group = new QButtonGroup(dialog);
    for (int i = 0; i < 3; i++) {
        auto *button = new QRadioButton(labels[static_cast<std::size_t>(i)], dialog);
        group->addButton(button, i);
        layout->addWidget(button);
    }
    // `description` is a reference to the dialog's member, which is set here before the signal
    // handler below can need it.
    description = named(new QLineEdit(dialog), descriptionId);
    description->setReadOnly(true);
    layout->addWidget(description);
    // The handler outlives this call, so it takes a copy of the pointer and of the text numbers.
    // Capturing the parameters by reference would leave it with dangling ones.
    QLineEdit *field = description;
    QObject::connect(group, &QButtonGroup::idToggled, dialog, [field, texts](int id, bool on) {
        // A change of choice signals twice, once for the button that goes off and once for the one
        // that goes on. Only the latter sets the text.
        if (on)
            field->setText(text(texts[static_cast<std::size_t>(id)]));
    });
    // Checked after connecting, so that the description of the first choice is there from the
    // start.
    group->button(0)->setChecked(true);
    layout->addWidget(okCancel(dialog));
    return group;
}

} // namespace

CBootTypeDlg::CBootTypeDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("XFD to ATR");
    // The order of the labels is part of the interface: choice() returns the index, 0 to 2, and
    // MEDIA_XfdToAtrCommand() hands it to CONVERT_XfdToAtr() as the layout.
    group = threeChoices(this, description, 1697, {"&Logical", "&Physical", "&SIO2PC"},
                         {IDS_N3_128_BYTES, IDS_N3_256_BYTES, IDS_N3_128_BYTES_DATA});
}

int CBootTypeDlg::choice() const { return group->checkedId(); }

CConvertTypeDlg::CConvertTypeDlg(QWidget *parent, int direction) : QDialog(parent)
{
    const bool toPc = direction == CONVERT_TO_PC;
    setWindowTitle(text(toPc ? IDS_ATASCII_ASCII : IDS_ASCII_ATASCII));
    // Index 0 converts line ends only, 1 is Panther and 2 is Capek, in both directions.
    // MEDIA_ConvertText() gets this index as its charset, so the order must stay the same for both
    // sets of labels.
    group = threeChoices(
        this, description, 1503,
        {"&EOL only", text(toPc ? IDS_PANTHER_WIN_1250_PL : IDS_WIN_1250_PL_PANTHER),
         text(toPc ? IDS_CAPEK_WIN_1250_CZ : IDS_WIN_1250_CZ_CAPEK)},
        {IDS_DOES_CONVERTING_END_LINE, IDS_DOES_CONVERTING_BETWEEN_PANTHER, IDS_DOES_CONVERTING_BETWEEN_CAPEK});
}

int CConvertTypeDlg::choice() const { return group->checkedId(); }

// --- New disk image ---

namespace {

// The numbers a format button fills in. The zeros of the custom entry are not loaded:
// chooseFormat() leaves the fields alone for it.
struct DiskFormat {
    const char *label;
    int sectors, sectorSize, bootSize;
};
constexpr DiskFormat DISK_FORMATS[4] = {
    {"&Single density (90 KB)", 720, 128, 128},
    {"&Medium density (130 KB)", 1040, 128, 128},
    {"&Double density (180 KB)", 720, 256, 128},
    {"&Custom", 0, 0, 0},
};
// Index of the custom entry in DISK_FORMATS, which is also its button's id.
constexpr int CUSTOM_FORMAT = 3;

} // namespace

CNewDiskImageDlg::CNewDiskImageDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("New Disk Image");
    auto *layout = new QGridLayout(this);
    auto *group = new QButtonGroup(this);
    for (int i = 0; i < 4; i++) {
        formats_[static_cast<std::size_t>(i)] = new QRadioButton(DISK_FORMATS[i].label, this);
        group->addButton(formats_[static_cast<std::size_t>(i)], i);
        layout->addWidget(formats_[static_cast<std::size_t>(i)], i, 0, 1, 2);
    }
    sectors = named(new NumberField(1, 65535, this), 1400);
    sectorSize = named(new QComboBox(this), 1401);
    sectorSize->addItems({"128", "256"});
    bootSize = named(new QComboBox(this), 1402);
    bootSize->addItems({"128", "256"});
    layout->addWidget(new QLabel("Sectors:", this), 4, 0);
    layout->addWidget(sectors, 4, 1);
    layout->addWidget(new QLabel("Bytes per sector:", this), 5, 0);
    layout->addWidget(sectorSize, 5, 1);
    layout->addWidget(new QLabel("Boot sector size:", this), 6, 0);
    layout->addWidget(bootSize, 6, 1);
    attach_ = named(new QCheckBox("&Attach new disk image to drive", this), 1405);
    drive_ = named(new QComboBox(this), 1406);
    for (int d = 1; d <= SIO_MAX_DRIVES; d++)
        drive_->addItem(QString::number(d));
    // Index 1 is drive 2, as drive() adds one to the index.
    drive_->setCurrentIndex(1);
    // In net play the box is off and cannot be turned on, so attach() stays false and
    // CDriveDlg::newImage() leaves its rows alone.
    attach_->setChecked(!MEDIA_netPlay);
    attach_->setEnabled(!MEDIA_netPlay);
    layout->addWidget(attach_, 7, 0);
    layout->addWidget(drive_, 7, 1);
    layout->addWidget(okCancel(this, "Create"), 8, 0, 1, 2);
    // idClicked comes only from the user's clicks, so the setChecked() in chooseFormat() does not
    // call it again.
    connect(group, &QButtonGroup::idClicked, this, &CNewDiskImageDlg::chooseFormat);
    connect(sectorSize, &QComboBox::currentIndexChanged, this, &CNewDiskImageDlg::refresh);
    chooseFormat(0);
}

// Custom keeps the numbers of the format shown before it: after double density it starts with 720
// sectors of 256 bytes, now open to editing.
void CNewDiskImageDlg::chooseFormat(int format)
{
    formats_[static_cast<std::size_t>(format)]->setChecked(true);
    const DiskFormat &f = DISK_FORMATS[format];
    const bool custom = format == CUSTOM_FORMAT;
    if (!custom) {
        sectors->setValue(f.sectors);
        // Keeps the change below from calling refresh() early. It is called once at the end, when
        // all fields are set.
        const QSignalBlocker quiet(sectorSize);
        // The comparison serves as the index: 256 gives true, which is item 1, and 128 gives item
        // 0.
        sectorSize->setCurrentIndex(f.sectorSize == 256);
    }
    sectors->setEnabled(custom);
    sectorSize->setEnabled(custom);
    refresh();
}

void CNewDiskImageDlg::refresh()
{
    // Boot sectors can only be larger than 128 bytes on a 256-byte image.
    bootSize->setCurrentIndex(0);
    bootSize->setEnabled(sectorSize->currentIndex() == 1 && !formats_[0]->isChecked() &&
                         !formats_[1]->isChecked());
}

bool CNewDiskImageDlg::attach() const { return attach_->isChecked(); }
int CNewDiskImageDlg::drive() const { return drive_->currentIndex() + 1; }

// Closes only when a file was made or the save dialog was cancelled. After a cancel the result is
// still Accepted and `name` is untouched, so callers have to look at `name` too. A file that
// cannot be created leaves the dialog open for another try.
void CNewDiskImageDlg::accept()
{
    commitFocusedField(this);
    const std::string path =
        CMD_FileDialog(true, STRINGS_Get(IDS_FORMAT_NAME_DISK_IMAGE), IDS_DISK_IMAGES_ATR_XFD_FILTER, "atr", "");
    if (!path.empty()) {
        const int b = sectorSize->currentIndex() ? 256 : 128;
        const int boot = bootSize->currentIndex() ? 256 : 128;
        if (!MEDIA_CreateDiskImage(path.c_str(), sectors->value(), b, boot)) {
            ShowMessage(this, IDS_FILE_NOT_OPENED, 0, MSG_WARNING, path.c_str());
            return;
        }
        name = path;
    }
    QDialog::accept();
}

// --- Drive selections ---

CDriveDlg::CDriveDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Drive Selections");
    auto *layout = new QGridLayout(this);
    // The compact layout shows one row at a time behind a drive selector.
    const bool compact = g_screenState & SCREEN_COMPACT_DIALOGS;
    if (compact) {
        selector_ = named(new QComboBox(this), 1027);
        for (int d = 1; d <= SIO_MAX_DRIVES; d++)
            selector_->addItem(QString("D%1:").arg(d));
        layout->addWidget(selector_, 0, 0);
        // Connected after the items were added. The first addItem() already changes the current
        // index, and the rows' widgets do not exist yet at that time.
        connect(selector_, &QComboBox::currentIndexChanged, this, [this](int shown) {
            for (int i = 0; i < SIO_MAX_DRIVES; i++) {
                Row &row = rows_[static_cast<std::size_t>(i)];
                for (QWidget *w : {static_cast<QWidget *>(row.button), static_cast<QWidget *>(row.field),
                                   static_cast<QWidget *>(row.mode)})
                    w->setVisible(i == shown);
            }
        });
    }
    for (int d = 1; d <= SIO_MAX_DRIVES; d++) {
        Row &row = rows_[static_cast<std::size_t>(d - 1)];
        // From here on the dialog works on these copies. The live SIO tables are changed only in
        // accept(), so Cancel has nothing to undo for the rows.
        row.name = SIO_filename[d - 1];
        row.state = SIO_status[d - 1];
        // The numbers run in steps of eight per column: drive 1 has button 1001, field 1009 and
        // mode list 1017.
        row.button = named(new QPushButton(compact ? QString("&Browse") : QString("D&%1:").arg(d), this), 1000 + d);
        row.field = named(new QLineEdit(this), 1008 + d);
        row.field->setMaxLength(static_cast<int>(NAME_MAX_CHARS));
        row.mode = named(new QComboBox(this), 1016 + d);
        for (const char *item : MODE_ITEM_TEXT)
            row.mode->addItem(item);
        // In the compact layout all rows share one grid line, so exactly one may be visible at a
        // time. Drive 1 starts out shown, to match the selector.
        const int line = compact ? 1 : d - 1;
        layout->addWidget(row.button, line, 0);
        layout->addWidget(row.field, line, 1);
        layout->addWidget(row.mode, line, 2);
        if (compact && d > 1)
            row.button->hide(), row.field->hide(), row.mode->hide();
        connect(row.button, &QPushButton::clicked, this, [this, d] { browse(d); });
        connect(row.field, &QLineEdit::editingFinished, this,
                [this, d] { setName(d, rows_[static_cast<std::size_t>(d - 1)].field->text().toStdString()); });
        // `activated` comes only from the user, so show() can set the index without being taken
        // for a choice of mode.
        connect(row.mode, &QComboBox::activated, this, [this, d](int item) { chooseMode(d, item); });
        if (MEDIA_netPlay && d == 1) {
            row.button->setEnabled(false);
            row.mode->setEnabled(false);
        }
        show(d);
    }
    clear_ = named(new QPushButton("&Clear all", this), 1025);
    clear_->setEnabled(!MEDIA_netPlay);
    auto *newImage = named(new QPushButton("&New image...", this), 1026);
    readOnly_ = named(new QCheckBox("&Attach disks Read Only", this), 1805);
    readOnly_->setChecked(g_miscState & MISC_DISKS_READ_ONLY);
    connect(clear_, &QPushButton::clicked, this, &CDriveDlg::clearAll);
    connect(newImage, &QPushButton::clicked, this, &CDriveDlg::newImage);
    // Takes effect at once; "miscState" carries it to the file at its next write.
    connect(readOnly_, &QCheckBox::toggled, this, [](bool on) {
        // Cancel does not take this back. Rows that are already filled in keep their state; the
        // flag counts the next time a state is suggested.
        g_miscState = on ? g_miscState | MISC_DISKS_READ_ONLY : g_miscState & ~MISC_DISKS_READ_ONLY;
        Settings_ApplyMiscState();
        HostSettings_Apply();
    });
    layout->addWidget(clear_, 8, 0);
    layout->addWidget(newImage, 8, 1);
    layout->addWidget(readOnly_, 9, 0, 1, 2);
    layout->addWidget(okCancel(this), 10, 0, 1, 3);
}

// Brings a row's widgets in line with its copy, and is called after each change of name or state.
// The name of a drive that is off cannot be edited until another mode is chosen.
void CDriveDlg::show(int drive)
{
    Row &row = rows_[static_cast<std::size_t>(drive - 1)];
    row.field->setText(QString::fromStdString(row.name));
    row.field->setReadOnly(row.state == SIO_OFF || (MEDIA_netPlay && drive == 1));
    row.mode->setCurrentIndex(itemOfState(row.state));
}

// A new name always brings a newly suggested state and drops the mode chosen before. An empty name
// or one without a file gives "No Disk", and "Off" turns the drive off.
void CDriveDlg::setName(int drive, const std::string &name)
{
    Row &row = rows_[static_cast<std::size_t>(drive - 1)];
    row.name = name.substr(0, NAME_MAX_CHARS);
    row.state = MEDIA_SuggestedState(MEDIA_ClassifyDisk(row.name));
    show(drive);
}

void CDriveDlg::browse(int drive)
{
    const Row &row = rows_[static_cast<std::size_t>(drive - 1)];
    const std::string path = CMD_FileDialog(false, STRINGS_Format(IDS_SELECT_DISK_INSERT_INTO, drive),
                                            IDS_DISK_IMAGES_FILTER, "atr", row.name);
    if (!path.empty())
        setName(drive, portable(path));
}

// Checks the wanted mode against the file and may settle on another one, which is why show() runs
// at the end to correct the list. Changing an ATR image's protection writes to the file at once,
// so Cancel does not undo that.
void CDriveDlg::chooseMode(int drive, int item)
{
    Row &row = rows_[static_cast<std::size_t>(drive - 1)];
    // The mask keeps the index within the four entries of the table.
    const int wanted = MODE_ITEM_STATE[item & 3];
    // These two need no look at the file. The row keeps its name, so choosing Read/Write
    // afterwards finds the same image again.
    if (wanted == SIO_OFF || wanted == SIO_NO_DISK) {
        row.state = wanted;
        show(drive);
        return;
    }
    const DiskKind kind = MEDIA_ClassifyDisk(row.name);
    const int suggested = MEDIA_SuggestedState(kind);
    auto info = [this](int id) { ShowMessage(this, id, 0, MSG_INFO); };
    if (wanted == SIO_READ_WRITE) {
        switch (kind) {
        case DISK_OFF:
        // Without a file there is nothing to write to, so the row goes to Off or No Disk as
        // suggested.
        case DISK_MISSING: row.state = suggested; break;
        case DISK_COMPRESSED:
            info(IDS_CANNOT_WRITE_COMPRESSED_DISK);
            row.state = SIO_READ_ONLY;
            break;
        case DISK_HOST_READ_ONLY:
            info(IDS_READ_WRITE_NOT_SET);
            row.state = SIO_READ_ONLY;
            break;
        case DISK_ATR_PROTECTED:
            row.state = SIO_READ_ONLY;
            // Read/Write needs both the user's consent and a successful change of the header. If
            // either is missing, the read-only state set above stands.
            if (ShowMessage(this, IDS_REMOVE_WRITE_PROTECTION_ATARI, 0, MSG_QUESTION | MSG_YESNO) == MSG_YES &&
                MEDIA_SetAtrProtection(row.name, false))
                row.state = SIO_READ_WRITE;
            break;
        case DISK_UNREADABLE:
        case DISK_ATR_OPEN:
        case DISK_OTHER: row.state = SIO_READ_WRITE; break;
        }
    } else {
        switch (kind) {
        case DISK_ATR_OPEN:
            if (ShowMessage(this, IDS_ENABLE_WRITE_PROTECTION_ATARI, 0, MSG_QUESTION | MSG_YESNO) == MSG_YES)
                MEDIA_SetAtrProtection(row.name, true);
            // Read-only whatever the answer was: the question is only about the mark in the file,
            // not about how the drive opens it.
            row.state = SIO_READ_ONLY;
            break;
        case DISK_OFF:
        case DISK_MISSING:
        case DISK_OTHER:
            info(IDS_WRITE_PROTECTION_NOT_SET);
            row.state = suggested;
            break;
        default:
            info(IDS_WRITE_PROTECTION_NOT_SET);
            row.state = SIO_READ_ONLY;
            break;
        }
    }
    show(drive);
}

void CDriveDlg::clearAll()
{
    for (int d = 1; d <= SIO_MAX_DRIVES; d++) {
        rows_[static_cast<std::size_t>(d - 1)].name = "Off";
        rows_[static_cast<std::size_t>(d - 1)].state = SIO_OFF;
        show(d);
    }
}

void CDriveDlg::newImage()
{
    // A cancelled save dialog made no image, and leaves the rows as they are.
    CNewDiskImageDlg dialog(this);
    // The test of `name` is needed because the dialog ends as Accepted even when its save dialog
    // was cancelled.
    if (dialog.exec() == QDialog::Accepted && dialog.attach() && dialog.name != "Empty")
        setName(dialog.drive(), portable(dialog.name));
}

// Moves the rows into the live drive tables. Only drives whose name or mode changed are detached
// and attached again; the others keep their open file.
void CDriveDlg::accept()
{
    commitFocusedField(this);
    for (int d = 1; d <= SIO_MAX_DRIVES; d++) {
        const Row &row = rows_[static_cast<std::size_t>(d - 1)];
        // The table holds the words "Off" and "Empty" in place of a file name for drives without
        // an image, whatever name the row still shows.
        const std::string target = row.state == SIO_OFF ? "Off" : row.state == SIO_NO_DISK ? "Empty" : row.name;
        const bool image = target != "Off" && target != "Empty";
        // A drive whose mode moves between read-only and read/write opens its file again in that mode.
        const bool modeChanged = image && row.state != SIO_status[d - 1];
        int state = row.state;
        // Names are compared with their letter case: on this host "A.ATR" and "a.atr" are two files.
        if (target != SIO_filename[d - 1] || modeChanged) {
            SIO_DetachImage(d);
            std::snprintf(SIO_filename[d - 1], SIO_FILENAME_MAX, "%s", target.c_str());
            // An image that cannot be attached leaves the drive empty rather than naming a file
            // that is not open. The remaining drives are still handled.
            if (image && !SIO_AttachImage(d, target.c_str(), row.state == SIO_READ_ONLY)) {
                std::snprintf(SIO_filename[d - 1], SIO_FILENAME_MAX, "Empty");
                state = SIO_NO_DISK;
            }
            changed = true;
        }
        // Written last, from the local copy, so that the table shows a failed attach as No Disk
        // even though the row asked for an image.
        SIO_status[d - 1] = state;
    }
    if (changed)
        WritePathSettings();
    QDialog::accept();
}

// --- New cassette image ---

CNewTapeImageDlg::CNewTapeImageDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("New Cassette Image");
    auto *layout = new QVBoxLayout(this);
    description = named(new QLineEdit(this), 1759);
    description->setMaxLength(CASSETTE_DESCRIPTION_MAX);
    attach_ = named(new QCheckBox("&Attach new cassette image to tape drive", this), 1761);
    attach_->setChecked(!MEDIA_netPlay);
    attach_->setEnabled(!MEDIA_netPlay);
    layout->addWidget(new QLabel("Description:", this));
    layout->addWidget(description);
    layout->addWidget(attach_);
    layout->addWidget(okCancel(this, "&Create"));
}

bool CNewTapeImageDlg::attach() const { return attach_->isChecked(); }

// Works like CNewDiskImageDlg::accept(): a cancelled save dialog closes with `name` untouched, and
// a failure to create the file keeps the dialog open.
void CNewTapeImageDlg::accept()
{
    commitFocusedField(this);
    const std::string path =
        CMD_FileDialog(true, STRINGS_Get(IDS_NAME_TAPE_IMAGE_SAVE), IDS_CASSETTE_IMAGES_CAS_FILTER, "cas", "");
    if (!path.empty()) {
        if (!CASSETTE_CreateImage(path.c_str(), description->text().toStdString().c_str())) {
            ShowMessage(this, IDS_FILE_NOT_OPENED, 0, MSG_WARNING, path.c_str());
            return;
        }
        name = path;
    }
    QDialog::accept();
}

// --- Cassette control ---

namespace {
// The dialog that is open now, or null. It lets MEDIA_TapeChanged() reach the dialog when the tape
// is changed from elsewhere.
CTapeDlg *openTapeDialog = nullptr;
} // namespace

CTapeDlg::CTapeDlg(QWidget *parent) : QDialog(parent)
{
    openTapeDialog = this;
    setWindowTitle("Cassette Control");
    // The opening name and position are what reject() goes back to. `name_` follows the tape from
    // here on, because this dialog attaches and seeks at once.
    openingName_ = name_ = CASSETTE_Name();
    openingPosition_ = CASSETTE_Position();
    auto *layout = new QGridLayout(this);
    field_ = named(new QLineEdit(this), 1741);
    field_->setMaxLength(static_cast<int>(NAME_MAX_CHARS));
    browse_ = named(new QPushButton("&Browse", this), 1740);
    eject_ = named(new QPushButton("&Eject", this), 1742);
    description_ = named(new QLineEdit(this), 1743);
    description_->setReadOnly(true);
    slider = named(new QSlider(Qt::Horizontal, this), 1745);
    rewind_ = named(new QPushButton("&Rewind", this), 1744);
    position_ = named(new QLabel(this), 1746);
    auto *newImage = named(new QPushButton("&New image...", this), 1747);
    layout->addWidget(field_, 0, 0, 1, 2);
    layout->addWidget(browse_, 0, 2);
    layout->addWidget(eject_, 0, 3);
    layout->addWidget(description_, 1, 0, 1, 4);
    layout->addWidget(slider, 2, 0, 1, 3);
    layout->addWidget(rewind_, 2, 3);
    layout->addWidget(position_, 3, 0, 1, 3);
    layout->addWidget(newImage, 3, 3);
    layout->addWidget(okCancel(this), 4, 0, 1, 4);
    field_->setReadOnly(MEDIA_netPlay);

    connect(field_, &QLineEdit::editingFinished, this, [this] { commitName(field_->text().toStdString()); });
    connect(browse_, &QPushButton::clicked, this, [this] {
        const std::string path = CMD_FileDialog(false, STRINGS_Get(IDS_SELECT_TAPE_IMAGE_ATTACH),
                                                IDS_CASSETTE_IMAGES_CAS_FILTER, "cas", name_);
        if (!path.empty())
            attachName(portable(path), true);
        refresh();
    });
    connect(eject_, &QPushButton::clicked, this, &CTapeDlg::eject);
    connect(rewind_, &QPushButton::clicked, this, [this] { setPosition(1); });
    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        // A value that already matches the tape needs no seek. refresh() also blocks the slider's
        // signals, so moving the tape and updating the slider cannot call each other in a circle.
        if (v != CASSETTE_Position())
            setPosition(v);
    });
    connect(newImage, &QPushButton::clicked, this, [this] {
        CNewTapeImageDlg dialog(this);
        // As with disks, a cancelled save dialog still gives Accepted, which the test of `name` is
        // there to catch. The question about the file type is skipped for an image just made.
        if (dialog.exec() == QDialog::Accepted && dialog.attach() && dialog.name != "None")
            attachName(portable(dialog.name), false);
        refresh();
    });
    refresh();
}

CTapeDlg::~CTapeDlg()
{
    // Clears the pointer only if it is still this dialog's, so that a dialog opened later stays
    // registered.
    if (openTapeDialog == this)
        openTapeDialog = nullptr;
}

void CTapeDlg::tapeChanged()
{
    // Cancel must not bring back a tape the user has just detached.
    openingName_ = name_ = CASSETTE_Name();
    openingPosition_ = CASSETTE_Position();
    refresh();
}

// To be called after the tape was changed outside the dialog. Without an open dialog it does
// nothing.
void MEDIA_TapeChanged()
{
    if (openTapeDialog)
        openTapeDialog->tapeChanged();
}

// Replaces the live tape. With `question` set, a file that is not a CAS image needs the user's
// consent unless it is the current tape already. An empty name, "None", a refusal or a failed
// attach all end with no tape, `name_` set to "None" and the result false; the former tape is not
// put back.
bool CTapeDlg::attachName(const std::string &name, bool question)
{
    bool attached = false;
    if (!name.empty() && name != "None") {
        int kind = IMAGE_TAPE;
        const bool cas = RecogniseImage(located(name).c_str(), kind);
        // Compared before the detach below, which changes what the cassette code holds.
        const bool current = name == CASSETTE_Name();
        if (!question || cas || current || ShowWarning(IDS_FILE_NOT_A_CAS_IMAGE, DONTSHOW_NOT_CAS, true)) {
            CASSETTE_Detach();
            attached = CASSETTE_Attach(name.c_str());
            if (!attached)
                ShowMessage(this, IDS_INSERT_CASSETTE_FILE_OPERATION, 0, MSG_WARNING);
        }
    }
    if (!attached) {
        CASSETTE_Detach();
        name_ = "None";
        return false;
    }
    name_ = name;
    return true;
}

void CTapeDlg::commitName(const std::string &name)
{
    // Leaving the field without a change can also end up here. Going on would detach and attach
    // the same tape and lose its position.
    if (name == name_)
        return;
    // A typed name without a file takes the tape out. An empty name goes the same way through
    // attachName().
    if (name.empty() || name == "None" || fileExists(name))
        attachName(name, true);
    else
        attachName("None", false);
    refresh();
}

void CTapeDlg::setPosition(int position)
{
    CASSETTE_Seek(position);
    refresh();
}

void CTapeDlg::eject()
{
    attachName("None", false);
    refresh();
}

std::string CTapeDlg::positionText() const { return CASSETTE_PositionText(); }

// Only a CAS image has a description of its own. Another existing file gets a general text, and no
// file gives an empty one.
std::string CTapeDlg::descriptionText() const
{
    if (CASSETTE_IsCas())
        return CASSETTE_Description();
    return fileExists(name_) ? text(IDS_CAS_IMAGE).toStdString() : std::string();
}

void CTapeDlg::refresh()
{
    const bool exists = fileExists(name_);
    // At least one block, so that the slider has a valid range even without a tape.
    const int count = std::max(1, CASSETTE_BlockCount());
    field_->setText(QString::fromStdString(name_));
    description_->setText(QString::fromStdString(descriptionText()));
    {
        // Setting the range can itself move the value and signal it, which would seek the tape.
        const QSignalBlocker quiet(slider);
        // Positions count from 1, and the one after the last block is the end of the tape: 90
        // blocks give 1 to 91, with a page step of 90 / 30 + 1 = 4.
        slider->setRange(1, count + 1);
        slider->setPageStep(count / 30 + 1);
        slider->setTickInterval(count / 30 + 1);
        slider->setValue(std::max(1, CASSETTE_Position()));
    }
    position_->setText(QString::fromStdString(positionText()));
    const bool live = exists && !MEDIA_netPlay;
    slider->setEnabled(live);
    eject_->setEnabled(live);
    rewind_->setEnabled(live);
    browse_->setEnabled(!MEDIA_netPlay);
}

void CTapeDlg::accept()
{
    commitFocusedField(this);
    // Read before attachName(), which takes the tape out and puts it in again; the seek then
    // returns to this position.
    const int position = CASSETTE_Position();
    if (name_ != openingName_ || position != openingPosition_) {
        if (attachName(name_, false))
            CASSETTE_Seek(position);
        // A mere change of position is not a reason to write the setting.
        if (name_ != openingName_) {
            std::snprintf(CASSETTE_fileTape, sizeof CASSETTE_fileTape, "%s", name_.c_str());
            WriteSettingString(SettingId::fileTape, CASSETTE_fileTape);
        }
    }
    QDialog::accept();
}

void CTapeDlg::reject()
{
    // If the tape was changed, the opening one is attached again, and the tape goes to its opening
    // position. When that attach gives false, as it also does for an opening name of "None", the
    // position is 1. An unchanged tape only has its position set back.
    if (name_ != openingName_ && !attachName(openingName_, false))
        CASSETTE_Seek(1);
    else
        CASSETTE_Seek(openingPosition_);
    QDialog::reject();
}

// --- Hard disks ---

namespace {
// Indexed by the row of the dialog: 0 to 3 are H1: to H4:, and 4 is the path for executables,
// which has no browse button.
constexpr SettingId HARD_DISK_KEYS[5] = {SettingId::pathHardDisk1, SettingId::pathHardDisk2, SettingId::pathHardDisk3,
                                         SettingId::pathHardDisk4, SettingId::pathHardDiskExe};
} // namespace

CHarddiskDlg::CHarddiskDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Pick Virtual Hard Disk Directories");
    auto *layout = new QGridLayout(this);
    for (int i = 0; i < 5; i++) {
        const bool exe = i == 4;
        char *live = exe ? HDEV_pathHardDiskExe : HDEV_pathHardDisk[i];
        // The fields edit the binder's copy of each path. The live buffer is passed along with its
        // size and a default text, and accept() has the binder commit.
        binder.Text(HARD_DISK_KEYS[i], live, HDEV_PATH_MAX, {exe ? "H1:>DOS;>DOS" : "."});
        QLineEdit *field = fields[static_cast<std::size_t>(i)] = named(new QLineEdit(this), 1154 + i);
        binder.line(field, HARD_DISK_KEYS[i]);
        field->setReadOnly(MEDIA_netPlay);
        layout->addWidget(field, i, 1);
        if (exe) {
            layout->addWidget(new QLabel("Atari executables path", this), i, 0);
            continue;
        }
        auto *button = named(new QPushButton(QString("H&%1:").arg(i + 1), this), 1150 + i);
        button->setEnabled(!MEDIA_netPlay);
        layout->addWidget(button, i, 0);
        connect(button, &QPushButton::clicked, this, [this, i] { browse(i); });
    }
    binder.Show();
    layout->addWidget(okCancel(this), 5, 0, 1, 2);
}

void CHarddiskDlg::browse(int row)
{
    // A reference into the binder, so the assignment below changes the value that accept()
    // commits. The field is then set to the same text.
    std::string &copy = binder.text(HARD_DISK_KEYS[row]);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string folder = folderDialog("Select folder", located(copy.empty() ? "." : copy));
    QApplication::restoreOverrideCursor();
    if (folder.empty())
        return;
    // Drops a trailing slash but leaves the root folder "/" as it is.
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    copy = portable(folder);
    fields[static_cast<std::size_t>(row)]->setText(QString::fromStdString(copy));
}

void CHarddiskDlg::accept()
{
    binder.CommitFocusedField(this);
    binder.Commit();
    QDialog::accept();
}

// --- Commands ---

void MEDIA_DriveDialog()
{
    // Declared before the dialog, so it is destroyed after it and covers the dialog's whole life.
    EmuOwnership owner;   // the dialog writes the settings it shows
    CDriveDlg dialog(g_mainFrame);
    dialog.exec();
}

void MEDIA_TapeDialog()
{
    EmuOwnership owner;   // the dialog writes the settings it shows
    CTapeDlg dialog(g_mainFrame);
    dialog.exec();
}

void MEDIA_HardDiskDialog()
{
    EmuOwnership owner;   // the dialog writes the settings it shows
    CHarddiskDlg dialog(g_mainFrame);
    dialog.exec();
}

// Asks for source, type and target in turn, and a cancel at any of them ends the command before a
// file is opened.
void MEDIA_ConvertTextCommand(int direction)
{
    const std::string source =
        CMD_FileDialog(false, STRINGS_Get(IDS_SELECT_TEXT_FILE_CONVERT), IDS_TEXT_FILES_TXT_FILTER, "txt", "");
    if (source.empty())
        return;
    CConvertTypeDlg type(g_mainFrame, direction);
    if (type.exec() != QDialog::Accepted)
        return;
    const std::string target =
        CMD_FileDialog(true, STRINGS_Get(IDS_NAME_TEXT_FILE_SAVE), IDS_TEXT_FILES_TXT_FILTER, "txt", "");
    if (target.empty())
        return;
    FILE *in = std::fopen(source.c_str(), "rb");
    if (!in) {
        ShowMessage(g_mainFrame, IDS_ERROR_READING_TEXT_FILE, 0, MSG_WARNING, std::strerror(errno));
        return;
    }
    AtomicFile out;
    if (!ATOMICFILE_Begin(out, target.c_str())) {
        ShowMessage(g_mainFrame, IDS_ERROR_SAVING_TEXT_FILE, 0, MSG_WARNING, std::strerror(errno));
        std::fclose(in);
        return;
    }
    const bool ok = MEDIA_ConvertText(in, out.file, type.choice(), direction);
    // Saved at once, because fclose() and the commit may change errno before the message is shown.
    int error = errno;
    std::fclose(in);
    // The commit is called even after a failed conversion, and is told so by `ok`. Its own errno
    // is of interest only if the conversion went well; otherwise the earlier error is the cause.
    if (!ATOMICFILE_Commit(out, ok)) {
        if (ok)
            error = errno;
        ShowMessage(g_mainFrame, IDS_ERROR_SAVING_TEXT_FILE, 0, MSG_WARNING, std::strerror(error));
    }
}

// Converts the chosen files one after another. The first error or refusal ends the whole run, and
// files finished before it remain.
void MEDIA_DcmToAtrCommand()
{
    QStringList sources;
    if (MEDIA_filesDialogHook) {
        for (const std::string &s : MEDIA_filesDialogHook(STRINGS_Get(IDS_SELECT_DCM_FILE_S)))
            sources << QString::fromStdString(s);
    } else {
        sources = QFileDialog::getOpenFileNames(g_mainFrame, text(IDS_SELECT_DCM_FILE_S), QString(),
                                                "DCM disk images (*.dcm *.DCM);;All files (*)");
    }
    if (sources.isEmpty())
        return;
    const QFileInfo first(sources.first());
    const std::string proposal = (first.absolutePath() + "/" + first.completeBaseName() + ".atr").toStdString();
    const std::string chosen = CMD_FileDialog(true, STRINGS_Get(IDS_SELECT_DESTINATION_DIRECTORY_WRITE),
                                              IDS_ATR_DISK_IMAGES_ATR_FILTER, "atr", proposal);
    if (chosen.empty())
        return;
    // Only the folder of the chosen name is used. Each output is named after its own source, so
    // "a.dcm" and "b.dcm" become "a.atr" and "b.atr" there.
    const QString folder = QFileInfo(QString::fromStdString(chosen)).absolutePath();
    for (const QString &source : sources) {
        const std::string in = source.toStdString();
        FILE *input = std::fopen(in.c_str(), "rb");
        if (!input) {
            ShowMessage(g_mainFrame, IDS_FILE_NOT_OPENED, 0, MSG_WARNING, in.c_str());
            return;
        }
        const std::string out = (folder + "/" + QFileInfo(source).completeBaseName() + ".atr").toStdString();
        // Asked here for each file, since the save dialog saw only one name and not those built
        // from the other sources.
        if (QFileInfo::exists(QString::fromStdString(out)) &&
            ShowMessage(g_mainFrame, IDS_FILE_ALREADY_EXISTS_SURE, 0, MSG_WARNING | MSG_YESNO, out.c_str()) !=
                MSG_YES) {
            std::fclose(input);
            return;
        }
        AtomicFile output;
        if (!ATOMICFILE_Begin(output, out.c_str())) {
            std::fclose(input);
            ShowMessage(g_mainFrame, IDS_OUTPUT_FILE_NOT_OPENED, 0, MSG_WARNING, out.c_str());
            return;
        }
        bool ok = CONVERT_DcmToAtr(input, output.file, in.c_str(), out.c_str());
        std::fclose(input);
        // Commit gets the converter's result and replaces it with its own, so `ok` now covers both
        // steps.
        ok = ATOMICFILE_Commit(output, ok);
        if (!ok) {
            if (ShowMessage(g_mainFrame, IDS_THERE_ERROR_DURING_OPERATION, 0, MSG_QUESTION | MSG_YESNO) == MSG_YES) {
                CErrorLogDlg log(g_mainFrame);
                log.exec();
            }
            return;
        }
    }
    ShowMessage(g_mainFrame, IDS_CONVERSION_SUCCESSFULL, 0, MSG_INFO);
}

void MEDIA_XfdToAtrCommand()
{
    const std::string source =
        CMD_FileDialog(false, STRINGS_Get(IDS_SELECT_XFD_FILE_CONVERT), IDS_XFD_DISK_IMAGES_XFD_FILTER, "xfd", "");
    if (source.empty())
        return;
    int layout = 0;
    // The check comes first and decides whether a layout must be asked for: 0 goes on with layout
    // 0, 1 needs the user's choice, and other results end the command. CONVERT_XfdToAtr() is not
    // given the source, so it depends on this call having been made for it.
    switch (CONVERT_XfdCheck(source.c_str())) {
    case 0: break;
    case 1: {
        CBootTypeDlg boot(g_mainFrame);
        if (boot.exec() != QDialog::Accepted)
            return;
        layout = boot.choice();
        break;
    }
    case 2:
        ShowMessage(g_mainFrame, IDS_ERROR_READING_XFD_FILE, 0, MSG_WARNING);
        return;
    default:
        ShowMessage(g_mainFrame, IDS_XFD_FILE_CORRUPT, 0, MSG_WARNING);
        return;
    }
    const QFileInfo info(QString::fromStdString(source));
    const std::string proposal = (info.absolutePath() + "/" + info.completeBaseName() + ".atr").toStdString();
    const std::string target =
        CMD_FileDialog(true, STRINGS_Get(IDS_NAME_ATR_FILE_SAVE), IDS_ATR_DISK_IMAGES_ATR_FILTER, "atr", proposal);
    if (target.empty())
        return;
    if (CONVERT_XfdToAtr(target.c_str(), layout) != 0)
        ShowMessage(g_mainFrame, IDS_ERROR_WRITING_ATR_FILE, 0, MSG_WARNING);
}
