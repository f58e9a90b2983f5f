/*
 * Runs the machine one frame at a time: queued requests, speed measurement, then a rewind step or
 * a normal frame, then the wait that paces it. The machine has one owner at a time, either the
 * emulation thread or, when there is none, the caller of RunFrameStep. Other threads change its
 * state through EMU_Post and EMU_Call, whose requests the owner applies between frames. With the
 * thread running, frames alternate between two locked buffers and EMU_ShowThreadedFrame presents
 * them; without it RunFrameStep presents them itself.
 */
#include "emuloop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>

#include "antic.h"
#include "atari.h"
#include "cartridge.h"
#include "cassette.h"
#include "controller.h"
#include "display.h"
#include "flags.h"
#include "log.h"
#include "memory.h"
#include "movie.h"
#include "netplay.h"
#include "options.h"
#include "pacing.h"
#include "rewind.h"
#include "sio.h"
#include "soundout.h"
#include "video.h"

SpeedMeasure EMU_speed;
std::atomic<int> g_refreshCounter{0};
std::atomic<long> g_framesShown{0};
std::recursive_timed_mutex g_bufferLockA;
std::recursive_timed_mutex g_bufferLockB;
// A ready flag is true from the end of drawing into its buffer until that picture has been shown
// or drawing starts again.
std::atomic<bool> g_bufferAReady{false}, g_bufferBReady{false}, g_emuThreadRun{false};
EmuHooks EMU_hooks;

