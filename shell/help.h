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
// Gives a dialog with a page a Help button and F1 for that page.
void HELP_Attach(QDialog &dialog);
// Makes a dialog wide enough for its whole title.
void HELP_FitTitle(QDialog &dialog);
// From now on every dialog shown gets both.
void HELP_WatchDialogs();
