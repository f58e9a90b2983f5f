// The stretch methods' pixel rules against hand-computed pictures, the
// blend table, the indicators and the pause text.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "antic.h"
#include "display.h"
#include "guisupport.h"
#include "hostsettings.h"
#include "settings.h"
#include "palette.h"
#include "sio.h"

namespace {

// A blend rule that is easy to follow by hand: the mean of the two values.
void meanBlend()
{
    // Integer division rounds down, so 15 and 20 would give 17. The table is global and keeps
    // these values after the test, so each smooth test calls this first instead of relying on what
    // ran before it.
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
            DISPLAY_blend[a][b] = static_cast<uint8_t>((a + b) / 2);
}

// Stretches a tightly packed w x h picture: the source pitch is w and the output pitch w * sx, so
// the result can be compared as one run of bytes without gaps.
std::vector<uint8_t> scale(const std::vector<uint8_t> &src, int w, int h, int sx, int sy, int method)
{
    // 0xEE occurs in none of the expected pictures, so a pixel that DISPLAY_Scale leaves unwritten
    // shows up as a mismatch.
    std::vector<uint8_t> out(static_cast<std::size_t>(w * sx * h * sy), 0xEE);
    DISPLAY_Scale(src.data(), w, w, h, out.data(), w * sx, sx, sy, method);
    return out;
}

} // namespace

TEST(Display, DimKeepsHueHalvesLuminance)
{
    // The high four bits are the hue and stay; the low four are halved, rounding down. 0x1E keeps
    // 1 and turns 14 into 7, giving 0x17; 0x0F turns 15 into 7.
    struct Case { uint8_t in, out; } cases[] = {{0x1E, 0x17}, {0x0F, 0x07}, {0x00, 0x00}, {0x94, 0x92}, {0xFF, 0xF7}};
    for (const Case &c : cases)
        EXPECT_EQ(DISPLAY_Dim(c.in), c.out) << std::hex << int(c.in);
}

TEST(Display, BlitEffectsMirrorThePicture)
{
    // 3 x 2 pixels:  1 2 3 / 4 5 6.
    const std::vector<uint32_t> picture = {1, 2, 3, 4, 5, 6};
    // Each row gives the state bits, the one effect expected from them, the picture afterwards and
    // whether presenting waits for the retrace. The wait goes with the no-tearing effect or with
    // SCREEN_VSYNC, which is no effect itself and leaves the picture alone.
    struct Case { int state; int effect; std::vector<uint32_t> shown; bool retrace; } cases[] = {
        {0, 0, {1, 2, 3, 4, 5, 6}, false},
        {SCREEN_FX_HFLIP, SCREEN_FX_HFLIP, {3, 2, 1, 6, 5, 4}, false},
        {SCREEN_FX_VFLIP, SCREEN_FX_VFLIP, {4, 5, 6, 1, 2, 3}, false},
        {SCREEN_FX_NOTEARING, SCREEN_FX_NOTEARING, {1, 2, 3, 4, 5, 6}, true},
        // The first set bit wins, in the order horizontal, vertical, no tearing.
        {SCREEN_FX_VFLIP | SCREEN_FX_HFLIP, SCREEN_FX_HFLIP, {3, 2, 1, 6, 5, 4}, false},
        {SCREEN_FX_NOTEARING | SCREEN_FX_VFLIP, SCREEN_FX_VFLIP, {4, 5, 6, 1, 2, 3}, false},
        {SCREEN_VSYNC, 0, {1, 2, 3, 4, 5, 6}, true},
    };
    for (const Case &c : cases) {
        // DISPLAY_ApplyEffect works in place, so each case starts from its own copy; otherwise one
        // case's flip would carry over into the next.
        std::vector<uint32_t> pixels = picture;
        EXPECT_EQ(DISPLAY_Effect(c.state), c.effect) << std::hex << c.state;
        DISPLAY_ApplyEffect(pixels.data(), 3, 2, c.state);
        EXPECT_EQ(pixels, c.shown) << std::hex << c.state;
        EXPECT_EQ(DISPLAY_WaitsForRetrace(c.state), c.retrace) << std::hex << c.state;
    }
    // An odd height keeps its middle row.
    std::vector<uint32_t> three = {1, 2, 3};
    // With three rows only the outer two change places: 1 and 3 swap, 2 stays.
    DISPLAY_ApplyEffect(three.data(), 1, 3, SCREEN_FX_VFLIP);
    EXPECT_EQ(three, (std::vector<uint32_t>{3, 2, 1}));
}