namespace {

constexpr int ATTRACT_FRAMES = 550;
constexpr uint16_t ATRACT = 0x004D;
constexpr uint16_t RTCLOK_LOW = 0x0014;
// Far above a usual refresh rate, so the first frame after the machine resumes reaches the rate
// and is shown at once.
constexpr int STOPPED_REFRESH = 0x7FFF;
constexpr auto LOCK_WAIT = std::chrono::milliseconds(1);

struct Request {
    std::function<void()> run;
    // Points at a local variable of the thread blocked in EMU_Call, and is null for a posted
    // request.
    bool *done;   // set when applied, for a caller that waits
};

// Run-ahead that the machine cannot keep up with is cut by a frame after
// this many late frames in a row.
constexpr int LATE_FRAMES_TO_CUT = 25;
// The status bar's rewind text is refreshed this often (frames).
constexpr int REWIND_STATUS_FRAMES = 25;

// One bit per source, so letting go of one control does not end a rewind that another still holds.
std::atomic<int> rewindHeld{0};

struct RewindLoop {
    bool rewinding = false;
    long steps = 0;             // rewind steps since the key went down
    int setting = -1;           // the run-ahead setting `fit` was made for
    int fit = 0;                // run-ahead frames in use
    int late = 0;               // late frames in a row
    int statusCountdown = 0;
    bool shownRewinding = false;
    int shownAhead = -1;
    bool shownCut = false;
};

struct LoopLocals {
    RewindLoop rewind;
    std::thread emuThread;
    std::thread::id mainThread;
    AttractGuard attract;
    // Guards `requests` and the done flags that waiting callers watch.
    std::mutex requestLock;
    std::condition_variable requestApplied;
    std::deque<Request> requests;
};
LoopLocals s;

// With no emulation thread running, whichever thread calls counts as the owner.
bool callerOwnsMachine() { return !s.emuThread.joinable() || std::this_thread::get_id() == s.emuThread.get_id(); }

void sleep4ms() { std::this_thread::sleep_for(std::chrono::milliseconds(4)); }

bool idle()
{
    return ((HOST_options.miscState & MISC_STOP_WHEN_INACTIVE) && (g_emuState & EMU_INACTIVE)) ||
           (g_emuState & (EMU_INIT | EMU_PAUSED | EMU_STOPPED | EMU_MONITOR));
}

void showSpeed(int percent)
{
    if (EMU_hooks.showSpeed)
        EMU_hooks.showSpeed(percent);
}

// At a rate of 3 the counter goes 1, 2, 3 and the third frame is presented, after which it starts
// again from 0.
void advanceRefreshCounter()
{
    if (++g_refreshCounter >= EMU_EffectiveRefreshRate()) {
        VIDEO_FrameShown();
        DISPLAY_Present();
        g_framesShown++;
        g_refreshCounter = 0;
    }
}

// One buffer of the thread: render into it under its lock.
void renderInto(std::recursive_timed_mutex &lock, std::atomic<bool> &ready, uint8_t *buffer)
{
    // The caller has already taken the lock, and it is released here at the end. The flag goes
    // down before drawing starts so that a half-drawn picture is not offered.
    VIDEO_frame = buffer;
    ready = false;
    RunFrameStep();
    ready = true;
    lock.unlock();
}

// Draws into A and B in turn. Requests are run even while the machine is idle, otherwise an
// EMU_Call made during a pause would never return. A buffer's lock is awaited but not its ready
// flag, so a picture nobody has shown yet can be drawn over.
void emulationThreadProc()
{
    while (g_emuThreadRun) {
        EMU_RunRequests();
        if (idle()) {
            sleep4ms();
            continue;
        }
        // The short wait ends in a retry, which lets the loop look at the stop flag and the
        // request queue again.
        if (!g_bufferLockA.try_lock_for(LOCK_WAIT))
            continue;
        renderInto(g_bufferLockA, g_bufferAReady, DISPLAY_bufferA);
        // Keeps trying for B rather than going back to A, so the two buffers stay in strict turn.
        for (;;) {
            if (!g_emuThreadRun)
                return;
            EMU_RunRequests();
            if (idle()) {
                sleep4ms();
                continue;
            }
            if (g_bufferLockB.try_lock_for(LOCK_WAIT))
                break;
        }
        renderInto(g_bufferLockB, g_bufferBReady, DISPLAY_bufferB);
    }
}

bool showIfReady(std::recursive_timed_mutex &lock, std::atomic<bool> &ready, uint8_t *buffer)
{
    if (!ready || !lock.try_lock_for(LOCK_WAIT))
        return false;
    DISPLAY_shown = buffer;
    // Presented while the lock is held, so the emulation thread cannot draw into the buffer during
    // conversion. Clearing the flag afterwards makes each picture count once.
    advanceRefreshCounter();
    ready = false;
    lock.unlock();
    return true;
}

void showRewindStatus(bool force)
{
    RewindLoop &r = s.rewind;
    const bool cut = r.fit < REWIND_runAhead;
    // An unforced call passes when the countdown runs out or when one of the shown values has
    // changed, so changes appear at once and the stored time every 25 frames.
    if (!force && --r.statusCountdown > 0 && r.rewinding == r.shownRewinding && r.fit == r.shownAhead &&
        cut == r.shownCut)
        return;
    r.statusCountdown = REWIND_STATUS_FRAMES;
    r.shownRewinding = r.rewinding;
    r.shownAhead = r.fit;
    r.shownCut = cut;
    // Frames become seconds by the television standard: 500 stored frames are 10 seconds on PAL.
    if (EMU_hooks.showRewind)
        EMU_hooks.showRewind(r.rewinding, static_cast<double>(REWIND_FramesAvailable()) / (Morvante_tvSystem == TV_PAL ? 50 : 60),
                             r.fit, cut);
}

// One frame of time running back: the picture of the state reached is drawn.
void rewindFrame()
{
    RewindLoop &r = s.rewind;
    // The first frame of a rewind stops the sound and restarts the step count, so each rewind
    // begins at the slow pace of EMU_RewindStepFrames.
    if (!r.rewinding) {
        r.rewinding = true;
        r.steps = 0;
        SOUNDOUT_Stop(false, false);
    }
    REWIND_StepBack(EMU_RewindStepFrames(r.steps++), true);
    showRewindStatus(false);
}

void endRewind()
{
    RewindLoop &r = s.rewind;
    // Called before each normal frame, so this test keeps the sound from being resumed when no
    // rewind was under way.
    if (!r.rewinding)
        return;
    r.rewinding = false;
    SOUNDOUT_Resume();
    showRewindStatus(true);
}

// The run-ahead frames for this frame: the setting, less what the machine
// showed it cannot keep up with.
int runAheadFrames()
{
    RewindLoop &r = s.rewind;
    // A new setting discards earlier cuts and is tried in full. While rewinding is not allowed the
    // result is 0, but the fitted count is kept for later.
    if (r.setting != REWIND_runAhead) {
        r.setting = REWIND_runAhead;
        r.fit = std::clamp(REWIND_runAhead, 0, REWIND_RUN_AHEAD_MAX);
        r.late = 0;
    }
    return EMU_RewindAllowed() ? r.fit : 0;
}

// After the frame's emulation took `microseconds`: a frame period's worth,
// often enough in a row, costs a frame of run-ahead.
void checkRunAheadCost(double microseconds)
{
    RewindLoop &r = s.rewind;
    // At full speed there is no frame period to miss, and with no run-ahead left there is nothing
    // to cut.
    if (r.fit == 0 || (HOST_options.miscState & MISC_FULL_SPEED))
        return;
    // PAL at 100 percent gives 1e6 * 100 / (100 * 50) = 20000 microseconds, so a frame is late
    // above 18000. The lower bound of 1 percent avoids dividing by zero.
    const double period =
        1e6 * 100.0 / (std::max(HOST_options.miscSpeedPercent, 1) * (Morvante_tvSystem == TV_PAL ? 50.0 : 60.0));
    // A single frame in time resets the count, so isolated hitches do not cost a frame of
    // run-ahead.
    r.late = microseconds > 0.9 * period ? r.late + 1 : 0;
    if (r.late < LATE_FRAMES_TO_CUT)
        return;
    r.late = 0;
    r.fit--;
    Log_Print("Run-ahead: the machine cannot keep up with %d frames ahead; cut to %d", r.fit + 1, r.fit);
}

} // namespace

