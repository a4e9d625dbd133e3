#pragma once

#include "Experiment.h"
#include "Result.h"
#include "TrailMeasures.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A run's rows of counts.csv, held in an unnamed temporary file while the run goes on, so that
// memory stays the same however many steps it has. The file vanishes when closed, even when the
// process is killed. It is made in the sweep's folder where the file system allows, since /tmp
// may be memory (tmpfs).
struct TemporaryFileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using TemporaryFile = std::unique_ptr<std::FILE, TemporaryFileCloser>;

// How one run ended: the row of runs.csv and, for a done run, its rows of counts.csv.
struct RunRecord {
    // Unwritten: a file of our own (a temporary file, a picture) could not be written, say on a
    // full disk. That is no fault of the run, so it is not recorded: the sweep stops, and the next
    // start runs it again.
    enum class Status { Done, Failed, Interrupted, Unwritten };
    RunSpec spec;
    Status status = Status::Done;
    std::string message; // why it failed or was not written
    std::optional<int32_t> finalCount; // the count of the last step
    std::optional<double> meanCount; // of the recorded counts over the run's last quarter
    // The experiment's measures in its order: at the last step, and their mean as meanCount's.
    std::vector<std::optional<double>> finalMeasures;
    std::vector<std::optional<double>> meanMeasures;
    // With measures recorded: the layout's star and tree lengths and its sites joined at setup.
    std::optional<LayoutMeasures> layout;
    bool hasStop = false; // the experiment has a stop condition: runs.csv has stopped_at
    std::optional<int64_t> stoppedAt; // the step where it held, none when it never did
    // Each home site's cell and the home arrivals of its agents over the run, when kept.
    struct SiteTrips {
        int32_t column;
        int32_t row;
        int64_t trips;
    };
    std::vector<SiteTrips> siteTrips;
    double seconds = 0;
    TemporaryFile counts; // counts.csv's rows of this run, without a header
};

// The columns of the two tables, in order; runs.csv has final_ and mean_ columns of the measures,
// and with any measure the layout's columns, star_length, tree_length and sites_joined_at_setup.
// With a stop condition, runs.csv has stopped_at before seconds; with a trail threshold named by
// the experiment, trail-threshold after the world's parameters; an experiment set in arenas has
// an arena column after the parameters. Others go without them, so that their tables stay as
// they were.
std::vector<std::string> runsHeader(const std::vector<std::string> &measures = {},
    bool hasStop = false, bool hasTrailThreshold = false, bool hasArena = false);
std::vector<std::string> runsHeaderOf(const Experiment &experiment);
// The step where a row of runs.csv says its run stopped, none when it did not.
std::optional<int64_t> stoppedAtOf(std::string_view row);
// trips.csv's header and a done run's rows of it.
std::string tripsHeader();
std::string tripsRows(const RunRecord &record);
std::vector<std::string> countsHeader(const Experiment &experiment);
// A record's row of runs.csv.
std::string runsRow(const RunRecord &record);

// Runs one world of the experiment, exactly as trelvane-batch --seed <the run's seed> would, and
// writes its picture into folder/pictures when the experiment keeps pictures. A failure of the
// world fails the run; a file that cannot be written leaves it unwritten; once isStopping turns
// true the run ends as interrupted at its next step.
RunRecord executeRun(const Experiment &experiment, int64_t runIndex, const std::string &folder,
    const std::atomic<bool> &isStopping);

// Run runIndex's movie in the sweep's movies folder, as run-000042.webp: six digits keep a
// listing in run order up to run 999999, and later runs take more digits. Pictures keep their
// unpadded run-42.png, since folders already written and resumed depend on it.
std::string movieFileName(int64_t runIndex, MovieFormat format);
// Run runIndex's picture in the sweep's pictures folder: run-42.png.
std::string pictureFileName(int64_t runIndex);

// The first recorded step that counts toward mean_count: the last quarter of the steps.
int64_t lastQuarterStart(int32_t steps);
