// The band-limited synthesiser. A chip's summed level is a step signal in
// POKEY cycles; each output sample is that signal through a linear-phase
// low-pass filter, computed exactly as the sum of the filter's step
// response over the level changes still inside the filter's length.
#include "blsynth.h"

#include <algorithm>
#include <iterator>

#include "log.h"
#include "remez.h"
#include "pokey.h"
#include "sound.h"
#include "state.h"

namespace {


constexpr uint8_t BASE_64KHZ = 28;
constexpr uint8_t BASE_15KHZ = 114;
constexpr uint32_t RESET_COUNT = 1000;

constexpr int POLY4_SIZE = 15;
constexpr int POLY5_SIZE = 31;
constexpr int POLY9_SIZE = 511;
constexpr int POLY17_SIZE = 131071;

// Filter design table: a row ends the table when its marker is not positive.
struct DesignRow {
    int marker;
    double stopWeight;
    double transition[4];   // for lengths 600, 800, 1000, 1200
};
constexpr int DESIGN_LENGTHS[4] = {600, 800, 1000, 1200};
constexpr DesignRow DESIGN_TABLE[] = {
    //  marker  W      w600     w800     w1000     w1200
    {70, 90.0, {0.0049, 0.00345, 0.00265, 0.0022}},
    {55, 25.0, {0.0034, 0.0027, 0.00205, 0.0017}},
    {40, 6.0, {0.0026, 0.0018, 0.0015, 0.0012}},
    {-1, 0.0, {0.0, 0.0, 0.0, 0.0}},
};
// Passband fraction of the output's Nyquist frequency each quality keeps.
constexpr double PASSBAND_FRACTION[3] = {0.5, 0.6, 0.7};
constexpr double CUTOFF_FRACTION = 0.475;
constexpr int PROTOTYPE_FACTOR = 5;

// Output scaling by width and "soundQuality": offset o, gain g, bias b.
struct Scaling {
    double offset, gain, bias;
};
constexpr Scaling SCALE_8BIT_CENTRED = {108, 0.8773915593879825, 223};
constexpr Scaling SCALE_8BIT_FULL = {68, 1.3989904785517047, 128};
constexpr Scaling SCALE_16BIT_CENTRED = {106, 230.64513716077334, 24449};
constexpr Scaling SCALE_16BIT_FULL = {68, 359.5405529877881, 0};

struct BlsynthLocals {
    uint16_t rate;
    uint32_t cps;
    uint32_t clock;
    double cutoff;
    uint32_t cutoffHz;
    int length;
    uint32_t inaudible;      // T: a tone period at or below it is above the cut-off
    uint32_t inaudible15;    // T15, for the 15-step pattern of the 4-bit noise
    uint8_t chips;
    uint32_t flags;
    int quality;
    uint32_t dither;
    bool chipsReset;   // the records hold a reset state, not zeros
    double step[BLSYNTH_MAX_LENGTH];
    BLSYNTH_Chip chip[2];
};

BlsynthLocals s;
uint8_t poly4[POLY4_SIZE], poly5[POLY5_SIZE], poly9[POLY9_SIZE], poly17[POLY17_SIZE];
// The noise output bits packed, bit i of the table being entry i's: 16 KB
// for the 17-bit counter stay in the first-level cache, where its byte
// table missed on nearly every noise tick.
uint32_t noise9Bits[(POLY9_SIZE + 31) / 32], noise17Bits[(POLY17_SIZE + 31) / 32];

template <std::size_t N>
void packBits(uint32_t (&bits)[N], const uint8_t *table, int size)
{
    std::fill(std::begin(bits), std::end(bits), 0u);
    for (int i = 0; i < size; i++)
        bits[i / 32] |= static_cast<uint32_t>(table[i] & 1) << (i % 32);
}

void buildPolys()
{
    unsigned v = 1;
    for (int i = 0; i < POLY4_SIZE; i++) {
        poly4[i] = static_cast<uint8_t>(~v);
        v = ((v << 1) & 0x0F) | (((v >> 2) ^ (v >> 3)) & 1);
    }
    v = 1;
    for (int i = 0; i < POLY5_SIZE; i++) {
        poly5[i] = static_cast<uint8_t>(~v);
        v = ((v << 1) & 0x1F) | (((v >> 2) ^ (v >> 4)) & 1);
    }
    v = 1;
    for (int i = 0; i < POLY9_SIZE; i++) {
        poly9[i] = static_cast<uint8_t>(v);
        v = ((v << 1) & 0x1FF) | (((v >> 3) ^ (v >> 8)) & 1);
    }
    v = 1;
    for (int i = 0; i < POLY17_SIZE; i++) {
        poly17[i] = static_cast<uint8_t>(v);
        v = ((v & 0xFFFF) << 1) | (((v >> 16) ^ (v >> 11)) & 1);
    }
    packBits(noise9Bits, poly9, POLY9_SIZE);
    packBits(noise17Bits, poly17, POLY17_SIZE);
}

void resetChip(BLSYNTH_Chip &c)
{
    c = BLSYNTH_Chip{};
    c.divisor = BASE_64KHZ;
    for (int n = 0; n < 4; n++) {
        BLSYNTH_Channel &ch = c.channel[n];
        ch.audf = 255;
        ch.countdown = ch.reload = ch.joinReload = RESET_COUNT;
        // With AUDC 0 the tick operation is the toggling one.
        ch.noGating = 1;
        ch.pure = 1;
        ch.held = n != 2;
    }
}

uint8_t outputValue(const BLSYNTH_Chip &c, int n)
{
    const BLSYNTH_Channel &ch = c.channel[n];
    if (ch.volumeOnly)
        return ch.volume;
    if (n == 0 && c.highPass1)
        return ch.flipFlop != ch.highPassLatch ? ch.volume : 0;
    if (n == 1 && c.highPass2)
        return ch.flipFlop != ch.highPassLatch ? ch.volume : 0;
    return ch.flipFlop ? ch.volume : 0;
}

uint8_t noiseBit(const BLSYNTH_Chip &c)
{
    return c.poly9 ? (noise9Bits[c.pos9 / 32] >> (c.pos9 % 32)) & 1 : (noise17Bits[c.pos17 / 32] >> (c.pos17 % 32)) & 1;
}

// The noise bit is looked up only by a channel that plays it.
void tick(const BLSYNTH_Chip &c, BLSYNTH_Channel &ch, uint8_t p5, uint8_t p4)
{
    if (ch.noGating || ch.memory) {
        if (ch.pure)
            ch.flipFlop ^= 1;
        else if (ch.poly4)
            ch.flipFlop = p4;
        else
            ch.flipFlop = noiseBit(c);
    }
    ch.memory = p5;
}

// Reloads of one channel from its pair's AUDF values and clocking.
void computeReload(BLSYNTH_Chip &c, int n)
{
    const uint32_t d = c.divisor;
    const int low = n & 2;   // channel 1 or 3 of the pair
    const bool join = low ? c.join34 : c.join12;
    const bool fast = low ? c.fast3 : c.fast1;
    const uint32_t fLow = c.channel[low].audf;
    const uint32_t fHigh = c.channel[low + 1].audf;
    BLSYNTH_Channel &ch = c.channel[n];
    if (n == low) {
        if (join) {
            ch.reload = fast ? 256 : d * 256;
            ch.joinReload = fast ? fLow + 7 : d * (fLow + 1);
        } else {
            ch.reload = fast ? fLow + 4 : d * (fLow + 1);
        }
    } else if (join) {
        ch.reload = fast ? 256 * fHigh + fLow + 7 : (256 * fHigh + fLow + 1) * d;
    } else {
        ch.reload = d * (fHigh + 1);
    }
}

// Whether the channel needs no ticking, and what it adds to the level.
void check(BLSYNTH_Chip &c, int n)
{
    BLSYNTH_Channel &ch = c.channel[n];
    const bool silent = ch.volumeOnly || ch.volume == 0;
    bool heldBySilence = false;
    switch (n) {
    case 0: heldBySilence = silent; break;
    case 1: heldBySilence = !c.join12 && silent; break;
    case 2: heldBySilence = !c.highPass1 && silent; break;
    default: heldBySilence = !c.highPass2 && !c.join34 && silent; break;
    }
    if (heldBySilence) {
        ch.held = 1;
        ch.contribution = static_cast<uint8_t>(2 * outputValue(c, n));
        return;
    }
    bool inaudible = false;
    const bool highPass = n == 0 || n == 2 ? c.highPass1 : c.highPass2;
    if (ch.noGating && !highPass) {
        uint32_t p;
        switch (n) {
        case 0: p = c.join12 ? c.channel[1].reload : ch.reload; break;
        case 1: p = ch.reload; break;
        case 2: p = c.join34 ? c.channel[3].reload : ch.reload; break;
        default: p = ch.reload; break;
        }
        if (ch.pure)
            inaudible = p <= s.inaudible;
        else if (ch.poly4)
            inaudible = p <= s.inaudible15;
    }
    ch.held = inaudible;
    ch.contribution = inaudible ? ch.volume : static_cast<uint8_t>(2 * outputValue(c, n));
}

uint8_t chipLevel(const BLSYNTH_Chip &c)
{
    return static_cast<uint8_t>(c.channel[0].contribution + c.channel[1].contribution +
                                c.channel[2].contribution + c.channel[3].contribution);
}

void recordLevel(BLSYNTH_Chip &c, uint8_t level)
{
    const uint32_t length = static_cast<uint32_t>(s.length);
    c.lastLevel = level;
    uint32_t next = c.writeIndex + 1 == length ? 0 : c.writeIndex + 1;
    if (next == c.readIndex) {
        // Cannot happen at one change per cycle; kept so the ring never
        // overruns.
        c.baseLevel = c.ringLevel[c.readIndex];
        c.readIndex = c.readIndex + 1 == length ? 0 : c.readIndex + 1;
    }
    c.ringTime[c.writeIndex] = c.cycle;
    c.ringLevel[c.writeIndex] = level;
    c.writeIndex = next;
}

// Keeps each channel's remaining share of its period when AUDCTL changes
// the clocking: the count left is taken in the old units and given again
// in the new ones.
void convertCountdowns(BLSYNTH_Chip &c, uint8_t value)
{
    const uint32_t d = c.divisor;
    const uint32_t d2 = value & AUDCTL_CLOCK15 ? BASE_15KHZ : BASE_64KHZ;
    const bool fast1 = c.fast1, join12 = c.join12, fast3 = c.fast3, join34 = c.join34;
    const bool fast1n = value & AUDCTL_CH1_FAST, join12n = value & AUDCTL_JOIN12;
    const bool fast3n = value & AUDCTL_CH3_FAST, join34n = value & AUDCTL_JOIN34;

    bool convert[4] = {false, false, false, false};
    if (d2 != d)
        convert[0] = convert[1] = convert[2] = convert[3] = true;
    if (join12 != join12n)
        convert[0] = convert[1] = true;
    if (join34 != join34n)
        convert[2] = convert[3] = true;
    if (fast1 != fast1n) {
        convert[0] = true;
        if (join12n)
            convert[1] = true;
    }
    if (fast3 != fast3n) {
        convert[2] = true;
        if (join34n)
            convert[3] = true;
    }

    BLSYNTH_Channel *ch = c.channel;
    uint32_t r[4] = {0, 0, 0, 0};
    for (int pair = 0; pair < 2; pair++) {
        const int lo = pair * 2, hi = lo + 1;
        const bool fast = pair ? fast3 : fast1;
        const bool join = pair ? join34 : join12;
        if (convert[lo])
            r[lo] = (fast ? ch[lo].countdown : ch[lo].countdown / d) & 0xFF;
        // The high channel unjoined counts in base units on either pair.
        if (convert[hi]) {
            if (join)
                r[hi] = (fast ? ch[hi].countdown >> 8 : (ch[hi].countdown >> 8) / d) & 0xFF;
            else
                r[hi] = (ch[hi].countdown / d) & 0xFF;
        }
    }
    for (int pair = 0; pair < 2; pair++) {
        const int lo = pair * 2, hi = lo + 1;
        const bool fast = pair ? fast3n : fast1n;
        const bool join = pair ? join34n : join12n;
        if (convert[lo])
            ch[lo].countdown = fast ? r[lo] : d2 * r[lo];
        if (convert[hi]) {
            if (join)
                ch[hi].countdown = fast ? 256 * r[hi] + r[lo] : (256 * r[hi] + r[lo]) * d2;
            else
                ch[hi].countdown = d2 * r[hi];
        }
    }
}

void writeHook(int reg, uint8_t value, int chip) { BLSYNTH_WriteRegister(reg, value, chip); }
void noSerial(int, uint8_t) {}
void noSpeaker(const int *speaker)
{
    // The speaker is read at sample time; only its state is kept.
    if (speaker)
        SOUND_consoleSpeaker = *speaker ? 1 : 0;
}
void noLine() {}
void fillHook(void *buffer, int count)
{
    if (s.flags & SOUND_FLAG_16BIT)
        BLSYNTH_Fill16(static_cast<int16_t *>(buffer), count);
    else
        BLSYNTH_Fill(static_cast<uint8_t *>(buffer), count);
}

// The dither's random source: 0 to 32767, like the C library's rand on the
// platforms the scaling was made for, without sharing its state.
inline int ditherRandom(uint32_t &state)
{
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

// A position below `size` moved on by `step`.
inline uint32_t advance(uint32_t pos, uint32_t step, uint32_t size)
{
    if (step >= size)
        step %= size;
    pos += step;
    return pos >= size ? pos - size : pos;
}

// The running countdowns and the counters moved on by `step` cycles in which
// no channel ticks.
inline void moveCounters(BLSYNTH_Chip &c, uint32_t step)
{
    for (BLSYNTH_Channel &ch : c.channel)
        ch.countdown -= ch.held ? 0 : step;
    c.pos4 = static_cast<uint8_t>(advance(c.pos4, step, POLY4_SIZE));
    c.pos5 = static_cast<uint8_t>(advance(c.pos5, step, POLY5_SIZE));
    c.pos17 = advance(c.pos17, step, POLY17_SIZE);
    c.pos9 = advance(c.pos9, step, POLY9_SIZE);
}

// Changes that have left the filter settle into the base level.
inline void expire(BLSYNTH_Chip &c)
{
    const uint32_t expiry = static_cast<uint32_t>(s.length - 1);
    const uint32_t length = static_cast<uint32_t>(s.length);
    while (c.readIndex != c.writeIndex && c.cycle - c.ringTime[c.readIndex] >= expiry) {
        c.baseLevel = c.ringLevel[c.readIndex];
        c.readIndex = c.readIndex + 1 == length ? 0 : c.readIndex + 1;
    }
}

// Cycles to the next tick of a running channel; more than any run when all
// are held.
inline uint32_t nextTick(const BLSYNTH_Chip &c)
{
    uint32_t next = UINT32_MAX;
    for (const BLSYNTH_Channel &ch : c.channel)
        next = std::min(next, ch.held ? UINT32_MAX : ch.countdown);
    return next;
}

// The channels whose countdowns have run out tick, in channel order: a
// channel's tick reloads its joined partner and latches the high-pass
// filter it clocks.
void tickDue(BLSYNTH_Chip &c)
{
    BLSYNTH_Channel *ch = c.channel;
    bool due[4];
    for (int n = 0; n < 4; n++)
        due[n] = !ch[n].held && ch[n].countdown == 0;
    // With every channel held the wait for a tick stood for never.
    if (!due[0] && !due[1] && !due[2] && !due[3])
        return;
    const uint8_t p5 = poly5[c.pos5] & 1;
    const uint8_t p4 = poly4[c.pos4] & 1;
    bool changed[4] = {false, false, false, false};
    if (due[0]) {
        tick(c, ch[0], p5, p4);
        ch[0].countdown = ch[0].reload;
        changed[0] = true;
    }
    if (due[1]) {
        tick(c, ch[1], p5, p4);
        ch[1].countdown = ch[1].reload;
        if (c.join12)
            ch[0].countdown = ch[0].joinReload;
        changed[1] = true;
    }
    if (due[2]) {
        tick(c, ch[2], p5, p4);
        ch[0].highPassLatch = ch[0].flipFlop;
        ch[2].countdown = ch[2].reload;
        changed[2] = true;
        if (c.highPass1)
            changed[0] = true;
    }
    if (due[3]) {
        tick(c, ch[3], p5, p4);
        ch[1].highPassLatch = ch[1].flipFlop;
        ch[3].countdown = ch[3].reload;
        if (c.join34)
            ch[2].countdown = ch[2].joinReload;
        changed[3] = true;
        if (c.highPass2)
            changed[1] = true;
    }
    for (int n = 0; n < 4; n++)
        if (changed[n])
            ch[n].contribution = static_cast<uint8_t>(2 * outputValue(c, n));
    const uint8_t level = chipLevel(c);
    if (level != c.lastLevel)
        recordLevel(c, level);
}

// A register write's change of level is heard from the next cycle run.
inline void takePending(BLSYNTH_Chip &c)
{
    if (c.pending) {
        c.pending = 0;
        const uint8_t level = chipLevel(c);
        if (level != c.lastLevel)
            recordLevel(c, level);
    }
}

// The ticks in a chip's run of `cycles` and the time up to the last of
// them; returns the cycles left after it. Out of line, as most samples have
// no tick.
[[gnu::noinline]] uint32_t runTicks(BLSYNTH_Chip &c, uint32_t cycles, uint32_t &owed, uint32_t &next)
{
    while (cycles > 0 && next <= cycles) {
        moveCounters(c, owed + next);
        owed = 0;
        c.cycle += next;
        expire(c);
        cycles -= next;
        tickDue(c);
        next = nextTick(c);
    }
    return cycles;
}

// A chip's run of `cycles`, its countdowns and counters `owed` cycles
// behind its clock and its next tick `next` cycles on. Nothing writes the
// chip meanwhile, so time in which no channel ticks only moves the clock
// on; the countdowns and counters are given it before the next tick.
[[gnu::always_inline]] inline void runOwing(BLSYNTH_Chip &c, uint32_t cycles, uint32_t &owed, uint32_t &next)
{
    if (next <= cycles)
        cycles = runTicks(c, cycles, owed, next);
    next -= cycles;
    owed += cycles;
    c.cycle += cycles;
    expire(c);
}

// The sum runs over the changes oldest first, as it always has: a sum in
// another order rounds differently.
inline double readout(const BLSYNTH_Chip &c)
{
    const double *step = s.step;
    const uint32_t *time = c.ringTime;
    const uint8_t *levels = c.ringLevel;
    const uint32_t cycle = c.cycle;
    const uint32_t end = c.writeIndex;
    double sum = 0.0;
    int prev = c.baseLevel;
    // The ring in at most two runs, with no wrap test per change.
    uint32_t i = c.readIndex;
    uint32_t stop = end >= i ? end : static_cast<uint32_t>(s.length);
    for (;;) {
        for (; i < stop; i++) {
            const int level = levels[i];
            sum += (prev - level) * step[cycle - time[i]];
            prev = level;
        }
        if (stop == end)
            break;
        i = 0;
        stop = end;
    }
    return sum + step[0] * prev;
}

// floor for the range of a sample, without a library call.
inline long floorToLong(double x)
{
    const long t = static_cast<long>(x);
    return static_cast<double>(t) > x ? t - 1 : t;
}

// One fill's frames from `CHIPS` chips.
template <class Sample, int CHIPS>
void play(Sample *buffer, int frames, const Scaling &k, long minValue, long maxValue)
{
    const double speaker[2] = {16.0 * SOUND_consoleSpeaker, 0.0};
    const uint32_t cps = s.cps;
    uint32_t dither = s.dither;
    uint32_t owed[CHIPS], next[CHIPS];
    for (int c = 0; c < CHIPS; c++) {
        takePending(s.chip[c]);
        owed[c] = 0;
        next[c] = nextTick(s.chip[c]);
    }
    while (frames-- > 0) {
        for (int c = 0; c < CHIPS; c++) {
            BLSYNTH_Chip &chip = s.chip[c];
            runOwing(chip, cps, owed[c], next[c]);
            const double y = readout(chip);
            const double d = ditherRandom(dither) * 0.5 / 32767.0;
            long v = floorToLong(k.gain * (y + speaker[c] - k.offset) + k.bias + 0.25 + d);
            // The filter overshoots a full-level step by a few percent; that
            // is clipped rather than wrapped round to the other extreme.
            v = v < minValue ? minValue : v > maxValue ? maxValue : v;
            *buffer++ = static_cast<Sample>(v);
        }
    }
    for (int c = 0; c < CHIPS; c++)
        moveCounters(s.chip[c], owed[c]);
    s.dither = dither;
}

template <class Sample>
void fill(Sample *buffer, int count, bool wide, long minValue, long maxValue)
{
    if (!buffer || s.chips == 0 || count < s.chips)
        return;
    const int frames = count / s.chips;
    if (s.length == 0) {
        for (int i = 0; i < frames * s.chips; i++)
            buffer[i] = static_cast<Sample>(wide ? 0 : 128);
        return;
    }
    const bool full = SOUND_quality >= 5;
    const Scaling &k = wide ? (full ? SCALE_16BIT_FULL : SCALE_16BIT_CENTRED) : (full ? SCALE_8BIT_FULL : SCALE_8BIT_CENTRED);
    if (s.chips == 1)
        play<Sample, 1>(buffer, frames, k, minValue, maxValue);
    else
        play<Sample, 2>(buffer, frames, k, minValue, maxValue);
}

} // namespace

BLSYNTH_FilterChoice BLSYNTH_ChooseFilter(int quality, double fs)
{
    if (quality < 0)
        quality = 0;
    if (quality > 2)
        quality = 2;
    const double fc = CUTOFF_FRACTION * fs;
    const double edge = PASSBAND_FRACTION[quality] * 0.5 * fs;
    int row = 0;
    for (; DESIGN_TABLE[row].marker > 0; row++)
        for (int j = 0; j < 4; j++)
            if (edge < fc - DESIGN_TABLE[row].transition[j])
                return {row, DESIGN_LENGTHS[j], DESIGN_TABLE[row].stopWeight, DESIGN_TABLE[row].transition[j]};
    const DesignRow &last = DESIGN_TABLE[row - 1];
    return {row - 1, DESIGN_LENGTHS[3], last.stopWeight, last.transition[3]};
}

int BLSYNTH_DesignFilter(int quality, double fs, double *cutoff)
{
    const double fc = CUTOFF_FRACTION * fs;
    if (cutoff)
        *cutoff = fc;
    const BLSYNTH_FilterChoice choice = BLSYNTH_ChooseFilter(quality, fs);
    const int n = choice.length + 1;
    if (n > BLSYNTH_MAX_LENGTH)
        return 0;
    if (!(fc - choice.transition > 0.0) || PROTOTYPE_FACTOR * fc >= 0.5) {
        Log_Print("Band-limited sound: no filter for an output rate of %.5f of the clock", fs);
        return 0;
    }

    // The prototype runs at a fifth of the clock, where it needs a fifth of
    // the taps; stretching it back costs little of its stopband.
    const int taps = n / PROTOTYPE_FACTOR + 1;
    const double edges[4] = {0.0, PROTOTYPE_FACTOR * (fc - choice.transition), PROTOTYPE_FACTOR * fc, 0.5};
    const double desired[2] = {1.0, 0.0};
    const double weights[2] = {1.0, choice.stopWeight};
    double *c = s.step;
    if (!REMEZ_Design(c, taps, 2, edges, desired, weights, REMEZ_BANDPASS))
        return 0;

    // From the top down, so each prototype tap is read before its slot is
    // written; entry 0 keeps the prototype's first tap.
    for (int k = n - PROTOTYPE_FACTOR; k >= 0; k -= PROTOTYPE_FACTOR) {
        const int m = k / PROTOTYPE_FACTOR;
        const double p0 = c[m], p1 = c[m + 1];
        for (int t = 0; t < PROTOTYPE_FACTOR; t++) {
            const double frac = static_cast<double>(t) / PROTOTYPE_FACTOR;
            c[k + t] = (p0 * (1.0 - frac) + p1 * frac) / PROTOTYPE_FACTOR;
        }
    }
    // Tail sums: entry k is then the step response still to come k cycles
    // after a change, and entry 0 the DC gain.
    for (int i = n - 2; i >= 0; i--)
        c[i] += c[i + 1];
    return n;
}

void BLSYNTH_Init(int, int rate, int chips, int flags, int quality, int reset)
{
    if (rate < 8000 || rate > 65535) {
        Log_Print("Band-limited sound needs a rate of 8000-65535 Hz, not %d; using 44100 Hz", rate);
        rate = 44100;
    }
    if (quality < 0 || quality > 2) {
        Log_Print("Band-limited sound quality %d is out of range; using %d", quality, quality < 0 ? 0 : 2);
        quality = quality < 0 ? 0 : 2;
    }
    const int oldLength = s.length;
    s.rate = static_cast<uint16_t>(rate);
    s.flags = static_cast<uint32_t>(flags);
    s.quality = quality;
    s.cps = static_cast<uint32_t>(BLSYNTH_CLOCK / static_cast<double>(rate) + 0.5);
    s.clock = s.cps * s.rate;
    double fc = 0.0;
    s.length = BLSYNTH_DesignFilter(quality, static_cast<double>(rate) / s.clock, &fc);
    s.cutoff = fc;
    s.cutoffHz = static_cast<uint32_t>(s.clock * fc);
    s.inaudible = s.cutoffHz ? (s.clock / 2) / s.cutoffHz : 0;
    s.inaudible15 = 2 * s.inaudible / 15;
    buildPolys();
    if (reset || !s.chipsReset) {
        resetChip(s.chip[0]);
        resetChip(s.chip[1]);
        s.chipsReset = true;
    } else if (s.length != oldLength) {
        // A ring laid out for another length would be read past its end;
        // the levels in it are settled into the base level instead.
        for (BLSYNTH_Chip &c : s.chip) {
            c.baseLevel = c.lastLevel;
            c.readIndex = c.writeIndex = 0;
        }
    }
    if (chips < 0 || chips > 2) {
        Log_Print("Band-limited sound: %d POKEYs cannot be played; using 2", chips);
        chips = 2;
    }
    s.chips = static_cast<uint8_t>(chips);
    if (s.length == 0)
        Log_Print("Band-limited sound: the filter could not be designed; no sound");
    SOUND_Install(SoundSynth::BandLimited, {writeHook, noSerial, noSpeaker, noLine, fillHook});
}

void BLSYNTH_WriteRegister(int reg, uint8_t value, int chip)
{
    if (chip < 0 || chip > 1)
        return;
    BLSYNTH_Chip &c = s.chip[chip];
    reg &= 15;
    switch (reg) {
    case 0:
    case 2:
    case 4:
    case 6: {
        const int n = reg / 2;
        c.channel[n].audf = value;
        computeReload(c, n);
        const bool joined = n < 2 ? c.join12 : c.join34;
        if (joined) {
            const int partner = n ^ 1;
            computeReload(c, partner);
            check(c, partner);
        }
        check(c, n);
        c.pending = 1;
        break;
    }
    case 1:
    case 3:
    case 5:
    case 7: {
        BLSYNTH_Channel &ch = c.channel[reg / 2];
        ch.poly4 = (value & AUDC_POLY4) != 0;
        ch.pure = (value & AUDC_PURE) != 0;
        ch.noGating = (value & AUDC_NO_POLY5) != 0;
        ch.volumeOnly = (value & AUDC_VOLUME_ONLY) != 0;
        ch.volume = value & 0x0F;
        check(c, reg / 2);
        c.pending = 1;
        break;
    }
    case 8:
        c.poly9 = (value & AUDCTL_POLY9) != 0;
        convertCountdowns(c, value);
        c.divisor = value & AUDCTL_CLOCK15 ? BASE_15KHZ : BASE_64KHZ;
        c.fast1 = (value & AUDCTL_CH1_FAST) != 0;
        c.fast3 = (value & AUDCTL_CH3_FAST) != 0;
        c.join12 = (value & AUDCTL_JOIN12) != 0;
        c.join34 = (value & AUDCTL_JOIN34) != 0;
        c.highPass1 = (value & AUDCTL_HIPASS13) != 0;
        c.highPass2 = (value & AUDCTL_HIPASS24) != 0;
        for (int n = 0; n < 4; n++)
            computeReload(c, n);
        for (int n = 0; n < 4; n++)
            check(c, n);
        c.pending = 1;
        break;
    case 9: {
        BLSYNTH_Channel *ch = c.channel;
        ch[0].countdown = c.join12 ? ch[0].joinReload : ch[0].reload;
        ch[1].countdown = ch[1].reload;
        ch[2].countdown = c.join34 ? ch[2].joinReload : ch[2].reload;
        ch[3].countdown = ch[3].reload;
        ch[0].flipFlop = ch[1].flipFlop = 1;
        ch[2].flipFlop = ch[3].flipFlop = 0;
        break;
    }
    default:
        break;
    }
}

void BLSYNTH_Run(int chip, int cycles)
{
    if (chip < 0 || chip > 1 || s.length == 0)
        return;
    BLSYNTH_Chip &c = s.chip[chip];
    takePending(c);
    if (cycles <= 0)
        return;
    uint32_t owed = 0, next = nextTick(c);
    runOwing(c, static_cast<uint32_t>(cycles), owed, next);
    moveCounters(c, owed);
}

double BLSYNTH_Readout(int chip)
{
    if (chip < 0 || chip > 1 || s.length == 0)
        return 0.0;
    return readout(s.chip[chip]);
}

void BLSYNTH_Fill(uint8_t *buffer, int count) { fill(buffer, count, false, 0, 255); }

void BLSYNTH_Fill16(int16_t *buffer, int count) { fill(buffer, count, true, -32768, 32767); }

const BLSYNTH_Chip &BLSYNTH_GetChip(int chip) { return s.chip[chip & 1]; }
const double *BLSYNTH_StepResponse() { return s.step; }
int BLSYNTH_FilterLength() { return s.length; }
int BLSYNTH_CyclesPerSample() { return static_cast<int>(s.cps); }
uint32_t BLSYNTH_SynthesisClock() { return s.clock; }
uint32_t BLSYNTH_CutoffHz() { return s.cutoffHz; }

const uint8_t *BLSYNTH_PolyTable(int bits)
{
    if (poly17[0] == 0)
        buildPolys();
    switch (bits) {
    case 4: return poly4;
    case 5: return poly5;
    case 9: return poly9;
    case 17: return poly17;
    default: return nullptr;
    }
}

void BLSYNTH_Stop() { s = BlsynthLocals{}; }

void BLSYNTH_ColdReset()
{
    resetChip(s.chip[0]);
    resetChip(s.chip[1]);
    s.chipsReset = true;
    s.dither = 0;
}

namespace {
void syncChannel(StateIo &io, BLSYNTH_Channel &ch)
{
    io.word(ch.audf);
    io.byte(ch.poly4);
    io.byte(ch.pure);
    io.byte(ch.noGating);
    io.byte(ch.volumeOnly);
    io.byte(ch.volume);
    io.u32(ch.countdown);
    io.u32(ch.reload);
    io.u32(ch.joinReload);
    io.byte(ch.flipFlop);
    io.byte(ch.memory);
    io.byte(ch.highPassLatch);
    io.byte(ch.held);
    io.byte(ch.contribution);
}

// `c` is the live record when saving and a scratch one when loading.
void syncChip(StateIo &io, BLSYNTH_Chip &c, uint32_t length)
{
    io.byte(c.pos4);
    io.byte(c.pos5);
    io.u32(c.pos17);
    io.u32(c.pos9);
    io.byte(c.baseLevel);
    io.u32(c.cycle);
    for (uint8_t *b : {&c.divisor, &c.poly9, &c.fast1, &c.fast3, &c.join12, &c.join34, &c.highPass1, &c.highPass2,
                       &c.lastLevel, &c.pending})
        io.byte(*b);
    for (BLSYNTH_Channel &ch : c.channel)
        syncChannel(io, ch);
    // The level changes still inside the filter, oldest first.
    int count = length ? static_cast<int>((c.writeIndex + length - c.readIndex) % length) : 0;
    io.i32(count);
    if (io.loading() && (count < 0 || static_cast<uint32_t>(count) >= std::max<uint32_t>(length, 1))) {
        io.setError(-1);
        return;
    }
    for (int k = 0; k < count; k++) {
        uint32_t i = io.loading() ? static_cast<uint32_t>(k) : (c.readIndex + static_cast<uint32_t>(k)) % length;
        io.u32(c.ringTime[i]);
        io.byte(c.ringLevel[i]);
    }
    if (io.loading()) {
        c.readIndex = 0;
        c.writeIndex = static_cast<uint32_t>(count);
    }
}

BLSYNTH_Chip scratch[2];
} // namespace

void BLSYNTH_StateExtension(StateIo &io)
{
    uint32_t rate = s.rate, quality = static_cast<uint32_t>(s.quality), length = static_cast<uint32_t>(s.length);
    uint32_t dither = s.dither;
    io.u32(rate);
    io.u32(quality);
    io.u32(length);
    io.u32(dither);
    if (io.loading() && length > BLSYNTH_MAX_LENGTH) {
        io.setError(-1);
        return;
    }
    for (int n = 0; n < 2; n++)
        syncChip(io, io.loading() ? scratch[n] : s.chip[n], length);
    if (!io.loading() || io.failed() || rate != s.rate || quality != static_cast<uint32_t>(s.quality) ||
        length != static_cast<uint32_t>(s.length) || length == 0)
        return;
    for (BLSYNTH_Chip &c : scratch) {
        // Every change must lie inside the step response it is read through.
        for (uint32_t i = c.readIndex; i != c.writeIndex; i++)
            if (c.cycle - c.ringTime[i] >= length) {
                c.baseLevel = c.ringLevel[i];
                c.readIndex = i + 1;
            }
        c.pos4 %= POLY4_SIZE;
        c.pos5 %= POLY5_SIZE;
        c.pos17 %= POLY17_SIZE;
        c.pos9 %= POLY9_SIZE;
        c.divisor = c.divisor == BASE_15KHZ ? BASE_15KHZ : BASE_64KHZ;
        for (BLSYNTH_Channel &ch : c.channel) {
            ch.volume &= 0x0F;
            ch.reload = std::max<uint32_t>(ch.reload, 1);
            ch.joinReload = std::max<uint32_t>(ch.joinReload, 1);
        }
    }
    s.chip[0] = scratch[0];
    s.chip[1] = scratch[1];
    s.dither = dither;
    s.chipsReset = true;
}
