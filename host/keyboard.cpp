#include "keyboard.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "atari.h"
#include "atomicfile.h"
#include "controller.h"
#include "emuloop.h"
#include "flags.h"
#include "gtia.h"
#include "joystick.h"
#include "keylayout.h"
#include "log.h"
#include "memory.h"
#include "mouse.h"
#include "options.h"
#include "vkeys.h"

int HostKeyboard_template[KEYBOARD_TABLE_SIZE];

// Backspace, Tab, Enter, Caps Lock, Esc, Space, the arrows, 0-9, A-Z, the
// keypad's digits and operators, and the punctuation keys.
const uint8_t HostKeyboard_templateKeys[KEYBOARD_TEMPLATE_KEYS] = {
    0x08, 0x09, 0x0D, 0x14, 0x1B, 0x20, 0x25, 0x26, 0x27, 0x28,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D,
    0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6A, 0x6B, 0x6D, 0x6E, 0x6F,
    0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0,
    0xDB, 0xDC, 0xDD, 0xDE,
};

namespace {

constexpr int NONE = CONTROLLER_KEY_NONE;
constexpr int BREAK = CONTROLLER_KEY_BREAK;
constexpr int START = CONTROLLER_KEY_START;
constexpr int SELECT = CONTROLLER_KEY_SELECT;
constexpr int OPTION = CONTROLLER_KEY_OPTION;
constexpr int SHIFT_BIT = 0x40, CTRL_BIT = 0x80;
// The key-matrix position with no key on it: sent between typematic repeats
// so that each repeat reaches POKEY as a new key.
constexpr int EMPTY_MATRIX_KEY = 9;
constexpr uint8_t CONSOLE_RELEASED = 0x07;

enum Table {
    PLAIN = KEYLAYOUT_PLAIN,
    SHIFT = KEYLAYOUT_SHIFT,
    CTRL = KEYLAYOUT_CTRL,
    SHIFT_CTRL = KEYLAYOUT_SHIFT_CTRL,
    ALT = KEYLAYOUT_ALT,
    TABLES = KEYLAYOUT_TABLES
};
static_assert(KEYBOARD_TABLE_SIZE == KEYLAYOUT_KEYS);

// Keyset positions: NW, N, NE, E, SE, S, SW, W, centre, fire.
constexpr int KEYSET_KEYS = 10;
constexpr int KEYSET_CENTRE_SLOT = 8, KEYSET_FIRE_SLOT = 9;
constexpr uint8_t KEYSET_VALUES[8] = {0x0A, 0x0E, 0x06, 0x07, 0x05, 0x0D, 0x09, 0x0B};
constexpr uint8_t NUMPAD_KEYSET[KEYSET_KEYS] = {0x67, 0x68, 0x69, 0x66, 0x63, 0x62, 0x61, 0x64, 0x65, 0x60};
constexpr uint8_t ARROWS_KEYSET[KEYSET_KEYS] = {0, VK_UP, 0, VK_RIGHT, 0, VK_DOWN, 0, VK_LEFT, 0, VK_RCONTROL};

// Extended keys that stay themselves as keyset keys; the others are none.
constexpr int EXTENDED_KEYSET_KEYS[] = {
    VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN,
    VK_INSERT, VK_DELETE, VK_LWIN, VK_RWIN, VK_DIVIDE, VK_NUMLOCK,
};
constexpr int EXTENDED_ENTER = 0x5F;

// Presses the machine has not taken yet: a key pressed and released
// between two frames still reaches it, in the order typed.
constexpr int TAP_QUEUE_SIZE = 16;
// The OS takes the same code again within three frames as contact bounce,
// so a queued second press of one key waits this long after the first.
constexpr int SAME_KEY_FRAMES = 4;
struct Tap {
    int code, vk;
};

// Text typed for the user (Paste): the Atari key code of each printable
// ASCII character from space on, SHIFT in bit 6; NONE where the keyboard
// has no key for it. Letters go as the plain key: the machine's CAPS state
// decides their case, as it does for a person typing.
constexpr int16_t ASCII_KEYS[95] = {
    // space !     "     #     $     %     &     '     (     )     *     +     ,     -     .     /
    0x21, 0x5F, 0x5E, 0x5A, 0x58, 0x5D, 0x5B, 0x73, 0x70, 0x72, 0x07, 0x06, 0x20, 0x0E, 0x22, 0x26,
    // 0   1     2     3     4     5     6     7     8     9     :     ;     <     =     >     ?
    0x32, 0x1F, 0x1E, 0x1A, 0x18, 0x1D, 0x1B, 0x33, 0x35, 0x30, 0x42, 0x02, 0x36, 0x0F, 0x37, 0x66,
    // @   A     B     C     D     E     F     G     H     I     J     K     L     M     N     O
    0x75, 0x3F, 0x15, 0x12, 0x3A, 0x2A, 0x38, 0x3D, 0x39, 0x0D, 0x01, 0x05, 0x00, 0x25, 0x23, 0x08,
    // P   Q     R     S     T     U     V     W     X     Y     Z     [     \     ]     ^     _
    0x0A, 0x2F, 0x28, 0x3E, 0x2D, 0x0B, 0x10, 0x2E, 0x16, 0x2B, 0x17, 0x60, 0x46, 0x62, 0x47, 0x4E,
    // `   a     b     c     d     e     f     g     h     i     j     k     l     m     n     o
    NONE, 0x3F, 0x15, 0x12, 0x3A, 0x2A, 0x38, 0x3D, 0x39, 0x0D, 0x01, 0x05, 0x00, 0x25, 0x23, 0x08,
    // p   q     r     s     t     u     v     w     x     y     z     {     |     }     ~
    0x0A, 0x2F, 0x28, 0x3E, 0x2D, 0x0B, 0x10, 0x2E, 0x16, 0x2B, 0x17, NONE, 0x4F, NONE, NONE,
};
constexpr int RETURN_KEY = 0x0C;
// Each pasted key is held this many frames, and the next waits until the OS
// has taken it from CH ($FF again) and the key has been up a frame; the
// same key again waits out the OS's bounce check first.
constexpr int PASTE_HOLD_FRAMES = 2;
constexpr uint16_t OS_CH = 0x02FC;

constexpr char TEMPLATE_MAGIC[3] = {'A', '8', 'K'};
constexpr int TEMPLATE_VERSION = 1;

struct KeyboardLocals {
    int table[TABLES][KEYBOARD_TABLE_SIZE];
    std::atomic<bool> shift{false}, ctrl{false}, alt{false}, pokeyShift{false};
    std::mutex tapLock;   // the window thread queues, the frame takes
    Tap taps[TAP_QUEUE_SIZE];
    int tapCount = 0;
    int lastTaken = NONE;      // the frame's side only
    int framesSinceTaken = 0;
    std::atomic<int> heldCode{NONE}, heldVk{0};
    std::atomic<int> console{CONSOLE_RELEASED};
    std::atomic<bool> down[KEYBOARD_TABLE_SIZE];
    bool scrollLockOn = false;
    std::atomic<int> keysetStick[KEYSET_COUNT];
    std::atomic<int> keysetTrigger[KEYSET_COUNT];
    // Pasted text: its key codes, the next one, and the one held now.
    std::vector<int> paste;        // under tapLock
    std::size_t pasteNext = 0;
    int pasteCode = NONE, pasteHeld = 0, pasteUp = 0;
};
KeyboardLocals s;

bool optionOn(int bit) { return HOST_options.inputState & bit; }
int index(int vk) { return vk & (KEYBOARD_TABLE_SIZE - 1); }

void setConsole(int value)
{
    s.console = value;
}

const uint8_t *keysetKeys(int number)
{
    switch (number) {
    case KEYSET_NUMPAD: return NUMPAD_KEYSET;
    case KEYSET_ARROWS: return ARROWS_KEYSET;
    case KEYSET_A: return HOST_options.inputKeysetA;
    case KEYSET_B: return HOST_options.inputKeysetB;
    default: return nullptr;
    }
}

// The key as keysets know it: the right-hand modifiers get codes of their
// own; other extended keys are no keyset key (0).
int keysetKey(int vk, uint32_t keyFlags)
{
    if (keyFlags & VKEY_FLAG_EXTENDED) {
        if (vk == VK_RETURN)
            return EXTENDED_ENTER;
        if (vk == VK_CONTROL)
            return VK_RCONTROL;
        for (int k : EXTENDED_KEYSET_KEYS)
            if (k == vk)
                return vk;
        return 0;
    }
    if (vk == VK_SHIFT && (keyFlags & VKEY_FLAG_RIGHT_SHIFT))
        return VK_RSHIFT;
    return vk;
}

// A keyset key of plain Ctrl or Shift answers to either side.
bool keyMatches(int slotKey, int key)
{
    return slotKey != 0 && (slotKey == key || (slotKey == VK_CONTROL && key == VK_RCONTROL) ||
                            (slotKey == VK_SHIFT && key == VK_RSHIFT));
}

// The keyset step of a key press or release; true when a keyset took the key.
bool keysetStep(int vk, uint32_t keyFlags, bool press)
{
    const int key = keysetKey(vk, keyFlags);
    if (key == 0)
        return false;
    for (int port = 0; port < CONTROLLER_PORTS; port++) {
        const int number = HostJoystick_PortAssignment(port);
        const uint8_t *keys = keysetKeys(number);
        if (!keys)
            continue;
        const int k = number + KEYSET_COUNT;
        for (int slot = 0; slot < KEYSET_KEYS; slot++) {
            if (!keyMatches(keys[slot], key))
                continue;
            if (slot == KEYSET_FIRE_SLOT) {
                s.keysetTrigger[k] = press ? 0 : 1;
            } else if (slot == KEYSET_CENTRE_SLOT) {
                if (press)
                    s.keysetStick[k] = CONTROLLER_STICK_CENTRE;
            } else if (press) {
                s.keysetStick[k] = s.keysetStick[k] & KEYSET_VALUES[slot];
            } else if (optionOn(INPUT_CENTER_ON_RELEASE)) {
                s.keysetStick[k] = s.keysetStick[k] | (~KEYSET_VALUES[slot] & 0x0F);
            }
            if (press && (g_emuState & EMU_PAUSED) && optionOn(INPUT_UNPAUSE_ON_KEY))
                EMU_SetPaused(false);
            return true;
        }
    }
    return false;
}

bool isSpecial(int vk)
{
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_F2 || vk == VK_F3 || vk == VK_F4;
}

int consoleBit(int vk) { return 1 << (vk - VK_F2); }

bool scrollLockOff() { return !s.scrollLockOn && !s.down[VK_SCROLL]; }

// Keys handled before the tables; true when consumed.
bool specialKeyDown(int vk, uint32_t keyFlags)
{
    if (vk == VK_CONTROL && (keyFlags & VKEY_FLAG_ALT_DOWN))
        return true;
    if (HostJoystick_KeysetsInUse() && scrollLockOff() && keysetStep(vk, keyFlags, true) &&
        !optionOn(INPUT_KEYSET_KEYS_TOO))
        return true;
    switch (vk) {
    case VK_SHIFT:
        s.shift = true;
        s.pokeyShift = true;
        return true;
    case VK_CONTROL: s.ctrl = true; return true;
    case VK_MENU: s.alt = true; return true;
    case VK_F2:
    case VK_F3:
    case VK_F4: setConsole(s.console & ~consoleBit(vk)); return false;
    default: return false;
    }
}

bool isTemplateKey(int vk)
{
    for (uint8_t k : HostKeyboard_templateKeys)
        if (k == vk)
            return true;
    return false;
}

void queueTap(int code, int vk)
{
    if (code == NONE)
        return;
    std::lock_guard<std::mutex> lock(s.tapLock);
    if (s.tapCount < TAP_QUEUE_SIZE)
        s.taps[s.tapCount++] = Tap{code, vk};
}

bool tapQueued(int vk)
{
    std::lock_guard<std::mutex> lock(s.tapLock);
    for (int i = 0; i < s.tapCount; i++)
        if (s.taps[i].vk == vk)
            return true;
    return false;
}

Tap firstTap()
{
    std::lock_guard<std::mutex> lock(s.tapLock);
    return s.tapCount ? s.taps[0] : Tap{NONE, 0};
}

void dropFirstTap()
{
    std::lock_guard<std::mutex> lock(s.tapLock);
    if (s.tapCount) {
        std::memmove(s.taps, s.taps + 1, sizeof(Tap) * static_cast<std::size_t>(--s.tapCount));
    }
}

void clearTaps()
{
    std::lock_guard<std::mutex> lock(s.tapLock);
    s.tapCount = 0;
}

void releaseKeysets()
{
    for (int k = 0; k < KEYSET_COUNT; k++) {
        s.keysetStick[k] = CONTROLLER_STICK_CENTRE;
        s.keysetTrigger[k] = 1;
    }
}

void clearTemplate()
{
    for (int &code : HostKeyboard_template)
        code = NONE;
}

bool validTemplateCode(int code)
{
    // A key code may carry its own SHIFT ($40) and CTRL ($80): the template
    // editor sets them, so one PC key can type a shifted Atari key.
    return code == NONE || code == BREAK || (code >= 0 && code <= 0xFF) || code == START || code == SELECT ||
           code == OPTION;
}

} // namespace

