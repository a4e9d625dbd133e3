#include "TestWorld.h"
#include "TrailMeasures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct BenchWorld {
    int32_t cellSize;
    int32_t agentCount;
    bool diffuse;
    int32_t evaporationPercent;
    int32_t warmUpSteps;
};
// The default world of the window; a large one, cell size 1 with 5000 agents and diffusion at
// evaporation 0.1 (at 0.5 every mark would decay to 1 and nothing would be painted); and a
// crowded one, the same grid with 200,000 agents.
constexpr BenchWorld kDefaultWorld { 6, 200, false, 50, 300 };
constexpr BenchWorld kLargeWorld { 1, 5000, true, 10, 300 };
constexpr BenchWorld kCrowdedWorld { 1, 200000, true, 10, 30 };

// How a world's steps are drawn: the window's, every step shown; the batch runner's with --save or
// --picture, and Python's, drawable but shown only when a picture is asked for; the batch
// runner's without them, never seen.
enum class Drawing { Shown, Drawable, NeverSeen };

StepPicture stepPictureOf(Drawing drawing)
{
    return drawing == Drawing::Shown ? StepPicture::Shown : StepPicture::Hidden;
}

// A world of the given kind that has run its warm-up steps, long enough for trails to form.
std::unique_ptr<TestWorld> warmedUpWorld(const BenchWorld &w, Drawing drawing)
{
    auto scenario = std::make_unique<TestWorld>(12345);
    const StepPicture picture = stepPictureOf(drawing);
    if (drawing == Drawing::NeverSeen)
        scenario->world.setPictures(Pictures::NeverSeen);
    scenario->parameters.values.cellSize = w.cellSize;
    scenario->parameters.values.agentCount = w.agentCount;
    scenario->parameters.values.diffuseOn = w.diffuse;
    scenario->parameters.values.evaporationPercent = w.evaporationPercent;
    scenario->world.Setup();
    for (int i = 0; i < w.warmUpSteps; ++i)
        scenario->world.DoStep(picture);
    return scenario;
}

