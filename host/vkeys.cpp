/*
 * Translates Qt key events into Windows virtual-key codes and key message flags. One constant
 * table lists which Qt key, from the main block or the keypad and under which keyboard layout,
 * stands for which code; a linear search picks the row, and the flags are then built from the row,
 * the X keysym and the modifiers. Several rows may give the same code, since Qt reports the symbol
 * typed while the code names the key: on the English layout both the semicolon and the colon give
 * 0xBA. There is no state between calls, so each event is translated on its own.
 */
#include "vkeys.h"

#include <QtCore/qnamespace.h>

namespace {

// X keysyms of the right-hand modifier keys, written out so that no X header is needed. Qt reports
// the left and right keys under the same key value, so these are what tells them apart. AltGr
// needs none here, as its own table row is already marked extended.
constexpr uint32_t XK_SHIFT_R = 0xFFE2, XK_CONTROL_R = 0xFFE4, XK_ALT_R = 0xFFEA;

} // namespace

// In virtual-key order. The cursor block is extended on the main block and
// plain on the keypad (Num Lock off), as the key messages report them.
const VKeyRow VKEYS_table[] = {
    {Qt::Key_Cancel, VKEY_ANY, VK_CANCEL, false, 0},
    {Qt::Key_Backspace, VKEY_ANY, VK_BACK, false, 0},
    {Qt::Key_Tab, VKEY_ANY, VK_TAB, false, 0},
    {Qt::Key_Backtab, VKEY_ANY, VK_TAB, false, 0},
    {Qt::Key_Clear, VKEY_ANY, VK_CLEAR, false, 0},
    {Qt::Key_Return, VKEY_ANY, VK_RETURN, false, 0},
    {Qt::Key_Enter, VKEY_ANY, VK_RETURN, true, 0},
    {Qt::Key_Shift, VKEY_ANY, VK_SHIFT, false, 0},
    {Qt::Key_Control, VKEY_ANY, VK_CONTROL, false, 0},
    {Qt::Key_Alt, VKEY_ANY, VK_MENU, false, 0},
    {Qt::Key_AltGr, VKEY_ANY, VK_MENU, true, 0},
    {Qt::Key_Pause, VKEY_ANY, VK_PAUSE, false, 0},
    {Qt::Key_CapsLock, VKEY_ANY, VK_CAPITAL, false, 0},
    {Qt::Key_Escape, VKEY_ANY, VK_ESCAPE, false, 0},
    {Qt::Key_Space, VKEY_ANY, VK_SPACE, false, 0},
    {Qt::Key_PageUp, VKEY_MAIN, VK_PRIOR, true, 0},
    {Qt::Key_PageUp, VKEY_PAD, VK_PRIOR, false, 0},
    {Qt::Key_PageDown, VKEY_MAIN, VK_NEXT, true, 0},
    {Qt::Key_PageDown, VKEY_PAD, VK_NEXT, false, 0},
    {Qt::Key_End, VKEY_MAIN, VK_END, true, 0},
    {Qt::Key_End, VKEY_PAD, VK_END, false, 0},
    {Qt::Key_Home, VKEY_MAIN, VK_HOME, true, 0},
    {Qt::Key_Home, VKEY_PAD, VK_HOME, false, 0},
    {Qt::Key_Left, VKEY_MAIN, VK_LEFT, true, 0},
    {Qt::Key_Left, VKEY_PAD, VK_LEFT, false, 0},
    {Qt::Key_Up, VKEY_MAIN, VK_UP, true, 0},
    {Qt::Key_Up, VKEY_PAD, VK_UP, false, 0},
    {Qt::Key_Right, VKEY_MAIN, VK_RIGHT, true, 0},
    {Qt::Key_Right, VKEY_PAD, VK_RIGHT, false, 0},
    {Qt::Key_Down, VKEY_MAIN, VK_DOWN, true, 0},
    {Qt::Key_Down, VKEY_PAD, VK_DOWN, false, 0},
    {Qt::Key_Insert, VKEY_MAIN, VK_INSERT, true, 0},
    {Qt::Key_Insert, VKEY_PAD, VK_INSERT, false, 0},
    {Qt::Key_Delete, VKEY_MAIN, VK_DELETE, true, 0},
    {Qt::Key_Delete, VKEY_PAD, VK_DELETE, false, 0},
    {Qt::Key_Help, VKEY_ANY, 0x2F, false, 0},
    {Qt::Key_0, VKEY_MAIN, 0x30, false, 0},
    {Qt::Key_1, VKEY_MAIN, 0x31, false, 0},
    {Qt::Key_2, VKEY_MAIN, 0x32, false, 0},
    {Qt::Key_3, VKEY_MAIN, 0x33, false, 0},
    {Qt::Key_4, VKEY_MAIN, 0x34, false, 0},
    {Qt::Key_5, VKEY_MAIN, 0x35, false, 0},
    {Qt::Key_6, VKEY_MAIN, 0x36, false, 0},
    {Qt::Key_7, VKEY_MAIN, 0x37, false, 0},
    {Qt::Key_8, VKEY_MAIN, 0x38, false, 0},
    {Qt::Key_9, VKEY_MAIN, 0x39, false, 0},
    // The digit row's shifted symbols arrive as themselves.
    {Qt::Key_ParenRight, VKEY_MAIN, 0x30, false, 1},
    {Qt::Key_Equal, VKEY_MAIN, 0x30, false, 2},
    {Qt::Key_BraceRight, VKEY_MAIN, 0x30, false, 2},
    {Qt::Key_Exclam, VKEY_MAIN, 0x31, false, 0},
    {Qt::Key_At, VKEY_MAIN, 0x32, false, 1},
    {Qt::Key_QuoteDbl, VKEY_MAIN, 0x32, false, 2},
    {Qt::Key_NumberSign, VKEY_MAIN, 0x33, false, 1},
    {Qt::Key_section, VKEY_MAIN, 0x33, false, 2},
    {Qt::Key_Dollar, VKEY_MAIN, 0x34, false, 0},
    {Qt::Key_Percent, VKEY_MAIN, 0x35, false, 0},
    {Qt::Key_AsciiCircum, VKEY_MAIN, 0x36, false, 1},
    {Qt::Key_Ampersand, VKEY_MAIN, 0x36, false, 2},
    {Qt::Key_Ampersand, VKEY_MAIN, 0x37, false, 1},
    {Qt::Key_Slash, VKEY_MAIN, 0x37, false, 2},
    {Qt::Key_BraceLeft, VKEY_MAIN, 0x37, false, 2},
    {Qt::Key_Asterisk, VKEY_MAIN, 0x38, false, 1},
    {Qt::Key_ParenLeft, VKEY_MAIN, 0x38, false, 2},
    {Qt::Key_BracketLeft, VKEY_MAIN, 0x38, false, 2},
    {Qt::Key_ParenLeft, VKEY_MAIN, 0x39, false, 1},
    {Qt::Key_ParenRight, VKEY_MAIN, 0x39, false, 2},
    {Qt::Key_BracketRight, VKEY_MAIN, 0x39, false, 2},
    {Qt::Key_A, VKEY_ANY, 0x41, false, 0},
    {Qt::Key_B, VKEY_ANY, 0x42, false, 0},
    {Qt::Key_C, VKEY_ANY, 0x43, false, 0},
    {Qt::Key_D, VKEY_ANY, 0x44, false, 0},
    {Qt::Key_E, VKEY_ANY, 0x45, false, 0},
    {Qt::Key_F, VKEY_ANY, 0x46, false, 0},
    {Qt::Key_G, VKEY_ANY, 0x47, false, 0},
    {Qt::Key_H, VKEY_ANY, 0x48, false, 0},
    {Qt::Key_I, VKEY_ANY, 0x49, false, 0},
    {Qt::Key_J, VKEY_ANY, 0x4A, false, 0},
    {Qt::Key_K, VKEY_ANY, 0x4B, false, 0},
    {Qt::Key_L, VKEY_ANY, 0x4C, false, 0},
    {Qt::Key_M, VKEY_ANY, 0x4D, false, 0},
    {Qt::Key_N, VKEY_ANY, 0x4E, false, 0},
    {Qt::Key_O, VKEY_ANY, 0x4F, false, 0},
    {Qt::Key_P, VKEY_ANY, 0x50, false, 0},
    {Qt::Key_Q, VKEY_ANY, 0x51, false, 0},
    {Qt::Key_At, VKEY_ANY, 0x51, false, 2},
    {Qt::Key_R, VKEY_ANY, 0x52, false, 0},
    {Qt::Key_S, VKEY_ANY, 0x53, false, 0},
    {Qt::Key_T, VKEY_ANY, 0x54, false, 0},
    {Qt::Key_U, VKEY_ANY, 0x55, false, 0},
    {Qt::Key_V, VKEY_ANY, 0x56, false, 0},
    {Qt::Key_W, VKEY_ANY, 0x57, false, 0},
    {Qt::Key_X, VKEY_ANY, 0x58, false, 0},
    {Qt::Key_Y, VKEY_ANY, 0x59, false, 0},
    {Qt::Key_Z, VKEY_ANY, 0x5A, false, 0},
    {Qt::Key_Super_L, VKEY_ANY, VK_LWIN, true, 0},
    {Qt::Key_Meta, VKEY_ANY, VK_LWIN, true, 0},
    {Qt::Key_Super_R, VKEY_ANY, VK_RWIN, true, 0},
    {Qt::Key_Menu, VKEY_ANY, 0x5D, true, 0},
    {Qt::Key_0, VKEY_PAD, 0x60, false, 0},
    {Qt::Key_1, VKEY_PAD, 0x61, false, 0},
    {Qt::Key_2, VKEY_PAD, 0x62, false, 0},
    {Qt::Key_3, VKEY_PAD, 0x63, false, 0},
    {Qt::Key_4, VKEY_PAD, 0x64, false, 0},
    {Qt::Key_5, VKEY_PAD, 0x65, false, 0},
    {Qt::Key_6, VKEY_PAD, 0x66, false, 0},
    {Qt::Key_7, VKEY_PAD, 0x67, false, 0},
    {Qt::Key_8, VKEY_PAD, 0x68, false, 0},
    {Qt::Key_9, VKEY_PAD, 0x69, false, 0},
    {Qt::Key_Asterisk, VKEY_PAD, VK_MULTIPLY, false, 0},
    {Qt::Key_Plus, VKEY_PAD, VK_ADD, false, 0},
    {Qt::Key_Minus, VKEY_PAD, VK_SUBTRACT, false, 0},
    {Qt::Key_Period, VKEY_PAD, VK_DECIMAL, false, 0},
    {Qt::Key_Comma, VKEY_PAD, VK_DECIMAL, false, 0},
    {Qt::Key_Slash, VKEY_PAD, VK_DIVIDE, true, 0},
    {Qt::Key_F1, VKEY_ANY, 0x70, false, 0},
    {Qt::Key_F2, VKEY_ANY, 0x71, false, 0},
    {Qt::Key_F3, VKEY_ANY, 0x72, false, 0},
    {Qt::Key_F4, VKEY_ANY, 0x73, false, 0},
    {Qt::Key_F5, VKEY_ANY, 0x74, false, 0},
    {Qt::Key_F6, VKEY_ANY, 0x75, false, 0},
    {Qt::Key_F7, VKEY_ANY, 0x76, false, 0},
    {Qt::Key_F8, VKEY_ANY, 0x77, false, 0},
    {Qt::Key_F9, VKEY_ANY, 0x78, false, 0},
    {Qt::Key_F10, VKEY_ANY, 0x79, false, 0},
    {Qt::Key_F11, VKEY_ANY, 0x7A, false, 0},
    {Qt::Key_F12, VKEY_ANY, 0x7B, false, 0},
    {Qt::Key_NumLock, VKEY_ANY, VK_NUMLOCK, true, 0},
    {Qt::Key_ScrollLock, VKEY_ANY, VK_SCROLL, false, 0},
    // The punctuation keys, by the symbols each layout prints on them.
    {Qt::Key_Semicolon, VKEY_MAIN, 0xBA, false, 1},
    {Qt::Key_Colon, VKEY_MAIN, 0xBA, false, 1},
    {Qt::Key_Udiaeresis, VKEY_MAIN, 0xBA, false, 2},
    {Qt::Key_Equal, VKEY_MAIN, 0xBB, false, 1},
    {Qt::Key_Plus, VKEY_MAIN, 0xBB, false, 0},
    {Qt::Key_Asterisk, VKEY_MAIN, 0xBB, false, 2},
    {Qt::Key_AsciiTilde, VKEY_MAIN, 0xBB, false, 2},
    {Qt::Key_Comma, VKEY_MAIN, 0xBC, false, 0},
    {Qt::Key_Less, VKEY_MAIN, 0xBC, false, 1},
    {Qt::Key_Semicolon, VKEY_MAIN, 0xBC, false, 2},
    {Qt::Key_Minus, VKEY_MAIN, 0xBD, false, 0},
    {Qt::Key_Underscore, VKEY_MAIN, 0xBD, false, 0},
    {Qt::Key_Period, VKEY_MAIN, 0xBE, false, 0},
    {Qt::Key_Greater, VKEY_MAIN, 0xBE, false, 1},
    {Qt::Key_Colon, VKEY_MAIN, 0xBE, false, 2},
    {Qt::Key_Slash, VKEY_MAIN, 0xBF, false, 1},
    {Qt::Key_Question, VKEY_MAIN, 0xBF, false, 1},
    {Qt::Key_NumberSign, VKEY_MAIN, 0xBF, false, 2},
    {Qt::Key_Apostrophe, VKEY_MAIN, 0xBF, false, 2},
    {Qt::Key_QuoteLeft, VKEY_MAIN, 0xC0, false, 1},
    {Qt::Key_AsciiTilde, VKEY_MAIN, 0xC0, false, 1},
    {Qt::Key_Odiaeresis, VKEY_MAIN, 0xC0, false, 2},
    {Qt::Key_BracketLeft, VKEY_MAIN, 0xDB, false, 1},
    {Qt::Key_BraceLeft, VKEY_MAIN, 0xDB, false, 1},
    {Qt::Key_ssharp, VKEY_MAIN, 0xDB, false, 2},
    {Qt::Key_Question, VKEY_MAIN, 0xDB, false, 2},
    {Qt::Key_Backslash, VKEY_MAIN, 0xDB, false, 2},
    {Qt::Key_Backslash, VKEY_MAIN, 0xDC, false, 1},
    {Qt::Key_Bar, VKEY_MAIN, 0xDC, false, 1},
    {Qt::Key_AsciiCircum, VKEY_MAIN, 0xDC, false, 2},
    {Qt::Key_Dead_Circumflex, VKEY_MAIN, 0xDC, false, 2},
    {Qt::Key_degree, VKEY_MAIN, 0xDC, false, 2},
    {Qt::Key_BracketRight, VKEY_MAIN, 0xDD, false, 1},
    {Qt::Key_BraceRight, VKEY_MAIN, 0xDD, false, 1},
    {Qt::Key_Dead_Acute, VKEY_MAIN, 0xDD, false, 2},
    {Qt::Key_Dead_Grave, VKEY_MAIN, 0xDD, false, 2},
    {Qt::Key_acute, VKEY_MAIN, 0xDD, false, 2},
    {Qt::Key_QuoteLeft, VKEY_MAIN, 0xDD, false, 2},
    {Qt::Key_Apostrophe, VKEY_MAIN, 0xDE, false, 1},
    {Qt::Key_QuoteDbl, VKEY_MAIN, 0xDE, false, 1},
    {Qt::Key_Adiaeresis, VKEY_MAIN, 0xDE, false, 2},
    {Qt::Key_Less, VKEY_MAIN, 0xE2, false, 2},
    {Qt::Key_Greater, VKEY_MAIN, 0xE2, false, 2},
    {Qt::Key_Bar, VKEY_MAIN, 0xE2, false, 2},
};
// Taken from the array itself, so a new row is counted without further change. It has to stay
// below the table in this file: the header declares the array without a size, and sizeof does not
// work on that.
const int VKEYS_count = static_cast<int>(sizeof VKEYS_table / sizeof VKEYS_table[0]);