void HostKeyboard_SelectLayout(int layout) { KEYLAYOUT_Fill(layout, s.table); }

void HostKeyboard_SetArrowMode(int mode)
{
    if (!KEYLAYOUT_SetArrows(mode, s.table)) {
        Log_Print("Arrow key mode %d is not known, using arrows only", mode);
        KEYLAYOUT_SetArrows(KEYLAYOUT_ARROWS_ONLY, s.table);
    }
}

int HostKeyboard_TableEntry(int table, int vk)
{
    return table >= 0 && table < TABLES ? s.table[table][index(vk)] : NONE;
}

void HostKeyboard_ResetKeysets()
{
    releaseKeysets();
    setConsole(CONSOLE_RELEASED);
    s.shift = false;
    s.ctrl = false;
    s.pokeyShift = false;
    clearTaps();
    s.heldCode = NONE;
    s.heldVk = 0;
    s.lastTaken = NONE;
}

void HostKeyboard_ReleaseAll()
{
    // Taps already typed still arrive; whatever is held lets go.
    for (auto &d : s.down)
        d = false;
    s.shift = false;
    s.ctrl = false;
    s.alt = false;
    s.pokeyShift = false;
    setConsole(CONSOLE_RELEASED);
    releaseKeysets();
}

void HostKeyboard_ReadModifiers(bool shift, bool ctrl, bool alt)
{
    s.down[VK_SHIFT] = shift;
    s.shift = shift;
    s.pokeyShift = shift;
    s.down[VK_CONTROL] = ctrl;
    s.ctrl = ctrl;
    s.down[VK_MENU] = alt;
    s.alt = alt;
}

