// The controllers: keyboard into POKEY, stick blocking, the
// 5200's pots, MultiJoy4, every mouse-driven device over a scripted motion,
// the quadrature stepping per scanline, the pen marker and the options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "antic.h"
#include "atari.h"
#include "controller.h"
#include "gtia.h"
#include "log.h"
#include "pia.h"
#include "pokey.h"
#include "testsupport.h"

namespace {

// Drives the controller code one frame at a time and reads the results from the PIA, GTIA, POKEY
// and ANTIC variables. A test fills the fixture's FrameInput, sets the global options, calls
// frame() and compares port nibbles, triggers and pots; for mouse steps later in the frame it also
// calls CONTROLLER_UpdateLine(). The emulator's state is global, so the fixture sets known options
// before each test and cleans up after it. Mouse modes need capture() before any motion. The last
// part checks option parsing and the byte form of the input.
constexpr uint8_t AMIGA[16] = {0, 2, 10, 8, 1, 3, 11, 9, 5, 7, 15, 13, 4, 6, 14, 12};
// Both tables are indexed by the phases, X in the low two bits and Y in the next two, so a step
// right moves one entry within a group of four.
constexpr uint8_t ST[16] = {0, 2, 3, 1, 8, 10, 11, 9, 12, 14, 15, 13, 4, 6, 7, 5};

// The fixture owns the input, but the options and chip registers it works on are globals that
// outlive it.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::BareMachine();
        // The quadrature test derives its step period from TV_PAL, so the TV system has to match.
        Morvante_tvSystem = TV_PAL;
        PIA_Init();
        CONTROLLER_mouseMode = CONTROLLER_MOUSE_OFF;
        CONTROLLER_mousePort = 0;
        CONTROLLER_mouseSpeed = 1;
        CONTROLLER_mousePotMin = 0;
        // With limits 0 and 228 the centre is 114, the value that the pot tests count from.
        CONTROLLER_mousePotMax = 228;
        CONTROLLER_mousePenXOffset = CONTROLLER_mousePenYOffset = 0;
        CONTROLLER_mouseJoyInertia = 10;
        CONTROLLER_joyBlockOpposite = 1;
        CONTROLLER_joyMultiJoy = 0;
        in = FrameInput{};
        frame();   // forgets the previous test's remembered directions
    }
    // The last frame runs on the XL/XE with fresh input while the test's mouse mode is still set;
    // the mode and MultiJoy4 are switched off after it.
    void TearDown() override
    {
        Morvante_machineType = MT_XLXE;
        CONTROLLER_UpdateFrame(FrameInput{});
        CONTROLLER_mouseMode = CONTROLLER_MOUSE_OFF;
        CONTROLLER_joyMultiJoy = 0;
    }

    // The input of the next frame.
    FrameInput in;

    // The input is not cleared afterwards, so a second call repeats the same motion and buttons
    // unless motion() replaces them.
    void frame() { CONTROLLER_UpdateFrame(in); }
    // Sets the movement for one frame, not a position. Both deltas must fit in 16 signed bits,
    // which the 5000 used for hitting the limits does.
    void motion(int dx, int dy, int buttons)
    {
        in.mouseDX = static_cast<int16_t>(dx);
        in.mouseDY = static_cast<int16_t>(dy);
        in.mouseButtons = static_cast<uint8_t>(buttons);
    }
    // The mode is set before the reset so that the position is centred for the new device. The
    // captured flag stays in the input until a test clears it.
    void capture(int mode)
    {
        CONTROLLER_mouseMode = mode;
        in.flags |= FRAMEINPUT_MOUSE_CAPTURED;
        CONTROLLER_ResetPosition(true);
    }
    // Port A's low nibble is active low: bit 0 is up, 1 down, 2 left and 3 right, so 0x0F is a
    // centred stick.
    static uint8_t stick1() { return PIA_portaInput & 0x0F; }
    // The quadrature phase (X mod 4, Y mod 4) that a mouse nibble shows.
    static std::pair<int, int> phase(const uint8_t (&table)[16], uint8_t nibble)
    {
        // Each table holds all 16 nibbles once, so the first match is the only one. In AMIGA the
        // nibble 11 is entry 6, which gives X phase 2 and Y phase 1.
        for (int i = 0; i < 16; i++)
            if (table[i] == nibble)
                return {i & 3, i >> 2};
        return {-1, -1};
    }
};

