// The standard synthesiser, measured from the samples it produces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "antic.h"
#include "log.h"
#include "sound.h"
#include "stdsynth.h"

namespace {

// One sample lasts CLOCK / RATE, about 40.58 ticks; the expected frequencies and sample positions
// in the tests derive from these two.
constexpr int RATE = 44100;
constexpr double CLOCK = 1789790.0;

// The values are the register numbers passed to STDSYNTH_WriteRegister, so the order matters:
// AUDF1 is 0, AUDCTL 8 and STIMER 9.
enum : int { AUDF1, AUDC1, AUDF2, AUDC2, AUDF3, AUDC3, AUDF4, AUDC4, AUDCTL, STIMER };

struct Write {
    int reg;
    uint8_t value;
};

// SetUp gives each plain test one 8-bit mono chip at clock zero; a test that needs another layout
// calls start again before its writes.
class Stdsynth : public ::testing::Test {
protected:
    void SetUp() override { start(1, 0); }
    // These globals outlive the fixture object, so a flag left on would change the tests that run
    // after it in the same process.
    void TearDown() override
    {
        SOUND_digitized = false;
        SOUND_bieniasFix = false;
        SOUND_consoleSpeaker = 0;
    }

    void start(int chips, int flags)
    {
        ANTIC_line_start_clock = 0;
        ANTIC_line_cycle = 0;
        STDSYNTH_Init(static_cast<int>(CLOCK), RATE, chips, flags);
    }

    static void write(std::initializer_list<Write> writes, int chip = 0)
    {
        for (const Write &w : writes)
            STDSYNTH_WriteRegister(w.reg, w.value, chip, 1);
    }

    // The count is in samples, not frames: in stereo, 2 * RATE is one second of interleaved left
    // and right.
    static std::vector<uint8_t> fill(int count)
    {
        std::vector<uint8_t> out(count);
        STDSYNTH_Fill(out.data(), count);
        return out;
    }

    // The first sample after Init falls at the instant of the writes and is
    // weighted wholly to the old level; what follows is the settled output.
    static std::vector<uint8_t> settled(int count, int sides = 1)
    {
        // In stereo, sides must be 2: both halves of the first frame go, and even indexes stay on
        // the left.
        std::vector<uint8_t> out = fill(count + sides);
        out.erase(out.begin(), out.begin() + sides);
        return out;
    }

