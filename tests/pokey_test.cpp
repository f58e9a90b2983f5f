// POKEY: timers, interrupts, keyboard, pots, serial port, RANDOM, stereo
// decoding and the state section, driven through the register interface and
// the line and frame steps as the frame driver calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "antic.h"
#include "atari.h"
#include "cpu.h"
#include "host.h"
#include "pokey.h"
#include "sio.h"
#include "state.h"

namespace {

// One register write as the sound hook saw it. SetUp points both host sound hooks at the vectors
// below, so a test drives the registers, steps lines or frames and then compares the recording;
// the defaulted comparison lets whole vectors be checked, order included.
struct SoundWrite {
    int chip, reg, value;
    bool operator==(const SoundWrite &) const = default;
};
std::vector<SoundWrite> soundWrites;
// Pairs of direction and byte from the serial sound hook: 1 for a byte written to SEROUT, 0 for
// one read from SERIN.
std::vector<std::pair<int, int>> serialSounds;

// The chip's state is global, so it outlives a fixture object. Tests that walk through a table or
// change scenario call SetUp again themselves, so whatever one row can leave behind has to be
// cleared there.
class PokeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Morvante_machineType = MT_XLXE;
        Morvante_sioPatch = true;
        POKEY_enableStereo = false;
        // The seed has to be in place before POKEY_Init, which sets the random counter from it.
        POKEY_randomSeed = 0;
        POKEY_Init(0, nullptr);
        // -1 stands for no key and -5 for BREAK; real key codes are not negative.
        POKEY_keyCode = -1;
        POKEY_keyShift = false;
        POKEY_spaceKeyQueued = false;
        // At the maximum, a pot counts through the whole scan, so a test sets only the inputs that
        // should finish early.
        for (auto &pot : POKEY_potInput)
            pot = POKEY_POT_MAX;
        // A RANDOM read adds this cycle to the random counter, so a value left from another test
        // would shift the expected sequence.
        ANTIC_line_cycle = 0;
        CPU_irqLine = 0;
        soundWrites.clear();
        serialSounds.clear();
        Host_SoundRegister = [](int chip, int reg, uint8_t value) { soundWrites.push_back({chip, reg, value}); };
        Host_SoundSerial = [](int direction, uint8_t value) { serialSounds.push_back({direction, value}); };
    }
    void TearDown() override
    {
        // Empty hooks keep later tests in the same program from adding to the recordings.
        Host_SoundRegister = [](int, int, uint8_t) {};
        Host_SoundSerial = [](int, uint8_t) {};
        POKEY_enableStereo = false;
    }

    static void write(int reg, uint8_t value) { POKEY_WriteRegister(static_cast<uint16_t>(0xD200 + reg), value); }
    static uint8_t read(int reg) { return POKEY_ReadRegister(static_cast<uint16_t>(0xD200 + reg)); }
    static void lines(int n)
    {
        for (int i = 0; i < n; i++)
            POKEY_AdvanceLine();
    }
    // The OS's acknowledgement: disable, then enable again.
    static void acknowledge(uint8_t bits)
    {
        // Clearing the enable bits also releases them in IRQST, which is active low. The second
        // write reads the IRQEN left by the first, so other enabled sources stay enabled
        // throughout.
        write(POKEY_OFFSET_IRQEN, POKEY_IRQEN & ~bits);
        write(POKEY_OFFSET_IRQEN, POKEY_IRQEN | bits);
    }
    // One keyboard poll. The key and SHIFT states are globals that stay set, so repeating the same
    // call means a held key, and a release needs an explicit frame(-1).
    static void frame(int key, bool shift = false)
    {
        POKEY_keyCode = key;
        POKEY_keyShift = shift;
        POKEY_KeyboardStep();
    }
};

// ---------------------------------------------------------------- timers

struct TimerCase {
    const char *name;
    uint8_t audctl;
    uint8_t audf[4];
    int slot;        // 0, 1 or 3
    // The base clock is 28 cycles, or 114 when AUDCTL bit 0 is set, times AUDF + 1. At 1.79 MHz
    // the period is AUDF + 4, or AUDF + 7 for a joined pair. Results below 114 are raised to 114:
    // AUDF = 20 gives 24 and so becomes 114.
    int period;      // cycles between underflows
    int firstLine;   // line steps after STIMER until the first interrupt
};

