// One frame of the bundled demo through the libretro core's retro_run (the
// picture converted to XRGB8888, the sound made and handed over) against the
// headless runner's frame of the same program in the same machine, with the
// sound the runner records for --wav at the core's rate.
//
// Both machines run the same stretch of the demo over and over (restored
// from a state taken after it started, outside the timing), so each
// benchmark measures the same frames; BM_RetroRunOverHeadless runs the two
// in turns and reports the ratio, which a busy machine slows alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <libretro.h>

#include "atari.h"
#include "controller.h"
#include "cpu.h"
#include "palette.h"
#include "sound.h"
#include "state.h"

namespace {

// The demo's first frames load it; the stretch measured follows.
constexpr int LOAD_FRAMES = 60;
constexpr int STRETCH_FRAMES = 300;
constexpr int SOUND_RATE = 44100;

struct Core {
    void *handle = nullptr;
    void (*run)() = nullptr;
    size_t (*serializeSize)() = nullptr;
    bool (*serialize)(void *, size_t) = nullptr;
    bool (*unserialize)(const void *, size_t) = nullptr;
    std::vector<uint8_t> start;
};

void quiet(retro_log_level, const char *, ...) {}

bool environment(unsigned cmd, void *data)
{
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: return true;
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS: return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback *>(data)->log = quiet;
        return true;
    default: return false;
    }
}

template <class T> T entry(void *handle, const char *name) { return reinterpret_cast<T>(dlsym(handle, name)); }

