// The band-limited synthesiser: the filter it designs, the chip's event
// machine, and what comes out, measured with an FFT.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "blsynth.h"
#include "log.h"
#include "sound.h"
#include "state.h"

namespace {

// Drives the band-limited synthesiser through register writes and sample fills, then compares its
// filter choice, chip records and output with expected numbers. The Blsynth cases share a fixture
// that starts one 16-bit chip at 44100 Hz; a case writes registers, runs cycles or fills a buffer,
// and reads the result from the samples or the chip record. The SampleExact cases play a table of
// workloads and hash both the samples and the saved state. The synthesiser and the SOUND_ settings
// are global, so the fixtures reset them, and a start has to come before the writes meant for it.
enum : int { AUDF1, AUDC1, AUDF2, AUDC2, AUDF3, AUDC3, AUDF4, AUDC4, AUDCTL, STIMER };

// One register write; reg is an index from the enum above, so AUDCTL is 8 and STIMER is 9.
struct Write {
    int reg;
    uint8_t value;
};

// Restarts the synthesiser before each case, so registers, ring contents and divider phases do not
// carry over. Cases that need another rate, width or chip count call start again themselves.
class Blsynth : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This setting picks the output scaling, while the last argument of start picks the
        // filter. With 2, 16-bit silence sits near 0; with 5 it sits at -24449.
        SOUND_quality = 2;
        SOUND_consoleSpeaker = 0;
        start(44100, 1, SOUND_FLAG_16BIT, 0);
    }
    // Some cases end with another quality or the speaker on, and these globals outlive the
    // fixture.
    void TearDown() override
    {
        SOUND_quality = 2;
        SOUND_consoleSpeaker = 0;
    }

    // The final 1 asks for a fresh chip. The restart case below passes 0 instead, and there the
    // tone goes on without its registers being written again.
    static void start(int rate, int chips, int flags, int quality)
    {
        BLSYNTH_Init(SOUND_BASE_CLOCK, rate, chips, flags, quality, 1);
    }

    // Applies the writes in list order with no cycles run between them. The order matters: an
    // AUDCTL write rescales countdowns that are already running.
    static void write(std::initializer_list<Write> writes, int chip = 0)
    {
        for (const Write &w : writes)
            BLSYNTH_WriteRegister(w.reg, w.value, chip);
    }

    // count is in samples, not frames, so two chips need an even count; an odd last element would
    // keep the zero the vector starts with.
    static std::vector<int16_t> fill16(int count)
    {
        std::vector<int16_t> out(count);
        BLSYNTH_Fill16(out.data(), count);
        return out;
    }

    static std::vector<uint8_t> fill8(int count)
    {
        std::vector<uint8_t> out(count);
        BLSYNTH_Fill(out.data(), count);
        return out;
    }

    static const BLSYNTH_Chip &chip0() { return BLSYNTH_GetChip(0); }
    // Equal indices mean that no level change is still passing through the filter, so the readout
    // is a steady level.
    static bool ringEmpty(int chip = 0)
    {
        return BLSYNTH_GetChip(chip).readIndex == BLSYNTH_GetChip(chip).writeIndex;
    }
};

TEST_F(Blsynth, FilterTableChoosesByQualityAndRate)
{
    struct Case {
        int rate, quality;
        int row, length;
        double weight, transition;
    };
    // At 44100 Hz quality only lengthens the filter within row 0. At 22050 Hz it moves down the
    // rows, and at 11025 Hz and below the listed qualities all end in row 2 with length 1200.
    const Case cases[] = {
        {44100, 0, 0, 600, 90.0, 0.0049},
        {44100, 1, 0, 800, 90.0, 0.00345},
        {44100, 2, 0, 1000, 90.0, 0.00265},
        {22050, 0, 0, 1000, 90.0, 0.00265},
        {22050, 1, 1, 1000, 25.0, 0.00205},
        {22050, 2, 2, 1000, 6.0, 0.0015},
        {11025, 0, 2, 1200, 6.0, 0.0012},
        {11025, 2, 2, 1200, 6.0, 0.0012},
        {8000, 0, 2, 1200, 6.0, 0.0012},
        {8000, 1, 2, 1200, 6.0, 0.0012},
        {8000, 2, 2, 1200, 6.0, 0.0012},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz quality " + std::to_string(c.quality));
        start(c.rate, 1, 0, c.quality);
        // The filter is designed at the synthesis clock, so the rate is given as a fraction of
        // that clock: 44100 / 1808100 is 1/41.
        const double fs = static_cast<double>(c.rate) / BLSYNTH_SynthesisClock();
        const BLSYNTH_FilterChoice choice = BLSYNTH_ChooseFilter(c.quality, fs);
        EXPECT_EQ(choice.row, c.row);
        EXPECT_EQ(choice.length, c.length);
        EXPECT_EQ(choice.stopWeight, c.weight);
        EXPECT_EQ(choice.transition, c.transition);
        // The table's length is the filter's order; the filter has one coefficient more, so 600
        // gives 601.
        EXPECT_EQ(BLSYNTH_FilterLength(), c.length + 1);
        // The tail sum at 0 is the filter's gain at DC.
        EXPECT_NEAR(BLSYNTH_StepResponse()[0], 1.0, 0.08);
    }
}

// The clock is the whole number of cycles per sample times the rate, so a sample never needs a
// fraction of a cycle: 41 * 44100 = 1808100. The expected cut-offs are 0.475 of the rate, cut to a
// whole number: 20947.5 becomes 20947.
TEST_F(Blsynth, SynthesisClockIsRoundedToWholeCyclesPerSample)
{
    struct Case {
        int rate;
        int cps;
        uint32_t clock, cutoff;
    };
    for (const Case c : {Case{44100, 41, 1808100, 20947}, Case{22050, 81, 1786050, 10473},
                         Case{48000, 37, 1776000, 22800}}) {
        SCOPED_TRACE(c.rate);
        start(c.rate, 1, 0, 0);
        EXPECT_EQ(BLSYNTH_CyclesPerSample(), c.cps);
        EXPECT_EQ(BLSYNTH_SynthesisClock(), c.clock);
        EXPECT_EQ(BLSYNTH_CutoffHz(), c.cutoff);
    }
}

