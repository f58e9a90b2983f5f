// The standard synthesiser. Between two output samples only the ticks at
// which some channel's divider runs out are visited; a sample that falls
// just after a level change is weighted between the old and the new level.
#include "stdsynth.h"

#include <algorithm>
#include <climits>

#include "antic.h"
#include "log.h"
#include "pokey.h"
#include "sound.h"
#include "state.h"

namespace {

constexpr uint8_t POLY4[15] = {1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0};
constexpr uint8_t POLY5[31] = {1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0,
                               0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0};
constexpr int POLY9_SIZE = 511;
constexpr int POLY17_SIZE = 131071;


constexpr uint32_t BASE_64KHZ = 28;
constexpr uint32_t BASE_15KHZ = 114;
constexpr int SERIAL_BIT_CYCLES = 93;
constexpr int SPEAKER_CLICK = 32;
constexpr int LINE_CYCLES = 114;

struct StreamEvent {
    int32_t time;    // after the previous event, in 1/1280 sample
    int32_t level;   // stream level from then on
};

struct LevelStream {
    StreamEvent ring[STDSYNTH_STREAM_EVENTS];
    int write, read;
    int level;          // what the output hears now
    int running;        // after the newest recorded event
    long long lastTime; // CPU cycle of the newest recorded event
};

struct StdsynthLocals {
    bool active;
    int clock, rate, chips;
    bool wide, stereo;
    uint32_t samplePeriod;     // 1/256 ticks
    uint32_t sampleCountdown;  // 1/256 ticks, integer part in bits 8-31
    // The four polynomial positions always advance together, so one count
    // of ticks stands for all of them.
    uint64_t polyTicks;
    uint8_t audf[8], audc[8], audctl[2];
    uint32_t period[8], countdown[8];
    uint8_t volume[8];
    // What a channel adds to the mix while its output is 1. A volume-only
    // channel with the level stream on is heard through the stream alone.
    uint8_t mixVolume[8];
    uint8_t output[8];
    int streamed[8];
    int lastLevel[2];
    LevelStream stream[2];
    int speakerLevel;
    long long speakerMark;
    int speakerBit;
};

StdsynthLocals s;
uint8_t poly9[POLY9_SIZE];
uint8_t poly17[POLY17_SIZE];
bool polyBuilt;

// The polynomial counters of the chip: shift right, the new top bit being
// bit 0 XOR bit 5, starting from all ones. The 9-bit output is bit 1 of
// the state and the 17-bit output bit 9, as RANDOM sees them.
void buildPolys()
{
    if (polyBuilt)
        return;
    unsigned s9 = 0x1FF;
    for (int i = 0; i < POLY9_SIZE; i++) {
        poly9[i] = (s9 >> 1) & 1;
        s9 = (s9 >> 1) | (((s9 ^ (s9 >> 5)) & 1) << 8);
    }
    unsigned s17 = 0x1FFFF;
    for (int i = 0; i < POLY17_SIZE; i++) {
        poly17[i] = (s17 >> 9) & 1;
        s17 = (s17 >> 1) | (((s17 ^ (s17 >> 5)) & 1) << 16);
    }
    polyBuilt = true;
}

long long cpuNow() { return ANTIC_line_start_clock + ANTIC_line_cycle; }

int sideOf(int channel) { return s.stereo && channel >= 4 ? 1 : 0; }

uint32_t channelPeriod(int chip, int ch)
{
    const uint8_t *f = &s.audf[chip * 4];
    const uint8_t c = s.audctl[chip];
    const uint32_t b = c & AUDCTL_CLOCK15 ? BASE_15KHZ : BASE_64KHZ;
    switch (ch) {
    case 0:
        return c & AUDCTL_CH1_FAST ? f[0] + 4u : (f[0] + 1u) * b;
    case 1:
        if (c & AUDCTL_JOIN12)
            return c & AUDCTL_CH1_FAST ? f[1] * 256u + f[0] + 7u : (f[1] * 256u + f[0] + 1u) * b;
        return (f[1] + 1u) * b;
    case 2:
        return c & AUDCTL_CH3_FAST ? f[2] + 4u : (f[2] + 1u) * b;
    default:
        if (c & AUDCTL_JOIN34)
            return c & AUDCTL_CH3_FAST ? f[3] * 256u + f[2] + 7u : (f[3] * 256u + f[2] + 1u) * b;
        return (f[3] + 1u) * b;
    }
}

// Stream times are counted from the machine's cycle count; taking each
// delta as the difference of two absolute times keeps rounding from adding
// up, and splitting the count by the clock keeps the product in range
// however long the machine has run.
int32_t streamDelta(long long from, long long to)
{
    if (to <= from)
        return 0;
    const long long k = static_cast<long long>(s.rate) * STDSYNTH_STREAM_UNIT;
    long long wholeSeconds = to / s.clock - from / s.clock;
    if (wholeSeconds > 60)
        return INT32_MAX / 2;
    const long long t = wholeSeconds * k + (to % s.clock) * k / s.clock - (from % s.clock) * k / s.clock;
    return t > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<int32_t>(t);
}

void record(LevelStream &st, int level, long long when)
{
    const int32_t delta = streamDelta(st.lastTime, when);
    if (when > st.lastTime)
        st.lastTime = when;
    const int next = (st.write + 1) % STDSYNTH_STREAM_EVENTS;
    if (next == st.read) {
        // Full: the oldest event goes, its level taking effect at once.
        st.level = st.ring[st.read].level;
        st.read = (st.read + 1) % STDSYNTH_STREAM_EVENTS;
    }
    st.ring[st.write] = {delta, level};
    st.write = next;
    st.running = level;
}

// One output sample's worth of the stream; returns the level it ends at.
int advanceStream(LevelStream &st)
{
    if (st.read != st.write) {
        if (st.ring[st.read].time > 0)
            st.ring[st.read].time -= STDSYNTH_STREAM_UNIT;
        while (st.read != st.write && st.ring[st.read].time <= 0) {
            const int32_t remainder = st.ring[st.read].time;
            st.level = st.ring[st.read].level;
            st.read = (st.read + 1) % STDSYNTH_STREAM_EVENTS;
            if (st.read != st.write)
                st.ring[st.read].time += remainder;
        }
    }
    return st.level;
}

void streamVolume(int channel, int chip, int volume)
{
    LevelStream &st = s.stream[s.stereo && chip == 1 ? 1 : 0];
    record(st, st.running + volume - s.streamed[channel], cpuNow());
    s.streamed[channel] = volume;
}

void writeHook(int reg, uint8_t value, int chip) { STDSYNTH_WriteRegister(reg, value, chip, 1); }
void serialHook(int direction, uint8_t byte) { STDSYNTH_SerialNoise(direction, byte); }
void speakerHook(const int *speaker) { STDSYNTH_ConsoleSpeaker(speaker); }
void lineHook()
{
    if (SOUND_digitized)
        STDSYNTH_ConsoleSpeaker(nullptr);
}
void fillHook(void *buffer, int count)
{
    if (s.wide)
        STDSYNTH_Fill16(static_cast<int16_t *>(buffer), count);
    else
        STDSYNTH_Fill(static_cast<uint8_t *>(buffer), count);
}

} // namespace