void EMU_SetRewindHeld(int source, bool held)
{
    if (held)
        rewindHeld |= source;
    else
        rewindHeld &= ~source;
}

int EMU_RewindHeld() { return rewindHeld; }

int EMU_RewindStepFrames(long steps)
{
    // Normal speed for two seconds, then twice and four times as fast.
    return steps < 100 ? 1 : steps < 200 ? 2 : 4;
}

bool EMU_RewindAllowed() { return !NetPlay_Active() && !MOVIE_Recording() && !MOVIE_Playing(); }

// Expects the time taken by 128 frames: 2560 ms at 50 Hz, about 2134 ms at 60 Hz. Half the divisor
// is added for rounding, and 0 ms is taken as 1. On PAL, 2560 ms gives 100 and 1280 ms gives 200.
int EMU_SpeedPercent(uint32_t elapsedMs, bool pal)
{
    const uint32_t duration = pal ? 2560 : 2134;
    if (elapsedMs == 0)
        elapsedMs = 1;
    return static_cast<int>((duration * 100 + elapsedMs / 2) / elapsedMs);
}

// The full-speed rate comes before the double-window rate when both apply. The result is at least
// 1, which EMU_DrawFlag relies on when it subtracts one.
int EMU_RefreshRateFor(int misc, int screen, int rate, int doubleWnd, int fullSpeed)
{
    int r = rate;
    if ((misc & MISC_FULLSPEED_REFRESH) && (misc & MISC_FULL_SPEED))
        r = fullSpeed;
    else if ((misc & MISC_DOUBLE_WND_REFRESH) && (screen & SCREEN_WINDOWED) && (screen & SCREEN_WINDOW_672x480))
        r = doubleWnd;
    return r > 0 ? r : 1;
}

int EMU_EffectiveRefreshRate()
{
    const HostOptions &o = HOST_options;
    return EMU_RefreshRateFor(o.miscState, o.screenState, Morvante_refreshRate, o.miscRefreshDoubleWnd,
                              o.miscRefreshFullSpeed);
}

bool EMU_DrawFlag(int misc, int refreshCounter, int refreshRate)
{
    // When skipped frames need no collisions, drawing is limited to the frame about to be shown:
    // at rate 3 that is counter value 2, which advanceRefreshCounter then raises to 3.
    return !(misc & MISC_SKIPPED_NO_COLLISIONS) || refreshCounter == refreshRate - 1;
}

// Holds off the Atari's attract mode without disturbing programs that use its counter. The
// operating system adds one to the counter when the low clock byte wraps to 0, so an unchanged
// value or that one step counts as quiet. After 550 quiet frames it asks for a clear. Any other
// value means something wrote to the counter, and the wait starts over.
bool EMU_AttractStep(AttractGuard &g, uint8_t attract, uint8_t clock)
{
    const uint8_t normal = static_cast<uint8_t>(g.previous + (clock == 0 ? 1 : 0));
    bool clear = false;
    if (attract == g.previous || attract == normal) {
        if (--g.countdown <= 0) {
            clear = true;
            g.countdown = ATTRACT_FRAMES;
        }
    } else {
        g.countdown = ATTRACT_FRAMES;
    }
    // The caller writes 0 to the counter after a clear, so 0 is what the next frame should be
    // compared with.
    g.previous = clear ? 0 : attract;
    return clear;
}

