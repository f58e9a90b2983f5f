// Frame pacing on a simulated counter, the refresh-rate and frame-skip
// rules, the speed figure, the attract-mode guard and the machine's owner.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "atari.h"
#include "emuloop.h"
#include "hostsettings.h"
#include "pacing.h"
#include "settings.h"

namespace {

constexpr uint32_t MS = TIMER_FREQUENCY / 1000;

// A counter that moves by `readStep` per read and by 4 ms per sleep.
struct FakeClock {
    uint32_t t = 0;
    uint32_t readStep = MS / 10;
    int sleeps = 0;
    static uint32_t now(void *c)
    {
        auto *f = static_cast<FakeClock *>(c);
        f->t += f->readStep;
        return f->t;
    }
    static void sleep(void *c)
    {
        auto *f = static_cast<FakeClock *>(c);
        f->t += 4 * MS;
        f->sleeps++;
    }
    PacingClock clock() { return {now, sleep, nullptr, this}; }
};

PacingState paced(uint32_t deadline)
{
    PacingState p;
    p.period = TIMER_FREQUENCY / 50;
    p.threshold = 5 * MS;
    p.deadline = deadline;
    return p;
}

} // namespace

TEST(Pacing, FrameRateFromSpeed)
{
    struct Case { int speed; bool pal; int rate; } cases[] = {
        {100, true, 50}, {150, true, 75}, {100, false, 60}, {10, false, 6}, {0, true, 1}, {1, true, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Timer_FrameRate(c.speed, c.pal), c.rate) << c.speed << "% " << (c.pal ? "PAL" : "NTSC");
    Timer_SetupPacing(100, true);
    EXPECT_EQ(Timer_pacing.period, TIMER_FREQUENCY / 50);
    EXPECT_EQ(Timer_pacing.threshold, 5 * MS);
}

TEST(Pacing, OnTimeFrameSleepsThenSpinsToTheDeadline)
{
    FakeClock f;
    f.t = 1000;
    PacingState p = paced(1000 + 20 * MS);
    Timer_WaitForFrameOn(p, false, f.clock());
    EXPECT_GE(f.t, 1000 + 20 * MS);
    EXPECT_LT(f.t, 1000 + 20 * MS + MS) << "overshoot beyond one read step";
    EXPECT_EQ(f.sleeps, 4) << "4 ms sleeps while more than 5 ms remain";
    EXPECT_EQ(p.deadline, 1000 + 40 * MS);
}

TEST(Pacing, LateFramesKeepOrDropTheLostTime)
{
    struct Case { const char *name; uint32_t late; bool fullSpeed; uint32_t ahead; uint32_t expectDeadlineFromNow; } cases[] = {
        // Late by less than a period: the next deadline stays on the grid.
        {"slightly late", 5 * MS, false, 0, 15 * MS},
        // Late by more than a period: the lost time is dropped.
        {"very late", 50 * MS, false, 0, 20 * MS},
        // Full speed never waits; a deadline far ahead is pulled in.
        {"full speed, on grid", 0, true, 10 * MS, 30 * MS},
        {"full speed, far ahead", 0, true, 30 * MS, 20 * MS},
    };
    for (const Case &c : cases) {
        FakeClock f;
        f.t = 100 * MS;
        f.readStep = 0;
        PacingState p = paced(c.late ? f.t - c.late : f.t + c.ahead);
        Timer_WaitForFrameOn(p, c.fullSpeed, f.clock());
        EXPECT_EQ(f.sleeps, 0) << c.name;
        EXPECT_EQ(p.deadline - f.t, c.expectDeadlineFromNow) << c.name;
    }
}

TEST(Pacing, CounterWrapDuringAFrame)
{
    FakeClock f;
    f.t = 0xFFFFFFFFu - 10 * MS;        // 10 ms before the counter wraps
    PacingState p = paced(f.t + 20 * MS); // so the deadline has wrapped already
    ASSERT_LT(p.deadline, f.t);
    p.wrapped = true;
    Timer_WaitForFrameOn(p, false, f.clock());
    EXPECT_FALSE(p.wrapped) << "the counter followed the deadline across the wrap";
    EXPECT_LT(f.t, 0x80000000u) << "the wait ran into the wrapped counter";
    EXPECT_GE(static_cast<int32_t>(f.t - static_cast<uint32_t>(0xFFFFFFFFu - 10 * MS + 20 * MS)), 0) << "the frame still waited for its deadline";
    EXPECT_EQ(p.deadline, static_cast<uint32_t>(0xFFFFFFFFu - 10 * MS + 40 * MS));

    // A deadline pushed past 2^32 by the wait raises the flag.
    FakeClock g;
    g.t = 0xFFFFFFFFu - 30 * MS;
    PacingState q = paced(g.t + 15 * MS);
    Timer_WaitForFrameOn(q, false, g.clock());
    EXPECT_TRUE(q.wrapped);
}

TEST(FrameStep, RefreshRateAndDrawRule)
{
    const int windowedBig = SCREEN_WINDOWED | SCREEN_WINDOW_672x480;
    struct Case { const char *name; int misc, screen, expect; } cases[] = {
        {"plain", 0, windowedBig, 1},
        {"double window", MISC_DOUBLE_WND_REFRESH, windowedBig, 2},
        {"double window option, small window", MISC_DOUBLE_WND_REFRESH, SCREEN_WINDOWED | SCREEN_WINDOW_336x240, 1},
        {"full speed refresh", MISC_FULLSPEED_REFRESH | MISC_FULL_SPEED | MISC_DOUBLE_WND_REFRESH, windowedBig, 3},
        {"full speed option without full speed", MISC_FULLSPEED_REFRESH, SCREEN_FULLSCREEN, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EMU_RefreshRateFor(c.misc, c.screen, 1, 2, 3), c.expect) << c.name;
    EXPECT_EQ(EMU_RefreshRateFor(0, 0, 0, 2, 3), 1) << "a rate of 0 shows every frame";

    // R = 3: every frame drawn, unless skipped frames are not rendered.
    for (int counter = 0; counter < 3; counter++) {
        EXPECT_TRUE(EMU_DrawFlag(0, counter, 3));
        EXPECT_EQ(EMU_DrawFlag(MISC_SKIPPED_NO_COLLISIONS, counter, 3), counter == 2) << counter;
    }
    EXPECT_TRUE(EMU_DrawFlag(MISC_SKIPPED_NO_COLLISIONS, 0, 1));
}

TEST(FrameStep, SpeedOf128Frames)
{
    EXPECT_EQ(EMU_SpeedPercent(2560, true), 100);
    EXPECT_EQ(EMU_SpeedPercent(2134, false), 100);
    EXPECT_EQ(EMU_SpeedPercent(1280, true), 200);
    EXPECT_EQ(EMU_SpeedPercent(3000, true), 85);   // 85.33 rounds down
    EXPECT_EQ(EMU_SpeedPercent(2990, false), 71);  // 71.37
    EXPECT_EQ(EMU_SpeedPercent(0, true), 256000) << "elapsed 0 taken as 1";
}

TEST(FrameStep, AttractGuard)
{
    AttractGuard g;
    g.previous = 5;
    // Normal course: the counter stays, or grows by 1 when the clock byte is 0.
    int clears = 0;
    uint8_t attract = 5;
    for (int frame = 1; frame <= 1100; frame++) {
        uint8_t clock = static_cast<uint8_t>(frame);
        if (clock == 0)
            attract++;
        if (EMU_AttractStep(g, attract, clock)) {
            clears++;
            EXPECT_TRUE(frame == 550 || frame == 1100) << frame;
            attract = 0;
        }
    }
    EXPECT_EQ(clears, 2);
    // A key press (the OS clears the counter) restarts the countdown.
    g = AttractGuard{};
    g.previous = 40;
    for (int i = 0; i < 549; i++)
        EXPECT_FALSE(EMU_AttractStep(g, 40, 1));
    EXPECT_FALSE(EMU_AttractStep(g, 0, 1));
    EXPECT_EQ(g.countdown, 550);
}

// The machine's owner: while the emulation thread runs, the window's
// requests are applied there, in the order sent; while a dialog holds the
// machine, the window thread owns it and the thread is back afterwards.
TEST(Owner, RequestsRunOnTheOwnerInOrder)
{
    const int savedState = g_emuState, savedMisc = g_miscState, savedScreen = g_screenState;
    g_emuState = EMU_RUNNING | EMU_PAUSED;   // no frames: the thread only serves requests
    g_miscState |= MISC_THREADED;
    g_screenState &= ~SCREEN_FULLSCREEN;
    HostSettings_Apply();
    EMU_SetMainThread();
    ASSERT_TRUE(StartEmulationThread());

    const std::thread::id window = std::this_thread::get_id();
    std::vector<int> order;
    std::thread::id ranOn;
    EMU_Post([&] { order.push_back(1); });
    EMU_Post([&] { order.push_back(2); });
    EMU_Call([&] {
        order.push_back(3);
        ranOn = std::this_thread::get_id();
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(ranOn, window);

    {
        EmuOwnership owner;
        EXPECT_FALSE(EMU_ThreadRunning());
        EMU_Call([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, window);
    }
    EXPECT_TRUE(EMU_ThreadRunning());

    // A request the thread has not reached when it stops is not lost.
    bool applied = false;
    EMU_Post([&] { applied = true; });
    StopEmulationThread();
    EXPECT_TRUE(applied);

    g_emuState = savedState;
    g_miscState = savedMisc;
    g_screenState = savedScreen;
    HostSettings_Apply();
}
