// The small file and folder chooser that stands in for the file dialogs
// while compact dialogs are chosen: a tree of the file system above a name field.
#pragma once
#include <QDialog>
#include <string>

class QLineEdit;
class QTreeView;
class QFileSystemModel;

// What OK does with the text of the name field.
enum class SmallPick {
    Accept, // the path is returned
    Refuse, // nothing happens
    AskOverwrite, // IDS_FILE_ALREADY_EXISTS_SURE, accepted on Yes
    MissingFile, // IDS_SELECTED_FILE_MISSING, the chooser stays
    MissingFolder, // IDS_SELECTED_FOLDER_MISSING, the chooser stays
};
struct SmallChoice {
    SmallPick pick;
    std::string path;   // the text as it would be returned
};
// The rules of OK: `mustExist` for open dialogs, `extension` ("atr") given
// to names typed without it, `foldersOnly` for folder choices.
SmallChoice FILESMALL_Check(std::string text, bool mustExist, const std::string &extension, bool foldersOnly);

class CFileSmallDlg : public QDialog {
    Q_OBJECT
public:
    CFileSmallDlg(QWidget *parent, bool mustExist, const std::string &extension, const std::string &title,
                  const std::string &start, bool foldersOnly);
    const std::string &path() const { return path_; }
    QLineEdit *nameField() const { return name_; }
    void accept() override;

private:
    bool mustExist_, foldersOnly_;
    std::string extension_, path_;
    QTreeView *tree_;
    QFileSystemModel *model_;
    QLineEdit *name_;
};
