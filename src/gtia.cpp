// GTIA: players and missiles drawn into an object line per scanline, the
// priority and colour tables ANTIC renders through, collisions, the GTIA
// graphics modes' colours, console keys and triggers.
#include "gtia.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "antic.h"
#include "atari.h"
#include "host.h"
#include "state.h"

uint8_t GTIA_consoleHold = 0x0F;
int GTIA_consoleHoldReads;
uint8_t GTIA_consoleKeys = 0x07;
uint8_t GTIA_TRIG[4] = {1, 1, 1, 1};
uint8_t GTIA_TRIG_latch[4] = {1, 1, 1, 1};
uint8_t GTIA_GRACTL;
bool GTIA_collisionCheat;
int GTIA_collisionCheatMask;
uint8_t GTIA_GRAFP[4];
uint8_t GTIA_GRAFM;
uint8_t GTIA_VDELAY;
uint8_t GTIA_PRIOR;
uint8_t GTIA_COLPF[4];
uint8_t GTIA_COLBK;
uint8_t GTIA_COLPM[4];
alignas(8) uint8_t GTIA_object_line[GTIA_OBJECT_LINE_SIZE];
bool GTIA_objects_present;
uint16_t GTIA_colour_table[128];
uint8_t GTIA_collision_pf[4];
uint16_t GTIA_hires_lum[3];
uint8_t GTIA_mode9_colours[16];
uint8_t GTIA_mode11_colours[16];

namespace {

enum Reg {
    HPOSP0 = 0x00, HPOSM0 = 0x04, SIZEP0 = 0x08, SIZEM = 0x0C, GRAFP0 = 0x0D, GRAFM = 0x11,
    COLPM0 = 0x12, COLPF0 = 0x16, COLBK = 0x1A, PRIOR = 0x1B, VDELAY = 0x1C, GRACTL = 0x1D,
    HITCLR = 0x1E, CONSOL = 0x1F,
};
enum ReadReg { M0PF = 0x00, P0PF = 0x04, M0PL = 0x08, P0PL = 0x0C, TRIG0 = 0x10, PAL = 0x14 };

// Objects are drawn only into colour clocks 2 to 189.
constexpr int OBJECT_FIRST = 2, OBJECT_LAST = 189;
constexpr int SCAN_LAST = 199;

// Ten base rows of priority codes by player set (bit n = player n).
constexpr uint8_t PRIORITY_ROWS[10][16] = {
    {0, 2, 4, 6, 8, 2, 4, 6, 10, 2, 4, 6, 12, 2, 4, 6},
    {0, 2, 4, 6, 8, 14, 16, 18, 10, 14, 16, 18, 12, 14, 16, 18},
    {224, 2, 4, 6, 20, 2, 4, 6, 22, 2, 4, 6, 24, 2, 4, 6},
    {224, 2, 4, 6, 8, 2, 4, 6, 10, 2, 4, 6, 12, 2, 4, 6},
    {224, 2, 4, 6, 224, 2, 4, 6, 224, 2, 4, 6, 224, 2, 4, 6},
    {224, 2, 4, 6, 244, 2, 4, 6, 244, 2, 4, 6, 244, 2, 4, 6},
    {224, 224, 224, 224, 224, 224, 224, 224, 224, 224, 224, 224, 224, 224, 224, 224},
    {224, 224, 224, 224, 244, 244, 244, 244, 244, 244, 244, 244, 244, 244, 244, 244},
    {224, 224, 224, 224, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20},
    {224, 224, 224, 224, 20, 244, 244, 244, 20, 244, 244, 244, 20, 244, 244, 244},
};
// Without multicolour players a mixed pair shows its lower player.
constexpr uint8_t MIXING_FREE[13] = {0, 2, 4, 2, 8, 10, 8, 14, 16, 14, 20, 22, 20};
// Table in force by PRIOR bits 5-4 (rows) and bits 3-0 (columns).
constexpr uint8_t PRIORITY_SELECT[4][16] = {
    {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1},
    {2, 3, 4, 5, 6, 7, 6, 7, 3, 3, 2, 5, 8, 7, 9, 7},
    {10, 10, 10, 10, 10, 11, 10, 11, 10, 10, 10, 10, 11, 11, 11, 11},
    {12, 13, 14, 15, 16, 17, 16, 17, 13, 13, 12, 15, 18, 17, 19, 17},
};
// A byte of 0xFF per set bit, bit 0 in the lowest byte: the object-line
// entries a byte of a player's pattern covers.
struct ByteMasks {
    uint64_t of[256];
    constexpr ByteMasks() : of()
    {
        for (int v = 0; v < 256; v++)
            for (int i = 0; i < 8; i++)
                if (v & (1 << i))
                    of[v] |= 0xFFull << (8 * i);
    }
};
constexpr ByteMasks BYTE_MASKS;

// Missile widths in colour clocks per bit by SIZEM's two bits.
constexpr int MISSILE_WIDTH[4] = {1, 2, 1, 4};
// Player width pattern by SIZEP's two bits: normal, double, normal, quadruple.
constexpr int PLAYER_PATTERN[4] = {0, 1, 0, 2};

struct ObjectInputs {
    uint8_t grafp[4], grafm, hposp[4], hposm[4], sizep[4], sizem;
};

struct GtiaLocals {
    uint8_t hposp[4], hposm[4], sizep[4], sizem;
    uint32_t clip[4];
    uint8_t missileWidth[4];
    uint32_t patterns[3][256];
    uint8_t priority[20][256];

