// Artifacting: the five-half-pixel classification, the colour tables per
// mode, the luminance order of COLPF1/COLPF2, players over artifacted lines,
// and switching the renderers on and off.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "antic.h"
#include "artifact.h"
#include "atari.h"
#include "cpu.h"
#include "gtia.h"
#include "memory.h"
#include "testsupport.h"

TANDIVO_ASM_FIXTURE(artifact_flip)

namespace {

constexpr uint16_t PROGRAM = 0x2000;
constexpr uint16_t SCREEN = 0x5000;
constexpr uint16_t CHARSET = 0x6000;
constexpr int LINE_BYTES = 40;   // normal width
constexpr int FIRST_CLOCK = 16;  // left edge of the normal-width playfield
constexpr int SCANLINE = 24;     // first line after two blank mode lines

enum : uint8_t { HPOSP0 = 0x00, P0PF = 0x04, GRAFP0 = 0x0D, COLPM0 = 0x12, COLPF1 = 0x17, COLPF2 = 0x18,
                 COLBK = 0x1A, PRIOR = 0x1B, HITCLR = 0x1E };

using HalfPixels = std::array<uint8_t, 8>;

class Artifact : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::BareMachine();
        ANTIC_UseDefaultFrame();
        static bool setUp = false;
        if (!setUp) {
            char name[] = "test";
            char *argv[] = {name, nullptr};
            ANTIC_Setup(1, argv);
            setUp = true;
        }
        GTIA_Setup();
        ANTIC_ColdReset();
        MEMORY_space[PROGRAM] = 0x4C;
        MEMORY_space[PROGRAM + 1] = PROGRAM & 0xFF;
        MEMORY_space[PROGRAM + 2] = PROGRAM >> 8;
        CPU_regPC = PROGRAM;
        colours(0x0C, 0x94);
        gtia(COLBK, 0x00);
        ANTIC_WriteRegister(0xD400, 0x22);
    }
    void TearDown() override { artifacting(0); }

    static void artifacting(int mode)
    {
        ANTIC_artif_mode = mode;
        ARTIFACT_Setup();
    }
    static void gtia(int reg, uint8_t v) { GTIA_WriteRegister(static_cast<uint16_t>(0xD000 + reg), v); }
    static void colours(uint8_t colpf1, uint8_t colpf2)
    {
        gtia(COLPF1, colpf1);
        gtia(COLPF2, colpf2);
    }
    // One mode F line of a repeated byte (the byte after the line 0),
    // between blank lines.
    static void modeF(uint8_t byte)
    {
        std::memset(MEMORY_space + SCREEN, byte, LINE_BYTES);
        MEMORY_space[SCREEN + LINE_BYTES] = 0;
        displayList(0x4F);
    }
    // One mode 2 line of character `code`, whose rows are all `row`.
    static void mode2(uint8_t code, uint8_t row)
    {
        std::memset(MEMORY_space + SCREEN, code, LINE_BYTES);
        std::memset(MEMORY_space + CHARSET + (code & 0x7F) * 8, row, 8);
        ANTIC_WriteRegister(0xD409, CHARSET >> 8);
        displayList(0x42);
    }
    static void displayList(uint8_t instruction)
    {
        const uint8_t dl[] = {0x70, 0x70, instruction, SCREEN & 0xFF, SCREEN >> 8, 0x41, 0x00, 0x30};
        std::memcpy(MEMORY_space + 0x3000, dl, sizeof dl);
        ANTIC_WriteRegister(0xD402, 0x00);
        ANTIC_WriteRegister(0xD403, 0x30);
    }
    static void frame() { ANTIC_RunFrame(1); }
    // The eight half pixels of screen byte k (a 4-clock mode) on a scanline.
    static HalfPixels halfPixels(int k, int scanline = SCANLINE)
    {
        HalfPixels h;
        std::memcpy(h.data(), VIDEO_frame + (scanline - 8) * VIDEO_FRAME_WIDTH + 2 * (FIRST_CLOCK + 4 * k), 8);
        return h;
    }
    static HalfPixels all(uint8_t colour) { HalfPixels h; h.fill(colour); return h; }
    static HalfPixels alternating(uint8_t left, uint8_t right) { return {left, right, left, right, left, right, left, right}; }
};

