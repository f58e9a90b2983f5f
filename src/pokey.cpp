// POKEY: register side of the chip. Timers are resolved to a scanline, the
// polynomial counters to a CPU cycle.
#include "pokey.h"

#include <ctime>

#include "antic.h"
#include "atari.h"
#include "cassette.h"
#include "controller.h"
#include "cpu.h"
#include "host.h"
#include "sio.h"
#include "state.h"

uint8_t POKEY_AUDF[2 * POKEY_CHANNELS];
uint8_t POKEY_AUDC[2 * POKEY_CHANNELS];
uint8_t POKEY_AUDCTL[2];
uint8_t POKEY_KBCODE = 0xFF;
uint8_t POKEY_IRQEN;
uint8_t POKEY_IRQST = 0xFF;
uint8_t POKEY_SKCTL;
uint8_t POKEY_SKSTAT = 0xFF;
uint8_t POKEY_SERIN;
bool POKEY_enableStereo;

// CPU cycles per tick of the slow audio clock, 28 or 114 depending on AUDCTL bit 0, one entry per
// chip.
int POKEY_basePeriod[2] = {28, 28};
int POKEY_timerPeriod[POKEY_CHANNELS];
int POKEY_timerCounter[POKEY_CHANNELS];
int POKEY_serialInDelay;
int POKEY_serialOutNeededDelay;
int POKEY_serialOutFinishedDelay;
int POKEY_potScanCounter;
// Position in the polynomial sequence, in CPU cycles, as of the start of the current line;
// readRandom adds the cycle within the line.
int POKEY_randomCounter;

int POKEY_keyCode = -1;
bool POKEY_keyShift;
uint8_t POKEY_potInput[POKEY_POT_LINES] = {228, 228, 228, 228, 228, 228, 228, 228};
bool POKEY_spaceKeyQueued;
long long POKEY_randomSeed = -1;

uint8_t POKEY_poly9[POKEY_POLY9_SIZE];
uint8_t POKEY_poly17[POKEY_POLY17_SIZE];