TEST_F(ControllerTest, KeyCodeAndShiftReachPokey)
{
    // No POKEY interrupt is enabled, so the code and the status bits have to arrive without one.
    POKEY_IRQEN = 0;
    CONTROLLER_SetInputKey(in, 0x3F, true);
    frame();
    EXPECT_EQ(POKEY_KBCODE, 0x3F);
    // Bits 2 and 3 of SKSTAT are low while a key or SHIFT is down, so 0 here means both, and 0x0C
    // after the release means neither.
    EXPECT_EQ(POKEY_SKSTAT & 0x0C, 0) << "key down and SHIFT both shown";
    CONTROLLER_SetInputKey(in, CONTROLLER_KEY_NONE, false);
    frame();
    EXPECT_EQ(POKEY_SKSTAT & 0x0C, 0x0C);
}

TEST_F(ControllerTest, OppositeDirectionsNewestWins)
{
    // The steps build on one another, because the newest direction can only be told by comparing
    // with the frame before. Host 0x03 has left and right both low; right came last, so left is
    // raised again and 0x07 shows. The same host value a second time must not change the choice.
    struct Step {
        uint8_t host;
        uint8_t shown;
    };
    // Left held, Right added, Right released; then Up held, Down added.
    const Step steps[] = {{0x0B, 0x0B}, {0x03, 0x07}, {0x03, 0x07}, {0x0B, 0x0B},
                          {0x0E, 0x0E}, {0x0C, 0x0D}, {0x0E, 0x0E}};
    for (const Step &st : steps) {
        in.stick[0] = st.host;
        frame();
        EXPECT_EQ(stick1(), st.shown) << "host " << int(st.host);
    }
    CONTROLLER_joyBlockOpposite = 0;
    in.stick[0] = 0x03;
    frame();
    EXPECT_EQ(stick1(), 0x03) << "without blocking both directions show";
}

TEST_F(ControllerTest, PortsAndTriggersByMachine)
{
    // Only the third and fourth triggers differ by machine. With XL/XE the third reads 1 although
    // it is pressed, and the fourth keeps the marker value 0x55, which proves that the frame did
    // not write it.
    struct Case {
        MachineType machine;
        uint8_t trig2, trig3;
    };
    const Case cases[] = {{MT_OSB, 0, 0}, {MT_XLXE, 1, 0x55}, {MT_5200, 0, 0}};
    for (const Case &c : cases) {
        Morvante_machineType = c.machine;
        GTIA_TRIG[3] = 0x55;   // the XL/XE's cartridge line belongs to the memory map
        in.stick[0] = 0x0A;   // up-left
        in.stick[1] = 0x0D;
        in.stick[2] = 0x07;
        in.stick[3] = 0x0F;
        for (int i = 0; i < 4; i++)
            in.trigger[i] = 0;
        frame();
        // Each port carries two sticks, the even one in the low nibble: 0x0D above 0x0A gives
        // 0xDA, and 0x0F above 0x07 gives 0xF7.
        EXPECT_EQ(PIA_portaInput, 0xDA) << c.machine;
        EXPECT_EQ(PIA_portbInput, 0xF7) << c.machine;
        EXPECT_EQ(GTIA_TRIG[0], 0) << c.machine;
        EXPECT_EQ(GTIA_TRIG[2], c.trig2) << c.machine;
        EXPECT_EQ(GTIA_TRIG[3], c.trig3) << c.machine;
        if (c.machine == MT_5200) {
            // Each stick has an X pot and then a Y pot, with 6 for left or up, 114 for the centre
            // and 220 for right or down. Up-left gives 6, 6; stick 1 is down, so 114, 220; stick 2
            // is right, so 220, 114.
            const uint8_t pots[8] = {6, 6, 114, 220, 220, 114, 114, 114};
            for (int i = 0; i < 8; i++)
                EXPECT_EQ(POKEY_potInput[i], pots[i]) << "5200 pot " << i;
        } else {
            // Without a paddle or mouse the computers' pots rest at the maximum.
            for (int i = 0; i < 8; i++)
                EXPECT_EQ(POKEY_potInput[i], 228) << "computer pot " << i;
        }
    }
}

