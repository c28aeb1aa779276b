// The shared benchmark main's own check: a run in which one benchmark's result check fails
// (SkipWithError) must fail as a process, or the smoke tests could never catch a broken one.
#include "../BenchSupport.h"

namespace {

void BM_Passes(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
}

void BM_FailsItsCheck(benchmark::State& state) {
    for (auto _ : state)
        state.SkipWithError("the result is wrong");
}

} // namespace

BENCHMARK(BM_Passes)->Iterations(1);
BENCHMARK(BM_FailsItsCheck)->Iterations(1);

ZELMA_BENCHMARK_MAIN()
