// The menu commands: one table row per command ID with its menu place,
// text, handler and enable/check rule.
#pragma once
#include <cstddef>
#include <string>

class CMainFrame;

struct CmdUI {
    bool enabled = true;
    bool checked = false;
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
// Commands that are grey and inert while network play is active.
bool CMD_NoNet(int id);

// File dialogs go through this hook so that tests can answer them; an empty
// result is a cancel. `filter` is a string-table filter ("a|*.x|b|*.y||").
extern std::string (*CMD_fileDialogHook)(bool save, const std::string &title, const std::string &filter,
                                         const std::string &defaultExt, const std::string &start);
// Tests choose the video coding instead of a user: 0 full frames, 1 run-length, -1 cancel.
extern int (*CMD_videoCodingHook)();
std::string CMD_FileDialog(bool save, const std::string &title, int filterId, const char *defaultExt,
                           const std::string &start);
// The open steps of the File commands for a path already chosen (the dialogs'
// answers, the recent-files lists); each reports a failure in a message box.
void CMD_LoadExecutable(CMainFrame &frame, const std::string &path);
bool CMD_AttachDisk(int drive, const std::string &path);
void CMD_AttachCartridge(CMainFrame &frame, const std::string &path);
void CMD_LoadState(CMainFrame &frame, const std::string &path);
// The cartridge-type choice for an ambiguous raw image; 0 = cancelled.
int CMD_AskCartType(int sizeKb);
// Answers the cartridge type question in place of the dialog when set (tests).
extern int (*CMD_cartTypeHook)(int sizeKb);