TEST_F(ControllerTest, MultiJoyFollowsPortaWrites)
{
    CONTROLLER_joyMultiJoy = 1;
    // Only stick 2 is moved and pressed, so its values can appear on the first port only if the
    // selection works.
    in.stick[2] = 0x0E;
    in.trigger[2] = 0;
    frame();
    EXPECT_EQ(PIA_portaInput, 0xFF) << "stick 0 selected at first";
    EXPECT_EQ(PIA_portbInput, 0xFF);
    EXPECT_EQ(GTIA_TRIG[0], 1);
    // Clearing the control register makes the next write to 0xD300 set the directions;
    // PIA_CTL_DATA then switches that address back to data. Without this order 0xF0 would be taken
    // as output data.
    PIA_WriteRegister(0xD302, 0x00);
    PIA_WriteRegister(0xD300, 0xF0);   // high nibble as output
    PIA_WriteRegister(0xD302, PIA_CTL_DATA);
    PIA_WriteRegister(0xD300, 0x20);
    // The 2 in the high nibble of 0x20 selects stick 2. The result is checked before another
    // frame() because a program may read the stick right after selecting it.
    EXPECT_EQ(PIA_portaInput, 0xFE) << "stick 2 at once";
    EXPECT_EQ(GTIA_TRIG[0], 0);
    EXPECT_EQ(GTIA_TRIG[1], 1);
    frame();
    EXPECT_EQ(PIA_portaInput, 0xFE) << "and kept by the next frame";

    // The MultiJoy4 option is still on here, so the machine type alone has to override it.
    Morvante_machineType = MT_5200;
    frame();
    EXPECT_EQ(GTIA_TRIG[2], 0) << "the 5200 has no MultiJoy4: four triggers";
}

TEST_F(ControllerTest, PaddlesSpeedAndRange)
{
    capture(CONTROLLER_MOUSE_PAD);
    frame();
    EXPECT_EQ(POKEY_potInput[0], 114) << "capture centres the paddles";
    motion(16, 0, 0);
    frame();
    // Sixteen pixels make one unit at speed 1, and moving right lowers the value: 114 - 1 = 113.
    EXPECT_EQ(POKEY_potInput[0], 113) << "16 pixels right at speed 1";
    EXPECT_EQ(POKEY_potInput[1], 114);
    CONTROLLER_mousePotMin = 10;
    motion(5000, -5000, 0);
    frame();
    EXPECT_EQ(POKEY_potInput[0], 10) << "never below the minimum";
    EXPECT_EQ(POKEY_potInput[1], 228) << "never above the maximum";
    CONTROLLER_mouseSpeed = 3;
    motion(-16, 0, 3);
    frame();
    // The position itself stops at the limit, so the way back starts at once: 10 + 3 = 13, with
    // nothing left over from the 5000 pixels.
    EXPECT_EQ(POKEY_potInput[0], 13) << "speed 3 moves three units";
    EXPECT_EQ(stick1(), 0x03) << "the buttons are the paddle triggers";

    Morvante_machineType = MT_5200;
    CONTROLLER_mousePort = 1;
    // A new reset is needed, or the position left by the computer's paddles would carry over. From
    // 114, 16 pixels at speed 3 give 117, and port 1 uses pots 2 and 3.
    CONTROLLER_ResetPosition(true);
    // All bits start high, so a low bit 3 can only come from the button in this frame.
    POKEY_SKSTAT = 0xFF;
    motion(16, 16, 3);
    frame();
    EXPECT_EQ(POKEY_potInput[2], 117) << "the 5200 counts the other way";
    EXPECT_EQ(POKEY_potInput[3], 117);
    EXPECT_EQ(GTIA_TRIG[1], 0);
    EXPECT_EQ(POKEY_SKSTAT & 0x08, 0) << "right button is the top button";
}

