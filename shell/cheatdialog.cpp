/*
 * Lets the user set the collision cheats and find trainer addresses by value in order to lock
 * them. Memo, search and load act on the shared trainer state at once, and fillRows rebuilds the
 * list from it, whereas flags and field values stay in the dialog until accept writes the changed
 * ones to the live settings. changed_ records that the trainer or its check marks were altered,
 * and CHEAT_Options uses it to decide whether a dialog that was not accepted needs the backup put
 * back.
 */
#include "cheatdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "autoboot.h"
#include "commands.h"
#include "emuloop.h"
#include "flags.h"
#include "gtia.h"
#include "hostsettings.h"
#include "messages.h"
#include "settings.h"
#include "stringtable.h"

// Answers no until it is replaced. updateControls asks it at each refresh and disables memo, load
// and the main collision switch during network play.
bool (*CHEAT_networkPlay)() = [] { return false; };
// When set, it runs in place of exec(), and its result decides in the same way whether trainer
// changes stay.
int (*CHEAT_execHook)(CCheatDlg &dialog) = nullptr;

namespace {

constexpr int VALUE_MAX = 255;
constexpr const char *COLLISION_TEXTS[4] = {"Player-player", "Player-playfield", "Missile-player", "Missile-playfield"};

// A value field 0-255: typed text commits on leaving the field, clamped.
class ValueField : public QSpinBox {
public:
    ValueField(int value, QWidget *parent) : QSpinBox(parent)
    {
        setRange(0, VALUE_MAX);
        setKeyboardTracking(false);
        setValue(std::clamp(value, 0, VALUE_MAX));
    }

protected:
    // Accepts whole numbers outside the range too, because valueFromText clamps them: 300 becomes
    // 255 and -5 becomes 0. Empty text is Intermediate so that the field can be cleared before
    // typing. Text that does not fit a long long is refused.
    QValidator::State validate(QString &text, int &) const override
    {
        if (text.isEmpty())
            return QValidator::Intermediate;
        bool ok = false;
        text.toLongLong(&ok);
        return ok ? QValidator::Acceptable : QValidator::Invalid;
    }
    int valueFromText(const QString &text) const override
    {
        return static_cast<int>(std::clamp<long long>(text.toLongLong(), minimum(), maximum()));
    }
};

// Override cursors form a stack, so each set needs exactly one restore; a copy would restore
// twice.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

void warn(QWidget *owner, int text) { ShowMessage(owner, text, 0, MSG_WARNING); }

// The live value and its stored setting change together, and a value the user left alone is not
// written.
void writeIfChanged(SettingId key, int &live, int copy)
{
    if (copy == live)
        return;
    live = copy;
    WriteSettingInt(key, live);
}

} // namespace

