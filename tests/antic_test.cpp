// ANTIC: cycle maps, the display-list frame, timing of writes and NMIs, and
// the line renderers of modes 2-F.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "antic.h"
#include "atari.h"
#include "cpu.h"
#include "gtia.h"
#include "memory.h"
#include "state.h"
#include "testsupport.h"

TANDIVO_ASM_FIXTURE(antic_colbk)
TANDIVO_ASM_FIXTURE(antic_dli)
TANDIVO_ASM_FIXTURE(antic_widen)
TANDIVO_ASM_FIXTURE(antic_modes)

namespace {

constexpr uint16_t PROGRAM = 0x2000;
constexpr uint16_t NMI_HANDLER = 0x2003;

class Antic : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::VideoMachine();
        std::memset(VIDEO_frame, 0xEE, VIDEO_FRAME_WIDTH * 256);
        // Without a fixture the CPU spins at $2000; NMIs return at once.
        MEMORY_space[PROGRAM] = 0x4C;
        MEMORY_space[PROGRAM + 1] = PROGRAM & 0xFF;
        MEMORY_space[PROGRAM + 2] = PROGRAM >> 8;
        MEMORY_space[NMI_HANDLER] = 0x40;
        MEMORY_space[0xFFFA] = NMI_HANDLER & 0xFF;
        MEMORY_space[0xFFFB] = NMI_HANDLER >> 8;
        CPU_regPC = PROGRAM;
    }

    void load(const unsigned char *data, unsigned long size)
    {
        testsupport::LoadProgram(data, size, PROGRAM);
        MEMORY_space[0xFFFA] = NMI_HANDLER & 0xFF;
        MEMORY_space[0xFFFB] = NMI_HANDLER >> 8;
    }
    static void antic(int reg, uint8_t v) { ANTIC_WriteRegister(static_cast<uint16_t>(0xD400 + reg), v); }
    static void gtia(int reg, uint8_t v) { GTIA_WriteRegister(static_cast<uint16_t>(0xD000 + reg), v); }
    static void poke(uint16_t at, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            MEMORY_space[at++] = b;
    }
    // Places a display list and points ANTIC at it.
    static void dlist(uint16_t at, std::initializer_list<uint8_t> bytes)
    {
        poke(at, bytes);
        antic(2, at & 0xFF);
        antic(3, at >> 8);
    }
    static void frames(int n, int render = 1)
    {
        for (int i = 0; i < n; i++)
            ANTIC_RunFrame(render);
    }
    // Colour of the left and right half of colour clock c on a scanline.
    static uint8_t left(int scanline, int c) { return VIDEO_frame[(scanline - 8) * VIDEO_FRAME_WIDTH + 2 * c]; }
    static uint8_t right(int scanline, int c) { return VIDEO_frame[(scanline - 8) * VIDEO_FRAME_WIDTH + 2 * c + 1]; }
    static uint16_t clock(int scanline, int c) { return static_cast<uint16_t>(left(scanline, c) << 8 | right(scanline, c)); }
    static uint16_t solid(uint8_t colour) { return static_cast<uint16_t>(colour << 8 | colour); }
};

// ---------------------------------------------------------------------------
// Cycle maps

TEST_F(Antic, CycleMapsGiveTheDocumentedCpuCycles)
{
    struct Case { const char *line; int map; int cpuCycles; };
    // Map numbers: group offset + layout (1 narrow, 2 normal, 10 wide).
    const Case cases[] = {
        {"no playfield DMA", 0, 105},
        {"mode 2 normal, first scanline", 2, 33},
        {"mode 2 normal, later scanline", 17 + 2, 65},
        {"mode 2 wide, first scanline", 10, 18},
        {"mode 2 narrow, first scanline", 1, 48},
        {"mode F normal", 68 + 2, 65},
        {"mode 8 normal", 102 + 2, 95},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ANTIC_beam_to_cpu_maps[c.map][114], c.cpuCycles) << c.line;
    for (int m = 0; m < ANTIC_MAP_COUNT; m++) {
        EXPECT_EQ(ANTIC_beam_to_cpu_maps[m][6], 6) << "map " << m;
        EXPECT_EQ(ANTIC_beam_to_cpu_maps[m][12], 12) << "map " << m;
        // The two tables are inverse on every free cycle.
        for (int b = 0; b < ANTIC_MAP_SIZE; b++) {
            int i = ANTIC_beam_to_cpu_maps[m][b];
            if (b + 1 < ANTIC_MAP_SIZE && ANTIC_beam_to_cpu_maps[m][b + 1] == i + 1) {
                ASSERT_EQ(ANTIC_cpu_to_beam_maps[m][i], b) << "map " << m << " beam " << b;
            }
        }
    }
}

