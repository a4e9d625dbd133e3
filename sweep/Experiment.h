#pragma once

#include "Layout.h"
#include "MovieFormat.h"
#include "Parameters.h"
#include "Result.h"
#include "SampleDesign.h"
#include "StopCondition.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kinds of value the batch runner's parameter options take, and how an experiment file
// writes them: a TOML integer, a decimal number, a boolean for a flag, or a string of a choice.
enum class ParameterKind { WholeNumber, Decimal, Flag, Choice };

struct ParameterSpec {
    const char *name; // the batch runner's option without its "--"
    ParameterKind kind;
    // It changes what the measures count, not the world: runs.csv has its column only when the
    // experiment names it, so that the tables of experiments that do not stay as they were.
    bool isMeasureSetting;
};

// The batch runner's parameter options in the order its help lists them; runs.csv has a column
// for each, in this order (a measure setting only when the experiment names it).
const std::vector<ParameterSpec> &sweepParameters();

// A world parameter's value as the batch runner's option would be written ("0.3", "true",
// "hill"); "" for a measure setting, which the world's parameters do not hold.
std::string parameterText(const ParameterValues &values, std::string_view name);

// One run of an experiment.
struct RunSpec {
    int64_t index = 0;
    int64_t combination = 0;
    int32_t repetition = 0;
    uint64_t seed = 0;
    ParameterValues parameters;
    // The mark a trail cell exceeds, when the experiment names trail-threshold; none: the run's
    // visibility threshold, as trelvane-batch without --trail-threshold.
    std::optional<int32_t> trailThreshold;
    std::vector<std::string> variedValues; // in the order of Experiment::variedNames
    // The run's arena as the experiment file names it, and its layout; both empty for the
    // default world. The layout is also none when the experiment was read without its arenas.
    std::string arena;
    std::shared_ptr<const Layout> layout;
};

// An arena that an experiment's runs are set in: its path as the experiment file writes it, and
// the layout read from it once, which all its runs share.
struct ExperimentArena {
    std::string path;
    std::shared_ptr<const Layout> layout; // none when the experiment was read without its arenas
};

// A parameter's value in a run, world parameter or measure setting, as its option is written;
// "" for a measure setting the experiment does not name.
std::string parameterText(const RunSpec &run, std::string_view name);

// The mixing function of SplitMix64: a bijection of 64-bit numbers whose outputs for neighbouring
// inputs look unrelated.
uint64_t splitMix64(uint64_t x);
// Run i's seed: splitMix64(splitMix64(experimentSeed) ^ i). The batch runner reseeds a world with
// seed + 1, seed + 2, ..., so seeds taken as experimentSeed + i would share generator streams
// between neighbouring runs; mixed seeds never do in practice, and within one experiment they are
// all different, since splitMix64 is a bijection.
uint64_t runSeed(uint64_t experimentSeed, int64_t runIndex);

// An experiment file, checked: every value is one the batch runner takes.
struct Experiment {
    static constexpr int64_t kMaxRuns = 10'000'000;
    // The largest experiment and design files read. An experiment is written by hand (a
    // generated list of values belongs in a design file), and TOML takes about a hundred bytes of
    // memory per value; a design of ten million short rows fits in the design's limit.
    static constexpr size_t kMaxExperimentBytes = size_t(4) << 20;
    static constexpr size_t kMaxDesignBytes = size_t(256) << 20;
    // The cells of all the arenas an experiment names, each read once and held for the whole
    // sweep: four of the largest, some 200 MiB of layouts.
    static constexpr size_t kMaxArenaCells = size_t(4) * Layout::kMaxSide * Layout::kMaxSide;