    // Rising crossings of the level halfway between the extremes, per second.
    static double frequency(const std::vector<uint8_t> &samples, int step = 1, int offset = 0)
    {
        // For stereo, step 2 picks one side and offset says which. A constant signal gives 0, as
        // no sample lies below a midpoint equal to its own level.
        int lo = 255, hi = 0;
        for (std::size_t i = offset; i < samples.size(); i += step) {
            lo = std::min<int>(lo, samples[i]);
            hi = std::max<int>(hi, samples[i]);
        }
        const double mid = (lo + hi) / 2.0;
        int rises = 0;
        for (std::size_t i = offset + step; i < samples.size(); i += step)
            if (samples[i - step] < mid && samples[i] >= mid)
                rises++;
        // Dividing by step turns samples into frames. For example, 789 rises in 88,200 mono
        // samples give 394.5 Hz.
        return rises * static_cast<double>(RATE) / (samples.size() / step);
    }
};

TEST_F(Stdsynth, PureTonesSoundAtTheirDividerFrequencies)
{
    struct Case {
        const char *name;
        std::vector<Write> writes;
        double period;   // ticks between two toggles
    };
    // The slow clocks give (AUDF + 1) times 28 or 114 ticks: 0x50 is 80, so 81 * 28 = 2268. At
    // 1.79 MHz it is AUDF + 4, or + 7 for a joined pair, whose second register is the high byte:
    // 0x12 and 0x34 make 0x1234.
    const Case cases[] = {
        {"channel 1 at 64 kHz", {{AUDCTL, 0x00}, {AUDF1, 0x50}, {AUDC1, 0xA8}}, 81 * 28},
        {"channel 1 at 1.79 MHz", {{AUDCTL, 0x40}, {AUDF1, 0xFF}, {AUDC1, 0xA8}}, 255 + 4},
        {"channel 2 at 15 kHz", {{AUDCTL, 0x01}, {AUDF2, 0x09}, {AUDC2, 0xA8}}, 10 * 114},
        {"channels 1+2 joined at 1.79 MHz", {{AUDCTL, 0x50}, {AUDF1, 0x34}, {AUDF2, 0x12}, {AUDC2, 0xA8}}, 0x1234 + 7},
        {"channel 3 at 1.79 MHz", {{AUDCTL, 0x20}, {AUDF3, 0x80}, {AUDC3, 0xA8}}, 0x80 + 4},
        {"channels 3+4 joined at 64 kHz", {{AUDCTL, 0x08}, {AUDF3, 0x00}, {AUDF4, 0x01}, {AUDC4, 0xA8}}, 257 * 28},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The range check below relies on Init silencing the channels of the case before, since
        // later cases do not rewrite them.
        start(1, 0);
        for (const Write &w : c.writes)
            STDSYNTH_WriteRegister(w.reg, w.value, 0, 1);
        // Two seconds make the count fine to 0.5 Hz. The slowest tone, 124.4 Hz, has a tolerance
        // of only 0.62 Hz, which one second could not resolve.
        const std::vector<uint8_t> samples = fill(2 * RATE);
        for (uint8_t v : samples)
            ASSERT_TRUE(v >= 128 && v <= 136) << int(v);
        // A full wave takes two toggles, hence the factor 2: 1789790 / (2 * 2268) is 394.6 Hz.
        const double expected = CLOCK / (2.0 * c.period);
        EXPECT_NEAR(frequency(samples), expected, expected * 0.005);
    }
}

TEST_F(Stdsynth, SquareWaveAt394HzIsMostlyAtItsTwoLevels)
{
    write({{AUDCTL, 0}, {AUDF1, 0x50}, {AUDC1, 0xA8}});
    const std::vector<uint8_t> samples = fill(RATE);
    int low = 0, high = 0;
    // The low four bits of 0xA8 are volume 8, so the wave moves between 128 and 136. A half period
    // is about 56 samples; losing one to the edge leaves some 98 percent at the two levels.
    for (uint8_t v : samples) {
        low += v == 128;
        high += v == 136;
    }
    // One sample in each half period falls on the edge and is weighted.
    EXPECT_GT(low + high, RATE * 96 / 100);
    EXPECT_NEAR(low, high, RATE / 100);
    // Over exactly one second the result is a whole number, so only 395 rises fall within this
    // range.
    EXPECT_NEAR(frequency(samples), 394.6, 0.5);
}

TEST_F(Stdsynth, ToneAboveTheSampleRateIsConstantUnlessBieniasFix)
{
    for (bool fix : {false, true}) {
        SCOPED_TRACE(fix ? "fix on" : "fix off");
        SOUND_bieniasFix = fix;
        start(1, 0);
        // The period is 0 + 4 ticks, a tone of about 224 kHz. Without the fix the channel must
        // rest at its high level, 128 + 8.
        write({{AUDCTL, 0x40}, {AUDF1, 0x00}, {AUDC1, 0xA8}});
        const std::vector<uint8_t> samples = settled(RATE / 10);
        const std::set<uint8_t> values(samples.begin(), samples.end());
        if (fix) {
            EXPECT_GT(values.size(), 1u);
        } else {
            EXPECT_EQ(values, std::set<uint8_t>{136});
        }
    }
}

TEST_F(Stdsynth, VolumeOnlyGivesAConstantLevel)
{
    start(1, 0);
    // Bit 0x10 makes the channel volume-only and the low four bits give 15, so the level is 128 +
    // 15 = 143.
    write({{AUDC1, 0x1F}});
    for (uint8_t v : settled(1000))
        ASSERT_EQ(v, 143);

    start(1, SOUND_FLAG_16BIT);
    write({{AUDC1, 0x1F}});
    // 16-bit silence is 0 and the scale is 256 per volume step: 15 * 256 = 3840. The filler 1
    // would expose a sample that was not written.
    std::vector<int16_t> wide(1000, 1);
    // This takes the one edge sample, which the next call overwrites from the start of the buffer.
    STDSYNTH_Fill16(wide.data(), 1);
    STDSYNTH_Fill16(wide.data(), 1000);
    for (int16_t v : wide)
        ASSERT_EQ(v, 3840);
}

TEST_F(Stdsynth, FourFullChannelsReach188)
{
    struct Case {
        const char *name;
        int chips, flags;
        int left, right;   // -1: no such side
    };
    // Four channels at 15 add 60 to the base of 128; two chips mixed into one side add 120, giving
    // 248, still within 8 bits.
    const Case cases[] = {
        {"mono, one chip", 1, 0, 188, -1},
        {"stereo, chip 0 only", 2, SOUND_FLAG_STEREO, 188, 128},
        {"mono, two chips", 2, 0, 248, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.chips, c.flags);
        write({{AUDC1, 0x1F}, {AUDC2, 0x1F}, {AUDC3, 0x1F}, {AUDC4, 0x1F}});
        // In stereo the second chip gets no writes, so the right side must stay at the silent
        // level 128.
        if (c.chips == 2 && !(c.flags & SOUND_FLAG_STEREO))
            write({{AUDC1, 0x1F}, {AUDC2, 0x1F}, {AUDC3, 0x1F}, {AUDC4, 0x1F}}, 1);
        const int step = c.right < 0 ? 1 : 2;
        const std::vector<uint8_t> samples = settled(200, step);
        for (std::size_t i = 0; i < samples.size(); i += step) {
            ASSERT_EQ(samples[i], c.left) << i;
            if (c.right >= 0) {
                ASSERT_EQ(samples[i + 1], c.right) << i;
            }
        }
    }
}

TEST_F(Stdsynth, StereoKeepsTheChipsApart)
{
    start(2, SOUND_FLAG_STEREO);
    write({{AUDCTL, 0}, {AUDF1, 0x50}, {AUDC1, 0xA8}}, 0);
    write({{AUDCTL, 0}, {AUDF2, 0x20}, {AUDC2, 0xA4}}, 1);
    // This is one second, as each frame holds two samples. Chip 1 plays at volume 4, so its side
    // may not pass 132.
    const std::vector<uint8_t> samples = fill(2 * RATE);
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        ASSERT_LE(samples[i], 136);
        ASSERT_LE(samples[i + 1], 132);
    }
    EXPECT_NEAR(frequency(samples, 2, 0), CLOCK / (2.0 * 81 * 28), 1.0);
    EXPECT_NEAR(frequency(samples, 2, 1), CLOCK / (2.0 * 33 * 28), 3.0);
}

