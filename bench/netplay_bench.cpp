// What a network game adds to each frame: four players on the loopback
// address exchange their values, each on its own thread as separate programs
// would. Reports the 50th and 95th percentile of one exchange as each player
// sees it, and the round trip the transport measures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "nettransport.h"

namespace {

// Times modifyPlayValues among 2 or 4 transports in one process. Player 0 hosts and the others
// join it; the game starts once the host lists them all, and timing waits until every transport
// reports it running. In an iteration all players go through the same 2000 frames at once, player
// 0 on the benchmark's own thread, and the times of all iterations are pooled for the percentiles.
void BM_FrameExchange(benchmark::State &state)
{
    const int players = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<NetTransport>> t;
    std::string error;
    t.push_back(std::make_unique<NetTransport>());
    // Port 0 lets the system pick a free one; the joiners get it from boundPort.
    if (!t[0]->host(0, false, "host", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int p = 1; p < players; ++p) {
        t.push_back(std::make_unique<NetTransport>());
        if (!t[p]->join("127.0.0.1", t[0]->boundPort(), "p", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    while (static_cast<int>(t[0]->players().size()) < players)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t[0]->startGame("bench", error);
    for (auto &p : t)
        while (!p->gameRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

    constexpr int FRAMES = 2000;
    // Sized before the threads start; a thread appends only to its own player's list, so no lock
    // is needed.
    std::vector<std::vector<double>> took(players);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int p = 1; p < players; ++p)
            threads.emplace_back([&, p] {
                for (int f = 0; f < FRAMES; ++f) {
                    uint32_t v[4] = {static_cast<uint32_t>(f)};
                    auto start = std::chrono::steady_clock::now();
                    t[p]->modifyPlayValues(v, 4);
                    took[p].push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
                }
            });
        for (int f = 0; f < FRAMES; ++f) {
            uint32_t v[4] = {static_cast<uint32_t>(f)};
            auto start = std::chrono::steady_clock::now();
            t[0]->modifyPlayValues(v, 4);
            took[0].push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        // The threads must end before the next iteration uses the same transports, and before took
        // is read.
        for (auto &th : threads) th.join();
    }
    std::vector<double> all;
    for (auto &v : took) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    // With 2 players and 3 iterations there are 2 * 2000 * 3 = 12000 times, so these are entries
    // 6000 and 11400.
    state.counters["p50_us"] = all[all.size() / 2];
    state.counters["p95_us"] = all[all.size() * 95 / 100];
    int rtt = 0;
    for (const NetPlayer &p : t[0]->players()) rtt = std::max(rtt, p.pingMs);
    state.counters["rtt_ms"] = rtt;
    // A frame counts once however many players share it: 6000 items for 3 iterations.
    state.SetItemsProcessed(state.iterations() * FRAMES);
}
BENCHMARK(BM_FrameExchange)->Arg(2)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