void EMU_RestartAttractGuard() { s.attract.countdown = ATTRACT_FRAMES; }

void ResetSpeedMeasurement(bool keepSpeed)
{
    // The first step raises this to 0, so the measurement ends after 128 whole frames.
    EMU_speed.count = -1;
    EMU_speed.start = Timer_Milliseconds();
    if (keepSpeed && !(HOST_options.miscState & MISC_FULL_SPEED))
        EMU_speed.speed = HOST_options.miscSpeedPercent;
    // Counting speed + 1 frames keeps the display interval near two seconds at any speed: 101
    // frames at 100 percent, 201 at 200 percent.
    EMU_speed.countdown = EMU_speed.speed + 1;
}

// Returns without waiting, and the request may run later on another thread, so whatever it
// captures must still exist then.
void EMU_Post(std::function<void()> request)
{
    std::lock_guard<std::mutex> lock(s.requestLock);
    s.requests.push_back({std::move(request), nullptr});
}

// Returns after the request has run, so it may capture the caller's locals by reference. The owner
// runs it directly, since waiting for itself would never end.
void EMU_Call(const std::function<void()> &request)
{
    if (callerOwnsMachine()) {
        EMU_RunRequests();   // the earlier ones first
        request();
        return;
    }
    bool done = false;
    std::unique_lock<std::mutex> lock(s.requestLock);
    s.requests.push_back({request, &done});
    // The predicate covers spurious wake-ups. The lock is held from queueing until the wait
    // begins, so the completion signal cannot slip in between.
    s.requestApplied.wait(lock, [&] { return done; });
}

void EMU_RunRequests()
{
    for (;;) {
        Request r;
        {
            std::lock_guard<std::mutex> lock(s.requestLock);
            if (s.requests.empty())
                return;
            r = std::move(s.requests.front());
            s.requests.pop_front();
        }
        // Run with the lock released, so a request can itself post or call further requests
        // without a deadlock.
        r.run();
        if (r.done) {
            // The flag lives on the waiting caller's stack. Holding the lock keeps that caller
            // from returning before the notification is made, and the flag must not be touched
            // afterwards.
            std::lock_guard<std::mutex> lock(s.requestLock);
            *r.done = true;
            s.requestApplied.notify_all();
        }
    }
}

// Takes the machine over for the length of a scope by stopping the thread. A nested guard finds no
// thread running and does nothing, which leaves the restart to the outermost one.
EmuOwnership::EmuOwnership() : restartThread_(EMU_OnMainThread() && EMU_ThreadRunning())
{
    if (restartThread_)
        StopEmulationThread();
}

EmuOwnership::~EmuOwnership()
{
    // The options are read again because the scope may have turned threading off or gone to full
    // screen.
    if (restartThread_ && (HOST_options.miscState & MISC_THREADED) && EMU_Threaded())
        StartEmulationThread();
}