// Unrendered frames charge DMA as fixed sums that match the maps, so the
// CPU gets the same cycles whether the frame is drawn or not.
TEST_F(Antic, UnrenderedFrameKeepsTheClockOfARenderedOne)
{
    dlist(0x3000, {0x70, 0x42, 0x00, 0x40, 0x02, 0x02, 0x4F, 0x00, 0x50, 0x0F, 0x08, 0x0A, 0x41, 0x00, 0x30});
    antic(0, 0x22);
    long long start = ANTIC_line_start_clock;
    frames(1, 1);
    EXPECT_EQ(ANTIC_line_start_clock - start, 114LL * Morvante_tvSystem);
    start = ANTIC_line_start_clock;
    frames(1, 0);
    EXPECT_EQ(ANTIC_line_start_clock - start, 114LL * Morvante_tvSystem);
}

// ---------------------------------------------------------------------------
// Display list

TEST_F(Antic, JvbWithDliInterruptsEveryScanline)
{
    load(asm_antic_dli, asm_antic_dli_size);
    dlist(0x3000, {0xC1, 0x00, 0x30});
    antic(0, 0x20);
    antic(14, 0x80);
    MEMORY_space[0x90] = MEMORY_space[0x91] = 0;
    frames(1);
    EXPECT_EQ(MEMORY_space[0x90] | MEMORY_space[0x91] << 8, 248 - 8);
}

TEST_F(Antic, DliLandsAtBeamCycle12AndVbiOnScanline248)
{
    load(asm_antic_dli, asm_antic_dli_size);
    // 24 blank lines, then one blank line with a DLI on scanline 32.
    dlist(0x3000, {0x70, 0x70, 0x70, 0x80, 0x41, 0x00, 0x30});
    antic(0, 0x20);
    antic(14, 0xC0);
    frames(1);
    // The main loop's WSYNC (at a CPU cycle followed by refresh) resumes at
    // beam_to_cpu[107] = 98; 4 NOPs end the line at 106, so line 32 starts at
    // 1, plus its instruction fetch. NOPs reach cycle 12 exactly, the NMI
    // takes 7, the handler's NOP 2 and STX COLBK 4: the write lands
    // at beam cycle 25, colour clock 13.
    for (int c = 12; c < 13; c++)
        EXPECT_EQ(clock(32, c), solid(0x00)) << "clock " << c;
    for (int c = 13; c < 180; c++)
        ASSERT_EQ(clock(32, c), solid(0x46)) << "clock " << c;
    EXPECT_EQ(clock(31, 100), solid(0x00));
    EXPECT_EQ(MEMORY_space[0x92], 248 / 2) << "VCOUNT in the VBI";
    EXPECT_EQ(MEMORY_space[0x93], 0x5F) << "NMIST in the VBI";
}

TEST_F(Antic, DisplayListWrapsInsideItsKilobyte)
{
    // Mode F with LMS at $13FF: the address bytes come from $1000-$1001.
    MEMORY_space[0x13FF] = 0x4F;
    poke(0x1000, {0x00, 0x50, 0x41, 0xFF, 0x13});
    poke(0x1400, {0x00, 0x60});
    antic(2, 0xFF);
    antic(3, 0x13);
    antic(0, 0x22);
    std::memset(MEMORY_space + 0x5000, 0xFF, 40);
    gtia(0x17, 0x0A);   // COLPF1: lit luminance
    gtia(0x18, 0x90);   // COLPF2
    frames(1);
    EXPECT_EQ(clock(8, 16), solid(0x9A)) << "screen from $5000";
}

