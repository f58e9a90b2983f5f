// Screenshot files: format choice, PCX run coding, PNG contents, name proposal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <png.h>
#include <string>
#include <vector>

#include "antic.h"
#include "palette.h"
#include "screenshot.h"
#include "testsupport.h"

namespace {

// The tests draw into a frame of their own that VIDEO_frame points to. The vector must keep its
// size during a test, and TearDown has to put the old pointer back before the vector is destroyed.
class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame.assign(VIDEO_FRAME_WIDTH * 256, 0);
        saved = VIDEO_frame;
        VIDEO_frame = frame.data();
        PALETTE_Generate(0, 240, 30);
        dir = testsupport::TempDir();
    }
    void TearDown() override { VIDEO_frame = saved; }
    // The visible picture starts 24 columns into the frame, so x from 0 to 335 maps to frame
    // columns 24 to 359.
    uint8_t &pixel(int x, int y) { return frame[y * VIDEO_FRAME_WIDTH + 24 + x]; }
    std::vector<uint8_t> read(const std::string &path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    std::vector<uint8_t> frame;
    uint8_t *saved = nullptr;
    std::string dir;
};

TEST_F(ScreenshotTest, FormatFollowsTheExtensionInAnyCase)
{
    EXPECT_EQ(SCREENSHOT_Save((dir + "/a.PCX").c_str(), false), 1);
    // A PCX file starts with the byte 10, and a PNG file has 'P' as its second byte, so the
    // contents are checked and not just the name.
    EXPECT_EQ(read(dir + "/a.PCX")[0], 10);
    EXPECT_EQ(SCREENSHOT_Save((dir + "/b.Png").c_str(), false), 1);
    EXPECT_EQ(read(dir + "/b.Png")[1], 'P');
    EXPECT_EQ(SCREENSHOT_Save((dir + "/c.bmp").c_str(), false), 0);
    EXPECT_EQ(SCREENSHOT_Save((dir + "/no/such/dir.png").c_str(), false), 0);
}

TEST_F(ScreenshotTest, PcxHeaderAndRunCoding)
{
    for (int x = 0; x < 336; x++)
        pixel(x, 0) = 0x10;                   // line 0: one colour
    // Values from 0xC0 up look like run counts in PCX. A single 0xC4 therefore has to be written
    // as a run of one, 0xC1 0xC4.
    pixel(5, 1) = 0xC4;                       // line 1: a lone high byte
    std::string path = dir + "/shot.pcx";
    ASSERT_EQ(SCREENSHOT_Save(path.c_str(), false), 1);
    std::vector<uint8_t> d = read(path);
    // The 128-byte header and the 769-byte palette trailer are the least a file can hold. The
    // indexing below relies on it.
    ASSERT_GE(d.size(), 128u + 769u);
    // The last column is 335, stored low byte first as 79, 1 (256 + 79), and the last line is 239.
    const uint8_t header[] = {10, 5, 1, 8, 0, 0, 0, 0, 79, 1, 239, 0};
    EXPECT_EQ(std::memcmp(d.data(), header, sizeof header), 0);
    EXPECT_EQ(d[65], 1);
    EXPECT_EQ(d[66] | (d[67] << 8), 336);
    EXPECT_EQ(d[68], 1);
    EXPECT_EQ(d[70] | (d[71] << 8), 336);
    EXPECT_EQ(d[72] | (d[73] << 8), 240);

    // A run holds at most 63 pixels, so 336 becomes five runs of 63 and one of 21. The count byte
    // is 0xC0 plus the length: 0xFF for 63 and 0xD5 for 21.
    const std::vector<uint8_t> line0 = {0xFF, 0x10, 0xFF, 0x10, 0xFF, 0x10, 0xFF, 0x10, 0xFF, 0x10, 0xD5, 0x10};
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 128, d.begin() + 128 + 12), line0);
    // Line 1: five zeros, $C1 $C4, then 330 zeros as 5 x 63 + 15.
    const std::vector<uint8_t> line1 = {0xC5, 0x00, 0xC1, 0xC4, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                        0xFF, 0x00, 0xFF, 0x00, 0xCF, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 140, d.begin() + 140 + 16), line1);
    // Palette trailer.
    std::size_t p = d.size() - 769;
    // The marker 12 comes before 256 colours of three bytes each, 1 + 768 = 769 in all. Colour
    // 0x1F thus has its red at p + 94 and its blue at p + 96.
    EXPECT_EQ(d[p], 12);
    EXPECT_EQ(d[p + 1 + 0x1F * 3], 255);
    EXPECT_EQ(d[p + 1 + 0x1F * 3 + 2], 92);
}

std::vector<uint8_t> decodePng(FILE *f, int &colorType, std::vector<png_color> &palette)
{
    std::vector<uint8_t> pixels;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here with a non-zero value. The structures are then
    // freed and the caller gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_init_io(png, f);
    // No transform is applied, so the rows hold palette indices and not expanded colours.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    colorType = png_get_color_type(png, info);
    png_colorp plte = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &plte, &count))
        palette.assign(plte, plte + count);
    // The rows and the palette belong to the libpng structures, so both are copied out before
    // those are destroyed.
    png_bytepp rows = png_get_rows(png, info);
    std::size_t w = png_get_rowbytes(png, info);
    for (unsigned y = 0; y < png_get_image_height(png, info); y++)
        pixels.insert(pixels.end(), rows[y], rows[y] + w);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

std::vector<uint8_t> readPng(const std::string &path, int &colorType, std::vector<png_color> &palette)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::vector<uint8_t> pixels = decodePng(f, colorType, palette);
    // The file is closed here and not in decodePng, so it is also closed after a decoding error.
    std::fclose(f);
    return pixels;
}

TEST_F(ScreenshotTest, PngHoldsTheVisiblePictureAndPalette)
{
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 336; x++)
            pixel(x, y) = static_cast<uint8_t>(x ^ y);
    // Column 0 lies left of the visible part. The comparison below would show a picture that
    // started there.
    frame[0] = 0x99;                          // outside the visible columns
    std::string path = dir + "/shot.png";
    ASSERT_EQ(SCREENSHOT_Save(path.c_str(), false), 1);
    int type = -1;
    std::vector<png_color> plte;
    std::vector<uint8_t> px = readPng(path, type, plte);
    ASSERT_EQ(px.size(), 336u * 240u);
    EXPECT_EQ(type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(plte.size(), 256u);
    for (int y = 0; y < 240; y += 37)
        for (int x = 0; x < 336; x += 41)
            ASSERT_EQ(px[y * 336 + x], pixel(x, y)) << x << "," << y;
    for (int i = 0; i < 256; i++)
        ASSERT_EQ((plte[i].red << 16) | (plte[i].green << 8) | plte[i].blue, int(PALETTE_table[i])) << i;
}

TEST_F(ScreenshotTest, FreeNameSkipsExistingFiles)
{
    char name[SCREENSHOT_NAME_MAX];
    SCREENSHOT_FindFreeName(name, dir.c_str());
    EXPECT_STREQ(name, "atari000.png");
    // Takes the numbers 000 to 004, so 005 is the first one free.
    for (int i = 0; i < 5; i++) {
        char existing[32];
        std::snprintf(existing, sizeof existing, "atari%03d.png", i);
        testsupport::WriteFile(dir, existing, {0});
    }
    SCREENSHOT_FindFreeName(name, dir.c_str());
    EXPECT_STREQ(name, "atari005.png");
}

} // namespace
