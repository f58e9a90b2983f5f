/*
 * Turns key names into key codes and input scripts into lists of timed events, then works out what
 * those events hold down in a given frame. A script is split at commas, each piece is cut at its
 * colons, and the frame range, port, key or directions are parsed separately; the first bad piece
 * is logged and ends the parse. The Apply functions keep no state between frames: they scan the
 * whole list each time and write the result into the frame's FrameInput.
 */
#include "keynames.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "controller.h"
#include "log.h"

// The keyboard matrix by key number (0-63; the gaps are unused matrix
// positions, F1-F4 and HELP exist on the 1200XL), then the other keys and
// the spellings that avoid the script's separators.
const KeyName KEYNAMES_table[] = {
    {"L", 0x00},      {"J", 0x01},      {";", 0x02},     {"F1", 0x03},     {"F2", 0x04},   {"K", 0x05},
    {"+", 0x06},      {"*", 0x07},      {"O", 0x08},     {"P", 0x0A},      {"U", 0x0B},    {"RETURN", 0x0C},
    {"I", 0x0D},      {"-", 0x0E},      {"=", 0x0F},
    {"V", 0x10},      {"HELP", 0x11},   {"C", 0x12},     {"F3", 0x13},     {"F4", 0x14},   {"B", 0x15},
    {"X", 0x16},      {"Z", 0x17},      {"4", 0x18},     {"3", 0x1A},      {"6", 0x1B},    {"ESC", 0x1C},
    {"5", 0x1D},      {"2", 0x1E},      {"1", 0x1F},
    {",", 0x20},      {"SPACE", 0x21},  {".", 0x22},     {"N", 0x23},      {"M", 0x25},    {"/", 0x26},
    {"ATARI", 0x27},
    {"R", 0x28},      {"E", 0x2A},      {"Y", 0x2B},     {"TAB", 0x2C},    {"T", 0x2D},    {"W", 0x2E},
    {"Q", 0x2F},
    {"9", 0x30},      {"0", 0x32},      {"7", 0x33},     {"BACKSPACE", 0x34}, {"8", 0x35}, {"<", 0x36},
    {">", 0x37},      {"F", 0x38},      {"H", 0x39},     {"D", 0x3A},      {"CAPS", 0x3C}, {"G", 0x3D},
    {"S", 0x3E},      {"A", 0x3F},
    {"BREAK", KEYNAMES_BREAK},
    {"START", KEYNAMES_START},
    {"SELECT", KEYNAMES_SELECT},
    {"OPTION", KEYNAMES_OPTION},
    {"COMMA", 0x20},  {"MINUS", 0x0E},  {"PLUS", 0x06},  {"DELETE", 0x34}, {"ESCAPE", 0x1C},
    {"CAPS TOGGLE", 0x3C},
};
// Computed here because other files see the table only as an array of unknown size.
const int KEYNAMES_count = static_cast<int>(sizeof KEYNAMES_table / sizeof KEYNAMES_table[0]);

namespace {

// A human press lasts 6-10 frames, and programs that wait for a key may look
// only every few frames; a stick event keeps its short default.
constexpr long KEY_HOLD_FRAMES = 8;
constexpr long STICK_HOLD_FRAMES = 3;
constexpr int STICK_PORTS = 4;

struct StickName {
    const char *name;
    uint8_t bits;   // stick bits to clear; 0 = FIRE
};
constexpr StickName STICK_NAMES[] = {
    {"UP", 0x01}, {"DOWN", 0x02}, {"LEFT", 0x04}, {"RIGHT", 0x08}, {"FIRE", 0x00},
};

// The text must be longer than the word, so a bare "SHIFT+" is not taken as a prefix and later
// fails as an unknown key, while "CTRL++" still leaves "+" as the key.
bool startsWithWord(const std::string &text, const char *word)
{
    std::size_t n = std::strlen(word);
    return text.size() > n && strncasecmp(text.c_str(), word, n) == 0;
}

// strtol alone would accept leading blanks and a sign, so the first character must be a digit.
// Trailing text and numbers too large for a long are refused as well. `out` may have been written
// even when the result is false.
bool parseFrame(const std::string &text, long &out)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char *end = nullptr;
    errno = 0;
    out = std::strtol(text.c_str(), &end, 10);
    return *end == '\0' && out >= 0 && errno != ERANGE;
}