const TimerCase TIMER_CASES[] = {
    {"ch1 64kHz AUDF=0 raised to one line", 0x00, {0, 0, 0, 0}, 0, 114, 2},
    {"ch1 64kHz AUDF=9", 0x00, {9, 0, 0, 0}, 0, 280, 3},
    {"ch1 15kHz AUDF=1", 0x01, {1, 0, 0, 0}, 0, 228, 3},
    {"ch1 1.79MHz AUDF=200", 0x60, {200, 0, 0, 0}, 0, 204, 2},
    {"ch1 1.79MHz AUDF=20 raised", 0x40, {20, 0, 0, 0}, 0, 114, 2},
    {"ch2 64kHz AUDF2=99", 0x00, {0, 99, 0, 0}, 1, 2800, 25},
    {"ch1+2 joined 1.79MHz", 0x50, {0x34, 0x12, 0, 0}, 1, 0x1234 + 7, 41},
    {"ch1+2 joined 64kHz", 0x10, {0x34, 0x12, 0, 0}, 1, 28 * (0x1234 + 1), 1145},
    {"ch4 64kHz AUDF4=3 raised", 0x00, {0, 0, 0, 3}, 3, 114, 2},
    {"ch4 15kHz AUDF4=2", 0x01, {0, 0, 0, 2}, 3, 342, 4},
    {"ch3+4 joined 1.79MHz", 0x28, {0x00, 0, 0x00, 0x10}, 3, 0x1000 + 7, 36},
    {"ch3+4 joined 15kHz", 0x09, {0, 0, 0x01, 0x00}, 3, 228, 3},
};

TEST_F(PokeyTest, TimerPeriodAndFirstInterruptLine)
{
    for (const auto &c : TIMER_CASES) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh chip: an interrupt still pending from the row before would end
        // the line count at once.
        SetUp();
        write(POKEY_OFFSET_AUDCTL, c.audctl);
        for (int ch = 0; ch < 4; ch++)
            write(2 * ch, c.audf[ch]);
        EXPECT_EQ(POKEY_timerPeriod[c.slot], c.period);

        // Slot 2 has no branch because channel 3 raises no timer interrupt.
        const uint8_t bit = c.slot == 0 ? POKEY_IRQ_TIMER1 : c.slot == 1 ? POKEY_IRQ_TIMER2 : POKEY_IRQ_TIMER4;
        write(POKEY_OFFSET_IRQEN, bit);
        // STIMER loads the counters with the full periods, so the line count below starts from a
        // known point.
        write(POKEY_OFFSET_STIMER, 0);
        int line = 0;
        // The limit lies above the longest expected wait, 1145 lines, so a timer that never fires
        // ends in a failed comparison and not in an endless loop.
        while (line < 2000 && (POKEY_IRQST & bit)) {
            POKEY_AdvanceLine();
            line++;
        }
        EXPECT_EQ(line, c.firstLine);
        EXPECT_EQ(CPU_irqLine, 1);
        EXPECT_EQ(POKEY_IRQST, 0xFF & ~bit) << "only the enabled timer fires";
    }
}

TEST_F(PokeyTest, TimerKeepsItsAverageRateAndFiresAtMostOncePerLine)
{
    // Channel 1 at 64 kHz, AUDF1 = 9: 280 cycles, 2.456 lines apart.
    write(POKEY_OFFSET_AUDF1, 9);
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_TIMER1);
    write(POKEY_OFFSET_STIMER, 0);
    int fires = 0;
    for (int line = 1; line <= 1140; line++) {
        POKEY_AdvanceLine();
        if (!(POKEY_IRQST & POKEY_IRQ_TIMER1)) {
            fires++;
            // Without this the bit would stay low and every later line would be counted as another
            // fire.
            acknowledge(POKEY_IRQ_TIMER1);
        }
    }
    // An underflow every 280 cycles over 1140 * 114 cycles, the first after 280.
    EXPECT_EQ(fires, (1140 * 114 - 1) / 280);

    // With the 114-cycle minimum the timer fires on every line, not four times.
    SetUp();
    write(POKEY_OFFSET_AUDF1, 0);
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_TIMER1);
    write(POKEY_OFFSET_STIMER, 0);
    // This line only takes the counter from 114 to 0. It is stepped before counting starts; from
    // here on each line underflows once.
    POKEY_AdvanceLine();
    fires = 0;
    for (int line = 0; line < 10; line++) {
        POKEY_AdvanceLine();
        if (!(POKEY_IRQST & POKEY_IRQ_TIMER1)) {
            fires++;
            acknowledge(POKEY_IRQ_TIMER1);
        }
    }
    EXPECT_EQ(fires, 10);
}

TEST_F(PokeyTest, TimerBeforeAnyFrequencyWriteStaysBounded)
{
    // Periods are 0 after initialisation; enabling the timer anyway must not
    // drive the counter down without end.
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_TIMER1);
    lines(100000);
    // Taking off 114 cycles for each line with nothing to reload would have left the counter at
    // -11400000 here.
    EXPECT_GE(POKEY_timerCounter[0], 0);
    EXPECT_FALSE(POKEY_IRQST & POKEY_IRQ_TIMER1);
}

