// Atari key names, the runner's input scripts, and a whole run in which a
// cartridge program reads what --keys and --joy press.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "atari.h"
#include "controller.h"
#include "gtia.h"
#include "keynames.h"
#include "log.h"
#include "pia.h"
#include "pokey.h"
#include "testsupport.h"

// Checks the path from script text to the emulated hardware at three depths. Names are parsed to
// key codes; whole scripts are parsed to lists, applied to a FrameInput for one frame number and
// handed to CONTROLLER_UpdateFrame, after which the POKEY, GTIA and PIA globals are compared; and
// headless runs let an assembled fixture read the input and leave results in memory for the dump.
// Those globals and Morvante_machineType outlive a test, so a case sets the machine before it
// applies sticks.
TANDIVO_ASM_FIXTURE(keys_slowpoll)
TANDIVO_ASM_FIXTURE(pokey_input)

namespace {

struct NameCase {
    const char *text;
    int code;
};
// The low six bits are the key number, 0x40 is SHIFT and 0x80 is CTRL: C is 0x12, so CTRL+C is
// 0x92. L is key 0, so a code of zero is a real key and cannot mean "none".
const NameCase NAME_CASES[] = {
    {"A", 0x3F},           {"a", 0x3F},          {"L", 0x00},           {"RETURN", 0x0C},
    {"SPACE", 0x21},       {"SHIFT+A", 0x7F},    {"CTRL+C", 0x92},      {"ctrl+shift+1", 0xDF},
    {"+", 0x06},           {"SHIFT++", 0x46},    {"ESC", 0x1C},         {"BACKSPACE", 0x34},
    {"BREAK", KEYNAMES_BREAK},                   {"START", KEYNAMES_START},
    {"SELECT", KEYNAMES_SELECT},                 {"OPTION", KEYNAMES_OPTION},
};

TEST(KeyNames, ParseNames)
{
    for (const auto &c : NAME_CASES) {
        // Starts at a value no row expects from the matrix, so a parse that returns true without
        // storing a code still fails.
        int code = -99;
        EXPECT_TRUE(KEYNAMES_Parse(c.text, code)) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
    // The modifiers need a matrix key after them: BREAK and START have no SHIFT or CTRL form, and
    // a space does not replace the plus sign.
    for (const char *bad : {"", "AA", "SHIFT+", "SHIFT+BREAK", "CTRL+START", "F5", "SHIFT A"}) {
        int code = -99;
        EXPECT_FALSE(KEYNAMES_Parse(bad, code)) << bad;
    }
}

TEST(KeyNames, EveryKeyNumberHasAtMostOneNameAndRoundTrips)
{
    // The matrix has 64 positions; the named ones must not collide.
    std::vector<int> seen(64, 0);
    for (int i = 0; i < KEYNAMES_count; i++) {
        const KeyName &k = KEYNAMES_table[i];
        int code = -99;
        ASSERT_TRUE(KEYNAMES_Parse(k.name, code)) << k.name;
        EXPECT_EQ(code, k.code) << k.name << ": an earlier row has the same spelling";
        // Counts a row only when its number maps back to its own name, so a second spelling of a
        // key is not a collision. The range test drops codes with modifier bits and keeps the
        // index inside the 64 slots.
        if (k.code >= 0 && k.code < 64 && KEYNAMES_Name(k.code) == k.name)
            seen[k.code]++;
    }
    int named = 0;
    for (int n : seen) {
        EXPECT_LE(n, 1);
        named += n;
    }
    EXPECT_EQ(named, 58) << "the 58 keys of the 1200XL matrix, which holds the others";
    EXPECT_STREQ(KEYNAMES_Name(0x7F), "A") << "SHIFT and CTRL are not part of the name";
    EXPECT_EQ(KEYNAMES_Name(0x09), nullptr);
}

TEST(KeyNames, KeyScript)
{
    std::vector<ScriptKey> keys;
    // Separators double as key names. In "30:,,40" the first comma is the key and the second ends
    // the item; in "60+1:+" the first plus gives a length and the last is the key.
    ASSERT_TRUE(KEYNAMES_ParseKeyScript("10:A,20-29:SHIFT+B,30:,,40:START,50+2:RETURN,60+1:+", keys));
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys[0].first, 10);
    EXPECT_EQ(keys[0].last, 17) << "held for 8 frames, as long as a person holds a key";
    EXPECT_EQ(keys[1].last, 29);
    EXPECT_EQ(keys[1].code, 0x55);
    EXPECT_EQ(keys[2].code, 0x20) << "the comma key";
    EXPECT_EQ(keys[4].first, 50);
    // The length includes the first frame: 50+2 covers 50 and 51.
    EXPECT_EQ(keys[4].last, 51) << "a length of its own";
    EXPECT_EQ(keys[5].last, 60);
    std::vector<ScriptKey> late;
    // The first number is LONG_MAX - 1 with a 64-bit long, so adding either hold would overflow;
    // the last frame must clamp instead of wrapping to a negative one.
    ASSERT_TRUE(KEYNAMES_ParseKeyScript("9223372036854775806:A,9223372036854775806+5:B", late));
    EXPECT_EQ(late[0].last, LONG_MAX) << "a hold past the end stops there";
    EXPECT_EQ(late[1].last, LONG_MAX);

    // Expected state at one frame. A key of -1 means none is down; console bits are low while
    // pressed, so START turns 0x07 into 0x06.
    struct Frame {
        long frame;
        int key;
        bool shift;
        uint8_t console;
    };
    const Frame frames[] = {
        {9, -1, false, 0x07}, {10, 0x3F, false, 0x07}, {17, 0x3F, false, 0x07}, {18, -1, false, 0x07},
        {25, 0x55, true, 0x07}, {40, -1, false, 0x06}, {47, -1, false, 0x06}, {48, -1, false, 0x07},
        {51, 0x0C, false, 0x07}, {52, -1, false, 0x07},
    };
    for (const auto &f : frames) {
        // A fresh input for each frame, so a release shows up as the absence of a press and
        // nothing carries over from the frame before.
        FrameInput input;
        KEYNAMES_ApplyKeys(keys, f.frame, input);
        CONTROLLER_UpdateFrame(input);
        EXPECT_EQ(POKEY_keyCode, f.key) << "frame " << f.frame;
        EXPECT_EQ(POKEY_keyShift, f.shift) << "frame " << f.frame;
        EXPECT_EQ(GTIA_consoleKeys, f.console) << "frame " << f.frame;
    }

    for (const char *bad : {"", "A", "x:A", "5:", "5:NOPE", "9-3:A", "-3:A", "1:A,", "1:A,,2:B", "5+0:A", "5+:A",
                            "+3:A", "5+x:A"}) {
        // Emptied for each text, so the message found below must come from this parse.
        Log_Clear();
        EXPECT_FALSE(KEYNAMES_ParseKeyScript(bad, keys)) << bad;
        EXPECT_NE(Log_Snapshot().find("Key script:"), std::string::npos) << bad;
    }
}

TEST(KeyNames, ScriptedPressIsSeenByAProgramThatLooksEveryFifthFrame)
{
    std::string dir = testsupport::TempDir();
    std::string prog = testsupport::WriteFile(
        dir, "poll.xex", std::vector<uint8_t>(asm_keys_slowpoll, asm_keys_slowpoll + asm_keys_slowpoll_size));
    // Whatever the press's phase against the program's checks.
    for (int start = 100; start < 105; start++) {
        // Five consecutive starts cover each phase of a five-frame poll. The default hold of 8
        // frames is longer than the poll interval, so at least one check falls inside it.
        SCOPED_TRACE(start);
        std::string out;
        ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-run", prog, "--keys", std::to_string(start) + ":A",
                                            "--frames", "130", "--dump", "3000", "3001"},
                                           &out),
                  0);
        EXPECT_NE(out.find("3000: 3f aa"), std::string::npos) << out;
    }
    // The file goes first because rmdir removes only an empty directory.
    std::remove(prog.c_str());
    rmdir(dir.c_str());
}

