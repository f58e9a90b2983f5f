// Frame pacing: holds the emulation to the speed of a real PAL or NTSC
// machine on a 32-bit counter that wraps, or lets it run flat out.
#pragma once
#include <cstdint>

// Counter ticks per second. The counter runs at 10 MHz (like the host
// performance counters the pacing was laid out for), so its low 32 bits wrap
// about every seven minutes.
constexpr uint32_t TIMER_FREQUENCY = 10'000'000;

struct PacingState {
    uint32_t period = 0;     // ticks per frame
    uint32_t threshold = 0;  // 5 ms in ticks: below this the wait turns busy
    uint32_t deadline = 0;   // end of the current frame, low 32 bits of the counter
    bool wrapped = false;    // the deadline has passed 2^32 but the counter has not yet
};

// The clock the wait runs on; tests give it a simulated one.
struct PacingClock {
    uint32_t (*now)(void *ctx);
    void (*sleep4ms)(void *ctx);
    // Sleep until shortly before `deadline` (a refinement of the busy wait
    // for hosts with precise absolute sleeps); may do nothing.
    void (*sleepUntilNear)(void *ctx, uint32_t deadline);
    void *ctx;
};

extern PacingState Timer_pacing;

bool Timer_HasHighResolution();
uint32_t Timer_Now();
// Milliseconds from the same clock.
uint32_t Timer_Milliseconds();
// Frames per second for a speed in percent: 50 or 60 scaled, never 0.
int Timer_FrameRate(int speedPercent, bool pal);
void Timer_SetupPacing(int speedPercent, bool pal);
void Timer_ResetPacing(bool checkWrap);
void Timer_WaitForFrame(bool fullSpeed);
// The wait on any state and clock (the real one above uses Timer_pacing and
// the host clock).
void Timer_WaitForFrameOn(PacingState &p, bool fullSpeed, const PacingClock &clock);
