// Context help of the dialogs: F1 shows a dialog's page of the help window,
// Shift+F1 the page of the control under the mouse where it has one.
#pragma once
#include <QObject>

class QWidget;

// A dialog's help: its template number and the control numbers with pages of their own.
struct DialogHelp {
    const char *caption;
    int templateId;
    int firstControl, lastControl;
    bool captionPrefix;   // the caption goes on (" A", " B")
};

constexpr int DLGHELP_DIALOG_TOPIC = 0x20000;
constexpr int DLGHELP_CONTROL_TOPIC = 0x50000;

// The help of the dialog with `caption`; null for dialogs without help.
const DialogHelp *DLGHELP_Find(const QString &caption);
// The topic for `dialog`, with `control` the control asked about (or null):
// the control's page when its number is in the dialog's range, else the
// dialog's page; 0 when the dialog has no help.
int DLGHELP_Topic(const QWidget &dialog, const QWidget *control);

// Watches every dialog for the help keys while the display is windowed.
class DialogHelpFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