// Searches the table for the key, its place and the layout, then adds the flags that the table
// cannot know. For example, Qt::Key_Left without the keypad modifier gives VK_LEFT with
// VKEY_FLAG_EXTENDED, while the same key with the modifier gives VK_LEFT with no flag. Both Shift
// keys give VK_SHIFT and both Ctrl keys VK_CONTROL; the side is found only in the flags, and the
// table yields neither VK_RSHIFT nor VK_RCONTROL.
VKeyEvent VKEYS_FromQt(int qtKey, int modifiers, uint32_t nativeVirtualKey, int layout)
{
    // The modifier is the only sign of the keypad: Qt::Key_5 with it becomes 0x65, without it
    // 0x35.
    const bool pad = modifiers & Qt::KeypadModifier;
    // Any value but 2 is taken as English, so an unexpected setting still matches the rows of
    // layout 1 instead of only those that serve both layouts.
    if (layout != 2)
        layout = 1;
    // A row for this layout wins over one for both.
    const VKeyRow *found = nullptr;
    // The search cannot stop at the first row that fits the key, because a symbol may have one row
    // per layout far apart in the table. With the German layout, Qt::Key_Semicolon passes over the
    // 0xBA row of layout 1 and goes on to the 0xBC row of layout 2.
    for (int i = 0; i < VKEYS_count; i++) {
        const VKeyRow &r = VKEYS_table[i];
        // A row for one place is passed over when the event comes from the other; VKEY_ANY rows
        // fit both. Without this test the asterisk of the keypad could be taken for the 8 key,
        // whose row comes before VK_MULTIPLY.
        if (r.qtKey != qtKey || (r.place == VKEY_MAIN && pad) || (r.place == VKEY_PAD && !pad))
            continue;
        if (r.layout == layout) {
            found = &r;
            break;
        }
        // Only remembered, as a row for the exact layout may still follow; the first such row is
        // kept. Rows of the other layout fall through both tests and are ignored.
        if (r.layout == 0 && !found)
            found = &r;
    }
    VKeyEvent e{0, 0};
    // A key without a fitting row returns code 0 and no flags, even with Alt held. This happens
    // for Qt::Key_Udiaeresis on the English layout and for Qt::Key_Equal from the keypad.
    if (!found)
        return e;
    e.vk = found->vk;
    if (found->extended)
        e.flags |= VKEY_FLAG_EXTENDED;
    // The right Shift has a flag of its own and is not marked extended. A keysym of 0 matches none
    // of these tests, so a right-hand Shift or Ctrl is then reported like the left one.
    if (nativeVirtualKey == XK_SHIFT_R)
        e.flags |= VKEY_FLAG_RIGHT_SHIFT;
    // The rows for Ctrl and Alt are plain, so the right-hand keys get the extended flag here.
    if (nativeVirtualKey == XK_CONTROL_R || nativeVirtualKey == XK_ALT_R)
        e.flags |= VKEY_FLAG_EXTENDED;
    // Describes the state of Alt during the event, so it is added to whichever key was found.
    if (modifiers & Qt::AltModifier)
        e.flags |= VKEY_FLAG_ALT_DOWN;
    return e;
}
