// The emulation loop: one emulated frame plus the host work around it, the
// speed measurement, frame skipping, the emulation thread with its two
// buffer locks, pause, full speed, activation and the crash handling.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

struct FrameInput;

// Speed measurement over 128 frames.
struct SpeedMeasure {
    int count = 127;       // 127 at start so that the first frame measures; -1 after a reset
    uint32_t start = 0;    // milliseconds
    uint32_t elapsed = 0;
    int speed = 100;       // percent
    int countdown = 1;     // frames to the next status-bar refresh
};
extern SpeedMeasure EMU_speed;

// The achieved speed for 128 frames that took `elapsedMs` (rounded).
int EMU_SpeedPercent(uint32_t elapsedMs, bool pal);
// The effective refresh rate R: one frame in R is shown.
int EMU_RefreshRateFor(int miscState, int screenState, int refreshRate, int refreshDoubleWnd, int refreshFullSpeed);
int EMU_EffectiveRefreshRate();
// Whether the frame about to run must be drawn.
bool EMU_DrawFlag(int miscState, int refreshCounter, int refreshRate);

// The attract-mode guard: keeps the OS from blanking the screen while the
// machine runs unattended. Returns true when $004D must be cleared.
struct AttractGuard {
    int countdown = 550;
    uint8_t previous = 0;
};
bool EMU_AttractStep(AttractGuard &guard, uint8_t attract, uint8_t clock);
void EMU_RestartAttractGuard();

// Frame display bookkeeping shared with the display.
extern std::atomic<int> g_refreshCounter;
extern std::atomic<long> g_framesShown;

// Threaded emulation.
extern std::recursive_timed_mutex g_bufferLockA;
extern std::recursive_timed_mutex g_bufferLockB;
extern std::atomic<bool> g_bufferAReady, g_bufferBReady, g_emuThreadRun;

// Where the loop meets the window (set by the shell; defaults do nothing).
struct EmuHooks {
    void (*showSpeed)(int percent) = nullptr;     // status-bar speed text
    void (*repaint)() = nullptr;                  // the view shows the machine's state
    bool (*askLaunchMonitor)() = nullptr;         // crash question; true = monitor
    int (*runMonitor)() = nullptr;                // the monitor in its console; 1 = continue
    void (*pollInput)(FrameInput &input) = nullptr;   // host input of the frame
    void (*mouseFrame)() = nullptr;               // captured mouse
    void (*trainerLock)() = nullptr;              // writes the locked trainer values
    void (*stateChanged)() = nullptr;             // title and status refresh
    // Rewind and run-ahead for the status bar: whether time runs back, how
    // far back the ring reaches, the run-ahead frames in use and whether
    // they were cut because the machine could not keep up.
    void (*showRewind)(bool rewinding, double secondsBack, int runAhead, bool cut) = nullptr;
};
extern EmuHooks EMU_hooks;

// Rewind is held by the rewind key, the menu item or a controller button;
// time runs back while any of them holds it. Safe from any thread.
constexpr int EMU_REWIND_KEY = 1, EMU_REWIND_MENU = 2, EMU_REWIND_PAD = 4;
void EMU_SetRewindHeld(int source, bool held);
int EMU_RewindHeld();
// Frames one rewind step goes back after the key was held for `steps` steps:
// one at first, more the longer it is held.
int EMU_RewindStepFrames(long steps);
// Whether rewind and run-ahead may run now: not in a network game, and not
// while a movie records or plays, whose frames must follow each other.
bool EMU_RewindAllowed();

int RunFrameStep();
void ResetSpeedMeasurement(bool keepSpeed);
bool StartEmulationThread();
void StopEmulationThread();
bool EMU_ThreadRunning();
// The main thread's part of the threaded loop: shows a finished buffer;
// false when none was ready.
bool EMU_ShowThreadedFrame();
// Which loop runs the frames: the emulation thread only in a window.
bool EMU_Threaded();

int Morvante_Stop(bool runMonitor);
void EMU_Activate(bool active);
void EMU_SetPaused(bool paused);
void EMU_ToggleFullSpeed();
// Marks the calling thread as the window thread.
void EMU_SetMainThread();
bool EMU_OnMainThread();

// The machine has one owner: the emulation thread while it runs, else the
// window thread, which runs the frame step itself. The window changes the
// machine by sending requests, which the owner applies between frames in
// the order they were sent.
void EMU_Post(std::function<void()> request);
// Sends a request and returns once the owner has applied it.
void EMU_Call(const std::function<void()> &request);
// The owner, between frames: applies every waiting request.
void EMU_RunRequests();

// For work that needs the window while it changes the machine (a dialog, a
// restart that sets up the display, the cartridge type question): the
// emulation thread is stopped while it lasts, so that the window thread is
// the owner, and started again after.
class EmuOwnership {
public:
    EmuOwnership();
    ~EmuOwnership();
    EmuOwnership(const EmuOwnership &) = delete;
    EmuOwnership &operator=(const EmuOwnership &) = delete;

private:
    bool restartThread_;
};

// Both buffer locks, A before B, for display work that must not meet a frame
// being rendered.
class EmuLocks {
public:
    EmuLocks() { g_bufferLockA.lock(); g_bufferLockB.lock(); }
    ~EmuLocks() { g_bufferLockB.unlock(); g_bufferLockA.unlock(); }
    EmuLocks(const EmuLocks &) = delete;
    EmuLocks &operator=(const EmuLocks &) = delete;
};
