// Message boxes, the warning dialog with its do-not-show box, and the
// question asked before a command disturbs a running recording.
#pragma once
#include <QDialog>
#include <QMessageBox>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

enum MessageStyle {
    MSG_ERROR = 0,
    MSG_WARNING = 1,
    MSG_INFO = 2,
    MSG_QUESTION = 3,
    MSG_YESNO = 0x10,
    MSG_OKCANCEL = 0x20,
};

// Results, as the buttons pressed.
enum MessageResult { MSG_OK = 1, MSG_CANCEL = 2, MSG_YES = 6, MSG_NO = 7 };

// A message box with the formatted string `textId`, titled by `titleId`
// (or "Tandivo"); `style` is an icon plus buttons.
int ShowMessage(QWidget *owner, int textId, int titleId, int style, ...);
int ShowMessageText(QWidget *owner, const std::string &text, const std::string &title, int style);
// The warning dialog, unless `dontShowBit` is set in "miscDontShowFlags";
// true when the user pressed OK (or the warning is silenced).
bool ShowWarning(int textId, int dontShowBit, bool withCancel, ...);
// Kinds: 1 video, 2 sound. True when every running recording of the kinds
// may be (and was) stopped.
bool ConfirmStopRecording(int kindMask, int reasonId, bool silent = false);

// Tests answer the boxes instead of a user: text and style in, result out.
extern int (*MSG_answerHook)(const std::string &text, int style);

class CWarningDlg : public QDialog {
    Q_OBJECT
public:
    CWarningDlg(QWidget *parent, const std::string &text, int dontShowBit, bool withCancel);
    void done(int result) override;
    QCheckBox *dontShow() const { return dontShow_; }

private:
    QLabel *text_;
    QCheckBox *dontShow_;
    int bit_;
};