TEST(Display, NormalAndScanLines)
{
    const std::vector<uint8_t> src = {0x1E, 0x24};  // 2 x 1
    EXPECT_EQ(scale(src, 2, 1, 2, 2, STRETCH_NORMAL),
              (std::vector<uint8_t>{0x1E, 0x1E, 0x24, 0x24, 0x1E, 0x1E, 0x24, 0x24}));
    // The second output row is the first one dimmed as DISPLAY_Dim does it: 0x1E becomes 0x17 and
    // 0x24 becomes 0x22.
    EXPECT_EQ(scale(src, 2, 1, 2, 2, STRETCH_SCANLINES),
              (std::vector<uint8_t>{0x1E, 0x1E, 0x24, 0x24, 0x17, 0x17, 0x22, 0x22}));
    // 320x400: rows doubled only.
    EXPECT_EQ(scale(src, 2, 1, 1, 2, STRETCH_SCANLINES), (std::vector<uint8_t>{0x1E, 0x24, 0x17, 0x22}));
    // 1024x768: copy, copy, dimmed.
    std::vector<uint8_t> triple = scale({0x1E}, 1, 1, 3, 3, STRETCH_SCANLINES);
    // Of three output rows only the last is dimmed, so the picture keeps two thirds of its rows at
    // full brightness.
    EXPECT_EQ(triple, (std::vector<uint8_t>{0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x17, 0x17, 0x17}));
}

TEST(Display, SmoothTwiceOfOneLine)
{
    meanBlend();
    // One line of 4: row 0 = s, blends between; last column repeats; row 1 repeats row 0.
    std::vector<uint8_t> out = scale({10, 20, 40, 80}, 4, 1, 2, 2, STRETCH_SMOOTH);
    // Even columns are the source pixels and odd ones the mean of their neighbours: (10+20)/2 =
    // 15, (20+40)/2 = 30, (40+80)/2 = 60. The pixel 80 has no right neighbour and is doubled.
    const std::vector<uint8_t> row = {10, 15, 20, 30, 40, 60, 80, 80};
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), row);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.end()), row);
}

TEST(Display, SmoothTwiceOddRows)
{
    meanBlend();
    // 3 x 2 picture: odd row 1 lies between rows 0 and 2 of the output.
    std::vector<uint8_t> out = scale({0, 40, 80, 100, 140, 180}, 3, 2, 2, 2, STRETCH_SMOOTH);
    // Rows 0 and 2 are the two source lines blended across only: (0+40)/2 = 20 and (40+80)/2 = 60
    // here, (100+140)/2 = 120 and (140+180)/2 = 160 in row 2.
    const uint8_t row0[6] = {0, 20, 40, 60, 80, 80};
    const uint8_t row2[6] = {100, 120, 140, 160, 180, 180};
    // Even columns and columns 4k+3: vertical blends; 4k+1: the neighbours in
    // the row; the last column repeats its left neighbour.
    const uint8_t row1[6] = {50, 70, 90, 110, 130, 130};
    // Row 1 traced: column 0 is (0+100)/2 = 50, column 2 (40+140)/2 = 90, column 3 (60+160)/2 =
    // 110 and column 4 (80+180)/2 = 130. Column 1 takes its neighbours in the row, (50+90)/2 = 70,
    // and column 5 repeats 130.
    EXPECT_EQ(0, std::memcmp(out.data(), row0, 6));
    EXPECT_EQ(0, std::memcmp(out.data() + 6, row1, 6));
    EXPECT_EQ(0, std::memcmp(out.data() + 12, row2, 6));
    EXPECT_EQ(0, std::memcmp(out.data() + 18, row2, 6)) << "the last row repeats the row above";
}

