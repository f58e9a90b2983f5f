// Host keys as Windows virtual-key codes: the key tables, keysets, keyboard
// templates and the stored settings are indexed by those codes, so the Qt
// key events are translated through one table.
#pragma once
#include <cstdint>

// The key message flags the keyboard handlers look at.
constexpr uint32_t VKEY_FLAG_RIGHT_SHIFT = 1u << 20;   // scan-code bit 4: the right Shift
constexpr uint32_t VKEY_FLAG_EXTENDED = 1u << 24;      // right Ctrl/Alt, the cursor block, numpad Enter and /
constexpr uint32_t VKEY_FLAG_ALT_DOWN = 1u << 29;

// Virtual-key codes named in the keyboard code.
enum : int {
    VK_CANCEL = 0x03, VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
    VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72,
    VK_F4 = 0x73, VK_F12 = 0x7B, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_RSHIFT = 0xA1, VK_RCONTROL = 0xA3,
};

// Where a Qt key may come from: the main block, the keypad (Qt's keypad
// modifier), or either.
enum VKeyPlace { VKEY_MAIN, VKEY_PAD, VKEY_ANY };

struct VKeyRow {
    int qtKey;
    VKeyPlace place;
    int vk;
    bool extended;
    int layout;   // 0 both, 1 English, 2 German (symbols that sit on other keys)
};
extern const VKeyRow VKEYS_table[];
extern const int VKEYS_count;

struct VKeyEvent {
    int vk;           // 0 when the key has no code
    uint32_t flags;   // VKEY_FLAG_*
};

// A Qt key event: QKeyEvent::key(), modifiers() as int and nativeVirtualKey()
// (the X keysym, 0 when unknown, which tells the right Shift, Ctrl and Alt
// apart); `layout` is "inputKeyboardLayout".
VKeyEvent VKEYS_FromQt(int qtKey, int modifiers, uint32_t nativeVirtualKey, int layout);