TEST_F(ControllerTest, TabletAndKoalaAxes)
{
    struct Case {
        int mode;
        MachineType machine;
        uint8_t pot0, pot1;
    };
    // 16 pixels right and 16 down from the centre.
    const Case cases[] = {
        {CONTROLLER_MOUSE_TOUCH, MT_XLXE, 115, 113},
        {CONTROLLER_MOUSE_TOUCH, MT_5200, 115, 115},
        {CONTROLLER_MOUSE_KOALA, MT_XLXE, 115, 115},
    };
    for (const Case &c : cases) {
        Morvante_machineType = c.machine;
        // Capturing inside the loop recentres the device, so every case starts from 114 and the
        // movements do not add up.
        capture(c.mode);
        motion(16, 16, 0);
        frame();
        EXPECT_EQ(POKEY_potInput[0], c.pot0) << c.mode << " on " << c.machine;
        EXPECT_EQ(POKEY_potInput[1], c.pot1) << c.mode << " on " << c.machine;
    }
}

TEST_F(ControllerTest, LightPenAndGun)
{
    capture(CONTROLLER_MOUSE_PEN);
    // Far more than the range, which pins the position to the top-left corner; 44 and 4 are then
    // the ANTIC values of that corner.
    motion(-5000, -5000, 0);
    frame();
    EXPECT_EQ(ANTIC_pen_mode, CONTROLLER_MOUSE_PEN);
    EXPECT_EQ(ANTIC_pen_x, 44);
    EXPECT_EQ(ANTIC_pen_y, 4);
    EXPECT_EQ(stick1(), 0x0F);
    CONTROLLER_mousePenXOffset = -2;
    CONTROLLER_mousePenYOffset = 3;
    motion(5000, 5000, 1);
    frame();
    // Positions count in sixteenths: 2672 / 16 is 167, and with the offset -2 and the base 44 the
    // result is 209. Vertically 119 + 3 + 4 gives 126.
    EXPECT_EQ(ANTIC_pen_x, (2672 / 16 - 2 + 44) & 0xFF) << "clamped, offset, 8-bit";
    EXPECT_EQ(ANTIC_pen_y, 1904 / 16 + 3 + 4);
    EXPECT_EQ(stick1(), 0x0E) << "the pen's switch";

    capture(CONTROLLER_MOUSE_GUN);
    // Clears the motion and button left from the pen, which would otherwise count as a pulled
    // trigger.
    motion(0, 0, 0);
    frame();
    EXPECT_EQ(stick1(), 0x0E) << "the gun's line is low while the trigger is up";
    motion(0, 0, 1);
    frame();
    EXPECT_EQ(stick1(), 0x0F);

    in.flags &= ~FRAMEINPUT_MOUSE_CAPTURED;
    frame();
    EXPECT_EQ(ANTIC_pen_mode, 0) << "released: ANTIC latches nothing";
}

TEST_F(ControllerTest, PenMarkerCells)
{
    std::vector<uint8_t> screen(VIDEO_FRAME_WIDTH * 256, 0);
    // The marker is drawn into a buffer of the test's own, and the old pointer has to be put back
    // before that buffer is freed. An ASSERT between here and the end would return early and leave
    // VIDEO_frame dangling; EXPECT carries on.
    uint8_t *saved = VIDEO_frame;
    VIDEO_frame = screen.data();
    auto changed = [&] {
        int n = 0;
        for (uint8_t b : screen)
            n += b == 0x0F;
        return n;
    };
    struct Case {
        const char *name;
        int dx, dy;   // from the top-left corner
        int bytes;
    };
    const Case cases[] = {
        {"middle", 1344, 960, 32},
        {"top line", 1344, 0, 24},
        {"second line", 1344, 16, 28},
        {"bottom", 1344, 1904, 24},
        {"one above the bottom", 1344, 1888, 28},
    };
    capture(CONTROLLER_MOUSE_PEN);
    motion(0, 0, 2);
    frame();   // right button: marker on
    for (const Case &c : cases) {
        std::fill(screen.begin(), screen.end(), 0);
        // The corner is a fixed starting point, which turns the next motion into an absolute
        // position. Button 2 stays held throughout, because a release and a new press would switch
        // the marker off.
        motion(-5000, -5000, 2);
        frame();
        motion(c.dx, c.dy, 2);
        frame();
        CONTROLLER_DrawPenMarker();
        EXPECT_EQ(changed(), c.bytes) << c.name;
        if (std::string(c.name) == "middle") {
            const int line = 2 * (960 / 16), col = 2 * (1344 / 16) + 24;
            EXPECT_EQ(screen[line * VIDEO_FRAME_WIDTH + col], 0) << "the centre stays clear";
            EXPECT_EQ(screen[line * VIDEO_FRAME_WIDTH + col - 4], 0x0F);
            EXPECT_EQ(screen[(line - 4) * VIDEO_FRAME_WIDTH + col + 1], 0x0F);
        }
    }
    // The button has to be seen up for a frame before the next press counts as new.
    motion(0, 0, 0);
    frame();
    motion(0, 0, 2);
    frame();   // a second press hides it
    std::fill(screen.begin(), screen.end(), 0);
    CONTROLLER_DrawPenMarker();
    EXPECT_EQ(changed(), 0);
    VIDEO_frame = saved;
}