TEST(Display, SmoothRowsAndThrice)
{
    meanBlend();
    // With one column per pixel only the rows are blended: (0+40)/2 = 20 and (100+60)/2 = 80 lie
    // between the two lines. The last line has nothing below it and is repeated.
    EXPECT_EQ(scale({0, 100, 40, 60}, 2, 2, 1, 2, STRETCH_SMOOTH),
              (std::vector<uint8_t>{0, 100, 20, 80, 40, 60, 40, 60}));
    // At three times, each pixel is followed by two equal blends with its right neighbour, so 0
    // and 60 give 0, 30, 30. The last pixel of a line fills all three of its columns.
    std::vector<uint8_t> out = scale({0, 60, 30, 90}, 2, 2, 3, 3, STRETCH_SMOOTH);
    const std::vector<uint8_t> r0 = {0, 30, 30, 60, 60, 60};
    const std::vector<uint8_t> r3 = {30, 60, 60, 90, 90, 90};
    // The third row of each group blends the lines above and below it, column by column: (0+30)/2
    // = 15, (30+60)/2 = 45, (60+90)/2 = 75.
    const std::vector<uint8_t> r2 = {15, 45, 45, 75, 75, 75};
    // An output row is 2 pixels times 3 columns, hence the step of 6 bytes.
    auto row = [&](int y) { return std::vector<uint8_t>(out.begin() + y * 6, out.begin() + y * 6 + 6); };
    EXPECT_EQ(row(0), r0);
    EXPECT_EQ(row(1), r0);
    EXPECT_EQ(row(2), r2);
    // The last source line fills rows 3 to 5 unblended, since no line follows it.
    EXPECT_EQ(row(3), r3);
    EXPECT_EQ(row(4), r3);
    EXPECT_EQ(row(5), r3);
}

TEST(Display, BlendTableFromPalette)
{
    // A grey ramp: the mean of two entries is an entry of its own.
    uint32_t palette[256];
    // Multiplying by 0x010101 puts i into red, green and blue alike, so entry i is the grey of
    // brightness i.
    for (int i = 0; i < 256; i++)
        palette[i] = static_cast<uint32_t>(i * 0x010101);
    DISPLAY_BuildBlendFrom(palette);
    EXPECT_EQ(DISPLAY_blend[0][4], 2);
    EXPECT_EQ(DISPLAY_blend[4][0], 2);
    // The mean 127.5 is rounded down to 127. Two equal entries blend to themselves, as 77 does
    // below.
    EXPECT_EQ(DISPLAY_blend[255][0], 127);
    EXPECT_EQ(DISPLAY_blend[77][77], 77);
    // Colours that no entry matches go to the nearest one.
    palette[0] = 0x000000;
    palette[1] = 0xFF0000;
    // Filling the rest with blue leaves black and red as the only near candidates. The blend
    // (127,0,0) is 127 away from black in the red channel and 128 away from red, so entry 0 wins
    // by one step.
    for (int i = 2; i < 256; i++)
        palette[i] = 0x0000FF;
    DISPLAY_BuildBlendFrom(palette);
    EXPECT_EQ(DISPLAY_blend[0][1], 0) << "(127,0,0) is nearer black than pure red";
}

