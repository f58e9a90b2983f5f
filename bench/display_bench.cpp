// The host picture from a shown frame: each window and a full-screen mode
// with each stretch method, as DISPLAY_Present builds it every frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "display.h"
#include "flags.h"
#include "options.h"

namespace {

void presentFrames(benchmark::State &state, int screen, int method)
{
    HOST_options.screenState = screen;
    HOST_options.screenStretchMode = method;
    DISPLAY_host = {};
    DISPLAY_Setup(true);
    // A busy picture: every colour value across the lines.
    for (int i = 0; i < DISPLAY_FRAME_BYTES; i++)
        DISPLAY_shown[i] = static_cast<uint8_t>(i * 7 + i / DISPLAY_FRAME_PITCH);
    for (auto _ : state) {
        DISPLAY_Present();
        benchmark::DoNotOptimize(DISPLAY_output.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr int SMALL = SCREEN_WINDOWED | SCREEN_WINDOW_336x240 | SCREEN_FULL_640x480;
constexpr int LARGE = SCREEN_WINDOWED | SCREEN_WINDOW_672x480 | SCREEN_FULL_640x480;
constexpr int FULL_800 = SCREEN_FULLSCREEN | SCREEN_WINDOW_336x240 | SCREEN_FULL_800x600;

} // namespace

BENCHMARK_CAPTURE(presentFrames, Window336Normal, SMALL, STRETCH_NORMAL);
BENCHMARK_CAPTURE(presentFrames, Window672Normal, LARGE, STRETCH_NORMAL);
BENCHMARK_CAPTURE(presentFrames, Window672ScanLines, LARGE, STRETCH_SCANLINES);
BENCHMARK_CAPTURE(presentFrames, Window672Smooth, LARGE, STRETCH_SMOOTH);
BENCHMARK_CAPTURE(presentFrames, Full800Normal, FULL_800, STRETCH_NORMAL);
BENCHMARK_MAIN();
