/*
 * Compares the time of a full parallel sweep with the time of the same worlds run one after
 * another without recording. A 48-run experiment is parsed once and shared. BM_Sweep runs it
 * through the sweep engine with 1 or 2 jobs, writing tables into a fresh folder. BM_RunsAlone sets
 * up and runs each world in turn. Every iteration times itself with steady_clock and files its
 * seconds by name in a map shared with main. After all benchmarks have finished, main prints the
 * ratios of the medians of those times.
 */
#include "Experiment.h"
#include "RunRecord.h"
#include "SweepEngine.h"
#include "SweepFolder.h"
#include "WorldRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 48 runs of 2000 steps of the window's default world, every step's count recorded.
const char *const kExperiment = "steps = 2000\nrepetitions = 48\nseed = 1\n";

const Experiment &experiment()
{
    // Parsed on the first call and then reused by every benchmark and by main.
    static const Experiment parsed = parseExperiment(kExperiment, "bench.toml", ".").value();
    return parsed;
}

// Seconds per whole sweep, by benchmark name, for the ratios printed at the end: one figure per
// repetition (--benchmark_repetitions=N), since a shared machine's times are noisy.
std::map<std::string, std::vector<double>> &secondsTaken()
{
    // Filled by reportRuns during the benchmarks and read by main afterwards.
    static std::map<std::string, std::vector<double>> taken;
    return taken;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // An even count averages the two middle values: {1, 3, 4, 8} gives (3 + 4) / 2 = 3.5.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void reportRuns(benchmark::State &state, const std::string &name, double seconds)
{
    secondsTaken()[name].push_back(seconds);
    // For example, 48 runs in 12 seconds gives 4 runs/s.
    state.counters["runs/s"] = double(experiment().runCount()) / seconds;
}

// The whole sweep as trelvane-sweep runs it: threads, the tables written into a fresh folder.
void BM_Sweep(benchmark::State &state)
{
    const auto jobs = int32_t(state.range(0));
    // Never set to true, so the engine goes through every run.
    const std::atomic<bool> isStopping { false };
    // Run indices 0 to runCount - 1, so every run of the experiment is included.
    std::vector<int64_t> runs(size_t(experiment().runCount()));
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i] = int64_t(i);
    for (auto _ : state) {
        const fs::path folder = fs::temp_directory_path() / "trelvane-sweep-bench";
        // Clears anything left by an earlier run before the clock starts.
        fs::remove_all(folder);
        const auto started = std::chrono::steady_clock::now();
        SweepFolder tables(folder.string(), experiment());
        if (!tables.prepare({ kExperiment, std::nullopt }).isOk() || !tables.openTables().isOk()) {
            state.SkipWithError("cannot make the sweep's folder");
            return;
        }
        const SweepEngine engine { experiment(), runs, jobs, tables.path(), isStopping };
        // Each finished run's record is appended to the tables through this callback.
        const Outcome ran =
            engine.run([&](RunRecord &record) { return tables.append(record); }, nullptr);
        benchmark::DoNotOptimize(tables.close().isOk() && ran.isOk());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        // Required by UseManualTime. The time includes preparing the folder and closing the
        // tables, but not the removal below.
        state.SetIterationTime(elapsed.count());
        reportRuns(state, "sweep/" + std::to_string(jobs), elapsed.count());
        fs::remove_all(folder);
    }
}
// One sweep per repetition; more figures come from --benchmark_repetitions.
BENCHMARK(BM_Sweep)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same worlds one after another in this process with nothing recorded: the time the sweep
// cannot do without.
void BM_RunsAlone(benchmark::State &state)
{
    for (auto _ : state) {
        double seconds = 0;
        for (int64_t i = 0; i < experiment().runCount(); ++i) {
            const RunSpec spec = experiment().run(i);
            // The clock starts after the spec is built, so only the world's setup and its run are
            // summed.
            const auto started = std::chrono::steady_clock::now();
            WorldRun world(spec.parameters, spec.seed);
            // Keeps pictures the way the experiment asks, as the sweep does.
            world.world().setPictures(
                experiment().isPictureKept ? Pictures::MayBeSeen : Pictures::NeverSeen);
            benchmark::DoNotOptimize(world.setup().isOk());
            benchmark::DoNotOptimize(world.run(experiment().steps, false, nullptr).isOk());
            const std::chrono::duration<double> elapsed =
                std::chrono::steady_clock::now() - started;
            seconds += elapsed.count();
        }
        state.SetIterationTime(seconds);
        reportRuns(state, "alone", seconds);
    }
}
BENCHMARK(BM_RunsAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto &taken = secondsTaken();
    const auto median = [&](const char *name) { return medianOf(taken.at(name)); };
    // A ratio is printed only when both of its benchmarks ran, for example when a filter left one
    // of them out.
    if (taken.count("sweep/1") && taken.count("sweep/2"))
        std::printf("runs per second, 2 jobs / 1 job (medians): %.2f (aim: at least 1.8)\n",
            median("sweep/1") / median("sweep/2"));
    if (taken.count("sweep/1") && taken.count("alone"))
        std::printf("sweep with 1 job / the same runs alone (medians): %.3f (aim: at most 1.10)\n",
            median("sweep/1") / median("alone"));
    return 0;
}
