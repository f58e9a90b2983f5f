// Shared set-up of the window tests: a private settings file and the
// host hooks of the application.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mainframe.h"

// Points the settings at a fresh file in the test directory and loads the defaults.
void GuiTest_FreshSettings(const char *name);
// The settings file's text.
std::string GuiTest_SettingsText();
// Starts the machine on the built-in OS with `extra` arguments.
bool GuiTest_StartMachine(const std::vector<std::string> &extra = {});

// Scripted message boxes and file dialogs: every question asked is kept in
// GuiTest_asked and answered with GuiTest_answer; a file dialog returns
// GuiTest_chosenFile. Install them as MSG_answerHook and CMD_fileDialogHook.
extern std::vector<std::string> GuiTest_asked;
extern int GuiTest_answer;
extern std::string GuiTest_chosenFile;
int GuiTest_Answer(const std::string &text, int flags);
std::string GuiTest_ChooseFile(bool save, const std::string &title, const std::string &filter,
                               const std::string &extension, const std::string &start);

// The settings file as key -> value, and the keys two readings differ in
// (added, changed or gone).
std::map<std::string, std::string> GuiTest_SettingsKeys();
std::set<std::string> GuiTest_ChangedKeys(const std::map<std::string, std::string> &before,
                                          const std::map<std::string, std::string> &after);

// A main window on a fresh settings file with the machine running, muted,
// message boxes and file dialogs answered by the scripts above.
class GuiTest_FrameFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<CMainFrame> frame;
};

// A dialog's control by its number (its object name); a missing one fails the test.
template <class W> W *GuiTest_Control(QWidget &dialog, int id)
{
    W *w = dialog.findChild<W *>(QString::number(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// Picks an item of a list as the user would.
inline void GuiTest_Choose(QWidget &dialog, int id, int item)
{
    auto *box = GuiTest_Control<QComboBox>(dialog, id);
    box->setCurrentIndex(item);
    emit box->activated(item);
}

// Types into a number field and commits it as leaving the field would.
inline void GuiTest_TypeNumber(QWidget &dialog, int id, const char *text)
{
    auto *field = GuiTest_Control<QSpinBox>(dialog, id);
    field->findChild<QLineEdit *>()->setText(text);
    field->interpretText();
}

// Every check box flipped, every list moved on by one, every number field
// typed: what a user changing everything in a dialog would do.
inline void GuiTest_ChangeEveryControl(QWidget &dialog)
{
    for (QCheckBox *box : dialog.findChildren<QCheckBox *>())
        box->setChecked(!box->isChecked());
    for (QComboBox *box : dialog.findChildren<QComboBox *>()) {
        const int item = (box->currentIndex() + 1) % box->count();
        box->setCurrentIndex(item);
        emit box->activated(item);
    }
    for (QSpinBox *field : dialog.findChildren<QSpinBox *>()) {
        field->findChild<QLineEdit *>()->setText("2");
        field->interpretText();
    }
}