void STDSYNTH_Init(int clock, int rate, int chips, int flags)
{
    buildPolys();
    if (clock <= 0)
        clock = SOUND_BASE_CLOCK;
    if (rate < 1000 || rate > 65535) {
        Log_Print("Sound rate %d Hz is out of range (1000-65535); using 44100 Hz", rate);
        rate = 44100;
    }
    if (chips < 1 || chips > 2) {
        Log_Print("Sound: %d POKEYs cannot be played; using %d", chips, chips < 1 ? 1 : 2);
        chips = chips < 1 ? 1 : 2;
    }
    s = StdsynthLocals{};
    s.clock = clock;
    s.rate = rate;
    s.chips = chips;
    s.wide = flags & SOUND_FLAG_16BIT;
    s.stereo = flags & SOUND_FLAG_STEREO;
    s.samplePeriod = static_cast<uint32_t>(static_cast<uint64_t>(clock) * 256 / rate);
    s.active = true;
    STDSYNTH_ColdReset();
    SOUND_Install(SoundSynth::Standard, {writeHook, serialHook, speakerHook, lineHook, fillHook});
}

void STDSYNTH_Stop() { s = StdsynthLocals{}; }

void STDSYNTH_ColdReset()
{
    const bool active = s.active, wide = s.wide, stereo = s.stereo;
    const int clock = s.clock, rate = s.rate, chips = s.chips;
    const uint32_t samplePeriod = s.samplePeriod;
    s = StdsynthLocals{};
    s.active = active;
    s.clock = clock;
    s.rate = rate;
    s.chips = chips;
    s.wide = wide;
    s.stereo = stereo;
    s.samplePeriod = samplePeriod;
    for (int i = 0; i < 8; i++)
        s.period[i] = STDSYNTH_NEVER;
    s.lastLevel[0] = s.lastLevel[1] = 128;
    const long long now = cpuNow();
    s.stream[0].lastTime = s.stream[1].lastTime = now;
    // A speaker already on at a restart is not a click.
    s.speakerBit = SOUND_consoleSpeaker;
    s.speakerMark = now;
}