TEST_F(Antic, ScreenMemoryWrapsInsideItsFourKilobytes)
{
    dlist(0x3000, {0x4F, 0xF0, 0x3F, 0x41, 0x00, 0x30});
    antic(0, 0x22);
    std::memset(MEMORY_space + 0x3FF0, 0xFF, 16);
    std::memset(MEMORY_space + 0x3000 + 6, 0x00, 24);   // after the display list
    poke(0x3000, {0x4F, 0xF0, 0x3F, 0x41, 0x00, 0x30});
    std::memset(MEMORY_space + 0x4000, 0xAA, 24);
    gtia(0x17, 0x0A);
    gtia(0x18, 0x90);
    frames(1);
    EXPECT_EQ(clock(8, 16 + 4 * 15), solid(0x9A)) << "byte 15 from $3FFF";
    // Byte 16 comes from $3000 (the display list's first byte, $4F).
    EXPECT_EQ(left(8, 16 + 4 * 16), 0x90);
    EXPECT_EQ(right(8, 16 + 4 * 16), 0x9A);
    // Byte 22 from $3006, which holds 0; $4006 would have shown $AA.
    EXPECT_EQ(clock(8, 16 + 4 * 22), solid(0x90));
}

TEST_F(Antic, VcountCountsTheNextLineAtTheLineEnd)
{
    struct Case { int tv, scanline, cycle, vcount; };
    const Case cases[] = {
        {TV_PAL, 100, 50, 50},  {TV_PAL, 101, 113, 50}, {TV_PAL, 101, 114, 51},
        {TV_PAL, 311, 114, 0},  {TV_PAL, 311, 100, 155}, {TV_NTSC, 261, 114, 0},
        {TV_NTSC, 260, 114, 130},
    };
    for (const auto &c : cases) {
        Morvante_tvSystem = c.tv;
        ANTIC_scanline = c.scanline;
        ANTIC_line_cycle = c.cycle;
        EXPECT_EQ(ANTIC_ReadRegister(0xD40B), c.vcount) << c.tv << " lines, scanline " << c.scanline
                                                       << " cycle " << c.cycle;
    }
}

// ---------------------------------------------------------------------------
// Writes in the middle of a line

TEST_F(Antic, ColbkMidLineChangesFromItsColourClockAfterWsyncAt110)
{
    // NOPs after the line start -> CPU cycle of the write -> beam cycle on a
    // line without playfield DMA (refresh at 28, 32, 36) -> 2c - 37.
    struct Case { int variant, column; };
    const Case cases[] = {{0, 2 * 31 - 37}, {1, 2 * 34 - 37}, {2, 2 * 37 - 37}};
    for (const auto &c : cases) {
        SetUp();
        load(asm_antic_colbk, asm_antic_colbk_size);
        MEMORY_space[0x80] = static_cast<uint8_t>(c.variant);
        dlist(0x3000, {0x41, 0x00, 0x30});
        antic(0, 0x20);
        frames(2);
        int split = -1;
        for (int line = 9; line < 248 && split < 0; line++)
            if (clock(line, 179) == solid(0x46))
                split = line;
        ASSERT_GT(split, 0) << "variant " << c.variant;
        for (int x = 12; x < c.column; x++)
            EXPECT_EQ(clock(split, x), solid(0x00)) << "variant " << c.variant << " clock " << x;
        for (int x = c.column; x < 180; x++)
            EXPECT_EQ(clock(split, x), solid(0x46)) << "variant " << c.variant << " clock " << x;
        EXPECT_EQ(clock(split + 1, 100), solid(0x00)) << "reset on the next line";
    }
}

TEST_F(Antic, WideningMidLineAtCycle20IsSolidAndAtCycle30WaitsForTheNextLine)
{
    for (int variant = 0; variant < 2; variant++) {
        SetUp();
        load(asm_antic_widen, asm_antic_widen_size);
        MEMORY_space[0x80] = static_cast<uint8_t>(variant);
        dlist(0x3100, {0x70, 0x70, 0x70, 0x42, 0x00, 0x50, 0x02, 0x41, 0x00, 0x31});
        std::memset(MEMORY_space + 0x5000, 0x01, 80);
        std::memset(MEMORY_space + 0x4008, 0xCC, 8);
        antic(9, 0x40);
        antic(0, 0x21);
        gtia(0x17, 0x0A);
        gtia(0x18, 0x90);
        frames(2);
        if (variant == 0) {
            for (int c = 16; c < 176; c++)
                ASSERT_EQ(clock(32, c), solid(0x90)) << "clock " << c;
        } else {
            EXPECT_EQ(clock(32, 16), solid(0x00)) << "still narrow: border";
            EXPECT_EQ(clock(32, 32), solid(0x9A)) << "narrow playfield";
            EXPECT_EQ(clock(33, 16), solid(0x9A)) << "normal from the next line";
        }
        EXPECT_EQ(clock(32, 12), solid(0x00));
    }
}

