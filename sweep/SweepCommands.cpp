#include "SweepCommands.h"

#include "Csv.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "PlotProgram.h"
#include "Progress.h"
#include "RunRecord.h"
#include "Statistics.h"
#include "SweepEngine.h"
#include "SweepFolder.h"
#include "TrailMeasures.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// summary.png of the count, summary-NAME.png of a measure.
Outcome drawSummary(CommandContext &context, const std::string &directory,
    const std::string &column = "count", PlotStyle style = {})
{
    std::string warnings;
    const std::string name = column == "count" ? "summary.png" : "summary-" + column + ".png";
    const Outcome drawn = runPlotProgram((fs::path(directory) / "counts.csv").string(),
        (fs::path(directory) / name).string(), warnings, column, style);
    if (!warnings.empty())
        context.err << warnings << "\n";
    return drawn;
}

int refuse(CommandContext &context, const std::string &message)
{
    context.err << "trelvane-sweep: " << message << "\n";
    return kExitRefused;
}

// "3, 7, 12" and, past twenty, how many more.
std::string runList(const std::vector<int64_t> &runs)
{
    std::string list;
    for (size_t i = 0; i < runs.size() && i < 20; ++i)
        list += (i > 0 ? ", " : "") + std::to_string(runs[i]);
    if (runs.size() > 20)
        list += " and " + std::to_string(runs.size() - 20) + " more";
    return list;
}

int finalStatus(
    CommandContext &context, const std::vector<int64_t> &failed, const std::string &runsPath)
{
    if (failed.empty())
        return kExitDone;
    context.err << "trelvane-sweep: " << failed.size() << (failed.size() == 1 ? " run" : " runs")
                << " failed: " << runList(failed) << "; their messages are in " << runsPath << "\n";
    return kExitSomeFailed;
}

// A shard's folder says which split it belongs to ("2/4"), so that resuming it as part of another
// split, whose runs would differ, is refused.
Outcome keepShardSplit(const SweepFolder &folder, const std::string &split)
{
    const std::string path = folder.file("shard");
    if (!fs::exists(path))
        return writeWholeFile(path, split);
    const Result<std::string> kept = readInputFile(path, 64); // "K/N\n" of two 32-bit numbers
    if (kept.isOk() && kept.value() == split)
        return Outcome::ok();
    return Outcome::failure("'" + folder.path() + "' holds shard "
        + (kept.isOk() ? kept.value().substr(0, kept.value().find('\n')) : "?") + ", not "
        + split.substr(0, split.size() - 1));
}

