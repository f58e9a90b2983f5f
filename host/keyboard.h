// The host keyboard as the Atari keyboard, console keys and keyset
// joysticks: key messages in Windows virtual-key terms (see vkeys.h), the
// layout tables, arrow modes, keyboard templates and the per-frame key code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FrameInput;

constexpr int KEYBOARD_TABLE_SIZE = 256;
constexpr int KEYBOARD_TEMPLATE_KEYS = 72;
// The keysets by number as "inputJoySticks" names them.
constexpr int KEYSET_NUMPAD = -4;
constexpr int KEYSET_ARROWS = -3;
constexpr int KEYSET_COUNT = 4;

// Key message handlers (the window thread). True when the key was consumed;
// an unconsumed key goes on to the window's shortcuts.
bool HostKeyboard_OnKeyDown(int vk, uint32_t keyFlags);
bool HostKeyboard_OnKeyUp(int vk, uint32_t keyFlags);
bool HostKeyboard_OnSysKeyUp(int vk, uint32_t keyFlags);
// A Qt key event (QKeyEvent's key(), modifiers(), nativeVirtualKey(),
// isAutoRepeat()): translated and passed to the handlers above.
bool HostKeyboard_QtKeyEvent(int qtKey, int modifiers, uint32_t nativeVirtualKey, bool autoRepeat, bool press);

// The window lost the keyboard (focus gone, a dialog or menu opened): every
// key, modifier, console key and keyset direction lets go. Presses already
// queued still reach the machine.
void HostKeyboard_ReleaseAll();
// The keyboard came back: the modifiers as the desktop has them now.
void HostKeyboard_ReadModifiers(bool shift, bool ctrl, bool alt);

// Once per frame: the key code for POKEY, and its SHIFT state. A key
// pressed and released between two frames is held for one frame.
int HostKeyboard_FetchKeyCode();
bool HostKeyboard_PokeyShift();

// Types text into the machine (Paste): each character as its Atari key, line
// ends as RETURN, at the pace the OS takes keys. Characters the keyboard has
// no key for are left out.
void HostKeyboard_Type(const std::string &text);
bool HostKeyboard_Typing();
void HostKeyboard_StopTyping();
// The key codes `text` is typed as.
std::vector<int> HostKeyboard_TextKeyCodes(const std::string &text);

// Settings into the tables: "inputKeyboardLayout" (1 English, 2 German) and
// "inputKeyArrowsMode" (0 Control + arrows, 1 arrows only, 2 F1-F4).
void HostKeyboard_SelectLayout(int layout);
void HostKeyboard_SetArrowMode(int mode);
// Keyset sticks and triggers, console keys, modifiers, pending and held key.
void HostKeyboard_ResetKeysets();
// Start: layout, arrow mode, the template when its option is on.
void HostKeyboard_Initialise();
// The working table entry (table 0 plain, 1 SHIFT, 2 CTRL, 3 SHIFT+CTRL, 4 ALT).
int HostKeyboard_TableEntry(int table, int vk);

// A keyset's stick nibble and trigger (0 = pressed), number -4..-1.
int HostKeyboard_KeysetStick(int number);
int HostKeyboard_KeysetTrigger(int number);

// Keyboard templates (.a8k). Reading fills the active template; both
// report failures in the log.
bool HostKeyboard_ReadTemplate(const char *path, std::string *description = nullptr);
// Writes `table` (256 entries; the active template when null).
bool HostKeyboard_WriteTemplate(const char *path, const std::string &description, const int *table = nullptr);
// The active template's code for a host key (-1 none) and the 72 keys it may redefine.
extern int HostKeyboard_template[KEYBOARD_TABLE_SIZE];
extern const uint8_t HostKeyboard_templateKeys[KEYBOARD_TEMPLATE_KEYS];

// The input half's share of start-up (tables, template, controllers) and of
// every frame (mouse motion, ports, the key code into the controllers).
void HostInput_Start();
void HostInput_PollFrame(FrameInput &input);
// The console keys held (bit 0 START, 1 SELECT, 2 OPTION; 0 = pressed).
int HostKeyboard_Console();
