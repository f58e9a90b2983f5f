/*
 * Turns the emulated frame, one colour value per byte, into a host picture of 32-bit pixels.
 * DISPLAY_Setup settles the mode bits, sizes the output and must succeed before DISPLAY_Present
 * does anything. Presenting picks up a changed palette, cuts the mode's source rectangle out of
 * DISPLAY_shown, stretches it into DISPLAY_output, applies the mirror effect and then calls the
 * host. Digits and the pause text are written into the frame itself as colour values, so they are
 * stretched with the picture. The colour tables and the last settings are kept in `s`, which has
 * no lock of its own.
 */
#include "display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "antic.h"
#include "atari.h"
#include "flags.h"
#include "options.h"
#include "sio.h"
#include "log.h"
#include "memory.h"
#include "pacing.h"
#include "palette.h"
#include "stringids.h"
#include "stringtable.h"
#include "video.h"

// DISPLAY_ModeFor indexes this table by position: rows 0 to 9 are full screen, row 6 is the
// fallback, rows 10 and 11 are the windows. The destination offsets centre the scaled picture: at
// 1024x768, 336 * 3 = 1008 leaves 16 columns, so x is 8, and 240 * 3 = 720 leaves 48 lines, so y
// is 24.
const DisplayMode DISPLAY_modes[12] = {
    // bit                   w     h    src x, y, w, h     dst      scale
    {SCREEN_FULL_320x200, 320, 200, 32, 20, 320, 200, 0, 0, 1, 1, "320x200"},
    {SCREEN_FULL_320x240, 320, 240, 32, 0, 320, 240, 0, 0, 1, 1, "320x240"},
    {SCREEN_FULL_320x400, 320, 400, 32, 20, 320, 200, 0, 0, 1, 2, "320x400"},
    {SCREEN_FULL_400x300, 400, 300, 24, 0, 336, 240, 32, 30, 1, 1, "400x300"},
    {SCREEN_FULL_512x384, 512, 384, 24, 0, 336, 240, 88, 72, 1, 1, "512x384"},
    {SCREEN_FULL_640x400, 640, 400, 32, 20, 320, 200, 0, 0, 2, 2, "640x400"},
    {SCREEN_FULL_640x480, 640, 480, 32, 0, 320, 240, 0, 0, 2, 2, "640x480"},
    {SCREEN_FULL_720x480, 720, 480, 24, 0, 336, 240, 24, 0, 2, 2, "720x480"},
    {SCREEN_FULL_800x600, 800, 600, 24, 0, 336, 240, 64, 60, 2, 2, "800x600"},
    {SCREEN_FULL_1024x768, 1024, 768, 24, 0, 336, 240, 8, 24, 3, 3, "1024x768"},
    {SCREEN_WINDOW_336x240, 336, 240, 24, 0, 336, 240, 0, 0, 1, 1, "336x240 window"},
    {SCREEN_WINDOW_672x480, 672, 480, 24, 0, 336, 240, 0, 0, 2, 2, "672x480 window"},
};

// The three pointers are null until the first DISPLAY_Setup. DISPLAY_shown owns nothing, it points
// at one of the two buffers.
uint8_t *DISPLAY_bufferA;
uint8_t *DISPLAY_bufferB;
uint8_t *DISPLAY_shown;
std::vector<uint32_t> DISPLAY_output;
int DISPLAY_outWidth, DISPLAY_outHeight;
DisplayHost DISPLAY_host;
// For two colour values, the colour value whose palette entry lies nearest their average. It is
// symmetric and fits just the palette it was built from, which s.blendValid tracks.
uint8_t DISPLAY_blend[256][256];