int32_t jobsFor(const SweepOptions &options)
{
    if (options.jobs > 0)
        return options.jobs;
    return int32_t(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

namespace {

// The experiment file, read and checked; a design file is looked for beside it.
Result<Experiment> readExperiment(const std::string &path, std::string &text)
{
    const Result<std::string> read = readInputFile(path, Experiment::kMaxExperimentBytes);
    if (!read.isOk())
        return Result<Experiment>::failure(read.message());
    text = read.value();
    return parseExperiment(text, path, fs::path(path).parent_path().string());
}

} // namespace

int checkExperiment(const std::string &path, CommandContext &context)
{
    std::string text;
    const Result<Experiment> parsed = readExperiment(path, text);
    if (!parsed.isOk())
        return refuse(context, parsed.message());
    const Experiment &experiment = parsed.value();
    context.out << path << ": " << experiment.runCount() << " runs ("
                << experiment.combinationCount() << " combinations x " << experiment.repetitions
                << " repetitions) of " << experiment.steps << " steps\n";
    return kExitDone;
}

int runSweep(const SweepOptions &options, CommandContext &context)
{
    std::string text;
    const Result<Experiment> parsed = readExperiment(options.experimentPath, text);
    if (!parsed.isOk())
        return refuse(context, parsed.message());
    const Experiment &experiment = parsed.value();
    ExperimentSource source { text, std::nullopt };
    if (experiment.isDesign)
        source.designText = experiment.designText;

    const bool isShard = options.shardCount > 0;
    const std::string path = isShard
        ? (fs::path(options.directory) / ("shard-" + std::to_string(options.shardIndex))).string()
        : options.directory;
    SweepFolder folder(path, experiment);
    if (const Outcome prepared = folder.prepare(source); !prepared.isOk())
        return refuse(context, prepared.message());
    if (!folder.lockWarning().empty())
        context.err << "trelvane-sweep: warning: " << folder.lockWarning() << "\n";
    if (isShard) {
        const std::string split =
            std::to_string(options.shardIndex) + "/" + std::to_string(options.shardCount) + "\n";
        if (const Outcome kept = keepShardSplit(folder, split); !kept.isOk())
            return refuse(context, kept.message());
    }
    const Result<std::vector<SweepFolder::RunState>> recorded = folder.openTables();
    if (!recorded.isOk())
        return refuse(context, recorded.message());

    // A shard takes every shardCount-th run, so that each shard gets its share of every kind.
    std::vector<int64_t> runs;
    std::vector<int64_t> failed;
    int64_t total = 0;
    for (int64_t run = 0; run < experiment.runCount(); ++run) {
        if (isShard && run % options.shardCount != options.shardIndex - 1)
            continue;
        ++total;
        const SweepFolder::RunState state = recorded.value()[size_t(run)];
        if (state == SweepFolder::RunState::Unrecorded)
            runs.push_back(run);
        else if (state == SweepFolder::RunState::Failed)
            failed.push_back(run);
    }

    const Progress::Mode mode = options.isQuiet ? Progress::Mode::Quiet
        : context.isTerminal                    ? Progress::Mode::Bar
                                                : Progress::Mode::Lines;
    Progress progress(context.err, mode, total, total - int64_t(runs.size()));
    const SweepEngine engine { experiment, runs, jobsFor(options), folder.path(),
        context.isStopping };
    const Outcome ran = engine.run(
        [&](RunRecord &record) {
            const bool isDone = record.status == RunRecord::Status::Done;
            if (!isDone)
                failed.push_back(record.spec.index);
            const Outcome appended = folder.append(record);
            progress.recorded(record.spec.index, isDone, record.seconds, record.message);
            return appended;
        },
        [&] { progress.tick(); });
    progress.finish();
    const Outcome closed = folder.close();
    if (!ran.isOk() || !closed.isOk())
        return refuse(context,
            (ran.isOk() ? closed : ran).message()
                + "; the runs recorded are kept, and the same command resumes the others");
    if (context.isStopping) {
        context.err << "trelvane-sweep: interrupted; the same command resumes the sweep\n";
        return kExitInterrupted;
    }
    std::sort(failed.begin(), failed.end());
    if (!isShard) {
        if (const Outcome drawn = drawSummary(context, path); !drawn.isOk())
            return refuse(context, "summary.png: " + drawn.message());
    }
    if (!options.isQuiet) {
        context.out << total - int64_t(failed.size()) << " of " << total
                    << " runs done; results in " << path << "\n";
    }
    return finalStatus(context, failed, folder.file("runs.csv"));
}

namespace {

// One shard's tables, read row by row in step with the others.
struct ShardReader {
    std::string folder;
    std::ifstream runs;
    std::ifstream counts;
    std::string runsRow;
    std::optional<int64_t> run; // the run of runsRow; nothing at the end
    std::string countsRow;
    std::optional<int64_t> countsRun;

    void nextRun()
    {
        run.reset();
        // A last line without its line break was cut short by a kill: the shard is unfinished.
        if (std::getline(runs, runsRow) && !runs.eof())
            run = leadingRunIndex(runsRow).value_or(-1);
    }
    void nextCounts()
    {
        countsRun.reset();
        if (std::getline(counts, countsRow) && !counts.eof())
            countsRun = leadingRunIndex(countsRow).value_or(-1);
    }
    std::ifstream trips; // only when the experiment keeps trips
    std::string tripsRow;
    std::optional<int64_t> tripsRun;
    void nextTrips()
    {
        tripsRun.reset();
        if (trips.is_open() && std::getline(trips, tripsRow) && !trips.eof())
            tripsRun = leadingRunIndex(tripsRow).value_or(-1);
    }
};

std::vector<std::pair<int64_t, std::string>> shardFolders(const std::string &directory)
{
    std::vector<std::pair<int64_t, std::string>> shards;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name.rfind("shard-", 0) == 0) {
            if (const auto index = leadingRunIndex(name.substr(6)); index && *index > 0)
                shards.emplace_back(*index, entry.path().string());
        }
    }
    std::sort(shards.begin(), shards.end());
    return shards;
}

// The shards' pictures and movies, each into the same folder of the whole sweep.
Outcome copyPictures(
    const std::vector<std::unique_ptr<ShardReader>> &shards, const std::string &directory)
{
    std::error_code error;
    for (const auto &shard : shards) {
        for (const char *kind : { "pictures", "movies" }) {
            const fs::path files = fs::path(shard->folder) / kind;
            if (!fs::is_directory(files))
                continue;
            fs::create_directories(fs::path(directory) / kind, error);
            fs::copy(files, fs::path(directory) / kind,
                fs::copy_options::overwrite_existing | fs::copy_options::recursive, error);
            if (error)
                return Outcome::failure("cannot copy the " + std::string(kind) + " of "
                    + shard->folder + ": " + error.message());
        }
    }
    return Outcome::ok();
}

} // namespace