TEST(Display, IndicatorsInTheBottomRightCorner)
{
    GuiTest_FreshSettings("display_indicators");
    g_screenState = SCREEN_WINDOWED | SCREEN_WINDOW_336x240;
    g_miscState |= MISC_SHOW_DRIVE_LED | MISC_SHOW_SECTOR;
    HostSettings_Apply();
    // 0x44 is none of the colours the indicators are expected to use, so an untouched pixel can be
    // told from a drawn one.
    std::vector<uint8_t> frame(DISPLAY_FRAME_BYTES, 0x44);
    // VIDEO_frame only borrows the vector's storage. It has to point at a live frame for every
    // DISPLAY_DrawIndicators call and is cleared again before the vector goes out of scope.
    VIDEO_frame = frame.data();
    SIO_activityDrive = 1;
    SIO_activityWrite = false;
    // Each draw uses up one count: the first leaves 1, the second 0, and the third finds 0 and
    // draws nothing.
    SIO_activityCountdown = 2;
    std::snprintf(SIO_sectorCounter, sizeof SIO_sectorCounter, "1: 27");
    DISPLAY_DrawIndicators();
    EXPECT_EQ(SIO_activityCountdown, 1);
    auto px = [&](int x, int y) { return frame[static_cast<std::size_t>(y * DISPLAY_FRAME_PITCH + x)]; };
    // Digit 1 in columns 355-359, lines 233-239: rows 0, 4, 12, 4, 4, 4, 0.
    const uint8_t one[7] = {0, 4, 12, 4, 4, 4, 0};
    // Bit 4 of a glyph row is the leftmost of the five columns. Row 2 is 12, binary 01100, so
    // columns 1 and 2 are 0x00 and the other three show the field colour 0xAC.
    for (int row = 0; row < 7; row++)
        for (int col = 0; col < 5; col++)
            EXPECT_EQ(px(355 + col, 233 + row), (one[row] & (0x10 >> col)) ? 0x00 : 0xAC) << row << "," << col;
    // Sector 27: "7" in columns 350-354, "2" in 345-349, on $88.
    EXPECT_EQ(px(350, 233), 0x88);
    EXPECT_EQ(px(351, 234), 0x00) << "top of the 7";
    EXPECT_EQ(px(346, 234), 0x00) << "top of the 2";
    EXPECT_EQ(px(344, 234), 0x44) << "nothing left of the counter";
    EXPECT_EQ(px(355, 232), 0x44) << "nothing above the cell";
    // While writing the field is $2B; at countdown 0 nothing is drawn.
    SIO_activityWrite = true;
    DISPLAY_DrawIndicators();
    EXPECT_EQ(px(355, 233), 0x2B);
    // Assigning the same size reuses the vector's storage, so VIDEO_frame stays valid while the
    // earlier drawing is wiped.
    frame.assign(frame.size(), 0x44);
    DISPLAY_DrawIndicators();
    EXPECT_EQ(px(355, 233), 0x44);
    VIDEO_frame = nullptr;
}

TEST(Display, PauseTextCentredOnRowZero)
{
    GuiTest_FreshSettings("display_pause");
    std::vector<uint8_t> frame(DISPLAY_FRAME_BYTES, 0x44);
    DISPLAY_DrawPauseText(frame.data());
    // "Paused (F9 to continue)" has 23 characters: first cell 8, at column 96.
    auto cellTouched = [&](int x) {
        // Looks down the eight text lines of one column; a single changed pixel is enough.
        for (int line = 0; line < 8; line++)
            if (frame[static_cast<std::size_t>(line * DISPLAY_FRAME_PITCH + x)] != 0x44)
                return true;
        return false;
    };
    // The text is 23 * 8 = 184 columns wide and so covers 96 to 279. The columns on both sides of
    // each edge are probed: 95 and 280 must be untouched.
    EXPECT_FALSE(cellTouched(95));
    EXPECT_TRUE(cellTouched(96));
    EXPECT_TRUE(cellTouched(96 + 23 * 8 - 1));
    EXPECT_FALSE(cellTouched(96 + 23 * 8));
    EXPECT_EQ(frame[8 * DISPLAY_FRAME_PITCH + 100], 0x44) << "only lines 0-7";
    // No pixel in the text's box may keep the fill 0x44, so the background is painted as well as
    // the letters and the text stays readable over any picture.
    for (int x = 96; x < 96 + 23 * 8; x++)
        for (int line = 0; line < 8; line++) {
            uint8_t c = frame[static_cast<std::size_t>(line * DISPLAY_FRAME_PITCH + x)];
            // ASSERT stops at the first wrong pixel, where EXPECT could report up to 184 * 8 =
            // 1472 of them.
            ASSERT_TRUE(c == 0x00 || c == 0xFF) << x << "," << line;
        }
}

TEST(Display, ModeGeometry)
{
    const DisplayMode &m200 = DISPLAY_ModeFor(SCREEN_FULLSCREEN | SCREEN_FULL_320x200);
    EXPECT_EQ(m200.srcX, 32);
    // The last column and line are inclusive: 32 + 320 - 1 = 351 and, below, 20 + 200 - 1 = 219.
    EXPECT_EQ(m200.srcX + m200.srcW - 1, 351);
    EXPECT_EQ(m200.srcY, 20);
    EXPECT_EQ(m200.srcY + m200.srcH - 1, 219);
    const DisplayMode &m300 = DISPLAY_ModeFor(SCREEN_FULLSCREEN | SCREEN_FULL_400x300);
    EXPECT_EQ(m300.srcW, 336);
    EXPECT_EQ(m300.dstX, 32);
    EXPECT_EQ(m300.dstY, 30);
    // The borders and the picture add up to the mode's width: 32 + 336 + 32 = 400.
    EXPECT_EQ(m300.width - m300.dstX - m300.srcW, 32) << "borders left and right";
    EXPECT_EQ(DISPLAY_ModeFor(SCREEN_WINDOWED | SCREEN_WINDOW_672x480).scaleX, 2);
    // The state can carry a window size and a full-screen size at once. SCREEN_WINDOWED decides
    // which of them counts, so this is 336 wide and not 1024.
    EXPECT_EQ(DISPLAY_ModeFor(SCREEN_WINDOWED | SCREEN_WINDOW_336x240 | SCREEN_FULL_1024x768).width, 336);
}

