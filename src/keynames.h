// Names of the Atari keys, and the input scripts of the headless runner
// ("--keys", "--joy") that are written with them.
#pragma once
#include <cstdint>
#include <vector>

struct FrameInput;

// Key codes beyond POKEY's 0-255: no key, BREAK, and the console keys, which
// go to GTIA rather than POKEY.
constexpr int KEYNAMES_NONE = -1;
constexpr int KEYNAMES_BREAK = -5;
constexpr int KEYNAMES_START = 0xFFE3;
constexpr int KEYNAMES_SELECT = 0xFFE2;
constexpr int KEYNAMES_OPTION = 0xFFE1;
constexpr int KEYNAMES_SHIFT = 0x40;
constexpr int KEYNAMES_CTRL = 0x80;

struct KeyName {
    const char *name;
    int code;
};
// Every named key, the keyboard matrix in key-number order first; the first
// row of a code is its name, later rows are spellings also accepted.
extern const KeyName KEYNAMES_table[];
extern const int KEYNAMES_count;

// "A", "SHIFT+A", "CTRL+SHIFT+C", "RETURN", "BREAK", "START" ... (any case);
// the key code, or false for an unknown name.
bool KEYNAMES_Parse(const char *text, int &code);
// The name of a key code without its SHIFT/CTRL bits; null when unnamed.
const char *KEYNAMES_Name(int code);

// One scripted press: frames first..last inclusive.
struct ScriptKey {
    long first, last;
    int code;
};
// One scripted stick: port 1-4, the direction bits to clear (bit 0 up,
// 1 down, 2 left, 3 right) and whether FIRE is held.
struct ScriptStick {
    long first, last;
    int port;
    uint8_t directions;
    bool fire;
};

// "FRAME:KEY" (held for 8 frames), "FRAME+LENGTH:KEY" (held LENGTH frames)
// or "FRAME-FRAME:KEY", separated by commas. False with the reason in the
// log when the script is malformed.
bool KEYNAMES_ParseKeyScript(const char *script, std::vector<ScriptKey> &out);
// "FRAME-FRAME:PORT:DIR" (or "FRAME:PORT:DIR", 3 frames, or
// "FRAME+LENGTH:PORT:DIR"), DIR among UP, DOWN, LEFT, RIGHT, FIRE joined
// with '+'.
bool KEYNAMES_ParseJoyScript(const char *script, std::vector<ScriptStick> &out);

// The script's share of a frame's input: the key held with its SHIFT state
// and the console keys; the four sticks and triggers.
void KEYNAMES_ApplyKeys(const std::vector<ScriptKey> &keys, long frame, FrameInput &input);
void KEYNAMES_ApplySticks(const std::vector<ScriptStick> &sticks, long frame, FrameInput &input);
