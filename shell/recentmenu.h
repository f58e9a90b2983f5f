// The File menu's "Recent files": a submenu per kind of medium, filled from
// the lists each time it opens.
#pragma once
#include <QString>
#include <string>

#include "recentfiles.h"

class CMainFrame;
class QAction;
class QMenu;

// Puts the submenu into `file` before `before`.
void RECENT_AddMenus(CMainFrame &frame, QMenu *file, QAction *before);
// The name of the file opened last while it is still in the machine (a disk
// in a drive, the cartridge in the slot; an executable or state until the
// next file), for the title; empty when none.
QString RECENT_TitleName();
// Opens an entry as choosing it does: disks go into drive 1 and boot. A file
// that is gone is taken off its list, with a message.
void RECENT_Open(CMainFrame &frame, RecentKind kind, const std::string &path);
