// Whole-machine pictures: a demo-style program booted by the built-in OS and
// run through the headless runner, plain and artifacted; and an interlaced
// screenshot of a picture that changes every frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <png.h>
#include <string>
#include <vector>

#include "antic.h"
#include "atari.h"
#include "cpu.h"
#include "gtia.h"
#include "memory.h"
#include "palette.h"
#include "screenshot.h"
#include "testsupport.h"

TANDIVO_ASM_FIXTURE(video_demo)
TANDIVO_ASM_FIXTURE(video_flicker)

namespace {

constexpr int SHOT_WIDTH = 336, SHOT_HEIGHT = 240, SHOT_FIRST_BYTE = 24;

// A PNG's colour type and its rows, packed.
struct Png {
    int colorType = -1;
    std::vector<uint8_t> pixels;
};

Png decodePng(FILE *f)
{
    Png out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Png{};
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    if (png_get_image_width(png, info) == SHOT_WIDTH && png_get_image_height(png, info) == SHOT_HEIGHT) {
        out.colorType = png_get_color_type(png, info);
        png_bytepp rows = png_get_rows(png, info);
        std::size_t w = png_get_rowbytes(png, info);
        for (int y = 0; y < SHOT_HEIGHT; y++)
            out.pixels.insert(out.pixels.end(), rows[y], rows[y] + w);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

Png readPng(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return Png{};
    Png out = decodePng(f);
    std::fclose(f);
    return out;
}

// ---------------------------------------------------------------------------
// The demo program (tests/asm/video_demo.s) and the colours it sets.

constexpr uint8_t P0 = 0x1A, P1 = 0x6A;
constexpr uint8_t F0 = 0x36, F1 = 0x0C, F2 = 0x94, F3 = 0xC6, BK = 0x02;
// Hi-res pixels: COLPF2, lit ones with COLPF1's luminance.
constexpr uint8_t HI_DARK = F2, HI_LIT = (F2 & 0xF0) | (F1 & 0x0F);
// The DLI at the end of scanline s sets COLBK to BARS[s / 2] from the next line.
constexpr uint8_t bar(int dliScanline) { return static_cast<uint8_t>(((dliScanline / 2 * 8) & 0xF0) | 0x06); }

struct Spot {
    const char *what;
    int scanline, clock;
    uint8_t left, right;
};

class VideoMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::TempDir();
        prog = testsupport::WriteFile(dir, "demo.xex",
                                      std::vector<uint8_t>(asm_video_demo, asm_video_demo + asm_video_demo_size));
    }
    // Runs the demo with extra options; returns the raw frame.
    std::vector<uint8_t> run(const std::vector<std::string> &extra, const std::string &shot = "")
    {
        std::string dump = dir + "/frame.raw";
        std::vector<std::string> args = {"-emuos", "-xl", "-run", prog};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--frames", "60", "--frame-dump", dump});
        if (!shot.empty())
            args.insert(args.end(), {"--screenshot", shot});
        std::string out, err;
        EXPECT_EQ(testsupport::RunHeadless(args, &out, &err), 0) << err;
        return testsupport::ReadFile(dump);
    }
    static void check(const std::vector<uint8_t> &frame, const Spot &s)
    {
        std::size_t at = static_cast<std::size_t>(s.scanline - 8) * VIDEO_FRAME_WIDTH + 2 * s.clock;
        ASSERT_LT(at + 1, frame.size());
        EXPECT_EQ(frame[at], s.left) << s.what << " (scanline " << s.scanline << ", clock " << s.clock << ", left)";
        EXPECT_EQ(frame[at + 1], s.right) << s.what << " (scanline " << s.scanline << ", clock " << s.clock << ", right)";
    }
    std::string dir, prog;
};

TEST_F(VideoMachine, DemoProgramShowsItsModesPlayersAndDliBars)
{
    const Spot spots[] = {
        {"blank lines at the top", 20, 100, BK, BK},
        // Mode 2: character 1 lights two colour clocks, its inverse the other two.
        {"mode 2 left border", 33, 13, BK, BK},
        {"mode 2 character 1, lit", 33, 16, HI_LIT, HI_LIT},
        {"mode 2 character 1, dark", 33, 18, HI_DARK, HI_DARK},
        {"mode 2 inverse character, dark", 33, 56, HI_DARK, HI_DARK},
        {"mode 2 inverse character, lit", 33, 59, HI_LIT, HI_LIT},
        {"mode 2 blank character", 33, 120, HI_DARK, HI_DARK},
        // Mode 7: 8 clocks per character, the colour from bits 7-6.
        {"mode 7 COLPF0", 45, 16, F0, F0},
        {"mode 7 unlit half", 45, 20, BK, BK},
        {"mode 7 COLPF1", 45, 27, F1, F1},
        {"mode 7 COLPF2", 45, 32, F2, F2},
        {"mode 7 COLPF3", 45, 40, F3, F3},
        {"mode 7 blank character", 45, 100, BK, BK},
        // Mode E $1B: background, COLPF0, COLPF1, COLPF2 per clock; player 0
        // on clocks 64-71 and missile 0 on 128-129 above it.
        {"mode E background", 58, 36, BK, BK},
        {"mode E COLPF0", 58, 37, F0, F0},
        {"mode E COLPF1", 58, 38, F1, F1},
        {"mode E COLPF2", 58, 63, F2, F2},
        {"player 0 over COLPF0", 58, 65, P0, P0},
        {"player 0 over COLPF2", 58, 71, P0, P0},
        {"right of player 0", 58, 72, BK, BK},
        {"missile 0", 58, 128, P0, P0},
        {"missile 0, second clock", 58, 129, P0, P0},
        {"right of missile 0", 58, 130, F1, F1},
        {"player 0 ends with its data", 64, 65, BK, BK},
        // Player 1, double width at clock 96: $AA on 64-71, $FF on 72-79.
        {"player 1 $AA, first bit", 66, 97, P1, P1},
        {"player 1 $AA, second bit", 66, 98, BK, BK},
        {"player 1 $AA, seventh bit", 66, 108, P1, P1},
        {"player 1 $AA, last bit", 66, 111, BK, BK},
        // DLI bars from the line after each DLI.
        {"line of the first DLI", 71, 50, BK, BK},
        {"first bar, first line", 72, 20, bar(71), bar(71)},
        {"first bar", 75, 50, bar(71), bar(71)},
        {"player 1 over the first bar", 75, 104, P1, P1},
        {"right of player 1", 75, 112, bar(71), bar(71)},
        {"second bar", 84, 50, bar(79), bar(79)},
        {"third bar", 92, 50, bar(87), bar(87)},
        {"fourth bar in the mode F border", 100, 13, bar(95), bar(95)},
        // Mode F $CC: lit and dark colour clocks in turn.
        {"mode F lit", 100, 16, HI_LIT, HI_LIT},
        {"mode F dark", 100, 17, HI_DARK, HI_DARK},
        {"mode F lit, last byte", 100, 174, HI_LIT, HI_LIT},
        {"below the display list", 150, 100, bar(95), bar(95)},
    };
    std::string shot = dir + "/demo.png";
    std::vector<uint8_t> frame = run({}, shot);
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(VIDEO_FRAME_WIDTH * VIDEO_FRAME_HEIGHT));
    for (const auto &s : spots)
        check(frame, s);

