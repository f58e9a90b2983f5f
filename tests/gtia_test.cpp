// GTIA: priorities, objects at the edges, mid-line writes and reads,
// collisions, the GTIA modes, console keys and triggers.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "antic.h"
#include "atari.h"
#include "cpu.h"
#include "gtia.h"
#include "memory.h"
#include "state.h"
#include "testsupport.h"

// Drives the GTIA through its registers and checks the frame it draws, its collision registers and
// its saved state. Each test writes registers, runs whole frames through ANTIC, then compares
// pixels from VIDEO_frame or values read back. For changes inside a scanline the assembled fixture
// program runs on the CPU and leaves its readings at $90 and $91. The emulator's state is global,
// so SetUp builds the machine afresh before each test, and a test must place its display list and
// registers before it runs a frame.
TANDIVO_ASM_FIXTURE(gtia_midline)

namespace {

constexpr uint16_t PROGRAM = 0x2000;
// Offsets from $D000. Reading and writing the same address reach different registers: $0D is
// GRAFP0 when written and P1PL when read, $08 is SIZEP0 or M0PL, $0C is SIZEM or P0PL.
enum : uint8_t {
    HPOSP0 = 0x00, HPOSM0 = 0x04, SIZEP0 = 0x08, SIZEM = 0x0C, GRAFP0 = 0x0D, GRAFM = 0x11,
    COLPM0 = 0x12, COLPF0 = 0x16, COLBK = 0x1A, PRIOR = 0x1B, GRACTL = 0x1D, HITCLR = 0x1E, CONSOL = 0x1F,
    P1PL = 0x0D, M0PL = 0x08, P0PL = 0x0C,
};
// The nine colours all differ, so a pixel names the register it came from. Bit 0 is clear in each,
// because the colour registers drop it and a comparison with an odd value would fail.
constexpr uint8_t CP0 = 0x36, CP1 = 0x56, CP2 = 0x76, CP3 = 0xB6;
constexpr uint8_t F0 = 0x24, F1 = 0x4A, F2 = 0x96, F3 = 0xC8, BK = 0x02;

class Gtia : public ::testing::Test {
protected:
    // Parks the CPU on a JMP to itself at $2000, so that no program touches the registers while
    // ANTIC runs frames. Tests that call midline replace this loop. SetUp may also be called again
    // inside a test to start from a clean machine.
    void SetUp() override
    {
        testsupport::VideoMachine();
        // Globals outlive a test: the collision test ends with the mask still at $0F, so both are
        // cleared here.
        GTIA_collisionCheat = false;
        GTIA_collisionCheatMask = 0;
        MEMORY_space[PROGRAM] = 0x4C;
        MEMORY_space[PROGRAM + 1] = PROGRAM & 0xFF;
        MEMORY_space[PROGRAM + 2] = PROGRAM >> 8;
        CPU_regPC = PROGRAM;
        const uint8_t colours[] = {CP0, CP1, CP2, CP3, F0, F1, F2, F3, BK};
        // The registers run on from $D012 to $D01A in the order of the array: four players, four
        // playfields, background.
        for (int i = 0; i < 9; i++)
            gtia(COLPM0 + i, colours[i]);
        // Blank lines only until a test places its own display list.
        dlist({0x41, 0x00, 0x30});
        // DMACTL $22 turns on display list DMA and the normal playfield width. Player and missile
        // DMA stays off, so the shapes written to GRAFP0 and GRAFM hold from line to line.
        ANTIC_WriteRegister(0xD400, 0x22);
    }
    static void gtia(int reg, uint8_t v) { GTIA_WriteRegister(static_cast<uint16_t>(0xD000 + reg), v); }
    static uint8_t read(int reg) { return GTIA_ReadRegister(static_cast<uint16_t>(0xD000 + reg)); }
    // Copies the list to $3000 and points ANTIC there. The lists end in $41 $00 $30, a jump back
    // to $3000 that waits for the vertical blank, so one list serves every following frame.
    static void dlist(std::initializer_list<uint8_t> bytes)
    {
        uint16_t at = 0x3000;
        for (uint8_t b : bytes)
            MEMORY_space[at++] = b;
        ANTIC_WriteRegister(0xD402, 0x00);
        ANTIC_WriteRegister(0xD403, 0x30);
    }
    // Scanlines 24 onward: mode E lines whose screen bytes repeat $55, $AA,
    // $FF, $00 (COLPF0, COLPF1, COLPF2, background, 4 clocks each from 16).
    static void playfieldBands()
    {
        // Two $70 instructions give 16 blank lines, scanlines 8 to 23, which puts the first mode E
        // line at 24.
        dlist({0x70, 0x70, 0x4E, 0x00, 0x50, 0x0E, 0x0E, 0x0E, 0x41, 0x00, 0x30});
        const uint8_t band[] = {0x55, 0xAA, 0xFF, 0x00};
        for (int i = 0; i < 40; i++)
            MEMORY_space[0x5000 + i] = band[i % 4];
    }
    static void frames(int n) { for (int i = 0; i < n; i++) ANTIC_RunFrame(1); }
    // Returns both half-clock pixels of one colour clock, the left one in the high byte. The frame
    // begins at scanline 8, so clock(24, 16) reads row 16, bytes 32 and 33. Clocks count from HPOS
    // 32: an object at HPOS $30 starts at clock 16.
    static uint16_t clock(int scanline, int c)
    {
        const uint8_t *p = VIDEO_frame + (scanline - 8) * VIDEO_FRAME_WIDTH + 2 * c;
        return static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
    static uint16_t solid(uint8_t colour) { return static_cast<uint16_t>(colour << 8 | colour); }
    // Loads the fixture program over the parked loop, then hands it its parameters in page zero:
    // two values at $80 and $81, the address of the register to write at $82 and of the one to
    // read at $84, both low byte first in page $D0.
    void midline(uint8_t reg, uint8_t first, uint8_t second, uint8_t readReg)
    {
        testsupport::LoadProgram(asm_gtia_midline, asm_gtia_midline_size, PROGRAM);
        MEMORY_space[0x80] = first;
        MEMORY_space[0x81] = second;
        MEMORY_space[0x82] = reg;
        MEMORY_space[0x83] = 0xD0;
        MEMORY_space[0x84] = readReg;
        MEMORY_space[0x85] = 0xD0;
    }
};

// ---------------------------------------------------------------------------
// Priorities

TEST_F(Gtia, PriorityOfPlayersOverPlayfields)
{
    // Quadruple-width players: P0 alone over clocks 16-31, with P2 over
    // 32-47, P2 alone over 48-63; the bands repeat every 16 clocks.
    struct Spot { const char *what; int clock; };
    const Spot spots[] = {
        {"P0 on PF0", 16}, {"P0 on PF1", 20}, {"P0 on PF2", 24}, {"P0 on BK", 28},
        {"P0+P2 on PF0", 32}, {"P0+P2 on PF2", 40}, {"P0+P2 on BK", 44},
        {"P2 on PF0", 48}, {"P2 on PF1", 52}, {"P2 on PF2", 56}, {"P2 on BK", 60},
    };
    struct Case { uint8_t prior; uint8_t expect[11]; };
    const Case cases[] = {
        // All players over all playfields.
        {1, {CP0, CP0, CP0, CP0, CP0, CP0, CP0, CP2, CP2, CP2, CP2}},
        // Players 0-1 over the playfield over players 2-3.
        {2, {CP0, CP0, CP0, CP0, CP0, CP0, CP0, F0, F1, F2, CP2}},
        // The playfield over all players.
        {4, {F0, F1, F2, CP0, F0, F2, CP0, F0, F1, F2, CP2}},
        // COLPF0-1 over the players over COLPF2-3.
        {8, {F0, F1, CP0, CP0, F0, CP0, CP0, F0, F1, CP2, CP2}},
    };
    playfieldBands();
    // Size 3 stretches each of the 8 bits to 4 clocks, so a player covers 32: P0 takes clocks 16
    // to 47 and P2, 16 further right, 32 to 63.
    gtia(HPOSP0, 0x30);
    gtia(HPOSP0 + 2, 0x40);
    gtia(SIZEP0, 3);
    gtia(SIZEP0 + 2, 3);
    gtia(GRAFP0, 0xFF);
    gtia(GRAFP0 + 2, 0xFF);
    for (const auto &c : cases) {
        gtia(PRIOR, c.prior);
        frames(1);
        for (int i = 0; i < 11; i++)
            EXPECT_EQ(clock(24, spots[i].clock), solid(c.expect[i])) << "PRIOR " << int(c.prior) << ": " << spots[i].what;
    }
}

TEST_F(Gtia, FifthPlayerAndMixedColours)
{
    playfieldBands();
    // Missile 0 alone over the background at clock 44 with PRIOR $10.
    gtia(HPOSM0, 32 + 44);
    // Both bits of missile 0, clocks 44 and 45. Clock 44 is 28 past the playfield's start, in byte
    // 7, which is $00, so only background lies beneath.
    gtia(GRAFM, 0x03);
    gtia(PRIOR, 0x10);
    frames(1);
    EXPECT_EQ(clock(24, 44), solid(F3)) << "fifth player shows COLPF3";
    gtia(PRIOR, 0x00);
    frames(1);
    EXPECT_EQ(clock(24, 44), solid(CP0)) << "without bit 4 the missile takes its player's colour";
    // PRIOR 0: a player over COLPF0 shows the OR of both colours.
    gtia(GRAFM, 0);
    // Player 1's left bit falls on clock 16, in the COLPF0 band. The expected colour is $56 OR
    // $24, which is $76.
    gtia(HPOSP0 + 1, 0x30);
    gtia(GRAFP0 + 1, 0x80);
    frames(1);
    EXPECT_EQ(clock(24, 16), solid(CP1 | F0));
    // Multicolour players: P0 and P1 overlapping show the OR (bit 5).
    gtia(HPOSP0, 0x30 + 12);
    // Both players sit on clock 28, in the background band, so no playfield colour enters the OR.
    gtia(HPOSP0 + 1, 0x30 + 12);
    gtia(GRAFP0, 0x80);
    gtia(PRIOR, 0x21);
    frames(1);
    EXPECT_EQ(clock(24, 28), solid(CP0 | CP1));
    gtia(PRIOR, 0x01);
    frames(1);
    EXPECT_EQ(clock(24, 28), solid(CP0)) << "without bit 5 the lower player wins";
}

// ---------------------------------------------------------------------------
// Objects at the edges

TEST_F(Gtia, PlayersClipAtTheLineEdges)
{
    struct Case { uint8_t hpos; int first, last; };
    // The first index is HPOS minus 32 and the drawable range is 2 to 189. $20 would cover 0 to 7
    // and loses two clocks; $DD starts at 189 and keeps one; $DE starts at 190 and shows nothing.
    const Case cases[] = {
        {0x20, 2, 7},      // only from index 2
        {0x22, 2, 9},
        {0x60, 64, 71},
        {0xBE, 158, 165},
        {0xDD, 189, 189},  // only index 189
        {0xDE, -1, -1},    // invisible
        {0x02, -1, -1},
    };
    for (const auto &c : cases) {
        gtia(HPOSP0, c.hpos);
        gtia(GRAFP0, 0xFF);
        frames(1);
        for (int i = 0; i < 192; i++) {
            bool on = c.first >= 0 && i >= c.first && i <= c.last;
            ASSERT_EQ((GTIA_object_line[i] & 1) != 0, on) << "HPOSP0 $" << std::hex << int(c.hpos) << " index " << std::dec << i;
        }
    }
}

TEST_F(Gtia, PlayerMovedMidLineIsDrawnTwiceOrVanishes)
{
    gtia(GRAFP0, 0xFF);
    struct Case { uint8_t from, to; bool twice; };
    // The write lands while the beam is between the two positions. Moving right, the old place is
    // already drawn and the new one still ahead, so both show; moving left, the old place is not
    // reached and the new one already passed.
    const Case cases[] = {{0x40, 0x90, true}, {0x90, 0x40, false}};
    for (const auto &c : cases) {
        SetUp();
        gtia(GRAFP0, 0xFF);
        midline(HPOSP0, c.from, c.to, 0x10);
        frames(2);
        // Samples the fourth clock of the 8-clock player: HPOS $40 is looked up at clock 35.
        auto at = [&](int line, uint8_t hpos) { return clock(line, hpos - 32 + 3) == solid(CP0); };
        int moved = -1;
        // Lines before the write show the player only at the old place, lines after it only at the
        // new one. The line of the write is the first where both places agree, either both drawn
        // or both empty.
        for (int line = 100; line < 248 && moved < 0; line++)
            if (at(line, c.from) == at(line, c.to))
                moved = line;
        ASSERT_GT(moved, 0);
        EXPECT_EQ(at(moved, c.from), c.twice) << "from $" << std::hex << int(c.from);
        EXPECT_TRUE(at(moved - 1, c.from) && !at(moved - 1, c.to)) << "line above";
        EXPECT_TRUE(at(moved + 1, c.to) && !at(moved + 1, c.from)) << "line below";
    }
}

// ---------------------------------------------------------------------------
// Collisions

TEST_F(Gtia, MidLineP1plSeesOnlyThePartTheBeamPassed)
{
    // Players 0 and 1 overlap at HPOS $A0, right of the read at beam ~55.
    gtia(HPOSP0, 0xA0);
    gtia(HPOSP0 + 1, 0xA0);
    gtia(GRAFP0, 0x80);
    gtia(GRAFP0 + 1, 0x80);
    // The values do not matter to HITCLR, since any write clears. What counts is the P1PL readings
    // the program leaves, the mid-line one at $90 and the later one at $91.
    midline(HITCLR, 0, 0, P1PL);
    frames(2);
    EXPECT_EQ(MEMORY_space[0x90], 0x00) << "mid-line";
    EXPECT_EQ(MEMORY_space[0x91], 0x01) << "after the beam passed the overlap";
}

TEST_F(Gtia, HitclrMidLineForgetsCollisionsLeftOfTheBeam)
{
    // HPOS $40 is clock 32, so the beam has passed the overlap when the clear comes. Working out
    // the whole line's collisions at its end would wrongly set the bit again.
    gtia(HPOSP0, 0x40);
    gtia(HPOSP0 + 1, 0x40);
    gtia(GRAFP0, 0x80);
    gtia(GRAFP0 + 1, 0x80);
    midline(HITCLR, 0, 0, P1PL);
    frames(2);
    EXPECT_EQ(MEMORY_space[0x90], 0x00) << "the overlap at clock 32 came before HITCLR";
    EXPECT_EQ(MEMORY_space[0x91], 0x00) << "nor does the line's end count it";
}

TEST_F(Gtia, CollisionRegistersAndTheCheatMask)
{
    playfieldBands();
    // P0 over PF0-PF2; P1 overlapping P0; missile 0 over P1 and PF0.
    gtia(HPOSP0, 0x30);
    gtia(SIZEP0, 3);
    gtia(GRAFP0, 0xF0);   // clocks 16-31
    gtia(HPOSP0 + 1, 0x38);
    gtia(GRAFP0 + 1, 0x80);   // clocks 24
    gtia(HPOSM0, 0x38);
    gtia(GRAFM, 0x02);        // missile 0 left bit: clock 24
    // Collisions add up until cleared, so the count starts from zero before the one frame that is
    // checked.
    gtia(HITCLR, 0);
    frames(1);
    // Each bit names one object hit. P0 crosses the bands of COLPF0 to COLPF2, giving $07. Clock
    // 24 lies in the COLPF2 band, so P1 and the missile both report $04, and the missile touches
    // P0 and P1, giving $03.
    EXPECT_EQ(read(0x04), 0x07) << "P0PF";
    EXPECT_EQ(read(0x05), 0x04) << "P1PF";
    EXPECT_EQ(read(0x00), 0x04) << "M0PF";
    EXPECT_EQ(read(M0PL), 0x03) << "M0PL";
    EXPECT_EQ(read(P0PL), 0x02) << "P0PL";
    EXPECT_EQ(read(P1PL), 0x01) << "P1PL";
    GTIA_collisionCheat = true;
    // Mask 1 hides only the player to player registers. The cheat changes what a read returns, not
    // what is collected, so the real bits are back once it is off.
    GTIA_collisionCheatMask = 1;
    EXPECT_EQ(read(P0PL), 0x00);
    EXPECT_EQ(read(P1PL), 0x00);
    EXPECT_EQ(read(M0PL), 0x03) << "missile-player still reports";
    EXPECT_EQ(read(0x04), 0x07) << "player-playfield still reports";
    GTIA_collisionCheatMask = 0x0F;
    EXPECT_EQ(read(0x04), 0x00);
    EXPECT_EQ(read(0x00), 0x00);
    EXPECT_EQ(read(M0PL), 0x00);
    GTIA_collisionCheat = false;
    EXPECT_EQ(read(P1PL), 0x01) << "accumulation went on";
    gtia(HITCLR, 0);
    EXPECT_EQ(read(P1PL), 0x00);
    EXPECT_EQ(read(0x04), 0x00);
}

// ---------------------------------------------------------------------------
// GTIA modes

TEST_F(Gtia, GtiaModesTurnBitPairsIntoPixels)
{
    // Mode F bytes $1B, $6C: 2-bit codes 0,1,2,3 then 1,2,3,0 per clock from
    // 16; pixel values n = first * 4 + second.
    dlist({0x70, 0x70, 0x4F, 0x00, 0x50, 0x41, 0x00, 0x30});
    std::memset(MEMORY_space + 0x5000, 0, 40);
    // The first byte holds codes 0, 1, 2, 3, so clocks 16 and 17 make n = 0 * 4 + 1 = 1 and clocks
    // 18 and 19 make 2 * 4 + 3 = 11. The second byte gives 6 and 12.
    MEMORY_space[0x5000] = 0x1B;
    MEMORY_space[0x5001] = 0x6C;
    struct Case { uint8_t prior; int clock; uint8_t colour; };
    const Case cases[] = {
        // Mode 9: COLBK OR n, pixels at even clocks.
        {0x40, 16, BK | 1}, {0x40, 17, BK | 1}, {0x40, 18, BK | 11}, {0x40, 20, BK | 6}, {0x40, 22, BK | 12},
        {0x40, 12, BK},
        // Mode 11: COLBK OR n * 16; background with luminance 0.
        {0xC0, 16, BK | 0x10}, {0xC0, 18, BK | 0xB0}, {0xC0, 20, BK | 0x60}, {0xC0, 22, BK | 0xC0},
        {0xC0, 12, BK & 0xF0},
        // Mode 10: pixels one clock right; n indexes P0-P3, F0-F3, BK x 4, F0-F3.
        {0x80, 16, CP0}, {0x80, 17, CP1}, {0x80, 18, CP1}, {0x80, 19, BK}, {0x80, 21, F2}, {0x80, 23, F0},
        {0x80, 12, CP0},
    };
    for (const auto &c : cases) {
        gtia(PRIOR, c.prior);
        frames(1);
        EXPECT_EQ(clock(24, c.clock), solid(c.colour)) << "PRIOR $" << std::hex << int(c.prior) << " clock " << std::dec << c.clock;
    }
}

// ---------------------------------------------------------------------------
// Console, triggers, PAL

TEST_F(Gtia, PalRegisterFollowsTheFrameHeight)
{
    Morvante_tvSystem = TV_PAL;
    EXPECT_EQ(read(0x14), 0x01);
    Morvante_tvSystem = TV_NTSC;
    EXPECT_EQ(read(0x14), 0x0F);
    EXPECT_EQ(read(0x15), 0x0F) << "unused";
    Morvante_tvSystem = TV_PAL;
}

TEST_F(Gtia, ConsoleKeysHeldSlotsAndOutputMask)
{
    GTIA_consoleKeys = 0x06;   // START pressed
    // A hold still pending would answer the next reads in place of the keys.
    GTIA_consoleHoldReads = 0;
    GTIA_AdvanceFrame();
    // Keys are active low: START clears bit 0 and bit 3 reads as set, giving $0E. Bits written as
    // 1 are pulled low, so $04 turns it into $0A.
    EXPECT_EQ(read(CONSOL), 0x0E);
    gtia(CONSOL, 0x04);   // pulls OPTION low
    EXPECT_EQ(read(CONSOL), 0x0A);
    gtia(CONSOL, 0x08);
    EXPECT_EQ(read(CONSOL), 0x06) << "the speaker bit masks bit 3";
    gtia(CONSOL, 0);
    // The reset holds OPTION for two reads.
    GTIA_consoleKeys = 0x07;
    GTIA_AdvanceFrame();
    GTIA_consoleHold = 0x0B;
    GTIA_consoleHoldReads = 2;
    EXPECT_EQ(read(CONSOL), 0x0B);
    EXPECT_EQ(read(CONSOL), 0x0B);
    EXPECT_EQ(read(CONSOL), 0x0F);
}

TEST_F(Gtia, TriggersLatchWhileGractlBit2IsSet)
{
    GTIA_TRIG[0] = 1;
    EXPECT_EQ(read(0x10), 1);
    gtia(GRACTL, 0x04);
    // A press and release, with a frame advance after each. The latch keeps the 0 until GRACTL bit
    // 2 is cleared, and then the read follows the trigger again.
    GTIA_TRIG[0] = 0;
    GTIA_AdvanceFrame();
    GTIA_TRIG[0] = 1;
    GTIA_AdvanceFrame();
    EXPECT_EQ(read(0x10), 0) << "latched";
    gtia(GRACTL, 0x00);
    EXPECT_EQ(read(0x10), 1);
    GTIA_TRIG[0] = 0;
    EXPECT_EQ(read(0x10), 0) << "live without the latch";
    GTIA_TRIG[0] = 1;
}

TEST_F(Gtia, StateRoundTrip)
{
    gtia(HPOSP0, 0x55);
    gtia(SIZEM, 0x9C);
    gtia(PRIOR, 0x31);
    gtia(COLPF0 + 1, 0x4B);
    gtia(GRACTL, 0x03);
    StateIo out(StateIo::Dir::Save);
    GTIA_SaveState(out);
    // Pins the size of the saved section, so adding or dropping a field fails here.
    ASSERT_EQ(out.data().size(), 43u + 8u);
    GTIA_Setup();
    StateIo in(StateIo::Dir::Load, out.data());
    GTIA_LoadState(in);
    ASSERT_FALSE(in.failed());
    StateIo again(StateIo::Dir::Save);
    GTIA_SaveState(again);
    EXPECT_EQ(again.data(), out.data());
    EXPECT_EQ(GTIA_COLPF[1], 0x4A) << "stored AND $FE";
    // The low four bits of $4A, the luminance $0A, repeated in both bytes.
    EXPECT_EQ(GTIA_hires_lum[2], 0x0A0A) << "rebuilt from the re-write";
}

}  // namespace