    uint8_t accPlayer[4], accMissile[4];
    uint8_t linePlayer[4], lineMissile[4];
    int scanPos;

    // What the object line was last built from, while nothing else has
    // drawn into it since: the same inputs give the same line again.
    ObjectInputs lineInputs;
    bool lineInputsValid;

    uint8_t consoleLive = 0x0F;
    uint8_t consoleMask = 0x0F;
    int speaker;
};

GtiaLocals g;

}  // namespace

const uint8_t *GTIA_priority_table = g.priority[0];

namespace {

void buildPatterns()
{
    for (int v = 0; v < 256; v++) {
        uint32_t normal = 0, dbl = 0, quad = 0;
        for (int bit = 0; bit < 8; bit++) {
            if (!(v & (0x80 >> bit)))
                continue;
            normal |= 1u << bit;
            dbl |= 3u << (2 * bit);
            quad |= 15u << (4 * bit);
        }
        g.patterns[0][v] = normal;
        g.patterns[1][v] = dbl;
        g.patterns[2][v] = quad;
    }
}

void buildPriorityTables()
{
    for (int t = 0; t < 10; t++) {
        for (int x = 0; x < 256; x++) {
            int v;
            if (t < 2)
                v = PRIORITY_ROWS[t][(x & 0x0F) | (x >> 4)];
            else if (x < 16)
                v = PRIORITY_ROWS[t < 7 ? 0 : 1][x];
            else
                v = PRIORITY_ROWS[t][x & 0x0F];
            g.priority[t + 10][x] = static_cast<uint8_t>(v);
            g.priority[t][x] = static_cast<uint8_t>(v <= 24 ? MIXING_FREE[v / 2] : v);
        }
    }
}

// The clip mask hides pattern bits that would fall left of colour clock 2 or
// right of 189.
uint32_t clipMask(int h)
{
    if (h <= 2 || h >= 0xDE)
        return 0;
    if (h < 0x22)
        return 0xFFFFFFFFu << (0x22 - h);
    if (h > 0xBE)
        return 0xFFFFFFFFu >> (h - 0xBE);
    return 0xFFFFFFFFu;
}

inline uint16_t pair(uint8_t colour) { return static_cast<uint16_t>(colour * 0x0101); }

void rebuildColourTable()
{
    uint16_t *t = GTIA_colour_table;
    auto at = [t](int offset) -> uint16_t & { return t[offset >> 1]; };
    uint16_t p0 = pair(GTIA_COLPM[0]), p1 = pair(GTIA_COLPM[1]), p2 = pair(GTIA_COLPM[2]), p3 = pair(GTIA_COLPM[3]);
    uint16_t f0 = pair(GTIA_COLPF[0]), f1 = pair(GTIA_COLPF[1]), f2 = pair(GTIA_COLPF[2]), f3 = pair(GTIA_COLPF[3]);
    uint16_t bk = pair(GTIA_COLBK);
    uint16_t p01 = p0 | p1, p23 = p2 | p3;
    int p = GTIA_PRIOR & 0x0F;
    std::fill(t, t + 128, 0);

    at(0x00) = bk;
    at(0x02) = p0; at(0x04) = p1; at(0x06) = p01;
    at(0x08) = p2; at(0x0A) = p3; at(0x0C) = p23;
    at(0x0E) = p0; at(0x10) = p1; at(0x12) = p01;
    at(0x80) = f0; at(0xA0) = f1; at(0xC0) = f2; at(0xE0) = f3;

    uint16_t a = (p & 3) == 0 ? f0 : 0, c = (p & 3) == 0 ? f1 : 0;
    const uint16_t first[3] = {p0, p1, p01};
    const uint16_t second[3] = {p2, p3, p23};
    for (int i = 0; i < 3; i++) {
        at(0x82 + 2 * i) = (p & 0x0C) == 0 ? static_cast<uint16_t>(first[i] | a) : a;
        at(0xA2 + 2 * i) = (p & 0x0C) == 0 ? static_cast<uint16_t>(first[i] | c) : c;
        at(0xC2 + 2 * i) = (p & 4) ? f2 : first[i];
        at(0xE2 + 2 * i) = (p & 4) ? f3 : first[i];
    }
    uint16_t a2 = (p & 9) == 0 ? f2 : 0, c2 = (p & 9) == 0 ? f3 : 0;
    for (int i = 0; i < 3; i++) {
        at(0xC8 + 2 * i) = (p & 6) == 0 ? static_cast<uint16_t>(second[i] | a2) : a2;
        at(0xE8 + 2 * i) = (p & 6) == 0 ? static_cast<uint16_t>(second[i] | c2) : c2;
        at(0x88 + 2 * i) = (p & 1) ? second[i] : f0;
        at(0xA8 + 2 * i) = (p & 1) ? second[i] : f1;
    }
    for (int i = 0; i < 3; i++) {
        at(0x8E + 2 * i) = p == 0x0C ? f0 : 0;
        at(0xAE + 2 * i) = p == 0x0C ? f1 : 0;
    }
    for (int i = 0; i < 3; i++) {
        at(0x94 + 2 * i) = p == 0 ? f3 : f0;
        at(0xB4 + 2 * i) = p == 0 ? f3 : f1;
        uint16_t fifth = p == 0 ? static_cast<uint16_t>(second[i] | f3) : 0;
        at(0x14 + 2 * i) = fifth;
        at(0xD4 + 2 * i) = fifth;
        at(0xF4 + 2 * i) = fifth;
    }
}

void rebuildGtiaModeColours()
{
    for (int n = 0; n < 16; n++) {
        GTIA_mode9_colours[n] = static_cast<uint8_t>(GTIA_COLBK | n);
        GTIA_mode11_colours[n] = static_cast<uint8_t>(n ? GTIA_COLBK | (n << 4) : GTIA_COLBK & 0xF0);
    }
}

// Draws the players and missiles into the object line. `clear` false leaves
// what is there (a player moved right mid-line shows twice); `vanish` names a
// player drawn with graphics 0 (moved left past the beam).
void buildLine(bool clear, int vanish)
{
    const bool plain = clear && vanish < 0;
    if (plain) {
        // Compared where they are: a copy assembled first and read back in
        // other widths stalls the loads on the stores.
        ObjectInputs &was = g.lineInputs;
        auto same4 = [](const uint8_t *x, const uint8_t *y) { return std::memcmp(x, y, 4) == 0; };
        if (g.lineInputsValid && same4(GTIA_GRAFP, was.grafp) && GTIA_GRAFM == was.grafm &&
            same4(g.hposp, was.hposp) && same4(g.hposm, was.hposm) && same4(g.sizep, was.sizep) &&
            g.sizem == was.sizem)
            return;
        std::memcpy(was.grafp, GTIA_GRAFP, 4);
        was.grafm = GTIA_GRAFM;
        std::memcpy(was.hposp, g.hposp, 4);
        std::memcpy(was.hposm, g.hposm, 4);
        std::memcpy(was.sizep, g.sizep, 4);
        was.sizem = g.sizem;
    }
    g.lineInputsValid = plain;
    uint8_t *line = GTIA_object_line;
    std::memset(g.linePlayer, 0, sizeof g.linePlayer);
    std::memset(g.lineMissile, 0, sizeof g.lineMissile);
    if (clear && GTIA_objects_present) {
        std::memset(line, 0, 192);
        GTIA_objects_present = false;
    }
    for (int n = 0; n < 4; n++) {
        uint8_t graphics = n == vanish ? 0 : GTIA_GRAFP[n];
        if (!graphics)
            continue;
        uint32_t bits = g.patterns[PLAYER_PATTERN[g.sizep[n] & 3]][graphics] & g.clip[n];
        if (!bits)
            continue;
        int start = g.hposp[n] - 32;
        uint8_t bit = static_cast<uint8_t>(1 << n);
        GTIA_objects_present = true;
        if (start < 0) {
            // Clipped at the left edge: entry by entry, never below index 2.
            while (bits) {
                int k = __builtin_ctz(bits);
                bits &= bits - 1;
                uint8_t &e = line[start + k];
                e |= bit;
                if (n)
                    g.linePlayer[n] |= e;
            }
            continue;
        }
        // Eight entries at a time: a byte mask per pattern bit.
        uint64_t touched = 0;
        for (int chunk = 0; bits; chunk++, bits >>= 8) {
            uint64_t mask = BYTE_MASKS.of[bits & 0xFF];
            if (!mask)
                continue;
            uint64_t entries;
            std::memcpy(&entries, line + start + 8 * chunk, 8);
            entries |= mask & (bit * 0x0101010101010101ull);
            std::memcpy(line + start + 8 * chunk, &entries, 8);
            touched |= entries & mask;
        }
        if (n) {
            touched |= touched >> 32;
            touched |= touched >> 16;
            touched |= touched >> 8;
            g.linePlayer[n] |= static_cast<uint8_t>(touched);
        }
    }
    for (int n = 3; n >= 0; n--) {
        int bitsOf = (GTIA_GRAFM >> (2 * n)) & 3;
        if (!bitsOf)
            continue;
        int w = g.missileWidth[n];
        int from = g.hposm[n] - 32, count = 2 * w;
        if (bitsOf == 2) {
            count = w;
        } else if (bitsOf == 1) {
            from += w;
            count = w;
        }
        int a = std::max(from, OBJECT_FIRST), b = std::min(from + count - 1, OBJECT_LAST);
        uint8_t bit = static_cast<uint8_t>(0x10 << n);
        for (int i = a; i <= b; i++) {
            line[i] |= bit;
            g.lineMissile[n] |= line[i];
        }
        if (a <= b)
            GTIA_objects_present = true;
    }
}

void scan(int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, SCAN_LAST);
    for (int i = from; i <= to; i++) {
        uint8_t v = GTIA_object_line[i];
        if (!v)
            continue;
        for (int n = 1; n < 4; n++)
            if (v & (1 << n))
                g.accPlayer[n] |= v;
        for (int n = 0; n < 4; n++)
            if (v & (0x10 << n))
                g.accMissile[n] |= v;
    }
}