// ---------------------------------------------------------------------------
// Vertical scroll, descenders, latching

TEST_F(Antic, VscrollRegionShortensItsFirstLineAndLengthensTheNext)
{
    // Mode lines alternate between a lit and an unlit character.
    dlist(0x3000, {0x70, 0x70, 0x62, 0x00, 0x50, 0x22, 0x22, 0x02, 0x02, 0x41, 0x00, 0x30});
    for (int line = 0; line < 5; line++)
        std::memset(MEMORY_space + 0x5000 + 40 * line, line % 2 ? 0x00 : 0x01, 40);
    std::memset(MEMORY_space + 0x4008, 0xFF, 8);
    antic(9, 0x40);
    antic(5, 3);
    antic(0, 0x22);
    gtia(0x17, 0x0A);
    gtia(0x18, 0x90);
    frames(1);
    const int heights[] = {5, 8, 8, 4, 8};
    int line = 24;
    for (int i = 0; i < 5; i++) {
        uint16_t expect = solid(i % 2 ? 0x90 : 0x9A);
        for (int k = 0; k < heights[i]; k++, line++)
            ASSERT_EQ(clock(line, 20), expect) << "mode line " << i << " scanline " << k;
    }
}

TEST_F(Antic, Mode3DescendersAndCharacterRows)
{
    // $7A (bits 6-5 = 11) and $01, each row r holding 1 << r.
    dlist(0x3000, {0x70, 0x70, 0x43, 0x00, 0x50, 0x41, 0x00, 0x30});
    std::memset(MEMORY_space + 0x5000, 0, 40);
    MEMORY_space[0x5000] = 0x7A;
    MEMORY_space[0x5001] = 0x01;
    for (int r = 0; r < 8; r++) {
        MEMORY_space[0x4000 + 0x7A * 8 + r] = static_cast<uint8_t>(1 << r);
        MEMORY_space[0x4008 + r] = static_cast<uint8_t>(1 << r);
    }
    antic(9, 0x40);
    antic(0, 0x22);
    gtia(0x17, 0x0A);
    gtia(0x18, 0x90);
    frames(1);
    // The row pattern of a character byte as eight half-clock pixels.
    auto shows = [&](int scanline, int c0, int row) {
        uint8_t r = row < 0 ? 0 : static_cast<uint8_t>(1 << row);
        for (int bit = 0; bit < 8; bit++) {
            int c = c0 + bit / 2;
            uint8_t got = bit & 1 ? right(scanline, c) : left(scanline, c);
            uint8_t want = (r & (0x80 >> bit)) ? 0x9A : 0x90;
            if (got != want)
                return false;
        }
        return true;
    };
    for (int lc = 0; lc < 10; lc++) {
        int scanline = 24 + lc;
        int lower = lc < 2 ? -1 : lc & 7;   // $7A: rows 2-7, then 0 and 1
        int normal = lc < 8 ? lc : -1;      // $01: rows 0-7, then nothing
        EXPECT_TRUE(shows(scanline, 16, lower)) << "$7A on line " << lc;
        EXPECT_TRUE(shows(scanline, 20, normal)) << "$01 on line " << lc;
    }
}

TEST_F(Antic, LatchingWithoutDmaTakesTheBusBytes)
{
    dlist(0x3000, {0x70, 0x41, 0x34, 0x30});
    poke(0x3034, {0x70, 0x41, 0x00, 0x30});
    gtia(0x1D, 0x03);   // GRACTL: latch players and missiles
    antic(0, 0x22);
    frames(1);
    // The last fetches of the frame: the JVB at $3035 and its low byte.
    EXPECT_EQ(GTIA_GRAFM, 0x41);
    EXPECT_EQ(GTIA_GRAFP[3], 0x34);
    frames(1);
    EXPECT_EQ(GTIA_GRAFP[3], 0x00) << "the JVB at $3035";
    // With player/missile DMA the bytes come from memory instead.
    std::memset(MEMORY_space + 0x8000, 0x5A, 0x800);
    antic(7, 0x80);
    antic(0, 0x2E);
    frames(1);
    EXPECT_EQ(GTIA_GRAFM, 0x5A);
    EXPECT_EQ(GTIA_GRAFP[3], 0x5A);
}

