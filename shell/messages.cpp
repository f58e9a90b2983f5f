/*
 * Shows the program's message boxes and silenceable warnings and hands the user's answer back as a
 * MSG_ code or a bool. Texts come from the string table by id and are filled in printf style, then
 * go either to a plain message box or to a warning dialog with a "do not show again" box. That box
 * sets a bit in g_miscDontShowFlags, which is tested before a warning is built. An installed
 * answer hook replaces both kinds of dialog. The recording check at the end builds on the warnings
 * to ask before it stops a video or sound recording.
 */
#include "messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdarg>
#include <cstdio>

#include "settings.h"
#include "soundout.h"
#include "stringids.h"
#include "stringtable.h"
#include "video.h"

// When set, it receives the finished text and the style, and its return value stands as the user's
// answer; no window opens.
int (*MSG_answerHook)(const std::string &, int) = nullptr;

namespace {

// Formats in two passes: the first only measures, the second writes. For "Drive %d" with 3, n is
// 7, the buffer gets 8 bytes for the terminating zero, and the resize trims it back to 7. A
// formatting error (negative n) gives an empty string.
std::string formatV(int textId, va_list args)
{
    const char *format = STRINGS_Get(textId);
    if (!format)
        return STRINGS_MISSING;
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args intact
    // for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

QWidget *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QMainWindow"))
            return w;
    return nullptr;
}

} // namespace

int ShowMessageText(QWidget *owner, const std::string &text, const std::string &title, int style)
{
    if (MSG_answerHook)
        return MSG_answerHook(text, style);
    QMessageBox box(owner ? owner : mainWindow());
    box.setWindowTitle(QString::fromStdString(title.empty() ? "Tandivo" : title));
    box.setText(QString::fromStdString(text));
    // The low four bits hold one icon value, so they are compared as a number; the button choices
    // are tested as flags, and MSG_YESNO wins over MSG_OKCANCEL.
    switch (style & 0x0F) {
    case MSG_WARNING: box.setIcon(QMessageBox::Warning); break;
    case MSG_INFO: box.setIcon(QMessageBox::Information); break;
    case MSG_QUESTION: box.setIcon(QMessageBox::Question); break;
    default: box.setIcon(QMessageBox::Critical); break;
    }
    if (style & MSG_YESNO)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else if (style & MSG_OKCANCEL)
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    else
        box.setStandardButtons(QMessageBox::Ok);
    switch (box.exec()) {
    case QMessageBox::Yes: return MSG_YES;
    case QMessageBox::No: return MSG_NO;
    case QMessageBox::Cancel: return MSG_CANCEL;
    default: return MSG_OK;
    }
}

int ShowMessage(QWidget *owner, int textId, int titleId, int style, ...)
{
    va_list args;
    va_start(args, style);
    std::string text = formatV(textId, args);
    va_end(args);
    // A title id of 0, or one with no string, falls back to the program name.
    const char *title = titleId ? STRINGS_Get(titleId) : nullptr;
    return ShowMessageText(owner, text, title ? title : "Tandivo", style);
}

CWarningDlg::CWarningDlg(QWidget *parent, const std::string &text, int dontShowBit, bool withCancel)
    : QDialog(parent), bit_(dontShowBit)
{
    setWindowTitle("Tandivo - Warning");
    auto *layout = new QVBoxLayout(this);
    // The text as a message box shows it: wrapped beside the warning sign,
    // as tall as its lines and no taller.
    auto *row = new QHBoxLayout;
    auto *sign = new QLabel(this);
    sign->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    sign->setAlignment(Qt::AlignTop);
    // The label gets plain line feeds in place of CR LF pairs, and an empty text is replaced by a
    // stock warning.
    text_ = new QLabel(QString::fromStdString(text.empty() ? STRINGS_Get(IDS_SUPPOSED_WARNING) : text).replace("\r\n", "\n"), this);
    text_->setObjectName("text");
    text_->setWordWrap(true);
    text_->setMinimumWidth(360);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(sign);
    row->addWidget(text_, 1);
    dontShow_ = new QCheckBox("&Do not show me this warning again", this);
    auto *buttons = new QDialogButtonBox(withCancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                                    : QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addLayout(row);
    layout->addWidget(dontShow_);
    layout->addWidget(buttons);
}

// Accept, reject and closing the window all end here, so this one override catches every exit.
void CWarningDlg::done(int result)
{
    // The box silences the warning whichever way the dialog is left.
    if (dontShow_->isChecked()) {
        g_miscDontShowFlags |= bit_;
        WriteSettingInt(SettingId::miscDontShowFlags, g_miscDontShowFlags);
    }
    QDialog::done(result);
}

// True means go ahead. A silenced warning returns true at once, before the hook is consulted, so
// it counts as an OK.
bool ShowWarning(int textId, int dontShowBit, bool withCancel, ...)
{
    if (g_miscDontShowFlags & dontShowBit)
        return true;
    va_list args;
    va_start(args, withCancel);
    std::string text = formatV(textId, args);
    va_end(args);
    if (MSG_answerHook)
        return MSG_answerHook(text, MSG_WARNING | (withCancel ? MSG_OKCANCEL : 0)) == MSG_OK;
    CWarningDlg dialog(mainWindow(), text, dontShowBit, withCancel);
    return dialog.exec() == QDialog::Accepted;
}

// Bit 1 of kindMask covers video and bit 2 sound, so 3 checks both, video first. A kind that is
// not recording is passed over without a question; silent stops recordings unasked. False means
// the user refused and the caller should not proceed.
bool ConfirmStopRecording(int kindMask, int reasonId, bool silent)
{
    // A sound change leaves a video's sound stream alone: muted sound is still
    // produced, and the callers ask about the video first where the format changes.
    if ((kindMask & 1) && VIDEO_Recording()) {
        if (!silent && !ShowWarning(IDS_TRYING_WHILE_STREAM_BEING, DONTSHOW_STOP_VIDEO, true, STRINGS_Get(reasonId),
                                    STRINGS_Get(IDS_VIDEO), STRINGS_Get(IDS_VIDEO)))
            return false;
        VIDEO_StopRecording();
    }
    if ((kindMask & 2) && SOUNDOUT_Recording()) {
        if (!silent && !ShowWarning(IDS_TRYING_WHILE_STREAM_BEING, DONTSHOW_STOP_SOUND, true, STRINGS_Get(reasonId),
                                    STRINGS_Get(IDS_SOUND), STRINGS_Get(IDS_SOUND)))
            return false;
        SOUNDOUT_StopWav();
    }
    return true;
}