namespace {

constexpr int COMPACT_MODES = SCREEN_FULL_320x200 | SCREEN_FULL_320x240 | SCREEN_FULL_320x400 | SCREEN_FULL_400x300;
constexpr int CLASS_B_MODES = SCREEN_FULL_320x200 | SCREEN_FULL_320x240 | SCREEN_FULL_320x400 |
                              SCREEN_FULL_640x400 | SCREEN_FULL_640x480 | SCREEN_FULL_720x480;
constexpr int CLASS_C_MODES = SCREEN_FULL_320x400 | SCREEN_FULL_640x400 | SCREEN_FULL_640x480 |
                              SCREEN_FULL_720x480 | SCREEN_FULL_800x600 | SCREEN_FULL_1024x768;

// Digits 0-9, seven rows of five bits, bit 4 leftmost.
constexpr uint8_t DIGIT_GLYPHS[10][7] = {
    {0, 4, 10, 10, 10, 4, 0}, {0, 4, 12, 4, 4, 4, 0},  {0, 12, 2, 4, 8, 14, 0}, {0, 12, 2, 4, 2, 12, 0},
    {0, 2, 6, 10, 14, 2, 0},  {0, 14, 8, 14, 2, 12, 0}, {0, 4, 8, 12, 10, 4, 0}, {0, 14, 2, 4, 4, 4, 0},
    {0, 4, 10, 4, 10, 4, 0},  {0, 4, 10, 6, 2, 4, 0},
};

constexpr uint8_t LED_WRITE_FIELD = 0x2B;
constexpr uint8_t LED_READ_FIELD = 0xAC;
constexpr uint8_t SECTOR_FIELD = 0x88;
constexpr int POINTER_FRAMES = 50;
constexpr int POINTER_FRAMES_CAPTURED = 10;

struct DisplayLocals {
    bool allocated = false;
    bool setUp = false;
    // Holds the settled state, derived bits included, so an unchanged option word compares equal
    // on the next set-up.
    int lastScreenState = -1;
    int lastStretch = -1;
    uint32_t colours[256] = {};   // $FFRRGGBB by colour value
    // The palette that `colours` was made from. Comparing it with PALETTE_table is how a palette
    // change is noticed.
    uint32_t paletteCopy[256] = {};
    bool blendValid = false;
    std::vector<uint8_t> stretch; // the picture in colour values, output size
    // Above 0 while a normally hidden pointer is being shown for a while.
    int pointerCountdown = 0;
};
DisplayLocals s;

void replicateRow(const uint8_t *src, int w, uint8_t *dst, int scaleX)
{
    if (scaleX == 1) {
        std::memcpy(dst, src, w);
        return;
    }
    for (int x = 0; x < w; x++)
        for (int k = 0; k < scaleX; k++)
            *dst++ = src[x];
}

// Doubles both ways by blending. Source pixels land on even rows and even columns, and the gaps
// are filled from their neighbours. For a row of two pixels p, q the even output row is p,
// blend(p,q), q, q.
void smooth2x(const uint8_t *src, int srcPitch, int w, int h, uint8_t *dst, int dstPitch)
{
    const int W = 2 * w;
    for (int y = 0; y < h; y++) {
        const uint8_t *s0 = src + y * srcPitch;
        uint8_t *r = dst + 2 * y * dstPitch;
        for (int x = 0; x < w - 1; x++) {
            r[2 * x] = s0[x];
            r[2 * x + 1] = DISPLAY_blend[s0[x]][s0[x + 1]];
        }
        // The last pixel has no right neighbour to blend with, so it is repeated.
        r[W - 2] = r[W - 1] = s0[w - 1];
    }
    // Runs after the even rows are complete, because each odd row reads the even row below it as
    // well as the one above.
    for (int y = 0; y < h - 1; y++) {
        const uint8_t *a = dst + 2 * y * dstPitch;
        const uint8_t *b = a + 2 * dstPitch;
        uint8_t *r = dst + (2 * y + 1) * dstPitch;
        for (int c = 0; c < W; c += 2)
            r[c] = DISPLAY_blend[a[c]][b[c]];
        // Columns 3, 7, 11 blend the horizontal blends above and below, while columns 1, 5, 9
        // blend their left and right neighbours in this row. The latter must come after the even
        // columns, which they read.
        for (int c = 3; c < W; c += 4)
            r[c] = DISPLAY_blend[a[c]][b[c]];
        for (int c = 1; c < W - 1; c += 4)
            r[c] = DISPLAY_blend[r[c - 1]][r[c + 1]];
        r[W - 1] = r[W - 2];
    }
    // The bottom row has no even row beneath it, so it repeats the one above.
    std::memcpy(dst + (2 * h - 1) * dstPitch, dst + (2 * h - 2) * dstPitch, W);
}

// Doubles the height alone, as the 320x400 mode needs: source rows go to even rows, and each odd
// row blends the two around it.
void smoothRows(const uint8_t *src, int srcPitch, int w, int h, uint8_t *dst, int dstPitch)
{
    for (int y = 0; y < h; y++)
        std::memcpy(dst + 2 * y * dstPitch, src + y * srcPitch, w);
    for (int y = 0; y < h - 1; y++) {
        const uint8_t *a = dst + 2 * y * dstPitch;
        const uint8_t *b = a + 2 * dstPitch;
        uint8_t *r = dst + (2 * y + 1) * dstPitch;
        for (int x = 0; x < w; x++)
            r[x] = DISPLAY_blend[a[x]][b[x]];
    }
    std::memcpy(dst + (2 * h - 1) * dstPitch, dst + (2 * h - 2) * dstPitch, w);
}

// Triples both ways. Of each group of three columns the first is the source pixel and the other
// two share its blend with the next pixel. Rows 3y and 3y+1 are equal, and row 3y+2 blends row 3y
// with row 3y+3.
void smooth3x(const uint8_t *src, int srcPitch, int w, int h, uint8_t *dst, int dstPitch)
{
    const int W = 3 * w;
    for (int y = 0; y < h; y++) {
        const uint8_t *s0 = src + y * srcPitch;
        uint8_t *r = dst + 3 * y * dstPitch;
        for (int x = 0; x < w - 1; x++) {
            r[3 * x] = s0[x];
            r[3 * x + 1] = r[3 * x + 2] = DISPLAY_blend[s0[x]][s0[x + 1]];
        }
        r[W - 3] = r[W - 2] = r[W - 1] = s0[w - 1];
        std::memcpy(r + dstPitch, r, W);
    }
    for (int y = 0; y < h - 1; y++) {
        const uint8_t *a = dst + 3 * y * dstPitch;
        const uint8_t *b = a + 3 * dstPitch;
        uint8_t *r = dst + (3 * y + 2) * dstPitch;
        for (int c = 0; c < W; c++)
            r[c] = DISPLAY_blend[a[c]][b[c]];
    }
    // The last blended row would need a source row below the picture, so it copies row 3h-3
    // instead.
    std::memcpy(dst + (3 * h - 1) * dstPitch, dst + (3 * h - 3) * dstPitch, W);
}

void convert(const uint8_t *src, int count, uint32_t *dst)
{
    for (int i = 0; i < count; i++)
        dst[i] = s.colours[src[i]];
}

void allocate()
{
    if (s.allocated)
        return;
    // The trailing parentheses zero the memory, so the first picture is colour value 0 throughout.
    // Later calls return above and keep the same buffers.
    DISPLAY_bufferA = new uint8_t[DISPLAY_FRAME_BYTES]();
    DISPLAY_bufferB = new uint8_t[DISPLAY_FRAME_BYTES]();
    DISPLAY_shown = DISPLAY_bufferA;
    VIDEO_frame = DISPLAY_bufferA;
    s.allocated = true;
}

// Renders the shown buffer by the current mode and method into the output.
void render(const uint8_t *frame)
{
    const DisplayMode &m = DISPLAY_ModeFor(HOST_options.screenState);
    int method = HOST_options.screenStretchMode;
    // The method is read afresh for each picture and may have become smooth since the last set-up,
    // so the table is built here if it is still missing.
    if (method == STRETCH_SMOOTH && !s.blendValid)
        DISPLAY_BuildBlendTable(false);
    const int W = DISPLAY_outWidth;
    if (method == STRETCH_SMOOTH) {
        // Smooth blending yields colour values, so the picture is built in s.stretch and converted
        // as a whole. Zero in the margins becomes s.colours[0], the same border the direct path
        // below fills in.
        std::fill(s.stretch.begin(), s.stretch.end(), 0);
        DISPLAY_Scale(frame + m.srcY * DISPLAY_FRAME_PITCH + m.srcX, DISPLAY_FRAME_PITCH, m.srcW, m.srcH,
                      s.stretch.data() + m.dstY * W + m.dstX, W, m.scaleX, m.scaleY, method);
        convert(s.stretch.data(), W * DISPLAY_outHeight, DISPLAY_output.data());
        DISPLAY_ApplyEffect(DISPLAY_output.data(), W, DISPLAY_outHeight, HOST_options.screenState);
        return;
    }
    // Plain copies and scan lines: each source pixel converted once and its
    // host pixel repeated, the same picture as stretching the colour values
    // first, at a fraction of the work.
    uint32_t *out = DISPLAY_output.data();
    // Filling is needed just where the picture leaves a margin: 640x480 is covered exactly by 320
    // * 2 by 240 * 2, while 400x300 has borders around 336 by 240.
    if (m.dstX || m.dstY || m.srcW * m.scaleX != W || m.srcH * m.scaleY != DISPLAY_outHeight)
        std::fill(DISPLAY_output.begin(), DISPLAY_output.end(), s.colours[0]);
    const int across = m.srcW * m.scaleX;
    for (int y = 0; y < m.srcH; y++) {
        const uint8_t *src = frame + (m.srcY + y) * DISPLAY_FRAME_PITCH + m.srcX;
        uint32_t *row = out + (m.dstY + y * m.scaleY) * W + m.dstX;
        uint32_t *p = row;
        if (m.scaleX == 2) {
            // The common doubled window: one 64-bit store per source pixel.
            for (int x = 0; x < m.srcW; x++) {
                const uint64_t c = s.colours[src[x]];
                // Both halves hold the same pixel, so byte order does not matter, and memcpy puts
                // no alignment demand on the row pointer.
                const uint64_t pair = c | c << 32;
                std::memcpy(p + 2 * x, &pair, sizeof pair);
            }
        } else {
            for (int x = 0; x < m.srcW; x++) {
                const uint32_t c = s.colours[src[x]];
                for (int k = 0; k < m.scaleX; k++)
                    *p++ = c;
            }
        }
        // Row 0 of each group is already drawn. With scan lines the last repeat is dimmed: at
        // scale 3 rows 0 and 1 are full and row 2 is dark. At vertical scale 1 this loop does not
        // run and nothing is dimmed.
        for (int k = 1; k < m.scaleY; k++) {
            uint32_t *copy = row + k * W;
            if (method == STRETCH_SCANLINES && k == m.scaleY - 1) {
                for (int x = 0; x < m.srcW; x++) {
                    const uint32_t c = s.colours[DISPLAY_Dim(src[x])];
                    for (int j = 0; j < m.scaleX; j++)
                        *copy++ = c;
                }
            } else {
                std::memcpy(copy, row, static_cast<std::size_t>(across) * sizeof *row);
            }
        }
    }
    DISPLAY_ApplyEffect(DISPLAY_output.data(), W, DISPLAY_outHeight, HOST_options.screenState);
}

// Compares the 256 entries on each call, so code that writes PALETTE_table need not announce it.
// The next DISPLAY_Present finds the change.
bool paletteChanged() { return std::memcmp(s.paletteCopy, PALETTE_table, sizeof s.paletteCopy) != 0; }

} // namespace