// Plain colours with COLPF1 = $0C over COLPF2 = $94.
constexpr uint8_t LIT = 0x9C, DARK = 0x94;
constexpr int INNER = 20;   // a byte with the same byte on both sides

// ---------------------------------------------------------------------------
// Classification

TEST_F(Artifact, RunsOfAaAnd55ShowOneColourPerModeAndPlainWithMode0)
{
    // $AA: lit left halves (code 0, parity 0) and dark right halves between
    // two lit ones (code 1, parity 1) both index entry 0; $55 entry 1.
    struct Case { int mode; HalfPixels aa, x55; };
    const Case cases[] = {
        {1, all(0x88), all(0x14)},
        {2, all(0x14), all(0x88)},
        {3, all(0xD6), all(0x46)},
        {4, all(0x46), all(0xD6)},
        // Straight after an artifacting mode: the plain renderer again.
        {0, alternating(LIT, DARK), alternating(DARK, LIT)},
        // No menu item stores these; they show the GTIA colours.
        {5, all(0xD6), all(0x46)},
        {9, all(0xD6), all(0x46)},
    };
    for (const auto &c : cases) {
        artifacting(c.mode);
        modeF(0xAA);
        frame();
        EXPECT_EQ(halfPixels(INNER), c.aa) << "mode F $AA, artifacting " << c.mode;
        modeF(0x55);
        frame();
        EXPECT_EQ(halfPixels(INNER), c.x55) << "mode F $55, artifacting " << c.mode;
        // Mode 2 artifacts the row pattern after the inverse-video rule.
        ANTIC_WriteRegister(0xD401, 0x02);
        mode2(0x01, 0xAA);
        frame();
        EXPECT_EQ(halfPixels(INNER), c.aa) << "mode 2 row $AA, artifacting " << c.mode;
        mode2(0x81, 0xAA);
        frame();
        EXPECT_EQ(halfPixels(INNER), c.x55) << "mode 2 inverse row $AA, artifacting " << c.mode;
    }
}

TEST_F(Artifact, FiveHalfPixelWindowClassifiesEachHalfPixel)
{
    // Blue/Brown 1 colours: index = code XOR parity, worked out by hand from
    // the neighbours LL L S R RR of each half pixel inside a run of the byte.
    struct Case { uint8_t byte; HalfPixels expect; };
    const Case cases[] = {
        {0xFF, all(LIT)},
        {0x00, all(DARK)},
        // Windows LL L S R RR: 00110 code 6, 01100 code 7.
        {0x18, {DARK, DARK, DARK, 0x5F, 0x5F, DARK, DARK, DARK}},
        {0x66, {DARK, 0x5F, 0x5F, DARK, DARK, 0x5F, 0x5F, DARK}},
        // Lit pairs inside a colour clock: codes 6 and 7 at parities 0 and 1.
        {0xCC, {0xBB, 0xBB, DARK, DARK, 0xBB, 0xBB, DARK, DARK}},
        // 11011 code 3; 11101 and 10111 code 4; 01010 code 1; 00100 code 0.
        {0xDB, {LIT, 0x1F, 0x14, 0x5F, 0x5F, 0x88, 0x8F, LIT}},
        {0xB6, {0x88, DARK, 0xBB, 0xBB, 0x14, 0x5F, 0x5F, DARK}},
        // 11100 and 00111 lit stay plain.
        {0xE0, {LIT, LIT, LIT, DARK, DARK, DARK, DARK, DARK}},
    };
    artifacting(1);
    for (const auto &c : cases) {
        modeF(c.byte);
        frame();
        EXPECT_EQ(halfPixels(INNER), c.expect) << "run of $" << std::hex << int(c.byte);
    }
}

