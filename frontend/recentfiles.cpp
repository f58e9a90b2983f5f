/*
 * Each change to a list goes the same way: Recent_List copies the fixed rows of a kind into a
 * vector, the caller edits it, and store lays it back over the rows and, if asked, into the
 * settings keys. Recent_Clear starts from an empty list instead. The file opened last is
 * remembered apart from the rows, in memory, so removing or clearing entries leaves it as it was.
 */
#include "recentfiles.h"

#include <algorithm>
#include <cstdio>

#include "settings.h"

char g_recentFiles[RECENT_KINDS][RECENT_FILES_MAX][SETTINGS_TEXT_MAX] = {};

namespace {

constexpr SettingId KEYS[RECENT_KINDS][RECENT_FILES_MAX] = {
    {SettingId::recentDisk1, SettingId::recentDisk2, SettingId::recentDisk3, SettingId::recentDisk4,
     SettingId::recentDisk5, SettingId::recentDisk6},
    {SettingId::recentExecutable1, SettingId::recentExecutable2, SettingId::recentExecutable3,
     SettingId::recentExecutable4, SettingId::recentExecutable5, SettingId::recentExecutable6},
    {SettingId::recentCartridge1, SettingId::recentCartridge2, SettingId::recentCartridge3,
     SettingId::recentCartridge4, SettingId::recentCartridge5, SettingId::recentCartridge6},
    {SettingId::recentState1, SettingId::recentState2, SettingId::recentState3, SettingId::recentState4,
     SettingId::recentState5, SettingId::recentState6},
};

struct LastOpened {
    bool any = false;
    RecentKind kind = RECENT_DISK;
    std::string path;
};
LastOpened last;

// Rows past the end of the list are overwritten with empty text, since an empty row is what ends
// the list for Recent_List. A seventh entry, left over after Recent_Add inserts at the front, is
// dropped by the loop limit.
void store(RecentKind kind, const std::vector<std::string> &list, bool write)
{
    for (int i = 0; i < RECENT_FILES_MAX; i++) {
        const std::string entry = i < static_cast<int>(list.size()) ? list[i] : std::string();
        std::snprintf(g_recentFiles[kind][i], SETTINGS_TEXT_MAX, "%s", entry.c_str());
        if (write)
            WriteSettingString(KEYS[kind][i], g_recentFiles[kind][i]);
    }
}

} // namespace

SettingId Recent_Key(RecentKind kind, int index) { return KEYS[kind][index]; }

std::vector<std::string> Recent_List(RecentKind kind)
{
    std::vector<std::string> list;
    // Entries behind an empty row are not seen, and the next store drops them.
    for (int i = 0; i < RECENT_FILES_MAX && g_recentFiles[kind][i][0]; i++)
        if (std::find(list.begin(), list.end(), g_recentFiles[kind][i]) == list.end())
            list.emplace_back(g_recentFiles[kind][i]);
    return list;
}

void Recent_Add(RecentKind kind, const std::string &path, bool write)
{
    // The limit leaves room for the terminator; a longer path would be cut in store and name
    // another file.
    if (path.empty() || path.size() >= SETTINGS_TEXT_MAX)
        return;
    std::vector<std::string> list = Recent_List(kind);
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    store(kind, list, write);
    last = {true, kind, path};
}

bool Recent_LastOpened(RecentKind &kind, std::string &path)
{
    kind = last.kind;
    path = last.path;
    return last.any;
}

void Recent_ForgetLastOpened() { last = {}; }

void Recent_Remove(RecentKind kind, const std::string &path)
{
    std::vector<std::string> list = Recent_List(kind);
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    store(kind, list, true);
}

void Recent_Clear(RecentKind kind) { store(kind, {}, true); }
