// ANTIC: owns the television frame. Each scanline picks a cycle map that says
// which of its 114 cycles the CPU gets, fetches the display list and screen
// data, raises the NMIs, and renders into VIDEO_frame with GTIA's tables.
// Register writes that change the picture render the part of the line the
// beam has passed first (ANTIC_CatchUp), so mid-line changes land in place.
#include "antic.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "artifact.h"
#include "atari.h"
#include "cpu.h"
#include "gtia.h"
#include "log.h"
#include "memory.h"
#include "pokey.h"
#include "state.h"

uint8_t *VIDEO_frame;
int ANTIC_line_cycle;
int ANTIC_cycle_limit;
int ANTIC_scanline;
long long ANTIC_line_start_clock;
bool ANTIC_wsync_halt;
int ANTIC_wsync_delay;
int ANTIC_drawn_to = ANTIC_IDLE_POS;
int ANTIC_cpu_to_beam_maps[ANTIC_MAP_COUNT][ANTIC_MAP_SIZE];
int ANTIC_beam_to_cpu_maps[ANTIC_MAP_COUNT][ANTIC_MAP_SIZE];
ANTIC_Renderer ANTIC_renderers[4][16];
uint8_t ANTIC_pf_class[256];
uint8_t ANTIC_pf_hires[256];
int ANTIC_artif_mode;
int ANTIC_pen_mode;
int ANTIC_pen_port;
int ANTIC_pen_x;
int ANTIC_pen_y;

namespace {

// Lines without DMA, and every line of a frame that is not rendered, count
// beam cycles and CPU cycles alike.
struct IdentityMap {
    int map[ANTIC_MAP_SIZE];
    constexpr IdentityMap() : map() { for (int i = 0; i < ANTIC_MAP_SIZE; i++) map[i] = i; }
};
constexpr IdentityMap identity;

}  // namespace

const int *ANTIC_cpu_to_beam = identity.map;
const int *ANTIC_beam_to_cpu = identity.map;

namespace {

alignas(8) uint8_t defaultFrame[VIDEO_FRAME_WIDTH * 256];

enum { CLASS_4 = 0, CLASS_8 = 1, CLASS_16 = 2 };
enum { WIDTH_NONE = 0, WIDTH_NARROW = 1, WIDTH_NORMAL = 2, WIDTH_WIDE = 3 };

// Colour clocks covered by one screen byte, per mode.
constexpr int MODE_CLASS[16] = {
    CLASS_4, CLASS_4,                    // blank, jump
    CLASS_4, CLASS_4, CLASS_4, CLASS_4,  // 2-5
    CLASS_8, CLASS_8,                    // 6-7
    CLASS_16, CLASS_16,                  // 8-9
    CLASS_8, CLASS_8, CLASS_8,           // A-C
    CLASS_4, CLASS_4, CLASS_4,           // D-F
};
constexpr int CLASS_CLOCKS[3] = {4, 8, 16};
// Byte numbers by shifts: a division by a width held in a variable costs
// more than the rest of a short span.
inline int clockShift(int clocks) { return std::countr_zero(static_cast<unsigned>(clocks)); }

// Scanlines per mode line, modes 0-F (0 and 1 take theirs from the instruction).
constexpr int MODE_LINES[16] = {1, 1, 8, 10, 8, 16, 8, 16, 8, 4, 4, 2, 1, 2, 1, 1};

// Bytes fetched per mode line by width (narrow, normal, wide) and class,
// without and with the HSCROL bit.
constexpr int FETCH_BYTES[4][3][2] = {
    {{0, 0}, {0, 0}, {0, 0}},
    {{32, 40}, {16, 20}, {8, 10}},
    {{40, 48}, {20, 24}, {10, 12}},
    {{48, 48}, {24, 24}, {12, 12}},
};
// Left edge of the fetched layout, without and with the HSCROL bit.
constexpr int LEFT_EDGE[4][2] = {{0, 0}, {32, 16}, {16, 0}, {0, 0}};
// Colour clocks shown as playfield: [start, end).
constexpr int WINDOW[4][2] = {{0, 0}, {32, 160}, {16, 176}, {12, 180}};

// Widening from one nonzero width to another mid-line: (lo, hi) beam cycles.
struct WidenRule { int from, to, lo, hi; };
constexpr WidenRule WIDEN_RULES[] = {
    {WIDTH_NORMAL, WIDTH_WIDE, 11, 18},
    {WIDTH_NARROW, WIDTH_WIDE, 11, 26},
    {WIDTH_NARROW, WIDTH_NORMAL, 19, 27},
};

constexpr int REFRESH_CYCLES = 9;
constexpr int PRIOR_RING_SIZE = 40;

struct PriorEntry { uint8_t value; int column; };

struct LineGeometry {
    int left = 16;      // colour clock of byte 0
    int clocks = 4;     // colour clocks per byte
    int bytes = 40;     // bytes fetched on the first scanline
    int winStart = 16;  // playfield window [winStart, winEnd)
    int winEnd = 176;
    bool operator==(const LineGeometry &) const = default;
};

// The last rendered scanline, when it was drawn in one piece without objects
// by the normal row and left as drawn: a later scanline of the same map-mode
// line (same screen bytes) with the same colours and geometry looks the same.
struct LineMemo {
    bool valid, candidate, touched;
    uint8_t mode;
    LineGeometry geom;
    uint16_t colours[6];
};

struct AnticLocals {
    uint8_t dmactl, chactl, hscrol, vscrol, pmbase, chbase, nmien, nmist;
    uint8_t penh, penv;
    uint8_t instruction, mode, lineCounter, lastLine;
    bool fetchNext, vscrollEnd;
    uint16_t dlist, screenAddr;

    // Derived from the registers.
    int geomWidth = WIDTH_NORMAL;   // last nonzero width (width 0 keeps the tables)
    bool playerDma, missileDma, singleLine;
    bool latchPlayers, latchMissiles;
    bool inverse, blankChars;
    int flip;                       // 7 while characters are upside down
    uint16_t pmDouble, pmSingle;
    LineGeometry geom;

    // Per line.
    bool firstLine, fetched;
    bool vscrollActive, dlRunning;
    uint8_t data[64];
    uint8_t lastFetched;
    ANTIC_Renderer lineRenderer;
    ANTIC_Renderer savedRenderer;
    bool substitute;
    uint8_t substitutePattern;
    int rendererRow;
    uint8_t *linePtr;

    bool pendingDmactl;
    uint8_t pendingDmactlValue;
    bool applyingPending;

    PriorEntry ring[PRIOR_RING_SIZE];
    long ringNewest, ringPrev, ringCur;
    bool flashPlayfield, flashBlank;

