// The recent-files lists of the File menu: per kind of medium the files last
// opened, newest first, each entry one settings key.
#pragma once
#include <string>
#include <vector>

#include "frontend_settings.h"
#include "settingid.h"

enum RecentKind { RECENT_DISK, RECENT_EXECUTABLE, RECENT_CARTRIDGE, RECENT_STATE, RECENT_KINDS };
constexpr int RECENT_FILES_MAX = 6;

// The entries as the settings hold them; an empty one ends the list.
extern char g_recentFiles[RECENT_KINDS][RECENT_FILES_MAX][SETTINGS_TEXT_MAX];

// The key of entry `index` (0 newest) of a kind.
SettingId Recent_Key(RecentKind kind, int index);
std::vector<std::string> Recent_List(RecentKind kind);
// Puts `path` first, dropping an older copy and the oldest entry beyond the
// last; with `write` the kind's keys go to the settings file. A path too long
// for a key is not kept.
void Recent_Add(RecentKind kind, const std::string &path, bool write = true);
// The file opened (or saved, for a state) last this session, of any kind;
// false when there was none since the last forgetting.
bool Recent_LastOpened(RecentKind &kind, std::string &path);
void Recent_ForgetLastOpened();
void Recent_Remove(RecentKind kind, const std::string &path);
void Recent_Clear(RecentKind kind);
