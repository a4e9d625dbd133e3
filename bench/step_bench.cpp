#include "TestWorld.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// One DoStep, drawing included, on a world that has already run long enough for trails to form,
// so the figure is that of a running simulation rather than of the first steps.
void runSteps(benchmark::State &state, int32_t cellSize, int32_t agentCount, bool diffuse)
{
    auto scenario = std::make_unique<TestWorld>(12345);
    scenario->parameters.values.cellSize = cellSize;
    scenario->parameters.values.agentCount = agentCount;
    scenario->parameters.values.diffuseOn = diffuse;
    scenario->world.Setup();
    for (int i = 0; i < 300; ++i)
        scenario->world.DoStep();
    for (auto _ : state)
        benchmark::DoNotOptimize(scenario->world.DoStep().isOk());
    state.counters["steps/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DoStepDefaultWorld(benchmark::State &state)
{
    runSteps(state, 6, 200, false);
}
BENCHMARK(BM_DoStepDefaultWorld);

void BM_DoStepLargeWorldDiffusing(benchmark::State &state)
{
    runSteps(state, 1, 5000, true);
}
BENCHMARK(BM_DoStepLargeWorldDiffusing)->Unit(benchmark::kMillisecond);

// The memory floor of a large-world step: read and write every mark once, nothing else.
void BM_MarkPassLargeWorld(benchmark::State &state)
{
    TestWorld scenario(1);
    scenario.buildEmpty(1, 5);
    for (auto _ : state) {
        for (int32_t &mark : scenario.world.Cells.Mark)
            mark = mark + 1;
        benchmark::ClobberMemory();
    }
    state.counters["passes/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MarkPassLargeWorld)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