TEST_F(Antic, PlayerMissileDataComesFromAnticsOwnBank)
{
    // A 130XE with PORTB bits 5,4 = 0,1: the CPU sees main RAM at $4000-$7FFF,
    // ANTIC an extended bank, for the graphics of players and missiles too.
    static uint8_t bank[0x4000];
    std::memset(bank, 0xA5, sizeof bank);
    std::memset(MEMORY_space + 0x4000, 0x5A, 0x800);
    dlist(0x3000, {0x70, 0x41, 0x00, 0x30});
    gtia(0x1D, 0x03);
    antic(7, 0x40);
    antic(0, 0x2E);
    ANTIC_xe_window = bank;
    frames(1);
    ANTIC_xe_window = nullptr;
    EXPECT_EQ(GTIA_GRAFM, 0xA5);
    EXPECT_EQ(GTIA_GRAFP[0], 0xA5);
    EXPECT_EQ(GTIA_GRAFP[3], 0xA5);
}

// ---------------------------------------------------------------------------
// Line renderers

TEST_F(Antic, ModeLinesRenderTheirBytesByTheModeRules)
{
    load(asm_antic_modes, asm_antic_modes_size);
    frames(2);
    const uint8_t BK = 0x00, F0 = 0x24, F1 = 0x4A, F2 = 0x96, F3 = 0xC8, LIT = 0x9A;
    // First scanline of each mode line; byte 0 at colour clock 16.
    struct Case { int mode; std::initializer_list<uint8_t> halves; };
    const Case cases[] = {
        // Character 1 rows are $1B; $81 is inverse: $E4.
        {2, {F2, F2, F2, LIT, LIT, F2, LIT, LIT, LIT, LIT, LIT, F2, F2, LIT, F2, F2}},
        {3, {F2, F2, F2, LIT, LIT, F2, LIT, LIT, LIT, LIT, LIT, F2, F2, LIT, F2, F2}},
        // 2-bit pixels: 00 BK, 01 F0, 10 F1, 11 F2 (F3 with bit 7 of the code).
        {4, {BK, BK, F0, F0, F1, F1, F2, F2, BK, BK, F0, F0, F1, F1, F3, F3}},
        {5, {BK, BK, F0, F0, F1, F1, F2, F2, BK, BK, F0, F0, F1, F1, F3, F3}},
        // $41: colour F1, row 00011011; $C1: F3.
        {6, {BK, BK, BK, BK, BK, BK, F1, F1, F1, F1, BK, BK, F1, F1, F1, F1,
             BK, BK, BK, BK, BK, BK, F3, F3, F3, F3, BK, BK, F3, F3, F3, F3}},
        {7, {BK, BK, BK, BK, BK, BK, F1, F1, F1, F1, BK, BK, F1, F1, F1, F1}},
        // $1B as four pixels of 4 clocks.
        {8, {BK, BK, BK, BK, BK, BK, BK, BK, F0, F0, F0, F0, F0, F0, F0, F0,
             F1, F1, F1, F1, F1, F1, F1, F1, F2, F2, F2, F2, F2, F2, F2, F2}},
        // $A5 as eight pixels of 2 clocks.
        {9, {F0, F0, F0, F0, BK, BK, BK, BK, F0, F0, F0, F0, BK, BK, BK, BK,
             BK, BK, BK, BK, F0, F0, F0, F0, BK, BK, BK, BK, F0, F0, F0, F0}},
        {0xA, {BK, BK, BK, BK, F0, F0, F0, F0, F1, F1, F1, F1, F2, F2, F2, F2}},
        {0xB, {F0, F0, BK, BK, F0, F0, BK, BK, BK, BK, F0, F0, BK, BK, F0, F0}},
        {0xC, {F0, F0, BK, BK, F0, F0, BK, BK, BK, BK, F0, F0, BK, BK, F0, F0}},
        {0xD, {BK, BK, F0, F0, F1, F1, F2, F2, F2, F2, F1, F1, F0, F0, BK, BK}},
        {0xE, {BK, BK, F0, F0, F1, F1, F2, F2, F2, F2, F1, F1, F0, F0, BK, BK}},
        // $A5, $0F as half-clock pixels.
        {0xF, {LIT, F2, LIT, F2, F2, LIT, F2, LIT, F2, F2, F2, F2, LIT, LIT, LIT, LIT}},
    };
    constexpr int LINES[16] = {0, 0, 8, 10, 8, 16, 8, 16, 8, 4, 4, 2, 1, 2, 1, 1};
    int scanline = 24;
    for (const auto &c : cases) {
        int i = 0;
        for (uint8_t want : c.halves) {
            int col = 16 + i / 2;
            uint8_t got = i % 2 ? right(scanline, col) : left(scanline, col);
            EXPECT_EQ(got, want) << "mode " << c.mode << " half pixel " << i;
            i++;
        }
        // Left border and the first clock past the data stay background.
        EXPECT_EQ(clock(scanline, 12), solid(BK)) << "mode " << c.mode;
        scanline += LINES[c.mode];
    }
}

