#include "pacing.h"

#include <chrono>
#include <ctime>

PacingState Timer_pacing;

namespace {

uint64_t counterNow()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) / 100;
}

void sleepNanoseconds(long ns)
{
    timespec ts{ns / 1'000'000'000, ns % 1'000'000'000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
    }
}

uint32_t hostNow(void *) { return Timer_Now(); }
void hostSleep4ms(void *) { sleepNanoseconds(4'000'000); }

// Linux sleeps to within tens of microseconds, so most of the last 5 ms can
// be slept too; only the final tenth of a millisecond is spent spinning
// (half a millisecond would be a core's 2.5 % at 50 frames a second).
constexpr uint32_t SPIN_MARGIN = TIMER_FREQUENCY / 10000;

void hostSleepUntilNear(void *, uint32_t deadline)
{
    int32_t remaining = static_cast<int32_t>(deadline - Timer_Now());
    if (remaining > static_cast<int32_t>(SPIN_MARGIN))
        sleepNanoseconds(static_cast<long>(remaining - SPIN_MARGIN) * 100);
}

const PacingClock HOST_CLOCK{hostNow, hostSleep4ms, hostSleepUntilNear, nullptr};

} // namespace

bool Timer_HasHighResolution()
{
    timespec res{};
    return clock_getres(CLOCK_MONOTONIC, &res) == 0 && res.tv_sec == 0 && res.tv_nsec <= 1000;
}

uint32_t Timer_Now() { return static_cast<uint32_t>(counterNow()); }

uint32_t Timer_Milliseconds() { return static_cast<uint32_t>(counterNow() / (TIMER_FREQUENCY / 1000)); }

int Timer_FrameRate(int speedPercent, bool pal)
{
    int rate = speedPercent * (pal ? 50 : 60) / 100;
    return rate > 0 ? rate : 1;
}

void Timer_SetupPacing(int speedPercent, bool pal)
{
    Timer_pacing.period = TIMER_FREQUENCY / static_cast<uint32_t>(Timer_FrameRate(speedPercent, pal));
    Timer_pacing.threshold = static_cast<uint32_t>(uint64_t{TIMER_FREQUENCY} * 5 / 1000);
    Timer_pacing.deadline = 0;
}

void Timer_ResetPacing(bool checkWrap)
{
    uint32_t old = Timer_pacing.deadline;
    Timer_pacing.deadline = Timer_Now() + Timer_pacing.period;
    if (checkWrap)
        Timer_pacing.wrapped = Timer_pacing.deadline < old;
}

void Timer_WaitForFrame(bool fullSpeed) { Timer_WaitForFrameOn(Timer_pacing, fullSpeed, HOST_CLOCK); }

void Timer_WaitForFrameOn(PacingState &p, bool fullSpeed, const PacingClock &clock)
{
    const uint32_t old = p.deadline;
    uint32_t now = clock.now(clock.ctx);

    if (p.wrapped) {
        // The deadline lies beyond the counter's wrap: wait for the counter to
        // wrap as well, unless the two are so far apart that this is not a
        // wait for the same frame any more.
        while (now > p.deadline) {
            if (p.deadline - now >= p.period)
                break;
            now = clock.now(clock.ctx);
            if (0u - now > p.threshold) {
                clock.sleep4ms(clock.ctx);
                now = clock.now(clock.ctx);
            }
        }
        p.wrapped = false;
    }

    int32_t diff = static_cast<int32_t>(p.deadline - now);
    if (diff <= 0) {
        // Late: a frame late by more than a period drops the lost time
        // instead of racing to catch up.
        if (static_cast<uint32_t>(-static_cast<int64_t>(diff)) > p.period)
            p.deadline = now + p.period;
        else
            p.deadline += p.period;
    } else if (fullSpeed) {
        if (static_cast<uint32_t>(diff) > p.period)
            p.deadline = now + p.period;
        else
            p.deadline += p.period;
    } else {
        while (static_cast<int32_t>(p.deadline - now) > static_cast<int32_t>(p.threshold)) {
            clock.sleep4ms(clock.ctx);
            now = clock.now(clock.ctx);
        }
        if (clock.sleepUntilNear)
            clock.sleepUntilNear(clock.ctx, p.deadline);
        // The signed difference stays right across a wrap of the counter.
        do
            now = clock.now(clock.ctx);
        while (static_cast<int32_t>(p.deadline - now) > 0);
        p.deadline += p.period;
    }
    if (p.deadline < old)
        p.wrapped = true;
}