// The beam's colour clock: the point reached on a rendered line, or the CPU
// cycle count taken as beam cycles on one that is not.
int beamClock() { return 2 * ANTIC_BeamCycle() - 37; }

void writeHposp(int n, uint8_t value)
{
    int old = g.hposp[n];
    g.hposp[n] = value;
    g.clip[n] = clipMask(value);
    if (!ANTIC_Rendering())
        return;
    int x = 2 * ANTIC_BeamCycle() - 1;
    if (old < x && value < x)
        return;
    if (old < x)
        buildLine(false, -1);
    else if (value >= x)
        buildLine(true, -1);
    else
        buildLine(true, n);
}

void rebuild()
{
    if (ANTIC_Rendering())
        buildLine(true, -1);
}

bool cheated(int bit) { return GTIA_collisionCheat && (GTIA_collisionCheatMask & bit); }

uint8_t readCollision(int reg)
{
    if (reg < M0PL) {
        if (ANTIC_Rendering())
            ANTIC_CatchUp(beamClock());
        int n = reg & 3;
        uint8_t object = static_cast<uint8_t>(reg < P0PF ? 0x10 << n : 1 << n);
        if (cheated(reg < P0PF ? 8 : 2))
            return 0;
        uint8_t v = 0;
        for (int k = 0; k < 4; k++)
            if (GTIA_collision_pf[k] & object)
                v |= 1 << k;
        return v;
    }
    // Only the part of the line the beam has passed counts.
    int to = beamClock();
    scan(g.scanPos, to);
    g.scanPos = std::max(to, 0);
    int n = reg & 3;
    if (reg < P0PL)
        return cheated(4) ? 0 : g.accMissile[n] & 0x0F;
    if (cheated(1))
        return 0;
    auto has = [](int player, int bit) { return (g.accPlayer[player] >> bit) & 1; };
    switch (n) {
    case 0: return static_cast<uint8_t>(has(3, 0) * 8 + has(2, 0) * 4 + has(1, 0) * 2);
    case 1: return static_cast<uint8_t>(has(3, 1) * 8 + has(2, 1) * 4 + has(1, 0));
    case 2: return static_cast<uint8_t>(has(3, 2) * 8 + (g.accPlayer[2] & 3));
    default: return g.accPlayer[3] & 7;
    }
}