TEST_F(Antic, InverseAndBlankCharactersFollowChactl)
{
    dlist(0x3000, {0x70, 0x70, 0x42, 0x00, 0x50, 0x41, 0x00, 0x30});
    std::memset(MEMORY_space + 0x5000, 0, 40);
    MEMORY_space[0x5000] = 0x81;
    std::memset(MEMORY_space + 0x4008, 0x0F, 8);
    antic(9, 0x40);
    antic(0, 0x22);
    gtia(0x17, 0x0A);
    gtia(0x18, 0x90);
    struct Case { uint8_t chactl; uint8_t pattern; };
    // Inverse flips the row; blank hides it, leaving the inverse fill.
    const Case cases[] = {{0, 0x0F}, {2, 0xF0}, {1, 0x00}, {3, 0xFF}};
    for (const auto &c : cases) {
        antic(1, c.chactl);
        frames(1);
        for (int bit = 0; bit < 8; bit++) {
            int col = 16 + bit / 2;
            uint8_t got = bit & 1 ? right(24, col) : left(24, col);
            EXPECT_EQ(got, (c.pattern & (0x80 >> bit)) ? 0x9A : 0x90) << "CHACTL " << int(c.chactl) << " bit " << bit;
        }
    }
}

TEST_F(Antic, PlayfieldWidthsAndHorizontalScroll)
{
    // Mode D of $55 bytes (COLPF0) shows exactly the width's window; byte 3
    // is $15, whose first colour clock is background, to show where the
    // bytes fall: left edge + HSCROL (with the HSCROL bit) + 3 * 4.
    struct Case { uint8_t dmactl; uint8_t instruction; int hscrol; int first, end, marker; };
    const Case cases[] = {
        {0x21, 0x4D, 0, 32, 160, 32 + 12},
        {0x22, 0x4D, 0, 16, 176, 16 + 12},
        {0x23, 0x4D, 0, 12, 180, 0 + 12},
        // With the HSCROL bit the line fetches the next wider layout and the
        // picture moves right inside the same window.
        {0x21, 0x5D, 5, 32, 160, 16 + 5 + 12},
        {0x22, 0x5D, 5, 16, 176, 0 + 5 + 12},
        {0x23, 0x5D, 7, 12, 180, 0 + 7 + 12},
    };
    for (const auto &c : cases) {
        SetUp();
        dlist(0x3000, {0x70, 0x70, c.instruction, 0x00, 0x50, 0x41, 0x00, 0x30});
        std::memset(MEMORY_space + 0x5000, 0x55, 48);
        MEMORY_space[0x5003] = 0x15;
        antic(4, static_cast<uint8_t>(c.hscrol));
        antic(0, c.dmactl);
        gtia(0x16, 0x24);
        frames(1);
        for (int x = 12; x < 180; x++) {
            bool lit = x >= c.first && x < c.end && x != c.marker;
            EXPECT_EQ(clock(24, x) == solid(0x24), lit) << "DMACTL " << int(c.dmactl) << " instruction "
                                                        << int(c.instruction) << " clock " << x;
        }
    }
}