// The core with its default options (the runner's machine, sound at
// 44.1 kHz), the demo loaded and run past its start.
Core &loadedCore()
{
    static Core core;
    static bool tried = false;
    if (tried)
        return core;
    tried = true;
    void *h = dlopen(TANDIVO_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return core;
    entry<void (*)(retro_environment_t)>(h, "retro_set_environment")(environment);
    entry<void (*)(retro_video_refresh_t)>(h, "retro_set_video_refresh")([](const void *, unsigned, unsigned, size_t) {});
    entry<void (*)(retro_audio_sample_t)>(h, "retro_set_audio_sample")([](int16_t, int16_t) {});
    entry<void (*)(retro_audio_sample_batch_t)>(h, "retro_set_audio_sample_batch")(
        [](const int16_t *, size_t frames) { return frames; });
    entry<void (*)(retro_input_poll_t)>(h, "retro_set_input_poll")([] {});
    entry<void (*)(retro_input_state_t)>(h, "retro_set_input_state")(
        [](unsigned, unsigned, unsigned, unsigned) -> int16_t { return 0; });
    entry<void (*)()>(h, "retro_init")();
    retro_game_info game = {};
    game.path = TANDIVO_DEMO_XEX;
    if (!entry<bool (*)(const retro_game_info *)>(h, "retro_load_game")(&game))
        return core;
    core.run = entry<void (*)()>(h, "retro_run");
    core.serializeSize = entry<size_t (*)()>(h, "retro_serialize_size");
    core.serialize = entry<bool (*)(void *, size_t)>(h, "retro_serialize");
    core.unserialize = entry<bool (*)(const void *, size_t)>(h, "retro_unserialize");
    for (int i = 0; i < LOAD_FRAMES; i++)
        core.run();
    core.start.resize(core.serializeSize());
    if (core.serialize(core.start.data(), core.start.size()))
        core.handle = h;
    return core;
}

// The headless runner's start: the generated palette, the built-in OS, the
// sound it records with --wav (mono, 16 bits, band-limited) at the core's
// rate; then the machine of the core's state, so both run the same frames.
struct Headless {
    bool ready = false;
    std::vector<uint8_t> start;
    std::vector<int16_t> samples;
    double samplesDue = 0;
};

Headless &headless()
{
    static Headless h;
    static bool tried = false;
    if (tried)
        return h;
    tried = true;
    PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
    const Core &core = loadedCore();
    char name[] = "bench", emuos[] = "-emuos";
    char *argv[] = {name, emuos, nullptr};
    if (!core.handle || !Morvante_Initialise(2, argv))
        return h;
    SOUND_quality = 2;
    SOUND_Init(SOUND_RATE, 1, SOUND_FLAG_16BIT, true);
    // The core keeps no instruction history (it has no monitor to show it);
    // neither does the machine it is measured against.
    CPU_historyOn = false;
    // The core's state: its magic, format and the snapshot's length, then
    // the snapshot.
    const std::vector<uint8_t> &state = core.start;
    const std::size_t length = state[8] | state[9] << 8 | state[10] << 16 | std::size_t(state[11]) << 24;
    if (length > state.size() - 12)
        return h;
    h.start.assign(state.begin() + 12, state.begin() + 12 + static_cast<long>(length));
    h.ready = STATE_LoadSnapshot(h.start.data(), h.start.size());
    return h;
}

// The runner's frame with its --wav sound: the frame's share of samples.
void headlessFrame(Headless &h, bool sound)
{
    Morvante_Frame(FrameInput{}, true);
    if (!sound)
        return;
    const double clock = Morvante_tvSystem == TV_PAL ? 1773447.0 : 1789772.5;
    h.samplesDue += SOUND_RATE * (114.0 * Morvante_tvSystem) / clock;
    const int frames = static_cast<int>(h.samplesDue);
    h.samplesDue -= frames;
    h.samples.resize(static_cast<std::size_t>(frames));
    SOUND_Fill(h.samples.data(), frames);
    benchmark::DoNotOptimize(h.samples.data());
}

void restartHeadless(Headless &h)
{
    STATE_LoadSnapshot(h.start.data(), h.start.size());
    h.samplesDue = 0;
}

void restartCore(Core &core) { core.unserialize(core.start.data(), core.start.size()); }

// Runs one frame per iteration, going back to the stretch's start (outside
// the timing) after its last frame.
template <class Frame, class Restart>
void stretchLoop(benchmark::State &state, Frame frame, Restart restart)
{
    restart();
    int left = STRETCH_FRAMES;
    for (auto _ : state) {
        frame();
        if (--left == 0) {
            state.PauseTiming();
            restart();
            left = STRETCH_FRAMES;
            state.ResumeTiming();
        }
    }
}

// Argument 1: with the sound the runner records for --wav, the like of
// retro_run.
void BM_HeadlessFrame(benchmark::State &state)
{
    Headless &h = headless();
    if (!h.ready) {
        state.SkipWithError("the demo does not start");
        return;
    }
    const bool sound = state.range(0) != 0;
    stretchLoop(state, [&] { headlessFrame(h, sound); }, [&] { restartHeadless(h); });
}
BENCHMARK(BM_HeadlessFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RetroRun(benchmark::State &state)
{
    Core &core = loadedCore();
    if (!core.handle) {
        state.SkipWithError("the core does not load the demo");
        return;
    }
    stretchLoop(state, [&] { core.run(); }, [&] { restartCore(core); });
}
BENCHMARK(BM_RetroRun)->Unit(benchmark::kMicrosecond);

// The two in turns, a whole stretch each: the time per frame of each and
// retro_run's cost as a multiple of the headless frame with sound. A busy
// machine stretches some turns of either; the quickest turn of each is the
// figure it leaves alone. Argument 0: both without instruction history, like
// with like; 1: the runner's frame as it runs, recording the history its
// monitor shows.
void BM_RetroRunOverHeadless(benchmark::State &state)
{
    Headless &h = headless();
    Core &core = loadedCore();
    if (!h.ready || !core.handle) {
        state.SkipWithError("the demo does not start");
        return;
    }
    using Clock = std::chrono::steady_clock;
    auto stretch = [](auto frame) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < STRETCH_FRAMES; i++)
            frame();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / STRETCH_FRAMES;
    };
    CPU_historyOn = state.range(0) != 0;
    double headlessUs = 1e9, coreUs = 1e9;
    for (auto _ : state) {
        restartCore(core);
        coreUs = std::min(coreUs, stretch([&] { core.run(); }));
        restartHeadless(h);
        headlessUs = std::min(headlessUs, stretch([&] { headlessFrame(h, true); }));
    }
    state.counters["headless_us"] = headlessUs;
    state.counters["retro_run_us"] = coreUs;
    state.counters["ratio"] = coreUs / headlessUs;
    CPU_historyOn = false;
}
BENCHMARK(BM_RetroRunOverHeadless)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What rewind and run-ahead add to every frame: a state saved, and one loaded.
void BM_RetroSerialize(benchmark::State &state)
{
    Core &core = loadedCore();
    if (!core.handle) {
        state.SkipWithError("the core does not load the demo");
        return;
    }
    std::vector<uint8_t> buffer(core.serializeSize());
    for (auto _ : state)
        benchmark::DoNotOptimize(core.serialize(buffer.data(), buffer.size()));
}
BENCHMARK(BM_RetroSerialize)->Unit(benchmark::kMicrosecond);

void BM_RetroUnserialize(benchmark::State &state)
{
    Core &core = loadedCore();
    if (!core.handle) {
        state.SkipWithError("the core does not load the demo");
        return;
    }
    std::vector<uint8_t> buffer(core.serializeSize());
    core.serialize(buffer.data(), buffer.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(core.unserialize(buffer.data(), buffer.size()));
}
BENCHMARK(BM_RetroUnserialize)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