TEST_F(PokeyTest, StimerReloadsTimersOnly)
{
    write(POKEY_OFFSET_AUDF1, 9);
    write(POKEY_OFFSET_AUDF2, 19);
    write(POKEY_OFFSET_AUDF4, 29);
    write(POKEY_OFFSET_POTGO, 0);
    lines(5);
    // Set after the line steps, which move the random counter on themselves, so that only the
    // STIMER write could still change 777.
    POKEY_SetRandomCounter(777);
    const int pots = POKEY_potScanCounter;
    write(POKEY_OFFSET_STIMER, 0);
    // Full periods again after five lines of counting: 28 * 10, 28 * 20 and 28 * 30.
    EXPECT_EQ(POKEY_timerCounter[0], 280);
    EXPECT_EQ(POKEY_timerCounter[1], 560);
    EXPECT_EQ(POKEY_timerCounter[3], 840);
    EXPECT_EQ(POKEY_timerCounter[2], 0) << "channel 3 has no timer";
    EXPECT_EQ(POKEY_potScanCounter, pots);
    EXPECT_EQ(POKEY_GetRandomCounter(), 777u);
}

// ---------------------------------------------------------------- interrupts

TEST_F(PokeyTest, IrqenMasksAndReleases)
{
    // A timer that is not enabled never shows as pending.
    write(POKEY_OFFSET_AUDF1, 0);
    write(POKEY_OFFSET_STIMER, 0);
    lines(5);
    EXPECT_EQ(POKEY_IRQST, 0xFF);
    EXPECT_EQ(CPU_irqLine, 0);

    // Timer 1 and keyboard pending, then the transmission-finished condition.
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_TIMER1 | POKEY_IRQ_KEY | POKEY_IRQ_SEROUT_DONE);
    lines(2);
    frame(0x3F);
    write(POKEY_OFFSET_SEROUT, 0x55);
    // The transmission counts as finished 15 lines after the SEROUT write, so a shorter run would
    // leave that bit high.
    lines(15);
    // A pending interrupt is a zero bit, so zero here means that all three are pending at once.
    EXPECT_EQ(POKEY_IRQST & (POKEY_IRQ_TIMER1 | POKEY_IRQ_KEY | POKEY_IRQ_SEROUT_DONE), 0);
    EXPECT_EQ(CPU_irqLine, 1);

    // Dropping one source leaves the line up while another is still pending.
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_TIMER1 | POKEY_IRQ_SEROUT_DONE);
    EXPECT_TRUE(POKEY_IRQST & POKEY_IRQ_KEY);
    EXPECT_EQ(CPU_irqLine, 1);

    // IRQEN = 0 releases everything but bit 3 and drops the line.
    write(POKEY_OFFSET_IRQEN, 0);
    EXPECT_EQ(POKEY_IRQST, 0xFF & ~POKEY_IRQ_SEROUT_DONE);
    EXPECT_EQ(CPU_irqLine, 0);

    // Bit 3 follows the serial line: a new SEROUT byte sets it again.
    write(POKEY_OFFSET_SEROUT, 0x55);
    EXPECT_EQ(POKEY_IRQST, 0xFF);
}

TEST_F(PokeyTest, RequestLineIsSharedWithOtherSources)
{
    // Another source holds the line: nothing but an IRQEN write with no
    // enabled POKEY interrupt pending may lower it.
    CPU_irqLine = 1;
    write(POKEY_OFFSET_AUDF1, 0);
    write(POKEY_OFFSET_STIMER, 0);
    lines(10);
    // The key arrives while its interrupt is masked, so it never becomes pending. The last write
    // of this test depends on that when it enables the key interrupt alone.
    frame(0x21);
    (void)read(POKEY_OFFSET_IRQST);
    write(POKEY_OFFSET_SKREST, 0);
    EXPECT_EQ(CPU_irqLine, 1);

    // An enabled interrupt pending: the line is left alone.
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_TIMER1);
    lines(2);
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_TIMER1 | POKEY_IRQ_KEY);
    EXPECT_EQ(CPU_irqLine, 1);

    // Nothing enabled pending: the write drops the line.
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_KEY);
    EXPECT_EQ(CPU_irqLine, 0);
}

// ---------------------------------------------------------------- RANDOM

// Step-by-step models of the two polynomial counters: the top eight bits of
// the state after n steps from all ones.
std::vector<uint8_t> lfsrSequence(int bits, int length)
{
    std::vector<uint8_t> out;
    unsigned state = (1u << bits) - 1;
    for (int n = 0; n < length; n++) {
        out.push_back(static_cast<uint8_t>(state >> (bits - 8)));
        unsigned feedback = (state ^ (state >> 5)) & 1;
        state = (state >> 1) | (feedback << (bits - 1));
    }
    return out;
}

