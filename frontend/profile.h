// The profile engine under the settings store: keys in sections of a small
// INI-style text file. Nothing is cached; every call opens the file.
#pragma once
#include <cstddef>

// Characters of a line that are looked at when reading (the rest is ignored).
constexpr int PROFILE_LINE_MAX = 255;
// Longest line that is written: key, "=", value and newline.
constexpr int PROFILE_WRITE_MAX = 256;
// Characters of an integer value handed to the decimal conversion.
constexpr int PROFILE_NUMBER_MAX = 34;

// True and the value (cut to size - 1 characters), or false and an empty buffer.
bool Profile_GetString(const char *file, const char *section, const char *key, char *buffer,
                       std::size_t size);
// True and the decimal value (text that is no number reads as 0), or false and 0.
bool Profile_GetInt(const char *file, const char *section, const char *key, int &value);
// Rewrites the file with the key set; false when the file could not be rewritten
// or the line would be longer than PROFILE_WRITE_MAX (the key is then dropped).
bool Profile_SetString(const char *file, const char *section, const char *key, const char *text);
bool Profile_SetInt(const char *file, const char *section, const char *key, int value);

// The last step of a write: the finished temporary file replaces the settings
// file in one atomic step. Tests point it at a failing function.
extern int (*Profile_rename)(const char *from, const char *to);
