/*
 * Builds the submenus of recently opened files and reopens what is chosen in them. RECENT_AddMenus
 * makes a submenu for each row of MENUS and has fill rebuild it whenever it is about to show. An
 * entry hands its kind and path to RECENT_Open, which checks the file again and passes it to the
 * command for that kind. RECENT_TitleName asks the same lists for the latest file and compares it
 * with what the machine holds.
 */
#include "recentmenu.h"

#include <QFileInfo>
#include <QMenu>

#include "autoboot.h"
#include "cartridge.h"
#include "commandids.h"
#include "commands.h"
#include "mainframe.h"
#include "messages.h"
#include "netplay.h"
#include "sio.h"
#include "stringids.h"

namespace {

constexpr int MSG_RECENT_GONE = IDS_RECENT_FILE_GONE;

struct RecentMenu {
    RecentKind kind;
    const char *title;
};
constexpr RecentMenu MENUS[] = {
    {RECENT_DISK, "&Disks"},
    {RECENT_EXECUTABLE, "E&xecutables"},
    {RECENT_CARTRIDGE, "&Cartridges"},
    {RECENT_STATE, "&States"},
};

// Entries are rebuilt on every opening, so a file deleted meanwhile shows grey.
void fill(CMainFrame &frame, QMenu *menu, RecentKind kind)
{
    menu->clear();
    const std::vector<std::string> list = Recent_List(kind);
    int number = 1;
    for (const std::string &path : list) {
        const QString full = QString::fromStdString(path);
        const QString name = QFileInfo(full).fileName().replace('&', "&&");   // no mnemonic of its own
        // The name is put in last, so a "%1" inside it stays as it is. A third file "a&b.atr"
        // gives "&3 a&&b.atr": key 3 picks it and the menu shows "3 a&b.atr".
        QAction *a = menu->addAction(QString("&%1 %2").arg(number++).arg(name));
        a->setStatusTip(full);
        a->setToolTip(full);
        // A network game's machine takes no other media, as the File commands.
        a->setEnabled(QFileInfo(full).isFile() && !NetPlay_Active());
        // Kind and path are captured by value, since `list` is gone when the entry is chosen.
        QObject::connect(a, &QAction::triggered, &frame, [&frame, kind, path] { RECENT_Open(frame, kind, path); });
    }
    if (list.empty())
        menu->addAction("(none)")->setEnabled(false);
    menu->addSeparator();
    QAction *clear = menu->addAction("C&lear list");
    clear->setEnabled(!list.empty());
    QObject::connect(clear, &QAction::triggered, &frame, [kind] { Recent_Clear(kind); });
}

} // namespace

void RECENT_AddMenus(CMainFrame &frame, QMenu *file, QAction *before)
{
    auto *recent = new QMenu("Recent &files", file);
    for (const RecentMenu &m : MENUS) {
        QMenu *sub = recent->addMenu(m.title);
        sub->setToolTipsVisible(true);
        const RecentKind kind = m.kind;
        QObject::connect(sub, &QMenu::aboutToShow, &frame, [&frame, sub, kind] { fill(frame, sub, kind); });
        // Filled now as well, so that the submenu has entries before its first aboutToShow.
        fill(frame, sub, kind);
    }
    file->insertMenu(before, recent);
    // Both go in front of `before`, so the separator ends up between the submenu and it.
    file->insertSeparator(before);
}

QString RECENT_TitleName()
{
    RecentKind kind;
    std::string path;
    if (!Recent_LastOpened(kind, path))
        return {};
    // Executables and states have no check below, so this stays true for them.
    bool inMachine = true;
    if (kind == RECENT_DISK) {
        inMachine = false;
        for (int d = 0; d < SIO_MAX_DRIVES; d++)
            inMachine |= SIO_status[d] != SIO_OFF && SIO_status[d] != SIO_NO_DISK &&
                         AUTOBOOT_ResolvePath(SIO_filename[d]) == path;
    } else if (kind == RECENT_CARTRIDGE) {
        inMachine = CART_type != CART_NONE && AUTOBOOT_ResolvePath(CART_path.c_str()) == path;
    }
    return inMachine ? QFileInfo(QString::fromStdString(path)).fileName() : QString();
}

void RECENT_Open(CMainFrame &frame, RecentKind kind, const std::string &path)
{
    // The entry may have been enabled before a network game began.
    if (NetPlay_Active())
        return;
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        Recent_Remove(kind, path);
        ShowMessage(&frame, MSG_RECENT_GONE, 0, MSG_WARNING, path.c_str());
        return;
    }
    switch (kind) {
    case RECENT_DISK:
        if (CMD_AttachDisk(1, path))
            frame.RunCommand(ID_RESET_COLD);   // boots it, as Autoboot does
        break;
    case RECENT_EXECUTABLE: CMD_LoadExecutable(frame, path); break;
    case RECENT_CARTRIDGE: CMD_AttachCartridge(frame, path); break;
    case RECENT_STATE: CMD_LoadState(frame, path); break;
    case RECENT_KINDS: break;
    }
    frame.UpdateCommands();
    frame.UpdateTitle();
}
