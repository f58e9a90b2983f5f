// The Atari keyboard's layout tables, shared by the window's keyboard and
// the libretro core: per host key (its Windows virtual-key code, as the
// settings and keyboard templates know keys) the Atari key code in the
// plain, SHIFT, CTRL, SHIFT+CTRL and ALT tables, for the English and German
// layouts and the three arrow-key modes; and the 5200 keypad's codes.
#pragma once

enum KeyLayoutTable {
    KEYLAYOUT_PLAIN,
    KEYLAYOUT_SHIFT,
    KEYLAYOUT_CTRL,
    KEYLAYOUT_SHIFT_CTRL,
    KEYLAYOUT_ALT,
    KEYLAYOUT_TABLES
};
constexpr int KEYLAYOUT_KEYS = 256;
// "inputKeyboardLayout".
constexpr int KEYLAYOUT_ENGLISH = 1;
constexpr int KEYLAYOUT_GERMAN = 2;
// "inputKeyArrowsMode".
constexpr int KEYLAYOUT_ARROWS_WITH_CONTROL = 0;
constexpr int KEYLAYOUT_ARROWS_ONLY = 1;
constexpr int KEYLAYOUT_ARROWS_F1_F4 = 2;

using KeyLayoutTables = int[KEYLAYOUT_TABLES][KEYLAYOUT_KEYS];

// Every entry of the layout (German for KEYLAYOUT_GERMAN, else English):
// key codes 0-255, CONTROLLER_KEY_BREAK, the console keys'
// CONTROLLER_KEY_START/SELECT/OPTION, or CONTROLLER_KEY_NONE. The arrows
// are those of "Control + arrows" until KEYLAYOUT_SetArrows changes them.
void KEYLAYOUT_Fill(int layout, KeyLayoutTables &tables);
// The arrow keys' entries for an arrow mode; false (tables untouched) for a
// mode that does not exist.
bool KEYLAYOUT_SetArrows(int mode, KeyLayoutTables &tables);
// The 5200 keypad's code for the computer key code that stands for it,
// CONTROLLER_KEY_NONE when it has none.
int KEYLAYOUT_Keypad5200(int code);
