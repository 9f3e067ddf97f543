#pragma once
// The main of a benchmark whose code runs the program's worker threads: the thread manager
// runs around the benchmarks.
#include <benchmark/benchmark.h>

#include "Thread/ThreadManager.h"

namespace bench_support {

inline int RunWithThreadManager(int argc, char** argv)
{
    CThreadManager::Instance().Start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CThreadManager::Instance().Stop();
    return 0;
}

} // namespace bench_support
