// Whole-machine snapshots as rewind, run-ahead and network play take them:
// save into a warm buffer, load it back, hash the machine; a 64 KB XL and a
// 1088 KB one (the largest state).
#include <benchmark/benchmark.h>

#include <vector>

#include "atari.h"
#include "controller.h"
#include "memory.h"
#include "state.h"

namespace {

// Each benchmark run boots afresh with g_emuState cleared first, so that no flag left by an
// earlier run carries over. The ten frames let the machine run for a while before it is measured.
void bootXl(int ramKb)
{
    Morvante_machineType = MT_XLXE;
    Morvante_ramSize = ramKb;
    Morvante_tvSystem = TV_PAL;
    Morvante_emuOsMode = 2;
    g_emuState = 0;
    Morvante_BootMachine();
    for (int f = 0; f < 10; f++)
        Morvante_Frame(FrameInput{}, false);
    // Keeping the low byte of i * 7 gives 0, 7, 14 and so on to 252, then 3, so the pattern takes
    // 256 bytes to repeat and the memory does not hold one uniform value.
    for (std::size_t i = 0; i < MEMORY_extRamSize; i++)
        MEMORY_extRam[i] = static_cast<uint8_t>(i * 7);
}

void BM_SaveSnapshot(benchmark::State &state)
{
    bootXl(static_cast<int>(state.range(0)));
    std::vector<uint8_t> buffer;
    // This untimed save gives the buffer its full size, so the timed saves below do not measure
    // its first growth.
    STATE_SaveSnapshot(buffer);
    for (auto _ : state) {
        STATE_SaveSnapshot(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

void BM_LoadSnapshot(benchmark::State &state)
{
    bootXl(static_cast<int>(state.range(0)));
    std::vector<uint8_t> buffer;
    STATE_SaveSnapshot(buffer);
    for (auto _ : state) {
        bool ok = STATE_LoadSnapshot(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

void BM_HashMachine(benchmark::State &state)
{
    bootXl(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(STATE_Hash());
}

BENCHMARK(BM_SaveSnapshot)->Arg(64)->Arg(1088)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSnapshot)->Arg(64)->Arg(1088)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashMachine)->Arg(64)->Arg(1088)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