TEST_F(Stdsynth, OddStereoCountLeavesTheLastSampleAlone)
{
    start(2, SOUND_FLAG_STEREO);
    // The filler 7 differs from silence in both formats, 128 and 0, so it shows that only the two
    // whole frames were written.
    std::vector<uint8_t> bytes(5, 7);
    STDSYNTH_Fill(bytes.data(), 5);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{128, 128, 128, 128, 7}));
    std::vector<int16_t> wide(5, 7);
    STDSYNTH_Fill16(wide.data(), 5);
    EXPECT_EQ(wide, (std::vector<int16_t>{0, 0, 0, 0, 7}));
}

TEST_F(Stdsynth, HighPassFilterSilencesChannel1WhenChannel3Fires)
{
    for (uint8_t audctl : {0x00, 0x04}) {
        SCOPED_TRACE(audctl);
        start(1, 0);
        // Channel 3 at volume 0 only clocks the filter (at a period the
        // sample rate can carry, or it would stop).
        write({{AUDCTL, audctl}, {AUDF1, 0xFF}, {AUDC1, 0xA8}, {AUDF3, 0x02}, {AUDC3, 0xA0}});
        int high = 0;
        for (uint8_t v : fill(RATE))
            high += v > 128;
        if (audctl)
            EXPECT_LT(high, RATE / 50);
        else
            EXPECT_NEAR(high, RATE / 2, RATE / 50);
    }
}

TEST_F(Stdsynth, WritesOutsideTheRegistersAreIgnored)
{
    write({{AUDC1, 0x1F}});
    STDSYNTH_WriteRegister(1, 0x1F, 2, 1);
    STDSYNTH_WriteRegister(1, 0x1F, -1, 1);
    // Register 10 is the first number past STIMER.
    STDSYNTH_WriteRegister(10, 0xFF, 0, 1);
    STDSYNTH_WriteRegister(-3, 0xFF, 0, 1);
    for (uint8_t v : settled(100))
        ASSERT_EQ(v, 143);
}

