#include "paste.h"

#include <deque>

#include "atari.h"
#include "controller.h"
#include "memory.h"
#include "osvars.h"

namespace {

constexpr uint8_t SHIFT = 0x40;
constexpr uint8_t NO_KEY = 0xFF;
constexpr uint8_t RETURN = 0x0C;
constexpr uint8_t TAB = 0x2C;

// ASCII $20-$7E on the keyboard; NO_KEY where it has no key (` { } ~).
constexpr uint8_t ASCII_KEYS[95] = {
    // space   !          "          #          $          %          &          '
    0x21,      0x1F | SHIFT, 0x1E | SHIFT, 0x1A | SHIFT, 0x18 | SHIFT, 0x1D | SHIFT, 0x1B | SHIFT, 0x33 | SHIFT,
    // (       )          *          +          ,          -          .          /
    0x30 | SHIFT, 0x32 | SHIFT, 0x07, 0x06,   0x20,      0x0E,      0x22,      0x26,
    // 0-9
    0x32, 0x1F, 0x1E, 0x1A, 0x18, 0x1D, 0x1B, 0x33, 0x35, 0x30,
    // :       ;          <          =          >          ?          @
    0x02 | SHIFT, 0x02,   0x36,      0x0F,      0x37,      0x26 | SHIFT, 0x35 | SHIFT,
    // A-Z with SHIFT: capitals whether or not CAPS is on
    0x3F | SHIFT, 0x15 | SHIFT, 0x12 | SHIFT, 0x3A | SHIFT, 0x2A | SHIFT, 0x38 | SHIFT, 0x3D | SHIFT,
    0x39 | SHIFT, 0x0D | SHIFT, 0x01 | SHIFT, 0x05 | SHIFT, 0x00 | SHIFT, 0x25 | SHIFT, 0x23 | SHIFT,
    0x08 | SHIFT, 0x0A | SHIFT, 0x2F | SHIFT, 0x28 | SHIFT, 0x3E | SHIFT, 0x2D | SHIFT, 0x0B | SHIFT,
    0x10 | SHIFT, 0x2E | SHIFT, 0x16 | SHIFT, 0x2B | SHIFT, 0x17 | SHIFT,
    // [       \          ]          ^          _          `
    0x20 | SHIFT, 0x06 | SHIFT, 0x22 | SHIFT, 0x07 | SHIFT, 0x0E | SHIFT, NO_KEY,
    // a-z plain
    0x3F, 0x15, 0x12, 0x3A, 0x2A, 0x38, 0x3D, 0x39, 0x0D, 0x01, 0x05, 0x00, 0x25,
    0x23, 0x08, 0x0A, 0x2F, 0x28, 0x3E, 0x2D, 0x0B, 0x10, 0x2E, 0x16, 0x2B, 0x17,
    // {       |          }          ~
    NO_KEY,    0x0F | SHIFT, NO_KEY, NO_KEY,
};

// The OS takes a key in its keyboard interrupt and the same key again only
// after its debounce time (3 frames), so each press is held and released
// for a few frames.
constexpr int HOLD_FRAMES = 3;
constexpr int RELEASE_FRAMES = 3;
// A program that never empties CH still gets the text, just slower.
constexpr int WAIT_FRAMES_MAX = 100;

enum Phase { WAITING, HOLDING, RELEASING };

struct PasteLocals {
    std::deque<uint8_t> keys;
    Phase phase = WAITING;
    int frames = 0;
};
PasteLocals s;

} // namespace

std::vector<uint8_t> HostPaste_KeyCodes(const std::string &utf8)
{
    std::vector<uint8_t> codes;
    for (std::size_t i = 0; i < utf8.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\r' || c == '\n') {
            codes.push_back(RETURN);
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
                i++;
        } else if (c == '\t') {
            codes.push_back(TAB);
        } else if (c >= 0x20 && c < 0x7F && ASCII_KEYS[c - 0x20] != NO_KEY) {
            codes.push_back(ASCII_KEYS[c - 0x20]);
        }
        // Anything else, UTF-8 sequences included, has no key and is passed over.
    }
    return codes;
}

void HostPaste_Type(const std::string &utf8)
{
    for (uint8_t code : HostPaste_KeyCodes(utf8))
        s.keys.push_back(code);
}

void HostPaste_Stop()
{
    s.keys.clear();
    s.phase = WAITING;
    s.frames = 0;
}

bool HostPaste_Active() { return !s.keys.empty(); }

void HostPaste_Frame(FrameInput &input)
{
    // The 5200 has a keypad, not a keyboard.
    if (s.keys.empty() || Morvante_machineType == MT_5200) {
        HostPaste_Stop();
        return;
    }
    s.frames++;
    switch (s.phase) {
    case WAITING:
        if (MEMORY_space[osvars::CH] != NO_KEY && s.frames < WAIT_FRAMES_MAX)
            return;
        s.phase = HOLDING;
        s.frames = 1;
        [[fallthrough]];
    case HOLDING:
        CONTROLLER_SetInputKey(input, s.keys.front(), (s.keys.front() & SHIFT) != 0);
        if (s.frames >= HOLD_FRAMES) {
            s.phase = RELEASING;
            s.frames = 0;
        }
        return;
    case RELEASING:
        CONTROLLER_SetInputKey(input, CONTROLLER_KEY_NONE, false);
        if (s.frames >= RELEASE_FRAMES) {
            s.keys.pop_front();
            s.phase = WAITING;
            s.frames = 0;
        }
        return;
    }
}
