#include "TestWorld.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

// The default world's step on the layout its seed drew, given back to it as an arena, and on the
// same layout with walls or closed edges: what looking for walls costs where there are walls, and
// that there are none to look for in the default world.
enum class Barriers { None, Walls, ClosedEdges };

std::unique_ptr<TestWorld> warmedUpArena(Barriers barriers)
{
    auto scenario = std::make_unique<TestWorld>(12345);
    scenario->world.setPictures(Pictures::NeverSeen);
    scenario->parameters.values.cellSize = 6;
    scenario->parameters.values.agentCount = 200;
    scenario->world.Setup();
    Layout layout = scenario->world.layout();
    if (barriers == Barriers::ClosedEdges)
        layout.wraps = false;
    if (barriers == Barriers::Walls) {
        // A ring of wall around the middle block with a gap on each side, which every trail
        // to the center must find.
        layout.walls.assign(layout.cellCount(), 0);
        const GridPosition middle = scenario->world.centerCell();
        for (int32_t d = -8; d <= 8; ++d) {
            if (d >= -1 && d <= 1)
                continue;
            for (const GridPosition cell : { GridPosition { middle.column + d, middle.row - 8 },
                     GridPosition { middle.column + d, middle.row + 8 },
                     GridPosition { middle.column - 8, middle.row + d },
                     GridPosition { middle.column + 8, middle.row + d } })
                layout.walls[layout.indexOf(cell.column, cell.row)] = 1;
        }
        for (const GridPosition home : layout.homes)
            layout.walls[layout.indexOf(home.column, home.row)] = 0;
    }
    scenario->world.setArena(layout);
    scenario->world.Setup();
    for (int i = 0; i < 300; ++i)
        scenario->world.DoStep(StepPicture::Hidden);
    return scenario;
}

void BM_DoStepArena(benchmark::State &state)
{
    const auto scenario = warmedUpArena(static_cast<Barriers>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(scenario->world.DoStep(StepPicture::Hidden).isOk());
    state.counters["steps/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DoStepArena)->Arg(0)->Arg(1)->Arg(2)->ArgName("barriers")->UseRealTime();

} // namespace

BENCHMARK_MAIN();
