// Rewind and run-ahead on a busy game: the built-in OS of a 64 KB XL, a
// mode E bitmap with DLIs changing the background, four players moved by the
// deferred VBI and a main loop writing RANDOM over 4 KB of screen memory.
// Reports the frame step with the rewind ring off and on (kept full, so
// thinning and dropping are in the figure), the ring's memory for a minute
// of play, run-ahead 0-4, and the frame with the monitor's instruction
// history off and on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <initializer_list>

#include "antic.h"
#include "atari.h"
#include "controller.h"
#include "cpu.h"
#include "gtia.h"
#include "memory.h"
#include "pokey.h"
#include "rewind.h"
#include "state.h"

#include <vector>

namespace {

void poke(uint16_t at, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        MEMORY_space[at++] = b;
}

void busyGame()
{
    Morvante_emuOsMode = 2;
    Morvante_tvSystem = TV_PAL;
    Morvante_machineType = MT_XLXE;
    Morvante_ramSize = 64;
    POKEY_randomSeed = 1;
    g_emuState = 0;
    ANTIC_UseDefaultFrame();
    if (!Morvante_BootMachine())
        return;
    for (int f = 0; f < 150; f++)
        Morvante_Frame(FrameInput{}, true);

    // Main loop: LDY #0 / loop: LDA RANDOM / STA ($84),Y / INY / BNE loop /
    // INC $85 / LDA $85 / CMP #$70 / BNE loop / LDA #$60 / STA $85 / JMP loop.
    poke(0x2000, {0xA0, 0x00, 0xAD, 0x0A, 0xD2, 0x91, 0x84, 0xC8, 0xD0, 0xF8, 0xE6, 0x85, 0xA5, 0x85, 0xC9,
                  0x70, 0xD0, 0xF0, 0xA9, 0x60, 0x85, 0x85, 0x4C, 0x02, 0x20});
    // DLI: PHA / LDA $80 / INC $80 / STA WSYNC / STA COLBK / PLA / RTI.
    poke(0x2100, {0x48, 0xA5, 0x80, 0xE6, 0x80, 0x8D, 0x0A, 0xD4, 0x8D, 0x1A, 0xD0, 0x68, 0x40});
    // Deferred VBI: LDX #3 / loop: INC $90,X / LDA $90,X / STA HPOSP0,X / DEX / BPL loop / JMP XITVBV.
    poke(0x2120, {0xA2, 0x03, 0xF6, 0x90, 0xB5, 0x90, 0x9D, 0x00, 0xD0, 0xCA, 0x10, 0xF6, 0x4C, 0x62, 0xE4});

    uint16_t dl = 0x3000;
    auto put = [&](uint8_t b) { MEMORY_space[dl++] = b; };
    put(0x70); put(0x70); put(0x70);
    put(0x4E); put(0x00); put(0x60);
    for (int i = 1; i < 96; i++)
        put(i % 8 ? 0x0E : 0x8E);
    put(0x42); put(0x00); put(0x40);
    for (int i = 1; i < 12; i++)
        put(0x02);
    put(0x41); put(0x00); put(0x30);
    for (int i = 0; i < 0x400; i++)
        MEMORY_space[0x7C00 + i] = static_cast<uint8_t>(i & 8 ? 0xFF : 0x3C);

    poke(0x0084, {0x00, 0x60});
    poke(0x0200, {0x00, 0x21});            // VDSLST
    poke(0x0224, {0x20, 0x21});            // VVBLKD
    poke(0x022F, {0x3E});                  // SDMCTL: players, missiles, normal width
    poke(0x0230, {0x00, 0x30});            // SDLSTL
    poke(0x02C0, {0x36, 0x56, 0x76, 0xB6, 0x24, 0x4A, 0x96, 0xC8, 0x02});
    for (int i = 0; i < 4; i++)
        MEMORY_space[0x90 + i] = static_cast<uint8_t>(0x40 + 29 * i);
    ANTIC_WriteRegister(0xD407, 0x78);     // PMBASE
    ANTIC_WriteRegister(0xD40E, 0xC0);     // DLIs and the VBI
    GTIA_WriteRegister(0xD01D, 0x03);      // GRACTL: players and missiles on
    CPU_regPC = 0x2000;
    for (int f = 0; f < 10; f++)
        Morvante_Frame(FrameInput{}, true);
}

FrameInput inputOf(long frame)
{
    FrameInput in;
    in.stick[0] = (frame / 25) % 2 ? 0x0B : 0x07;
    in.trigger[0] = (frame / 10) % 2;
    return in;
}

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

// The machine is shared with other work, so each figure is a ratio of two
// costs measured in the same iterations, not of two separate runs.
void BM_FrameStepWithRewind(benchmark::State &state)
{
    busyGame();
    REWIND_enabled = true;
    REWIND_Clear();
    long frame = 0;
    // A full ring, so that thinning and dropping belong to the figure.
    for (; frame < 60L * 50 + 200; frame++) {
        Morvante_Frame(inputOf(frame), true);
        REWIND_Capture(inputOf(frame));
    }
    double frameUs = 0, captureUs = 0;
    for (auto _ : state) {
        FrameInput in = inputOf(frame++);
        Clock::time_point t0 = Clock::now();
        Morvante_Frame(in, true);
        frameUs += since(t0);
        Clock::time_point t1 = Clock::now();
        REWIND_Capture(in);
        captureUs += since(t1);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_us"] = frameUs / n;
    state.counters["capture_us"] = captureUs / n;
    state.counters["extra_%"] = 100.0 * captureUs / frameUs;
    state.counters["ring_MB"] = static_cast<double>(REWIND_MemoryUsed()) / (1 << 20);
    REWIND_Clear();
}

// A minute of play into the ring at the default settings.
void BM_RingMemoryOneMinute(benchmark::State &state)
{
    for (auto _ : state) {
        busyGame();
        REWIND_enabled = true;
        REWIND_Clear();
        for (long frame = 0; frame < 60L * 50; frame++) {
            Morvante_Frame(inputOf(frame), true);
            REWIND_Capture(inputOf(frame));
        }
        state.counters["ring_MB"] = static_cast<double>(REWIND_MemoryUsed()) / (1 << 20);
        state.counters["states"] = static_cast<double>(REWIND_StatesStored());
        state.counters["seconds_back"] = static_cast<double>(REWIND_FramesAvailable()) / 50;
    }
    REWIND_Clear();
}

// Run-ahead R against run-ahead 0, alternating on the same machine.
void BM_RunAhead(benchmark::State &state)
{
    const int ahead = static_cast<int>(state.range(0));
    busyGame();
    long frame = 0;
    double plainUs = 0, aheadUs = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        REWIND_RunAheadFrame(inputOf(frame++), 0, true);
        plainUs += since(t0);
        Clock::time_point t1 = Clock::now();
        REWIND_RunAheadFrame(inputOf(frame++), ahead, true);
        aheadUs += since(t1);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_us"] = aheadUs / n;
    state.counters["x_run_ahead_0"] = aheadUs / plainUs;
}

// The instruction history's share of a frame, in frames taken in turn with
// it off, on as it is by default (the monitor never opened) and on with the
// monitor in use, when every instruction is recorded.
void BM_FrameHistory(benchmark::State &state)
{
    busyGame();
    long frame = 0;
    double offUs = 0, onUs = 0, inUseUs = 0;
    auto timed = [&](bool on, bool inUse, double &sum) {
        CPU_historyOn = on;
        CPU_monitorInUse = inUse;
        Clock::time_point t = Clock::now();
        Morvante_Frame(inputOf(frame++), true);
        sum += since(t);
    };
    for (auto _ : state) {
        timed(false, false, offUs);
        timed(true, false, onUs);
        timed(true, true, inUseUs);
    }
    CPU_historyOn = true;
    CPU_monitorInUse = false;
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_us"] = onUs / n;
    state.counters["history_%"] = 100.0 * (onUs - offUs) / offUs;
    state.counters["monitor_in_use_%"] = 100.0 * (inUseUs - offUs) / offUs;
}

void BM_Snapshot(benchmark::State &state)
{
    busyGame();
    std::vector<uint8_t> buf;
    for (auto _ : state)
        STATE_SaveSnapshot(buf);
    state.counters["bytes"] = static_cast<double>(buf.size());
}

// Run-ahead's way back after its frames.
void BM_SnapshotLoadOwn(benchmark::State &state)
{
    busyGame();
    std::vector<uint8_t> buf;
    STATE_SaveSnapshot(buf);
    for (auto _ : state)
        STATE_LoadOwnSnapshot(buf.data(), buf.size());
}

}  // namespace

BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotLoadOwn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameStepWithRewind)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RingMemoryOneMinute)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunAhead)->ArgName("frames")->DenseRange(1, REWIND_RUN_AHEAD_MAX)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