// Returns 1 after a paced step and 0 when idle. It must run on the machine's owner, since it
// touches the machine without a lock.
int RunFrameStep()
{
    EMU_RunRequests();
    if (idle()) {
        // A countdown of 1 marks that 0 percent has been shown, so idling does not repeat it. It
        // also makes the first running step show the speed immediately.
        if (EMU_speed.countdown != 1) {
            showSpeed(0);
            EMU_speed.countdown = 1;
        }
        sleep4ms();
        return 0;
    }
    if (++EMU_speed.count >= 128) {
        uint32_t now = Timer_Milliseconds();
        EMU_speed.elapsed = now - EMU_speed.start;
        EMU_speed.speed = EMU_SpeedPercent(EMU_speed.elapsed, Morvante_tvSystem == TV_PAL);
        EMU_speed.start = now;
        EMU_speed.count = 0;
    }
    if (EMU_speed.countdown > 0 && --EMU_speed.countdown == 0) {
        EMU_speed.countdown = EMU_speed.speed + 1;
        showSpeed(EMU_speed.speed);
    }

    if ((g_emuState & EMU_RUNNING) && rewindHeld && REWIND_enabled && EMU_RewindAllowed()) {
        // Polled for the controller's rewind button; the Atari sees none of it.
        FrameInput ignored;
        if (EMU_hooks.pollInput)
            EMU_hooks.pollInput(ignored);
        rewindFrame();
        // With the thread running, the refresh counter advances in showIfReady when the picture is
        // taken over. Advancing it here too would count the frame twice.
        if (!EMU_Threaded() || !EMU_ThreadRunning())
            advanceRefreshCounter();
        DISPLAY_PointerFrame();
    } else if (g_emuState & EMU_RUNNING) {
        endRewind();
        FrameInput input;
        if (EMU_hooks.pollInput)
            EMU_hooks.pollInput(input);
        // A movie being played stands in for the devices.
        if (MOVIE_Playing())
            MOVIE_PlaybackFrame(input);
        MOVIE_RecordFrame(input);
        const int R = EMU_EffectiveRefreshRate();
        // The input, network play, R: and H:, GTIA, ANTIC, POKEY and the sound
        // output; with run-ahead the frames after it too, shown in its place.
        const auto started = std::chrono::steady_clock::now();
        REWIND_RunAheadFrame(input, runAheadFrames(), EMU_DrawFlag(HOST_options.miscState, g_refreshCounter, R));
        if (REWIND_enabled && EMU_RewindAllowed())
            REWIND_Capture(input);
        checkRunAheadCost(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
        showRewindStatus(false);
        if ((HOST_options.inputState & INPUT_CAPTURE_MOUSE) && EMU_hooks.mouseFrame)
            EMU_hooks.mouseFrame();
        // The lock hook and the attract clear run after the frame, so their writes replace what
        // the program stored during it.
        if ((HOST_options.miscState & MISC_TRAINER_LOCK) && EMU_hooks.trainerLock)
            EMU_hooks.trainerLock();
        if ((HOST_options.miscState & MISC_NO_ATTRACT) &&
            EMU_AttractStep(s.attract, MEMORY_space[ATRACT], MEMORY_space[RTCLOK_LOW]))
            MEMORY_space[ATRACT] = 0;
        if (HOST_options.miscState & MISC_SHOW_DRIVE_LED)
            DISPLAY_DrawIndicators();
        if (!EMU_Threaded() || !EMU_ThreadRunning())
            advanceRefreshCounter();
        DISPLAY_PointerFrame();
    }
    // Both kinds of step are paced here, so rewinding keeps time with the clock too.
    Timer_WaitForFrame(HOST_options.miscState & MISC_FULL_SPEED);
    return 1;
}

bool EMU_Threaded()
{
    return (HOST_options.miscState & MISC_THREADED) && !(HOST_options.screenState & SCREEN_FULLSCREEN);
}

bool EMU_ThreadRunning() { return s.emuThread.joinable(); }

bool StartEmulationThread()
{
    if (s.emuThread.joinable())
        return true;
    // Set before the thread exists, because its loop tests the flag first and would otherwise end
    // at once. If the thread cannot be created the flag is taken back.
    g_emuThreadRun = true;
    try {
        s.emuThread = std::thread(emulationThreadProc);
    } catch (...) {
        g_emuThreadRun = false;
        return false;
    }
    return true;
}

// Must not be called on the emulation thread, which cannot join itself. After the join the caller
// owns the machine, applies the requests left over and puts drawing and display back on the first
// buffer.
void StopEmulationThread()
{
    if (s.emuThread.joinable()) {
        g_emuThreadRun = false;
        s.emuThread.join();
    }
    // What the thread had not applied yet, the caller now owns.
    EMU_RunRequests();
    g_bufferAReady = false;
    g_bufferBReady = false;
    VIDEO_frame = DISPLAY_bufferA;
    DISPLAY_shown = DISPLAY_bufferA;
}

bool EMU_ShowThreadedFrame()
{
    if (g_emuState & (EMU_INIT | EMU_PAUSED | EMU_STOPPED))
        return false;
    // Shows at most one picture per call, trying A before B, and returns false when neither is
    // ready or its lock is busy.
    return showIfReady(g_bufferLockA, g_bufferAReady, DISPLAY_bufferA) ||
           showIfReady(g_bufferLockB, g_bufferBReady, DISPLAY_bufferB);
}

void EMU_SetMainThread() { s.mainThread = std::this_thread::get_id(); }

bool EMU_OnMainThread() { return std::this_thread::get_id() == s.mainThread; }

// With runMonitor the machine goes to the monitor or stops, and 1 means it carries on. Without it
// the emulator shuts down: the state is set to idle before the cartridge, tape and disks are
// removed.
int Morvante_Stop(bool runMonitor)
{
    if (g_emuState == EMU_STOPPED) {
        ANTIC_wsync_halt = true;
        return 0;
    }
    if (runMonitor) {
        if (EMU_OnMainThread())
            DISPLAY_Present();
        bool openMonitor = true;
        // The exact state EMU_STOPPED returned above, so here the bit stands beside others and is
        // handled as a crash. The options choose between monitor and stop, and the user is asked
        // when neither is set.
        if (g_emuState & EMU_STOPPED) {
            ANTIC_wsync_halt = true;
            openMonitor = (HOST_options.miscState & MISC_CRASH_MONITOR) != 0;
            if (!(HOST_options.miscState & (MISC_CRASH_MONITOR | MISC_CRASH_STOP)) && EMU_hooks.askLaunchMonitor)
                openMonitor = EMU_hooks.askLaunchMonitor();
        }
        if (openMonitor && EMU_hooks.runMonitor) {
            // This bit makes idle() true, so no frame runs while the monitor is open.
            g_emuState |= EMU_MONITOR;
            int result = EMU_hooks.runMonitor();
            g_emuState &= ~EMU_MONITOR;
            if (result) {
                g_emuState &= ~EMU_STOPPED;
                if (EMU_hooks.stateChanged)
                    EMU_hooks.stateChanged();
                return 1;
            }
        }
        // No monitor console yet: opening it stops the machine as well.
        g_emuState = EMU_STOPPED;
        ANTIC_wsync_halt = true;
        g_refreshCounter = STOPPED_REFRESH;
        SOUNDOUT_Stop(false, false);
        if (EMU_hooks.repaint)
            EMU_hooks.repaint();
        if (EMU_hooks.stateChanged)
            EMU_hooks.stateChanged();
        return 0;
    }
    SOUNDOUT_Stop(true, true);
    g_emuState = EMU_INIT | EMU_CLOSING;
    CART_Remove();
    CASSETTE_Detach();
    SIO_DetachAll();
    return 0;
}

void EMU_Activate(bool active)
{
    // The run state belongs to the machine's owner.
    EMU_Call([active] {
        if (!active) {
            if ((g_emuState & EMU_RUNNING) && !(g_emuState & EMU_INACTIVE))
                g_emuState |= EMU_INACTIVE;
            return;
        }
        if ((g_emuState & EMU_INACTIVE) && !(g_emuState & (EMU_INIT | EMU_STOPPED))) {
            g_emuState &= ~EMU_INACTIVE;
            // The time spent inactive must not be treated as lateness to catch up on.
            Timer_ResetPacing(true);
            if (HOST_options.miscState & MISC_STOP_WHEN_INACTIVE)
                ResetSpeedMeasurement(false);
        }
    });
}

// The flag changes on the owner's side, while sound and display are handled by the caller once
// EMU_Call returns. Nothing happens if the machine was not running.
void EMU_SetPaused(bool paused)
{
    bool running = false;
    EMU_Call([&] {
        running = g_emuState & EMU_RUNNING;
        if (!running)
            return;
        if (paused) {
            g_emuState |= EMU_PAUSED;
        } else {
            g_emuState &= ~EMU_PAUSED;
            Timer_ResetPacing(true);
            ResetSpeedMeasurement(true);
        }
    });
    if (!running)
        return;
    // The owner is between frames now and stays there while paused.
    if (paused) {
        SOUNDOUT_Stop(false, false);
        // DISPLAY_shown may be either buffer, so both receive the text.
        DISPLAY_DrawPauseText(DISPLAY_bufferA);
        DISPLAY_DrawPauseText(DISPLAY_bufferB);
        DISPLAY_Present();
    } else {
        SOUNDOUT_Resume();
        DISPLAY_Present();
    }
}

void EMU_ToggleFullSpeed()
{
    if (!(g_emuState & EMU_RUNNING))
        return;
    HOST_options.miscState ^= MISC_FULL_SPEED;
    if (HOST_options.miscState & MISC_FULL_SPEED)
        SOUNDOUT_Stop(false, false);
    else
        SOUNDOUT_Resume();
    // One short of the rate, so the next frame is shown at once. It is read after the toggle
    // because full speed can have a rate of its own.
    g_refreshCounter = EMU_EffectiveRefreshRate() - 1;
    HOST_optionChanged(HostOption::miscState, true);
    Timer_ResetPacing(true);
    ResetSpeedMeasurement(true);
}