    LineMemo memo;
};

AnticLocals s;

inline int clampMap(int i) { return i < 0 ? 0 : i >= ANTIC_MAP_SIZE ? ANTIC_MAP_SIZE - 1 : i; }
inline int beamToCpu(int b) { return ANTIC_beam_to_cpu[clampMap(b)]; }
inline int cpuToBeam(int p)
{
    int b = ANTIC_cpu_to_beam[clampMap(p)];
    return b < 0 ? ANTIC_MAP_SIZE - 1 : b;
}

void runCpu(int limit)
{
    ANTIC_cycle_limit = limit;
    CPU_RunToCycle(limit);
}

void useMap(int map)
{
    ANTIC_cpu_to_beam = ANTIC_cpu_to_beam_maps[map];
    ANTIC_beam_to_cpu = ANTIC_beam_to_cpu_maps[map];
}

void useIdentity()
{
    ANTIC_cpu_to_beam = identity.map;
    ANTIC_beam_to_cpu = identity.map;
}

// ---------------------------------------------------------------------------
// Cycle maps

// Builds one map from the line's DMA description. `first` places screen-byte
// fetches of character modes, `chars` character-data fetches, `screen` those
// of map modes; f = cycles per byte, n = bytes.
void buildMap(int map, int start, int f, int n, bool first, bool chars, bool screen)
{
    char line[ANTIC_MAP_SIZE];
    std::memset(line, '.', sizeof line);
    auto put = [&](int cycle, char kind) {
        static constexpr const char *RANK = ".IFS";   // 'S' beats 'F' beats 'I'
        if (cycle < 0 || cycle > 108)
            return;
        if (std::strchr(RANK, kind) > std::strchr(RANK, line[cycle]))
            line[cycle] = kind;
    };
    if (f > 0) {
        for (int k = 0; k < n; k++) {
            if (first)
                put(start - 3 + f * k, 'I');
            if (chars)
                put(start + f * k, 'F');
            if (screen)
                put(start - 1 + f * k, 'S');
        }
    }
    // Refresh: requests at 28, 32 .. 60; a request on a fetch cycle waits for
    // the next free one, and requests arriving meanwhile merge with it.
    bool pending = false;
    for (int b = 0; b < ANTIC_LINE_CYCLES; b++) {
        if (b >= 28 && b <= 60 && (b & 3) == 0)
            pending = true;
        if (pending && line[b] == '.') {
            line[b] = 'R';
            pending = false;
        }
    }
    int *c2b = ANTIC_cpu_to_beam_maps[map];
    int *b2c = ANTIC_beam_to_cpu_maps[map];
    for (int i = 0; i < ANTIC_MAP_SIZE; i++)
        c2b[i] = -1;
    int i = 0;
    for (int b = 0; b < ANTIC_MAP_SIZE; b++) {
        b2c[b] = i;
        if (line[b] == '.')
            c2b[i++] = b;
    }
}

void buildMaps()
{
    buildMap(0, 0, 0, 0, false, false, false);
    struct Group { int f; bool first, chars, screen; };
    static constexpr Group GROUPS[7] = {
        {2, true, true, false},    // modes 2-5, first scanline
        {2, false, true, false},   // modes 2-5, later scanlines
        {4, true, true, false},    // modes 6-7, first scanline
        {4, false, true, false},   // modes 6-7, later scanlines
        {2, false, false, true},   // modes D-F
        {4, false, false, true},   // modes A-C
        {8, false, false, true},   // modes 8-9
    };
    for (int g = 0; g < 7; g++) {
        const Group &gr = GROUPS[g];
        int base = 1 + 17 * g;
        int div = gr.f / 2;
        buildMap(base, 32, gr.f, 32 / div, gr.first, gr.chars, gr.screen);
        for (int off = 0; off < 8; off++) {
            buildMap(base + 1 + off, 24 + off, gr.f, 40 / div, gr.first, gr.chars, gr.screen);
            buildMap(base + 9 + off, 16 + off, gr.f, 48 / div, gr.first, gr.chars, gr.screen);
        }
    }
}

int selectMap()
{
    int width = s.dmactl & 3;
    int mode = s.mode;
    if (mode < 2 || width == WIDTH_NONE || (mode >= 8 && !s.firstLine))
        return 0;
    bool h = s.instruction & 0x10;
    int layout = width == WIDTH_NARROW ? (h ? 2 : 1) : width == WIDTH_NORMAL ? (h ? 10 : 2) : 10;
    if (h)
        layout += s.hscrol / 2;
    int group;
    if (mode <= 5)
        group = s.firstLine ? 0 : 17;
    else if (mode <= 7)
        group = s.firstLine ? 34 : 51;
    else if (mode >= 0x0D)
        group = 68;
    else if (mode >= 0x0A)
        group = 85;
    else
        group = 102;
    return layout + group;
}

// ---------------------------------------------------------------------------
// Geometry and memory

bool playfieldLine() { return s.mode >= 2 && (s.dmactl & 3) != WIDTH_NONE; }

void updateGeometry()
{
    int width = s.geomWidth;
    int cls = MODE_CLASS[s.mode & 15];
    int h = (s.instruction & 0x10) ? 1 : 0;
    s.geom.clocks = CLASS_CLOCKS[cls];
    s.geom.bytes = FETCH_BYTES[width][cls][h];
    s.geom.left = LEFT_EDGE[width][h] + (h ? s.hscrol : 0);
    int shown = (s.dmactl & 3) ? (s.dmactl & 3) : width;
    s.geom.winStart = WINDOW[shown][0];
    s.geom.winEnd = WINDOW[shown][1];
}

uint8_t fetchDlByte()
{
    uint16_t a = s.dlist;
    uint8_t v;
    if (ANTIC_xe_window && a >= 0x4000 && a < 0x8000)
        v = ANTIC_xe_window[a - 0x4000];
    else if (MEMORY_attr[a] == MEMORY_HARDWARE)
        v = MEMORY_HwGetByte(a);
    else
        v = MEMORY_space[a];
    // The counter has 10 bits: a display list does not leave its 1 KB block.
    s.dlist = static_cast<uint16_t>((a & 0xFC00) | ((a + 1) & 0x03FF));
    ANTIC_line_cycle++;
    return v;
}

inline bool vdelayKeeps(int player) { return !(ANTIC_scanline & 1) && (GTIA_VDELAY & (0x10 << player)); }

uint8_t missileKeepMask()
{
    uint8_t mask = 0;
    if (!(ANTIC_scanline & 1))
        for (int n = 0; n < 4; n++)
            if (GTIA_VDELAY & (1 << n))
                mask |= 3 << (2 * n);
    return mask;
}

// Without DMA a latching GTIA takes whatever ANTIC puts on the bus.
void latchInstruction(uint8_t value)
{
    if (s.latchMissiles) {
        uint8_t keep = missileKeepMask();
        GTIA_GRAFM = static_cast<uint8_t>((value & ~keep) | (GTIA_GRAFM & keep));
    }
    if (s.latchPlayers) {
        uint16_t at = static_cast<uint16_t>(CPU_regPC - ANTIC_line_cycle + 8);
        for (int n = 0; n < 4; n++)
            if (!vdelayKeeps(n))
                GTIA_GRAFP[n] = MEMORY_space[static_cast<uint16_t>(at + n)];
    }
}

void latchAddressLow(uint8_t value)
{
    if (s.latchPlayers && !vdelayKeeps(3))
        GTIA_GRAFP[3] = value;
}

uint16_t fetchDlAddress()
{
    uint8_t lo = fetchDlByte();
    latchAddressLow(lo);
    uint8_t hi = fetchDlByte();
    return static_cast<uint16_t>(lo | (hi << 8));
}

// Player/missile data as ANTIC reads it: on the 130XE and Compy Shop schemes
// its view of $4000-$7FFF may be another bank than the CPU's.
inline uint8_t pmByte(uint16_t a)
{
    if (ANTIC_xe_window && a >= 0x4000 && a < 0x8000)
        return ANTIC_xe_window[a - 0x4000];
    return MEMORY_space[a];
}

void playerMissileDma()
{
    int line = ANTIC_scanline;
    if (s.playerDma) {
        ANTIC_line_cycle += 4;
        if (GTIA_GRACTL & 2) {
            const uint16_t first = s.singleLine ? static_cast<uint16_t>(s.pmSingle + 0x400 + line)
                                                : static_cast<uint16_t>(s.pmDouble + 0x200 + line / 2);
            const int step = s.singleLine ? 0x100 : 0x80;
            // The four players' bytes lie in the one aligned area, inside ANTIC's bank window or not.
            const uint8_t *from = ANTIC_xe_window && first >= 0x4000 && first < 0x8000
                                      ? ANTIC_xe_window + (first - 0x4000)
                                      : MEMORY_space + first;
            const uint8_t keep = (ANTIC_scanline & 1) ? 0 : GTIA_VDELAY >> 4;
            for (int n = 0; n < 4; n++)
                if (!(keep & (1 << n)))
                    GTIA_GRAFP[n] = from[step * n];
        }
    }
    if (s.missileDma) {
        ANTIC_line_cycle += 1;
        if (GTIA_GRACTL & 1) {
            uint16_t a = s.singleLine ? static_cast<uint16_t>(s.pmSingle + 0x300 + line)
                                      : static_cast<uint16_t>(s.pmDouble + 0x180 + line / 2);
            uint8_t keep = missileKeepMask();
            GTIA_GRAFM = static_cast<uint8_t>((pmByte(a) & ~keep) | (GTIA_GRAFM & keep));
        }
    }
}

// The memory scan counter has 12 bits: a run crossing a 4 KB boundary
// continues at the start of the same block.
inline uint16_t screenStep(uint16_t a, int n)
{
    return static_cast<uint16_t>((a & 0xF000) | ((a + n) & 0x0FFF));
}

void fetchScreen()
{
    int n = s.geom.bytes;
    uint16_t a = s.screenAddr;
    bool xe = ANTIC_xe_window && a >= 0x4000 && a < 0x8000;
    const uint8_t *from = xe ? ANTIC_xe_window + (a & 0x3000) : MEMORY_space + (a & 0xF000);
    // The run in at most two pieces: to the end of the 4 KB block, then from its start.
    int at = a & 0x0FFF;
    int first = std::min(n, 0x1000 - at);
    std::memcpy(s.data, from + at, first);
    std::memcpy(s.data + first, from, n - first);
    std::memset(s.data + n, 0, sizeof s.data - n);
    if (n > 0)
        s.lastFetched = s.data[n - 1];
    s.screenAddr = screenStep(a, n);
    s.fetched = true;
}

// ---------------------------------------------------------------------------
// Decoding the playfield into classes and hi-res half pixels

constexpr uint8_t PF_BK = 0x00, PF_0 = 0x80, PF_1 = 0xA0, PF_2 = 0xC0, PF_3 = 0xE0;
constexpr uint8_t CLASS_OF_2BITS[4] = {PF_BK, PF_0, PF_1, PF_2};

// Lit half pixels take COLPF1's luminance over whatever colour the clock has.
constexpr uint16_t HIRES_MASK[4] = {0x0000, 0x0F00, 0x000F, 0x0F0F};

// Per screen or row byte, what its pixels decode to, as little-endian words
// of one byte per colour clock: the four 2-bit half-pixel pairs of a hi-res
// byte, the four classes of a 2-bit-per-pixel byte (11 as COLPF2 or, for
// inverse characters of modes 4-5, COLPF3), and a byte mask per set bit of a
// 1-bit-per-pixel byte.
// For hi-res bytes also the luminance mask of each clock's colour pair and a
// byte mask of the clocks with a lit half pixel (those that collide).
struct DecodeTables {
    uint32_t hires[256];
    uint64_t hiresLum[256];
    uint32_t hiresLit[256];
    uint32_t classes[2][256];
    uint64_t bits[256];
    constexpr DecodeTables() : hires(), hiresLum(), hiresLit(), classes(), bits()
    {
        for (int v = 0; v < 256; v++) {
            for (int i = 0; i < 4; i++) {
                int two = (v >> (6 - 2 * i)) & 3;
                hires[v] |= static_cast<uint32_t>(two) << (8 * i);
                hiresLum[v] |= static_cast<uint64_t>(HIRES_MASK[two]) << (16 * i);
                hiresLit[v] |= static_cast<uint32_t>(two ? 0xFF : 0) << (8 * i);
                classes[0][v] |= static_cast<uint32_t>(CLASS_OF_2BITS[two]) << (8 * i);
                classes[1][v] |= static_cast<uint32_t>(two == 3 ? PF_3 : CLASS_OF_2BITS[two]) << (8 * i);
            }
            for (int i = 0; i < 8; i++)
                if (v & (0x80 >> i))
                    bits[v] |= 0xFFull << (8 * i);
        }
    }
};
constexpr DecodeTables DECODE;

inline void put32(uint8_t *at, uint32_t v) { std::memcpy(at, &v, 4); }
inline void put64(uint8_t *at, uint64_t v) { std::memcpy(at, &v, 8); }
inline uint64_t replicate8(uint8_t v) { return v * 0x0101010101010101ull; }

// Character rows as ANTIC reads them: from its own bank window on the
// schemes that have one. Bases are page-aligned and rows stay below
// base + 1024, so the pointer never leaves the memory it points into.
const uint8_t *charBase(int base)
{
    if (ANTIC_xe_window && base >= 0x4000 && base < 0x8000)
        return ANTIC_xe_window + (base - 0x4000);
    return MEMORY_space + base;
}

// Whether the row of a mode 2 or 3 character is shown on this scanline.
inline bool rowShown(uint8_t b, int lc)
{
    if ((b & 0x80) && s.blankChars)
        return false;
    if ((b & 0x60) == 0x60)
        return s.mode == 2 || lc >= 2;
    return lc < 8 || lc > 9;
}

// The hi-res pattern of a mode 2 or 3 character on this scanline.
inline uint8_t charPattern(const uint8_t *rows, uint8_t b, int lc, int row)
{
    uint8_t r = rowShown(b, lc) ? rows[(b & 0x7F) * 8 + row] : 0;
    return static_cast<uint8_t>(((b & 0x80) && s.inverse ? 0xFF : 0) ^ r);
}

// Decodes bytes [k0, k1) of the line's data into ANTIC_pf_class and
// ANTIC_pf_hires; byte k covers colour clocks from left + clocks * k.
void decodeBytes(int k0, int k1)
{
    const LineGeometry &g = s.geom;
    uint8_t *pf = ANTIC_pf_class + g.left;
    uint8_t *hr = ANTIC_pf_hires + g.left;
    const int lc = s.lineCounter;
    switch (s.mode) {
    case 2:
    case 3: {
        const uint8_t *rows = charBase((s.chbase & 0xFC) << 8);
        int row = (lc & 7) ^ s.flip;
        for (int k = k0; k < k1; k++) {
            put32(pf + 4 * k, PF_2 * 0x01010101u);
            put32(hr + 4 * k, DECODE.hires[charPattern(rows, s.data[k], lc, row)]);
        }
        break;
    }
    case 4:
    case 5: {
        const uint8_t *rows = charBase((s.chbase & 0xFC) << 8);
        int row = (s.mode == 4 ? (lc & 7) : ((lc >> 1) & 7)) ^ s.flip;
        for (int k = k0; k < k1; k++) {
            uint8_t b = s.data[k];
            put32(pf + 4 * k, DECODE.classes[b >> 7][rows[(b & 0x7F) * 8 + row]]);
        }
        break;
    }
    case 6:
    case 7: {
        const uint8_t *rows = charBase((s.chbase & 0xFE) << 8);
        int row = (s.mode == 6 ? (lc & 7) : ((lc >> 1) & 7)) ^ s.flip;
        for (int k = k0; k < k1; k++) {
            uint8_t b = s.data[k];
            uint8_t on = static_cast<uint8_t>(PF_0 + 0x20 * (b >> 6));
            put64(pf + 8 * k, DECODE.bits[rows[(b & 0x3F) * 8 + row]] & replicate8(on));
        }
        break;
    }
    case 8:
        for (int k = k0; k < k1; k++) {
            uint8_t b = s.data[k];
            for (int i = 0; i < 4; i++)
                put32(pf + 16 * k + 4 * i, CLASS_OF_2BITS[(b >> (6 - 2 * i)) & 3] * 0x01010101u);
        }
        break;
    case 9:
        for (int k = k0; k < k1; k++) {
            uint8_t b = s.data[k];
            for (int i = 0; i < 8; i++) {
                uint8_t v = (b & (0x80 >> i)) ? PF_0 : PF_BK;
                pf[16 * k + 2 * i] = pf[16 * k + 2 * i + 1] = v;
            }
        }
        break;
    case 0x0A:
        for (int k = k0; k < k1; k++) {
            uint8_t b = s.data[k];
            for (int i = 0; i < 4; i++)
                pf[8 * k + 2 * i] = pf[8 * k + 2 * i + 1] = CLASS_OF_2BITS[(b >> (6 - 2 * i)) & 3];
        }
        break;
    case 0x0B:
    case 0x0C:
        for (int k = k0; k < k1; k++)
            put64(pf + 8 * k, DECODE.bits[s.data[k]] & replicate8(PF_0));
        break;
    case 0x0D:
    case 0x0E:
        for (int k = k0; k < k1; k++)
            put32(pf + 4 * k, DECODE.classes[0][s.data[k]]);
        break;
    case 0x0F:
        for (int k = k0; k < k1; k++) {
            put32(pf + 4 * k, PF_2 * 0x01010101u);
            put32(hr + 4 * k, DECODE.hires[s.data[k]]);
        }
        break;
    default:
        break;
    }
}

inline bool hiresMode() { return s.mode == 2 || s.mode == 3 || s.mode == 0x0F; }

uint16_t *linePairs() { return reinterpret_cast<uint16_t *>(s.linePtr); }

inline uint16_t pair(uint8_t colour) { return static_cast<uint16_t>(colour * 0x0101); }

inline bool objectsIn4(int c)
{
    uint32_t w;
    std::memcpy(&w, GTIA_object_line + c, 4);
    return w != 0;
}


void composeClasses(int from, int to)
{
    uint16_t *out = linePairs();
    const uint8_t *obj = GTIA_object_line;
    const uint8_t *pri = GTIA_priority_table;
    const uint16_t *table = GTIA_colour_table;
    int c = from;
    while (c < to) {
        if (!GTIA_objects_present || ((c & 3) == 0 && c + 4 <= to && !objectsIn4(c))) {
            int end = GTIA_objects_present ? c + 4 : to;
            for (; c < end; c++)
                out[c] = table[ANTIC_pf_class[c] >> 1];
            continue;
        }
        uint8_t k = ANTIC_pf_class[c];
        uint8_t o = obj[c];
        if (!o) {
            out[c] = table[k >> 1];
        } else {
            out[c] = table[(k | pri[o]) >> 1];
            if (k)
                GTIA_collision_pf[(k >> 5) - 4] |= o;
        }
        c++;
    }
}

void composeHires(int from, int to)
{
    uint16_t *out = linePairs();
    const uint8_t *obj = GTIA_object_line;
    const uint8_t *pri = GTIA_priority_table;
    const uint16_t *table = GTIA_colour_table;
    uint16_t lum = GTIA_hires_lum[2];
    uint16_t plain = table[PF_2 >> 1];
    for (int c = from; c < to; c++) {
        uint8_t h = ANTIC_pf_hires[c];
        uint16_t mask = HIRES_MASK[h];
        uint8_t o = obj[c];
        uint16_t colour = plain;
        if (o) {
            colour = table[(PF_2 | pri[o]) >> 1];
            if (h)
                GTIA_collision_pf[2] |= o;
        }
        out[c] = static_cast<uint16_t>((colour & ~mask) | (lum & mask));
    }
}

// Colour pairs [from, to) of the line all `colour`, four to a word; a whole
// line (most blank lines) in a fixed count of stores.
void fillPairs(int from, int to, uint16_t colour)
{
    uint8_t *out = reinterpret_cast<uint8_t *>(linePairs() + from);
    const uint64_t four = colour * 0x0001000100010001ull;
    if (from == ANTIC_FIRST_CLOCK && to == ANTIC_END_CLOCK) {
        static_assert((ANTIC_END_CLOCK - ANTIC_FIRST_CLOCK) % 4 == 0);
        for (int i = 0; i < (ANTIC_END_CLOCK - ANTIC_FIRST_CLOCK) / 4; i++)
            put64(out + 8 * i, four);
        return;
    }
    int n = to - from;
    for (; n >= 4; n -= 4, out += 8)
        put64(out, four);
    for (; n > 0; n--, out += 2)
        std::memcpy(out, &colour, 2);
}

// Blank-line renderers: background plus objects.
void blankNormal(int from, int to)
{
    uint16_t *out = linePairs();
    const uint16_t *table = GTIA_colour_table;
    if (!GTIA_objects_present) {
        fillPairs(from, to, table[0]);
        return;
    }
    const uint8_t *obj = GTIA_object_line;
    const uint8_t *pri = GTIA_priority_table;
    const uint64_t bk4 = table[0] * 0x0001000100010001ull;
    // An empty object byte has priority code 0, the background's colour.
    int c = from;
    for (; c + 4 <= to; c += 4) {
        uint32_t w;
        std::memcpy(&w, obj + c, 4);
        if (!w) {
            std::memcpy(out + c, &bk4, 8);
            continue;
        }
        for (int i = 0; i < 4; i++)
            out[c + i] = table[pri[obj[c + i]] >> 1];
    }
    for (; c < to; c++)
        out[c] = table[pri[obj[c]] >> 1];
}

// GTIA mode 10 lines show COLPM0 as their background, resolved as player 0.
inline uint16_t mode10Background(uint8_t o)
{
    return GTIA_colour_table[GTIA_priority_table[o | 1] >> 1];
}

void blankMode10(int from, int to)
{
    uint16_t *out = linePairs();
    for (int c = from; c < to; c++)
        out[c] = mode10Background(GTIA_object_line[c]);
}

void blankMode11(int from, int to)
{
    uint16_t *out = linePairs();
    uint16_t bk = pair(GTIA_COLBK & 0xF0);
    for (int c = from; c < to; c++) {
        uint8_t o = GTIA_object_line[c];
        if (!o) {
            out[c] = bk;
            continue;
        }
        uint8_t code = GTIA_priority_table[o];
        out[c] = code == 0xE0 ? pair(GTIA_COLPF[3] & 0xF0) : code ? GTIA_colour_table[code >> 1] : bk;
    }
}

constexpr ANTIC_Renderer BLANK_RENDERERS[4] = {blankNormal, blankNormal, blankMode10, blankMode11};

// ---------------------------------------------------------------------------
// Line renderers

// Any object in the `Clocks` colour clocks from c.
template <int Clocks>
inline bool objectsIn(int c)
{
    uint64_t w = 0;
    for (int i = 0; i < Clocks; i += 8) {
        uint64_t part = 0;
        std::memcpy(&part, GTIA_object_line + c + i, Clocks < 8 ? Clocks : 8);
        w |= part;
    }
    return w != 0;
}

// Decodes and composes [from, to) clock by clock: the path for colour clocks
// with objects, which resolve priorities and collide.
void composeSpan(int from, int to)
{
    ANTIC_DecodePlayfield(from, to);
    if (hiresMode())
        composeHires(from, to);
    else
        composeClasses(from, to);
}

// Colour pairs by pixel value for the direct path, a cache of GTIA's table
// rebuilt when a playfield colour changes: two colour clocks per nibble of
// 2-bit pixels (map colours, inverse character colours, hi-res half-pixel
// pairs) and four per nibble of 1-bit pixels (background or COLPF0-COLPF3).
enum { TWO_MAP, TWO_INVERSE, TWO_HIRES };
struct DirectColours {
    uint16_t built[6] = {1, 1, 1, 1, 1, 1};   // BK, PF0-PF3, hi-res luminance; odd: never built
    uint16_t sets[3][4];                      // the colours of each 2-bit set; TWO_MAP: BK, PF0, PF1, PF2
    uint32_t twoBit[3][16];
    bool oneBitBuilt;
    uint64_t oneBit[4][16];   // built on first use, for modes 6, 7, B and C
};
DirectColours directCache;

const DirectColours &directColours()
{
    const uint16_t *t = GTIA_colour_table;
    const uint16_t now[6] = {t[PF_BK >> 1], t[PF_0 >> 1], t[PF_1 >> 1], t[PF_2 >> 1], t[PF_3 >> 1], GTIA_hires_lum[2]};
    DirectColours &d = directCache;
    if (std::memcmp(now, d.built, sizeof now) == 0)
        return d;
    std::memcpy(d.built, now, sizeof now);
    const uint16_t bk = now[0], f2 = now[3], lum = now[5];
    const uint16_t sets[3][4] = {
        {bk, now[1], now[2], f2},
        {bk, now[1], now[2], now[4]},
        {f2, static_cast<uint16_t>((f2 & ~HIRES_MASK[1]) | (lum & HIRES_MASK[1])),
         static_cast<uint16_t>((f2 & ~HIRES_MASK[2]) | (lum & HIRES_MASK[2])),
         static_cast<uint16_t>((f2 & ~HIRES_MASK[3]) | (lum & HIRES_MASK[3]))},
    };
    std::memcpy(d.sets, sets, sizeof d.sets);
    for (int n = 0; n < 16; n++)
        for (int set = 0; set < 3; set++)
            d.twoBit[set][n] = sets[set][n >> 2] | static_cast<uint32_t>(sets[set][n & 3]) << 16;
    d.oneBitBuilt = false;
    return d;
}

const uint64_t (&oneBitColours(DirectColours &d))[4][16]
{
    if (!d.oneBitBuilt) {
        const uint16_t bk = d.built[0];
        for (int on = 0; on < 4; on++)
            for (int n = 0; n < 16; n++) {
                uint64_t v = 0;
                for (int i = 0; i < 4; i++)
                    v |= static_cast<uint64_t>((n & (8 >> i)) ? d.built[1 + on] : bk) << (16 * i);
                d.oneBit[on][n] = v;
            }
        d.oneBitBuilt = true;
    }
    return d.oneBit;
}

// A whole 2-bit screen byte (four colour clocks) in one word, for a set of
// colours that has stayed the same from one use to the next: a set that a DLI
// changes on every line is drawn by nibbles rather than rebuilding 256 words
// each time. A few tables per set are kept, for pictures whose bands of
// colours come round again every frame.
constexpr int WIDE_SLOTS = 4;
constexpr uint64_t WIDE_NEVER = 0x0001000100010001ull;   // the first colour is a pair: never odd

struct WideSet {
    uint64_t key[WIDE_SLOTS] = {WIDE_NEVER, WIDE_NEVER, WIDE_NEVER, WIDE_NEVER};
    uint64_t asked = WIDE_NEVER;
    int last = 0, next = 0;
    uint64_t pairs[WIDE_SLOTS][256];
};
WideSet wideCache[3];

const uint64_t *wideColours(const DirectColours &d, int set)
{
    WideSet &w = wideCache[set];
    uint64_t now;
    std::memcpy(&now, d.sets[set], sizeof now);
    if (w.key[w.last] == now)
        return w.pairs[w.last];
    for (int i = 0; i < WIDE_SLOTS; i++)
        if (w.key[i] == now) {
            w.last = i;
            return w.pairs[i];
        }
    if (w.asked != now) {
        w.asked = now;
        return nullptr;
    }
    const int slot = w.next;
    w.next = (slot + 1) % WIDE_SLOTS;
    w.key[slot] = now;
    w.last = slot;
    const uint32_t *t = d.twoBit[set];
    for (int v = 0; v < 256; v++)
        w.pairs[slot][v] = t[v >> 4] | static_cast<uint64_t>(t[v & 15]) << 32;
    return w.pairs[slot];
}

// Writes one 2-bit screen byte's colour pairs, from the wide table when it is
// current, else nibble by nibble.
struct TwoBitWriter {
    const uint32_t *nibbles;
    const uint64_t *wide;
    TwoBitWriter(const DirectColours &d, int set) : nibbles(d.twoBit[set]), wide(wideColours(d, set)) {}
    void put(uint8_t *at, uint8_t v) const
    {
        if (wide) {
            put64(at, wide[v]);
        } else {
            put32(at, nibbles[v >> 4]);
            put32(at + 4, nibbles[v & 15]);
        }
    }
};

// One screen byte's colour clocks under objects, as composeHires and
// composeClasses draw them: priorities through GTIA's tables, collisions
// with the clock's playfield (lit hi-res half pixels count as COLPF2). No
// branch per clock: an empty object byte has priority code 0 in every
// table, which selects the plain playfield colour.
void hiresWithObjects(uint8_t *out, int c, uint8_t pattern)
{
    const uint8_t *pri = GTIA_priority_table;
    const uint16_t *table = GTIA_colour_table;
    const uint8_t *obj = GTIA_object_line + c;
    uint64_t colours = 0;
    for (int i = 0; i < 4; i++)
        colours |= static_cast<uint64_t>(table[(PF_2 | pri[obj[i]]) >> 1]) << (16 * i);
    const uint64_t mask = DECODE.hiresLum[pattern];
    put64(out + 2 * c, (colours & ~mask) | (GTIA_hires_lum[2] * 0x0001000100010001ull & mask));
    uint32_t lit;
    std::memcpy(&lit, obj, 4);
    lit &= DECODE.hiresLit[pattern];
    lit |= lit >> 16;
    lit |= lit >> 8;
    GTIA_collision_pf[2] |= static_cast<uint8_t>(lit);
}

void classesWithObjects(uint8_t *out, int c, const uint8_t *classes, int n)
{
    const uint8_t *pri = GTIA_priority_table;
    const uint16_t *table = GTIA_colour_table;
    // By class / 32: background (0) collides with nothing, 4-7 are COLPF0-COLPF3.
    uint8_t collided[8] = {};
    for (int i = 0; i < n; i++, c++) {
        uint8_t k = classes[i];
        uint8_t o = GTIA_object_line[c];
        uint16_t v = table[(k | pri[o]) >> 1];
        collided[k >> 5] |= o;
        std::memcpy(out + 2 * c, &v, 2);
    }
    for (int f = 0; f < 4; f++)
        GTIA_collision_pf[f] |= collided[4 + f];
}

// The normal row: every whole screen byte without objects goes straight
// from its bits to colour pairs; bytes with objects, and the parts of bytes
// at the ends of a span that a mid-line catch-up cut, take the decoding path.
void renderNormal(int from, int to)
{
    const LineGeometry &g = s.geom;
    const int w = g.clocks, shift = clockShift(w);
    int k0 = std::max(0, (from - g.left + w - 1) >> shift);
    int k1 = std::min(g.bytes, (to - g.left) >> shift);
    if (k0 >= k1) {
        composeSpan(from, to);
        return;
    }
    const int a = g.left + k0 * w, b = g.left + k1 * w;
    if (from < a)
        composeSpan(from, a);
    uint8_t *out = reinterpret_cast<uint8_t *>(linePairs());
    const DirectColours &dc = directColours();
    const bool objects = GTIA_objects_present;
    const int lc = s.lineCounter;
    switch (s.mode) {
    case 2:
    case 3: {
        const uint8_t *rows = charBase((s.chbase & 0xFC) << 8);
        const int row = (lc & 7) ^ s.flip;
        // The row mask and inverse fill by the code's top bits, as charPattern has them.
        uint8_t shown[8], fill[2];
        for (int top = 0; top < 8; top++)
            shown[top] = rowShown(static_cast<uint8_t>(top << 5), lc) ? 0xFF : 0x00;
        fill[0] = 0;
        fill[1] = s.inverse ? 0xFF : 0x00;
        const TwoBitWriter hires(dc, TWO_HIRES);
        auto draw = [&](auto patternOf) {
            if (!objects && hires.wide) {
                const uint64_t *wide = hires.wide;
                for (int k = k0, c = a; k < k1; k++, c += 4)
                    put64(out + 2 * c, wide[patternOf(s.data[k])]);
                return;
            }
            for (int k = k0, c = a; k < k1; k++, c += 4) {
                uint8_t p = patternOf(s.data[k]);
                if (objects && objectsIn<4>(c)) {
                    hiresWithObjects(out, c, p);
                    continue;
                }
                hires.put(out + 2 * c, p);
            }
        };
        if (s.mode == 2 && lc < 8 && !s.blankChars) {
            // Every row shown: only inverse characters differ, by their top bit.
            const uint8_t *rowsAt = rows + row;
            const uint8_t inverse = fill[1];
            draw([=](uint8_t ch) {
                return static_cast<uint8_t>(rowsAt[(ch & 0x7F) * 8] ^ (inverse & static_cast<uint8_t>(-(ch >> 7))));
            });
        } else {
            draw([&](uint8_t ch) {
                return static_cast<uint8_t>((rows[(ch & 0x7F) * 8 + row] & shown[ch >> 5]) ^ fill[ch >> 7]);
            });
        }
        break;
    }
    case 4:
    case 5: {
        const uint8_t *rows = charBase((s.chbase & 0xFC) << 8);
        const int row = (s.mode == 4 ? (lc & 7) : ((lc >> 1) & 7)) ^ s.flip;
        const TwoBitWriter sets[2] = {TwoBitWriter(dc, TWO_MAP), TwoBitWriter(dc, TWO_INVERSE)};
        for (int k = k0, c = a; k < k1; k++, c += 4) {
            uint8_t ch = s.data[k];
            uint8_t r = rows[(ch & 0x7F) * 8 + row];
            if (objects && objectsIn<4>(c)) {
                uint8_t classes[4];
                put32(classes, DECODE.classes[ch >> 7][r]);
                classesWithObjects(out, c, classes, 4);
                continue;
            }
            sets[ch >> 7].put(out + 2 * c, r);
        }
        break;
    }
    case 6:
    case 7: {
        const uint8_t *rows = charBase((s.chbase & 0xFE) << 8);
        const int row = (s.mode == 6 ? (lc & 7) : ((lc >> 1) & 7)) ^ s.flip;
        const auto &oneBit = oneBitColours(directCache);
        for (int k = k0, c = a; k < k1; k++, c += 8) {
            uint8_t ch = s.data[k];
            uint8_t r = rows[(ch & 0x3F) * 8 + row];
            if (objects && objectsIn<8>(c)) {
                uint8_t classes[8];
                put64(classes, DECODE.bits[r] & replicate8(static_cast<uint8_t>(PF_0 + 0x20 * (ch >> 6))));
                classesWithObjects(out, c, classes, 8);
                continue;
            }
            put64(out + 2 * c, oneBit[ch >> 6][r >> 4]);
            put64(out + 2 * c + 8, oneBit[ch >> 6][r & 15]);
        }
        break;
    }
    case 8:
        for (int k = k0, c = a; k < k1; k++, c += 16) {
            if (objects && objectsIn<16>(c)) {
                composeSpan(c, c + 16);
                continue;
            }
            uint8_t v = s.data[k];
            for (int i = 0; i < 4; i++)
                put64(out + 2 * c + 8 * i, dc.sets[TWO_MAP][(v >> (6 - 2 * i)) & 3] * 0x0001000100010001ull);
        }
        break;
    case 9:
        for (int k = k0, c = a; k < k1; k++, c += 16) {
            if (objects && objectsIn<16>(c)) {
                composeSpan(c, c + 16);
                continue;
            }
            uint8_t v = s.data[k];
            for (int i = 0; i < 8; i++)
                put32(out + 2 * c + 4 * i, dc.sets[TWO_MAP][(v >> (7 - i)) & 1] * 0x00010001u);
        }
        break;
    case 0x0A:
        for (int k = k0, c = a; k < k1; k++, c += 8) {
            if (objects && objectsIn<8>(c)) {
                composeSpan(c, c + 8);
                continue;
            }
            uint8_t v = s.data[k];
            for (int i = 0; i < 4; i++)
                put32(out + 2 * c + 4 * i, dc.sets[TWO_MAP][(v >> (6 - 2 * i)) & 3] * 0x00010001u);
        }
        break;
    case 0x0B:
    case 0x0C: {
        const auto &oneBit = oneBitColours(directCache);
        for (int k = k0, c = a; k < k1; k++, c += 8) {
            uint8_t v = s.data[k];
            if (objects && objectsIn<8>(c)) {
                uint8_t classes[8];
                put64(classes, DECODE.bits[v] & replicate8(PF_0));
                classesWithObjects(out, c, classes, 8);
                continue;
            }
            put64(out + 2 * c, oneBit[0][v >> 4]);
            put64(out + 2 * c + 8, oneBit[0][v & 15]);
        }
        break;
    }
    default: {
        // D, E and F: four colour clocks per byte.
        const TwoBitWriter set(dc, s.mode == 0x0F ? TWO_HIRES : TWO_MAP);
        for (int k = k0, c = a; k < k1; k++, c += 4) {
            uint8_t v = s.data[k];
            if (objects && objectsIn<4>(c)) {
                if (s.mode == 0x0F) {
                    hiresWithObjects(out, c, v);
                } else {
                    uint8_t classes[4];
                    put32(classes, DECODE.classes[0][v]);
                    classesWithObjects(out, c, classes, 4);
                }
                continue;
            }
            set.put(out + 2 * c, v);
        }
        break;
    }
    }
    if (b < to)
        composeSpan(b, to);
}

// Mode F after GTIA mode is switched off mid-line: each pair of bits shows
// as one colour clock of COLPF0-COLPF3.
void renderModeFOff(int from, int to)
{
    ANTIC_DecodePlayfield(from, to);
    for (int c = from; c < to; c++)
        ANTIC_pf_class[c] = static_cast<uint8_t>(PF_0 + 0x20 * ANTIC_pf_hires[c]);
    composeClasses(from, to);
}

// The widening substitute: one solid pattern for the rest of the playfield.
void renderSubstitute(int from, int to)
{
    if (!hiresMode()) {
        BLANK_RENDERERS[s.rendererRow](from, to);
        return;
    }
    for (int c = from; c < to; c++) {
        ANTIC_pf_class[c] = PF_2;
        ANTIC_pf_hires[c] = s.substitutePattern;
    }
    composeHires(from, to);
}

// 2-bit codes of the GTIA rows, per colour clock.
uint8_t gtiaCode[256];

// The codes by colour clock: the half-pixel pairs themselves in the hi-res
// modes, the low bits of the class otherwise.
const uint8_t *decodeCodes(int from, int to)
{
    ANTIC_DecodePlayfield(from, to);
    if (hiresMode())
        return ANTIC_pf_hires;
    for (int c = std::max(from, 0); c < std::min(to, 256); c++)
        gtiaCode[c] = (ANTIC_pf_class[c] >> 5) & 3;
    return gtiaCode;
}

// Whole screen bytes of a GTIA mode line drawn from a colour per 4-bit pixel,
// for mode F lines that start on an even colour clock (their pixels line up
// with the bytes). Byte k's pixels cover the clocks [c + shift, c + shift + 4)
// for c = left + 4k; bytes with objects, and the clocks around the bytes,
// take `clocks`, the path that resolves priorities and collides.
template <class Clocks>
void gtiaWholeBytes(int from, int to, int shift, const uint16_t colours[16], Clocks clocks)
{
    const LineGeometry &g = s.geom;
    if (s.mode != 0x0F || (g.left & 1)) {
        clocks(from, to);
        return;
    }
    uint32_t quad[16];
    for (int n = 0; n < 16; n++)
        quad[n] = colours[n] * 0x00010001u;
    uint8_t *out = reinterpret_cast<uint8_t *>(linePairs());
    const bool objects = GTIA_objects_present;
    int done = from;
    for (int k = std::max(0, (from - shift - g.left + 3) / 4); k < g.bytes; k++) {
        int c = g.left + 4 * k + shift;
        if (c + 4 > to)
            break;
        if (c < from || (shift && c == g.winStart) || (objects && objectsIn<4>(c)))
            continue;
        if (done < c)
            clocks(done, c);
        uint8_t v = s.data[k];
        put32(out + 2 * c, quad[v >> 4]);
        put32(out + 2 * c + 4, quad[v & 15]);
        done = c + 4;
    }
    if (done < to)
        clocks(done, to);
}

template <bool Mode11>
void gtia911Clocks(int from, int to)
{
    int a = from & ~1, b = (to + 1) & ~1;
    const uint8_t *code2 = decodeCodes(a, b);
    uint16_t *out = linePairs();
    const uint8_t *colours = Mode11 ? GTIA_mode11_colours : GTIA_mode9_colours;
    if (!GTIA_objects_present) {
        for (int c = from; c < to; c++) {
            int p = c & ~1;
            out[c] = pair(colours[code2[p] * 4 + code2[p + 1]]);
        }
        return;
    }
    for (int c = from; c < to; c++) {
        int p = c & ~1;
        int n = code2[p] * 4 + code2[p + 1];
        uint8_t o = GTIA_object_line[c];
        uint8_t code = o ? GTIA_priority_table[o] : 0;
        if (!code) {
            out[c] = pair(colours[n]);
        } else if (code == 0xE0) {
            uint8_t f3 = GTIA_COLPF[3];
            if (Mode11)
                out[c] = pair(n ? static_cast<uint8_t>(f3 | (n << 4)) : static_cast<uint8_t>(f3 & 0xF0));
            else
                out[c] = pair(static_cast<uint8_t>(f3 | n));
        } else {
            out[c] = GTIA_colour_table[code >> 1];
        }
    }
}

template <bool Mode11>
void renderGtia911(int from, int to)
{
    const uint8_t *colours = Mode11 ? GTIA_mode11_colours : GTIA_mode9_colours;
    uint16_t pairs[16];
    for (int n = 0; n < 16; n++)
        pairs[n] = pair(colours[n]);
    gtiaWholeBytes(from, to, 0, pairs, gtia911Clocks<Mode11>);
}

constexpr uint8_t MODE10_CLASS[16] = {0, 0, 0, 0, PF_0, PF_1, PF_2, PF_3, 0, 0, 0, 0, PF_0, PF_1, PF_2, PF_3};

// Mode 10 pixels start at odd colour clocks: the picture sits one clock right
// of modes 9 and 11, so its first clock shows the background.
// Mode 10's colours by pixel value where no object is: values 0-3 show as
// if players 0-3 were there; nothing collides.
void mode10Colours(uint16_t colours[16])
{
    for (int n = 0; n < 16; n++)
        colours[n] = GTIA_colour_table[(n < 4 ? GTIA_priority_table[1 << n] : MODE10_CLASS[n]) >> 1];
}

void gtia10Clocks(int from, int to)
{
    const uint8_t *code2 = decodeCodes(std::max(from - 2, 0), to);
    uint16_t *out = linePairs();
    const uint8_t *pri = GTIA_priority_table;
    if (!GTIA_objects_present) {
        uint16_t colours[16];
        mode10Colours(colours);
        for (int c = from; c < to; c++) {
            if (c == s.geom.winStart) {
                out[c] = mode10Background(0);
                continue;
            }
            int x = (c & 1) ? c : c - 1;
            out[c] = colours[code2[x - 1] * 4 + code2[x]];
        }
        return;
    }
    for (int c = from; c < to; c++) {
        uint8_t o = GTIA_object_line[c];
        if (c == s.geom.winStart) {
            out[c] = mode10Background(o);
            continue;
        }
        int x = (c & 1) ? c : c - 1;
        int n = code2[x - 1] * 4 + code2[x];
        uint8_t k = MODE10_CLASS[n];
        if (n < 4)
            o |= 1 << n;
        uint8_t code = o ? pri[o] : 0;
        if (k && o)
            GTIA_collision_pf[(k >> 5) - 4] |= o;
        if (!o && n >= 8 && n < 12)
            out[c] = GTIA_colour_table[0];
        else
            out[c] = GTIA_colour_table[(k | code) >> 1];
    }
}

void renderGtia10(int from, int to)
{
    uint16_t colours[16];
    mode10Colours(colours);
    gtiaWholeBytes(from, to, 1, colours, gtia10Clocks);
}

void buildRenderers()
{
    for (int m = 0; m < 16; m++) {
        bool blankInGtia = m == 9 || m == 0x0B || m == 0x0C;
        if (m < 2) {
            for (int r = 0; r < 4; r++)
                ANTIC_renderers[r][m] = nullptr;
            continue;
        }
        ANTIC_renderers[0][m] = renderNormal;
        ANTIC_renderers[1][m] = blankInGtia ? BLANK_RENDERERS[1] : renderGtia911<false>;
        ANTIC_renderers[2][m] = blankInGtia ? BLANK_RENDERERS[2] : renderGtia10;
        ANTIC_renderers[3][m] = blankInGtia ? BLANK_RENDERERS[3] : renderGtia911<true>;
    }
}

// Renders [from, to) with the registers as they are now.
void renderSpan(int from, int to)
{
    ANTIC_Renderer blank = BLANK_RENDERERS[s.rendererRow];
    if (!playfieldLine() || !s.lineRenderer) {
        blank(from, to);
        return;
    }
    int ws = s.geom.winStart, we = s.geom.winEnd;
    // Mode 10's right border starts one colour clock later.
    if (s.lineRenderer == renderGtia10 && we < ANTIC_END_CLOCK)
        we++;
    if (from < ws)
        blank(from, std::min(to, ws));
    int a = std::max(from, ws), b = std::min(to, we);
    if (a < b)
        s.lineRenderer(a, b);
    if (to > we)
        blank(std::max(from, we), to);
}

// ---------------------------------------------------------------------------
// Repeated scanlines

void currentColours(uint16_t out[6])
{
    const uint16_t *t = GTIA_colour_table;
    const uint16_t now[6] = {t[PF_BK >> 1], t[PF_0 >> 1], t[PF_1 >> 1], t[PF_2 >> 1], t[PF_3 >> 1], GTIA_hires_lum[2]};
    std::memcpy(out, now, sizeof now);
}

// Map modes with more than one scanline per mode line: each shows the same
// screen bytes the same way on every scanline.
bool memoEligible()
{
    static constexpr bool REPEATS[16] = {false, false, false, false, false, false, false, false,
                                         true, true, true, true, false, true, false, false};
    return REPEATS[s.mode] && s.rendererRow == 0 && s.lineRenderer == renderNormal && playfieldLine() &&
           !GTIA_objects_present;
}

bool repeatsLineAbove()
{
    if (!s.memo.valid || s.firstLine || !memoEligible() || s.mode != s.memo.mode || !(s.geom == s.memo.geom))
        return false;
    if (!VIDEO_frame || s.linePtr < VIDEO_frame + VIDEO_FRAME_WIDTH)
        return false;
    uint16_t now[6];
    currentColours(now);
    return std::memcmp(now, s.memo.colours, sizeof now) == 0;
}

// ---------------------------------------------------------------------------
// End-of-line work

void endOfLineChanges()
{
    if (s.pendingDmactl) {
        s.pendingDmactl = false;
        s.applyingPending = true;
        ANTIC_WriteRegister(0, s.pendingDmactlValue);
        s.applyingPending = false;
    }
    if (s.substitute) {
        s.substitute = false;
        s.lineRenderer = s.savedRenderer;
    }
}

// Leaving GTIA mode 11 leaves the previous line's luminance in the pixels:
// where the previous scanline was in mode 11 and this one is not, the line
// is ORed with the one above.
void priorFixup()
{
    if (s.ringNewest - s.ringPrev >= PRIOR_RING_SIZE) {
        s.ringPrev = s.ringNewest - PRIOR_RING_SIZE + 1;
        s.ringCur = std::max(s.ringCur, s.ringPrev);
    }
    bool above = s.linePtr && VIDEO_frame && s.linePtr >= VIDEO_frame + VIDEO_FRAME_WIDTH;
    auto entry = [](long i) -> const PriorEntry & { return s.ring[i % PRIOR_RING_SIZE]; };
    uint8_t prevValue = entry(s.ringPrev).value, curValue = entry(s.ringCur).value;
    long i = s.ringPrev + 1, j = s.ringCur + 1;
    int pos = ANTIC_FIRST_CLOCK;
    uint16_t *out = linePairs();
    while (pos < ANTIC_END_CLOCK) {
        int ci = i <= s.ringCur ? entry(i).column : ANTIC_END_CLOCK;
        int cj = j <= s.ringNewest ? entry(j).column : ANTIC_END_CLOCK;
        int next = std::clamp(std::min(ci, cj), pos, ANTIC_END_CLOCK);
        if (above && next > pos && (prevValue & 0xC0) == 0xC0 && (curValue & 0xC0) != 0xC0) {
            const uint16_t *up = out - VIDEO_FRAME_WIDTH / 2;
            for (int c = pos; c < next; c++)
                out[c] |= up[c];
            s.memo.touched = true;
        }
        pos = next;
        if (ci >= ANTIC_END_CLOCK && cj >= ANTIC_END_CLOCK)
            break;
        if (cj <= ci) {
            curValue = entry(j).value;
            j++;
        } else {
            prevValue = entry(i).value;
            i++;
        }
    }
    s.ringPrev = s.ringCur;
    s.ringCur = s.ringNewest;
}

// The monitor's scanline flash: the chosen line blinks white.
void scanlineFlash(bool playfield)
{
    if (CPU_ybreak < 1000 || CPU_ybreak - 1000 != ANTIC_scanline)
        return;
    bool &toggle = playfield ? s.flashPlayfield : s.flashBlank;
    if (toggle) {
        std::fill(linePairs() + ANTIC_FIRST_CLOCK, linePairs() + ANTIC_END_CLOCK, pair(0x0F));
        s.memo.touched = true;
    }
    toggle = !toggle;
}

void advanceLineCounter(bool playfield)
{
    if (playfield || s.dlRunning)
        s.lineCounter = (s.lineCounter + 1) & 15;
    s.firstLine = false;
}

// Fixed DMA charges on lines that are not rendered; class index c = byte
// class + 3 with the HSCROL bit.
int screenCharge(int width, int c)
{
    int hs = s.hscrol;
    switch (c) {
    case 0: return width == WIDTH_NARROW ? 32 : width == WIDTH_NORMAL ? 40 : 47;
    case 1: return width == WIDTH_NARROW ? 16 : width == WIDTH_NORMAL ? 20 : 24;
    case 2: return width == WIDTH_NARROW ? 8 : width == WIDTH_NORMAL ? 10 : 12;
    case 3: return width == WIDTH_NARROW ? 40 : 47 - hs / 4;
    case 4: return width == WIDTH_NARROW ? 20 : (195 - hs) / 8;
    default: return width == WIDTH_NARROW ? 16 : hs < 12 ? 12 : 11;
    }
}

int charCharge(int width, int c)
{
    int hs = s.hscrol;
    switch (c) {
    case 0: return width == WIDTH_NARROW ? 32 : width == WIDTH_NORMAL ? 40 : 47;
    case 1: return width == WIDTH_NARROW ? 16 : width == WIDTH_NORMAL ? 20 : 24;
    case 3: return width == WIDTH_NARROW ? 40 : (189 - hs) / 4;
    case 4: return width == WIDTH_NARROW ? 20 : (193 - hs) / 8;
    default: return 0;
    }
}

int adjustCharge(int width, int c)
{
    if (c == 0)
        return width == WIDTH_NORMAL ? -8 : -7;
    return width == WIDTH_NARROW ? -8 : -7;
}

int fixedDmaCharge()
{
    int width = s.dmactl & 3;
    int c = MODE_CLASS[s.mode] + ((s.instruction & 0x10) ? 3 : 0);
    int charge = 0;
    if (s.firstLine) {
        charge += screenCharge(width, c);
        if (s.mode <= 5)
            charge += adjustCharge(width, c);
    }
    if (s.mode <= 7)
        charge += charCharge(width, c);
    return charge;
}

// ---------------------------------------------------------------------------
// The scanline step

void fetchInstruction()
{
    if (s.dmactl & 0x20) {
        s.instruction = fetchDlByte();
        latchInstruction(s.instruction);
    } else {
        s.instruction &= 0x7F;
    }
    s.mode = s.instruction & 0x0F;
    s.lineCounter = 0;
    s.fetchNext = false;
    s.vscrollEnd = false;
    auto endRegion = [] {
        if (s.vscrollActive) {
            s.lastLine = s.vscrol;
            s.vscrollActive = false;
            s.vscrollEnd = true;
        }
    };
    if (s.mode == 0) {
        s.lastLine = (s.instruction >> 4) & 7;
        endRegion();
    } else if (s.mode == 1) {
        if ((s.instruction & 0x40) && (s.dmactl & 0x20)) {
            s.dlist = fetchDlAddress();
            s.mode = 0;
            s.lastLine = 0;
            s.dlRunning = false;
        } else {
            s.lastLine = 0;
            endRegion();
        }
    } else {
        s.lastLine = static_cast<uint8_t>(MODE_LINES[s.mode] - 1);
        if (s.instruction & 0x20) {
            if (!s.vscrollActive) {
                runCpu(1);
                s.lineCounter = s.vscrol;
                s.vscrollActive = true;
            }
        } else {
            endRegion();
        }
        if ((s.instruction & 0x40) && (s.dmactl & 0x20))
            s.screenAddr = fetchDlAddress();
        s.rendererRow = GTIA_PRIOR >> 6;
        s.lineRenderer = ANTIC_renderers[s.rendererRow][s.mode];
        s.firstLine = true;
        s.fetched = false;
        updateGeometry();
    }
}

void takeDli(bool rendered)
{
    if (s.lineCounter != s.lastLine)
        return;
    s.fetchNext = s.dlRunning;
    if (s.instruction & 0x80) {
        runCpu(rendered ? beamToCpu(6) : 6);
        s.nmist = 0x9F;
        if (s.nmien & 0x80) {
            runCpu(rendered ? beamToCpu(12) : 12);
            CPU_TakeNmi();
        }
    }
}

void scanlineStep(bool render)
{
    if (ANTIC_pen_mode && ANTIC_scanline / 2 == ANTIC_pen_y) {
        s.penh = static_cast<uint8_t>(ANTIC_pen_x);
        s.penv = static_cast<uint8_t>(ANTIC_pen_y);
        if (GTIA_GRACTL & 4)
            GTIA_TRIG_latch[ANTIC_pen_port & 3] = 0;
    }
    POKEY_AdvanceLine();
    playerMissileDma();
    if (s.fetchNext)
        fetchInstruction();
    int map = selectMap();
    if (s.mode == 1 && (s.dmactl & 0x20))
        s.dlist = fetchDlAddress();
    bool playfield = playfieldLine();

    if (render) {
        useMap(map);
        ANTIC_drawn_to = ANTIC_FIRST_CLOCK;
        ANTIC_line_cycle = beamToCpu(ANTIC_line_cycle);
        takeDli(true);
        GTIA_BuildObjectLine();
        runCpu(beamToCpu(ANTIC_LINE_CYCLES));
        ANTIC_line_cycle = cpuToBeam(ANTIC_line_cycle) - ANTIC_LINE_CYCLES;
        ANTIC_line_start_clock += ANTIC_LINE_CYCLES;
        ANTIC_scanline++;
        GTIA_EndLineCollisions();
        ANTIC_CatchUp(ANTIC_END_CLOCK);
        endOfLineChanges();
        ANTIC_drawn_to = ANTIC_IDLE_POS;
        useIdentity();
        if (playfield)
            priorFixup();
        scanlineFlash(playfield);
        s.memo.valid = s.memo.candidate && !s.memo.touched;
        s.memo.candidate = s.memo.touched = false;
        s.linePtr += VIDEO_FRAME_WIDTH;
    } else {
        s.memo.valid = false;
        takeDli(false);
        ANTIC_line_cycle += REFRESH_CYCLES;
        if (playfield) {
            ANTIC_line_cycle += fixedDmaCharge();
            if (s.firstLine) {
                s.screenAddr = screenStep(s.screenAddr, s.geom.bytes);
                s.fetched = true;
            }
        }
        runCpu(ANTIC_LINE_CYCLES);
        ANTIC_line_cycle -= ANTIC_LINE_CYCLES;
        ANTIC_line_start_clock += ANTIC_LINE_CYCLES;
        endOfLineChanges();
        ANTIC_scanline++;
    }
    advanceLineCounter(playfield);
}

void idleLine()
{
    POKEY_AdvanceLine();
    ANTIC_line_cycle += REFRESH_CYCLES;
    runCpu(ANTIC_LINE_CYCLES);
    ANTIC_line_cycle -= ANTIC_LINE_CYCLES;
    ANTIC_line_start_clock += ANTIC_LINE_CYCLES;
    endOfLineChanges();
    ANTIC_scanline++;
}

int charTarget(int c)
{
    int base = 2 * c - 37 + (s.hscrol & 1);
    int hs2 = s.hscrol / 2;
    if (s.mode >= 2 && s.mode <= 5)
        return base + 9 + 2 * ((hs2 - c) & 1);
    if (s.mode == 6 || s.mode == 7)
        return base + 9 + 2 * ((hs2 - c - 2) & 3);
    return base;
}

void catchUpTo(int x)
{
    if (ANTIC_Rendering())
        ANTIC_CatchUp(x);
}

void writeDmactl(uint8_t value)
{
    int oldWidth = s.dmactl & 3, newWidth = value & 3;
    int c = ANTIC_BeamCycle();
    if (oldWidth != newWidth && !s.applyingPending) {
        const WidenRule *rule = nullptr;
        if (!(s.instruction & 0x10))
            for (const auto &r : WIDEN_RULES)
                if (r.from == oldWidth && r.to == newWidth)
                    rule = &r;
        if (rule) {
            if (c > rule->hi) {
                s.pendingDmactl = true;
                s.pendingDmactlValue = value;
                return;
            }
            if (c >= rule->lo && s.mode >= 2 && ANTIC_Rendering() && !s.substitute) {
                // The screen bytes fetched so far stay; nothing more is fetched.
                if (s.firstLine && !s.fetched)
                    fetchScreen();
                s.fetched = true;
                s.substitutePattern = (s.lastFetched & 0x80) && (s.chactl & 2) ? 3 : 0;
                s.savedRenderer = s.lineRenderer;
                s.lineRenderer = renderSubstitute;
                s.substitute = true;
            }
        } else {
            catchUpTo(2 * c - 37);
        }
    }
    s.dmactl = value;
    if (newWidth != WIDTH_NONE)
        s.geomWidth = newWidth;
    s.playerDma = value & 0x08;
    s.singleLine = value & 0x10;
    s.missileDma = value & 0x0C;
    ANTIC_UpdateLatching();
    updateGeometry();
}

void writeWsync()
{
    int limit = ANTIC_cycle_limit;
    if (!ANTIC_Rendering()) {
        if (ANTIC_line_cycle <= 106 && limit >= 106) {
            ANTIC_line_cycle = 106;
        } else {
            ANTIC_wsync_halt = true;
            ANTIC_wsync_delay = 0;
            ANTIC_line_cycle = limit;
        }
        return;
    }
    int w = beamToCpu(106);
    if (ANTIC_line_cycle <= w && limit >= w) {
        int p = ANTIC_line_cycle;
        bool freeNext = ANTIC_cpu_to_beam[clampMap(p + 1)] == ANTIC_cpu_to_beam[clampMap(p)] + 1;
        ANTIC_line_cycle = beamToCpu(107) - (freeNext ? 1 : 0);
    } else {
        ANTIC_wsync_halt = true;
        ANTIC_wsync_delay = ANTIC_cpu_to_beam[clampMap(limit + 1)] != ANTIC_cpu_to_beam[clampMap(limit)] + 1 ? 1 : 0;
        ANTIC_line_cycle = limit;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface

void ANTIC_DecodePlayfield(int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, 256);
    if (from >= to)
        return;
    std::memset(ANTIC_pf_class + from, 0, to - from);
    std::memset(ANTIC_pf_hires + from, 0, to - from);
    const LineGeometry &g = s.geom;
    const int shift = clockShift(g.clocks);
    int k0 = from - g.left < 0 ? 0 : (from - g.left) >> shift;
    int k1 = std::min(g.bytes, (to - g.left + g.clocks - 1) >> shift);
    // Only whole bytes inside the arrays.
    k1 = std::min(k1, (256 - g.left) >> shift);
    if (k0 < k1)
        decodeBytes(k0, k1);
}

uint16_t *ANTIC_LinePairs() { return linePairs(); }

int ANTIC_HiresPatterns(uint8_t patterns[64], int &left)
{
    const LineGeometry &g = s.geom;
    left = g.left;
    int n = std::min(g.bytes, (256 - g.left) / 4);
    if (s.mode == 0x0F) {
        std::memcpy(patterns, s.data, n);
        return n;
    }
    const uint8_t *rows = charBase((s.chbase & 0xFC) << 8);
    const int lc = s.lineCounter, row = (lc & 7) ^ s.flip;
    for (int k = 0; k < n; k++)
        patterns[k] = charPattern(rows, s.data[k], lc, row);
    return n;
}

void ANTIC_RenderHires(int from, int to) { renderNormal(from, to); }

int ANTIC_BeamCycle()
{
    return ANTIC_Rendering() ? cpuToBeam(ANTIC_line_cycle) : ANTIC_line_cycle;
}

void ANTIC_UpdateLatching()
{
    s.latchMissiles = (GTIA_GRACTL & 1) && !(s.dmactl & 0x0C);
    s.latchPlayers = (GTIA_GRACTL & 2) && !(s.dmactl & 0x08);
}

void ANTIC_PriorWritten(uint8_t oldValue, uint8_t newValue)
{
    int c = ANTIC_BeamCycle();
    s.ringNewest++;
    s.ring[s.ringNewest % PRIOR_RING_SIZE] = {newValue, 2 * c - 35};
    s.rendererRow = newValue >> 6;
    if (s.mode < 2)
        return;
    ANTIC_Renderer &target = s.substitute ? s.savedRenderer : s.lineRenderer;
    int from = (s.dmactl & 3) == WIDTH_WIDE ? 16 : 18;
    if (newValue < 0x40 && s.mode == 0x0F && (oldValue >= 0x40 || target == renderModeFOff) && c >= from)
        target = renderModeFOff;
    else
        target = ANTIC_renderers[s.rendererRow][s.mode];
}

void ANTIC_CatchUp(int colourClock)
{
    if (!ANTIC_Rendering() || !s.linePtr)
        return;
    int from = std::max(ANTIC_drawn_to, ANTIC_FIRST_CLOCK);
    int to = std::min(colourClock, ANTIC_END_CLOCK);
    if (from >= to)
        return;
    // CPU writes to screen memory before this point show on this scanline.
    if (s.firstLine && !s.fetched && to > s.geom.winStart && playfieldLine())
        fetchScreen();
    const bool whole = from == ANTIC_FIRST_CLOCK && to == ANTIC_END_CLOCK;
    if (whole && repeatsLineAbove()) {
        constexpr int first = 2 * ANTIC_FIRST_CLOCK, bytes = 2 * (ANTIC_END_CLOCK - ANTIC_FIRST_CLOCK);
        std::memcpy(s.linePtr + first, s.linePtr - VIDEO_FRAME_WIDTH + first, bytes);
        s.memo.candidate = true;
    } else {
        renderSpan(from, to);
        s.memo.candidate = whole && memoEligible();
        if (s.memo.candidate) {
            s.memo.mode = s.mode;
            s.memo.geom = s.geom;
            currentColours(s.memo.colours);
        }
    }
    ANTIC_drawn_to = to;
}

void ANTIC_RunFrame(int render)
{
    // Between frames the host may have written memory (cheats, the monitor).
    CPU_ForgetIdleLoop();
    bool draw = render && VIDEO_frame;
    useIdentity();
    ANTIC_drawn_to = ANTIC_IDLE_POS;
    ANTIC_scanline = 0;
    while (ANTIC_scanline < 8)
        idleLine();

    s.linePtr = VIDEO_frame;
    s.memo = LineMemo{};
    s.fetchNext = true;
    s.vscrollActive = false;
    s.dlRunning = true;
    while (ANTIC_scanline < 248)
        scanlineStep(draw);

    POKEY_AdvanceLine();
    runCpu(6);
    s.nmist = 0x5F;
    if (s.nmien & 0x40) {
        runCpu(12);
        CPU_TakeNmi();
    }
    ANTIC_line_cycle += REFRESH_CYCLES;
    runCpu(ANTIC_LINE_CYCLES);
    ANTIC_line_cycle -= ANTIC_LINE_CYCLES;
    ANTIC_line_start_clock += ANTIC_LINE_CYCLES;
    endOfLineChanges();
    ANTIC_scanline++;

    while (ANTIC_scanline < Morvante_tvSystem)
        idleLine();
    ANTIC_scanline = 0;
}

uint8_t ANTIC_ReadRegister(uint16_t address)
{
    switch (address & 0x0F) {
    case 0x0B: {
        int line = ANTIC_scanline;
        if (ANTIC_BeamCycle() >= ANTIC_LINE_CYCLES) {
            line++;
            if (line == Morvante_tvSystem)
                line = 0;
        }
        return static_cast<uint8_t>(line >> 1);
    }
    case 0x0C: return s.penh;
    case 0x0D: return s.penv;
    case 0x0F: return s.nmist;
    default: return 0xFF;
    }
}

void ANTIC_WriteRegister(uint16_t address, uint8_t value)
{
    switch (address & 0x0F) {
    case 0x00:
        writeDmactl(value);
        break;
    case 0x01: {
        int c = ANTIC_BeamCycle();
        catchUpTo(2 * c - 33 + (s.hscrol & 1));
        s.inverse = value & 2;
        catchUpTo(2 * c - 30 + (s.hscrol & 1));
        s.blankChars = value & 1;
        if ((value ^ s.chactl) & 4) {
            catchUpTo(charTarget(c));
            s.flip = (value & 4) ? 7 : 0;
        }
        s.chactl = value;
        break;
    }
    case 0x02:
        s.dlist = static_cast<uint16_t>((s.dlist & 0xFF00) | value);
        break;
    case 0x03:
        s.dlist = static_cast<uint16_t>((s.dlist & 0x00FF) | (value << 8));
        break;
    case 0x04:
        catchUpTo(2 * ANTIC_BeamCycle() - 37);
        s.hscrol = value & 0x0F;
        updateGeometry();
        break;
    case 0x05:
        s.vscrol = value & 0x0F;
        if (s.vscrollEnd) {
            s.lastLine = s.vscrol;
            if (ANTIC_BeamCycle() < 112)
                s.fetchNext = s.lineCounter == s.lastLine;
        }
        break;
    case 0x07:
        s.pmbase = value;
        s.pmDouble = static_cast<uint16_t>((value & 0xFC) << 8);
        s.pmSingle = static_cast<uint16_t>((value & 0xF8) << 8);
        break;
    case 0x09:
        catchUpTo(charTarget(ANTIC_BeamCycle()));
        s.chbase = value;
        break;
    case 0x0A:
        writeWsync();
        break;
    case 0x0E:
        s.nmien = value;
        break;
    case 0x0F:
        s.nmist = 0x1F;
        break;
    default:
        break;
    }
}

namespace {
constexpr const char *HELP[] = {
    "\t-artif <num>     Set artifacting mode 0-4 (0 = disable)",
};
}  // namespace

const std::span<const char *const> ANTIC_usage(HELP);

int ANTIC_Setup(int argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-artif") == 0) {
            char mode = i + 1 < argc ? argv[++i][0] : '\0';
            if (mode >= '0' && mode <= '4') {
                ANTIC_artif_mode = mode - '0';
            } else {
                Log_Print("Invalid artifacting mode, using default.");
                ANTIC_artif_mode = 0;
            }
            continue;
        }
        if (std::strcmp(argv[i], "-help") == 0)
            for (const char *line : HELP)
                Log_Print("%s", line);
        argv[kept++] = argv[i];
    }
    if (kept < argc)
        argv[kept] = nullptr;
    buildRenderers();
    ARTIFACT_Setup();
    buildMaps();
    useIdentity();
    s.lineRenderer = nullptr;
    return kept;
}

