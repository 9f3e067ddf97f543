// Stopping the polling threads of 64 views while they sit in their paused sleep: the stop
// must cut the 2 s sleep short. The baseline starts and joins 64 threads that end at
// once, so the ratio shows what the polling thread's stop costs beyond a plain join.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "KEMView/KEMViewDataThread.h"

namespace {

constexpr int kViews = 64;

struct IdlePoll : IPoll {
    void Poll() override {}
};

void BM_StopPausedPollingThreads(benchmark::State& state)
{
    IdlePoll target;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<CKEMViewDataThread>> threads;
        for (int i = 0; i < kViews; ++i) {
            threads.push_back(std::make_unique<CKEMViewDataThread>());
            threads.back()->SetTarget(&target);
            threads.back()->TogglePause();
            threads.back()->Start();
        }
        // Let them reach their sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.ResumeTiming();
        for (auto& t : threads)
            t->Stop();
    }
    state.counters["views"] = kViews;
}

void BM_BaselineJoinThreads(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int i = 0; i < kViews; ++i)
            threads.emplace_back([] {});
        for (auto& t : threads)
            t.join();
    }
    state.counters["views"] = kViews;
}

} // namespace

BENCHMARK(BM_StopPausedPollingThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BaselineJoinThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