TEST_F(Blsynth, PolynomialTablesGiveTheirOutputBits)
{
    struct Case {
        int bits, length;
        const char *begins;
    };
    const Case cases[] = {
        {4, 15, "011001010000111"},
        {5, 31, "0110100110000011100100010101111"},
        {9, 511, "1000100011001000"},
        {17, 131071, "10000000000010000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        const uint8_t *table = BLSYNTH_PolyTable(c.bits);
        // An assertion rather than an expectation, because the loops below read through the
        // pointer.
        ASSERT_NE(table, nullptr);
        std::string out;
        // Bit 0 alone is compared, as an entry may carry other bits. For 4 and 5 bits the string
        // is the full period; for 9 and 17 it is just the start.
        for (std::size_t i = 0; i < std::string(c.begins).size(); i++)
            out += static_cast<char>('0' + (table[i] & 1));
        EXPECT_EQ(out, c.begins);
        // A shift register of n bits repeats after 2^n - 1 steps, so the
        // ones outnumber the zeros by exactly one (or the reverse).
        int ones = 0;
        // For 4 bits there are 7 ones in 15 entries, and 2 * 7 - 15 = -1.
        for (int i = 0; i < c.length; i++)
            ones += table[i] & 1;
        EXPECT_EQ(std::abs(2 * ones - c.length), 1);
    }
}

TEST_F(Blsynth, SilenceSettlesAtTheCentre)
{
    // Runs 300 samples first, so that whatever the start put in the ring has left the filter. The
    // 16-bit output may still move between 0 and 1 afterwards.
    for (int i = 0; i < 3; i++)
        fill16(100);
    EXPECT_TRUE(ringEmpty());
    for (int16_t v : fill16(2000))
        ASSERT_TRUE(v == 0 || v == 1) << v;
    start(44100, 1, 0, 0);
    for (uint8_t v : fill8(2000))
        ASSERT_EQ(v, 128);
}

// A volume-only channel counts twice its volume, so four at 15 give 120, and the speaker adds 16
// to make 136. At quality 2 the 8-bit output is the nominal 128 + 120 = 248.
TEST_F(Blsynth, OutputScalings)
{
    // Silence, and every channel at volume 15 with the speaker on (136).
    // A loud level is off by as much as the filter's passband ripple at DC
    // (2 % at quality 0).
    struct Case {
        int soundQuality;
        bool wide;
        bool loud;
        int expected, tolerance;
    };
    const Case cases[] = {
        {2, false, false, 128, 0},     {2, false, true, 248, 3},
        {2, true, false, 0, 1},        {2, true, true, 31368, 750},
        {5, false, false, 33, 0},      {5, false, true, 224, 4},
        {5, true, false, -24449, 0},   {5, true, true, 24449, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.soundQuality) + (c.wide ? " 16-bit" : " 8-bit") + (c.loud ? " loud" : " silent"));
        SOUND_quality = c.soundQuality;
        start(44100, 1, c.wide ? SOUND_FLAG_16BIT : 0, 0);
        SOUND_consoleSpeaker = c.loud;
        if (c.loud)
            write({{AUDC1, 0x1F}, {AUDC2, 0x1F}, {AUDC3, 0x1F}, {AUDC4, 0x1F}});
        // Both widths are widened to int so that one comparison serves them.
        std::vector<int> samples;
        if (c.wide) {
            for (int16_t v : fill16(200))
                samples.push_back(v);
        } else {
            for (uint8_t v : fill8(200))
                samples.push_back(v);
        }
        // The filter spans 601 cycles, about 15 samples at 41 cycles each, so by sample 100 the
        // step has long settled.
        for (std::size_t i = 100; i < samples.size(); i++)
            ASSERT_NEAR(samples[i], c.expected, c.tolerance) << i;
    }
}

// One write makes a single step from 0 to 30, so the readout traces the filter's step response and
// can be compared with the coefficients directly.
TEST_F(Blsynth, VolumeOnlyStepIsTheFilterStepResponse)
{
    write({{AUDC1, 0x1F}});
    const int length = BLSYNTH_FilterLength();
    const double *c = BLSYNTH_StepResponse();
    std::vector<double> readout;
    // Runs one cycle at a time to see the response at full resolution; a fill would show only one
    // point in 41. After as many cycles as the filter is long, the step has passed through and the
    // ring is empty.
    for (int k = 0; k < length; k++) {
        BLSYNTH_Run(0, 1);
        readout.push_back(BLSYNTH_Readout(0));
    }
    EXPECT_EQ(chip0().lastLevel, 30);
    // Linear phase: halfway through the filter the step is half done.
    EXPECT_NEAR(readout[length / 2], 15.0 * c[0], 1.0);
    // Nearly all of the rise lies in the middle half of the filter, so the first quarter is still
    // near 0 and the last near 30.
    EXPECT_LT(readout[length / 4], 1.0);
    EXPECT_GT(readout[3 * length / 4], 29.0);
    EXPECT_TRUE(ringEmpty());
    EXPECT_DOUBLE_EQ(readout.back(), 30.0 * c[0]);
}