int mergeShards(const std::string &directory, CommandContext &context)
{
    const auto folders = shardFolders(directory);
    if (folders.empty())
        return refuse(context, "'" + directory + "' holds no shard-K folders to merge");
    ExperimentSource source;
    const Result<Experiment> parsed = readKeptExperiment(folders.front().second, source);
    if (!parsed.isOk())
        return refuse(context, parsed.message());
    const Experiment &experiment = parsed.value();
    // The whole sweep's folder is written as a sweep writes it; a shard must not be written
    // while its tables are read.
    SweepLock mergeLock;
    if (const Outcome locked = mergeLock.take(directory, SweepLock::Kind::Exclusive);
        !locked.isOk())
        return refuse(context, locked.message() + "; wait until it ends");
    std::vector<SweepLock> shardLocks(folders.size());
    std::vector<std::unique_ptr<ShardReader>> shards;
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string &folder = folders[i].second;
        if (const Outcome locked = shardLocks[i].take(folder, SweepLock::Kind::Shared);
            !locked.isOk())
            return refuse(context, locked.message() + "; merge when it has finished");
        ExperimentSource other;
        if (!readKeptExperiment(folder, other).isOk() || other.text != source.text
            || other.designText != source.designText)
            return refuse(context,
                "'" + folder + "' holds a different experiment than '" + folders.front().second
                    + "'");
        auto shard = std::make_unique<ShardReader>();
        shard->folder = folder;
        for (const char *name : { "runs.csv", "counts.csv" }) {
            if (const Outcome regular = checkTableFile((fs::path(folder) / name).string());
                !regular.isOk())
                return refuse(context, regular.message());
        }
        shard->runs.open(fs::path(folder) / "runs.csv", std::ios::binary);
        shard->counts.open(fs::path(folder) / "counts.csv", std::ios::binary);
        std::string header;
        if (!std::getline(shard->runs, header)
            || header + "\n" != csvRow(runsHeader(experiment.measures, experiment.hasStop()))
            || !std::getline(shard->counts, header)
            || header + "\n" != csvRow(countsHeader(experiment)))
            return refuse(context, "'" + folder + "' holds no tables of this experiment");
        if (experiment.isTripsKept) {
            const std::string trips = (fs::path(folder) / "trips.csv").string();
            if (const Outcome regular = checkTableFile(trips); !regular.isOk())
                return refuse(context, regular.message());
            shard->trips.open(trips, std::ios::binary);
            if (!std::getline(shard->trips, header) || header + "\n" != tripsHeader())
                return refuse(context, "'" + folder + "' holds no trips.csv of this experiment");
        }
        shard->nextRun();
        shard->nextCounts();
        shard->nextTrips();
        shards.push_back(std::move(shard));
    }

    std::vector<OutputFile> files;
    files.emplace_back("runs.csv", (fs::path(directory) / "runs.csv").string());
    files.emplace_back("counts.csv", (fs::path(directory) / "counts.csv").string());
    if (experiment.isTripsKept)
        files.emplace_back("trips.csv", (fs::path(directory) / "trips.csv").string());
    Outcome written = checkOutputPaths(files);
    for (auto file = files.begin(); file != files.end() && written.isOk(); ++file)
        written = file->open();
    if (written.isOk())
        written = files[0].write(csvRow(runsHeader(experiment.measures, experiment.hasStop())));
    if (written.isOk())
        written = files[1].write(csvRow(countsHeader(experiment)));
    if (written.isOk() && experiment.isTripsKept)
        written = files[2].write(tripsHeader());
    std::vector<int64_t> failed;
    for (int64_t run = 0; run < experiment.runCount() && written.isOk(); ++run) {
        const auto holder = std::find_if(
            shards.begin(), shards.end(), [&](const auto &shard) { return shard->run == run; });
        if (holder == shards.end())
            return refuse(context,
                "run " + std::to_string(run)
                    + " is in no shard: merge only when every shard has finished");
        ShardReader &shard = **holder;
        const bool isFailed = isFailedRow(shard.runsRow);
        if (isFailed)
            failed.push_back(run);
        written = files[0].write(shard.runsRow + "\n");
        int64_t rows = 0;
        for (; written.isOk() && shard.countsRun == run; ++rows) {
            written = files[1].write(shard.countsRow + "\n");
            shard.nextCounts();
        }
        // A shard stopped while its last run's counts were being written lists that run without
        // all of them; running the shard again finishes it.
        for (; written.isOk() && shard.tripsRun == run; shard.nextTrips())
            written = files[2].write(shard.tripsRow + "\n");
        const std::optional<int64_t> stoppedAt =
            experiment.hasStop() ? stoppedAtOf(shard.runsRow) : std::nullopt;
        if (written.isOk() && rows != (isFailed ? 0 : experiment.recordedRowCount(stoppedAt)))
            return refuse(context,
                "'" + shard.folder + "' has not finished run " + std::to_string(run)
                    + ": run its shard again, then merge");
        shard.nextRun();
    }
    for (const auto &shard : shards) {
        if (written.isOk() && (shard->run || shard->countsRun || shard->tripsRun))
            return refuse(context, "'" + shard->folder + "' holds rows that are out of order");
    }
    if (written.isOk())
        written = commitOutputs(files);
    if (written.isOk())
        written = writeWholeFile((fs::path(directory) / "experiment.toml").string(), source.text);
    if (written.isOk() && source.designText)
        written =
            writeWholeFile((fs::path(directory) / keptDesignName()).string(), *source.designText);
    if (written.isOk())
        written = copyPictures(shards, directory);
    if (written.isOk())
        written = drawSummary(context, directory);
    if (!written.isOk())
        return refuse(context, written.message());
    context.out << "merged " << shards.size() << " shards: " << experiment.runCount()
                << " runs into " << directory << "\n";
    return finalStatus(context, failed, (fs::path(directory) / "runs.csv").string());
}