TEST_F(PokeyTest, RandomFollowsThePolynomialAtTheCyclePosition)
{
    static const std::vector<uint8_t> poly17 = lfsrSequence(17, 131071);
    static const std::vector<uint8_t> poly9 = lfsrSequence(9, 511);
    // RANDOM only runs while SKCTL holds the chip out of reset; with 0x00 it would read 0xFF
    // throughout.
    write(POKEY_OFFSET_SKCTL, 0x03);

    // The values sit around the wrap of the 17-bit sequence: 131070 plus cycle 1 is index 0 again.
    // Those above 131071 show that the setter must not reduce by one length alone, since 131071 +
    // 5 is index 5 in the 17-bit sequence but 260 in the 9-bit one.
    const uint32_t counters[] = {0, 1, 7, 8, 9, 1000, 65535, 131063, 131070, 131071 + 5, 3 * 131071 + 100};
    const int cycles[] = {0, 1, 7, 57, 113};
    for (uint32_t counter : counters)
        for (int cycle : cycles) {
            POKEY_SetRandomCounter(counter);
            ANTIC_line_cycle = cycle;
            write(POKEY_OFFSET_AUDCTL, 0x00);
            EXPECT_EQ(read(POKEY_OFFSET_RANDOM), poly17[(counter + cycle) % 131071])
                << "17-bit, counter " << counter << " cycle " << cycle;
            write(POKEY_OFFSET_AUDCTL, 0x80);
            EXPECT_EQ(read(POKEY_OFFSET_RANDOM), poly9[(counter + cycle) % 511])
                << "9-bit, counter " << counter << " cycle " << cycle;
        }
}

TEST_F(PokeyTest, RandomRunsOnAcrossLinesAndFrames)
{
    static const std::vector<uint8_t> poly17 = lfsrSequence(17, 131071);
    write(POKEY_OFFSET_SKCTL, 0x03);
    // Starting 200 steps before the end puts the wrap inside the loop: the expected indexes are
    // 130985, then 28, then 142.
    POKEY_SetRandomCounter(131071 - 200);

    // Two reads within one line differ; the line step moves on by 114 cycles.
    ANTIC_line_cycle = 10;
    const uint8_t early = read(POKEY_OFFSET_RANDOM);
    ANTIC_line_cycle = 11;
    EXPECT_NE(read(POKEY_OFFSET_RANDOM), early);
    // The expected index below has no cycle term, so the position within the line must be zero.
    ANTIC_line_cycle = 0;
    for (int line = 1; line <= 3; line++) {
        POKEY_AdvanceLine();
        EXPECT_EQ(read(POKEY_OFFSET_RANDOM), poly17[(131071 - 200 + 114 * line) % 131071]) << line;
    }
    // The frame step wraps the counter without breaking the sequence.
    const uint8_t before = read(POKEY_OFFSET_RANDOM);
    POKEY_AdvanceFrame();
    EXPECT_LT(POKEY_GetRandomCounter(), 131071u);
    EXPECT_EQ(read(POKEY_OFFSET_RANDOM), before);

    // With the 9-bit counter selected, the frame step reduces by 511 instead, so 5000 becomes 401.
    write(POKEY_OFFSET_AUDCTL, 0x80);
    POKEY_SetRandomCounter(5000);
    POKEY_AdvanceFrame();
    EXPECT_EQ(POKEY_GetRandomCounter(), 5000u % 511);
}

TEST_F(PokeyTest, RandomHeldInResetReadsFF)
{
    POKEY_SetRandomCounter(12345);
    write(POKEY_OFFSET_SKCTL, 0x00);
    for (int cycle : {0, 50, 100}) {
        ANTIC_line_cycle = cycle;
        EXPECT_EQ(read(POKEY_OFFSET_RANDOM), 0xFF);
    }
}

TEST_F(PokeyTest, SeedFixesTheRandomCounter)
{
    POKEY_randomSeed = 131071 + 42;
    // SetUp has already initialised with seed 0; a second call is needed for the new seed to
    // count. It is reduced by 131071, which leaves 42.
    POKEY_Init(0, nullptr);
    EXPECT_EQ(POKEY_GetRandomCounter(), 42u);
}

// ---------------------------------------------------------------- keyboard

