// The whole frame step (Morvante_Frame with its picture) on the workloads of
// the frame-hash table, each warmed up past its start; "frames/s" is frames
// emulated and rendered per second on one core. BM_FrameStep runs with the
// monitor in use, so that every instruction is recorded in its history;
// BM_FrameStepNoHistory without it, the interpreter's plain loop, as the
// program runs until the monitor is first opened.
#include <benchmark/benchmark.h>

#include <string>

#include "atari.h"
#include "controller.h"
#include "cpu.h"
#include "testsupport.h"
#include "workloads.h"

namespace {

constexpr int WARM_UP_FRAMES = 300;

void frameStep(benchmark::State &state, const std::string &name, bool history)
{
    CPU_historyOn = history;
    CPU_monitorInUse = history;
    static const std::string dir = testsupport::TempDir();
    if (!testsupport::StartFrameWorkload(name, dir)) {
        state.SkipWithError("the workload did not start");
        return;
    }
    for (int f = 0; f < WARM_UP_FRAMES; f++)
        Morvante_Frame(FrameInput{}, true);
    for (auto _ : state)
        Morvante_Frame(FrameInput{}, true);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    testsupport::EndFrameWorkload();
    CPU_historyOn = true;
    CPU_monitorInUse = false;
}

const bool registered = [] {
    for (bool history : {true, false})
        for (const std::string &name : testsupport::FrameWorkloadNames())
            benchmark::RegisterBenchmark(((history ? "BM_FrameStep/" : "BM_FrameStepNoHistory/") + name).c_str(),
                                         frameStep, name, history)
                ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