uint8_t readConsol()
{
    int k = GTIA_consoleHoldReads;
    uint8_t value = static_cast<uint8_t>((k > 0 ? GTIA_consoleHold : g.consoleLive) & g.consoleMask);
    if (k > 0) {
        if (k == 1 && Morvante_bootTape) {
            // The cassette boot waits for a key once START has been seen.
            Morvante_bootTape = false;
            Host_PressBootKey();
        }
        GTIA_consoleHoldReads = k - 1;
    }
    return value;
}

}  // namespace

void GTIA_BuildObjectLine() { buildLine(true, -1); }

void GTIA_EndLineCollisions()
{
    if (g.scanPos == 0) {
        for (int n = 1; n < 4; n++)
            g.accPlayer[n] |= g.linePlayer[n];
        for (int n = 0; n < 4; n++)
            g.accMissile[n] |= g.lineMissile[n];
    } else {
        scan(g.scanPos, SCAN_LAST);
    }
    g.scanPos = 0;
}

void GTIA_WriteRegister(uint16_t address, uint8_t value)
{
    int reg = address & 0x1F;
    if (ANTIC_Rendering())
        ANTIC_CatchUp(2 * ANTIC_BeamCycle() - (reg == PRIOR ? 35 : 37));
    switch (reg) {
    case HPOSP0: case HPOSP0 + 1: case HPOSP0 + 2: case HPOSP0 + 3:
        writeHposp(reg - HPOSP0, value);
        break;
    case HPOSM0: case HPOSM0 + 1: case HPOSM0 + 2: case HPOSM0 + 3:
        g.hposm[reg - HPOSM0] = value;
        rebuild();
        break;
    case SIZEP0: case SIZEP0 + 1: case SIZEP0 + 2: case SIZEP0 + 3:
        g.sizep[reg - SIZEP0] = value;
        rebuild();
        break;
    case SIZEM:
        g.sizem = value;
        for (int n = 0; n < 4; n++)
            g.missileWidth[n] = static_cast<uint8_t>(MISSILE_WIDTH[(value >> (2 * n)) & 3]);
        rebuild();
        break;
    case GRAFP0: case GRAFP0 + 1: case GRAFP0 + 2: case GRAFP0 + 3: {
        int n = reg - GRAFP0;
        GTIA_GRAFP[n] = value;
        // A player the beam has reached keeps its old graphics on this line.
        if (ANTIC_Rendering() && g.hposp[n] >= 2 * ANTIC_BeamCycle() - 3)
            buildLine(true, -1);
        break;
    }
    case GRAFM:
        GTIA_GRAFM = value;
        rebuild();
        break;
    // The OS writes its shadow colours every frame, mostly unchanged: only a
    // change rebuilds the table.
    case COLPM0: case COLPM0 + 1: case COLPM0 + 2: case COLPM0 + 3:
        if (std::exchange(GTIA_COLPM[reg - COLPM0], value & 0xFE) != (value & 0xFE))
            rebuildColourTable();
        break;
    case COLPF0: case COLPF0 + 1: case COLPF0 + 2: case COLPF0 + 3: {
        bool changed = std::exchange(GTIA_COLPF[reg - COLPF0], value & 0xFE) != (value & 0xFE);
        if (reg == COLPF0 + 1) {
            uint16_t lum = GTIA_COLPF[1] & 0x0F;
            GTIA_hires_lum[0] = static_cast<uint16_t>(lum << 8);
            GTIA_hires_lum[1] = lum;
            GTIA_hires_lum[2] = static_cast<uint16_t>(lum * 0x0101);
        }
        if (changed)
            rebuildColourTable();
        break;
    }
    case COLBK:
        // The background shows only where no playfield or object is: one entry.
        GTIA_COLBK = value & 0xFE;
        GTIA_colour_table[0] = pair(GTIA_COLBK);
        rebuildGtiaModeColours();
        break;
    case PRIOR: {
        uint8_t old = GTIA_PRIOR;
        ANTIC_PriorWritten(old, value);
        GTIA_PRIOR = value;
        if ((old ^ value) & 0x0F)
            rebuildColourTable();
        GTIA_priority_table = g.priority[PRIORITY_SELECT[(value >> 4) & 3][value & 0x0F]];
        rebuildGtiaModeColours();
        break;
    }
    case VDELAY:
        GTIA_VDELAY = value;
        break;
    case GRACTL:
        GTIA_GRACTL = value;
        ANTIC_UpdateLatching();
        if (!(value & 4))
            std::fill(GTIA_TRIG_latch, GTIA_TRIG_latch + 4, 1);
        break;
    case HITCLR:
        std::memset(GTIA_collision_pf, 0, sizeof GTIA_collision_pf);
        std::memset(g.accPlayer, 0, sizeof g.accPlayer);
        std::memset(g.accMissile, 0, sizeof g.accMissile);
        g.scanPos = std::max(beamClock(), 0);
        break;
    case CONSOL:
        g.speaker = (value & 8) ? 0 : 1;
        Host_ConsoleSpeaker(g.speaker);
        g.consoleMask = static_cast<uint8_t>(~value & 0x0F);
        break;
    default:
        break;
    }
}