TEST_F(PokeyTest, HeldKeyIsDeliveredOnce)
{
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_KEY);
    // $3F (A) is all ones in the key bits: it must still differ from "no key".
    int deliveries = 0;
    for (int f = 0; f < 10; f++) {
        // From frame 5 the code changes from 0x3F to 0x7F. Only the SHIFT bit differs, so this
        // must not count as a new key, and KBCODE keeps the value from the first delivery.
        const bool shift = f >= 5;   // SHIFT pressed while the key is held
        frame(shift ? 0x3F | 0x40 : 0x3F, shift);
        if (!(POKEY_IRQST & POKEY_IRQ_KEY)) {
            deliveries++;
            // Each delivery is acknowledged, so a repeat would pull the bit low again and be
            // counted.
            acknowledge(POKEY_IRQ_KEY);
        }
        EXPECT_FALSE(POKEY_SKSTAT & 0x04) << "key down, frame " << f;
    }
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(POKEY_KBCODE, 0x3F);
    EXPECT_FALSE(read(POKEY_OFFSET_SKSTAT) & 0x08) << "SHIFT held";

    frame(-1);
    // Bits 2 and 3 of SKSTAT are active low, for key down and SHIFT, so both read 1 after the
    // release.
    EXPECT_EQ(read(POKEY_OFFSET_SKSTAT) & 0x0C, 0x0C) << "released";
    frame(0x3F);
    EXPECT_FALSE(POKEY_IRQST & POKEY_IRQ_KEY) << "pressed again after a release";
}

TEST_F(PokeyTest, KeyboardOverrunAndDisabledInterrupt)
{
    // Not enabled: KBCODE follows, no interrupt.
    frame(0x12);
    EXPECT_EQ(POKEY_KBCODE, 0x12);
    EXPECT_EQ(POKEY_IRQST, 0xFF);
    EXPECT_EQ(CPU_irqLine, 0);

    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_KEY);
    // A different code counts as a new key even with no release in between.
    frame(0x3F);
    EXPECT_EQ(CPU_irqLine, 1);
    frame(0x15);                  // a new key before the first was serviced
    EXPECT_EQ(POKEY_KBCODE, 0x15);
    EXPECT_FALSE(read(POKEY_OFFSET_SKSTAT) & 0x40) << "overrun";
    // SKREST sets the top three status bits again, which clears the overrun recorded by the read
    // above.
    write(POKEY_OFFSET_SKREST, 0);
    EXPECT_EQ(read(POKEY_OFFSET_SKSTAT) & 0xE0, 0xE0);

    acknowledge(POKEY_IRQ_KEY);
    frame(0x80 | 0x2D);            // CTRL+T
    EXPECT_FALSE(POKEY_IRQST & POKEY_IRQ_KEY);
    EXPECT_EQ(POKEY_KBCODE, 0xAD);
    EXPECT_TRUE(read(POKEY_OFFSET_SKSTAT) & 0x40) << "serviced in time";
}

TEST_F(PokeyTest, BreakIsAnEdge)
{
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_BREAK);
    frame(-5);
    EXPECT_FALSE(POKEY_IRQST & POKEY_IRQ_BREAK);
    EXPECT_EQ(CPU_irqLine, 1);
    acknowledge(POKEY_IRQ_BREAK);
    frame(-5);
    frame(-5);
    EXPECT_TRUE(POKEY_IRQST & POKEY_IRQ_BREAK) << "held BREAK does not repeat";
    // One poll without BREAK arms the edge again; the next -5 then raises a new interrupt.
    frame(-1);
    frame(-5);
    EXPECT_FALSE(POKEY_IRQST & POKEY_IRQ_BREAK);
    EXPECT_EQ(POKEY_KBCODE, 0xFF) << "BREAK is no key code";

    // On the 5200 the top button (the SHIFT state) is BREAK.
    SetUp();
    // This has to follow SetUp, which selects the XL/XE machine.
    Morvante_machineType = MT_5200;
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_BREAK);
    frame(-1, true);
    EXPECT_FALSE(POKEY_IRQST & POKEY_IRQ_BREAK);
    // TearDown does not restore the machine type, so it is put back here.
    Morvante_machineType = MT_XLXE;
}

TEST_F(PokeyTest, QueuedSpaceKeyArrivesWithoutAKey)
{
    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_KEY);
    // The queued key is used up by a single keyboard step, which reports a key down although the
    // host key code says none.
    POKEY_spaceKeyQueued = true;
    frame(-1);
    EXPECT_EQ(POKEY_KBCODE, POKEY_SPACE_KEY);
    EXPECT_FALSE(POKEY_IRQST & POKEY_IRQ_KEY);
    EXPECT_FALSE(POKEY_spaceKeyQueued);
    EXPECT_FALSE(POKEY_SKSTAT & 0x04);
}

// ---------------------------------------------------------------- pots

