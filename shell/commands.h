// The menu commands: one table row per command ID with its menu place,
// text, handler and enable/check rule.
#pragma once
#include "commandids.h"

#include <cstddef>
#include <string>

class CMainFrame;
class QPrinter;
class QWidget;

struct CmdUI {
    bool enabled = true;
    bool checked = false;
    std::string text;   // the menu text for now; empty keeps the table's
};

struct Command {
    int id;
    const char *menu;     // "&File" or "&File/Attach &disk"; null: accelerator only
    const char *text;     // menu text, "\t" before the shortcut
    const char *accel;    // shortcut of an accelerator-only command
    void (*run)(CMainFrame &frame, int id);
    void (*update)(CMainFrame &frame, int id, CmdUI &ui);  // null: always enabled
    bool checkable;
    bool separatorBefore;
};

extern const Command COMMANDS[];
extern const std::size_t COMMAND_COUNT;
const Command *FindCommand(int id);
// Menus whose checkable items are one choice of several.
bool CMD_ExclusiveMenu(const char *menu);
// Commands that are grey and inert while network play is active.
bool CMD_NoNet(int id);
// Commands that open a dialog: they run in menu mode.
bool CMD_OpensDialog(int id);
// A video can be recorded (the Save video items and status pane 6): in a window only.
bool CMD_VideoRecordable();

// File dialogs go through this hook so that tests can answer them; an empty
// result is a cancel. `filter` is a string-table filter ("a|*.x|b|*.y||").
extern std::string (*CMD_fileDialogHook)(bool save, const std::string &title, const std::string &filter,
                                         const std::string &defaultExt, const std::string &start);
// Tests choose the video coding instead of a user: 0 full frames, 1 run-length, -1 cancel.
extern int (*CMD_videoCodingHook)();
std::string CMD_FileDialog(bool save, const std::string &title, int filterId, const char *defaultExt,
                           const std::string &start);
// The cartridge-type choice for an ambiguous raw image; 0 = cancelled.
int CMD_AskCartType(int sizeKb);
// Answers the cartridge type question in place of the dialog when set (tests).
extern int (*CMD_cartTypeHook)(int sizeKb);

// Print screen: the printer set up in place of the print dialog (tests); false cancels.
extern bool (*CMD_printerHook)(QPrinter &printer);
struct PrintRect {
    int x, y, width, height;
};
// The picture scaled by the largest whole factor that fits the page width
// (at least 1), centred across the page, at its top.
PrintRect CMD_PrintPlacement(int pageWidth, int pictureWidth, int pictureHeight);

// Help pages: topic 0 is the contents, a command's page is its ID + this.
constexpr int CMD_HELP_TOPIC_BASE = 0x10000;
// Shows a page of the help window; tests and the help window set it.
extern void (*CMD_helpHook)(int topic);
void CMD_ShowHelp(int topic);
// "Web page" opens its address here when set (tests).
extern void (*CMD_openUrlHook)(const std::string &url);
// The bundled documentation (string 59651 names the file) for a program in
// `exeDir`: beside it, or in the installed documentation folder; "" if neither.
std::string CMD_FindDocumentation(const std::string &exeDir);

// Applies MISC_HIGH_PRIORITY to the process; where the system refuses a
// higher priority the bit is cleared and `owner` (if any) is told why.
bool CMD_ApplyProcessPriority(QWidget *owner);