// Every register and latch to power-on; the beam runs on, and so does its
// place in the screen buffer (the monitor may reset in mid-frame).
void ANTIC_ColdReset()
{
    uint8_t *linePtr = s.linePtr;
    s = AnticLocals{};
    s.linePtr = linePtr;
    s.nmist = 0x1F;
    s.applyingPending = true;
    ANTIC_WriteRegister(0, 0);
    s.applyingPending = false;
    ANTIC_pen_mode = ANTIC_pen_port = ANTIC_pen_x = ANTIC_pen_y = 0;
    ANTIC_wsync_halt = false;
    ANTIC_wsync_delay = 0;
}

void ANTIC_GetRegisters(uint8_t regs[16])
{
    for (int i = 0; i < 16; i++)
        regs[i] = 0;
    regs[0x00] = s.dmactl;
    regs[0x01] = s.chactl;
    regs[0x02] = static_cast<uint8_t>(s.dlist & 0xFF);
    regs[0x03] = static_cast<uint8_t>(s.dlist >> 8);
    regs[0x04] = s.hscrol;
    regs[0x05] = s.vscrol;
    regs[0x07] = s.pmbase;
    regs[0x09] = s.chbase;
    regs[0x0E] = s.nmien;
}

void ANTIC_UseDefaultFrame()
{
    if (!VIDEO_frame)
        VIDEO_frame = defaultFrame;
}