TEST_F(Artifact, LineEdgesHaveDarkNeighbours)
{
    // A run of $DB: the first byte's leftmost pair sees 00110 / 01100 and
    // the last byte's rightmost pair 10110 / 01100, the outside being dark.
    artifacting(1);
    modeF(0xDB);
    frame();
    EXPECT_EQ(halfPixels(0), (HalfPixels{0xBB, 0xBB, 0x14, 0x5F, 0x5F, 0x88, 0x8F, LIT}));
    EXPECT_EQ(halfPixels(LINE_BYTES - 1), (HalfPixels{LIT, 0x1F, 0x14, 0x5F, 0x5F, 0x88, 0xBB, 0xBB}));
}

TEST_F(Artifact, DarkerColpf1ClassifiesTheComplementWithRealPlainColours)
{
    // COLPF1 = $04 under COLPF2 = $9C: lit plain half pixels are $94, dark
    // ones $9C, and the classification sees the inverted bits.
    constexpr uint8_t lit = 0x94, dark = 0x9C;
    struct Case { uint8_t byte; HalfPixels expect; };
    const Case cases[] = {
        {0xAA, all(0x14)},
        {0x55, all(0x88)},
        // Complement $24: lone half pixels of code 0 at both parities.
        {0xDB, {lit, lit, 0x88, lit, lit, 0x14, lit, lit}},
        // Complement $1F: all plain, shown by the real bits.
        {0xE0, {lit, lit, lit, dark, dark, dark, dark, dark}},
    };
    artifacting(1);
    colours(0x04, 0x9C);
    for (const auto &c : cases) {
        modeF(c.byte);
        frame();
        EXPECT_EQ(halfPixels(INNER), c.expect) << "run of $" << std::hex << int(c.byte);
    }
}

TEST_F(Artifact, PlainHalfPixelsFollowColourChangesInBothTables)
{
    // A $E0 byte between dark bytes shows three plain lit and five plain
    // dark half pixels in either luminance order, a run of $AA the artifact
    // colour of the order in force. Each step changes one register, or
    // returns to a table whose colours are stale.
    struct Case { uint8_t colpf1, colpf2; uint8_t aa; };
    const Case cases[] = {
        {0x0C, 0x94, 0x88},
        {0x0E, 0x94, 0x88},   // COLPF1's luminance
        {0x0E, 0x36, 0x88},   // COLPF2
        {0x04, 0x3C, 0x14},   // the other table
        {0x06, 0x3C, 0x14},
        {0x0A, 0x52, 0x88},   // back to the first, both colours new
        {0x0A, 0x0A, 0x88},   // equal luminances count as COLPF1 brighter
    };
    artifacting(1);
    for (const auto &c : cases) {
        colours(c.colpf1, c.colpf2);
        uint8_t lit = static_cast<uint8_t>((c.colpf2 & 0xF0) | (c.colpf1 & 0x0F));
        modeF(0xAA);
        std::memset(MEMORY_space + SCREEN, 0, 10);
        MEMORY_space[SCREEN] = 0xE0;
        frame();
        EXPECT_EQ(halfPixels(0), (HalfPixels{lit, lit, lit, c.colpf2, c.colpf2, c.colpf2, c.colpf2, c.colpf2}))
            << "COLPF1 $" << std::hex << int(c.colpf1) << " COLPF2 $" << int(c.colpf2);
        EXPECT_EQ(halfPixels(INNER), all(c.aa)) << "COLPF1 $" << std::hex << int(c.colpf1) << " COLPF2 $" << int(c.colpf2);
    }
}