void HostKeyboard_Initialise()
{
    HostKeyboard_SelectLayout(HOST_options.inputKeyboardLayout);
    HostKeyboard_SetArrowMode(HOST_options.inputKeyArrowsMode);
    clearTemplate();
    if (optionOn(INPUT_KEY_TEMPLATE) && !HostKeyboard_ReadTemplate(HOST_options.fileTemplate)) {
        Log_Print("Could not load keyboard template file '%s', turning off keyboard template.",
                  HOST_options.fileTemplate);
        HOST_options.inputState &= ~INPUT_KEY_TEMPLATE;
        HOST_optionChanged(HostOption::inputState, false);
    }
    for (auto &d : s.down)
        d = false;
    s.alt = false;
    s.scrollLockOn = false;
    HostKeyboard_ResetKeysets();
}

int HostKeyboard_KeysetStick(int number)
{
    return number >= -KEYSET_COUNT && number < 0 ? s.keysetStick[number + KEYSET_COUNT].load()
                                                 : CONTROLLER_STICK_CENTRE;
}

int HostKeyboard_KeysetTrigger(int number)
{
    return number >= -KEYSET_COUNT && number < 0 ? s.keysetTrigger[number + KEYSET_COUNT].load() : 1;
}

bool HostKeyboard_OnKeyDown(int vk, uint32_t keyFlags)
{
    vk = index(vk);
    const bool wasDown = s.down[vk];
    s.down[vk] = true;
    if (vk == VK_SCROLL && !wasDown)
        s.scrollLockOn = !s.scrollLockOn;

    if (!optionOn(INPUT_WIN_TYPEMATIC) && s.table[PLAIN][vk] != BREAK &&
        ((s.heldCode != NONE && vk == s.heldVk) || (wasDown && tapQueued(vk))))
        return true;   // the host's auto-repeat

    if (HostJoystick_KeysetsInUse()) {
        if (vk == VK_SCROLL)
            HostKeyboard_ResetKeysets();
        else if (specialKeyDown(vk, keyFlags))
            return true;
    } else if (isSpecial(vk) && specialKeyDown(vk, keyFlags)) {
        return true;
    }

    if (optionOn(INPUT_KEY_TEMPLATE) && isTemplateKey(vk)) {
        int code = HostKeyboard_template[vk];
        if (code >= 0 && code <= 0xFF) {
            code |= (s.shift ? SHIFT_BIT : 0) | (s.ctrl ? CTRL_BIT : 0);
        }
        queueTap(code, vk);
        return true;
    }

    const Table t = s.alt ? ALT : s.shift ? (s.ctrl ? SHIFT_CTRL : SHIFT) : s.ctrl ? CTRL : PLAIN;
    const int code = s.table[t][vk];
    if (t == PLAIN && code == NONE)
        return false;
    queueTap(code, vk);
    return code != NONE;
}