TEST_F(ControllerTest, MiceStepThroughTheirPhases)
{
    struct Case {
        int mode;
        const uint8_t *table;
    };
    const Case cases[] = {{CONTROLLER_MOUSE_AMIGA, AMIGA}, {CONTROLLER_MOUSE_ST, ST}};
    for (const Case &c : cases) {
        // The struct keeps only a pointer; the cast restores the array type that phase() takes.
        const uint8_t(&table)[16] = *reinterpret_cast<const uint8_t(*)[16]>(c.table);
        capture(c.mode);
        motion(0, 0, 0);
        frame();
        // The starting phase is not assumed, so the later checks are relative to it.
        auto [x, y] = phase(table, stick1());
        ASSERT_GE(x, 0) << c.mode;
        // 32 pixels right: 16 units after the halving, one step now.
        motion(32, 0, 0);
        frame();
        auto moved = phase(table, stick1());
        EXPECT_EQ(moved.first, (x + 1) & 3) << c.mode << " right";
        EXPECT_EQ(moved.second, y) << c.mode;
        motion(0, -32, 0);
        frame();
        moved = phase(table, stick1());
        EXPECT_EQ(moved.first, (x + 1) & 3) << c.mode;
        // Adding 3 modulo 4 is one step back: from phase 0 up leads to phase 3.
        EXPECT_EQ(moved.second, (y + 3) & 3) << c.mode << " up";
        motion(0, 0, 3);
        frame();
        EXPECT_EQ(GTIA_TRIG[0], 0) << c.mode;
        EXPECT_EQ(POKEY_potInput[0], 1) << c.mode << " right button";
    }
}

TEST_F(ControllerTest, QuadratureStepsPerScanline)
{
    capture(CONTROLLER_MOUSE_AMIGA);
    motion(0, 0, 0);
    frame();
    const int x = phase(AMIGA, stick1()).first;
    // 96 pixels: 48 units, three steps over the frame, one at once.
    motion(96, 0, 0);
    frame();
    EXPECT_EQ(phase(AMIGA, stick1()).first, (x + 1) & 3);
    // The three steps are spread evenly over the frame's scanlines.
    const int period = TV_PAL / 3;
    // Starts at 1 and so runs one line short of the period; the single call after it completes it.
    for (int line = 1; line < period; line++)
        CONTROLLER_UpdateLine();
    EXPECT_EQ(phase(AMIGA, stick1()).first, (x + 1) & 3) << "not before the period";
    CONTROLLER_UpdateLine();
    EXPECT_EQ(phase(AMIGA, stick1()).first, (x + 2) & 3);
    for (int line = 0; line < period; line++)
        CONTROLLER_UpdateLine();
    EXPECT_EQ(phase(AMIGA, stick1()).first, (x + 3) & 3);
    for (int line = 0; line < 2 * period; line++)
        CONTROLLER_UpdateLine();
    EXPECT_EQ(phase(AMIGA, stick1()).first, (x + 3) & 3) << "the motion is used up";

    // A fast move steps every 5 lines.
    motion(2 * 16 * 60, 0, 0);
    frame();
    // Read after frame(), which already makes the first step. The 1920 pixels are 960 units or 60
    // steps, and the next one is due five lines later.
    const int start = phase(AMIGA, stick1()).first;
    for (int line = 0; line < 5; line++)
        CONTROLLER_UpdateLine();
    EXPECT_EQ(phase(AMIGA, stick1()).first, (start + 1) & 3);
}