// DoStep on a world that has already run long enough for trails to form, so the figure is that of
// a running simulation rather than of the first steps. Measured, each step is followed by its
// measures with the network's, as the batch runner's --measures --measure-every 1 does.
void runSteps(
    benchmark::State &state, const BenchWorld &w, Drawing drawing, bool isMeasured = false)
{
    const auto scenario = warmedUpWorld(w, drawing);
    const StepPicture picture = stepPictureOf(drawing);
    scenario->world.setMarksTallied(isMeasured);
    NetworkMeasurer network;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scenario->world.DoStep(picture).isOk());
        if (isMeasured)
            benchmark::DoNotOptimize(measureWorld(scenario->world, &network).network.sitesJoined);
    }
    state.counters["steps/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DoStepDefaultWorld(benchmark::State &state)
{
    runSteps(state, kDefaultWorld, Drawing::NeverSeen);
}
BENCHMARK(BM_DoStepDefaultWorld)->UseRealTime();

void BM_DoStepDefaultWorldShown(benchmark::State &state)
{
    runSteps(state, kDefaultWorld, Drawing::Shown);
}
BENCHMARK(BM_DoStepDefaultWorldShown)->UseRealTime();

// Drawable but not shown: the cells' drawing is kept up in every step, their pixels wait.
void BM_DoStepDefaultWorldDrawable(benchmark::State &state)
{
    runSteps(state, kDefaultWorld, Drawing::Drawable);
}
BENCHMARK(BM_DoStepDefaultWorldDrawable)->UseRealTime();

void BM_DoStepLargeWorldDrawable(benchmark::State &state)
{
    runSteps(state, kLargeWorld, Drawing::Drawable);
}
BENCHMARK(BM_DoStepLargeWorldDrawable)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The CPU time of this thread: unlike the wall clock, it leaves out the time that other programs
// on a busy machine take.
double threadMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What keeping a world drawable costs: a drawable world and one whose pictures nobody sees, the
// same world from the same seed, step in turns on this thread, each turn timed in CPU time, so
// that the ratio of the medians holds on a busy machine. The aim on the default world: at most
// 1.3. The worlds' pixels wait for a picture that is never asked for, as in a batch run before its
// last step.
void BM_DrawableOverHidden(benchmark::State &state)
{
    const bool isLarge = state.range(0) != 0;
    const BenchWorld &w = isLarge ? kLargeWorld : kDefaultWorld;
    const int32_t stepsPerTurn = isLarge ? 10 : 200;
    state.SetLabel(isLarge ? "large" : "default");
    const auto drawable = warmedUpWorld(w, Drawing::Drawable);
    const auto hidden = warmedUpWorld(w, Drawing::NeverSeen);
    std::vector<double> drawableTimes;
    std::vector<double> hiddenTimes;
    for (auto _ : state) {
        const double started = threadMicroseconds();
        for (int32_t i = 0; i < stepsPerTurn; ++i)
            benchmark::DoNotOptimize(drawable->world.DoStep(StepPicture::Hidden).isOk());
        const double between = threadMicroseconds();
        for (int32_t i = 0; i < stepsPerTurn; ++i)
            benchmark::DoNotOptimize(hidden->world.DoStep(StepPicture::Hidden).isOk());
        const double ended = threadMicroseconds();
        drawableTimes.push_back((between - started) / stepsPerTurn);
        hiddenTimes.push_back((ended - between) / stepsPerTurn);
    }
    state.counters["drawable_us"] = median(drawableTimes);
    state.counters["hidden_us"] = median(hiddenTimes);
    state.counters["drawable/hidden"] = median(drawableTimes) / median(hiddenTimes);
}
BENCHMARK(BM_DrawableOverHidden)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("large")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_DoStepLargeWorld(benchmark::State &state)
{
    runSteps(state, kLargeWorld, Drawing::NeverSeen);
}
BENCHMARK(BM_DoStepLargeWorld)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DoStepCrowdedWorld(benchmark::State &state)
{
    runSteps(state, kCrowdedWorld, Drawing::NeverSeen);
}
BENCHMARK(BM_DoStepCrowdedWorld)->Unit(benchmark::kMillisecond)->UseRealTime();

// The batch runner's --measures at every step. Beside BM_DoStepDefaultWorld and
// BM_DoStepLargeWorld it shows what measuring every step costs.
void BM_DoStepMeasuredDefaultWorld(benchmark::State &state)
{
    runSteps(state, kDefaultWorld, Drawing::NeverSeen, true);
}
BENCHMARK(BM_DoStepMeasuredDefaultWorld)->UseRealTime();

void BM_DoStepMeasuredLargeWorld(benchmark::State &state)
{
    runSteps(state, kLargeWorld, Drawing::NeverSeen, true);
}
BENCHMARK(BM_DoStepMeasuredLargeWorld)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The network measures alone, on the default and the large world after their warm-up steps: the
// cost of one recorded step beyond the step itself (BM_DoStepDefaultWorld, BM_DoStepLargeWorld).
void BM_NetworkMeasures(benchmark::State &state)
{
    const auto scenario =
        warmedUpWorld(state.range(0) == 0 ? kDefaultWorld : kLargeWorld, Drawing::NeverSeen);
    NetworkMeasurer network;
    const TrailGrid grid =
        trailGridOf(scenario->world, scenario->world.stepMeasures().visibilityThreshold);
    // Every measure, the thinning, the routes and the walkers included.
    for (auto _ : state)
        benchmark::DoNotOptimize(network.measure(grid).trailComponents);
    const NetworkMeasures measured = network.measure(grid);
    state.counters["trail_cells"] = double(scenario->world.stepMeasures().trailCells);
    state.counters["components"] = measured.trailComponents;
    state.counters["trail_length"] = double(measured.trailLength);
}
BENCHMARK(BM_NetworkMeasures)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("large")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Where sharing the passes over the grid between threads starts to pay: the large world's
// agents, diffusion and evaporation on square drawing areas of growing side, on one thread and
// on as many as the machine has.
void BM_DoStepSharedPasses(benchmark::State &state)
{
    const auto side = int32_t(state.range(0));
    auto scenario = std::make_unique<TestWorld>(12345, PanelSize { side, side });
    scenario->world.threadedCellCount = state.range(1) ? 0 : SIZE_MAX;
    scenario->parameters.values.cellSize = kLargeWorld.cellSize;
    scenario->parameters.values.agentCount = kLargeWorld.agentCount;
    scenario->parameters.values.diffuseOn = kLargeWorld.diffuse;
    scenario->parameters.values.evaporationPercent = kLargeWorld.evaporationPercent;
    scenario->world.Setup();
    for (int i = 0; i < 100; ++i)
        scenario->world.DoStep(StepPicture::Hidden);
    for (auto _ : state)
        benchmark::DoNotOptimize(scenario->world.DoStep(StepPicture::Hidden).isOk());
    state.counters["threads"] = scenario->world.passThreads();
}
BENCHMARK(BM_DoStepSharedPasses)
    ->ArgsProduct({ { 202, 404, 808, 1616 }, { 0, 1 } })
    ->ArgNames({ "side", "shared" })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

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
