// The size of the largest arenas: 4096 x 4096 cells with 100,000 agents and diffusion, pictures
// never seen. There the passes over the grid no longer fit any cache and are limited by memory
// bandwidth: their bandwidth is measured against a plain copy of as many bytes, in turns.
#include "TestWorld.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kSide = 4096;
constexpr int32_t kAgentCount = 100000;
constexpr int32_t kWarmUpSteps = 20;

// Bytes that the field pass and the diffusion move between memory and the processor in a step,
// reads and writes, 4 a mark: the field pass reads every mark (while a diffusion follows nothing
// evaporates, and with pictures never seen it writes nothing); the diffusion reads every row once
// and writes it back. The rows above and below a row are read again while still in the cache, and
// the old marks it keeps and its column sums are scratch rows that never leave it.
constexpr double kGridBytesPerStep = 3.0 * 4 * double(kSide) * double(kSide);

std::unique_ptr<TestWorld> warmedUpWorld()
{
    auto scenario = std::make_unique<TestWorld>(12345, PanelSize { kSide, kSide });
    scenario->world.setPictures(Pictures::NeverSeen);
    scenario->parameters.values.cellSize = 1;
    scenario->parameters.values.agentCount = kAgentCount;
    scenario->parameters.values.diffuseOn = true;
    scenario->parameters.values.evaporationPercent = 10;
    scenario->world.Setup();
    for (int32_t i = 0; i < kWarmUpSteps; ++i)
        scenario->world.DoStep(StepPicture::Hidden);
    return scenario;
}

double peakMemoryMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024; // in KiB on Linux
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Whole steps. Registered first, so that the peak memory it reports is the world's, before the
// copy below allocates its buffers; run alone (--benchmark_filter) it is the world's for sure.
void BM_HugeWorldStep(benchmark::State &state)
{
    const auto scenario = warmedUpWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(scenario->world.DoStep(StepPicture::Hidden).isOk());
    state.counters["steps/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = peakMemoryMiB();
    state.counters["threads"] = scenario->world.passThreads();
}
BENCHMARK(BM_HugeWorldStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Copies the bytes from one buffer to the other, split between the given number of threads.
void copyOn(int32_t threads, const char *source, char *target, size_t bytes)
{
    if (threads == 1) {
        std::memcpy(target, source, bytes);
        return;
    }
    std::vector<std::thread> workers;
    const size_t share = bytes / size_t(threads);
    for (int32_t t = 0; t < threads; ++t) {
        const size_t first = size_t(t) * share;
        const size_t count = t + 1 == threads ? bytes - first : share;
        workers.emplace_back([=] { std::memcpy(target + first, source + first, count); });
    }
    for (std::thread &worker : workers)
        worker.join();
}

// In each turn, one step whose field pass and diffusion are timed (on the world's threads, by
// the wall clock; the agents' moves between them are not), then a memcpy of half as many bytes
// as they move, which reads and writes as many. The medians' ratio holds on a busy machine. The
// argument is the copy's threads: 1, a plain memcpy, or as many as the grid passes use.
void BM_GridPassesOverCopy(benchmark::State &state)
{
    const auto scenario = warmedUpWorld();
    World &world = scenario->world;
    const auto copyThreads = int32_t(state.range(0)) == 1 ? 1 : world.passThreads();
    const auto copyBytes = size_t(kGridBytesPerStep / 2);
    std::vector<char> source(copyBytes, 1);
    std::vector<char> target(copyBytes, 0); // written once, so that no page is first met in a turn
    std::vector<double> fieldSeconds;
    std::vector<double> diffusionSeconds;
    std::vector<double> gridSeconds;
    std::vector<double> copySeconds;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(world.UpdateField(StepPicture::Hidden).isOk());
        fieldSeconds.push_back(secondsSince(started));
        benchmark::DoNotOptimize(world.MoveAgents().isOk());
        started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(world.diffuseInStep().isOk());
        diffusionSeconds.push_back(secondsSince(started));
        gridSeconds.push_back(fieldSeconds.back() + diffusionSeconds.back());
        ++world.StepCount;

        started = std::chrono::steady_clock::now();
        copyOn(copyThreads, source.data(), target.data(), copyBytes);
        benchmark::ClobberMemory();
        copySeconds.push_back(secondsSince(started));
    }
    const double gridBandwidth = kGridBytesPerStep / median(gridSeconds) / 1e9;
    const double copyBandwidth = kGridBytesPerStep / median(copySeconds) / 1e9;
    state.counters["field_ms"] = median(fieldSeconds) * 1e3;
    state.counters["diffusion_ms"] = median(diffusionSeconds) * 1e3;
    state.counters["grid_ms"] = median(gridSeconds) * 1e3;
    state.counters["copy_ms"] = median(copySeconds) * 1e3;
    state.counters["MB/step"] = kGridBytesPerStep / 1e6;
    state.counters["grid_GB/s"] = gridBandwidth;
    state.counters["copy_GB/s"] = copyBandwidth;
    state.counters["grid/copy"] = gridBandwidth / copyBandwidth;
    state.counters["grid_threads"] = world.passThreads();
    state.counters["copy_threads"] = copyThreads;
}
BENCHMARK(BM_GridPassesOverCopy)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("plain_copy")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

} // namespace

BENCHMARK_MAIN();