// In full screen the first matching bit in table order wins, and 640x480 is used when none is set.
// In a window the larger size wins if both size bits are set.
const DisplayMode &DISPLAY_ModeFor(int state)
{
    if (state & SCREEN_FULLSCREEN) {
        for (int i = 0; i < 10; i++)
            if (state & DISPLAY_modes[i].bit)
                return DISPLAY_modes[i];
        return DISPLAY_modes[6];
    }
    return DISPLAY_modes[(state & SCREEN_WINDOW_672x480) ? 11 : 10];
}

int DISPLAY_Effect(int state)
{
    for (int effect : {SCREEN_FX_HFLIP, SCREEN_FX_VFLIP, SCREEN_FX_NOTEARING})
        if (state & effect)
            return effect;
    return 0;
}

void DISPLAY_ApplyEffect(uint32_t *pixels, int width, int height, int state)
{
    const int effect = DISPLAY_Effect(state);
    if (effect == SCREEN_FX_HFLIP) {
        for (int y = 0; y < height; y++)
            std::reverse(pixels + y * width, pixels + (y + 1) * width);
    } else if (effect == SCREEN_FX_VFLIP) {
        // Swaps row y with row height-1-y for the upper half. Going over the whole height would
        // swap each pair back. The middle row of an odd height stays where it is.
        for (int y = 0; y < height / 2; y++)
            std::swap_ranges(pixels + y * width, pixels + (y + 1) * width, pixels + (height - 1 - y) * width);
    }
}