TEST_F(ControllerTest, TrakBallDirectionAndClock)
{
    capture(CONTROLLER_MOUSE_TRAK);
    motion(32, 0, 0);
    frame();
    const uint8_t first = stick1();
    // Bits 0 and 2 give the horizontal and vertical direction, while bit 1 is the horizontal
    // clock. The clock's level is unknown, so the next check compares it with this sample.
    EXPECT_EQ(first & 0x05, 0x05) << "moving right; the last step had no vertical part";
    motion(32, 0, 0);
    frame();
    EXPECT_EQ((stick1() ^ first) & 0x02, 0x02) << "the horizontal clock toggles per step";
    motion(-32, 0, 0);
    frame();
    EXPECT_EQ(stick1() & 0x01, 0) << "moving left";
    motion(0, -32, 0);
    frame();
    EXPECT_EQ(stick1() & 0x04, 0) << "moving up";
}

TEST_F(ControllerTest, MouseJoystick)
{
    capture(CONTROLLER_MOUSE_JOY);
    struct Step {
        int dx, dy;
        uint8_t stick;
    };
    // The last values combine directions: left and down clear bits 2 and 1, which gives 0x09. A
    // 16-pixel push is short enough for the stick to centre in the next frame.
    const Step steps[] = {{16, 0, 0x07}, {0, 0, 0x0F}, {0, -16, 0x0E}, {-16, 16, 0x09}, {0, 0, 0x0F}};
    for (const Step &st : steps) {
        motion(st.dx, st.dy, 0);
        frame();
        EXPECT_EQ(stick1(), st.stick) << st.dx << "," << st.dy;
    }
    // Inertia: a long push keeps the stick over, but not for ever.
    motion(1000, 0, 0);
    frame();
    int frames = 0;
    motion(0, 0, 0);
    // The count is the number of frames in which the stick was still held over; the limit of 100
    // ends the loop if it never centres.
    for (; frames < 100; frames++) {
        frame();
        if (stick1() == 0x0F)
            break;
    }
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, 10) << "halved to within the inertia limit of 10";
    motion(0, 0, 1);
    frame();
    EXPECT_EQ(GTIA_TRIG[0], 0);

    Morvante_machineType = MT_5200;
    POKEY_SKSTAT = 0xFF;
    motion(16, -1000, 2);
    frame();
    // Sixteen pixels add two units to 114 here, unlike the single unit of the paddles.
    EXPECT_EQ(POKEY_potInput[0], 116);
    EXPECT_EQ(POKEY_potInput[1], 6) << "clamped to the low value";
    EXPECT_EQ(POKEY_SKSTAT & 0x08, 0);
}

