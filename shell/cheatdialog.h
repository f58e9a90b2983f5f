// The cheat dialog: the collision switches and the memory trainer (Memo,
// Search, the result rows with their locks, trainer files). It works on the
// live trainer and on working copies of its five settings, which OK writes.
#pragma once
#include <QDialog>
#include <utility>
#include <vector>

#include "trainer.h"

class QCheckBox;
class QListWidget;
class QPushButton;
class QSpinBox;

class CCheatDlg : public QDialog {
    Q_OBJECT
public:
    CCheatDlg(TrainerState &trainer, QWidget *parent);

    // Whether the dialog changed the trainer (Cancel then restores it).
    bool changed() const { return changed_; }
    // "<first attached medium>.a8t", or "ataritrn.a8t".
    static QString DefaultFileName();

    void accept() override;

    // The controls, in the order the dialog lays them out.
    QCheckBox *noCollisions, *collisionKinds[4];
    QPushButton *memoButton;
    QSpinBox *memoValue;
    QPushButton *searchButton;
    QSpinBox *searchValue;
    QListWidget *rows;
    QCheckBox *lockIn;
    QSpinBox *lockValue;
    QPushButton *loadButton, *saveButton;

private:
    void memo();
    void search();
    void load();
    void save();
    void fillRows();
    void readChecks();
    int checkedRows() const;
    void updateControls();

    TrainerState &trainer_;
    // Working copies.
    int miscState_, collisions_;
    bool changed_ = false;
    bool filling_ = false;
};

// Network play disables the controls that change the machine; default: none.
extern bool (*CHEAT_networkPlay)();
// Tests drive the dialog instead of a user: returns the dialog's result.
extern int (*CHEAT_execHook)(CCheatDlg &dialog);
// The "Cheat options..." command: with the emulation held, the dialog runs on
// the live trainer; Cancel after a change brings back the trainer as it was.
void CHEAT_Options(QWidget *parent);