uint8_t GTIA_ReadRegister(uint16_t address)
{
    int reg = address & 0x1F;
    if (reg < TRIG0)
        return readCollision(reg);
    if (reg < PAL) {
        int n = reg - TRIG0;
        return GTIA_TRIG_latch[n] & GTIA_TRIG[n];
    }
    if (reg == PAL)
        return Morvante_tvSystem == TV_PAL ? 0x01 : 0x0F;
    if (reg == CONSOL)
        return readConsol();
    return 0x0F;
}

void GTIA_AdvanceFrame()
{
    g.consoleLive = static_cast<uint8_t>((GTIA_consoleKeys & 0x07) | 0x08);
    GTIA_consoleHold &= g.consoleLive;
    if (GTIA_GRACTL & 4)
        for (int n = 0; n < 4; n++)
            GTIA_TRIG_latch[n] &= GTIA_TRIG[n];
}

void GTIA_Setup()
{
    buildPatterns();
    buildPriorityTables();
    GTIA_ColdReset();
}

void GTIA_ColdReset()
{
    std::fill(GTIA_colour_table, GTIA_colour_table + 128, 0);
    GTIA_priority_table = g.priority[0];
    std::memset(g.linePlayer, 0, sizeof g.linePlayer);
    std::memset(g.lineMissile, 0, sizeof g.lineMissile);
    g.consoleLive = 0x0F;
    std::memset(GTIA_object_line, 0, sizeof GTIA_object_line);
    GTIA_objects_present = false;
    g.lineInputsValid = false;
    // PRIOR differs from 0 first, so that every table follows from it.
    GTIA_PRIOR = 0xFF;
    for (int r = 0; r < 32; r++)
        GTIA_WriteRegister(static_cast<uint16_t>(r), 0);
    g.scanPos = 0;
    GTIA_consoleHoldReads = 0;
}