// Whole screen bytes take shortcuts (colour words, lines copied from the one
// above, GTIA pixels by byte); the parts a mid-line write cuts off are drawn
// clock by clock. A CPU that keeps writing a register that changes nothing
// (VDELAY = 0) cuts every line at many places: the picture and the
// collisions must be those of the same frame drawn without the cuts.
TEST_F(Antic, LinesCutByMidLineWritesLookAsDrawnWhole)
{
    struct Case { uint8_t prior; int hscrol; uint8_t chactl; };
    const Case cases[] = {{0x00, 0, 2}, {0x00, 3, 0}, {0x04, 2, 3}, {0x01, 1, 6}, {0x40, 0, 2},
                          {0x40, 1, 0}, {0x80, 0, 4}, {0x80, 2, 2}, {0xC0, 0, 0}, {0xC1, 3, 6}};
    // LDA #0, then STA VDELAY 4, 6 and 7 cycles apart, and round again. (On
    // lines whose DMA takes every other cycle the writes still land on one
    // phase of the screen bytes: the HSCROL values move the bytes under it.)
    std::vector<uint8_t> cutting = {0xA9, 0x00};
    for (int i = 0; i < 12; i++) {
        cutting.insert(cutting.end(), {0x8D, 0x1C, 0xD0});
        if (i % 3 == 1)
            cutting.push_back(0xEA);
        else if (i % 3 == 2)
            cutting.insert(cutting.end(), {0x24, 0x80});
    }
    cutting.insert(cutting.end(), {0x4C, 0x02, 0x20});
    auto draw = [&](int mode, const Case &c, bool cut, std::vector<uint8_t> &picture, std::vector<uint8_t> &hits) {
        SetUp();
        if (cut)
            load(cutting.data(), cutting.size());
        uint8_t op = static_cast<uint8_t>(mode | (c.hscrol ? 0x10 : 0));
        dlist(0x3000, {0x70, 0x70, static_cast<uint8_t>(op | 0x40), 0x00, 0x50, op, op, op, 0x41, 0x00, 0x30});
        for (int i = 0; i < 0x400; i++) {
            MEMORY_space[0x5000 + i] = static_cast<uint8_t>(i * 29 + (i >> 2));
            MEMORY_space[0x4000 + i] = static_cast<uint8_t>(i * 53 + (i >> 3));
        }
        antic(9, 0x40);
        antic(1, c.chactl);
        antic(4, static_cast<uint8_t>(c.hscrol));
        antic(0, 0x22);
        const uint8_t colours[] = {0x36, 0x56, 0x76, 0xB6, 0x24, 0x4A, 0x96, 0xC8, 0x02};
        for (int i = 0; i < 9; i++)
            gtia(0x12 + i, colours[i]);
        gtia(0x1B, c.prior);
        // Players and missiles over parts of the playfield, one of them wide.
        for (int n = 0; n < 4; n++) {
            gtia(0x0D + n, static_cast<uint8_t>(0x5A + 0x31 * n));
            gtia(n, static_cast<uint8_t>(0x50 + 0x1D * n));
            gtia(4 + n, static_cast<uint8_t>(0x70 + 0x17 * n));
        }
        gtia(0x08, 1);
        gtia(0x11, 0xC9);
        frames(2);
        picture.assign(VIDEO_frame, VIDEO_frame + VIDEO_FRAME_WIDTH * 240);
        hits.clear();
        for (int reg = 0; reg < 16; reg++)
            hits.push_back(GTIA_ReadRegister(static_cast<uint16_t>(0xD000 + reg)));
    };
    for (int mode = 2; mode < 16; mode++) {
        for (const auto &c : cases) {
            std::vector<uint8_t> whole, cut, wholeHits, cutHits;
            draw(mode, c, false, whole, wholeHits);
            draw(mode, c, true, cut, cutHits);
            int first = -1;
            for (std::size_t i = 0; i < whole.size() && first < 0; i++)
                if (whole[i] != cut[i])
                    first = static_cast<int>(i);
            EXPECT_EQ(first, -1) << "mode " << mode << " PRIOR " << int(c.prior) << " HSCROL " << c.hscrol
                                 << " CHACTL " << int(c.chactl) << ": scanline " << first / VIDEO_FRAME_WIDTH + 8 << " half clock "
                                 << first % VIDEO_FRAME_WIDTH;
            EXPECT_EQ(wholeHits, cutHits) << "mode " << mode << " PRIOR " << int(c.prior) << " HSCROL " << c.hscrol
                                          << " CHACTL " << int(c.chactl);
        }
    }
}