TEST_F(PokeyTest, PotsSettleOverScanlines)
{
    // Pot 0 stops at 5 and pot 3 at 0, while pot 1 keeps the maximum from SetUp and so shows the
    // raw scan count.
    POKEY_potInput[0] = 5;
    POKEY_potInput[3] = 0;
    write(POKEY_OFFSET_POTGO, 0);
    for (int line = 0; line <= 8; line++) {
        EXPECT_EQ(read(POKEY_OFFSET_POT0), line < 5 ? line : 5) << line;
        // An ALLPOT bit is 1 while its pot is still counting. For pot 0 it clears on the line
        // where the count reaches 5.
        EXPECT_EQ(read(POKEY_OFFSET_ALLPOT) & 0x01, line < 5 ? 1 : 0) << line;
        EXPECT_EQ(read(POKEY_OFFSET_ALLPOT) & 0x08, 0) << "a zero pot is done at once";
        EXPECT_EQ(read(POKEY_OFFSET_POT0 + 1), line) << "no paddle still counting";
        POKEY_AdvanceLine();
    }
    // More lines than a scan lasts, to show that the count stops at the maximum and does not run
    // on or wrap.
    lines(300);
    EXPECT_EQ(POKEY_potScanCounter, POKEY_POT_MAX);
    EXPECT_EQ(read(POKEY_OFFSET_ALLPOT), 0x00);
    EXPECT_EQ(read(POKEY_OFFSET_POT0 + 7), 228);
}

TEST_F(PokeyTest, FastPotScanIsImmediate)
{
    POKEY_potInput[2] = 100;
    write(POKEY_OFFSET_POTGO, 0);
    // Bit 2 of SKCTL selects the fast scan. Setting it finishes the scan that has just begun, with
    // no line step in between.
    write(POKEY_OFFSET_SKCTL, 0x07);
    EXPECT_EQ(read(POKEY_OFFSET_POT0 + 2), 100);
    write(POKEY_OFFSET_POTGO, 0);
    EXPECT_EQ(read(POKEY_OFFSET_POT0 + 2), 100) << "POTGO does not restart a fast scan";
    EXPECT_EQ(read(POKEY_OFFSET_ALLPOT), 0x00);
}

// ---------------------------------------------------------------- serial port

struct SeroutCase {
    const char *name;
    uint8_t audctl, audf3, audf4, skctl;
    bool reachesBus;
};
const SeroutCase SEROUT_CASES[] = {
    {"19200 baud", 0x28, 0x28, 0x00, 0x23, true},
    {"fastest accepted rate", 0x28, 0x08, 0x00, 0x23, true},
    {"ch3 not at 1.79MHz", 0x08, 0x28, 0x00, 0x23, false},
    {"AUDF4 not 0", 0x28, 0x28, 0x01, 0x23, false},
    {"rate the bus does not know", 0x28, 0x27, 0x00, 0x23, false},
    {"serial mode not async out", 0x28, 0x28, 0x00, 0x13, false},
};

TEST_F(PokeyTest, SeroutReachesTheBusOnlyAtAcceptedRates)
{
    for (const auto &c : SEROUT_CASES) {
        SCOPED_TRACE(c.name);
        SetUp();
        write(POKEY_OFFSET_AUDCTL, c.audctl);
        write(POKEY_OFFSET_AUDF3, c.audf3);
        write(POKEY_OFFSET_AUDF4, c.audf4);
        write(POKEY_OFFSET_SKCTL, c.skctl);
        write(POKEY_OFFSET_IRQEN, POKEY_IRQ_SEROUT_NEEDED | POKEY_IRQ_SEROUT_DONE);
        // A whole command frame for drive 1 (switched on): a drive schedules
        // its acknowledgement only when the bytes arrive.
        SIO_status[0] = SIO_NO_DISK;
        SIO_CommandLine(true);
        // Cleared before the frame is sent, so a nonzero delay afterwards can only come from the
        // drive's answer.
        POKEY_serialInDelay = 0;
        // The last byte is the checksum of the four before it: 0x31 + 0x53 = 0x84. A wrong sum
        // would spoil the rows that expect an acknowledgement.
        for (uint8_t b : {0x31, 0x53, 0x00, 0x00, 0x84})
            write(POKEY_OFFSET_SEROUT, b);
        SIO_CommandLine(false);
        EXPECT_EQ(POKEY_serialInDelay != 0, c.reachesBus);
        // The sound hook hears all five bytes even when the bus gets none of them.
        EXPECT_EQ(serialSounds.size(), 5u);
        EXPECT_EQ(serialSounds.back(), std::make_pair(1, 0x84));

        // The output interrupts come in every case: needed after 8 lines,
        // finished after 15.
        POKEY_serialInDelay = 0;
        lines(7);
        EXPECT_EQ(POKEY_IRQST, 0xFF);
        lines(1);
        EXPECT_EQ(POKEY_IRQST, 0xFF & ~POKEY_IRQ_SEROUT_NEEDED);
        lines(6);
        EXPECT_TRUE(POKEY_IRQST & POKEY_IRQ_SEROUT_DONE);
        lines(1);
        EXPECT_FALSE(POKEY_IRQST & POKEY_IRQ_SEROUT_DONE);
    }
}

