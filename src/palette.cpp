/*
 * Builds the 256-entry colour table and reshapes it as the command line asks. PALETTE_Setup is the
 * driver: it parses its switches into local copies of the saved parameters, loads a palette file
 * as soon as its switch is met, and after the last argument generates and then adjusts. The order
 * matters, because generating overwrites the whole table, a loaded file included, while adjusting
 * transforms in place whatever the table holds by then. Entries are indexed as hue * 16 +
 * luminance, so entries 0 to 15 are the grey ramp from which the adjustment takes its end points.
 */
#include "palette.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "host.h"
#include "log.h"

uint32_t PALETTE_table[256];
int PALETTE_black = 0;
int PALETTE_white = 240;
int PALETTE_saturation = 100;
int PALETTE_shift = 30;
char PALETTE_file[260] = "None";

namespace {

int clampChannel(double v)
{
    if (!(v >= 0.0))   // also catches NaN
        return 0;
    return v > 255.0 ? 255 : static_cast<int>(v);
}

int clampChannel(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

uint32_t pack(int r, int g, int b)
{
    // Each channel must already be 0-255: a larger or negative value would spill into the
    // neighbouring channel's bits.
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

int red(uint32_t e) { return (e >> 16) & 0xFF; }
int green(uint32_t e) { return (e >> 8) & 0xFF; }
int blue(uint32_t e) { return e & 0xFF; }

double luma(uint32_t e) { return 0.30 * red(e) + 0.59 * green(e) + 0.11 * blue(e); }

constexpr const char *HELP[] = {
    "\t-palette <file>  Use external palette",
    "\t-black <0-255>   Set black level",
    "\t-white <0-255>   Set white level",
    "\t-colors <num>    Set colors saturation",
    "\t-genpal          Generate artificial palette",
    "\t-colshift <num>  Set color shift (-genpal only)",
};

} // namespace

const std::span<const char *const> PALETTE_usage(HELP);

void PALETTE_Generate(int black, int white, int shift)
{
    // Hue strength scales with the distance between the levels, so equal levels generate pure
    // greys.
    const double delta = white - black;
    for (int h = 0; h < 16; h++) {
        int r = 0, g = 0, b = 0;
        if (h > 0) {
            // Neighbouring hues lie a seventh of a half turn apart, so hue 15 is a full turn from
            // hue 1 and repeats its colour. With the defaults (0, 240, 30) hue 1 has theta of
            // about -0.49 and adds 56, 0 and -148 to red, green and blue.
            double theta = (h / 7.0 - shift * 0.01) * std::numbers::pi;
            r = static_cast<int>(std::cos(theta) * 0.26666666666666666 * delta);
            g = static_cast<int>(std::cos(theta + 2.0943951023931953) * 0.13559322033898305 * delta);
            b = static_cast<int>(std::cos(theta + 4.1887902047863905) * 0.7272727272727273 * delta);
        }
        for (int l = 0; l < 16; l++) {
            int base = black + (l * white) / 15;
            PALETTE_table[h * 16 + l] = pack(clampChannel(base + r), clampChannel(base + g), clampChannel(base + b));
        }
    }
}

void PALETTE_Adjust(int black, int white, int saturation)
{
    // Both end points are read before the loop, which overwrites entries 0 and 15 as it goes.
    double y0 = luma(PALETTE_table[0]);
    double y15 = luma(PALETTE_table[15]);
    // Equal end luminances leave no range to stretch: every channel becomes 0,
    // the result an infinite scale would give, without dividing by zero.
    if (y15 == y0) {
        for (auto &e : PALETTE_table)
            e = 0;
        return;
    }
    double scale = (white - black) / (y15 - y0);
    double s = scale * saturation / 100.0;
    for (auto &e : PALETTE_table) {
        double y = luma(e);
        // Luminance is stretched linearly and the colour difference c - y by s. With end
        // luminances 0 and 240 and levels 16 and 196, scale is 0.75 and a grey of 120 becomes
        // about 106. Saturation 0 leaves just the stretched luminance.
        auto channel = [&](int c) { return clampChannel(std::trunc((y - y0) * scale + black + s * (c - y))); };
        e = pack(channel(red(e)), channel(green(e)), channel(blue(e)));
    }
}

// Entries are overwritten as the bytes arrive, with no rollback. A four-byte file sets entry 0 and
// the red of entry 1, whose green and blue become 0; the other 254 entries keep their old colours.
// Bytes after the 768th are ignored.
int PALETTE_LoadFile(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    int result = 1;
    for (int i = 0; i < 256 && result; i++) {
        int rgb[3] = {0, 0, 0};
        for (int c = 0; c < 3; c++) {
            int byte = std::fgetc(f);
            if (byte == EOF) {
                // The entry being read keeps the bytes that arrived.
                PALETTE_table[i] = pack(rgb[0], rgb[1], rgb[2]);
                result = 0;
                break;
            }
            rgb[c] = byte;
        }
        if (result)
            PALETTE_table[i] = pack(rgb[0], rgb[1], rgb[2]);
    }
    std::fclose(f);
    return result;
}

int PALETTE_Setup(int argc, char **argv)
{
    int black = PALETTE_black, white = PALETTE_white, saturation = PALETTE_saturation, shift = PALETTE_shift;
    bool generate = false, adjust = false;
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        bool hasValue = i + 1 < argc;
        // A switch at the end of the line leaves its target unchanged. Text that is not a number
        // reads as 0.
        auto number = [&](int &target) {
            if (hasValue)
                target = std::atoi(argv[++i]);
        };
        // The levels feed integer arithmetic that only a byte's range keeps exact.
        auto level = [&](int &target, const char *name) {
            if (!hasValue)
                return;
            // The value is consumed even when it is rejected, so it is not taken for another
            // argument.
            long v = std::strtol(argv[++i], nullptr, 10);
            if (v < 0 || v > 255)
                Log_Print("Invalid %s level %s, must be 0-255", name, argv[i]);
            else
                target = static_cast<int>(v);
        };
        if (std::strcmp(a, "-black") == 0) {
            level(black, "black");
            adjust = true;
        } else if (std::strcmp(a, "-white") == 0) {
            level(white, "white");
            adjust = true;
        } else if (std::strcmp(a, "-colors") == 0) {
            number(saturation);
            adjust = true;
        } else if (std::strcmp(a, "-colshift") == 0) {
            number(shift);
        } else if (std::strcmp(a, "-genpal") == 0) {
            generate = true;
        } else if (std::strcmp(a, "-palette") == 0) {
            if (hasValue && !PALETTE_LoadFile(argv[++i]))
                Host_LoadFailed(argv[i], "a palette file needs 768 bytes (256 colours of red, green, blue)");
        } else {
            if (std::strcmp(a, "-help") == 0)
                for (const char *line : HELP)
                    Log_Print("%s", line);
            // Unclaimed arguments, "-help" among them, are moved down. kept never exceeds i, so no
            // unread argument is overwritten.
            argv[kept++] = argv[i];
        }
    }
    if (generate)
        PALETTE_Generate(black, white, shift);
    if (adjust)
        PALETTE_Adjust(black, white, saturation);
    if (kept < argc)
        argv[kept] = nullptr;
    return kept;
}