int plotSummary(const std::string &directory, const std::string &measure, CommandContext &context,
    PlotStyle style)
{
    if (measure.empty() || measure == "count") {
        const Outcome drawn = drawSummary(context, directory, "count", style);
        if (!drawn.isOk())
            return refuse(context, drawn.message());
        return kExitDone;
    }
    if (!measureValue(TrailMeasures(), measure)) {
        std::string message = "--measure: unknown measure '" + measure + "'";
        if (const std::string near = nearestName(measure, measureNames()); !near.empty())
            message += "; did you mean '" + near + "'?";
        return refuse(context, message);
    }
    const Outcome drawn = drawSummary(context, directory, measure, style);
    if (!drawn.isOk())
        return refuse(context, drawn.message());
    return kExitDone;
}

namespace {

// A number as the table prints it: six significant digits, which no repetition count makes
// meaningful beyond.
std::string tableNumber(std::optional<double> value)
{
    if (!value)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", *value);
    return text;
}

} // namespace

int tableSummary(const SweepOptions &options, CommandContext &context)
{
    ExperimentSource source;
    const Result<Experiment> read = readKeptExperiment(options.directory, source);
    if (!read.isOk())
        return refuse(context, read.message());
    const Experiment &experiment = read.value();
    const std::string path = (fs::path(options.directory) / "runs.csv").string();
    if (const Outcome regular = checkTableFile(path); !regular.isOk())
        return refuse(context, regular.message());
    std::ifstream runs(path, std::ios::binary);
    std::string line;
    if (!runs || !std::getline(runs, line))
        return refuse(context, "cannot read '" + path + "'");
    const std::vector<std::string> header = splitCsvLine(line).value_or(std::vector<std::string>());
    // A measure's summary is its mean over the last quarter; other columns are taken as named.
    const std::string wanted = options.measure.empty() ? "count" : options.measure;
    auto column = std::find(header.begin(), header.end(), "mean_" + wanted);
    if (column == header.end())
        column = std::find(header.begin(), header.end(), wanted);
    const auto statusColumn = std::find(header.begin(), header.end(), "status");
    const bool isSummary = column != header.end()
        && (column->rfind("mean_", 0) == 0 || column->rfind("final_", 0) == 0
            || *column == "stopped_at");
    if (!isSummary || statusColumn == header.end()) {
        std::string list;
        for (const std::string &name : header) {
            if (name.rfind("mean_", 0) == 0 || name.rfind("final_", 0) == 0 || name == "stopped_at")
                list += (list.empty() ? "" : ", ") + name;
        }
        return refuse(context, "'" + path + "' has no summary of '" + wanted + "'; it has " + list);
    }
    const auto valueAt = size_t(column - header.begin());
    const auto statusAt = size_t(statusColumn - header.begin());
    std::vector<std::vector<double>> values(size_t(experiment.combinationCount()));
    int64_t lineNumber = 1;
    while (std::getline(runs, line)) {
        ++lineNumber;
        const std::optional<std::vector<std::string>> fields = splitCsvLine(line);
        const std::optional<int64_t> run = leadingRunIndex(line);
        if (!fields || fields->size() != header.size() || !run || *run < 0
            || *run >= experiment.runCount())
            return refuse(context,
                "'" + path + "' line " + std::to_string(lineNumber) + " is not a row of its runs");
        // Failed runs and runs without the value (a stop that never came) are left out.
        const std::string &text = (*fields)[valueAt];
        if ((*fields)[statusAt] != "done" || text.empty())
            continue;
        double value = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
            return refuse(context,
                "'" + path + "' line " + std::to_string(lineNumber) + ": '" + text
                    + "' is not a number");
        values[size_t(*run / experiment.repetitions)].push_back(value);
    }

    const bool isCsv = options.tableFormat == SweepOptions::TableFormat::Csv;
    const bool isBootstrap = options.bootstrapResamples > 0;
    std::vector<std::string> names = experiment.variedNames;
    for (const char *name : { "n", "mean", "sd", "ci_low", "ci_high" })
        names.emplace_back(name);
    const auto printRow = [&](const std::vector<std::string> &fields) {
        if (isCsv) {
            context.out << csvRow(fields);
            return;
        }
        context.out << "|";
        for (const std::string &field : fields)
            context.out << " " << field << " |";
        context.out << "\n";
    };
    if (!isCsv) {
        context.out << *column << " of each run: "
                    << (isBootstrap ? "95% percentile bootstrap interval of the mean ("
                                   + std::to_string(options.bootstrapResamples)
                                   + " resamples, seed " + std::to_string(options.bootstrapSeed)
                                   + ")"
                                    : "95% t interval of the mean")
                    << "\n\n";
    }
    printRow(names);
    if (!isCsv) {
        std::vector<std::string> rule(names.size(), "---");
        printRow(rule);
    }
    for (size_t combination = 0; combination < values.size(); ++combination) {
        const SampleSummary summary = isBootstrap ? bootstrapInterval(values[combination],
                                          options.bootstrapResamples, options.bootstrapSeed)
                                                  : tInterval(values[combination]);
        std::vector<std::string> fields =
            experiment.run(int64_t(combination) * experiment.repetitions).variedValues;
        fields.push_back(std::to_string(summary.count));
        const bool hasValues = summary.count > 0;
        fields.push_back(hasValues ? tableNumber(summary.mean) : "");
        fields.push_back(hasValues ? tableNumber(summary.deviation) : "");
        fields.push_back(tableNumber(summary.low));
        fields.push_back(tableNumber(summary.high));
        printRow(fields);
    }
    return kExitDone;
}