// The last frame of a hold of `frames` frames from `first`, ending with the
// last frame there can be.
long holdEnd(long first, long frames)
{
    // The limit is compared by subtraction because first + frames could overflow. Frame 100 held
    // for 8 frames ends at 107.
    return first > LONG_MAX - (frames - 1) ? LONG_MAX : first + frames - 1;
}

// "N" (held for the default), "N+LENGTH" (held LENGTH frames) or "N-M"
// (inclusive).
bool parseFrames(const std::string &text, long defaultHold, long &first, long &last)
{
    // The plus form is tried first: "10+5" covers frames 10 to 14. A length of 0 is refused, since
    // it would end before it starts.
    std::size_t plus = text.find('+');
    if (plus != std::string::npos) {
        long length;
        if (!parseFrame(text.substr(0, plus), first) || !parseFrame(text.substr(plus + 1), length) || length < 1)
            return false;
        last = holdEnd(first, length);
        return true;
    }
    std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!parseFrame(text, first))
            return false;
        last = holdEnd(first, defaultHold);
        return true;
    }
    // Both ends count, so "7-7" is a single frame; a range that runs backwards is refused.
    return parseFrame(text.substr(0, dash), first) && parseFrame(text.substr(dash + 1), last) && first <= last;
}

// Splits at commas; a comma right after ':' or '+' is the "," key itself.
std::vector<std::string> splitEvents(const char *script)
{
    std::vector<std::string> events;
    std::string current;
    for (const char *p = script; *p; p++) {
        // "10:,,20:A" gives "10:," and "20:A": the first comma follows a colon and is kept as the
        // key, the second follows that key and splits.
        if (*p == ',' && !(current.size() && (current.back() == ':' || current.back() == '+'))) {
            events.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    // The last piece is added even when empty, so an empty script or a trailing comma yields an
    // empty event, which both script parsers reject for its missing frame.
    events.push_back(current);
    return events;
}

// Reads words joined by '+', so "UP+LEFT+FIRE" gives bits 0x05 and fire set. An empty word matches
// no name, which makes empty text and a trailing '+' errors; the loop runs with start equal to the
// size so that this last empty word is seen.
bool parseDirections(const std::string &text, uint8_t &bits, bool &fire)
{
    bits = 0;
    fire = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t plus = text.find('+', start);
        std::string word = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        const StickName *found = nullptr;
        for (const auto &s : STICK_NAMES)
            if (strcasecmp(s.name, word.c_str()) == 0)
                found = &s;
        if (!found)
            return false;
        if (found->bits)
            bits |= found->bits;
        else
            fire = true;
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    return true;
}

bool active(long first, long last, long frame) { return frame >= first && frame <= last; }

} // namespace

// Strips SHIFT+ and CTRL+ in any order, then looks the rest up in the table. "CTRL+SHIFT+C" gives
// 0x12 | 0x80 | 0x40 = 0xD2. `code` is left alone when the result is false, and null text counts
// as an empty, unknown name.
bool KEYNAMES_Parse(const char *text, int &code)
{
    std::string rest = text ? text : "";
    int modifiers = 0;
    for (;;) {
        if (startsWithWord(rest, "SHIFT+")) {
            modifiers |= KEYNAMES_SHIFT;
            rest.erase(0, 6);
        } else if (startsWithWord(rest, "CTRL+")) {
            modifiers |= KEYNAMES_CTRL;
            rest.erase(0, 5);
        } else {
            break;
        }
    }
    for (int i = 0; i < KEYNAMES_count; i++) {
        const KeyName &k = KEYNAMES_table[i];
        if (strcasecmp(k.name, rest.c_str()) != 0)
            continue;
        // Only keyboard keys carry SHIFT and CTRL.
        if (modifiers && (k.code < 0 || k.code > 0x3F))
            return false;
        code = k.code | modifiers;
        return true;
    }
    return false;
}

// Codes 0-255 lose their modifier bits first, so 0x7F is found as 0x3F, "A". BREAK and the console
// keys lie outside that range and are compared whole. The first matching row wins: 0x34 gives
// BACKSPACE, not DELETE.
const char *KEYNAMES_Name(int code)
{
    if (code >= 0 && code <= 0xFF)
        code &= 0x3F;
    for (int i = 0; i < KEYNAMES_count; i++)
        if (KEYNAMES_table[i].code == code)
            return KEYNAMES_table[i].name;
    return nullptr;
}

// `out` is emptied first, and after a failure it still holds the events before the bad one, so
// callers must go by the result.
bool KEYNAMES_ParseKeyScript(const char *script, std::vector<ScriptKey> &out)
{
    out.clear();
    for (const std::string &event : splitEvents(script ? script : "")) {
        std::size_t colon = event.find(':');
        ScriptKey key{};
        if (colon == std::string::npos || !parseFrames(event.substr(0, colon), KEY_HOLD_FRAMES, key.first, key.last)) {
            Log_Print("Key script: bad frame in \"%s\"", event.c_str());
            return false;
        }
        if (!KEYNAMES_Parse(event.substr(colon + 1).c_str(), key.code)) {
            Log_Print("Key script: unknown key in \"%s\"", event.c_str());
            return false;
        }
        out.push_back(key);
    }
    return true;
}

bool KEYNAMES_ParseJoyScript(const char *script, std::vector<ScriptStick> &out)
{
    out.clear();
    for (const std::string &event : splitEvents(script ? script : "")) {
        std::size_t colon = event.find(':');
        // Without a first colon there is no second one either; the missing position is passed on,
        // so the single test below covers both cases.
        std::size_t second = colon == std::string::npos ? colon : event.find(':', colon + 1);
        ScriptStick stick{};
        if (second == std::string::npos ||
            !parseFrames(event.substr(0, colon), STICK_HOLD_FRAMES, stick.first, stick.last)) {
            Log_Print("Joystick script: bad frame in \"%s\"", event.c_str());
            return false;
        }
        std::string port = event.substr(colon + 1, second - colon - 1);
        if (port.size() != 1 || port[0] < '1' || port[0] > '0' + STICK_PORTS) {
            Log_Print("Joystick script: port must be 1-4 in \"%s\"", event.c_str());
            return false;
        }
        stick.port = port[0] - '0';
        if (!parseDirections(event.substr(second + 1), stick.directions, stick.fire)) {
            Log_Print("Joystick script: unknown direction in \"%s\"", event.c_str());
            return false;
        }
        out.push_back(stick);
    }
    return true;
}

// Console keys add up, so START and OPTION held together give 0x07 with bits 0 and 2 cleared,
// 0x02. Of the other keys one code can be held at a time, and it is the last active event in
// script order, not the one that started last.
void KEYNAMES_ApplyKeys(const std::vector<ScriptKey> &keys, long frame, FrameInput &input)
{
    int code = KEYNAMES_NONE;
    uint8_t console = 0x07;
    for (const ScriptKey &k : keys) {
        if (!active(k.first, k.last, frame))
            continue;
        switch (k.code) {
        case KEYNAMES_START: console &= ~0x01; break;
        case KEYNAMES_SELECT: console &= ~0x02; break;
        case KEYNAMES_OPTION: console &= ~0x04; break;
        default: code = k.code; break;   // a later event overrides an earlier one
        }
    }
    // The sign test matters: KEYNAMES_NONE and KEYNAMES_BREAK are negative and have the SHIFT bit
    // set in their two's complement form, so they would otherwise report SHIFT as held.
    CONTROLLER_SetInputKey(input, code, code >= 0 && (code & KEYNAMES_SHIFT));
    input.console = console;
}

// Active events for the same port combine: UP and RIGHT clear 0x01 and 0x08, turning 0x0F into
// 0x06. The port is used as an index unchecked, relying on the 1-4 range the parser enforces. All
// four ports are written, so an idle one reads centred with its trigger released.
void KEYNAMES_ApplySticks(const std::vector<ScriptStick> &sticks, long frame, FrameInput &input)
{
    uint8_t nibble[STICK_PORTS] = {0x0F, 0x0F, 0x0F, 0x0F};
    bool fire[STICK_PORTS] = {};
    for (const ScriptStick &s : sticks) {
        if (!active(s.first, s.last, frame))
            continue;
        nibble[s.port - 1] &= static_cast<uint8_t>(~s.directions);
        fire[s.port - 1] = fire[s.port - 1] || s.fire;
    }
    for (int i = 0; i < STICK_PORTS; i++) {
        input.stick[i] = nibble[i];
        input.trigger[i] = fire[i] ? 0 : 1;
    }
}