// A held channel needs no events, because its contribution is constant. An inaudible tone is
// replaced by its mean, so volume 8, which would swing between 0 and 16, contributes 8. A silent
// channel must still run when another depends on its ticks, as a filter clock or as the high half
// of a pair.
TEST_F(Blsynth, ChannelsHeldBySilenceOrAsInaudible)
{
    struct Case {
        const char *name;
        std::vector<Write> writes;
        int channel;
        bool held;
        int contribution;   // -1: not checked (depends on the flip-flop)
    };
    // At 1.79 MHz the period is AUDF + 4 cycles. AUDF 0 gives a tone of 1808100 / (2 * 4) = 226
    // kHz, and AUDF 100 one of 8.7 kHz. The 4-bit noise is taken to repeat every 15 ticks: 1808100
    // / 60 = 30135 Hz is above the cut-off of 20947 Hz, while AUDF 2 gives 1808100 / 90 = 20090
    // Hz, just below.
    const Case cases[] = {
        {"pure tone above the cut-off", {{AUDCTL, 0x40}, {AUDF1, 0}, {AUDC1, 0xA8}}, 0, true, 8},
        {"pure tone below the cut-off", {{AUDCTL, 0x40}, {AUDF1, 100}, {AUDC1, 0xA8}}, 0, false, -1},
        {"4-bit noise repeating above the cut-off", {{AUDCTL, 0x40}, {AUDF1, 0}, {AUDC1, 0xC8}}, 0, true, 8},
        {"4-bit noise just below it", {{AUDCTL, 0x40}, {AUDF1, 2}, {AUDC1, 0xC8}}, 0, false, -1},
        {"17-bit noise is never inaudible", {{AUDCTL, 0x40}, {AUDF1, 0}, {AUDC1, 0x88}}, 0, false, -1},
        {"5-bit gating is never inaudible", {{AUDCTL, 0x40}, {AUDF1, 0}, {AUDC1, 0x28}}, 0, false, -1},
        {"high-pass keeps channel 1 running", {{AUDCTL, 0x44}, {AUDF1, 0}, {AUDC1, 0xA8}}, 0, false, -1},
        {"joined pair: the high channel's period", {{AUDCTL, 0x50}, {AUDF1, 0}, {AUDF2, 0}, {AUDC1, 0xA8}}, 0, true, 8},
        {"volume 0", {{AUDC1, 0xA0}}, 0, true, 0},
        {"volume only", {{AUDC1, 0x17}}, 0, true, 14},
        {"silent channel 3 clocking the filter", {{AUDCTL, 0x04}, {AUDC3, 0xA0}}, 2, false, 0},
        {"silent channel 3", {{AUDCTL, 0x00}, {AUDC3, 0xA0}}, 2, true, 0},
        {"silent channel 2 as the high half", {{AUDCTL, 0x10}, {AUDC2, 0xA0}}, 1, false, 0},
        {"silent channel 4 as the high half", {{AUDCTL, 0x08}, {AUDC4, 0xA0}}, 3, false, 0},
        {"silent channel 4", {{AUDCTL, 0x00}, {AUDC4, 0xA0}}, 3, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(44100, 1, SOUND_FLAG_16BIT, 0);
        for (const Write &w : c.writes)
            BLSYNTH_WriteRegister(w.reg, w.value, 0);
        const BLSYNTH_Channel &ch = chip0().channel[c.channel];
        EXPECT_EQ(ch.held, c.held);
        if (c.contribution >= 0) {
            EXPECT_EQ(ch.contribution, c.contribution);
        }
    }
}

// A held tone puts no more changes in the ring: the write index stands still over 100 samples and
// the readout is the mean level 8 times the filter's gain at DC.
TEST_F(Blsynth, InaudibleToneIsAConstantLevel)
{
    write({{AUDCTL, 0x40}, {AUDF1, 0}, {AUDC1, 0xA8}});
    fill16(100);
    const uint32_t writes = chip0().writeIndex;
    fill16(100);
    EXPECT_EQ(chip0().writeIndex, writes);
    EXPECT_TRUE(ringEmpty());
    EXPECT_DOUBLE_EQ(BLSYNTH_Readout(0), 8.0 * BLSYNTH_StepResponse()[0]);
}

TEST_F(Blsynth, StimerRestartsTheDividersWithoutChangingTheOutput)
{
    write({{AUDCTL, 0x00}, {AUDF1, 9}, {AUDC1, 0xA8}, {AUDF2, 0x30}, {AUDC2, 0xA8}});
    BLSYNTH_Run(0, 1000);
    const uint8_t level = chip0().lastLevel;
    const uint32_t writes = chip0().writeIndex;
    write({{STIMER, 0}});
    // Each divider reloads with AUDF + 1 ticks of 28 cycles: 10 * 28 = 280 for channel 1, and 0x30
    // + 1 = 49 ticks for channel 2.
    EXPECT_EQ(chip0().channel[0].countdown, 280u);
    EXPECT_EQ(chip0().channel[1].countdown, 49u * 28);
    EXPECT_EQ(chip0().channel[0].flipFlop, 1);
    // Nothing is heard until channel 1 next ticks, 280 cycles on.
    BLSYNTH_Run(0, 279);
    // The restart sets the flip-flop but leaves the last level alone, so the ring gets no entry
    // before the first tick. The one further cycle then completes the 280.
    EXPECT_EQ(chip0().lastLevel, level);
    EXPECT_EQ(chip0().writeIndex, writes);
    BLSYNTH_Run(0, 1);
    EXPECT_NE(chip0().writeIndex, writes);
}

// A clocking change keeps the remaining ticks and converts them to the new tick length. Ten ticks
// are 280 cycles at 28 each, 10 at 1 each and 1140 at 114 each. In a joined pair a tick of the
// high half is worth 256 of the low half, so its countdown becomes 256 * 10 + 10 = 2570 ticks.
TEST_F(Blsynth, AudctlKeepsEachCountdownsRemainingFraction)
{
    struct Case {
        const char *name;
        uint8_t audctl;
        uint32_t countdown[4];
    };
    // Every channel at AUDF 9 (280 cycles at 64 kHz), just restarted.
    const Case cases[] = {
        {"channel 1 to 1.79 MHz", 0x40, {10, 280, 280, 280}},
        {"all to 15 kHz", 0x01, {1140, 1140, 1140, 1140}},
        {"channels 1+2 joined", 0x10, {280, (256 * 10 + 10) * 28, 280, 280}},
        {"channels 3+4 joined", 0x08, {280, 280, 280, (256 * 10 + 10) * 28}},
        {"channels 3+4 joined at 1.79 MHz", 0x28, {280, 280, 10, 256 * 10 + 10}},
        {"no clocking change", 0x80, {280, 280, 280, 280}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(44100, 1, SOUND_FLAG_16BIT, 0);
        // STIMER comes last, so the four countdowns stand at exactly 280 whatever phase the
        // earlier writes left.
        write({{AUDCTL, 0}, {AUDF1, 9}, {AUDF2, 9}, {AUDF3, 9}, {AUDF4, 9}, {STIMER, 0}});
        write({{AUDCTL, c.audctl}});
        for (int n = 0; n < 4; n++)
            EXPECT_EQ(chip0().channel[n].countdown, c.countdown[n]) << "channel " << n + 1;
    }
}

TEST_F(Blsynth, StereoFillsWholeFramesOnly)
{
    start(44100, 2, SOUND_FLAG_16BIT, 0);
    write({{AUDC1, 0x1F}}, 1);
    // Five elements hold two stereo frames and one spare; 12345 in the spare shows whether a fill
    // wrote half a frame.
    std::vector<int16_t> buffer(5, 12345);
    for (int i = 0; i < 20; i++)
        BLSYNTH_Fill16(buffer.data(), 5);
    EXPECT_LE(buffer[0], 1);      // left: chip 0, silent
    EXPECT_GT(buffer[1], 6000);   // right: chip 1 at volume 15, level 30
    EXPECT_LE(buffer[2], 1);
    EXPECT_GT(buffer[3], 6000);
    EXPECT_EQ(buffer[4], 12345);

    // A count of one is less than a frame, so nothing may be written.
    std::vector<int16_t> one(1, 777);
    BLSYNTH_Fill16(one.data(), 1);
    EXPECT_EQ(one[0], 777);
    // A start with no chips must still let a fill return without touching the element after its
    // four.
    start(44100, 0, SOUND_FLAG_16BIT, 0);
    BLSYNTH_Fill16(buffer.data(), 4);
    EXPECT_EQ(buffer[4], 12345);
}

// Both starts use 44100 Hz; it is the filter that shrinks, from 1001 coefficients to 601. The kept
// chip's ring indices must then fit the shorter ring, or later cycles would index past its end.
TEST_F(Blsynth, RestartAtAnotherRateKeepsTheChipInBounds)
{
    start(44100, 1, SOUND_FLAG_16BIT, 2);
    write({{AUDCTL, 0x00}, {AUDF1, 3}, {AUDC1, 0xAF}});
    fill16(500);
    // The final 0 keeps the chip running, which is why no registers are written after it.
    BLSYNTH_Init(SOUND_BASE_CLOCK, 44100, 1, SOUND_FLAG_16BIT, 0, 0);
    ASSERT_EQ(BLSYNTH_FilterLength(), 601);
    const std::vector<int16_t> samples = fill16(2000);
    EXPECT_LT(chip0().readIndex, 601u);
    EXPECT_LT(chip0().writeIndex, 601u);
    int lo = 32767, hi = -32768;
    // Looks at the second half alone, so the changeover cannot supply the swing that shows the
    // tone is still there.
    for (std::size_t i = 1000; i < samples.size(); i++) {
        lo = std::min<int>(lo, samples[i]);
        hi = std::max<int>(hi, samples[i]);
    }
    EXPECT_GT(hi - lo, 5000);   // the tone plays on
}

// A bad setting does not stop the synthesiser: it is logged and a usable one takes its place. Rate
// 0 ends with 41 cycles per sample, as at 44100 Hz, and quality 9 with the 1001 coefficients of
// quality 2.
TEST_F(Blsynth, BadSettingsAreReportedAndReplaced)
{
    Log_Clear();
    BLSYNTH_Init(SOUND_BASE_CLOCK, 0, 1, 0, 0, 1);
    EXPECT_NE(std::string(Log_buffer).find("8000-65535 Hz"), std::string::npos);
    EXPECT_EQ(BLSYNTH_CyclesPerSample(), 41);
    Log_Clear();
    BLSYNTH_Init(SOUND_BASE_CLOCK, 44100, 1, 0, 9, 1);
    EXPECT_NE(std::string(Log_buffer).find("quality 9"), std::string::npos);
    EXPECT_EQ(BLSYNTH_FilterLength(), 1001);
}

// Sound qualities 0 and 1 start the standard synthesiser. 2 to 4 use the band-limited one with
// filter qualities 0 to 2, and 5 to 7 use the same three filters with the other output scaling.
TEST_F(Blsynth, SoundFrontStartsTheSynthesiserTheQualityChooses)
{
    struct Case {
        int soundQuality;
        SoundSynth synth;
        int length;   // band-limited filter length
    };
    for (const Case c : {Case{0, SoundSynth::Standard, 0}, Case{1, SoundSynth::Standard, 0},
                         Case{2, SoundSynth::BandLimited, 601}, Case{4, SoundSynth::BandLimited, 1001},
                         Case{5, SoundSynth::BandLimited, 601}, Case{7, SoundSynth::BandLimited, 1001}}) {
        SCOPED_TRACE(c.soundQuality);
        SOUND_quality = c.soundQuality;
        SOUND_Init(44100, 1, 0, true);
        EXPECT_EQ(SOUND_Active(), c.synth);
        if (c.length) {
            EXPECT_EQ(BLSYNTH_FilterLength(), c.length);
        }

        // A volume-only channel through the chips' hooks, read back through
        // the fill hook: 143 from the standard synthesiser, the level-30
        // step from the band-limited one.
        SOUND_RegisterHook(0, AUDC1, 0x1F);
        std::vector<uint8_t> samples(100);
        SOUND_Fill(samples.data(), 100);
        if (c.synth == SoundSynth::Standard) {
            EXPECT_EQ(samples.back(), 143);
        } else {
            // Level 30 out of 136 is a share of the range from silence to full level: 128 + 120 *
            // 30 / 136 is about 154, and 33 + 191 * 30 / 136 is about 75.
            EXPECT_NEAR(samples.back(), c.soundQuality >= 5 ? 75 : 154, 2);
        }

        SOUND_SpeakerHook(1);
        EXPECT_EQ(SOUND_consoleSpeaker, 1);
        SOUND_SpeakerHook(0);
        EXPECT_EQ(SOUND_consoleSpeaker, 0);
    }
}

// Saves, plays on, loads and plays again. The two runs must agree sample for sample, so anything
// the output depends on has to be in the state.
TEST_F(Blsynth, SnapshotResumesEverySample)
{
    // Noise on a 1.79 MHz channel keeps many changes in the ring; the state
    // is taken once the ring has wrapped past its end, so the loaded ring is
    // laid out afresh from index 0.
    for (const int chips : {1, 2}) {
        SCOPED_TRACE(chips);
        start(44100, chips, SOUND_FLAG_16BIT, 2);
        for (int chip = 0; chip < chips; chip++)
            write({{AUDCTL, 0x40}, {AUDF1, 1}, {AUDC1, 0x8C}, {AUDF2, 0x40}, {AUDC2, 0xA6}}, chip);
        int fills = 0;
        // Goes on until the write index has wrapped below the read index and is at least 10, so
        // entries lie on both sides of the ring's end. The limit on fills keeps a chip that never
        // wraps from hanging the test.
        while (chip0().writeIndex >= chip0().readIndex || chip0().writeIndex < 10) {
            fill16(50 * chips);
            ASSERT_LT(++fills, 1000);
        }
        // With the write index behind the read index, the ring's length is added to get the span
        // in use.
        ASSERT_GT(chip0().writeIndex + BLSYNTH_FilterLength() - chip0().readIndex, 40u);
        StateIo out(StateIo::Dir::Save);
        BLSYNTH_StateExtension(out);
        const std::vector<int16_t> played = fill16(3000 * chips);
        StateIo in(StateIo::Dir::Load, out.data());
        BLSYNTH_StateExtension(in);
        ASSERT_FALSE(in.failed());
        EXPECT_EQ(chip0().readIndex, 0u);
        EXPECT_EQ(fill16(3000 * chips), played);
    }
}

// In-place radix-2 FFT.
void fft(std::vector<std::complex<double>> &a)
{
    // Must be a power of two: the bit reversal and the doubling stages both rely on it.
    const std::size_t n = a.size();
    // Puts the input in bit-reversed order. j counts upwards with its carry running from the top
    // bit down; for n = 8, i = 1 gives j = 4. Swapping only when i < j keeps a pair from being
    // swapped back.
    for (std::size_t i = 1, j = 0; i < n; i++) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Each stage joins pairs of transforms of half the length into one of len, so the halves must
    // be finished first.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; k++) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// Finds the tone's peak in the spectrum, checks its frequency, then requires that whatever lies
// outside the tone's own harmonics stays 60 dB below it.
TEST_F(Blsynth, ToneIsFreeOfAliases)
{
    struct Case {
        const char *name;
        int quality;
        uint8_t audctl, audf;
        double period;   // cycles between toggles
    };
    // The period is (AUDF + 1) * 28 cycles at 64 kHz, so 280 and 112, and AUDF + 4 at 1.79 MHz, so
    // 204.
    const Case cases[] = {
        {"3.2 kHz, quality 0", 0, 0x00, 9, 280},
        {"4.4 kHz at 1.79 MHz, quality 0", 0, 0x40, 200, 204},
        {"8.1 kHz, quality 2", 2, 0x00, 3, 112},
    };
    // A power of two for the FFT; one bin is 44100 / 32768, about 1.35 Hz.
    constexpr int N = 32768;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(44100, 1, SOUND_FLAG_16BIT, c.quality);
        write({{AUDCTL, c.audctl}, {AUDF1, c.audf}, {AUDC1, 0xAF}});
        // Drops the first samples, so the step at the start of the tone does not spread over the
        // spectrum.
        fill16(2048);
        const std::vector<int16_t> samples = fill16(N);

        // A 4-term Blackman-Harris window keeps leakage below -92 dB; the
        // offset of the centred scaling goes first.
        double mean = 0.0;
        for (int16_t v : samples)
            mean += v;
        mean /= N;
        std::vector<std::complex<double>> spectrum(N);
        for (int i = 0; i < N; i++) {
            const double x = 2.0 * std::numbers::pi * i / N;
            const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
            spectrum[i] = (samples[i] - mean) * w;
        }
        fft(spectrum);
        std::vector<double> power(N / 2);
        for (int i = 0; i < N / 2; i++)
            power[i] = std::norm(spectrum[i]);

        const double rate = 44100.0;
        // Two toggles make one cycle of the tone: 1808100 / (2 * 280) is about 3229 Hz.
        const double expected = BLSYNTH_SynthesisClock() / (2.0 * c.period);
        // Starts at bin 16, about 22 Hz, to stay clear of what remains around DC.
        int peak = 16;
        for (int i = 16; i < N / 2; i++)
            if (power[i] > power[peak])
                peak = i;
        // Centre of the main lobe from its neighbours.
        const double a = std::log(power[peak - 1]), b = std::log(power[peak]), g = std::log(power[peak + 1]);
        // Fits a parabola through the log powers of the peak and its two neighbours; its top gives
        // the fraction of a bin to add. Equal neighbours give 0.
        const double measured = (peak + 0.5 * (a - g) / (a - 2 * b + g)) * rate / N;
        EXPECT_NEAR(measured, expected, expected * 0.01);

        // The odd harmonics below the output's Nyquist frequency are the
        // tone's own; everything else is an alias or noise.
        std::vector<bool> own(N / 2, false);
        // Claims eight bins on each side, wider than the window's main lobe, and drops those that
        // fall outside the spectrum.
        auto mark = [&](double freq) {
            const int centre = static_cast<int>(std::lround(freq / rate * N));
            for (int i = centre - 8; i <= centre + 8; i++)
                if (i >= 0 && i < N / 2)
                    own[i] = true;
        };
        mark(0.0);
        // A square wave has odd harmonics only. For 3229 Hz these are k = 1, 3 and 5; the seventh,
        // at 22601 Hz, would fold to 21499 Hz and is counted as an alias.
        for (int k = 1; k * expected < rate / 2; k += 2)
            mark(k * expected);
        double worst = 0.0;
        int worstBin = 0;
        for (int i = 0; i < N / 2; i++) {
            if (!own[i] && power[i] > worst) {
                worst = power[i];
                worstBin = i;
            }
        }
        // The values are powers, so the factor is 10 and -60 dB means a millionth of the peak.
        const double db = 10.0 * std::log10(worst / power[peak]);
        EXPECT_LT(db, -60.0) << "at " << worstBin * rate / N << " Hz";
    }
}

// Every sample of a table of workloads, and the chip records left behind,
// hashed: the synthesiser's output is heard and its record is in state files
// and network play, so neither may drift when the code is made faster.
// After a change meant to alter the sound:
//   TANDIVO_REBASELINE=1 ./blsynth_test --gtest_filter='*SampleExact*'
// prints each row's two new hashes.
constexpr int WORKLOAD_FRAMES = 15;   // 300 ms
constexpr int FRAME_PARTS = 4;        // writes land between the parts of a frame

void poke(int chip, int reg, uint8_t value) { BLSYNTH_WriteRegister(reg, value, chip); }

// Register numbers alternate AUDF and AUDC, so channel n + 1 has 2n and 2n + 1. AUDCTL goes first
// and the dividers are not restarted, so countdowns left by the previous frame are rescaled and
// run on; another order could change the hashes.
void pokeAll(int chip, uint8_t audctl, const uint8_t (&audf)[4], const uint8_t (&audc)[4])
{
    poke(chip, AUDCTL, audctl);
    for (int n = 0; n < 4; n++) {
        poke(chip, AUDF1 + 2 * n, audf[n]);
        poke(chip, AUDC1 + 2 * n, audc[n]);
    }
}

// Melody, bass, noise and a 4-bit drum, a new note every frame; the second
// chip plays it three frames on.
void tune(int frame, int part)
{
    static constexpr uint8_t MELODY[8] = {0x3C, 0x35, 0x2F, 0x2D, 0x28, 0x47, 0x50, 0x35};
    static constexpr uint8_t BASS[4] = {0xF3, 0xC1, 0xD9, 0xA2};
    if (part != 0)
        return;
    for (int chip = 0; chip < 2; chip++) {
        // In frame 0 chip 1 already plays f = 3, that is melody 0x2D over bass 0xA2. Single-chip
        // rows issue the writes for chip 1 as well.
        const int f = frame + 3 * chip;
        pokeAll(chip, 0x00, {MELODY[f % 8], BASS[f % 4], static_cast<uint8_t>(0x10 + f % 7), static_cast<uint8_t>(4 + f % 3)},
                {static_cast<uint8_t>(0xA0 | (10 - f % 4)), 0xA8, static_cast<uint8_t>(0x80 | (f % 4 ? 3 : 8)),
                 static_cast<uint8_t>(0xC0 | (f % 2 ? 6 : 2))});
    }
}

// Four pure tones at falling volumes; channel 1 goes down in pitch and channel 4 up by one divider
// step a frame.
void squares(int frame, int part)
{
    if (part == 0)
        pokeAll(0, 0x00, {static_cast<uint8_t>(0x20 + frame), 0x51, 0x77, static_cast<uint8_t>(0xE0 - frame)},
                {0xAF, 0xA9, 0xA6, 0xA3});
}

void noise4(int frame, int part)
{
    // Free-running and gated by the 5-bit counter, one audible and one above
    // the cut-off.
    if (part == 0)
        pokeAll(0, 0x00, {static_cast<uint8_t>(frame), 0x13, 0x00, 0x40}, {0xCA, 0x48, 0xC7, 0x45});
}

void noise5(int frame, int part)
{
    // The 5-bit counter gating a pure tone and the 17-bit noise.
    if (part == 0)
        pokeAll(0, 0x00, {0x08, static_cast<uint8_t>(0x30 + frame), 0x02, 0x90}, {0x2C, 0x28, 0x06, 0x0A});
}

void noise17(int frame, int part)
{
    // The 17-bit noise at 64 kHz and on a 1.79 MHz channel, where the level
    // changes every few cycles.
    if (part == 0)
        pokeAll(0, 0x40, {static_cast<uint8_t>(frame % 3), 0x05, 0x40, 0x00}, {0x8C, 0x89, 0x86, 0x8F});
}

void noise9(int frame, int part)
{
    // From frame 8 AUDCTL bit 6 moves channel 1 from 28 cycles a tick to 1, so the change of clock
    // happens while the noise is running.
    if (part == 0)
        pokeAll(0, frame < 8 ? 0x80 : 0xC0, {static_cast<uint8_t>(frame), 0x03, 0x21, 0x00}, {0x8C, 0x89, 0x06, 0x8F});
}

void clock15(int frame, int part)
{
    // A tick is 114 cycles here. The four channels use a pure tone, long noise, 4-bit noise and a
    // gated tone, so slow clocking meets each kind of output.
    if (part == 0)
        pokeAll(0, 0x01, {static_cast<uint8_t>(frame), 0x07, 0x02, 0x0B}, {0xAC, 0x89, 0xC6, 0x2F});
}

// Channel 1's period grows from 132 to 244 cycles, about 6.8 down to 3.7 kHz. Channel 3's is 18
// cycles at the longest, a tone near 50 kHz, so it stays inaudible throughout.
void fast(int frame, int part)
{
    // Channels 1 and 3 at 1.79 MHz, audible and above the cut-off.
    if (part == 0)
        pokeAll(0, 0x60, {static_cast<uint8_t>(0x80 + 8 * frame), 0xA0, static_cast<uint8_t>(frame), 0x55},
                {0xAC, 0xA7, 0xAA, 0xC5});
}

// The low halves have volume 0 and act only as dividers; the sound comes from channels 2 and 4.
// Part 0 puts AUDF1 back to 0x10 before the later parts move it again.
void joined(int frame, int part)
{
    // 1+2 at 1.79 MHz, 3+4 at 64 kHz, the low byte moving within a frame.
    if (part == 0)
        pokeAll(0, 0x58, {0x10, 0x03, static_cast<uint8_t>(frame * 17), 0x00}, {0xA0, 0xAF, 0xA0, 0xAC});
    else
        poke(0, AUDF1, static_cast<uint8_t>(0x10 + 0x31 * part + frame));
}

// At frame 0 channels 1 and 3 differ by one divider step, 65 against 66 ticks, so the filter's
// clock drifts slowly against the tone. From frame 8 both run at 1.79 MHz.
void highPass(int frame, int part)
{
    // Channel 3 clocks the filter of channel 1, channel 4 that of channel 2.
    if (part == 0)
        pokeAll(0, static_cast<uint8_t>(0x06 | (frame & 8 ? 0x60 : 0)),
                {0x40, 0x50, static_cast<uint8_t>(0x41 + frame), 0x35}, {0xAC, 0xCA, 0xA4, 0x83});
}

void volumeOnly(int frame, int part)
{
    // Sample playback: a new volume at every part, on two channels.
    if (frame == 0 && part == 0)
        pokeAll(0, 0x00, {0, 0, 0, 0}, {0x10, 0x10, 0xA0, 0xA0});
    // Bit 4 makes the channel volume-only and the low four bits are the level. Frame 1, part 2
    // gives 5 + 6 = 11, so 0x1B, which counts as 22.
    poke(0, AUDC1, static_cast<uint8_t>(0x10 | ((frame * 5 + part * 3) & 15)));
    poke(0, AUDC2, static_cast<uint8_t>(0x10 | ((frame * 7 + part) & 15)));
}

// The rows using this have two chips, as it runs chip 1 too. Chip 1 runs one cycle more than chip
// 0, so the same write meets the two at different phases.
void midSample(int frame, int part)
{
    // Between two samples' reads, the chip runs part of a sample's cycles
    // and is written there: a note, the clocking, a timer restart.
    static constexpr int CYCLES[FRAME_PARTS] = {1, 13, 29, 40};
    if (frame == 0 && part == 0)
        pokeAll(0, 0x00, {0x3C, 0x60, 0x07, 0x20}, {0xAA, 0xA8, 0x86, 0xC4});
    for (int chip = 0; chip < 2; chip++) {
        BLSYNTH_Run(chip, CYCLES[part] + chip);
        // A frame's four parts go through all four kinds of write, and the starting point moves on
        // with each frame, so a kind is not tied to one cycle count.
        switch ((frame + part) % 4) {
        case 0: poke(chip, AUDF1, static_cast<uint8_t>(0x30 + frame + part)); break;
        case 1: poke(chip, AUDCTL, static_cast<uint8_t>(part & 1 ? 0x41 : 0x18)); break;
        case 2: poke(chip, STIMER, 0); break;
        default: poke(chip, AUDC3, static_cast<uint8_t>(0x80 | part * 4)); break;
        }
    }
}

void speaker(int frame, int part)
{
    // The console speaker clicking over a tone on channel 1.
    if (frame == 0 && part == 0)
        pokeAll(0, 0x00, {0x40, 0, 0, 0}, {0xA6, 0, 0, 0});
    // The speaker flips between the parts of a frame but not from one frame to the next: frame 0
    // gives 0, 1, 0, 1 and frame 1 begins with 1. The level therefore holds for one part or for
    // two.
    SOUND_consoleSpeaker = (frame + part) & 1;
}

// Level 136 nominally settles at 31368, which leaves about 4 % below 32767 for the overshoot. The
// speaker stays on after the last frame, and the teardown turns it off.
void loud(int frame, int part)
{
    // Everything at volume 15 with the speaker on: the filter's overshoot
    // goes past the top of the 16-bit range and is clipped.
    if (frame == 0 && part == 0)
        pokeAll(0, 0x00, {0xF0, 0xF0, 0xF0, 0xF0}, {0xAF, 0xAF, 0xAF, 0xAF});
    SOUND_consoleSpeaker = 1;
}

// One row: the settings to start with, the function that writes the registers, and the hashes
// expected for the samples and for the saved state. wide selects 16-bit output.
struct Workload {
    const char *name;
    int soundQuality;
    int rate;
    int chips;
    bool wide;
    void (*play)(int frame, int part);
    uint64_t samples, state;
};

// Rows that differ only in scaling or sample width share a state hash, such as TuneQuality2,
// TuneQuality5 and Tune8Bit. If only their sample hashes change, look at the conversion to samples
// rather than the chip's events.
const Workload WORKLOADS[] = {
    {"SquareTonesOnEveryChannel", 2, 44100, 1, true, squares, 0x41AAF45CFAAEB78Aull, 0x837B7B81A9448FF4ull},
    {"Poly4Noise", 2, 44100, 1, true, noise4, 0x1FBAE8529C90743Full, 0xB773B934D4864353ull},
    {"Poly5Gating", 2, 44100, 1, true, noise5, 0x49FD9B4DE3E2A678ull, 0xC0B072B60B024E06ull},
    {"Poly17Noise", 2, 44100, 1, true, noise17, 0x8CE43F09CC2DBA8Aull, 0xB04C8598864AD9A9ull},
    {"Poly9Noise", 2, 44100, 1, true, noise9, 0x25E9B8C0E1DE63DAull, 0x1B1E8AF8BA76E526ull},
    {"Clock15kHz", 2, 44100, 1, true, clock15, 0x24BB471EF0DC749Bull, 0x1AD6142B65B49E80ull},
    {"FastChannels", 2, 44100, 1, true, fast, 0x56E7B2B8EF1071AAull, 0xF4F3776AF05D413Full},
    {"JoinedPairs", 2, 44100, 1, true, joined, 0x4287C35EBA5BD846ull, 0xD3781948DA0F9220ull},
    {"HighPassFilters", 2, 44100, 1, true, highPass, 0x25F1152043FEC2AFull, 0xFCE2844DBF541F10ull},
    {"VolumeOnly", 2, 44100, 1, true, volumeOnly, 0x6D987375F0FC5411ull, 0x73AB5023421FF3B2ull},
    {"WritesMidSample", 2, 44100, 2, true, midSample, 0xB1EC2D6C9E77C81Eull, 0xE95592D7B22DFDD1ull},
    {"ConsoleSpeaker", 2, 44100, 1, true, speaker, 0xB1C6D59EBCFF5573ull, 0x2BC3A3C8BDAF22C9ull},
    {"ConsoleSpeaker8Bit", 5, 44100, 1, false, speaker, 0x86B85FB0C7551ADAull, 0x2BC3A3C8BDAF22C9ull},
    {"LoudAndClipped", 2, 44100, 1, true, loud, 0x37E9F0FFBC7A6E85ull, 0x1CE1D390110A3A18ull},
    {"LoudAndClipped8Bit", 2, 44100, 1, false, loud, 0x5F54DBB8277E6F47ull, 0x1CE1D390110A3A18ull},
    {"TuneQuality2", 2, 44100, 1, true, tune, 0x18086798DDD23780ull, 0x709F36832F27F0EEull},
    {"TuneQuality3", 3, 44100, 1, true, tune, 0x7D0259A11D08EEE4ull, 0x5F47EC2AF407769Aull},
    {"TuneQuality4", 4, 44100, 1, true, tune, 0x7E40AEDD4235B453ull, 0x403047ABB00882BCull},
    {"TuneQuality5", 5, 44100, 1, true, tune, 0xC7147D8499B0188Dull, 0x709F36832F27F0EEull},
    {"TuneQuality6", 6, 44100, 1, true, tune, 0x24081633EEA3AE80ull, 0x5F47EC2AF407769Aull},
    {"TuneQuality7", 7, 44100, 1, true, tune, 0xBFC81FBC7F53136Full, 0x403047ABB00882BCull},
    {"Tune8Bit", 2, 44100, 1, false, tune, 0x18B7E534A066399Bull, 0x709F36832F27F0EEull},
    {"Tune8BitQuality7", 7, 44100, 1, false, tune, 0x701BDF399C42EA54ull, 0x403047ABB00882BCull},
    {"TuneStereo", 2, 44100, 2, true, tune, 0x30C31F186FB655CFull, 0xADA021201CB6C9DEull},
    {"TuneStereo8Bit", 6, 44100, 2, false, tune, 0xD2915319CCE6BAD0ull, 0x4D83FC28D1BD1F3Full},
    {"Tune48kHz", 2, 48000, 1, true, tune, 0x1BEC35FE92EFD98Cull, 0x8F3D0FF00E866518ull},
    {"Tune48kHzStereoQuality4", 4, 48000, 2, true, tune, 0xED15797FDA6A43D7ull, 0x35C942EDBEFD5B38ull},
    {"Noise17At48kHzQuality6", 6, 48000, 1, true, noise17, 0x4BBAA3B5193987F4ull, 0xB0AF10F385D88122ull},
    {"WritesMidSample48kHz8Bit", 3, 48000, 2, false, midSample, 0x9E6562EF9CF45482ull, 0x253356FE5700D96Aull},
};

// Has no setup, because each row starts the synthesiser with its own settings; the teardown undoes
// the quality and the speaker the row leaves set.
class SampleExact : public ::testing::TestWithParam<Workload> {
protected:
    void TearDown() override
    {
        SOUND_quality = 2;
        SOUND_consoleSpeaker = 0;
    }
};

TEST_P(SampleExact, EverySampleAndTheRecordAsBefore)
{
    const Workload &w = GetParam();
    SOUND_quality = w.soundQuality;
    SOUND_consoleSpeaker = 0;
    // The dither starts from its reset value only after a stop.
    BLSYNTH_Stop();
    // Maps sound qualities 2 to 4 and 5 to 7 onto filter qualities 0 to 2, as the sound front
    // does.
    BLSYNTH_Init(SOUND_BASE_CLOCK, w.rate, w.chips, w.wide ? SOUND_FLAG_16BIT : 0, (w.soundQuality - 2) % 3, 1);
    // Samples in a 20 ms frame over all chips: 882 for one chip at 44100 Hz, 1764 for two.
    const int frame = w.rate / 50 * w.chips;
    std::vector<uint8_t> bytes;
    std::vector<int16_t> wide(frame);
    std::vector<uint8_t> narrow(frame);
    for (int f = 0; f < WORKLOAD_FRAMES; f++) {
        // For 882 samples the parts end at 110, 330, 551 and 882. In stereo, 1764 * 3 / 8 = 661 is
        // cut to 660 so that no frame is split; the last part takes the rest.
        int done = 0;
        for (int part = 0; part < FRAME_PARTS; part++) {
            w.play(f, part);
            // Uneven parts, always whole stereo frames.
            const int end = part + 1 == FRAME_PARTS ? frame : frame * (2 * part + 1) / 8 / w.chips * w.chips;
            if (w.wide)
                BLSYNTH_Fill16(wide.data() + done, end - done);
            else
                BLSYNTH_Fill(narrow.data() + done, end - done);
            done = end;
        }
        // Hashes 16-bit samples as the bytes they have in memory, so the expected values depend on
        // the host's byte order.
        const uint8_t *p = w.wide ? reinterpret_cast<const uint8_t *>(wide.data()) : narrow.data();
        bytes.insert(bytes.end(), p, p + frame * (w.wide ? 2 : 1));
    }
    const uint64_t samples = STATE_HashBytes(bytes.data(), bytes.size());
    // The state is saved after the last fill, so it covers the chip records the whole workload
    // leaves behind.
    StateIo io(StateIo::Dir::Save);
    BLSYNTH_StateExtension(io);
    const uint64_t state = STATE_HashBytes(io.data().data(), io.data().size());
    // Prints the hashes in the form the table takes and returns before the comparisons, so a run
    // with the variable set passes whatever the hashes are.
    if (std::getenv("TANDIVO_REBASELINE")) {
        std::printf("%-28s 0x%016llXull, 0x%016llXull\n", w.name, static_cast<unsigned long long>(samples),
                    static_cast<unsigned long long>(state));
        return;
    }
    EXPECT_EQ(samples, w.samples) << "the samples differ";
    EXPECT_EQ(state, w.state) << "the chip records differ";
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Workloads, SampleExact, ::testing::ValuesIn(WORKLOADS),
                         [](const ::testing::TestParamInfo<Workload> &info) { return info.param.name; });

} // namespace
