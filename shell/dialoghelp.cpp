/*
 * Turns F1 in a dialog into a help topic. The event filter catches the key and finds the dialog
 * around the watched widget; the dialog's window caption then picks a row of a fixed table. That
 * row gives either the topic of one control or that of the whole dialog, which goes to
 * CMD_ShowHelp.
 */
#include "dialoghelp.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>

#include "commands.h"
#include "settings.h"

namespace {

// The dialogs with help, as the resources number them.
constexpr DialogHelp DIALOGS[] = {
    {"Graphics Options", 132, 1085, 1111, false},
    {"Advanced Graphics Options", 133, 1341, 1353, false},
    {"Sound Options", 135, 1120, 1140, false},
    {"Joystick Options", 136, 1173, 1191, false},
    {"Keyboard Options", 138, 1300, 1318, false},
    {"Keyboard Template", 139, 1279, 1290, false},
    {"Drive Selections", 140, 1001, 1032, false},
    {"Pick Virtual Hard Disk Directories", 142, 1150, 1161, false},
    {"Atari Settings", 143, 1044, 1054, false},
    {"Advanced Atari Settings", 144, 1066, 1072, false},
    {"Performance Options", 145, 1475, 1491, false},
    {"File Associations", 147, 1240, 1267, false},
    {"Configure Keyset", 150, 1319, 1330, true},
    {"Palette Options", 152, 1520, 1538, false},
    {"ROM Image Selections", 154, 1370, 1389, false},
    {"New Disk Image", 156, 1395, 1409, false},
    {"Select Cartridge Type", 157, 1429, 1434, false},
    {"Mouse Options", 158, 1440, 1464, false},
    {"ATASCII to ASCII", 160, 1500, 1506, false},
    {"ASCII to ATASCII", 160, 1500, 1506, false},
};

// The nearest widget at or above `w` that carries a control number.
int controlNumber(const QWidget *w, const QWidget &dialog)
{
    // A part without a positive number as its name defers to its parent. The walk ends below the
    // dialog, and a null `w` gives 0.
    for (; w && w != &dialog; w = w->parentWidget()) {
        bool ok = false;
        const int id = w->objectName().toInt(&ok);
        if (ok && id > 0)
            return id;
    }
    return 0;
}

} // namespace

const DialogHelp *DLGHELP_Find(const QString &caption)
{
    // Captions must match exactly, case included, unless the row asks for a prefix: "Configure
    // Keyset 2" still finds its row.
    for (const DialogHelp &d : DIALOGS)
        if (d.captionPrefix ? caption.startsWith(d.caption) : caption == d.caption)
            return &d;
    return nullptr;
}

int DLGHELP_Topic(const QWidget &dialog, const QWidget *control)
{
    const DialogHelp *help = DLGHELP_Find(dialog.windowTitle());
    if (!help)
        return 0;
    const int id = controlNumber(control, dialog);
    // In "Sound Options" control 1124 lies within 1120 to 1140 and gets its own topic; 1475 would
    // fall back to the dialog's, built from 135.
    if (id && id >= help->firstControl && id <= help->lastControl)
        return id + DLGHELP_CONTROL_TOPIC;
    return help->templateId + DLGHELP_DIALOG_TOPIC;
}

bool DialogHelpFilter::eventFilter(QObject *watched, QEvent *event)
{
    // The type test comes first because the cast is valid only for key events.
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() != Qt::Key_F1 ||
        !(g_screenState & SCREEN_WINDOWED))
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    auto *dialog = widget ? qobject_cast<QDialog *>(widget->window()) : nullptr;
    if (!dialog)
        return false;
    // Shift+F1 asks about the control under the mouse, F1 about the dialog.
    const QWidget *control = nullptr;
    if (static_cast<QKeyEvent *>(event)->modifiers() & Qt::ShiftModifier)
        control = QApplication::widgetAt(QCursor::pos());
    // With plain F1 `control` is still null, which selects the dialog's topic.
    const int topic = DLGHELP_Topic(*dialog, control);
    if (!topic)
        return false;
    CMD_ShowHelp(topic);
    return true;
}
