// The files opened last, one list per kind, kept beside the settings file.
#pragma once
#include <string>
#include <vector>

enum RecentKind { RECENT_DISKS, RECENT_EXECUTABLES, RECENT_CARTRIDGES, RECENT_STATES, RECENT_KINDS };
constexpr int RECENT_MAX = 8;

// Puts a file opened at the top of its kind's list (a file of no kind is
// left out); the list is written at once.
void RECENT_Add(const std::string &path);
// The kind's files, the latest first.
std::vector<std::string> RECENT_List(int kind);
// Where the lists are kept: the settings file's name with ".recent".
std::string RECENT_FilePath();
