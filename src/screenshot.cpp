/*
 * Saves the visible part of the emulator's current picture as a PCX or PNG file, chosen by the
 * name's ending. A save picks the format, opens an atomic output file, gathers the pixels into a
 * Picture and hands that to one of two writers, whose result decides the commit. A plain picture
 * stays as palette indexes read straight from the frame buffer; an interlaced one is blended from
 * two frames into RGB. Both writers branch on that difference.
 */
#include "screenshot.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <string>
#include <strings.h>
#include <vector>

#include "antic.h"
#include "atomicfile.h"
#include "palette.h"

namespace {

constexpr int WIDTH = 336;
constexpr int HEIGHT = 240;
// Columns 24 to 359 of each 384-wide row are kept, which trims 24 from either side.
constexpr int FIRST_COLUMN = 24;

enum class Format { None, Pcx, Png };

Format formatOf(const char *path)
{
    std::size_t n = std::strlen(path);
    // Shorter names would make path + n - 4 point before the string.
    if (n < 4)
        return Format::None;
    if (strcasecmp(path + n - 4, ".pcx") == 0)
        return Format::Pcx;
    if (strcasecmp(path + n - 4, ".png") == 0)
        return Format::Png;
    return Format::None;
}

// The picture as either colour values or averaged RGB planes.
struct Picture {
    const uint8_t *frame = nullptr;   // colour values, stride 384
    std::vector<uint8_t> rgb;         // interlaced: 240 rows of 336 x (r, g, b)
    bool interlaced() const { return !rgb.empty(); }
};

// Entries hold red in bits 16-23, green in 8-15 and blue in 0-7: 0x123456 with c = 1 gives 0x34.
uint8_t channel(uint32_t entry, int c) { return static_cast<uint8_t>(entry >> (16 - 8 * c)); }

// PCX run-length coding: a byte with both top bits set is a count for the next byte. Five 0x07
// become C5 07, while a lone 0xC8 needs C1 C8 so that it isn't read as a count. Runs stop at 63,
// the most that six bits hold.
void encodeRun(std::vector<uint8_t> &out, const uint8_t *line, int length)
{
    int i = 0;
    while (i < length) {
        uint8_t v = line[i];
        int run = 1;
        while (i + run < length && line[i + run] == v && run < 63)
            run++;
        if (run > 1 || v >= 0xC0)
            out.push_back(static_cast<uint8_t>(0xC0 + run));
        out.push_back(v);
        i += run;
    }
}

void put16(std::vector<uint8_t> &out, int v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

std::vector<uint8_t> buildPcx(const Picture &pic)
{
    std::vector<uint8_t> out = {10, 5, 1, 8};
    put16(out, 0);
    put16(out, 0);
    put16(out, WIDTH - 1);
    put16(out, HEIGHT - 1);
    // These zeros, the fields around them and the final 54 bring the header to PCX's fixed 128
    // bytes.
    out.insert(out.end(), 4 + 48 + 1, 0);
    out.push_back(pic.interlaced() ? 3 : 1);
    put16(out, WIDTH);
    put16(out, 1);
    put16(out, WIDTH);
    put16(out, HEIGHT);
    out.insert(out.end(), 54, 0);
    uint8_t plane[WIDTH];
    for (int y = 0; y < HEIGHT; y++) {
        if (!pic.interlaced()) {
            encodeRun(out, pic.frame + y * VIDEO_FRAME_WIDTH + FIRST_COLUMN, WIDTH);
            continue;
        }
        // Each row is stored as whole red, green and blue planes, so the interleaved pixels are
        // separated first and no run crosses planes.
        for (int c = 0; c < 3; c++) {
            for (int x = 0; x < WIDTH; x++)
                plane[x] = pic.rgb[(y * WIDTH + x) * 3 + c];
            encodeRun(out, plane, WIDTH);
        }
    }
    if (!pic.interlaced()) {
        // The marker 12 announces the 256-colour palette, which readers look for at the end of the
        // file.
        out.push_back(12);
        for (uint32_t e : PALETTE_table)
            for (int c = 0; c < 3; c++)
                out.push_back(channel(e, c));
    }
    return out;
}

bool writePcx(FILE *f, const Picture &pic)
{
    std::vector<uint8_t> data = buildPcx(pic);
    return std::fwrite(data.data(), 1, data.size(), f) == data.size();
}

bool writePng(FILE *f, const Picture &pic)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Built before setjmp, so an error jump from libpng skips no construction and the vector is
    // still destroyed on return.
    std::vector<png_bytep> rows(HEIGHT);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, WIDTH, HEIGHT, 8, pic.interlaced() ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    if (!pic.interlaced()) {
        for (int i = 0; i < 256; i++)
            palette[i] = {channel(PALETTE_table[i], 0), channel(PALETTE_table[i], 1), channel(PALETTE_table[i], 2)};
        png_set_PLTE(png, info, palette, 256);
        for (int y = 0; y < HEIGHT; y++)
            rows[y] = const_cast<png_bytep>(pic.frame + y * VIDEO_FRAME_WIDTH + FIRST_COLUMN);
    } else {
        for (int y = 0; y < HEIGHT; y++)
            rows[y] = const_cast<png_bytep>(pic.rgb.data() + y * WIDTH * 3);
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void SCREENSHOT_FindFreeName(char *buffer, const char *directory)
{
    // The directory is used only for probing; the buffer receives the bare name and must hold
    // SCREENSHOT_NAME_MAX bytes.
    for (int n = 0; n < 1000; n++) {
        std::snprintf(buffer, SCREENSHOT_NAME_MAX, "atari%03d.png", n);
        std::string path = directory ? std::string(directory) + "/" + buffer : std::string(buffer);
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f)
            return;
        std::fclose(f);
    }
}

int SCREENSHOT_Save(const char *path, bool interlaced)
{
    // Checked before the output is opened, so an unsupported ending touches no file.
    Format format = formatOf(path);
    if (format == Format::None || !VIDEO_frame)
        return 0;
    // A picture saved over an existing one replaces it only when complete.
    AtomicFile out;
    if (!ATOMICFILE_Begin(out, path))
        return 0;
    FILE *f = out.file;

    Picture pic;
    pic.frame = VIDEO_frame;
    if (interlaced) {
        // Frame B comes from one more emulated frame rendered into a buffer of
        // our own; frame A is the picture shown now.
        std::vector<uint8_t> second(VIDEO_FRAME_WIDTH * 256);
        uint8_t *previous = VIDEO_frame;
        VIDEO_frame = second.data();
        ANTIC_RunFrame(1);
        // Restored before `second` goes out of scope, or the global would point to freed memory.
        VIDEO_frame = previous;
        pic.rgb.resize(WIDTH * HEIGHT * 3);
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < WIDTH; x++) {
                int offset = y * VIDEO_FRAME_WIDTH + FIRST_COLUMN + x;
                uint32_t a = PALETTE_table[previous[offset]];
                uint32_t b = PALETTE_table[second[offset]];
                for (int c = 0; c < 3; c++)
                    pic.rgb[(y * WIDTH + x) * 3 + c] = static_cast<uint8_t>((channel(a, c) + channel(b, c)) / 2);
            }
    }
    // A failed write still goes through the commit, which is told of it by `ok`.
    bool ok = format == Format::Pcx ? writePcx(f, pic) : writePng(f, pic);
    return ATOMICFILE_Commit(out, ok) ? 1 : 0;
}