namespace {

// SKCTL bits.
constexpr uint8_t SKCTL_FAST_POTS = 0x04;
constexpr uint8_t SKCTL_SERIAL_MODE = 0x70;
constexpr uint8_t SKCTL_SERIAL_ASYNC_OUT = 0x20;   // bits 6-4 = 010: clock out by channel 4

// SKSTAT bits (0 = condition true).
constexpr uint8_t SKSTAT_FRAME_ERRORS = 0xE0;
constexpr uint8_t SKSTAT_KEY_OVERRUN = 0x40;
constexpr uint8_t SKSTAT_SERIN_OVERRUN = 0x20;
constexpr uint8_t SKSTAT_DATA_IN = 0x10;
constexpr uint8_t SKSTAT_SHIFT = 0x08;
constexpr uint8_t SKSTAT_KEY_DOWN = 0x04;

constexpr int BASE_64KHZ = 28;
constexpr int BASE_15KHZ = 114;
// Scanlines from a SEROUT write to the two output interrupts: the request for another byte comes
// first, the end of transmission 7 lines later.
constexpr int SEROUT_NEEDED_LINES = 8;
constexpr int SEROUT_FINISHED_LINES = 15;
constexpr int BREAK_KEY = -5;

// AUDF3 values of the baud rates the SIO bus answers to (channels 3+4 joined
// at 1.79 MHz, AUDF4 = 0).
constexpr uint8_t SIO_BAUD_AUDF3[] = {0x28, 0x10, 0x0A, 0x08};

// The timers: slot, IRQEN/IRQST bit. Channel 3 has none.
struct TimerRow {
    int slot;
    uint8_t irq;
};
constexpr TimerRow TIMERS[] = {
    {0, POKEY_IRQ_TIMER1},
    {1, POKEY_IRQ_TIMER2},
    {3, POKEY_IRQ_TIMER4},
};

// Keyboard memory from one frame to the next, used to tell a new press from a held key. A lastKey
// of -1 means no key was down.
struct PokeyLocals {
    int lastKey = -1;
    bool breakWasDown = false;
};
PokeyLocals s;

void buildPolynomials()
{
    // The shift register starts with all bits set, because a zero state would feed back zeros for
    // good. Each entry is one step further on, so an index is directly a cycle position.
    unsigned state9 = 0x1FF;
    for (auto &entry : POKEY_poly9) {
        entry = static_cast<uint8_t>(state9 >> 1);
        unsigned bit = (state9 ^ (state9 >> 5)) & 1;
        state9 = (state9 >> 1) | (bit << 8);
    }
    unsigned state17 = 0x1FFFF;
    // Here entries are eight steps apart, so consecutive bytes hold consecutive bits of the
    // sequence, lowest bit first. The table runs one byte past the last start position because
    // readRandom also reads the following byte.
    for (auto &entry : POKEY_poly17) {
        entry = static_cast<uint8_t>(state17 >> 9);
        for (int step = 0; step < 8; step++) {
            unsigned bit = (state17 ^ (state17 >> 5)) & 1;
            state17 = (state17 >> 1) | (bit << 16);
        }
    }
}

// POKEY_AdvanceLine can fire a timer at most once per line, so shorter periods are raised to 114
// cycles.
int atLeastOneLine(int period) { return period < POKEY_MIN_PERIOD ? POKEY_MIN_PERIOD : period; }

// The periods of the timers of chip 0 from AUDF and AUDCTL.
void updatePeriod1()
{
    const uint8_t ctl = POKEY_AUDCTL[0];
    const int f1 = POKEY_AUDF[0];
    // With AUDF1 = 10 the slow clock gives 28 * 11 = 308 cycles. The fast clock gives 14, which is
    // raised to 114.
    POKEY_timerPeriod[0] = atLeastOneLine(ctl & AUDCTL_CH1_FAST ? f1 + 4 : POKEY_basePeriod[0] * (f1 + 1));
}

// The upper timer of a pair (channel 2 or 4): alone, or joined with the
// lower one into a 16-bit counter, which on the fast clock counts 7 extra.
void updateUpperPeriod(int upper, uint8_t joinBit, uint8_t fastBit)
{
    // upper must be 1 or 3, as the low byte comes from the channel below it. The fast bit counts
    // only when the pair is joined: high 4 and low 0 then give 1024 + 7 = 1031 cycles.
    const uint8_t ctl = POKEY_AUDCTL[0];
    const int low = POKEY_AUDF[upper - 1], high = POKEY_AUDF[upper];
    int period;
    if (ctl & joinBit)
        period = ctl & fastBit ? high * 256 + low + 7 : POKEY_basePeriod[0] * (high * 256 + low + 1);
    else
        period = POKEY_basePeriod[0] * (high + 1);
    POKEY_timerPeriod[upper] = atLeastOneLine(period);
}

void updatePeriod2() { updateUpperPeriod(1, AUDCTL_JOIN12, AUDCTL_CH1_FAST); }
void updatePeriod4() { updateUpperPeriod(3, AUDCTL_JOIN34, AUDCTL_CH3_FAST); }

// Status bits are active low, so pending means cleared. IRQEN is not checked here; callers must do
// that first.
void raiseIrq(uint8_t bit)
{
    POKEY_IRQST &= static_cast<uint8_t>(~bit);
    CPU_irqLine = 1;
}

bool sioAcceptsRate()
{
    // Both bits must be set, hence the comparison with the full mask rather than a test for
    // nonzero.
    if ((POKEY_AUDCTL[0] & (AUDCTL_JOIN34 | AUDCTL_CH3_FAST)) != (AUDCTL_JOIN34 | AUDCTL_CH3_FAST) || POKEY_AUDF[3] != 0)
        return false;
    for (uint8_t f3 : SIO_BAUD_AUDF3)
        if (POKEY_AUDF[2] == f3)
            return true;
    return false;
}

// The byte reaches the SIO bus only in the matching serial mode and at a known rate, but the
// interrupts and the sound hook follow in either case, so a program waiting for them does not
// hang. A second write restarts both delays.
void writeSerout(uint8_t value)
{
    if ((POKEY_SKCTL & SKCTL_SERIAL_MODE) == SKCTL_SERIAL_ASYNC_OUT && sioAcceptsRate())
        SIO_SerialOut(value);
    // Marks the transmission as unfinished until the finished delay runs out in POKEY_AdvanceLine.
    POKEY_IRQST |= POKEY_IRQ_SEROUT_DONE;
    POKEY_serialOutNeededDelay = SEROUT_NEEDED_LINES;
    POKEY_serialOutFinishedDelay = SEROUT_FINISHED_LINES;
    Host_SoundSerial(1, value);
}

// Writing 0x40, for example, sets the status bits in 0xB7: everything but the key bit, which stays
// enabled, and the transmission-finished bit.
void writeIrqen(uint8_t value)
{
    // Disabling an interrupt releases its status bit; the transmission-finished
    // bit follows the serial line, not the mask.
    POKEY_IRQST |= static_cast<uint8_t>(~value & ~POKEY_IRQ_SEROUT_DONE);
    POKEY_IRQEN = value;
    if (value & POKEY_IRQ_SERIN) {
        // Enabling serial input picks up a tape byte that is on its way. A result of 0 or less
        // leaves a delay set by another source untouched.
        int lines = CASSETTE_TimeToNextByte();
        if (lines > 0)
            POKEY_serialInDelay = lines;
    }
    // The line is shared: it drops only when nothing enabled is pending here.
    if ((POKEY_IRQEN & ~POKEY_IRQST) == 0)
        CPU_irqLine = 0;
}

// The second chip has sound registers only; other writes are dropped and its timer periods are not
// computed. Even registers are AUDF and odd ones AUDC, so register 5 is channel 2 and lands in
// POKEY_AUDC[6].
void writeSecondChip(int reg, uint8_t value)
{
    if (reg < POKEY_OFFSET_AUDCTL) {
        const int channel = reg >> 1;
        if (reg & 1)
            POKEY_AUDC[POKEY_CHANNELS + channel] = value;
        else
            POKEY_AUDF[POKEY_CHANNELS + channel] = value;
        Host_SoundRegister(1, reg, value);
    } else if (reg == POKEY_OFFSET_AUDCTL) {
        POKEY_AUDCTL[1] = value;
        POKEY_basePeriod[1] = value & AUDCTL_CLOCK15 ? BASE_15KHZ : BASE_64KHZ;
        Host_SoundRegister(1, reg, value);
    } else if (reg == POKEY_OFFSET_STIMER) {
        Host_SoundRegister(1, reg, value);
    }
}

uint8_t readRandom()
{
    if ((POKEY_SKCTL & 0x03) == 0)
        return 0xFF;   // the polynomial counters are held in reset
    // Unsigned addition, so that a large counter wraps instead of overflowing.
    uint32_t c = static_cast<uint32_t>(POKEY_randomCounter) + static_cast<uint32_t>(ANTIC_line_cycle);
    if (POKEY_AUDCTL[0] & AUDCTL_POLY9)
        return POKEY_poly9[c % POKEY_POLY9_SIZE];
    c %= POKEY_POLY17_PERIOD;
    // Joins eight bits from any bit position. For c = 13, byte is 1 and shift is 5: the top three
    // bits of entry 1 become the low bits, and entry 2 supplies the other five. With shift 0 the
    // second term falls outside the byte.
    const unsigned byte = c >> 3, shift = c & 7;
    return static_cast<uint8_t>((POKEY_poly17[byte] >> shift) | (POKEY_poly17[byte + 1] << (8 - shift)));
}

// A bit drops to 0 once the scan counter has reached that pot's value. A line at 228 drops only
// when the counter saturates.
uint8_t readAllpot()
{
    uint8_t result = 0xFF;
    for (int i = 0; i < POKEY_POT_LINES; i++)
        if (POKEY_potInput[i] <= POKEY_potScanCounter)
            result &= static_cast<uint8_t>(~(1 << i));
    return result;
}

// Counts a scanline delay down; true on the line it runs out.
bool expires(int &delay) { return delay > 0 && --delay == 0; }

template <class T> T clamp(T v, T lo, T hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

// Takes no switches, so the argument count is returned as it came.
int POKEY_Init(int argc, char **)
{
    POKEY_ColdReset();
    return argc;
}

// The stereo setting and the random seed are configuration and survive the reset.
void POKEY_ColdReset()
{
    for (auto &v : POKEY_AUDF)
        v = 0;
    for (auto &v : POKEY_AUDC)
        v = 0;
    POKEY_AUDCTL[0] = POKEY_AUDCTL[1] = 0;
    POKEY_KBCODE = 0xFF;
    POKEY_IRQEN = 0;
    POKEY_IRQST = 0xFF;
    POKEY_SKCTL = 0;
    POKEY_SKSTAT = 0xFF;
    POKEY_SERIN = 0;
    POKEY_basePeriod[0] = POKEY_basePeriod[1] = BASE_64KHZ;
    // A period of 0 means not yet computed; POKEY_AdvanceLine copes with it until the first AUDF
    // or AUDCTL write.
    for (int i = 0; i < POKEY_CHANNELS; i++)
        POKEY_timerPeriod[i] = POKEY_timerCounter[i] = 0;
    POKEY_serialInDelay = POKEY_serialOutNeededDelay = POKEY_serialOutFinishedDelay = 0;
    POKEY_potScanCounter = 0;
    s = PokeyLocals{};
    POKEY_keyCode = -1;
    POKEY_keyShift = false;
    for (auto &pot : POKEY_potInput)
        pot = POKEY_POT_MAX;
    POKEY_spaceKeyQueued = false;
    // The tables are constant once built, so later resets reuse them.
    static bool polynomialsBuilt = false;
    if (!polynomialsBuilt) {
        buildPolynomials();
        polynomialsBuilt = true;
    }
    const long long seed = POKEY_randomSeed >= 0 ? POKEY_randomSeed : static_cast<long long>(std::time(nullptr));
    // The unsigned remainder puts the start within one period, 0 to 131070, whatever the size of
    // the seed.
    POKEY_randomCounter = static_cast<int>(static_cast<unsigned long long>(seed) % POKEY_POLY17_PERIOD);
}

uint8_t POKEY_ReadRegister(uint16_t address)
{
    if (POKEY_enableStereo && (address & 0x10))
        return 0;   // the second chip has no readable registers
    const int reg = address & 0x0F;
    switch (reg) {
    case POKEY_OFFSET_ALLPOT:
        return readAllpot();
    case POKEY_OFFSET_KBCODE:
        return POKEY_KBCODE;
    case POKEY_OFFSET_RANDOM:
        return readRandom();
    case POKEY_OFFSET_SERIN:
        // The read is reported to the sound hook but does not clear the latch, so reading again
        // returns the same byte.
        Host_SoundSerial(0, POKEY_SERIN);
        return POKEY_SERIN;
    case POKEY_OFFSET_IRQST:
        return POKEY_IRQST;
    case POKEY_OFFSET_SKSTAT:
        // The data-in bit comes from the tape signal at this moment; the stored copy of bit 4 is
        // masked out.
        return static_cast<uint8_t>((POKEY_SKSTAT & ~SKSTAT_DATA_IN) | (CASSETTE_InputBit() ? SKSTAT_DATA_IN : 0));
    default:
        // A pot reads as the scan counter until the scan reaches its value, and then stays at that
        // value.
        if (reg < POKEY_POT_LINES)
            return static_cast<uint8_t>(POKEY_potInput[reg] < POKEY_potScanCounter ? POKEY_potInput[reg]
                                                                                   : POKEY_potScanCounter);
        return 0xFF;   // 11 and 12 have no read function
    }
}

// Cases that end in break go on to the sound hook at the bottom; those that return are not sound
// registers.
void POKEY_WriteRegister(uint16_t address, uint8_t value)
{
    if (POKEY_enableStereo && (address & 0x10)) {
        writeSecondChip(address & 0x0F, value);
        return;
    }
    const int reg = address & 0x0F;
    switch (reg) {
    case POKEY_OFFSET_AUDF1:
        POKEY_AUDF[0] = value;
        updatePeriod1();
        // AUDF1 is the low byte of the joined pair, so channel 2's period depends on it too.
        if (POKEY_AUDCTL[0] & AUDCTL_JOIN12)
            updatePeriod2();
        break;
    case POKEY_OFFSET_AUDF2:
        POKEY_AUDF[1] = value;
        updatePeriod2();
        break;
    case POKEY_OFFSET_AUDF3:
        POKEY_AUDF[2] = value;
        // Channel 3 has no timer of its own; its AUDF matters here just as the low byte of channel
        // 4.
        if (POKEY_AUDCTL[0] & AUDCTL_JOIN34)
            updatePeriod4();
        break;
    case POKEY_OFFSET_AUDF4:
        POKEY_AUDF[3] = value;
        updatePeriod4();
        break;
    case POKEY_OFFSET_AUDC1:
    case POKEY_OFFSET_AUDC2:
    case POKEY_OFFSET_AUDC3:
    case POKEY_OFFSET_AUDC4:
        POKEY_AUDC[reg >> 1] = value;
        break;
    case POKEY_OFFSET_AUDCTL:
        POKEY_AUDCTL[0] = value;
        // The base period must be set before the updates below, which multiply by it. AUDCTL also
        // holds the join and fast bits, so the three timers are all recomputed.
        POKEY_basePeriod[0] = value & AUDCTL_CLOCK15 ? BASE_15KHZ : BASE_64KHZ;
        updatePeriod1();
        updatePeriod2();
        updatePeriod4();
        break;
    case POKEY_OFFSET_STIMER:
        // Restarts the timers with full periods. A plain AUDF write changes the period but leaves
        // the running count alone until it next expires.
        for (const auto &t : TIMERS)
            POKEY_timerCounter[t.slot] = POKEY_timerPeriod[t.slot];
        break;
    case POKEY_OFFSET_SKREST:
        POKEY_SKSTAT |= SKSTAT_FRAME_ERRORS;
        return;
    case POKEY_OFFSET_POTGO:
        // In fast mode the scan is already complete, set to its maximum by the SKCTL write, so
        // POTGO does not restart it.
        if (!(POKEY_SKCTL & SKCTL_FAST_POTS))
            POKEY_potScanCounter = 0;
        return;
    case POKEY_OFFSET_SEROUT:
        writeSerout(value);
        return;
    case POKEY_OFFSET_IRQEN:
        writeIrqen(value);
        return;
    case POKEY_OFFSET_SKCTL:
        POKEY_SKCTL = value;
        if (value & SKCTL_FAST_POTS)
            POKEY_potScanCounter = POKEY_POT_MAX;
        return;
    default:
        return;   // 12 has no write function
    }
    // Registers 0-9 are the sound registers.
    Host_SoundRegister(0, reg, value);
}

void POKEY_AdvanceLine()
{
    Host_SoundLine();
    CONTROLLER_UpdateLine();

    if (POKEY_potScanCounter < POKEY_POT_MAX)
        POKEY_potScanCounter++;
    // Grows without reduction during a frame; POKEY_AdvanceFrame brings it back into range.
    POKEY_randomCounter = static_cast<int>(static_cast<uint32_t>(POKEY_randomCounter) + ANTIC_LINE_CYCLES);

    if (!Morvante_sioPatch)
        CASSETTE_LineStep();

    // expires comes first so that the delay counts down even with the interrupt disabled. In that
    // case the byte is not fetched when its time comes.
    if (expires(POKEY_serialInDelay) && (POKEY_IRQEN & POKEY_IRQ_SERIN)) {
        // A set status bit means the last interrupt was acknowledged. If it is still pending,
        // SERIN keeps the old byte, the new one is not fetched, and the overrun is flagged
        // instead.
        if (POKEY_IRQST & POKEY_IRQ_SERIN) {
            POKEY_IRQST &= static_cast<uint8_t>(~POKEY_IRQ_SERIN);
            POKEY_SERIN = SIO_SerialIn();
        } else {
            POKEY_SKSTAT &= static_cast<uint8_t>(~SKSTAT_SERIN_OVERRUN);   // previous byte not taken
        }
        CPU_irqLine = 1;
    }
    if (expires(POKEY_serialOutNeededDelay) && (POKEY_IRQEN & POKEY_IRQ_SEROUT_NEEDED))
        raiseIrq(POKEY_IRQ_SEROUT_NEEDED);
    if (expires(POKEY_serialOutFinishedDelay)) {
        // The status bit shows the end of transmission even with the interrupt disabled; only the
        // CPU line depends on IRQEN.
        POKEY_IRQST &= static_cast<uint8_t>(~POKEY_IRQ_SEROUT_DONE);
        if (POKEY_IRQEN & POKEY_IRQ_SEROUT_DONE)
            CPU_irqLine = 1;
    }

    for (const auto &t : TIMERS) {
        int &counter = POKEY_timerCounter[t.slot];
        counter -= ANTIC_LINE_CYCLES;
        if (counter >= 0)
            continue;
        // Adding the period instead of reloading it carries the remainder over, so the average
        // rate stays right. Period 308 starting from 0 goes to 194 and fires, then 80, then -34
        // which becomes 274 and fires again: the gaps vary between two and three lines.
        counter += POKEY_timerPeriod[t.slot];
        // Before the first AUDF or AUDCTL write the period is still 0; the
        // timer then fires every line, as with the minimum period, and the
        // counter must not run away below zero.
        if (counter < 0)
            counter = 0;
        if (POKEY_IRQEN & t.irq)
            raiseIrq(t.irq);
    }
}

void POKEY_AdvanceFrame()
{
    // Must be the period readRandom uses for the same AUDCTL bit; reducing by it leaves the RANDOM
    // sequence where it was and stops the counter from growing without limit.
    const uint32_t period = POKEY_AUDCTL[0] & AUDCTL_POLY9 ? POKEY_POLY9_SIZE : POKEY_POLY17_PERIOD;
    POKEY_randomCounter = static_cast<int>(static_cast<uint32_t>(POKEY_randomCounter) % period);
}

void POKEY_KeyboardStep()
{
    const bool breakDown = Morvante_machineType == MT_5200 ? POKEY_keyShift : POKEY_keyCode == BREAK_KEY;
    // Only the change from up to down raises the interrupt, so holding BREAK does not repeat it
    // every frame.
    if (breakDown && !s.breakWasDown && (POKEY_IRQEN & POKEY_IRQ_BREAK))
        raiseIrq(POKEY_IRQ_BREAK);
    s.breakWasDown = breakDown;

    // Both bits are first set to "not pressed" and then cleared as the state requires, so a
    // release needs no code of its own.
    POKEY_SKSTAT |= SKSTAT_SHIFT | SKSTAT_KEY_DOWN;
    if (POKEY_keyShift)
        POKEY_SKSTAT &= static_cast<uint8_t>(~SKSTAT_SHIFT);

    int key = POKEY_keyCode;
    // BREAK is negative as well, so it counts as no key here. The queued SPACE waits until no real
    // key is held.
    if (key < 0) {
        if (!POKEY_spaceKeyQueued) {
            // Forgetting the key on release lets the same key count as new when it is pressed
            // again.
            s.lastKey = -1;
            return;
        }
        key = POKEY_SPACE_KEY;
        POKEY_spaceKeyQueued = false;
    }
    // Keeps the code to one byte, so the upper bits of a lastKey of -1 differ from it in the
    // comparison below. Going from 0x21 to 0x61 changes bit 6 alone and is not a new key.
    key &= 0xFF;
    POKEY_SKSTAT &= static_cast<uint8_t>(~SKSTAT_KEY_DOWN);

    // SHIFT and CTRL alone do not make a new key; "no key" differs from every key.
    if (((key ^ s.lastKey) & ~0xC0) == 0)
        return;
    s.lastKey = key;
    // The code is latched even when the interrupt is disabled or the previous key is still
    // pending.
    POKEY_KBCODE = static_cast<uint8_t>(key);
    if (POKEY_IRQEN & POKEY_IRQ_KEY) {
        if (POKEY_IRQST & POKEY_IRQ_KEY)
            raiseIrq(POKEY_IRQ_KEY);
        else
            POKEY_SKSTAT &= static_cast<uint8_t>(~SKSTAT_KEY_OVERRUN);   // previous key not serviced
    }
}

uint8_t POKEY_GetAudf3() { return POKEY_AUDF[2]; }

uint32_t POKEY_GetRandomCounter() { return static_cast<uint32_t>(POKEY_randomCounter); }
void POKEY_SetRandomCounter(uint32_t value) { POKEY_randomCounter = static_cast<int>(value); }

namespace {

// Re-issues the sound registers just read, so that the synthesiser follows;
// the timers read afterwards replace what these writes computed.
void replaySoundRegisters()
{
    // These addresses have bit 4 clear, so the writes reach the first chip even in stereo. AUDCTL
    // goes last, when the AUDF values are in place, and recomputes the periods once more.
    for (int ch = 0; ch < POKEY_CHANNELS; ch++) {
        POKEY_WriteRegister(static_cast<uint16_t>(0xD200 + 2 * ch), POKEY_AUDF[ch]);
        POKEY_WriteRegister(static_cast<uint16_t>(0xD201 + 2 * ch), POKEY_AUDC[ch]);
    }
    POKEY_WriteRegister(0xD200 + POKEY_OFFSET_AUDCTL, POKEY_AUDCTL[0]);
}

// Longest timer period: 16 bits at the 15 kHz clock.
constexpr int MAX_PERIOD = BASE_15KHZ * 65536;

// One list serves both directions, so the order of calls is the file layout and must not change.
void syncState(StateIo &io)
{
    io.byte(POKEY_KBCODE);
    io.byte(POKEY_IRQST);
    io.byte(POKEY_IRQEN);
    io.byte(POKEY_SKCTL);
    // Two integer slots are kept in the layout without a use: written as 0, and discarded on
    // loading. The variable is cleared in between so that nothing from the first carries into the
    // second.
    int unused = 0;
    io.integer(unused);
    unused = 0;
    io.integer(unused);
    io.integer(POKEY_serialInDelay);
    io.integer(POKEY_serialOutNeededDelay);
    io.integer(POKEY_serialOutFinishedDelay);
    io.bytes(POKEY_AUDF, POKEY_CHANNELS);
    io.bytes(POKEY_AUDC, POKEY_CHANNELS);
    io.byte(POKEY_AUDCTL[0]);
    if (io.loading() && !io.failed())
        replaySoundRegisters();
    for (int &counter : POKEY_timerCounter)
        io.integer(counter);
    for (int &period : POKEY_timerPeriod)
        io.integer(period);
    io.integer(POKEY_basePeriod[0]);
}

} // namespace

void POKEY_SaveState(StateIo &io) { syncState(io); }

void POKEY_LoadState(StateIo &io)
{
    syncState(io);
    // A damaged file must not leave counters that never count down or run away.
    POKEY_serialInDelay = clamp(POKEY_serialInDelay, 0, MAX_PERIOD);
    POKEY_serialOutNeededDelay = clamp(POKEY_serialOutNeededDelay, 0, MAX_PERIOD);
    POKEY_serialOutFinishedDelay = clamp(POKEY_serialOutFinishedDelay, 0, MAX_PERIOD);
    for (int i = 0; i < POKEY_CHANNELS; i++) {
        // A period of 0 is allowed, since the timer loop handles it as the state before the first
        // register write.
        POKEY_timerPeriod[i] = clamp(POKEY_timerPeriod[i], 0, MAX_PERIOD);
        POKEY_timerCounter[i] = clamp(POKEY_timerCounter[i], 0, MAX_PERIOD);
    }
    // Just two clock dividers exist; anything else is replaced by the one AUDCTL selects.
    if (POKEY_basePeriod[0] != BASE_64KHZ && POKEY_basePeriod[0] != BASE_15KHZ)
        POKEY_basePeriod[0] = POKEY_AUDCTL[0] & AUDCTL_CLOCK15 ? BASE_15KHZ : BASE_64KHZ;
}

// What the fixed section leaves out: the second chip, the read-side
// registers, the pot scan, RANDOM's position and the keyboard's memory.
void POKEY_StateExtension(StateIo &io)
{
    io.bytes(POKEY_AUDF + POKEY_CHANNELS, POKEY_CHANNELS);
    io.bytes(POKEY_AUDC + POKEY_CHANNELS, POKEY_CHANNELS);
    io.byte(POKEY_AUDCTL[1]);
    io.i32(POKEY_basePeriod[1]);
    io.byte(POKEY_SKSTAT);
    io.byte(POKEY_SERIN);
    io.i32(POKEY_potScanCounter);
    io.i32(POKEY_randomCounter);
    io.i32(s.lastKey);
    io.flag(s.breakWasDown);
    io.i32(POKEY_keyCode);
    io.flag(POKEY_keyShift);
    io.bytes(POKEY_potInput, sizeof POKEY_potInput);
    io.flag(POKEY_spaceKeyQueued);
    // Also after a failed read: the fields read before it must not stay out of range.
    if (!io.loading())
        return;
    // Derived again from AUDCTL, so the value read from the file is not relied on.
    POKEY_basePeriod[1] = POKEY_AUDCTL[1] & AUDCTL_CLOCK15 ? BASE_15KHZ : BASE_64KHZ;
    POKEY_potScanCounter = clamp(POKEY_potScanCounter, 0, POKEY_POT_MAX);
    // A negative position would turn into a huge one in the unsigned arithmetic. One that is too
    // large needs no handling, as readers take the remainder.
    if (POKEY_randomCounter < 0)
        POKEY_randomCounter = 0;
    if (io.failed())
        return;
    // The second chip's registers were read straight into the arrays, so the synthesiser has to be
    // told here. A failed read returns above and sends it nothing.
    for (int ch = 0; ch < POKEY_CHANNELS; ch++) {
        Host_SoundRegister(1, 2 * ch, POKEY_AUDF[POKEY_CHANNELS + ch]);
        Host_SoundRegister(1, 2 * ch + 1, POKEY_AUDC[POKEY_CHANNELS + ch]);
    }
    Host_SoundRegister(1, POKEY_OFFSET_AUDCTL, POKEY_AUDCTL[1]);
}