bool HostKeyboard_OnKeyUp(int vk, uint32_t keyFlags)
{
    vk = index(vk);
    s.down[vk] = false;
    bool consumed = false;
    if (HostJoystick_KeysetsInUse() || isSpecial(vk)) {
        if (HostJoystick_KeysetsInUse() && scrollLockOff() && keysetStep(vk, keyFlags, false) &&
            !optionOn(INPUT_KEYSET_KEYS_TOO))
            consumed = true;
        switch (vk) {
        case VK_SHIFT:
            s.shift = false;
            s.pokeyShift = false;
            consumed = true;
            break;
        case VK_MENU:
            s.alt = false;
            s.ctrl = false;
            consumed = true;
            break;
        case VK_CONTROL:
            s.ctrl = false;
            consumed = true;
            break;
        case VK_F2:
        case VK_F3:
        case VK_F4: setConsole(s.console | consoleBit(vk)); break;
        default: break;
        }
    }
    if (vk == s.heldVk) {
        s.heldCode = NONE;
        s.heldVk = 0;
    }
    // A queued press stays queued: the machine sees it for one frame.
    return consumed;
}

bool HostKeyboard_OnSysKeyUp(int vk, uint32_t keyFlags)
{
    vk = index(vk);
    if (vk == VK_MENU || (keyFlags & VKEY_FLAG_ALT_DOWN))
        releaseKeysets();
    if (vk != VK_ESCAPE || !optionOn(INPUT_CAPTURE_CTRLESC))
        return false;
    if (s.ctrl)
        queueTap(s.table[CTRL][VK_ESCAPE], VK_ESCAPE);
    return true;
}