bool DISPLAY_WaitsForRetrace(int state)
{
    return (state & SCREEN_VSYNC) || DISPLAY_Effect(state) == SCREEN_FX_NOTEARING;
}

// Keeps the hue in the high nibble and halves the luminance in the low one: 0x2E becomes 0x27. The
// 0x07 mask drops the hue bit that the shift moves down into the low nibble.
uint8_t DISPLAY_Dim(uint8_t c) { return static_cast<uint8_t>((c & 0xF0) | ((c >> 1) & 0x07)); }

// Searches the whole palette for the entry nearest each pair's average, by squared RGB distance.
// There are 32640 pairs with up to 256 candidates each, over eight million comparisons, which is
// why callers keep the result until the palette changes.
void DISPLAY_BuildBlendFrom(const uint32_t *palette)
{
    for (int a = 0; a < 256; a++) {
        DISPLAY_blend[a][a] = static_cast<uint8_t>(a);
        for (int b = a + 1; b < 256; b++) {
            int r = (((palette[a] >> 16) & 0xFF) + ((palette[b] >> 16) & 0xFF)) / 2;
            int g = (((palette[a] >> 8) & 0xFF) + ((palette[b] >> 8) & 0xFF)) / 2;
            int bl = ((palette[a] & 0xFF) + (palette[b] & 0xFF)) / 2;
            int best = 0, bestDistance = 1 << 30;
            // Stops early on an exact match. The strict comparison below gives a tie to the lowest
            // colour value.
            for (int c = 0; c < 256 && bestDistance; c++) {
                int dr = static_cast<int>((palette[c] >> 16) & 0xFF) - r;
                int dg = static_cast<int>((palette[c] >> 8) & 0xFF) - g;
                int db = static_cast<int>(palette[c] & 0xFF) - bl;
                int d = dr * dr + dg * dg + db * db;
                if (d < bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
            DISPLAY_blend[a][b] = DISPLAY_blend[b][a] = static_cast<uint8_t>(best);
        }
    }
}

// `force` overrides the check for the smooth method but does not rebuild a table that is still
// valid for an unchanged palette. s.paletteCopy is left alone here, so a changed palette is still
// noticed by the next DISPLAY_Present.
void DISPLAY_BuildBlendTable(bool force)
{
    if ((HOST_options.screenStretchMode != STRETCH_SMOOTH && !force) || (s.blendValid && !paletteChanged()))
        return;
    DISPLAY_BuildBlendFrom(PALETTE_table);
    s.blendValid = true;
}

void DISPLAY_RefreshPalette(bool force)
{
    if (!force && !paletteChanged())
        return;
    std::memcpy(s.paletteCopy, PALETTE_table, sizeof s.paletteCopy);
    // Whatever the top byte of a palette entry holds, the host pixel gets a full alpha of 0xFF.
    for (int i = 0; i < 256; i++)
        s.colours[i] = 0xFF000000u | (PALETTE_table[i] & 0xFFFFFF);
    // Must be cleared before the call below: the copy already equals the palette again, so a flag
    // left true would make DISPLAY_BuildBlendTable return with the old table.
    s.blendValid = false;
    if (HOST_options.screenStretchMode == STRETCH_SMOOTH)
        DISPLAY_BuildBlendTable(false);
}

void DISPLAY_Scale(const uint8_t *src, int srcPitch, int w, int h, uint8_t *dst, int dstPitch, int scaleX,
                   int scaleY, int method)
{
    // The smooth routines read the pixel at w-1 and copy to row 2h-1 or 3h-1, so an empty picture
    // has to stop here.
    if (w <= 0 || h <= 0)
        return;
    if (method == STRETCH_SMOOTH && scaleX == 2 && scaleY == 2)
        return smooth2x(src, srcPitch, w, h, dst, dstPitch);
    if (method == STRETCH_SMOOTH && scaleX == 1 && scaleY == 2)
        return smoothRows(src, srcPitch, w, h, dst, dstPitch);
    if (method == STRETCH_SMOOTH && scaleX == 3 && scaleY == 3)
        return smooth3x(src, srcPitch, w, h, dst, dstPitch);
    // Plain repetition, also taken by the smooth method at scales without a routine of their own,
    // such as 1 by 1.
    const int W = w * scaleX;
    for (int y = 0; y < h; y++) {
        uint8_t *r = dst + y * scaleY * dstPitch;
        replicateRow(src + y * srcPitch, w, r, scaleX);
        for (int k = 1; k < scaleY; k++)
            std::memcpy(r + k * dstPitch, r, W);
        if (method == STRETCH_SCANLINES && scaleY > 1) {
            // Dimmed in place after the copies are made, so the rows above keep their full
            // brightness.
            uint8_t *last = r + (scaleY - 1) * dstPitch;
            for (int x = 0; x < W; x++)
                last[x] = DISPLAY_Dim(last[x]);
        }
    }
}

// Settles the option bits, sizes the output for the chosen mode and tells the host. It returns
// early when neither the screen state nor the stretch method has changed, unless forced. On
// failure s.setUp is false and DISPLAY_Present draws nothing until a later set-up succeeds.
bool DISPLAY_Setup(bool force)
{
    // Read before allocate() sets the flag. The first call must also fill the colour table, which
    // starts as zeros.
    bool first = !s.allocated;
    allocate();
    if (first) {
        DISPLAY_RefreshPalette(true);
        DISPLAY_BuildBlendTable(false);
    }
    HostOptions &o = HOST_options;
    if (!force && s.setUp && o.screenState == s.lastScreenState && o.screenStretchMode == s.lastStretch)
        return true;
    // A new picture geometry or palette cannot continue the file.
    VIDEO_StopRecording();

    // These three bits are derived from the mode further down, so leftovers from the previous mode
    // are cleared first. The tests after this supply a default for each choice left open:
    // windowed, 336x240 and 640x480.
    o.screenState &= ~(SCREEN_COMPACT_DIALOGS | SCREEN_MODE_CLASS_B | SCREEN_MODE_CLASS_C);
    if (!(o.screenState & (SCREEN_WINDOWED | SCREEN_FULLSCREEN)))
        o.screenState |= SCREEN_WINDOWED;
    if (!(o.screenState & (SCREEN_WINDOW_336x240 | SCREEN_WINDOW_672x480)))
        o.screenState |= SCREEN_WINDOW_336x240;
    if (!(o.screenState & SCREEN_FULL_MODES))
        o.screenState |= SCREEN_FULL_640x480;

    // The picture survives the set-up, so a mode change keeps the screen.
    // (No frame yet, or one handed elsewhere: the buffer starts blank.)
    std::vector<uint8_t> saved(DISPLAY_FRAME_BYTES, 0);
    if (VIDEO_frame)
        std::memcpy(saved.data(), VIDEO_frame, DISPLAY_FRAME_BYTES);
    // The copy above has to come first, since VIDEO_frame may be pointing at the second buffer.
    VIDEO_frame = DISPLAY_bufferA;
    DISPLAY_shown = DISPLAY_bufferA;

    const bool full = o.screenState & SCREEN_FULLSCREEN;
    const DisplayMode &m = DISPLAY_ModeFor(o.screenState);
    if (full) {
        // A mode can belong to several classes: 320x400 sets all three bits, 640x480 sets B and C,
        // and 1024x768 sets C alone.
        if (m.bit & COMPACT_MODES)
            o.screenState |= SCREEN_COMPACT_DIALOGS;
        if (m.bit & CLASS_B_MODES)
            o.screenState |= SCREEN_MODE_CLASS_B;
        if (m.bit & CLASS_C_MODES)
            o.screenState |= SCREEN_MODE_CLASS_C;
    } else if (m.bit == SCREEN_WINDOW_672x480) {
        o.screenState |= SCREEN_MODE_CLASS_C;
    }
    // The settled bits go back to the shell's settings, kept with the next write.
    HOST_optionChanged(HostOption::screenState, false);
    DISPLAY_outWidth = m.width;
    DISPLAY_outHeight = m.height;
    // Both buffers take the mode's exact size, because render() steps through them with
    // DISPLAY_outWidth as the row length.
    DISPLAY_output.assign(static_cast<std::size_t>(m.width) * m.height, 0xFF000000u);
    s.stretch.assign(static_cast<std::size_t>(m.width) * m.height, 0);
    if (o.screenStretchMode == STRETCH_SMOOTH)
        DISPLAY_BuildBlendTable(false);

    // A host without this hook counts as having accepted the geometry.
    if (DISPLAY_host.setGeometry && !DISPLAY_host.setGeometry(m.width, m.height, full)) {
        Log_Print("The display could not be set to %s", m.name);
        s.setUp = false;
        return false;
    }
    Log_Print("Display: %s, picture %dx%d", m.name, m.width, m.height);
    if (full)
        Log_Print("Full screen %s", m.name);

    std::memcpy(VIDEO_frame, saved.data(), DISPLAY_FRAME_BYTES);
    s.lastScreenState = o.screenState;
    s.lastStretch = o.screenStretchMode;
    s.setUp = true;
    // The pointer is hidden just when full screen and SCREEN_HIDE_CURSOR are combined. Any other
    // set-up makes it visible again.
    if (DISPLAY_host.showPointer)
        DISPLAY_host.showPointer(!(full && (HOST_options.screenState & SCREEN_HIDE_CURSOR)));
    return true;
}

void DISPLAY_Present()
{
    if (!s.setUp || DISPLAY_output.empty())
        return;
    // Has to precede render(), which looks its pixels up in s.colours.
    if (paletteChanged())
        DISPLAY_RefreshPalette(true);
    render(DISPLAY_shown);
    if (DISPLAY_host.present)
        DISPLAY_host.present();
}

// Tries the window size already chosen, then the small window with SCREEN_GDI_WINDOW set. The
// resulting state is reported to the settings even if both attempts fail, and the return value
// tells whether one worked.
bool DISPLAY_FallBackToWindow(bool gdi)
{
    if (DISPLAY_host.showPointer)
        DISPLAY_host.showPointer(true);
    HOST_options.screenState = (HOST_options.screenState | SCREEN_WINDOWED) & ~SCREEN_FULLSCREEN;
    if (gdi)
        HOST_options.screenState |= SCREEN_GDI_WINDOW;
    bool ok = DISPLAY_Setup(true);
    if (!ok) {
        int &screen = HOST_options.screenState;
        // The large window's bit must go as well, because DISPLAY_ModeFor prefers it when both are
        // set.
        screen = (screen | SCREEN_WINDOW_336x240 | SCREEN_GDI_WINDOW) & ~SCREEN_WINDOW_672x480;
        ok = DISPLAY_Setup(true);
    }
    HOST_optionChanged(HostOption::screenState, true);
    return ok;
}

bool DISPLAY_ToggleFullScreen()
{
    // With one of the two bits set, the exclusive-or swaps them. If both were set, both are
    // cleared and DISPLAY_Setup falls back to windowed.
    HOST_options.screenState ^= SCREEN_WINDOWED | SCREEN_FULLSCREEN;
    if (!(HOST_options.screenState & SCREEN_FULLSCREEN) && DISPLAY_host.showPointer)
        DISPLAY_host.showPointer(true);
    bool ok = DISPLAY_Setup(true);
    HOST_optionChanged(HostOption::screenState, true);
    return ok;
}

// In full screen this changes the stored window size but not the picture, since DISPLAY_ModeFor
// looks at the window bits just when windowed.
bool DISPLAY_ToggleWindowSize()
{
    HOST_options.screenState ^= SCREEN_WINDOW_336x240 | SCREEN_WINDOW_672x480;
    bool ok = DISPLAY_Setup(true);
    HOST_optionChanged(HostOption::screenState, true);
    return ok;
}

// Overwrites the whole cell, columns right-4 to right and rows bottom-6 to bottom, without
// clipping. The caller must keep it inside the frame and pass a digit that is not negative.
void DISPLAY_DrawDigit(uint8_t *frame, int pitch, int right, int bottom, int digit, uint8_t ink, uint8_t field)
{
    const uint8_t *glyph = DIGIT_GLYPHS[digit % 10];
    for (int row = 0; row < 7; row++) {
        uint8_t *p = frame + (bottom - 6 + row) * pitch + right - 4;
        for (int col = 0; col < 5; col++)
            p[col] = (glyph[row] & (0x10 >> col)) ? ink : field;
    }
}

void DISPLAY_DrawIndicators()
{
    if (SIO_activityCountdown <= 0 || !VIDEO_frame)
        return;
    // Counts down once per call, so an indicator outlasts the transfer by as many frames as the
    // counter was set to.
    SIO_activityCountdown--;
    const DisplayMode &m = DISPLAY_ModeFor(HOST_options.screenState);
    const int bottom = m.srcY + m.srcH - 1;
    const int right = m.srcX + m.srcW - 1;
    if (HOST_options.miscState & MISC_SHOW_DRIVE_LED)
        DISPLAY_DrawDigit(VIDEO_frame, DISPLAY_FRAME_PITCH, right, bottom, SIO_activityDrive, 0x00,
                          SIO_activityWrite ? LED_WRITE_FIELD : LED_READ_FIELD);
    if (HOST_options.miscState & MISC_SHOW_SECTOR) {
        // The counter text is "drive: sector"; its sector part is drawn.
        const char *text = std::strchr(SIO_sectorCounter, ':');
        int sector = text ? std::atoi(text + 1) : 0;
        // Leaves the drive digit's cell free, then draws from the lowest digit leftwards. With the
        // corner at 351, sector 720 puts 0 at 346, 2 at 341 and 7 at 336. The loop tests at its
        // end so that sector 0 still shows one digit.
        int cellRight = right - 5;
        do {
            if (cellRight - 4 < m.srcX)
                break;
            DISPLAY_DrawDigit(VIDEO_frame, DISPLAY_FRAME_PITCH, cellRight, bottom, sector % 10, 0x00, SECTOR_FIELD);
            sector /= 10;
            cellRight -= 5;
        } while (sector > 0);
    }
}

void DISPLAY_DrawPauseText(uint8_t *frame)
{
    if (!frame)
        return;
    std::string text = STRINGS_Format(IDS_PAUSED_F9_CONTINUE, "");
    uint8_t charset[1024];
    MEMORY_GetCharset(charset);
    int length = static_cast<int>(text.size() > 40 ? 40 : text.size());
    // Centres in whole 8-pixel cells of a 40-column line, rounding to the left: 21 characters
    // leave 19 cells, 9 of them in front, so the text starts at 32 + 72 = 104.
    int x0 = 32 + (40 - length) / 2 * 8;
    for (int i = 0; i < length; i++) {
        int c = static_cast<unsigned char>(text[i]) & 0x7F;
        // Converts the character to the Atari's internal screen code, which is the order of the
        // character set: 'A' is 65 and becomes 33, lower-case letters stay as they are.
        int code = c < 32 ? c + 64 : c < 96 ? c - 32 : c;
        for (int line = 0; line < 8; line++) {
            uint8_t bits = charset[code * 8 + line];
            uint8_t *p = frame + line * DISPLAY_FRAME_PITCH + x0 + i * 8;
            for (int b = 0; b < 8; b++)
                p[b] = (bits & (0x80 >> b)) ? 0xFF : 0x00;
        }
    }
}

int DISPLAY_PerformanceTest()
{
    uint32_t start = Timer_Milliseconds();
    for (int i = 0; i < 30; i++)
        DISPLAY_Present();
    // Unsigned subtraction stays right when the millisecond counter wraps. The time includes the
    // host's present hook.
    return static_cast<int>(Timer_Milliseconds() - start);
}

// Acts just where the pointer is normally hidden: with the mouse captured, or in full screen with
// SCREEN_HIDE_CURSOR. Further movement during the countdown restarts it without calling the host
// again.
void DISPLAY_ShowPointer()
{
    bool captured = HOST_options.inputState & INPUT_CAPTURE_MOUSE;
    const int screen = HOST_options.screenState;
    if (!captured && !((screen & SCREEN_FULLSCREEN) && (screen & SCREEN_HIDE_CURSOR)))
        return;
    if (s.pointerCountdown <= 0 && DISPLAY_host.showPointer)
        DISPLAY_host.showPointer(true);
    s.pointerCountdown = captured ? POINTER_FRAMES_CAPTURED : POINTER_FRAMES;
}

void DISPLAY_PointerFrame()
{
    // The host is told once, on the step from 1 to 0. A countdown already at 0 does nothing.
    if (s.pointerCountdown > 0 && --s.pointerCountdown == 0 && DISPLAY_host.showPointer)
        DISPLAY_host.showPointer(false);
}

int DISPLAY_usableModes;

namespace {
// One list per full-screen mode row, each ended by 0.
int modeRates[10][DISPLAY_MAX_RATES];
}

void DISPLAY_ProbeModes()
{
    // Every full-screen mode is an output size scaled onto the screen, so all
    // of them can be shown; the screen itself offers the one rate it runs at.
    int rate = DISPLAY_host.screenRefreshRate ? DISPLAY_host.screenRefreshRate() : 0;
    DISPLAY_usableModes = 0;
    for (int row = 0; row < 10; row++) {
        DISPLAY_usableModes |= DISPLAY_modes[row].bit;
        // An unknown rate leaves the list empty, with its terminator in the first place.
        modeRates[row][0] = rate > 0 ? rate : 0;
        modeRates[row][1] = 0;
    }
    Log_Print("Screen refresh rate: %d Hz", rate);
}

void DISPLAY_GetRefreshRates(int modeBit, int *rates, int count)
{
    for (int row = 0; row < 10; row++) {
        if (DISPLAY_modes[row].bit != modeBit)
            continue;
        for (int i = 0; i < count && i < DISPLAY_MAX_RATES; i++) {
            rates[i] = modeRates[row][i];
            if (rates[i] == 0)
                return;
        }
        // Reached when the space ran out before the terminator. With count 1 and a rate of 60, the
        // 60 just written is replaced by 0.
        if (count > 0)
            rates[std::min(count, DISPLAY_MAX_RATES) - 1] = 0;
        return;
    }
}

namespace {
// Width over height of one half colour clock on one scanline, shown on a
// 4:3 television: the square-pixel sampling rate of the standard over the
// Atari's pixel rate, halved since a frame's lines are half the interlaced
// picture's.
constexpr double PIXEL_ASPECT_PAL = 14.75 / 7.093790 / 2;     // 1.04
constexpr double PIXEL_ASPECT_NTSC = 12.272727 / 7.159090 / 2; // 0.857
} // namespace

DisplayRect DISPLAY_PictureRect(int viewWidth, int viewHeight, const DisplayMode &mode, bool pal, int scaling)
{
    // A collapsed view is treated as one pixel, so the rectangle arithmetic has something to work
    // with.
    const int w = std::max(viewWidth, 1), h = std::max(viewHeight, 1);
    if (scaling == SCALING_STRETCH || mode.width <= 0 || mode.height <= 0)
        return {0, 0, w, h};
    // One output pixel's shape as the machine draws it, and the whole output's.
    const double outputPixel = (pal ? PIXEL_ASPECT_PAL : PIXEL_ASPECT_NTSC) * mode.scaleY / mode.scaleX;
    const double machineAspect = mode.width * outputPixel / mode.height;
    int pw, ph;
    if (scaling == SCALING_INTEGER) {
        // The most lines that fit, with as many columns as keep the shape
        // nearest; fewer lines when those columns are too wide.
        for (int n = h / mode.height; n >= 1; n--) {
            const int across = std::max(1, static_cast<int>(n * outputPixel + 0.5));
            if (mode.width * across <= w) {
                pw = mode.width * across;
                ph = mode.height * n;
                return {(w - pw) / 2, (h - ph) / 2, pw, ph};
            }
        }
    }
    // Fit, and integer scaling in a view smaller than one multiple.
    pw = w;
    ph = static_cast<int>(w / machineAspect + 0.5);
    if (ph > h) {
        ph = h;
        pw = static_cast<int>(h * machineAspect + 0.5);
    }
    return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}