TEST(KeyNames, JoyScript)
{
    // This machine reads sticks 3 and 4 through port B and has a trigger for each of the four.
    Morvante_machineType = MT_OSB;
    std::vector<ScriptStick> sticks;
    ASSERT_TRUE(KEYNAMES_ParseJoyScript("0-9:1:UP+LEFT,5-6:2:RIGHT+FIRE,5:3:down,7:4:FIRE", sticks));
    ASSERT_EQ(sticks.size(), 4u);
    // The controllers turn the sticks into the PIA's nibbles, GTIA's
    // triggers and, on the 5200, the pots.
    auto apply = [&](long frame) {
        FrameInput input;
        KEYNAMES_ApplySticks(sticks, frame, input);
        CONTROLLER_UpdateFrame(input);
    };

    apply(5);
    // Directions pull bits low: up 1, down 2, left 4, right 8. Stick 1 up and left gives 0xA in
    // the low nibble, stick 2 right gives 7 in the high one.
    EXPECT_EQ(PIA_portaInput, 0x7A);
    EXPECT_EQ(PIA_portbInput, 0xFD);
    EXPECT_EQ(GTIA_TRIG[0], 1);
    EXPECT_EQ(GTIA_TRIG[1], 0);
    // Stick 3's press from frame 5 is over while stick 4's from frame 7 still holds, so a lone
    // frame number means a hold of two or three frames here, shorter than a key's 8.
    apply(8);
    EXPECT_EQ(PIA_portaInput, 0xFA);
    EXPECT_EQ(PIA_portbInput, 0xFF);
    EXPECT_EQ(GTIA_TRIG[1], 1);
    EXPECT_EQ(GTIA_TRIG[3], 0);
    apply(10);
    EXPECT_EQ(PIA_portaInput, 0xFF);

    // The XL/XE's TRIG3 says whether a cartridge is mapped; the script leaves it.
    Morvante_machineType = MT_XLXE;
    // Each preset is the opposite of what the script would write: frame 0 has stick 4 released,
    // which would store 1, and frame 7 has it firing, which would store 0.
    GTIA_TRIG[3] = 0;
    apply(0);
    EXPECT_EQ(GTIA_TRIG[3], 0);
    GTIA_TRIG[3] = 1;
    apply(7);
    EXPECT_EQ(GTIA_TRIG[3], 1);

    // The 5200 reads its sticks through the pots.
    Morvante_machineType = MT_5200;
    apply(5);
    // Each stick owns two pots, horizontal then vertical, so stick 3's vertical is index 5. The
    // ends are 6 and 220, and a centred axis reads 114.
    EXPECT_EQ(POKEY_potInput[0], 6) << "stick 1 left";
    EXPECT_EQ(POKEY_potInput[1], 6) << "stick 1 up";
    EXPECT_EQ(POKEY_potInput[2], 220) << "stick 2 right";
    EXPECT_EQ(POKEY_potInput[3], 114);
    EXPECT_EQ(POKEY_potInput[5], 220) << "stick 3 down";
    Morvante_machineType = MT_XLXE;

    for (const char *bad : {"", "1-2:0:UP", "1-2:5:UP", "1-2:1", "1-2:1:SIDEWAYS", "1-2:1:UP+", "1-2:12:UP"}) {
        Log_Clear();
        EXPECT_FALSE(KEYNAMES_ParseJoyScript(bad, sticks)) << bad;
        EXPECT_NE(Log_Snapshot().find("Joystick script:"), std::string::npos) << bad;
    }
}