bool HostKeyboard_QtKeyEvent(int qtKey, int modifiers, uint32_t nativeVirtualKey, bool autoRepeat, bool press)
{
    const VKeyEvent e = VKEYS_FromQt(qtKey, modifiers, nativeVirtualKey, HOST_options.inputKeyboardLayout);
    if (e.vk == 0)
        return false;
    if (press)
        return HostKeyboard_OnKeyDown(e.vk, e.flags);
    // The host's auto-repeat sends releases between the presses; the key is still down.
    if (autoRepeat)
        return true;
    bool consumed = HostKeyboard_OnKeyUp(e.vk, e.flags);
    if (e.vk == VK_MENU || (e.flags & VKEY_FLAG_ALT_DOWN))
        consumed = HostKeyboard_OnSysKeyUp(e.vk, e.flags) || consumed;
    else if (e.vk == VK_ESCAPE && s.ctrl)
        consumed = HostKeyboard_OnSysKeyUp(e.vk, e.flags) || consumed;
    return consumed;
}

std::vector<int> HostKeyboard_TextKeyCodes(const std::string &text)
{
    std::vector<int> codes;
    for (std::size_t i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            // CR LF, LF and CR alike end a line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                i++;
            codes.push_back(RETURN_KEY);
        } else if (c == '\t') {
            codes.push_back(ASCII_KEYS[0]);
        } else if (c >= 0x20 && c < 0x7F && ASCII_KEYS[c - 0x20] != NONE) {
            codes.push_back(ASCII_KEYS[c - 0x20]);
        }
    }
    return codes;
}