namespace {
void syncGtia(StateIo &io)
{
    io.bytes(g.hposp, 4);
    io.bytes(g.hposm, 4);
    io.bytes(GTIA_collision_pf, 4);
    io.bytes(g.accMissile, 4);
    io.bytes(g.accPlayer, 4);
    io.bytes(g.sizep, 4);
    io.byte(g.sizem);
    io.bytes(GTIA_GRAFP, 4);
    io.byte(GTIA_GRAFM);
    io.bytes(GTIA_COLPM, 4);
    io.bytes(GTIA_COLPF, 4);
    io.byte(GTIA_COLBK);
    io.byte(GTIA_PRIOR);
    io.byte(GTIA_VDELAY);
    io.byte(GTIA_GRACTL);
    io.byte(g.consoleMask);
    io.integer(g.speaker);
    int version = 7;
    io.integer(version);
}
}  // namespace

void GTIA_SaveState(StateIo &io) { syncGtia(io); }

void GTIA_GetRegisters(uint8_t regs[32])
{
    std::memset(regs, 0, 32);
    std::memcpy(regs + HPOSP0, g.hposp, 4);
    std::memcpy(regs + HPOSM0, g.hposm, 4);
    std::memcpy(regs + SIZEP0, g.sizep, 4);
    regs[SIZEM] = g.sizem;
    std::memcpy(regs + GRAFP0, GTIA_GRAFP, 4);
    regs[GRAFM] = GTIA_GRAFM;
    std::memcpy(regs + COLPM0, GTIA_COLPM, 4);
    std::memcpy(regs + COLPF0, GTIA_COLPF, 4);
    regs[COLBK] = GTIA_COLBK;
    regs[PRIOR] = GTIA_PRIOR;
    regs[VDELAY] = GTIA_VDELAY;
    regs[GRACTL] = GTIA_GRACTL;
}