    // The screenshot holds the visible part of the same frame.
    Png png = readPng(shot);
    ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png.pixels.size(), static_cast<std::size_t>(SHOT_WIDTH * SHOT_HEIGHT));
    for (int y = 0; y < SHOT_HEIGHT; y++)
        ASSERT_EQ(std::memcmp(png.pixels.data() + y * SHOT_WIDTH, frame.data() + y * VIDEO_FRAME_WIDTH + SHOT_FIRST_BYTE,
                              SHOT_WIDTH),
                  0)
            << "row " << y;
}

TEST_F(VideoMachine, ArtifactingOptionChangesOnlyLoneHiresPixels)
{
    // "-artif 1": the $CC run of mode F shows lit pairs of code 6/7 in
    // Blue/Brown 1 ($BB), while the text line has no lone half pixels.
    const Spot spots[] = {
        {"mode F lit pair", 100, 16, 0xBB, 0xBB},
        {"mode F dark pair", 100, 17, HI_DARK, HI_DARK},
        {"mode F lit pair, last byte", 100, 174, 0xBB, 0xBB},
        {"mode 2 character 1, lit", 33, 16, HI_LIT, HI_LIT},
        {"mode 2 inverse character, lit", 33, 59, HI_LIT, HI_LIT},
        {"mode E untouched", 58, 38, F1, F1},
        {"player 0 untouched", 58, 65, P0, P0},
    };
    std::vector<uint8_t> frame = run({"-artif", "1"});
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(VIDEO_FRAME_WIDTH * VIDEO_FRAME_HEIGHT));
    for (const auto &s : spots)
        check(frame, s);
}

// ---------------------------------------------------------------------------
// Interlaced screenshot

TEST(VideoInterlaced, ShotOfAlternatingBackgroundsAveragesBothColours)
{
    testsupport::BareMachine();
    ANTIC_UseDefaultFrame();
    char name[] = "test";
    char *argv[] = {name, nullptr};
    ANTIC_Setup(1, argv);
    GTIA_Setup();
    ANTIC_ColdReset();
    PALETTE_Generate(0, 240, 30);
    testsupport::LoadProgram(asm_video_flicker, asm_video_flicker_size, 0x2000);
    MEMORY_space[0xFFFA] = 0x03;
    MEMORY_space[0xFFFB] = 0x20;
    for (int i = 0; i < 3; i++)
        ANTIC_RunFrame(1);

    std::string path = testsupport::TempDir() + "/flicker.png";
    ASSERT_EQ(SCREENSHOT_Save(path.c_str(), true), 1);
    // GTIA keeps colour values without bit 0: $0F shows as $0E.
    uint32_t a = PALETTE_table[0x00], b = PALETTE_table[0x0E];
    ASSERT_NE(a, b);
    uint8_t expect[3];
    for (int c = 0; c < 3; c++)
        expect[c] = static_cast<uint8_t>((((a >> (16 - 8 * c)) & 0xFF) + ((b >> (16 - 8 * c)) & 0xFF)) / 2);
    Png png = readPng(path);
    ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    ASSERT_EQ(png.pixels.size(), static_cast<std::size_t>(SHOT_WIDTH * SHOT_HEIGHT * 3));
    for (int i = 0; i < SHOT_WIDTH * SHOT_HEIGHT; i++)
        ASSERT_EQ(std::memcmp(png.pixels.data() + 3 * i, expect, 3), 0)
            << "pixel " << i % SHOT_WIDTH << "," << i / SHOT_WIDTH << ": " << int(png.pixels[3 * i]) << " "
            << int(png.pixels[3 * i + 1]) << " " << int(png.pixels[3 * i + 2]);
}

}  // namespace