// miscState_ and collisions_ are working copies. The check boxes alter only these, so cancelling
// needs no undo for them.
CCheatDlg::CCheatDlg(TrainerState &trainer, QWidget *parent)
    : QDialog(parent), trainer_(trainer), miscState_(g_miscState), collisions_(GTIA_collisionCheatMask)
{
    setWindowTitle("Cheat Options");
    auto *layout = new QVBoxLayout(this);

    auto *collisionBox = new QGroupBox(this);
    auto *collisionLayout = new QGridLayout(collisionBox);
    noCollisions = new QCheckBox("&Disable sprite collisions detection", collisionBox);
    noCollisions->setChecked(miscState_ & MISC_NO_COLLISIONS);
    collisionLayout->addWidget(noCollisions, 0, 0, 1, 2);
    for (int k = 0; k < 4; k++) {
        collisionKinds[k] = new QCheckBox(COLLISION_TEXTS[k], collisionBox);
        // Bit k belongs to text k: a mask of 5 checks Player-player and Missile-player.
        collisionKinds[k]->setChecked(collisions_ & (1 << k));
        // Two to a row below the main switch: k = 0 to 3 land in cells (1,0), (1,1), (2,0) and
        // (2,1).
        collisionLayout->addWidget(collisionKinds[k], 1 + k / 2, k % 2);
        connect(collisionKinds[k], &QCheckBox::toggled, this, [this, k](bool on) {
            collisions_ = on ? collisions_ | (1 << k) : collisions_ & ~(1 << k);
        });
    }
    connect(noCollisions, &QCheckBox::toggled, this, [this](bool on) {
        miscState_ = on ? miscState_ | MISC_NO_COLLISIONS : miscState_ & ~MISC_NO_COLLISIONS;
        updateControls();
    });
    layout->addWidget(collisionBox);

    auto *trainerBox = new QGroupBox(this);
    auto *trainerLayout = new QGridLayout(trainerBox);
    memoButton = new QPushButton("&Memo", trainerBox);
    memoValue = new ValueField(g_miscCheatMemo, trainerBox);
    searchButton = new QPushButton("&Search", trainerBox);
    searchValue = new ValueField(g_miscCheatSearch, trainerBox);
    trainerLayout->addWidget(memoButton, 0, 0);
    trainerLayout->addWidget(memoValue, 0, 1);
    trainerLayout->addWidget(searchButton, 1, 0);
    trainerLayout->addWidget(searchValue, 1, 1);

    rows = new QListWidget(trainerBox);
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(fontMetrics().averageCharWidth() >= 10 ? 16 : 13);
    rows->setFont(mono);
    trainerLayout->addWidget(rows, 2, 0, 1, 2);

    lockIn = new QCheckBox("&Lock in", trainerBox);
    lockIn->setChecked(miscState_ & MISC_TRAINER_LOCK);
    lockValue = new ValueField(g_miscCheatLock, trainerBox);
    trainerLayout->addWidget(lockIn, 3, 0);
    trainerLayout->addWidget(lockValue, 3, 1);

    auto *files = new QHBoxLayout;
    loadButton = new QPushButton("Lo&ad", trainerBox);
    saveButton = new QPushButton("Sa&ve", trainerBox);
    files->addWidget(loadButton);
    files->addWidget(saveButton);
    trainerLayout->addLayout(files, 4, 0, 1, 2);
    layout->addWidget(trainerBox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CCheatDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CCheatDlg::reject);

    connect(memoButton, &QPushButton::clicked, this, &CCheatDlg::memo);
    connect(searchButton, &QPushButton::clicked, this, &CCheatDlg::search);
    connect(loadButton, &QPushButton::clicked, this, &CCheatDlg::load);
    connect(saveButton, &QPushButton::clicked, this, &CCheatDlg::save);
    connect(lockIn, &QCheckBox::toggled, this, [this](bool on) {
        miscState_ = on ? miscState_ | MISC_TRAINER_LOCK : miscState_ & ~MISC_TRAINER_LOCK;
        updateControls();
    });
    connect(rows, &QListWidget::itemChanged, this, [this] {
        // Keeps a rebuild of the list in fillRows from counting as the user's edit.
        if (filling_)
            return;
        changed_ = true;
        updateControls();
    });

    fillRows();
}

// Only the last extension is replaced, so game.v2.atr gives game.v2.a8t; without an attached image
// a fixed name is used.
QString CCheatDlg::DefaultFileName()
{
    char path[SETTINGS_TEXT_MAX] = {};
    int mask = IMAGE_ANY;
    if (!GetAttachedImage(mask, path, sizeof path) || !*path)
        return "ataritrn.a8t";
    return QFileInfo(QString::fromLocal8Bit(path)).completeBaseName() + ".a8t";
}

void CCheatDlg::memo()
{
    // Takes in text that was typed but not yet committed, which value() would otherwise miss.
    memoValue->interpretText();
    WaitCursor wait;
    trainer_.Memo(static_cast<uint8_t>(memoValue->value()));
    // The trainer itself has changed by now, so a cancel must bring the backup back.
    changed_ = true;
    fillRows();
}

void CCheatDlg::search()
{
    searchValue->interpretText();
    WaitCursor wait;
    trainer_.Search(static_cast<uint8_t>(searchValue->value()));
    changed_ = true;
    fillRows();
}

void CCheatDlg::load()
{
    const std::string path = CMD_FileDialog(false, STRINGS_Get(MSG_TRAINER_LOAD_TITLE), MSG_TRAINER_FILTER, "a8t",
                                            DefaultFileName().toStdString());
    if (path.empty())
        return;
    TrainerFile file;
    const TrainerFileResult result = TRAINER_ReadFile(path, file);
    // Nothing in the dialog or the trainer has been touched yet, so a failed read leaves both as
    // they were.
    if (result != TRAINER_FILE_OK) {
        if (result == TRAINER_FILE_BAD_MAGIC)
            warn(this, MSG_TRAINER_NOT_A8T);
        else if (result == TRAINER_FILE_BAD_VERSION)
            warn(this, MSG_TRAINER_VERSION);
        warn(this, MSG_TRAINER_READ_FAILED);
        return;
    }
    trainer_.Load(file.addresses);
    // A change here runs the toggled handler, which sets the lock flag in miscState_.
    lockIn->setChecked(file.lockOn);
    // The field's range bounds what the file holds: 300 shows as 255.
    memoValue->setValue(static_cast<int>(file.memoValue));
    searchValue->setValue(static_cast<int>(file.searchValue));
    lockValue->setValue(static_cast<int>(file.lockValue));
    changed_ = true;
    fillRows();
}

