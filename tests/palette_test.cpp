// Palette generation, adjustment, palette files and the command-line options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log.h"
#include "palette.h"
#include "testsupport.h"

namespace {

// Checks the colours that palette generation, adjustment, file loading and option parsing leave in
// the global PALETTE_table. The tests share that table, so they fill or regenerate it before
// judging a result. Entries are packed as 0xRRGGBB and are split into channels before being
// compared.
struct Rgb { int r, g, b; };
// Red is shifted down without a mask, so stray bits above bit 23 would show up as a red value over
// 255.
Rgb entry(int v) { uint32_t e = PALETTE_table[v]; return {int(e >> 16), int((e >> 8) & 0xFF), int(e & 0xFF)}; }

// The do/while wrapper gives c its own scope and makes the macro act as one statement.
#define EXPECT_RGB(v, R, G, B) do { Rgb c = entry(v); \
    EXPECT_EQ(c.r, R) << "entry " << v; EXPECT_EQ(c.g, G) << "entry " << v; EXPECT_EQ(c.b, B) << "entry " << v; } while (0)

TEST(Palette, GeneratedEntries)
{
    PALETTE_Generate(0, 240, 30);
    EXPECT_RGB(0x00, 0, 0, 0);
    EXPECT_RGB(0x0F, 240, 240, 240);
    EXPECT_RGB(0x10, 56, 0, 0);
    EXPECT_RGB(0x1F, 255, 240, 92);
    EXPECT_RGB(0x08, 128, 128, 128);   // grey ramp: 8 * 240 / 15

    PALETTE_Generate(16, 255, 30);     // base 271 at the top clamps
    EXPECT_RGB(0x0F, 255, 255, 255);
    EXPECT_RGB(0x00, 16, 16, 16);
}

TEST(Palette, ZeroSaturationGivesGreysFollowingLuminance)
{
    PALETTE_Generate(0, 240, 30);
    // PALETTE_Adjust rewrites the table in place, so the luminances must come from a copy taken
    // beforehand.
    std::vector<uint32_t> before(PALETTE_table, PALETTE_table + 256);
    PALETTE_Adjust(0, 240, 0);
    for (int v = 0; v < 256; v++) {
        Rgb c = entry(v);
        EXPECT_EQ(c.r, c.g) << v;
        EXPECT_EQ(c.g, c.b) << v;
        uint32_t e = before[v];
        double y = 0.30 * (e >> 16) + 0.59 * ((e >> 8) & 0xFF) + 0.11 * (e & 0xFF);
        // These are the luminances of entries 0x00 and 0x0F, the ends of the stretch. Entry 0x1F
        // (255, 240, 92) has luminance 228.22, so each channel should be about 228.
        double y0 = 0, y15 = 240;
        int expected = static_cast<int>((y - y0) * 240 / (y15 - y0));
        EXPECT_NEAR(c.r, expected < 0 ? 0 : expected > 255 ? 255 : expected, 1) << v;
    }
}

TEST(Palette, AdjustWithEqualEndLuminancesGivesBlack)
{
    // With all entries alike, the luminance span that the stretch divides by is zero; the expected
    // result is black.
    for (auto &e : PALETTE_table)
        e = 0x404040;
    PALETTE_Adjust(0, 240, 100);
    for (int v = 0; v < 256; v++)
        ASSERT_EQ(PALETTE_table[v], 0u) << v;
}

TEST(Palette, FileLengths)
{
    std::string dir = testsupport::TempDir();
    // 800 bytes exceed the 768 that 256 RGB triples need, and the surplus must not fail the load.
    // Entry 1 comes from bytes 3 to 5: 21, 28, 35.
    std::vector<uint8_t> data(800);
    for (std::size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7);
    std::string full = testsupport::WriteFile(dir, "full.act", data);
    PALETTE_Generate(0, 240, 30);
    EXPECT_EQ(PALETTE_LoadFile(full.c_str()), 1);
    EXPECT_RGB(1, 21, 28, 35);
    EXPECT_RGB(255, (765 * 7) & 0xFF, (766 * 7) & 0xFF, (767 * 7) & 0xFF);

    data.resize(767);   // the last entry lacks its blue byte
    std::string shortFile = testsupport::WriteFile(dir, "short.act", data);
    PALETTE_Generate(0, 240, 30);
    // A short file reports 0, yet the bytes that were present still reach the table.
    EXPECT_EQ(PALETTE_LoadFile(shortFile.c_str()), 0);
    EXPECT_RGB(254, (762 * 7) & 0xFF, (763 * 7) & 0xFF, (764 * 7) & 0xFF);
    EXPECT_RGB(255, (765 * 7) & 0xFF, (766 * 7) & 0xFF, 0);

    EXPECT_EQ(PALETTE_LoadFile((dir + "/missing.act").c_str()), 0);
}

TEST(Palette, OptionsAreConsumedAndApplied)
{
    PALETTE_black = 0; PALETTE_white = 240; PALETTE_saturation = 100; PALETTE_shift = 30;
    std::vector<std::string> args = {"tandivo", "-genpal", "game.atr", "-black", "16", "-white", "255", "-xl", "-help"};
    std::vector<char *> argv;
    // argv points into the strings of args, so args must stay unchanged while argv is in use.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Log_Clear();
    int left = PALETTE_Setup(static_cast<int>(args.size()), argv.data());
    // Program name, game.atr, -xl and -help remain; the palette options and their values are
    // removed.
    ASSERT_EQ(left, 4);
    EXPECT_STREQ(argv[1], "game.atr");
    EXPECT_STREQ(argv[2], "-xl");
    EXPECT_STREQ(argv[3], "-help");
    std::string log = Log_Snapshot();
    EXPECT_LT(log.find("-palette <file>"), log.find("-colshift <num>"));
    // Generated from 0/240 then stretched to 16..255: black becomes 16.
    EXPECT_RGB(0x00, 16, 16, 16);
    EXPECT_RGB(0x0F, 255, 255, 255);
}

} // namespace
