// The help window: the pages shipped with the program in a text browser.
#pragma once
#include <QString>

class QDialog;
class QTextBrowser;

// Opens (or raises) the help window on `page`, a page name such as
// "keyboard" or "media", optionally with "#anchor"; an unknown page shows
// the contents. "shortcuts" is made from the command table.
void HELP_Show(const QString &page = "index");
// The page shown now ("" while the window is closed), for tests.
QString HELP_CurrentPage();
// The help window's browser, null while it was never opened (tests).
QTextBrowser *HELP_Browser();
// The shortcuts page: every command that has a key, from the command table.
QString HELP_ShortcutsHtml();
// The help page of a dialog by its title, "" when it has none.
QString HELP_PageFor(const QString &title);
// The page of a help topic as the commands and dialogs number them
// (CMD_ShowHelp), and that page shown: the window's help hook.
QString HELP_PageForTopic(int topic);
void HELP_ShowTopic(int topic);
// Gives a dialog with a page a Help button for that page (F1 is the dialogs' help filter's).
void HELP_Attach(QDialog &dialog);
// Makes a dialog wide enough for its whole title.
void HELP_FitTitle(QDialog &dialog);
// From now on every dialog shown gets both.
void HELP_WatchDialogs();