void STDSYNTH_WriteRegister(int reg, uint8_t value, int chip, int gain)
{
    if (!s.active || chip < 0 || chip > 1 || reg < 0 || reg > 8)
        return;   // STIMER restarts nothing here
    const int base = chip * 4;
    unsigned recompute = 0;
    switch (reg) {
    case 0:
    case 2:
    case 4:
    case 6: {
        const int ch = reg / 2;
        s.audf[base + ch] = value;
        recompute = 1u << ch;
        if (ch == 0 && (s.audctl[chip] & AUDCTL_JOIN12))
            recompute |= 2;
        if (ch == 2 && (s.audctl[chip] & AUDCTL_JOIN34))
            recompute |= 8;
        break;
    }
    case 1:
    case 3:
    case 5:
    case 7: {
        const int i = base + reg / 2;
        s.audc[i] = value;
        s.volume[i] = static_cast<uint8_t>((value & 0x0F) * gain);
        s.mixVolume[i] = SOUND_digitized && (value & AUDC_VOLUME_ONLY) ? 0 : s.volume[i];
        recompute = 1u << (reg / 2);
        break;
    }
    case 8:
        s.audctl[chip] = value;
        recompute = 15;
        break;
    }

    const uint32_t sampleTicks = s.samplePeriod / 256;
    for (int ch = 0; ch < 4; ch++) {
        if (!(recompute & (1u << ch)))
            continue;
        const int i = base + ch;
        const uint32_t p = channelPeriod(chip, ch);
        if (p != s.period[i]) {
            s.period[i] = p;
            if (s.countdown[i] > p)
                s.countdown[i] = p;
        }
        const bool volumeOnly = s.audc[i] & AUDC_VOLUME_ONLY;
        // A channel that stops being volume-only takes its level out of
        // the stream, or the stream would keep it for ever.
        if (SOUND_digitized && (volumeOnly || s.streamed[i]))
            streamVolume(i, chip, volumeOnly ? s.volume[i] : 0);
        if (!volumeOnly && s.volume[i] && (SOUND_bieniasFix || p >= sampleTicks))
            continue;
        // A constant level: silent, volume only, or a tone above what the
        // sample rate can carry.
        s.output[i] = 1;
        const uint8_t c = s.audctl[chip];
        const bool clocksFilter = (ch == 2 && (c & AUDCTL_HIPASS13)) || (ch == 3 && (c & AUDCTL_HIPASS24));
        if (!clocksFilter || (!SOUND_bieniasFix && p < sampleTicks))
            s.period[i] = s.countdown[i] = STDSYNTH_NEVER;
    }
}