namespace {
void syncAntic(StateIo &io)
{
    io.byte(s.dmactl);
    io.byte(s.chactl);
    io.byte(s.hscrol);
    io.byte(s.vscrol);
    io.byte(s.pmbase);
    io.byte(s.chbase);
    io.byte(s.nmien);
    io.byte(s.nmist);
    io.byte(s.instruction);
    io.byte(s.mode);
    io.byte(s.lineCounter);
    io.byte(s.lastLine);
    io.byteAs(s.fetchNext);
    io.byteAs(s.vscrollEnd);
    io.word(s.dlist);
    io.word(s.screenAddr);
    io.integer(ANTIC_line_cycle);
    io.integer(ANTIC_cycle_limit);
    io.integer(ANTIC_scanline);
}
}  // namespace

void ANTIC_SaveState(StateIo &io) { syncAntic(io); }

void ANTIC_LoadState(StateIo &io)
{
    syncAntic(io);
    if (io.failed())
        return;
    // Values from the file stay inside the ranges the chip can hold.
    s.hscrol &= 0x0F;
    s.vscrol &= 0x0F;
    s.mode &= 0x0F;
    s.lineCounter &= 0x0F;
    s.lastLine &= 0x0F;
    ANTIC_line_cycle = std::clamp(ANTIC_line_cycle, 0, ANTIC_LINE_CYCLES);
    ANTIC_cycle_limit = std::clamp(ANTIC_cycle_limit, 0, ANTIC_MAP_SIZE - 1);
    if (ANTIC_scanline < 0 || ANTIC_scanline >= Morvante_tvSystem)
        ANTIC_scanline = 0;
    uint8_t dmactl = s.dmactl, chactl = s.chactl;
    s.dmactl = 0;
    s.chactl = static_cast<uint8_t>(~chactl & 4);   // forces the upside-down flag to be derived
    s.applyingPending = true;
    ANTIC_WriteRegister(0, dmactl);
    s.applyingPending = false;
    ANTIC_WriteRegister(1, chactl);
    ANTIC_WriteRegister(7, s.pmbase);
    ANTIC_WriteRegister(9, s.chbase);
    s.rendererRow = GTIA_PRIOR >> 6;
    s.lineRenderer = s.mode >= 2 ? ANTIC_renderers[s.rendererRow][s.mode] : nullptr;
    s.pendingDmactl = false;
    s.substitute = false;
    s.memo = LineMemo{};
}

