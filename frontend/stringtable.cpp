/*
 * Builds one constant array from resources/strings.inc and finds texts in it by number, with a
 * linear scan. The include also feeds the enum in stringids.h, so names and texts stay in step.
 * Both formatting functions share formatV, which sizes the result itself.
 */
#include "stringtable.h"

#include "commandids.h"
#include "stringids.h"

#include <cstdarg>
#include <cstdio>

namespace {

struct StringRow {
    int id;
    const char *text;
};

// Both row kinds share one number space, so a command number may not equal a message number.
constexpr StringRow STRING_TABLE[] = {
#define TEXT_ROW(name, number, text) {IDS_##name, text},
#define TIP_ROW(command, text) {command, text},
#include "../resources/strings.inc"
#undef TEXT_ROW
#undef TIP_ROW
};

// A second row of a number would hide its text behind the first one's.
constexpr bool everyNumberOnce()
{
    for (const StringRow &a : STRING_TABLE)
        for (const StringRow &b : STRING_TABLE)
            if (&a != &b && a.id == b.id)
                return false;
    return true;
}
static_assert(everyNumberOnce(), "two rows of resources/strings.inc share a number");

std::string formatV(const char *format, va_list args)
{
    // vsnprintf uses up the list it is given, so the measuring pass takes a copy and args stays
    // fresh for the writing pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        return format;
    // The extra byte holds the terminator and is cut off again below: "abc" measures 3, is written
    // into 4 and returned as 3.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

} // namespace

const char *STRINGS_Get(int id)
{
    for (const StringRow &row : STRING_TABLE)
        if (row.id == id)
            return row.text;
    return nullptr;
}

std::string STRINGS_Format(int id, ...)
{
    const char *format = STRINGS_Get(id);
    if (!format)
        return STRINGS_MISSING;
    va_list args;
    va_start(args, id);
    std::string out = formatV(format, args);
    va_end(args);
    return out;
}

std::string STRINGS_FormatText(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = formatV(format, args);
    va_end(args);
    return out;
}