TEST_F(PokeyTest, TransmissionFinishedIsShownEvenWhenMasked)
{
    // IRQEN is still 0. The output-needed interrupt also falls due within these 15 lines, but
    // being masked it leaves no trace in IRQST.
    write(POKEY_OFFSET_SEROUT, 0x00);
    lines(15);
    EXPECT_EQ(POKEY_IRQST, 0xFF & ~POKEY_IRQ_SEROUT_DONE);
    EXPECT_EQ(CPU_irqLine, 0);
}

TEST_F(PokeyTest, SerialInputDeliveryAndOverrun)
{
    // Masked: the byte is not fetched and nothing is pending.
    POKEY_serialInDelay = 2;
    lines(2);
    EXPECT_EQ(POKEY_IRQST, 0xFF);
    EXPECT_EQ(CPU_irqLine, 0);

    write(POKEY_OFFSET_IRQEN, POKEY_IRQ_SERIN);
    POKEY_serialInDelay = 3;
    lines(2);
    EXPECT_EQ(POKEY_IRQST, 0xFF);
    lines(1);
    EXPECT_EQ(POKEY_IRQST, 0xFF & ~POKEY_IRQ_SERIN);
    EXPECT_EQ(CPU_irqLine, 1);

    // A second byte before the first was taken is an overrun.
    POKEY_serialInDelay = 1;
    lines(1);
    EXPECT_FALSE(read(POKEY_OFFSET_SKSTAT) & 0x20);

    serialSounds.clear();
    (void)read(POKEY_OFFSET_SERIN);
    ASSERT_EQ(serialSounds.size(), 1u);
    EXPECT_EQ(serialSounds[0].first, 0);
}

TEST_F(PokeyTest, SkstatDataInBitComesFromTheCassette)
{
    // No tape playing: the line idles at mark.
    POKEY_SKSTAT = 0x00;
    EXPECT_EQ(read(POKEY_OFFSET_SKSTAT), 0x10);
}

// ---------------------------------------------------------------- decoding

TEST_F(PokeyTest, StereoDecoding)
{
    // Stereo off: $D21x mirrors $D20x.
    POKEY_WriteRegister(0xD210, 0x42);
    EXPECT_EQ(POKEY_AUDF[0], 0x42);
    EXPECT_EQ(soundWrites.back(), (SoundWrite{0, 0, 0x42}));
    POKEY_keyCode = 0x21;
    POKEY_KeyboardStep();
    EXPECT_EQ(POKEY_ReadRegister(0xD219), 0x21);

    // Stereo on: the second chip takes $D210-$D219 and reads as 0.
    POKEY_enableStereo = true;
    soundWrites.clear();
    // Second-chip registers land four entries further on: $D210 in AUDF[4] and $D213, which is
    // AUDC2, in AUDC[5]. Setting bit 0 of its AUDCTL changes its own base period to 114 and leaves
    // the first chip at 28.
    POKEY_WriteRegister(0xD210, 0x11);
    POKEY_WriteRegister(0xD213, 0x22);
    POKEY_WriteRegister(0xD218, 0x01);
    POKEY_WriteRegister(0xD219, 0x00);
    POKEY_WriteRegister(0xD21E, 0xFF);   // no IRQEN on the second chip
    EXPECT_EQ(POKEY_AUDF[0], 0x42);
    EXPECT_EQ(POKEY_AUDF[4], 0x11);
    EXPECT_EQ(POKEY_AUDC[5], 0x22);
    EXPECT_EQ(POKEY_AUDCTL[1], 0x01);
    EXPECT_EQ(POKEY_basePeriod[1], 114);
    EXPECT_EQ(POKEY_basePeriod[0], 28);
    EXPECT_EQ(POKEY_IRQEN, 0);
    const std::vector<SoundWrite> expected = {{1, 0, 0x11}, {1, 3, 0x22}, {1, 8, 0x01}, {1, 9, 0x00}};
    EXPECT_EQ(soundWrites, expected);
    for (uint16_t a = 0xD210; a <= 0xD21F; a++)
        EXPECT_EQ(POKEY_ReadRegister(a), 0) << std::hex << a;
    EXPECT_EQ(POKEY_ReadRegister(0xD209), 0x21);

    // The 5200's pages decode the same way.
    POKEY_enableStereo = false;
    POKEY_WriteRegister(0xE806, 0x33);
    EXPECT_EQ(POKEY_AUDF[3], 0x33);
}

TEST_F(PokeyTest, OnlySoundRegistersReachTheSynthesiser)
{
    for (int reg = 0; reg < 16; reg++)
        write(reg, static_cast<uint8_t>(reg + 0x10));
    // An ASSERT, because the loop below would index past the end of a shorter recording.
    ASSERT_EQ(soundWrites.size(), 10u);
    for (int reg = 0; reg < 10; reg++)
        EXPECT_EQ(soundWrites[reg], (SoundWrite{0, reg, reg + 0x10}));
    EXPECT_EQ(read(11), 0xFF);
    EXPECT_EQ(read(12), 0xFF);
}