// Every window of n bits of one period appears once, as in the output of
// any maximal-length shift register of n bits (or in its complement, which
// is what the 5-bit table holds).
void expectMaximalSequence(int bits, int length)
{
    int ones = 0;
    for (int i = 0; i < length; i++)
        ones += STDSYNTH_PolyBit(bits, i);
    // A maximal sequence has one more 1 than 0, such as 16 of 31. If the ones are the minority,
    // the table holds the complement and each bit is flipped back.
    const unsigned flip = ones > length / 2 ? 0 : 1;
    std::set<unsigned> windows;
    for (int i = 0; i < length; i++) {
        unsigned w = 0;
        // The window wraps round the end of the period, so each start position yields a full one.
        for (int k = 0; k < bits; k++)
            w = w << 1 | (static_cast<unsigned>(STDSYNTH_PolyBit(bits, (i + k) % length)) ^ flip);
        // An all-zero state would never leave itself, so it cannot occur. That leaves 2^bits - 1
        // windows, which is the length.
        EXPECT_NE(w, 0u) << "at " << i;
        windows.insert(w);
    }
    EXPECT_EQ(windows.size(), static_cast<std::size_t>(length));
}

TEST_F(Stdsynth, PolynomialSequencesMatchTheShiftRegisters)
{
    expectMaximalSequence(4, 15);
    expectMaximalSequence(5, 31);
    expectMaximalSequence(9, 511);

    // The chip's 9- and 17-bit counters start from all ones and feed back
    // bit 0 XOR bit 5; the output is state bit 1 and bit 9 respectively.
    struct Case {
        int bits, length, outputBit;
    };
    for (const Case c : {Case{9, 511, 1}, Case{17, 131071, 9}}) {
        SCOPED_TRACE(c.bits);
        // The spare cells keep a[n + outputBit] in range for the last n.
        std::vector<uint8_t> a(c.length + c.bits + c.outputBit, 0);
        for (int n = 0; n < c.bits; n++)
            a[n] = 1;
        // The register's state after n steps is a[n] to a[n + bits - 1], so state bit k is a[n +
        // k]. For 9 bits, a[9] = a[0] ^ a[5] = 0.
        for (std::size_t n = c.bits; n < a.size(); n++)
            a[n] = a[n - c.bits] ^ a[n - c.bits + 5];
        for (int n = 0; n < c.length; n++)
            ASSERT_EQ(STDSYNTH_PolyBit(c.bits, n), a[n + c.outputBit]) << "bit " << n;
        EXPECT_EQ(STDSYNTH_PolyBit(c.bits, c.length), STDSYNTH_PolyBit(c.bits, 0));
    }
}

// With the level stream on, volume-only writes land at the sample of
// their machine cycle.
class StdsynthStream : public Stdsynth {
protected:
    void SetUp() override
    {
        // The stream must be on before the synthesiser is set up; the inherited TearDown turns it
        // off.
        SOUND_digitized = true;
        start(1, 0);
    }

    static void at(long long cycle)
    {
        // The time is split into the start of a 114-cycle scanline and the cycle within it: 50000
        // becomes 49932 and 68.
        ANTIC_line_start_clock = cycle / 114 * 114;
        ANTIC_line_cycle = static_cast<int>(cycle % 114);
    }

    static int firstIndexOf(const std::vector<uint8_t> &samples, int value, std::size_t from = 0)
    {
        for (std::size_t i = from; i < samples.size(); i++)
            if (samples[i] == value)
                return static_cast<int>(i);
        return -1;
    }
};