void HostKeyboard_Type(const std::string &text)
{
    const std::vector<int> codes = HostKeyboard_TextKeyCodes(text);
    std::lock_guard<std::mutex> guard(s.tapLock);
    s.paste.erase(s.paste.begin(), s.paste.begin() + static_cast<std::ptrdiff_t>(s.pasteNext));
    s.pasteNext = 0;
    s.paste.insert(s.paste.end(), codes.begin(), codes.end());
}

bool HostKeyboard_Typing()
{
    std::lock_guard<std::mutex> guard(s.tapLock);
    return s.pasteNext < s.paste.size() || s.pasteHeld > 0;
}

void HostKeyboard_StopTyping()
{
    std::lock_guard<std::mutex> guard(s.tapLock);
    s.paste.clear();
    s.pasteNext = 0;
    s.pasteHeld = 0;
    s.pasteCode = NONE;
}

namespace {

// The frame's key from pasted text; NONE between keys.
int pasteFrame()
{
    std::lock_guard<std::mutex> guard(s.tapLock);
    if (s.pasteHeld > 0) {
        s.pasteHeld--;
        return s.pasteCode;
    }
    if (s.pasteUp < SAME_KEY_FRAMES)
        s.pasteUp++;
    if (s.pasteNext >= s.paste.size() || MEMORY_space[OS_CH] != 0xFF)
        return NONE;
    const int code = s.paste[s.pasteNext];
    if (s.pasteUp < (code == s.pasteCode ? SAME_KEY_FRAMES : 1))
        return NONE;
    s.pasteNext++;
    s.pasteCode = code;
    s.pasteHeld = PASTE_HOLD_FRAMES - 1;
    s.pasteUp = 0;
    return code;
}

} // namespace

int HostKeyboard_FetchKeyCode()
{
    if (s.framesSinceTaken < SAME_KEY_FRAMES)
        s.framesSinceTaken++;
    // Pasted text types while no key of the user's is down or queued, and
    // not on the 5200, whose keypad has no text.
    if (s.heldCode == NONE && Morvante_machineType != MT_5200) {
        bool tapped;
        {
            std::lock_guard<std::mutex> guard(s.tapLock);
            tapped = s.tapCount > 0;
        }
        if (!tapped && HostKeyboard_Typing())
            return pasteFrame();
    }
    if (s.heldCode != NONE) {
        if (optionOn(INPUT_WIN_TYPEMATIC)) {
            s.heldCode = NONE;
            s.heldVk = 0;
            s.lastTaken = EMPTY_MATRIX_KEY;
            return EMPTY_MATRIX_KEY;
        }
        // A key let go (or tapped) gives one frame of no key, so that the
        // next press, even of the same key, is a new key to POKEY.
        if (!s.down[index(s.heldVk)]) {
            s.heldCode = NONE;
            s.heldVk = 0;
            return NONE;
        }
    }
    // Presses with no POKEY code here (console keys, keys the 5200 keypad
    // lacks) are passed over in the same frame.
    Tap tap;
    int code = NONE;
    while ((tap = firstTap()).code != NONE) {
        code = tap.code;
        if (Morvante_machineType == MT_5200) {
            code = KEYLAYOUT_Keypad5200(tap.code);
        } else if (code == START || code == SELECT || code == OPTION) {
            code = NONE;
        }
        if (code != NONE)
            break;
        dropFirstTap();
    }
    if (code == NONE)
        return s.heldCode;
    if (s.heldCode != NONE)
        return s.heldCode;
    if (code == s.lastTaken && s.framesSinceTaken < SAME_KEY_FRAMES)
        return NONE;
    s.lastTaken = code;
    s.framesSinceTaken = 0;
    s.heldCode = code;
    s.heldVk = tap.vk;
    dropFirstTap();
    return code;
}

