/*
 * Turns a host key into an Atari key code in two steps: the libretro key becomes a virtual-key
 * code, and that code indexes the layout table picked by the modifiers. The tables are built
 * during static initialisation and are constant afterwards, so a result depends only on the
 * arguments. The core's keyboardEvent calls this on a key press and drops the key when the result
 * is CONTROLLER_KEY_NONE.
 */
#include "keyboard.h"

#include <libretro.h>

#include "controller.h"
#include "keylayout.h"

namespace {

// libretro key to virtual-key code; keys without a row map to 0.
struct RetroKeyRow {
    unsigned retroKey;
    uint8_t vk;
};
// Letters and digits are computed in virtualKey instead. F5 has no row because keyboardEvent takes
// it as RESET before translating.
constexpr RetroKeyRow RETRO_KEYS[] = {
    {RETROK_BREAK, 0x03},     {RETROK_BACKSPACE, 0x08}, {RETROK_TAB, 0x09},      {RETROK_CLEAR, 0x0C},
    {RETROK_RETURN, 0x0D},    {RETROK_KP_ENTER, 0x0D},  {RETROK_PAUSE, 0x13},    {RETROK_CAPSLOCK, 0x14},
    {RETROK_ESCAPE, 0x1B},    {RETROK_SPACE, 0x20},     {RETROK_PAGEUP, 0x21},   {RETROK_PAGEDOWN, 0x22},
    {RETROK_END, 0x23},       {RETROK_HOME, 0x24},      {RETROK_LEFT, 0x25},     {RETROK_UP, 0x26},
    {RETROK_RIGHT, 0x27},     {RETROK_DOWN, 0x28},      {RETROK_INSERT, 0x2D},   {RETROK_DELETE, 0x2E},
    {RETROK_HELP, 0x2F},      {RETROK_LSUPER, 0x5B},    {RETROK_RSUPER, 0x5C},   {RETROK_KP_MULTIPLY, 0x6A},
    {RETROK_KP_PLUS, 0x6B},   {RETROK_KP_MINUS, 0x6D},  {RETROK_KP_PERIOD, 0x6E}, {RETROK_KP_DIVIDE, 0x6F},
    {RETROK_F1, 0x70},        {RETROK_F2, 0x71},        {RETROK_F3, 0x72},       {RETROK_F4, 0x73},
    {RETROK_SEMICOLON, 0xBA}, {RETROK_EQUALS, 0xBB},    {RETROK_COMMA, 0xBC},    {RETROK_MINUS, 0xBD},
    {RETROK_PERIOD, 0xBE},    {RETROK_SLASH, 0xBF},     {RETROK_BACKQUOTE, 0xC0}, {RETROK_LEFTBRACKET, 0xDB},
    {RETROK_BACKSLASH, 0xDC}, {RETROK_RIGHTBRACKET, 0xDD}, {RETROK_QUOTE, 0xDE}, {RETROK_OEM_102, 0xE2},
    {RETROK_LESS, 0xE2},
};

uint8_t virtualKey(unsigned retroKey)
{
    // Relies on consecutive key codes: RETROK_c is 2 past RETROK_a and gives 0x43.
    if (retroKey >= RETROK_a && retroKey <= RETROK_z)
        return static_cast<uint8_t>(0x41 + (retroKey - RETROK_a));
    if (retroKey >= RETROK_0 && retroKey <= RETROK_9)
        return static_cast<uint8_t>(0x30 + (retroKey - RETROK_0));
    if (retroKey >= RETROK_KP0 && retroKey <= RETROK_KP9)
        return static_cast<uint8_t>(0x60 + (retroKey - RETROK_KP0));
    for (const RetroKeyRow &r : RETRO_KEYS)
        if (r.retroKey == retroKey)
            return r.vk;
    return 0;
}

// A layout's tables with the arrows of "Arrows only", built once.
struct Tables {
    KeyLayoutTables entry;
};

Tables build(int layout)
{
    Tables t;
    KEYLAYOUT_Fill(layout, t.entry);
    KEYLAYOUT_SetArrows(KEYLAYOUT_ARROWS_ONLY, t.entry);
    return t;
}

const Tables ENGLISH_TABLES = build(KEYLAYOUT_ENGLISH);
const Tables GERMAN_TABLES = build(KEYLAYOUT_GERMAN);

} // namespace

int LRKEY_Translate(unsigned retroKey, uint16_t modifiers, int layout)
{
    const uint8_t vk = virtualKey(retroKey);
    // 0 marks a key without a mapping, so it must not reach the table lookup.
    if (!vk)
        return CONTROLLER_KEY_NONE;
    // Any layout value other than German falls back to English.
    const Tables &t = layout == KEYLAYOUT_GERMAN ? GERMAN_TABLES : ENGLISH_TABLES;
    const bool shift = modifiers & RETROKMOD_SHIFT, ctrl = modifiers & RETROKMOD_CTRL;
    int table = KEYLAYOUT_PLAIN;
    // Alt wins over Shift and Ctrl, so Ctrl+Alt reads the Alt table.
    if (modifiers & RETROKMOD_ALT)
        table = KEYLAYOUT_ALT;
    else if (shift)
        table = ctrl ? KEYLAYOUT_SHIFT_CTRL : KEYLAYOUT_SHIFT;
    else if (ctrl)
        table = KEYLAYOUT_CTRL;
    return t.entry[table][vk];
}