// ---------------------------------------------------------------- state

TEST_F(PokeyTest, StateRoundTrip)
{
    write(POKEY_OFFSET_AUDCTL, 0x51);
    for (int ch = 0; ch < 4; ch++) {
        write(2 * ch, static_cast<uint8_t>(0x10 + ch));
        write(2 * ch + 1, static_cast<uint8_t>(0xA0 + ch));
    }
    write(POKEY_OFFSET_SKCTL, 0x13);
    write(POKEY_OFFSET_IRQEN, 0xC3);
    frame(0x2A);
    write(POKEY_OFFSET_STIMER, 0);
    // Three lines after STIMER the counters differ from the periods, so a load that merely
    // refilled them would be noticed.
    lines(3);
    POKEY_serialInDelay = 17;
    POKEY_serialOutNeededDelay = 5;
    POKEY_serialOutFinishedDelay = 9;
    const int counters[4] = {POKEY_timerCounter[0], POKEY_timerCounter[1], POKEY_timerCounter[2],
                             POKEY_timerCounter[3]};
    const int periods[4] = {POKEY_timerPeriod[0], POKEY_timerPeriod[1], POKEY_timerPeriod[2],
                            POKEY_timerPeriod[3]};
    const uint8_t irqst = POKEY_IRQST;

    StateIo out(StateIo::Dir::Save);
    // The section is 69 bytes long: 4 + 20 + 9 + 36. A change to its layout has to change this sum
    // too.
    POKEY_SaveState(out);
    // 4 bytes, 5 ints, 9 bytes, 9 ints.
    EXPECT_EQ(out.data().size(), 4u + 5 * 4 + 9 + 9 * 4);

    // Starting from a fresh chip proves that the values checked below come out of the saved
    // section.
    POKEY_Init(0, nullptr);
    soundWrites.clear();
    StateIo in(StateIo::Dir::Load, out.data());
    POKEY_LoadState(in);
    ASSERT_FALSE(in.failed());

    EXPECT_EQ(POKEY_KBCODE, 0x2A);
    EXPECT_EQ(POKEY_IRQST, irqst);
    EXPECT_EQ(POKEY_IRQEN, 0xC3);
    EXPECT_EQ(POKEY_SKCTL, 0x13);
    EXPECT_EQ(POKEY_serialInDelay, 17);
    EXPECT_EQ(POKEY_serialOutNeededDelay, 5);
    EXPECT_EQ(POKEY_serialOutFinishedDelay, 9);
    EXPECT_EQ(POKEY_AUDCTL[0], 0x51);
    EXPECT_EQ(POKEY_basePeriod[0], 114);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(POKEY_timerCounter[i], counters[i]) << i;
        EXPECT_EQ(POKEY_timerPeriod[i], periods[i]) << i;
    }
    // The synthesiser hears the registers again, channel by channel, AUDCTL last.
    const std::vector<SoundWrite> replay = {{0, 0, 0x10}, {0, 1, 0xA0}, {0, 2, 0x11}, {0, 3, 0xA1},
                                            {0, 4, 0x12}, {0, 5, 0xA2}, {0, 6, 0x13}, {0, 7, 0xA3},
                                            {0, 8, 0x51}};
    EXPECT_EQ(soundWrites, replay);
}

TEST_F(PokeyTest, DamagedStateIsClampedOrRefused)
{
    StateIo out(StateIo::Dir::Save);
    // Saving writes these values as they are; the checks belong to the load. The base period is
    // taken from AUDCTL, which is 0 here, so 77 becomes 28.
    POKEY_serialInDelay = -40;
    POKEY_timerCounter[0] = -1000;
    POKEY_timerPeriod[1] = -5;
    POKEY_basePeriod[0] = 77;
    POKEY_SaveState(out);

    POKEY_Init(0, nullptr);
    StateIo in(StateIo::Dir::Load, out.data());
    POKEY_LoadState(in);
    EXPECT_EQ(POKEY_serialInDelay, 0);
    EXPECT_GE(POKEY_timerCounter[0], 0);
    EXPECT_GE(POKEY_timerPeriod[1], 0);
    EXPECT_EQ(POKEY_basePeriod[0], 28);

    // A truncated section is an error, not a read past its end.
    std::vector<uint8_t> shortData(out.data().begin(), out.data().begin() + 20);
    StateIo cut(StateIo::Dir::Load, shortData);
    POKEY_LoadState(cut);
    EXPECT_TRUE(cut.failed());
}

} // namespace