TEST(Display, ProbedRefreshRates)
{
    // The probe gets its rate from this host hook, so it must be set before DISPLAY_ProbeModes
    // runs. It is cleared at the end so that later tests don't see the 75.
    DISPLAY_host.screenRefreshRate = [] { return 75; };
    DISPLAY_ProbeModes();
    EXPECT_EQ(DISPLAY_usableModes & SCREEN_FULL_640x480, SCREEN_FULL_640x480);
    // -1 is neither a rate nor the terminator, so it marks the slots that were never written.
    int rates[4] = {-1, -1, -1, -1};
    DISPLAY_GetRefreshRates(SCREEN_FULL_640x480, rates, 4);
    EXPECT_EQ(rates[0], 75);
    EXPECT_EQ(rates[1], 0);
    EXPECT_EQ(rates[2], -1);   // nothing past the terminator

    int one[1] = {-1};
    // The count includes the terminator: with room for one value the 75 is dropped and only the 0
    // is stored.
    DISPLAY_GetRefreshRates(SCREEN_FULL_640x480, one, 1);
    EXPECT_EQ(one[0], 0);      // a full destination still ends with 0
    int unknown[2] = {-1, -1};
    // For a bit that belongs to no mode the destination is left as it was, without even a
    // terminator.
    DISPLAY_GetRefreshRates(0x40000000, unknown, 2);
    EXPECT_EQ(unknown[0], -1);
    DISPLAY_host.screenRefreshRate = nullptr;
}