void GTIA_LoadState(StateIo &io)
{
    syncGtia(io);
    if (io.failed())
        return;
    g.accPlayer[0] = 0;
    g.lineInputsValid = false;
    g.consoleMask &= 0x0F;
    g.speaker = g.speaker ? 1 : 0;
    // Re-writing the registers rebuilds the tables and derived values.
    uint8_t values[30];
    std::memcpy(values, g.hposp, 4);
    std::memcpy(values + 4, g.hposm, 4);
    std::memcpy(values + 8, g.sizep, 4);
    values[SIZEM] = g.sizem;
    std::memcpy(values + GRAFP0, GTIA_GRAFP, 4);
    values[GRAFM] = GTIA_GRAFM;
    std::memcpy(values + COLPM0, GTIA_COLPM, 4);
    std::memcpy(values + COLPF0, GTIA_COLPF, 4);
    values[COLBK] = GTIA_COLBK;
    values[PRIOR] = GTIA_PRIOR;
    values[VDELAY] = GTIA_VDELAY;
    values[GRACTL] = GTIA_GRACTL;
    GTIA_PRIOR = static_cast<uint8_t>(~values[PRIOR]);   // forces every PRIOR table to be derived
    for (int r = 0; r < 28; r++)
        GTIA_WriteRegister(static_cast<uint16_t>(r), values[r]);
    GTIA_WriteRegister(GRACTL, values[GRACTL]);
}

// What the fixed section leaves out: the inputs as the controllers set them,
// the trigger latches, the collisions of the line in progress and the
// object line the beam is drawing from.
void GTIA_StateExtension(StateIo &io)
{
    io.byte(GTIA_consoleHold);
    io.i32(GTIA_consoleHoldReads);
    io.byte(GTIA_consoleKeys);
    io.bytes(GTIA_TRIG, sizeof GTIA_TRIG);
    io.bytes(GTIA_TRIG_latch, sizeof GTIA_TRIG_latch);
    io.bytes(g.linePlayer, sizeof g.linePlayer);
    io.bytes(g.lineMissile, sizeof g.lineMissile);
    io.i32(g.scanPos);
    io.byte(g.consoleLive);
    io.bytes(GTIA_object_line, sizeof GTIA_object_line);
    io.flag(GTIA_objects_present);
    // Also after a failed read: the fields read before it must not stay out of range.
    if (!io.loading())
        return;
    g.lineInputsValid = false;
    g.scanPos = std::clamp(g.scanPos, 0, SCAN_LAST + 1);
    GTIA_consoleHoldReads = std::max(GTIA_consoleHoldReads, 0);
}
