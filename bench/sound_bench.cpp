// One second of 44,100 Hz 16-bit sound per synthesiser: a busy four-channel
// tune on both POKEYs in stereo, and in mono the bundled demo's kind of
// tune, two pure tones with a note every 8 frames and a fading envelope;
// "x_realtime" is seconds of sound made per second of work on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "antic.h"
#include "blsynth.h"
#include "sound.h"
#include "stdsynth.h"

namespace {

constexpr int RATE = 44100;
constexpr int FRAMES_PER_SECOND = 50;
constexpr int SAMPLES_PER_FRAME = 2 * RATE / FRAMES_PER_SECOND;   // both sides
constexpr int FILLS_PER_FRAME = 12;
constexpr long long FRAME_CYCLES = 312 * 114;

// Melody, bass, noise and a 4-bit drum, a new note every frame.
constexpr uint8_t MELODY[16] = {0x3C, 0x35, 0x2F, 0x2D, 0x28, 0x2D, 0x2F, 0x35,
                                0x3C, 0x47, 0x50, 0x47, 0x3C, 0x35, 0x2F, 0x28};
constexpr uint8_t BASS[8] = {0xF3, 0xF3, 0xC1, 0xC1, 0xD9, 0xD9, 0xA2, 0xA2};

void playFrame(void (*write)(int, uint8_t, int), int frame)
{
    for (int chip = 0; chip < 2; chip++) {
        const int f = frame + chip * 3;
        write(8, 0x00, chip);
        write(0, MELODY[f % 16], chip);
        write(1, static_cast<uint8_t>(0xA0 | (10 - f % 4)), chip);
        write(2, BASS[f % 8], chip);
        write(3, 0xA8, chip);
        write(4, static_cast<uint8_t>(0x10 + f % 7), chip);
        write(5, static_cast<uint8_t>(0x80 | (f % 4 == 0 ? 8 : 3)), chip);
        write(6, static_cast<uint8_t>(0x04 + f % 3), chip);
        write(7, static_cast<uint8_t>(0xC0 | (f % 2 ? 6 : 2)), chip);
    }
}

void playDemoFrame(void (*write)(int, uint8_t, int), int frame)
{
    if (frame % 8 == 0) {
        const uint8_t note = MELODY[frame / 8 % 16];
        write(0, note, 0);
        write(2, static_cast<uint8_t>(note >> 1), 0);
        write(1, 0xAA, 0);
        write(3, 0xA4, 0);
    } else {
        write(1, static_cast<uint8_t>(((frame % 8) ^ 0xAF) - 5), 0);
    }
}

void stdWrite(int reg, uint8_t value, int chip) { STDSYNTH_WriteRegister(reg, value, chip, 1); }
void blWrite(int reg, uint8_t value, int chip) { BLSYNTH_WriteRegister(reg, value, chip); }

template <class Fill>
void oneSecond(benchmark::State &state, void (*write)(int, uint8_t, int), Fill fill, int chips = 2,
               void (*play)(void (*)(int, uint8_t, int), int) = playFrame)
{
    const int samples = SAMPLES_PER_FRAME / 2 * chips;
    std::vector<int16_t> buffer(samples);
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < FRAMES_PER_SECOND; i++, frame++) {
            play(write, frame);
            int done = 0;
            for (int step = 1; step <= FILLS_PER_FRAME; step++) {
                // Whole stereo frames, as the sound output asks for them.
                const int target = samples * step / FILLS_PER_FRAME / chips * chips;
                fill(buffer.data() + done, target - done);
                done = target;
                ANTIC_line_start_clock += FRAME_CYCLES / FILLS_PER_FRAME;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetItemsProcessed(state.iterations() * chips * RATE);
}

void BM_StandardSynth(benchmark::State &state)
{
    SOUND_quality = 1;
    STDSYNTH_Init(SOUND_BASE_CLOCK, RATE, 2, SOUND_FLAG_16BIT | SOUND_FLAG_STEREO);
    oneSecond(state, stdWrite, STDSYNTH_Fill16);
}

void BM_BandLimitedSynth(benchmark::State &state)
{
    SOUND_quality = static_cast<int>(2 + state.range(0));
    BLSYNTH_Init(SOUND_BASE_CLOCK, RATE, 2, SOUND_FLAG_16BIT | SOUND_FLAG_STEREO,
                 static_cast<int>(state.range(0)), 1);
    oneSecond(state, blWrite, BLSYNTH_Fill16);
}

void BM_BandLimitedSynthDemoMono(benchmark::State &state)
{
    SOUND_quality = 2;
    BLSYNTH_Init(SOUND_BASE_CLOCK, RATE, 1, SOUND_FLAG_16BIT, 0, 1);
    oneSecond(state, blWrite, BLSYNTH_Fill16, 1, playDemoFrame);
}

} // namespace

BENCHMARK(BM_StandardSynth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandLimitedSynth)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandLimitedSynthDemoMono)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