TEST_F(Artifact, LineDrawnInPiecesKeepsItsNeighbours)
{
    // A run of $DB on four mode F lines while the CPU rewrites COLPF2
    // between $94 and $36 all the time: every write draws the line up to
    // the beam first. The artifact colours depend only on the bits, so
    // every inner byte keeps them wherever the pieces join; the plain lit
    // half pixels show one COLPF2 or the other.
    testsupport::LoadProgram(asm_artifact_flip, asm_artifact_flip_size, PROGRAM);
    artifacting(1);
    modeF(0xDB);
    const uint8_t dl[] = {0x70, 0x70, 0x4F, SCREEN & 0xFF, SCREEN >> 8, 0x4F, SCREEN & 0xFF, SCREEN >> 8,
                          0x4F, SCREEN & 0xFF, SCREEN >> 8, 0x4F, SCREEN & 0xFF, SCREEN >> 8,
                          0x41, 0x00, 0x30};
    std::memcpy(MEMORY_space + 0x3000, dl, sizeof dl);
    frame();
    frame();
    const uint8_t inner[] = {0x1F, 0x14, 0x5F, 0x5F, 0x88, 0x8F};
    bool seen[2] = {false, false};
    for (int line = SCANLINE; line < SCANLINE + 4; line++) {
        for (int k = 1; k < LINE_BYTES - 1; k++) {
            HalfPixels h = halfPixels(k, line);
            ASSERT_EQ(std::memcmp(h.data() + 1, inner, sizeof inner), 0) << "scanline " << line << ", byte " << k;
            for (int pos : {0, 7}) {
                ASSERT_TRUE(h[pos] == 0x9C || h[pos] == 0x3C) << "scanline " << line << ", byte " << k;
                seen[h[pos] == 0x3C] = true;
            }
        }
    }
    EXPECT_TRUE(seen[0] && seen[1]) << "the writes landed inside the lines";
}

// ---------------------------------------------------------------------------
// Objects and other modes

TEST_F(Artifact, PlayerOverHiresLineShowsPlainColoursAndCollides)
{
    // Player 0, 8 colour clocks from clock 48 (bytes 8 and 9), over a $AA
    // run: artifact $88 around it, the plain hi-res pixels under it.
    constexpr uint8_t PM0 = 0x36;
    struct Case { uint8_t prior; HalfPixels under; };
    const Case cases[] = {
        // Player above the playfield; lit halves keep COLPF1's luminance.
        {0x01, alternating(0x3C, PM0)},
        // Playfield above the player: the playfield's own plain colours.
        {0x04, alternating(LIT, DARK)},
    };
    artifacting(1);
    gtia(COLPM0, PM0);
    gtia(HPOSP0, 0x50);
    gtia(GRAFP0, 0xFF);
    for (const auto &c : cases) {
        gtia(PRIOR, c.prior);
        for (bool text : {false, true}) {
            const char *what = text ? "mode 2" : "mode F";
            if (text) {
                ANTIC_WriteRegister(0xD401, 0);
                mode2(0x01, 0xAA);
            } else {
                modeF(0xAA);
            }
            gtia(HITCLR, 0);
            frame();
            EXPECT_EQ(halfPixels(7), all(0x88)) << what << ", PRIOR " << int(c.prior);
            EXPECT_EQ(halfPixels(8), c.under) << what << ", PRIOR " << int(c.prior);
            EXPECT_EQ(halfPixels(9), c.under) << what << ", PRIOR " << int(c.prior);
            EXPECT_EQ(halfPixels(10), all(0x88)) << what << ", PRIOR " << int(c.prior);
            EXPECT_EQ(GTIA_ReadRegister(0xD000 + P0PF), 0x04) << what << ": lit pixels collide as COLPF2";
        }
    }
}

TEST_F(Artifact, GtiaModesAndOtherModesAreNotArtifacted)
{
    artifacting(3);
    // GTIA mode 9 over $AA: pixel value 10 on a black background.
    modeF(0xAA);
    gtia(PRIOR, 0x40);
    frame();
    EXPECT_EQ(halfPixels(INNER), all(0x0A));
    gtia(PRIOR, 0x00);
    // Mode E $AA: four colour clocks of COLPF1.
    modeF(0xAA);
    displayList(0x4E);
    frame();
    EXPECT_EQ(halfPixels(INNER), all(0x0C));
}

}  // namespace