// Everything the fixed section leaves out; the renderers are chosen again
// from the mode and PRIOR, as at the start of a mode line.
void ANTIC_StateExtension(StateIo &io)
{
    io.byte(s.penh);
    io.byte(s.penv);
    io.i32(s.geomWidth);
    io.flag(s.playerDma);
    io.flag(s.missileDma);
    io.flag(s.singleLine);
    io.flag(s.latchPlayers);
    io.flag(s.latchMissiles);
    io.flag(s.inverse);
    io.flag(s.blankChars);
    io.i32(s.flip);
    io.word(s.pmDouble);
    io.word(s.pmSingle);
    io.i32(s.geom.left);
    io.i32(s.geom.clocks);
    io.i32(s.geom.bytes);
    io.i32(s.geom.winStart);
    io.i32(s.geom.winEnd);
    io.flag(s.firstLine);
    io.flag(s.fetched);
    io.flag(s.vscrollActive);
    io.flag(s.dlRunning);
    io.bytes(s.data, sizeof s.data);
    io.byte(s.lastFetched);
    io.byte(s.substitutePattern);
    io.i32(s.rendererRow);
    int line = s.linePtr && VIDEO_frame ? static_cast<int>(s.linePtr - VIDEO_frame) / VIDEO_FRAME_WIDTH : -1;
    io.i32(line);
    io.flag(s.pendingDmactl);
    io.byte(s.pendingDmactlValue);
    for (PriorEntry &e : s.ring) {
        io.byte(e.value);
        io.i32(e.column);
    }
    io.i64(s.ringNewest);
    io.i64(s.ringPrev);
    io.i64(s.ringCur);
    io.flag(s.flashPlayfield);
    io.flag(s.flashBlank);
    io.i64(ANTIC_line_start_clock);
    io.flag(ANTIC_wsync_halt);
    io.i32(ANTIC_wsync_delay);
    io.i32(ANTIC_pen_mode);
    io.i32(ANTIC_pen_port);
    io.i32(ANTIC_pen_x);
    io.i32(ANTIC_pen_y);
    // Also after a failed read: the fields read before it must not stay out of range.
    if (!io.loading())
        return;
    // Indices from the file stay inside what they index.
    s.geomWidth = std::clamp(s.geomWidth, 1, 3);
    s.geom.left = std::clamp(s.geom.left, 0, 255);
    // Renderers find byte numbers by shifts: a byte is 4, 8 or 16 clocks wide.
    if (s.geom.clocks != 4 && s.geom.clocks != 8 && s.geom.clocks != 16)
        s.geom.clocks = CLASS_CLOCKS[MODE_CLASS[s.mode & 15]];
    s.geom.bytes = std::clamp(s.geom.bytes, 0, static_cast<int>(sizeof s.data));
    s.geom.winStart = std::clamp(s.geom.winStart, 0, 255);
    s.geom.winEnd = std::clamp(s.geom.winEnd, s.geom.winStart, 255);
    s.flip = s.flip ? 7 : 0;
    s.rendererRow &= 3;
    for (PriorEntry &e : s.ring)
        e.column = std::clamp(e.column, -1000, 1000);
    if (s.ringNewest < 0 || s.ringPrev < 0 || s.ringCur < 0 || s.ringPrev > s.ringNewest || s.ringCur > s.ringNewest)
        s.ringNewest = s.ringPrev = s.ringCur = 0;
    s.linePtr = line >= 0 && line < 256 && VIDEO_frame ? VIDEO_frame + line * VIDEO_FRAME_WIDTH : nullptr;
    s.memo = LineMemo{};
    s.lineRenderer = s.mode >= 2 ? ANTIC_renderers[s.rendererRow][s.mode] : nullptr;
    ANTIC_wsync_delay = ANTIC_wsync_delay ? 1 : 0;
    ANTIC_pen_port &= 3;
    ANTIC_pen_x &= 0xFF;
    ANTIC_pen_y &= 0xFF;
}

void ANTIC_PowerOn()
{
    ANTIC_ColdReset();
    s.linePtr = nullptr;
    ANTIC_line_cycle = ANTIC_cycle_limit = ANTIC_scanline = 0;
    ANTIC_line_start_clock = 0;
}