    int32_t steps = Defaults::kStepCount;
    int32_t repetitions = 1;
    uint64_t seed = 1;
    int32_t recordEvery = 1; // the count of every recordEvery-th step is kept
    bool isPictureKept = false; // a PNG of each run's last step
    bool isTripsKept = false; // trips.csv: each run's home arrivals by home site
    // Measures of trail formation recorded beside the count, in the order the file names them.
    std::vector<std::string> measures;
    // [stop] when: a run ends at the first step where it holds, as trelvane-batch --stop-when.
    StopCondition stopWhen;
    // Movies of runs, as trelvane-batch --movie makes them: of none, all or the listed runs.
    enum class MovieRuns { None, All, Listed };
    MovieRuns movieRuns = MovieRuns::None;
    std::vector<int64_t> movieRunList; // ascending, each once
    int32_t movieEvery = 10;
    int32_t movieFramesPerSecond = 30;
    MovieFormat movieFormat = MovieFormat::WebP;
    std::vector<std::pair<std::string, std::string>> fixed; // name and option text
    // The arenas the runs are set in: none for the default world, one when [fixed] names it, and
    // the list when [vary] does, where "arena" is then among variedNames with the paths as its
    // values. Paths are relative to the experiment file's folder.
    std::vector<ExperimentArena> arenas;
    std::vector<std::string> variedNames;
    // A full factorial takes every combination of these values, the last name varying fastest;
    // a design file gives its rows instead.
    std::vector<std::vector<std::string>> variedValues;
    std::vector<std::vector<std::string>> designRows;
    bool isDesign = false;
    std::string designPath; // as the experiment file names it, relative to that file's folder
    std::string designText; // the design file as read, or made from [sample]
    // A sampled design ([sample]): its rows are the design's, made when the file is read.
    std::optional<SampleSpec> sample;

    bool hasArena() const { return !arenas.empty(); }
    int64_t combinationCount() const;
    int64_t runCount() const { return combinationCount() * repetitions; }
    // Combinations first, then repetitions: run = combination * repetitions + repetition.
    RunSpec run(int64_t index) const;
    // Whether step (0 for the first) has its count recorded: the every-th, 2 every-th, ... step.
    bool isRecorded(int64_t step) const { return (step + 1) % recordEvery == 0; }
    bool isMovieKept(int64_t run) const;
    // The rows of counts.csv of a done run.
    int64_t recordedStepCount() const { return steps / recordEvery; }
    bool hasStop() const { return !stopWhen.isEmpty(); }
    // Whether [fixed], [vary], a design or [sample] names trail-threshold: runs.csv then has its
    // column after the world's parameters.
    bool hasTrailThreshold() const;
    // The rows of counts.csv of a done run that ended at stoppedAt, or at its last step: the
    // recorded steps up to that one, and the step where it stopped, recorded or not.
    int64_t recordedRowCount(std::optional<int64_t> stoppedAt) const
    {
        if (!stoppedAt)
            return recordedStepCount();
        return (*stoppedAt + 1) / recordEvery + (isRecorded(*stoppedAt) ? 0 : 1);
    }

private:
    std::vector<std::string> combinationValues(int64_t combination) const;
};

// Whether parseExperiment reads the arena files an experiment names, or keeps only their paths:
// the copy of an experiment kept in a sweep's folder names its arenas relative to the folder of
// the file it was copied from, and what reads it back (a merge, a table) needs only the paths.
enum class ArenaReading { Read, PathsOnly };

// Reads an experiment from its text. sourceName starts every message ("file:line:column: ...");
// a design file and arena files are looked for in folder (the experiment file's), the design
// read from designFile instead when one is given. A failure says what is wrong and where.
Result<Experiment> parseExperiment(std::string_view text, const std::string &sourceName,
    const std::string &folder, const std::optional<std::string> &designFile = std::nullopt,
    ArenaReading arenaReading = ArenaReading::Read);

// Warnings for values of a varied parameter that run the same world as each other, so that the
// sweep runs the same condition more than once (evaporation 0 and 0.05 without diffusion; agents
// -5 and 0): one line for each group of such values, naming them and why. The rule is the
// model's (sameRunParameters); none when every value differs.
std::vector<std::string> sameRunWarnings(const Experiment &experiment);

// The nearest of the candidates to a mistyped name, or "" when none is near enough to be meant.
std::string nearestName(std::string_view name, const std::vector<std::string> &candidates);