// A CART file of the standard 8 KB type around the fixture.
std::string writeCartridge(const std::string &dir)
{
    // The signature, then type 1 as a big-endian 32-bit number.
    std::vector<uint8_t> file = {'C', 'A', 'R', 'T', 0, 0, 0, 1};
    uint32_t sum = 0;
    for (unsigned long i = 0; i < asm_pokey_input_size; i++)
        sum += asm_pokey_input[i];
    // The checksum is the sum of the image bytes, stored high byte first: 0x00012345 becomes 00 01
    // 23 45.
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(static_cast<uint8_t>(sum >> shift));
    // Four zero bytes complete the 16-byte header; the image must start right after it.
    file.insert(file.end(), 4, 0);
    file.insert(file.end(), asm_pokey_input, asm_pokey_input + asm_pokey_input_size);
    return testsupport::WriteFile(dir, "input.car", file);
}

// The bytes of the runner's "--dump" lines, in address order.
std::vector<int> dumpedBytes(const std::string &out)
{
    std::vector<int> bytes;
    std::size_t pos = 0;
    while ((pos = out.find(':', pos)) != std::string::npos) {
        std::size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        unsigned v;
        int used;
        // %n does not count as a conversion, so a result of 1 means a byte was read and used is
        // set. The first text that is not hex ends the line.
        for (const char *p = line.c_str(); std::sscanf(p, " %2x%n", &v, &used) == 1; p += used)
            bytes.push_back(static_cast<int>(v));
        // Resumes at the line's end, so just one colon per line is taken as the end of an address;
        // a last line without a newline ends the search.
        pos = end == std::string::npos ? out.size() : end;
    }
    return bytes;
}

