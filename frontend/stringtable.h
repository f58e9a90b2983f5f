// The string table: message and menu texts by number.
#pragma once
#include <string>

// The text of string `id`, or null when the table has none.
const char *STRINGS_Get(int id);
// The text formatted printf-style; a missing string gives the resource error text.
std::string STRINGS_Format(int id, ...);
std::string STRINGS_FormatText(const char *format, ...) __attribute__((format(printf, 1, 2)));

constexpr const char *STRINGS_MISSING = "An internal error has occured while loading resource!";