void STDSYNTH_Fill(uint8_t *buffer, int count)
{
    if (!buffer || count <= 0)
        return;
    const int sides = s.stereo ? 2 : 1;
    int frames = count / sides;
    if (!s.active) {
        for (int i = 0; i < frames * sides; i++)
            buffer[i] = 128;
        return;
    }
    const int channels = 4 * s.chips;
    int level[2] = {128, 128};
    for (int i = 0; i < channels; i++)
        if (s.output[i])
            level[sideOf(i)] += s.mixVolume[i];

    while (frames > 0) {
        // Ties go to a channel rather than the sample, and to the later
        // channel of the later chip.
        uint32_t next = s.sampleCountdown >> 8;
        int winner = -1;
        for (int i = 0; i < channels; i++) {
            if (s.countdown[i] <= next) {
                next = s.countdown[i];
                winner = i;
            }
        }

        if (winner < 0) {
            const uint32_t h = s.sampleCountdown;
            const uint32_t p = s.samplePeriod;
            for (int side = 0; side < sides; side++) {
                int out = level[side];
                if (out != s.lastLevel[side]) {
                    if (h < p)
                        out = static_cast<int>(((p - h) * static_cast<uint64_t>(s.lastLevel[side]) +
                                                h * static_cast<uint64_t>(out)) / p);
                    s.lastLevel[side] = level[side];
                }
                if (SOUND_digitized)
                    out += advanceStream(s.stream[side]);
                *buffer++ = static_cast<uint8_t>(out < 0 ? 0 : out > 255 ? 255 : out);
            }
            // Count from this sample on, so that nothing grows while no
            // channel runs; the channels won no tie, so none goes below 0.
            const uint32_t elapsed = s.sampleCountdown >> 8;
            for (int i = 0; i < channels; i++)
                if (s.period[i] != STDSYNTH_NEVER)
                    s.countdown[i] -= elapsed;
            s.polyTicks += elapsed;
            s.sampleCountdown = (s.sampleCountdown & 0xFF) + p;
            frames--;
            continue;
        }

        const uint32_t d = next;
        for (int i = 0; i < channels; i++)
            if (s.period[i] != STDSYNTH_NEVER)
                s.countdown[i] -= d;
        s.sampleCountdown -= d << 8;
        s.polyTicks += d;
        s.countdown[winner] = s.period[winner];

        const int chip = winner >> 2;
        const int ch = winner & 3;
        const uint8_t c = s.audc[winner];
        const uint8_t ctl = s.audctl[chip];
        if (!(c & AUDC_VOLUME_ONLY) && ((c & AUDC_NO_POLY5) || POLY5[s.polyTicks % 31])) {
            bool toggle;
            if (c & AUDC_PURE)
                toggle = true;
            else if (c & AUDC_POLY4)
                toggle = POLY4[s.polyTicks % 15] != s.output[winner];
            else if (ctl & AUDCTL_POLY9)
                toggle = poly9[s.polyTicks % POLY9_SIZE] != s.output[winner];
            else
                toggle = poly17[s.polyTicks % POLY17_SIZE] != s.output[winner];
            if (toggle) {
                s.output[winner] ^= 1;
                level[sideOf(winner)] += s.output[winner] ? s.mixVolume[winner] : -s.mixVolume[winner];
            }
        }
        // Channel 3 clocks channel 1's high-pass latch, channel 4 channel 2's.
        if ((ch == 2 && (ctl & AUDCTL_HIPASS13)) || (ch == 3 && (ctl & AUDCTL_HIPASS24))) {
            const int filtered = winner - 2;
            if (s.output[filtered]) {
                s.output[filtered] = 0;
                level[sideOf(filtered)] -= s.mixVolume[filtered];
            }
        }
    }

    if (SOUND_digitized) {
        const long long now = cpuNow();
        for (int side = 0; side < sides; side++) {
            LevelStream &st = s.stream[side];
            if (st.read == st.write && now > st.lastTime)
                st.lastTime = now;
        }
    }
}

void STDSYNTH_Fill16(int16_t *buffer, int count)
{
    if (!buffer || count <= 0)
        return;
    uint8_t *bytes = reinterpret_cast<uint8_t *>(buffer);
    const int written = count / (s.stereo ? 2 : 1) * (s.stereo ? 2 : 1);
    STDSYNTH_Fill(bytes, count);
    // From the end, so no byte is overwritten before it is widened.
    for (int i = written - 1; i >= 0; i--)
        buffer[i] = static_cast<int16_t>((bytes[i] - 128) * 256);
}

void STDSYNTH_SerialNoise(int, uint8_t byte)
{
    if (!s.active || !SOUND_digitized)
        return;
    LevelStream &st = s.stream[0];
    const int base = st.running;
    const int high = base + s.volume[3];
    const long long start = cpuNow();
    // Start bit 0, data bits from bit 0 up, stop bit 1.
    const unsigned frame = (1u << 9) | (static_cast<unsigned>(byte) << 1);
    for (int bit = 0; bit < 10; bit++)
        record(st, (frame >> bit) & 1 ? high : base, start + bit * SERIAL_BIT_CYCLES);
    record(st, base, start + 10 * SERIAL_BIT_CYCLES);
}