TEST(KeyNames, RunnerScriptsReachTheProgram)
{
    const std::string dir = testsupport::TempDir();
    const std::string cart = writeCartridge(dir);
    std::string out, err;
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-cart", cart, "--seed", "1",
                                        "--keys", "30:A,40:SHIFT+B,50-51:RETURN,60-62:START",
                                        "--joy", "20-25:1:UP+LEFT,30-32:1:FIRE,35:2:RIGHT",
                                        "--frames", "80", "--dump", "0600", "061F"},
                                       &out, &err),
              0)
        << err;
    const std::vector<int> m = dumpedBytes(out);
    ASSERT_EQ(m.size(), 32u) << out;
    // START is a console key, not a matrix key, so four scripted presses give three codes.
    EXPECT_EQ(m[0x00], 3) << "keys taken";
    EXPECT_EQ(m[0x10], 0x3F);
    EXPECT_EQ(m[0x11], 0x55);
    EXPECT_EQ(m[0x12], 0x0C);
    // The two sticks are never held together, since stick 1 lets go after frame 25 and stick 2
    // starts at 35; the value gathers the low bits seen over the run.
    EXPECT_EQ(m[0x01], 0x7A) << "stick 1 up and left, stick 2 right";
    EXPECT_EQ(m[0x02], 0) << "FIRE seen on TRIG0";
    EXPECT_EQ(m[0x03] & 0x03, 0x02) << "START seen, SELECT never";
    // Bits 2 and 3 of SKSTAT read low for a key down and for SHIFT.
    EXPECT_EQ(m[0x04] & 0x0C, 0) << "SHIFT and a key down seen in SKSTAT";

    // Without scripts nothing is pressed.
    ASSERT_EQ(testsupport::RunHeadless({"-emuos", "-xl", "-cart", cart, "--frames", "80", "--dump", "0600", "0604"},
                                       &out),
              0);
    const std::vector<int> idle = dumpedBytes(out);
    // Stops here on a short dump, before the indexing below.
    ASSERT_GE(idle.size(), 5u) << out;
    EXPECT_EQ(idle[0], 0);
    EXPECT_EQ(idle[1], 0xFF);
    EXPECT_EQ(idle[2], 1);
    EXPECT_EQ(idle[3] & 0x03, 0x03);
    std::remove(cart.c_str());

    // A script that does not parse makes the runner return 2 instead of starting with part of the
    // input.
    EXPECT_EQ(testsupport::RunHeadless({"--keys", "1:NOKEY", "--frames", "1"}, nullptr, &err), 2);
    EXPECT_NE(err.find("unknown key"), std::string::npos) << err;
    EXPECT_EQ(testsupport::RunHeadless({"--seed", "-4", "--frames", "1"}), 2);
}

} // namespace