TEST(Display, PictureRectKeepsTheMachinesShape)
{
    const DisplayMode &small = DISPLAY_ModeFor(SCREEN_WINDOWED | SCREEN_WINDOW_336x240);
    const DisplayMode &full640 = DISPLAY_ModeFor(SCREEN_FULLSCREEN | SCREEN_FULL_640x480);
    // This mode doubles lines but not columns. Counting all 400 lines would make its picture
    // taller than wide, while the table expects 1000 x 601.
    const DisplayMode &tall = DISPLAY_ModeFor(SCREEN_FULLSCREEN | SCREEN_FULL_320x400);
    struct Case {
        const char *name;
        int w, h;
        const DisplayMode &mode;
        // The machine's pixels aren't square: the expected sizes make them about 1.039 times as
        // wide as high for PAL and 0.857 for NTSC. For 336 x 240 NTSC in 1920 x 1080 the scale is
        // 1080/240 = 4.5, and 336 * 4.5 * 0.857 gives 1296.
        bool pal;
        int scaling;
        // The space left over is split evenly and rounded down: (1600 - 1143) / 2 = 228.5 places
        // the picture at 228.
        DisplayRect want;
    } cases[] = {
        {"preset size shows the output 1:1", 336, 240, small, true, SCALING_INTEGER, {0, 0, 336, 240}},
        {"NTSC preset size too", 336, 240, small, false, SCALING_INTEGER, {0, 0, 336, 240}},
        {"two multiples, centred", 1000, 700, small, true, SCALING_INTEGER, {164, 110, 672, 480}},
        // Three lines would need three columns (2.57 rounded), too wide for 1000.
        {"NTSC drops to the multiple that fits across", 1000, 740, small, false, SCALING_INTEGER, {164, 130, 672, 480}},
        {"smaller than one multiple fits instead", 300, 200, small, true, SCALING_INTEGER, {4, 0, 291, 200}},
        {"PAL full screen fit", 1600, 1000, full640, true, SCALING_FIT, {107, 0, 1386, 1000}},
        {"NTSC full screen fit is narrower", 1600, 1000, full640, false, SCALING_FIT, {228, 0, 1143, 1000}},
        {"wide screen", 1920, 1080, small, false, SCALING_FIT, {312, 0, 1296, 1080}},
        {"tall view: bars above and below", 800, 1000, small, true, SCALING_FIT, {0, 225, 800, 550}},
        {"doubled lines count once", 1000, 1000, tall, true, SCALING_FIT, {0, 199, 1000, 601}},
        {"stretch fills the view", 1000, 700, small, false, SCALING_STRETCH, {0, 0, 1000, 700}},
        {"an empty view gets one pixel", 0, 0, small, true, SCALING_FIT, {0, 0, 1, 1}},
    };
    for (const Case &c : cases) {
        const DisplayRect r = DISPLAY_PictureRect(c.w, c.h, c.mode, c.pal, c.scaling);
        EXPECT_EQ(r, c.want) << c.name << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
}

TEST(Display, PresentedPictureMatchesTheStretchRules)
{
    // Every mode and method: the host picture is the stretched colour values
    // through the palette, borders in colour 0.
    GuiTest_FreshSettings("display_present");
    // Empties the host hooks. This comes after GuiTest_FreshSettings because that call installs
    // the application's hooks.
    DISPLAY_host = {};
    uint32_t palette[256];
    std::memcpy(palette, PALETTE_table, sizeof palette);
    // The lowest byte is 3 * i + 0x60 modulo 256 and differs for every i, so a wrong index always
    // gives a wrong colour. Entry 0 is 0x405060 and not black, which makes the borders checkable
    // too. High entries overflow 24 bits, so the comparison masks them.
    for (int i = 0; i < 256; i++)
        PALETTE_table[i] = 0x010203u * static_cast<uint32_t>(i) + 0x405060u;
    for (const DisplayMode &m : DISPLAY_modes) {
        for (int method : {STRETCH_NORMAL, STRETCH_SCANLINES, STRETCH_SMOOTH}) {
            SCOPED_TRACE(std::string(m.name) + " method " + std::to_string(method));
            // Bits from SCREEN_WINDOW_336x240 upwards are window sizes, the lower ones full-screen
            // sizes. The other group gets a fixed size so that the state is complete either way.
            g_screenState = m.bit | (m.bit >= SCREEN_WINDOW_336x240 ? SCREEN_WINDOWED | SCREEN_FULL_640x480
                                                                     : SCREEN_FULLSCREEN | SCREEN_WINDOW_336x240);
            g_screenStretchMode = method;
            HostSettings_Apply();
            ASSERT_TRUE(DISPLAY_Setup(true));
            // The values step by 7 along a row with 3 more for each new row, wrapping at 256, so
            // neighbours differ and a shifted or skipped pixel shows.
            for (int i = 0; i < DISPLAY_FRAME_BYTES; i++)
                DISPLAY_shown[i] = static_cast<uint8_t>(i * 7 + i / DISPLAY_FRAME_PITCH * 3);
            DISPLAY_Present();
            // The zeros stand for the borders: DISPLAY_Scale fills only the part starting at dstX,
            // dstY, and what it leaves is looked up as colour 0.
            std::vector<uint8_t> values(static_cast<std::size_t>(m.width * m.height), 0);
            DISPLAY_Scale(DISPLAY_shown + m.srcY * DISPLAY_FRAME_PITCH + m.srcX, DISPLAY_FRAME_PITCH, m.srcW, m.srcH,
                          values.data() + m.dstY * m.width + m.dstX, m.width, m.scaleX, m.scaleY, method);
            int wrong = 0, first = -1;
            // Mismatches are counted and reported once per mode and method instead of once per
            // pixel. wrong++ runs only on a mismatch and is 0 just for the first, whose position
            // is kept for the message.
            for (std::size_t i = 0; i < values.size(); i++)
                if (DISPLAY_output[i] != (0xFF000000u | (PALETTE_table[values[i]] & 0xFFFFFF)) && wrong++ == 0)
                    first = static_cast<int>(i);
            EXPECT_EQ(wrong, 0) << "first at " << first % m.width << "," << first / m.width;
        }
    }
    // The palette is global, so the saved colours go back for the tests that follow.
    std::memcpy(PALETTE_table, palette, sizeof palette);
}