void CCheatDlg::save()
{
    const std::string path = CMD_FileDialog(true, STRINGS_Get(MSG_TRAINER_SAVE_TITLE), MSG_TRAINER_FILTER, "a8t",
                                            DefaultFileName().toStdString());
    if (path.empty())
        return;
    bool written;
    {
        WaitCursor wait;
        // Check marks live only in the list items until readChecks copies them to the trainer;
        // LockedAddresses would not know of them.
        if (changed_)
            readChecks();
        lockValue->interpretText();
        TrainerFile file;
        file.memoValue = static_cast<uint32_t>(memoValue->value());
        file.searchValue = static_cast<uint32_t>(searchValue->value());
        file.lockValue = static_cast<uint32_t>(lockValue->value());
        file.lockOn = miscState_ & MISC_TRAINER_LOCK;
        file.addresses = trainer_.LockedAddresses();
        written = TRAINER_WriteFile(path, file);
    }
    // Outside the block, so the wait cursor is gone before the message appears.
    if (!written)
        warn(this, MSG_TRAINER_SAVE_FAILED);
}

void CCheatDlg::fillRows()
{
    filling_ = true;
    rows->clear();
    for (uint32_t r : trainer_.results) {
        // Each result holds an address and a lock mark in one number. Address 1536 is shown as
        // "$0600 (01536)".
        const uint32_t address = r & TRAINER_ADDRESS_MASK;
        auto *item = new QListWidgetItem(QString::asprintf("$%.4X (%.5ld)", address, static_cast<long>(address)));
        // Stored with the row so that readChecks need not parse the text.
        item->setData(Qt::UserRole, address);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(r & TRAINER_LOCK_MARK ? Qt::Checked : Qt::Unchecked);
        rows->addItem(item);
    }
    filling_ = false;
    updateControls();
}

void CCheatDlg::readChecks()
{
    std::vector<std::pair<uint32_t, bool>> checks;
    for (int i = 0; i < rows->count(); i++) {
        const QListWidgetItem *item = rows->item(i);
        checks.emplace_back(item->data(Qt::UserRole).toUInt(), item->checkState() == Qt::Checked);
    }
    trainer_.ReadChecks(checks);
}

int CCheatDlg::checkedRows() const
{
    int n = 0;
    for (int i = 0; i < rows->count(); i++)
        n += rows->item(i)->checkState() == Qt::Checked;
    return n;
}

// Derives each control's state afresh from the trainer, the list and the flags, so it can be
// called after any change in any order.
void CCheatDlg::updateControls()
{
    const bool net = CHEAT_networkPlay();
    const bool anyChecked = checkedRows() > 0;
    noCollisions->setEnabled(!net);
    for (QCheckBox *kind : collisionKinds)
        kind->setEnabled(miscState_ & MISC_NO_COLLISIONS);
    memoButton->setEnabled(!net);
    memoValue->setEnabled(!net);
    // A search needs an earlier memo to compare with.
    searchButton->setEnabled(!trainer_.memo.empty());
    searchValue->setEnabled(!trainer_.memo.empty());
    rows->setEnabled(rows->count() > 0);
    lockIn->setEnabled(anyChecked);
    lockValue->setEnabled(anyChecked && lockIn->isChecked());
    loadButton->setEnabled(!net);
    saveButton->setEnabled(anyChecked);
}

void CCheatDlg::accept()
{
    // Enter can accept the dialog while a field still holds uncommitted text. Walking up from the
    // focused widget finds the spin box even if a child of it has the focus.
    for (QWidget *w = focusWidget(); w && w != this; w = w->parentWidget())
        if (auto *field = qobject_cast<QSpinBox *>(w)) {
            field->interpretText();
            break;
        }
    if (changed_) {
        WaitCursor wait;
        // Must come before the dialog closes, as the marks exist only in its list.
        readChecks();
    }
    writeIfChanged(SettingId::miscCheatCollisions, GTIA_collisionCheatMask, collisions_);
    writeIfChanged(SettingId::miscCheatMemo, g_miscCheatMemo, memoValue->value());
    writeIfChanged(SettingId::miscCheatSearch, g_miscCheatSearch, searchValue->value());
    writeIfChanged(SettingId::miscCheatLock, g_miscCheatLock, lockValue->value());
    if (miscState_ != g_miscState) {
        // The new flags are live before the two apply calls run, and both are skipped when no flag
        // changed.
        writeIfChanged(SettingId::miscState, g_miscState, miscState_);
        Settings_ApplyMiscState();
        HostSettings_Apply();
    }
    QDialog::accept();
}

void CHEAT_Options(QWidget *parent)
{
    // Declared first and so released last, which keeps it in force while the backup is restored.
    EmuOwnership owner;   // the dialog writes the settings it shows
    // The dialog works on g_trainer by reference, so this copy is the only way back to the earlier
    // state.
    const TrainerState backup = g_trainer;
    CCheatDlg dialog(g_trainer, parent);
    const int result = CHEAT_execHook ? CHEAT_execHook(dialog) : dialog.exec();
    if (result != QDialog::Accepted && dialog.changed())
        g_trainer = backup;
}