void STDSYNTH_ConsoleSpeaker(const int *speaker)
{
    if (speaker)
        SOUND_consoleSpeaker = *speaker ? 1 : 0;
    if (!s.active || !SOUND_digitized)
        return;
    if (!speaker && s.speakerLevel == 0)
        return;
    LevelStream &st = s.stream[0];
    st.running -= s.speakerLevel;
    const int bit = SOUND_consoleSpeaker;
    const long long now = cpuNow();
    if (bit != s.speakerBit) {
        s.speakerMark = now;
        s.speakerLevel = SPEAKER_CLICK * bit;
    } else if (!speaker) {
        const long long passed = now - s.speakerMark;
        if (passed < LINE_CYCLES) {
            st.running += s.speakerLevel;
            return;
        }
        const long long lines = passed / LINE_CYCLES;
        for (long long i = 0; i < lines && s.speakerLevel > 0; i++)
            s.speakerLevel = s.speakerLevel * 99 / 100;
        s.speakerMark += lines * LINE_CYCLES;
    }
    record(st, st.running + s.speakerLevel, now);
    s.speakerBit = bit;
}

int STDSYNTH_PolyBit(int bits, uint32_t position)
{
    buildPolys();
    switch (bits) {
    case 4:
        return POLY4[position % 15];
    case 5:
        return POLY5[position % 31];
    case 9:
        return poly9[position % POLY9_SIZE];
    case 17:
        return poly17[position % POLY17_SIZE];
    default:
        return 0;
    }
}

namespace {
// One field list for both directions; `t` is the live state when saving and
// a scratch copy when loading, so a state of another format changes nothing.
void syncRunning(StateIo &io, StdsynthLocals &t)
{
    io.u32(t.sampleCountdown);
    io.u64(t.polyTicks);
    io.bytes(t.audf, sizeof t.audf);
    io.bytes(t.audc, sizeof t.audc);
    io.bytes(t.audctl, sizeof t.audctl);
    for (int i = 0; i < 8; i++) {
        io.u32(t.period[i]);
        io.u32(t.countdown[i]);
        io.i32(t.streamed[i]);
    }
    io.bytes(t.volume, sizeof t.volume);
    io.bytes(t.mixVolume, sizeof t.mixVolume);
    io.bytes(t.output, sizeof t.output);
    io.i32(t.lastLevel[0]);
    io.i32(t.lastLevel[1]);
    for (LevelStream &st : t.stream) {
        // The events still to be heard, oldest first.
        int count = (st.write - st.read + STDSYNTH_STREAM_EVENTS) % STDSYNTH_STREAM_EVENTS;
        io.i32(count);
        if (io.loading() && (count < 0 || count >= STDSYNTH_STREAM_EVENTS)) {
            io.setError(-1);
            return;
        }
        for (int k = 0; k < count; k++) {
            StreamEvent &e = st.ring[io.loading() ? k : (st.read + k) % STDSYNTH_STREAM_EVENTS];
            io.i32(e.time);
            io.i32(e.level);
        }
        if (io.loading()) {
            st.read = 0;
            st.write = count;
        }
        io.i32(st.level);
        io.i32(st.running);
        io.i64(st.lastTime);
    }
    io.i32(t.speakerLevel);
    io.i64(t.speakerMark);
    io.i32(t.speakerBit);
}

StdsynthLocals scratch;
} // namespace

void STDSYNTH_StateExtension(StateIo &io)
{
    StdsynthLocals &t = io.loading() ? scratch : s;
    io.flag(t.active);
    // A synthesiser that was never started has nothing running to keep.
    if (!t.active)
        return;
    io.i32(t.clock);
    io.i32(t.rate);
    io.i32(t.chips);
    io.flag(t.wide);
    io.flag(t.stereo);
    syncRunning(io, t);
    if (!io.loading() || io.failed() || !s.active || t.clock != s.clock || t.rate != s.rate ||
        t.chips != s.chips || t.wide != s.wide || t.stereo != s.stereo)
        return;
    // Counts from the file stay within a period, so every sample ends.
    t.samplePeriod = s.samplePeriod;
    t.sampleCountdown = std::min(t.sampleCountdown, t.samplePeriod + 0xFF);
    for (int i = 0; i < 8; i++) {
        t.period[i] = std::max<uint32_t>(t.period[i], 1);
        if (t.period[i] != STDSYNTH_NEVER)
            t.countdown[i] = std::min(t.countdown[i], t.period[i]);
        t.output[i] &= 1;
    }
    s = t;
}
