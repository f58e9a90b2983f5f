/*
 * Keeps a list of recently used files for each kind of image, in an INI file named after the
 * settings file. RECENT_Add sorts a path into its kind by recognising the image, and RECENT_List
 * reads one kind back; both open the store anew on each call.
 */
#include "recent.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include "autoboot.h"
#include "settings.h"

namespace {

// Indexed by the RECENT_ kinds, so the order must match them. Renaming a key loses the list saved
// under it.
constexpr const char *KIND_KEYS[RECENT_KINDS] = {"disks", "executables", "cartridges", "states"};

int kindOf(const std::string &path)
{
    int mask = IMAGE_ANY;
    if (!RecogniseImage(path.c_str(), mask))
        return -1;
    // The first match wins when several bits are set, so the order of these tests matters.
    if (mask & IMAGE_STATE)
        return RECENT_STATES;
    if (mask & IMAGE_EXECUTABLE)
        return RECENT_EXECUTABLES;
    if (mask & (IMAGE_CART | IMAGE_ROM))
        return RECENT_CARTRIDGES;
    if (mask & IMAGE_DISK)
        return RECENT_DISKS;
    return -1;
}

} // namespace

std::string RECENT_FilePath() { return Settings_FilePath() + ".recent"; }

std::vector<std::string> RECENT_List(int kind)
{
    std::vector<std::string> list;
    if (kind < 0 || kind >= RECENT_KINDS)
        return list;
    QSettings store(QString::fromStdString(RECENT_FilePath()), QSettings::IniFormat);
    for (const QString &p : store.value(KIND_KEYS[kind]).toStringList())
        if (!p.isEmpty() && static_cast<int>(list.size()) < RECENT_MAX)
            list.push_back(p.toStdString());
    return list;
}

void RECENT_Add(const std::string &path)
{
    // A path kept portable ("./" for the program's folder) is listed in full.
    const std::string resolved = AUTOBOOT_ResolvePath(path.c_str());
    const int kind = kindOf(resolved);
    if (kind < 0)
        return;
    const std::string full = QFileInfo(QString::fromLocal8Bit(resolved.c_str())).absoluteFilePath().toStdString();
    QSettings store(QString::fromStdString(RECENT_FilePath()), QSettings::IniFormat);
    QStringList list = store.value(KIND_KEYS[kind]).toStringList();
    // Removing first moves a known path to the front instead of listing it twice: adding C to A,
    // B, C gives C, A, B.
    list.removeAll(QString::fromStdString(full));
    list.prepend(QString::fromStdString(full));
    while (list.size() > RECENT_MAX)
        list.removeLast();
    store.setValue(KIND_KEYS[kind], list);
}
