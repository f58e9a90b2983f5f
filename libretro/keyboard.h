// The front end's keyboard as the Atari keyboard: libretro key codes and
// modifiers to Atari key codes through the shared layout tables.
#pragma once
#include <cstdint>

// The Atari key code (0-255, CONTROLLER_KEY_BREAK or a console key code)
// for a libretro key with its RETROKMOD_ bits in a layout (KEYLAYOUT_*);
// -1 when the key has none.
int LRKEY_Translate(unsigned retroKey, uint16_t modifiers, int layout);

// 5200 keypad codes of the keys the pad's buttons stand for.
constexpr int LRKEY_5200_START = 0x39;
constexpr int LRKEY_5200_PAUSE = 0x31;
constexpr int LRKEY_5200_RESET = 0x29;
constexpr int LRKEY_5200_STAR = 0x27;
constexpr int LRKEY_5200_HASH = 0x23;