TEST_F(ControllerTest, Options)
{
    struct Case {
        std::vector<const char *> args;
        int mode, port, speed, multiJoy;
        // The arguments that the parser must leave in place, in order, for whoever reads argv
        // next.
        std::vector<std::string> left;
        const char *message;
    };
    // Ports are numbered from 1 on the command line and from 0 inside, so "3" becomes 2. An
    // unknown device is taken out without changing the mode, a bad number falls back to the
    // default, and -mouse without a value stays in argv.
    const Case cases[] = {
        {{"-mouse", "pen", "-mouseport", "3", "-mousespeed", "7"}, 4, 2, 7, 0, {}, nullptr},
        {{"-mouse", "trak", "-multijoy"}, 8, 0, 3, 1, {}, nullptr},
        {{"-mouse", "wheel"}, 0, 0, 3, 0, {}, nullptr},
        {{"-mouseport", "5"}, 0, 0, 3, 0, {}, "Invalid mouse port, using 1"},
        {{"-mousespeed", "x"}, 0, 0, 3, 0, {}, "Invalid mouse speed, using 3"},
        {{"-xl", "-mouse", "joy", "disk.atr"}, 9, 0, 3, 0, {"-xl", "disk.atr"}, nullptr},
        {{"-help"}, 0, 0, 3, 0, {"-help"}, "\t-multijoy        Emulate MultiJoy4 interface"},
        {{"-mouse"}, 0, 0, 3, 0, {"-mouse"}, nullptr},
    };
    for (const Case &c : cases) {
        // Each case starts from these values, or an option from the case before would still be
        // set.
        CONTROLLER_mouseMode = 0;
        CONTROLLER_mousePort = 0;
        CONTROLLER_mouseSpeed = 3;
        CONTROLLER_joyMultiJoy = 0;
        std::vector<char *> argv{const_cast<char *>("tandivo")};
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        std::string name;
        for (const char *a : c.args)
            name += std::string(a) + " ";
        // An old message could otherwise satisfy the search at the end of the case.
        Log_Clear();
        int argc = CONTROLLER_ParseOptions(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(CONTROLLER_mouseMode, c.mode) << name;
        EXPECT_EQ(CONTROLLER_mousePort, c.port) << name;
        EXPECT_EQ(CONTROLLER_mouseSpeed, c.speed) << name;
        EXPECT_EQ(CONTROLLER_joyMultiJoy, c.multiJoy) << name;
        // Fatal, because the loop below indexes argv by the expected count; the extra 1 is the
        // program name.
        ASSERT_EQ(argc, static_cast<int>(c.left.size()) + 1) << name;
        for (std::size_t i = 0; i < c.left.size(); i++)
            EXPECT_EQ(argv[i + 1], c.left[i]) << name;
        if (c.message) {
            EXPECT_NE(Log_Snapshot().find(c.message), std::string::npos) << name;
        }
    }
}

// The bytes of a frame's input travel between machines and into movie
// files: a value comes back whole, and bytes no device can give are refused.
TEST(FrameInputTest, BytesRoundTripAndRefuseImpossibleValues)
{
    FrameInput in;
    in.stick[0] = 0x0A;
    in.stick[3] = 0x05;
    in.trigger[2] = 0;
    // Bit 7 of 0xBF has to come back both in the key code and as the CTRL flag.
    CONTROLLER_SetInputKey(in, 0xBF, true);
    in.console = 0x02;
    in.flags |= FRAMEINPUT_MOUSE_CAPTURED;
    in.mouseButtons = 2;
    // A negative value and one above 255 need both bytes and the sign to survive.
    in.mouseDX = -300;
    in.mouseDY = 4095;
    uint8_t bytes[FRAMEINPUT_BYTES];
    CONTROLLER_EncodeInput(in, bytes);
    FrameInput back;
    ASSERT_TRUE(CONTROLLER_DecodeInput(bytes, back));
    EXPECT_TRUE(back == in);
    EXPECT_EQ(CONTROLLER_InputKeyCode(back), 0xBF);
    EXPECT_TRUE(back.flags & FRAMEINPUT_CTRL);

    struct Bad {
        const char *what;
        std::size_t offset;
        uint8_t value;
    };
    // Stick, trigger, console and button values are each the first one past their range, such as
    // 0x10 for a four-bit stick.
    const Bad bad[] = {{"stick", 1, 0x10}, {"trigger", 5, 2}, {"flags", 9, 0x80}, {"console", 10, 8}, {"buttons", 11, 4}};
    for (const Bad &b : bad) {
        uint8_t copy[FRAMEINPUT_BYTES];
        // Starting from valid bytes leaves one wrong byte per case, so the refusal must come from
        // that byte.
        std::memcpy(copy, bytes, sizeof copy);
        copy[b.offset] = b.value;
        FrameInput out;
        EXPECT_FALSE(CONTROLLER_DecodeInput(copy, out)) << b.what;
        EXPECT_TRUE(out == FrameInput{}) << b.what << ": the value is left alone";
    }

    CONTROLLER_SetInputKey(in, CONTROLLER_KEY_BREAK, false);
    EXPECT_EQ(CONTROLLER_InputKeyCode(in), CONTROLLER_KEY_BREAK);
    CONTROLLER_SetInputKey(in, CONTROLLER_KEY_NONE, false);
    EXPECT_EQ(CONTROLLER_InputKeyCode(in), CONTROLLER_KEY_NONE);
    // The SHIFT and CTRL set with 0xBF must not outlast the key.
    EXPECT_FALSE(in.flags & (FRAMEINPUT_SHIFT | FRAMEINPUT_CTRL));
}

// The console keys reach GTIA only through the frame's input.
TEST_F(ControllerTest, ConsoleKeysComeWithTheFrame)
{
    // The console bits are active low: 0x06 has only bit 0 down, which is START.
    in.console = 0x06;
    frame();
    EXPECT_EQ(GTIA_consoleKeys, 0x06);
    in.console = FRAMEINPUT_CONSOLE_RELEASED;
    frame();
    EXPECT_EQ(GTIA_consoleKeys, 0x07);
}

} // namespace