bool HostKeyboard_PokeyShift() { return s.pokeyShift; }

bool HostKeyboard_ReadTemplate(const char *path, std::string *description)
{
    std::vector<uint8_t> data;
    if (FILE *f = path ? std::fopen(path, "rb") : nullptr) {
        uint8_t buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && data.size() < 1 << 16)
            data.insert(data.end(), buffer, buffer + n);
        std::fclose(f);
    }
    auto fail = [&](const char *reason) {
        if (reason)
            Log_Print("%s", reason);
        Log_Print("Read keyboard template failed.");
        std::snprintf(HOST_options.fileTemplate, sizeof HOST_options.fileTemplate, "%s", "None");
        HOST_optionChanged(HostOption::fileTemplate, false);
        return false;
    };
    if (data.size() < 5 || std::memcmp(data.data(), TEMPLATE_MAGIC, 3) != 0)
        return fail(data.size() < 3 ? nullptr : "Not an Atari keyboard template file.");
    if (data[3] != TEMPLATE_VERSION)
        return fail("Incorrect/old version of template file.");
    const std::size_t textLength = data[4];
    const std::size_t codes = 5 + textLength;
    if (data.size() < codes + 4 * KEYBOARD_TABLE_SIZE)
        return fail(nullptr);
    bool invalid = false;
    for (int i = 0; i < KEYBOARD_TABLE_SIZE; i++) {
        const uint8_t *p = &data[codes + 4 * i];
        int code = static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        if (!validTemplateCode(code)) {
            invalid = true;
            code = NONE;
        }
        HostKeyboard_template[i] = code;
    }
    if (invalid)
        Log_Print("Keyboard template '%s': codes out of range are ignored", path);
    if (description)
        description->assign(reinterpret_cast<const char *>(&data[5]), textLength);
    return true;
}

bool HostKeyboard_WriteTemplate(const char *path, const std::string &description, const int *table)
{
    if (!table)
        table = HostKeyboard_template;
    const std::size_t length = std::min<std::size_t>(description.size(), 255);
    std::vector<uint8_t> data(5 + length + 4 * KEYBOARD_TABLE_SIZE);
    std::memcpy(data.data(), TEMPLATE_MAGIC, sizeof TEMPLATE_MAGIC);
    data[3] = TEMPLATE_VERSION;
    data[4] = static_cast<uint8_t>(length);
    std::memcpy(&data[5], description.data(), length);
    for (int i = 0; i < KEYBOARD_TABLE_SIZE; i++)
        for (int b = 0; b < 4; b++)
            data[5 + length + 4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(table[i]) >> (8 * b));
    AtomicFile out;
    bool ok = ATOMICFILE_Begin(out, path);
    ok = ok && ATOMICFILE_Commit(out, std::fwrite(data.data(), 1, data.size(), out.file) == data.size());
    if (!ok)
        Log_Print("Save keyboard template failed.");
    return ok;
}

void HostInput_Start()
{
    HostKeyboard_Initialise();
    HostJoystick_Initialise(true);
}

int HostKeyboard_Console() { return s.console; }

void HostInput_PollFrame(FrameInput &input)
{
    input = FrameInput{};
    HostMouse_ReadMotion(input);
    HostJoystick_ReadAll(input);
    const int code = HostKeyboard_FetchKeyCode();
    CONTROLLER_SetInputKey(input, code, HostKeyboard_PokeyShift());
    input.console = static_cast<uint8_t>(s.console & FRAMEINPUT_CONSOLE_RELEASED);
}
