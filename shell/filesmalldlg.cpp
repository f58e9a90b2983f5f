/*
 * Lets the user choose a file or folder from a tree or by typing its path, and decides what OK
 * does with the typed text. A selection in the tree is copied into the name field, and OK reads
 * that field, so both ways of choosing meet in one string. The decision is made by a free function
 * that touches no widget and returns a verdict with the completed path. The dialog turns the
 * verdict into a message, a question or acceptance, and path() holds the result once the dialog
 * was accepted.
 */
#include "filesmalldlg.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>
#include <strings.h>
#include <sys/stat.h>

#include "dialogbinder.h"
#include "messages.h"
#include "stringids.h"

namespace {

constexpr int MSG_FOLDER_MISSING = IDS_SELECTED_FOLDER_MISSING;
constexpr int MSG_FILE_MISSING = IDS_SELECTED_FILE_MISSING;
constexpr int MSG_OVERWRITE = IDS_FILE_ALREADY_EXISTS_SURE;
constexpr int NAME_MAX_CHARS = 259;
constexpr int GROW_WIDTH = 60, GROW_HEIGHT = 80;

enum class Kind { Missing, File, Folder };

// stat follows symbolic links, so a link to a folder counts as a folder. A stat that fails for
// whatever cause, such as a parent folder without access, gives Missing; an entry that is no
// directory gives File, devices included.
Kind kindOf(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return Kind::Missing;
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
}

bool endsWithNoCase(const std::string &text, const std::string &tail)
{
    // The length test comes first because the subtraction would wrap round for a text shorter than
    // the tail.
    return text.size() >= tail.size() && strcasecmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

} // namespace

SmallChoice FILESMALL_Check(std::string text, bool mustExist, const std::string &extension, bool foldersOnly)
{
    // "/" is the root, as a drive is on other systems.
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const bool root = text == "/";
    // The extension goes to a name that does not exist as typed: with "atr", "games" becomes
    // "games.atr", while "GAMES.ATR" and an existing file "games" stay as they are.
    if (!foldersOnly && !extension.empty() && !root && kindOf(text) == Kind::Missing &&
        !endsWithNoCase(text, "." + extension))
        text += "." + extension;
    const Kind kind = kindOf(text);
    if (mustExist) {
        if (kind == Kind::Folder)
            return {foldersOnly ? SmallPick::Accept : SmallPick::Refuse, text};
        if (kind == Kind::File)
            return {foldersOnly ? SmallPick::Refuse : SmallPick::Accept, text};
        return {foldersOnly ? SmallPick::MissingFolder : SmallPick::MissingFile, text};
    }
    if (kind == Kind::Folder)
        return {SmallPick::Refuse, text};
    if (kind == Kind::File)
        return {SmallPick::AskOverwrite, text};
    // A new file needs a folder that is already there. A relative name is resolved against the
    // current directory of the process.
    const std::string folder = QFileInfo(QString::fromStdString(text)).absolutePath().toStdString();
    return {kindOf(folder) == Kind::Folder ? SmallPick::Accept : SmallPick::MissingFolder, text};
}

CFileSmallDlg::CFileSmallDlg(QWidget *parent, bool mustExist, const std::string &extension,
                             const std::string &title, const std::string &start, bool foldersOnly)
    : QDialog(parent), mustExist_(mustExist), foldersOnly_(foldersOnly), extension_(extension)
{
    setWindowTitle(!title.empty() ? QString::fromStdString(title) : foldersOnly ? "Select folder" : "Select file");
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    model_ = new QFileSystemModel(this);
    model_->setFilter(foldersOnly ? QDir::AllDirs | QDir::NoDotAndDotDot : QDir::AllEntries | QDir::NoDotAndDotDot);
    model_->setRootPath("/");
    tree_ = new QTreeView(this);
    DLG_Numbered(tree_, IDC_SMALL_FILE_TREE);
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    for (int column = 1; column < model_->columnCount(); column++)
        tree_->hideColumn(column);
    name_ = new QLineEdit(this);
    DLG_Numbered(name_, IDC_SMALL_FILE_NAME);
    name_->setMaxLength(NAME_MAX_CHARS);
    layout->addWidget(tree_);
    layout->addWidget(name_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFileSmallDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected after setModel, because setModel gives the view a new selection model.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &index) { name_->setText(model_->filePath(index)); });
    connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (!foldersOnly_ && !model_->isDir(index))
            accept();
    });
    const QModelIndex startIndex = model_->index(QString::fromStdString(start));
    if (startIndex.isValid()) {
        tree_->setCurrentIndex(startIndex);
        tree_->scrollTo(startIndex);
    }
    // Set after the tree's selection, whose handler has just written the model's path: the field
    // starts with the caller's text even when the model has no such entry.
    name_->setText(QString::fromStdString(start));
    name_->selectAll();
    name_->setFocus();
    resize(sizeHint() + QSize(GROW_WIDTH, GROW_HEIGHT));
}

void CFileSmallDlg::accept()
{
    const SmallChoice choice = FILESMALL_Check(name_->text().toStdString(), mustExist_, extension_, foldersOnly_);
    switch (choice.pick) {
    case SmallPick::Refuse:
        return;
    case SmallPick::MissingFile:
        ShowMessage(this, MSG_FILE_MISSING, 0, MSG_WARNING, choice.path.c_str());
        return;
    case SmallPick::MissingFolder:
        ShowMessage(this, MSG_FOLDER_MISSING, 0, MSG_WARNING, choice.path.c_str());
        return;
    case SmallPick::AskOverwrite:
        if (ShowMessage(this, MSG_OVERWRITE, 0, MSG_WARNING | MSG_YESNO, choice.path.c_str()) != MSG_YES)
            return;
        break;
    case SmallPick::Accept:
        break;
    }
    // path_ is set on acceptance alone, so it stays empty after a refusal or Cancel.
    path_ = choice.path;
    QDialog::accept();
}