// GTIA updates the colour table a renderer reads only where a colour write
// changes it (a repeated value, the background's one entry); under every
// priority the table must stay what a rebuild from the registers gives.
TEST_F(Antic, ColourWritesLeaveTheTableAsBuiltFromTheRegisters)
{
    struct Write { const char *what; int reg; uint8_t value; };
    const Write writes[] = {
        {"COLBK changed", 0x1A, 0x34},      {"COLBK again", 0x1A, 0x34},   {"COLBK's low bit", 0x1A, 0x35},
        {"COLPF0 the same", 0x16, 0x56},    {"COLPF0 changed", 0x16, 0x58}, {"COLPF1 changed", 0x17, 0x7C},
        {"COLPF3 the same, low bit", 0x19, 0xB7}, {"COLPM2 changed", 0x14, 0x92}, {"COLPM0 the same", 0x12, 0x24},
        {"COLBK back", 0x1A, 0x02},
    };
    auto gtiaModes = [] {
        std::vector<uint8_t> v(32);
        std::memcpy(v.data(), GTIA_mode9_colours, 16);
        std::memcpy(v.data() + 16, GTIA_mode11_colours, 16);
        return v;
    };
    for (int prior = 0; prior < 0x100; prior += 0x0B) {
        SetUp();
        const uint8_t colours[] = {0x24, 0x4A, 0x96, 0xC8, 0x56, 0x76, 0x98, 0xB6, 0x02};
        for (int i = 0; i < 9; i++)
            gtia(0x12 + i, colours[i]);
        gtia(0x1B, static_cast<uint8_t>(prior));
        for (const Write &w : writes) {
            gtia(w.reg, w.value);
            std::vector<uint16_t> table(GTIA_colour_table, GTIA_colour_table + 128);
            std::vector<uint8_t> modes = gtiaModes();
            // A PRIOR write that changes the low bits rebuilds everything.
            gtia(0x1B, static_cast<uint8_t>(prior ^ 0x0F));
            gtia(0x1B, static_cast<uint8_t>(prior));
            EXPECT_EQ(table, std::vector<uint16_t>(GTIA_colour_table, GTIA_colour_table + 128))
                << "PRIOR " << prior << ", " << w.what;
            EXPECT_EQ(modes, gtiaModes()) << "PRIOR " << prior << ", " << w.what;
        }
    }
}

TEST_F(Antic, ScanlineFlashBlinksTheChosenLine)
{
    dlist(0x3000, {0x41, 0x00, 0x30});
    antic(0, 0x20);
    gtia(0x1A, 0x20);
    CPU_ybreak = 1000 + 101;   // flashes the line rendered as scanline 100
    frames(1);
    EXPECT_EQ(clock(100, 50), solid(0x20));
    frames(1);
    EXPECT_EQ(clock(100, 50), solid(0x0F));
    EXPECT_EQ(clock(101, 50), solid(0x20));
    CPU_ybreak = 0xFFFF;
}

TEST_F(Antic, SetupReadsArtifactingModeAndKeepsOtherArguments)
{
    char a0[] = "prog", a1[] = "-artif", a2[] = "3", a3[] = "disk.atr", a4[] = "-artif", a5[] = "9";
    char *argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
    int argc = ANTIC_Setup(6, argv);
    EXPECT_EQ(argc, 2);
    EXPECT_STREQ(argv[1], "disk.atr");
    EXPECT_EQ(ANTIC_artif_mode, 0) << "the invalid second value resets it";
    char b0[] = "prog", b1[] = "-artif", b2[] = "2";
    char *argv2[] = {b0, b1, b2, nullptr};
    ANTIC_Setup(3, argv2);
    EXPECT_EQ(ANTIC_artif_mode, 2);
    char c0[] = "prog", c1[] = "-artif";
    char *argv3[] = {c0, c1, nullptr};
    EXPECT_EQ(ANTIC_Setup(2, argv3), 1) << "a missing value is an invalid mode";
    EXPECT_EQ(ANTIC_artif_mode, 0);
}

TEST_F(Antic, StateRoundTripRebuildsDerivedValues)
{
    dlist(0x3000, {0x70, 0x42, 0x00, 0x50, 0x41, 0x00, 0x30});
    antic(0, 0x23);
    antic(1, 0x06);
    antic(4, 0x07);
    antic(7, 0x80);
    antic(9, 0x40);
    antic(14, 0xC0);
    frames(1);
    StateIo out(StateIo::Dir::Save);
    ANTIC_SaveState(out);
    ASSERT_EQ(out.data().size(), 14u + 4u + 12u);
    ANTIC_ColdReset();
    StateIo in(StateIo::Dir::Load, out.data());
    ANTIC_LoadState(in);
    StateIo again(StateIo::Dir::Save);
    ANTIC_SaveState(again);
    EXPECT_EQ(again.data(), out.data());
    // A truncated section changes nothing and fails.
    std::vector<uint8_t> cut(out.data().begin(), out.data().begin() + 10);
    StateIo broken(StateIo::Dir::Load, cut);
    ANTIC_LoadState(broken);
    EXPECT_TRUE(broken.failed());
}

}  // namespace
