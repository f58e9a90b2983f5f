// One frame of the bundled demo through the libretro core's retro_run (the
// picture converted to XRGB8888, the sound made and handed over) against the
// headless runner's frame of the same program in the same machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <libretro.h>

#include "atari.h"
#include "autoboot.h"
#include "controller.h"
#include "palette.h"
#include "sound.h"

namespace {

// The headless runner's start: the generated palette, the built-in OS, the
// demo autobooted; optionally the sound it records with --wav.
bool headlessMachine()
{
    static bool ready = false;
    if (ready)
        return true;
    PALETTE_Generate(PALETTE_black, PALETTE_white, PALETTE_shift);
    char name[] = "bench", emuos[] = "-emuos";
    char *argv[] = {name, emuos, nullptr};
    if (!Morvante_Initialise(2, argv))
        return false;
    AUTOBOOT_hooks.writeSettings = false;
    ready = AutobootImage(TANDIVO_DEMO_XEX, true, true);
    SOUND_quality = 2;
    SOUND_Init(44100, 1, SOUND_FLAG_16BIT, true);
    return ready;
}

void BM_HeadlessFrame(benchmark::State &state)
{
    if (!headlessMachine()) {
        state.SkipWithError("the demo does not start");
        return;
    }
    for (auto _ : state)
        Morvante_Frame(FrameInput{}, true);
}
BENCHMARK(BM_HeadlessFrame)->Unit(benchmark::kMicrosecond);

// With the sound the runner records for --wav: one PAL frame's samples.
void BM_HeadlessFrameWithSound(benchmark::State &state)
{
    if (!headlessMachine()) {
        state.SkipWithError("the demo does not start");
        return;
    }
    std::vector<int16_t> samples(885);
    for (auto _ : state) {
        Morvante_Frame(FrameInput{}, true);
        SOUND_Fill(samples.data(), static_cast<int>(samples.size()));
    }
}
BENCHMARK(BM_HeadlessFrameWithSound)->Unit(benchmark::kMicrosecond);

struct Core {
    void *handle = nullptr;
    void (*run)() = nullptr;
    size_t (*serializeSize)() = nullptr;
    bool (*serialize)(void *, size_t) = nullptr;
    bool (*unserialize)(const void *, size_t) = nullptr;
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

Core &loadedCore()
{
    static Core core;
    if (core.handle)
        return core;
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
    core.handle = h;
    core.run = entry<void (*)()>(h, "retro_run");
    core.serializeSize = entry<size_t (*)()>(h, "retro_serialize_size");
    core.serialize = entry<bool (*)(void *, size_t)>(h, "retro_serialize");
    core.unserialize = entry<bool (*)(const void *, size_t)>(h, "retro_unserialize");
    return core;
}

void BM_RetroRun(benchmark::State &state)
{
    Core &core = loadedCore();
    if (!core.run) {
        state.SkipWithError("the core does not load the demo");
        return;
    }
    for (auto _ : state)
        core.run();
}
BENCHMARK(BM_RetroRun)->Unit(benchmark::kMicrosecond);

// What rewind and run-ahead add to every frame: a state saved, and one loaded.
void BM_RetroSerialize(benchmark::State &state)
{
    Core &core = loadedCore();
    if (!core.run) {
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
    if (!core.run) {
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
