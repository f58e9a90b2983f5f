// Ways to put the machine back between two fuzzing inputs: initialising it
// from the command line as the program starts, cold-starting it, or
// restoring an in-memory state taken once after the start.
#include <benchmark/benchmark.h>

#include <vector>

#include "atari.h"
#include "controller.h"
#include "state.h"

namespace {

void startXl()
{
    Morvante_emuOsMode = 2;
    Morvante_machineType = MT_XLXE;
    Morvante_ramSize = 64;
    Morvante_tvSystem = TV_PAL;
}

void BM_Initialise(benchmark::State &state)
{
    char name[] = "tandivo", emuos[] = "-emuos", xl[] = "-xl";
    char *argv[] = {name, emuos, xl, nullptr};
    for (auto _ : state)
        benchmark::DoNotOptimize(Morvante_Initialise(3, argv));
}
BENCHMARK(BM_Initialise)->Unit(benchmark::kMicrosecond);

void BM_ColdStart(benchmark::State &state)
{
    startXl();
    for (auto _ : state)
        benchmark::DoNotOptimize(Morvante_BootMachine());
}
BENCHMARK(BM_ColdStart)->Unit(benchmark::kMicrosecond);

void BM_RestoreSnapshot(benchmark::State &state)
{
    startXl();
    Morvante_BootMachine();
    StateIo saved(StateIo::Dir::Save);
    STATE_SaveTo(saved, true);
    for (auto _ : state) {
        StateIo io(StateIo::Dir::Load, saved.data());
        benchmark::DoNotOptimize(STATE_LoadFrom(io));
    }
}
BENCHMARK(BM_RestoreSnapshot)->Unit(benchmark::kMicrosecond);

// What an input costs after the reset, for scale: one frame of the machine.
void BM_Frame(benchmark::State &state)
{
    startXl();
    Morvante_BootMachine();
    for (auto _ : state)
        Morvante_Frame(FrameInput{}, false);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