TEST_F(StdsynthStream, VolumeOnlyStepsLandAtTheirCycleOverLongRuns)
{
    // 178,979 cycles are exactly 4,410 samples, so every block lines up.
    constexpr long long BLOCK = 178979;
    constexpr int BLOCK_SAMPLES = 4410;
    // The second start puts the first write exactly on 2^31. Beyond 2^53 a double can no longer
    // hold every cycle, which the last start covers.
    const long long starts[] = {0, (1LL << 31) - 50000, 1LL << 40, 1LL << 55};
    for (long long start : starts) {
        SCOPED_TRACE(start);
        at(start);
        // Init is called directly because start would set the clock back to zero.
        STDSYNTH_Init(static_cast<int>(CLOCK), RATE, 1, 0);
        for (int block = 0; block < 20; block++) {
            const long long base = start + block * BLOCK;
            at(base + 50000);
            write({{AUDC1, 0x1F}});
            at(base + 120000);
            write({{AUDC1, 0x10}});
            // The clock moves to the end of the block before the fill, so the samples asked for
            // match the time passed.
            at(base + BLOCK);
            const std::vector<uint8_t> samples = fill(BLOCK_SAMPLES);
            const int rise = firstIndexOf(samples, 143);
            // The level is also 128 before the rise, so the search for the fall starts there. A
            // missing rise, -1, must not become a huge index.
            const int fall = firstIndexOf(samples, 128, rise < 0 ? 0 : rise);
            ASSERT_NEAR(rise, 50000.0 * RATE / CLOCK, 1.0) << "block " << block;
            ASSERT_NEAR(fall, 120000.0 * RATE / CLOCK, 1.0) << "block " << block;
        }
    }
}

TEST_F(StdsynthStream, ConsoleSpeakerClicksAndDecays)
{
    at(1000);
    const int on = 1;
    STDSYNTH_ConsoleSpeaker(&on);
    for (int line = 1; line <= 10; line++) {
        // Cycle 1000 is cycle 88 of its scanline, so the two calls land on cycles 31 and 74 of one
        // later line.
        at(1000 + 57 + line * 114LL);
        SOUND_LineStep();
        // A second call within the scanline changes nothing.
        at(1000 + 100 + line * 114LL);
        SOUND_LineStep();
    }
    at(1000 + 12 * 114);
    const std::vector<uint8_t> samples = fill(60);
    std::vector<int> steps;
    // Repeats are folded, as a scanline lasts almost three samples. The click starts at 32 and
    // loses 1 per line, reaching 22 after ten.
    for (uint8_t v : samples)
        if (v != 128 && (steps.empty() || steps.back() != v - 128))
            steps.push_back(v - 128);
    EXPECT_EQ(steps, (std::vector<int>{32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22}));
    EXPECT_EQ(SOUND_consoleSpeaker, 1);
}

TEST_F(StdsynthStream, SerialBytesSoundAsTheirBits)
{
    struct Case {
        uint8_t byte;
        std::vector<int> runs;   // levels above the base, run by run
    };
    // A start and a stop bit frame the eight data bits, so 0x55 alternates through all ten and
    // gives five pulses. The other two hold one unbroken run. Only the order of levels is
    // compared, not their lengths.
    const Case cases[] = {
        {0x55, {0, 5, 0, 5, 0, 5, 0, 5, 0, 5, 0}},
        {0x00, {0, 5, 0}},
        {0xFF, {0, 5, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.byte);
        at(0);
        STDSYNTH_Init(static_cast<int>(CLOCK), RATE, 1, 0);
        // Channel 4's volume sets the loudness; volume-only, it adds its
        // own constant to the base through the stream too.
        write({{AUDC4, 0x15}});
        at(500);
        STDSYNTH_SerialNoise(1, c.byte);
        // 60 samples take about 2435 cycles, so they end before this point.
        at(500 + 2000);
        const std::vector<uint8_t> samples = fill(60);
        std::vector<int> runs;
        for (uint8_t v : samples)
            if (runs.empty() || runs.back() != v - 133)
                runs.push_back(v - 133);
        EXPECT_EQ(runs, c.runs);
    }
}

TEST_F(StdsynthStream, ChannelLeavingVolumeOnlyLeavesTheStream)
{
    write({{AUDC1, 0x1F}});
    at(200);
    write({{AUDC1, 0x00}});
    at(2000);
    const std::vector<uint8_t> samples = fill(100);
    // The write at cycle 200 falls near sample 5. A leftover volume-only level would still show in
    // the last sample as 143.
    EXPECT_EQ(samples.back(), 128);
}

} // namespace
