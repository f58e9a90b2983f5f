// NTSC artifacting. Every half pixel of a hi-res line is classified by the
// five half pixels around it; some patterns show a fixed false colour, which
// depends on whether the half pixel is the left or right one of its colour
// clock, the rest show the plain hi-res colours. The classification is held
// in two tables of 8-bit windows, one per luminance order of COLPF1/COLPF2,
// so a line costs one lookup per two colour clocks.
#include "artifact.h"

#include <algorithm>
#include <cstring>

#include "antic.h"
#include "gtia.h"

namespace {

// False colours by pattern code XOR parity (0 left, 1 right half pixel).
constexpr uint8_t ARTIFACT_COLOURS[4][8] = {
    {0x88, 0x14, 0x88, 0x14, 0x8F, 0x1F, 0xBB, 0x5F},   // 1 Blue/Brown 1
    {0x14, 0x88, 0x14, 0x88, 0x1F, 0x8F, 0x5F, 0xBB},   // 2 Blue/Brown 2
    {0xD6, 0x46, 0xD6, 0x46, 0xDF, 0x4A, 0x4F, 0xAC},   // 3 GTIA
    {0x46, 0xD6, 0x46, 0xD6, 0x4A, 0xDF, 0xAC, 0x4F},   // 4 CTIA
};
constexpr int GTIA_COLOURS = 2;

constexpr int PLAIN = -1;
constexpr uint8_t PF_2 = 0xC0;   // COLPF2's playfield class in GTIA's tables

// Pattern code of half pixel S from its neighbours LL, L, R, RR, or PLAIN.
constexpr int classify(bool ll, bool l, bool sv, bool r, bool rr)
{
    if (!sv) {
        if (l && r && !ll && !rr)
            return 1;
        if (ll && l && r && rr)
            return 3;
        return PLAIN;
    }
    if (l) {
        if (r)
            return PLAIN;
        if (!ll)
            return 7;
        return rr ? 4 : PLAIN;
    }
    if (!r)
        return 0;
    if (!rr)
        return 6;
    return ll ? 4 : PLAIN;
}

// Four half pixels per entry, leftmost in the lowest address. The two masks
// mark the bits that follow COLPF2 (the whole byte of a dark plain half
// pixel, the hue of a lit one) and COLPF1 (the luminance of a lit one).
struct WindowSet {
    uint32_t entry[256];
    uint32_t pf2Mask[256];
    uint32_t lumMask[256];
    int colpf1, colpf2;   // the colours the entries show; -1 before first use
};

struct ArtifactLocals {
    WindowSet lighter;   // lum(COLPF1) >= lum(COLPF2)
    WindowSet darker;    // lum(COLPF1) < lum(COLPF2): classified on the complement
};

ArtifactLocals s;

inline uint32_t pack(const uint8_t (&bytes)[4])
{
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

inline uint32_t replicate(int byte) { return static_cast<uint32_t>(byte) * 0x01010101u; }

// The window w holds LL L S(k=0) .. S(k=3) R RR from bit 7 down; the bits
// that are classified are `pattern`, the bits that light plain half pixels
// are `w` itself.
void buildEntry(WindowSet &set, int w, int pattern, const uint8_t *colours)
{
    uint8_t fixed[4], pf2[4], lum[4];
    for (int k = 0; k < 4; k++) {
        auto bit = [&](int n) { return ((pattern >> n) & 1) != 0; };
        int code = classify(bit(7 - k), bit(6 - k), bit(5 - k), bit(4 - k), bit(3 - k));
        bool lit = (w >> (5 - k)) & 1;
        fixed[k] = code == PLAIN ? 0 : colours[code ^ (k & 1)];
        pf2[k] = code != PLAIN ? 0x00 : lit ? 0xF0 : 0xFF;
        lum[k] = code != PLAIN || !lit ? 0x00 : 0x0F;
    }
    set.entry[w] = pack(fixed);
    set.pf2Mask[w] = pack(pf2);
    set.lumMask[w] = pack(lum);
}

void buildTables(const uint8_t *colours)
{
    for (int w = 0; w < 256; w++) {
        buildEntry(s.lighter, w, w, colours);
        buildEntry(s.darker, w, ~w & 0xFF, colours);
    }
    s.lighter.colpf1 = s.lighter.colpf2 = -1;
    s.darker.colpf1 = s.darker.colpf2 = -1;
}

// Artifact colours never change; only the plain half pixels are rewritten,
// and only in the bits that follow the register that changed.
void patch(WindowSet &set, uint8_t colpf1, uint8_t colpf2)
{
    if (set.colpf2 != colpf2) {
        uint32_t v = replicate(colpf2);
        for (int w = 0; w < 256; w++)
            set.entry[w] = (set.entry[w] & ~set.pf2Mask[w]) | (v & set.pf2Mask[w]);
        set.colpf2 = colpf2;
    }
    if (set.colpf1 != colpf1) {
        uint32_t v = replicate(colpf1 & 0x0F);
        for (int w = 0; w < 256; w++)
            set.entry[w] = (set.entry[w] & ~set.lumMask[w]) | (v & set.lumMask[w]);
        set.colpf1 = colpf1;
    }
}

const WindowSet &setInForce()
{
    uint8_t colpf1 = GTIA_COLPF[1], colpf2 = GTIA_COLPF[2];
    WindowSet &set = (colpf1 & 0x0F) >= (colpf2 & 0x0F) ? s.lighter : s.darker;
    if (set.colpf1 != colpf1 || set.colpf2 != colpf2)
        patch(set, colpf1, colpf2);
    return set;
}

// Colour clocks under players and missiles as the plain hi-res renderer
// draws them: priority through GTIA's tables, lit half pixels in COLPF1's
// luminance and colliding as COLPF2.
// `hires` gives the half-pixel pair of a colour clock: the decoded line, or
// the patterns of whole bytes.
template <class HalfPixels>
void plainUnderObjects(uint16_t *out, int from, int to, HalfPixels hires)
{
    constexpr uint16_t HIRES_MASK[4] = {0x0000, 0x0F00, 0x000F, 0x0F0F};
    const uint8_t *pri = GTIA_priority_table;
    uint16_t lum = GTIA_hires_lum[2];
    for (int c = from; c < to; c++) {
        // Most of a line has no objects: step over them eight clocks at a time.
        if ((c & 7) == 0 && c + 8 <= to) {
            uint64_t w;
            std::memcpy(&w, GTIA_object_line + c, 8);
            if (!w) {
                c += 7;
                continue;
            }
        }
        uint8_t o = GTIA_object_line[c];
        if (!o)
            continue;
        uint8_t h = hires(c);
        if (h)
            GTIA_collision_pf[2] |= o;
        uint16_t colour = GTIA_colour_table[(PF_2 | pri[o]) >> 1];
        uint16_t mask = HIRES_MASK[h];
        out[c] = static_cast<uint16_t>((colour & ~mask) | (lum & mask));
    }
}

// Modes 2, 3 and F alike: ANTIC decodes the character rows or screen bytes
// into half-pixel bits, and each lookup draws two colour clocks from them
// and one clock of neighbours on either side. The neighbours beyond each end
// of the span are decoded too, so a span drawn in pieces by
// mid-line catch-ups looks like one drawn whole; outside the fetched bytes
// the neighbours are dark.
void renderDecoded(const WindowSet &set, int from, int to)
{
    ANTIC_DecodePlayfield(from - 1, to + 2);
    const uint8_t *h = ANTIC_pf_hires;
    uint16_t *out = ANTIC_LinePairs();
    int c = from;
    for (; c + 2 <= to; c += 2) {
        int w = h[c - 1] << 6 | h[c] << 4 | h[c + 1] << 2 | h[c + 2];
        std::memcpy(out + c, &set.entry[w], 4);
    }
    if (c < to) {
        int w = h[c - 1] << 6 | h[c] << 4 | h[c + 1] << 2 | h[c + 2];
        std::memcpy(out + c, &set.entry[w], 2);
    }
    if (GTIA_objects_present)
        plainUnderObjects(out, from, to, [](int c) { return ANTIC_pf_hires[c]; });
}

// Whole screen bytes: a 16-bit window of neighbouring patterns gives the
// byte's two lookups, its left half with the last two half pixels of the
// byte before, its right half with the first two of the byte after; only the
// bytes cut by the ends of the span are decoded.
void renderArtifact(int from, int to)
{
    const WindowSet &set = setInForce();
    uint8_t patterns[66];
    int left = 0;
    int n = ANTIC_HiresPatterns(patterns + 1, left);
    int k0 = std::max(0, (from - left + 3) / 4), k1 = std::min(n, (to - left) / 4);
    if (k0 >= k1) {
        renderDecoded(set, from, to);
        return;
    }
    patterns[0] = 0;          // before byte 0
    patterns[n + 1] = 0;      // after the last
    const int a = left + 4 * k0, b = left + 4 * k1;
    if (from < a)
        renderDecoded(set, from, a);
    uint8_t *out = reinterpret_cast<uint8_t *>(ANTIC_LinePairs());
    for (int k = k0; k < k1; k++) {
        unsigned prev = patterns[k], cur = patterns[k + 1], next = patterns[k + 2];
        int c = left + 4 * k;
        std::memcpy(out + 2 * c, &set.entry[((prev << 8 | cur) >> 2) & 0xFF], 4);
        std::memcpy(out + 2 * c + 4, &set.entry[((cur << 8 | next) >> 6) & 0xFF], 4);
    }
    if (GTIA_objects_present)
        plainUnderObjects(reinterpret_cast<uint16_t *>(out), a, b, [&](int c) {
            int i = c - left;
            return static_cast<uint8_t>((patterns[i / 4 + 1] >> (6 - 2 * (i & 3))) & 3);
        });
    if (b < to)
        renderDecoded(set, b, to);
}

}  // namespace

void ARTIFACT_Setup()
{
    int mode = ANTIC_artif_mode;
    ANTIC_Renderer renderer = mode > 0 ? renderArtifact : ANTIC_RenderHires;
    ANTIC_renderers[0][2] = renderer;
    ANTIC_renderers[0][3] = renderer;
    ANTIC_renderers[0][0x0F] = renderer;
    // A settings value no menu item produces shows the GTIA colours.
    int colours = mode > 4 ? GTIA_COLOURS : mode > 0 ? mode - 1 : 0;
    buildTables(ARTIFACT_COLOURS[colours]);
}
