/*
 * Implements the sweep tool's commands: checking an experiment file, running a sweep or one shard
 * of it, merging shard folders into the sweep's folder, drawing summary charts, a sensitivity
 * analysis and a table of per-combination summaries. A run reads the experiment (readExperiment),
 * prepares and locks a SweepFolder, learns each run's recorded state from its tables, hands only
 * the unrecorded runs to a SweepEngine and appends each finished record through a callback that
 * also drives Progress. A merge locks the sweep's folder and every shard, checks that all shards
 * keep the same experiment, then walks their runs.csv, counts.csv and trips.csv in run order with
 * one ShardReader each, writing into OutputFiles that are committed only after every row and every
 * picture and movie has been checked and copied. Each command returns an exit code, and each
 * failure goes through refuse.
 */
#include "SweepCommands.h"

#include "Csv.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "PlotProgram.h"
#include "Progress.h"
#include "RunRecord.h"
#include "SensitivityAnalysis.h"
#include "Statistics.h"
#include "SweepEngine.h"
#include "SweepFolder.h"
#include "TrailMeasures.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// summary.png of the count, summary-NAME.png of a measure.
Outcome drawSummary(CommandContext &context, const std::string &directory,
    const std::string &column = "count", PlotStyle style = {})
{
    // Warnings from the plot program are printed even when drawing succeeds; the outcome itself is
    // handed back unchanged.
    std::string warnings;
    // The chart always reads the folder's counts.csv; only the output name and the plotted column
    // change, so a measure column m gives summary-m.png beside it.
    const std::string name = column == "count" ? "summary.png" : "summary-" + column + ".png";
    const Outcome drawn = runPlotProgram((fs::path(directory) / "counts.csv").string(),
        (fs::path(directory) / name).string(), warnings, column, style);
    if (!warnings.empty())
        context.err << warnings << "\n";
    return drawn;
}

// The common way out of every command: the message goes to the error stream with the tool's prefix
// and the caller gets kExitRefused.
int refuse(CommandContext &context, const std::string &message)
{
    context.err << "trelvane-sweep: " << message << "\n";
    return kExitRefused;
}

// "3, 7, 12" and, past twenty, how many more.
std::string runList(const std::vector<int64_t> &runs)
{
    // At most twenty indexes are listed; with 23 failed runs the text is the first twenty, then "
    // and 3 more".
    std::string list;
    for (size_t i = 0; i < runs.size() && i < 20; ++i)
        list += (i > 0 ? ", " : "") + std::to_string(runs[i]);
    if (runs.size() > 20)
        list += " and " + std::to_string(runs.size() - 20) + " more";
    return list;
}

// Runs that failed are not a refusal: the sweep's tables still hold them, so the caller gets
// kExitSomeFailed after the count (singular or plural), the listed runs and where their messages
// are kept.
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
    // The first run of a shard writes the split; every later run of the same folder must find
    // exactly the same text, trailing line break included.
    const std::string path = folder.file("shard");
    if (!fs::exists(path))
        return writeWholeFile(path, split);
    const Result<std::string> kept = readInputFile(path, 64); // "K/N\n" of two 32-bit numbers
    // A file that cannot be read also ends here as a failure, shown with "?" in place of its
    // split.
    if (kept.isOk() && kept.value() == split)
        return Outcome::ok();
    // Both splits are shown without their line break: a kept "2/4\n" is cut at the first '\n', and
    // the requested one loses its last character.
    return Outcome::failure("'" + folder.path() + "' holds shard "
        + (kept.isOk() ? kept.value().substr(0, kept.value().find('\n')) : "?") + ", not "
        + split.substr(0, split.size() - 1));
}

// A positive --jobs wins; otherwise one job per hardware thread, and at least one, since
// hardware_concurrency may report 0 when it cannot tell.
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
    // The text is handed back through the parameter so that the caller can keep the experiment
    // exactly as read in the sweep's folder.
    const Result<std::string> read = readInputFile(path, Experiment::kMaxExperimentBytes);
    if (!read.isOk())
        return Result<Experiment>::failure(read.message());
    text = read.value();
    // The third argument is the experiment file's own folder, where a design file beside it is
    // looked for.
    return parseExperiment(text, path, fs::path(path).parent_path().string());
}

// Movies that need ffmpeg where it is missing, refused before anything is written, as the batch
// runner refuses them before its first step: otherwise the sweep would make its folder and stop
// at the first run with a movie.
Outcome checkMovieEncoder(const std::string &path, const Experiment &experiment)
{
    // Movies are wanted when every run keeps one or when a list of runs does.
    const bool hasMovies =
        experiment.movieRuns == Experiment::MovieRuns::All || !experiment.movieRunList.empty();
    const Outcome found = isEncoderFound(experiment.movieFormat);
    // The encoder is asked for even when no run keeps a movie, but its answer only matters when
    // some run does.
    if (!hasMovies || found.isOk())
        return Outcome::ok();
    return Outcome::failure(path + ": [record] movie-format \""
        + movieFormatName(experiment.movieFormat) + "\": " + found.message());
}

} // namespace

namespace {

// These are warnings only: the experiment is still checked or run.
void warnOfSameRuns(CommandContext &context, const Experiment &experiment)
{
    for (const std::string &warning : sameRunWarnings(experiment))
        context.err << "trelvane-sweep: warning: " << warning << "\n";
}

} // namespace

// Reads and checks an experiment without writing anything, and prints how many runs it would make;
// the same checks as runSweep come first, so a file that passes here is not refused by them there.
int checkExperiment(const std::string &path, CommandContext &context)
{
    std::string text;
    const Result<Experiment> parsed = readExperiment(path, text);
    if (!parsed.isOk())
        return refuse(context, parsed.message());
    const Experiment &experiment = parsed.value();
    if (const Outcome encoder = checkMovieEncoder(path, experiment); !encoder.isOk())
        return refuse(context, encoder.message());
    warnOfSameRuns(context, experiment);
    // The run count is the number of combinations times the repetitions of each.
    context.out << path << ": " << experiment.runCount() << " runs ("
                << experiment.combinationCount() << " combinations x " << experiment.repetitions
                << " repetitions) of " << experiment.steps << " steps\n";
    if (experiment.sample) {
        const SampleSpec &sample = *experiment.sample;
        const size_t d = sample.ranges.size();
        context.out << sampleMethodName(sample.method) << " design of " << d
                    << (d == 1 ? " parameter: " : " parameters: ");
        // The combination count of a design follows its method: Sobol with N = 64 and three
        // parameters is printed as "64 x 5", Morris with r trajectories as r x (D + 1), and any
        // other method as N alone.
        if (sample.method == SampleMethod::Sobol)
            context.out << "N (D + 2) = " << sample.samples << " x " << d + 2;
        else if (sample.method == SampleMethod::Morris)
            context.out << "r (D + 1) = " << sample.samples << " trajectories x " << d + 1;
        else
            context.out << "N = " << sample.samples;
        context.out << " combinations, written to design.csv in the sweep's folder\n";
    }
    return kExitDone;
}

int runSweep(const SweepOptions &options, CommandContext &context)
{
    std::string text;
    const Result<Experiment> parsed = readExperiment(options.experimentPath, text);
    if (!parsed.isOk())
        return refuse(context, parsed.message());
    const Experiment &experiment = parsed.value();
    if (const Outcome encoder = checkMovieEncoder(options.experimentPath, experiment);
        !encoder.isOk())
        return refuse(context, encoder.message());
    warnOfSameRuns(context, experiment);
    // The folder keeps the experiment's text and, for a design, the design's text, so that a
    // resume or a merge can compare them.
    ExperimentSource source { text, std::nullopt };
    if (experiment.isDesign)
        source.designText = experiment.designText;

    // A positive shard count makes this run one shard, written to the folder shard-K inside the
    // sweep's folder rather than to the folder itself.
    const bool isShard = options.shardCount > 0;
    const std::string path = isShard
        ? (fs::path(options.directory) / ("shard-" + std::to_string(options.shardIndex))).string()
        : options.directory;
    SweepFolder folder(path, experiment);
    // Preparing the folder may find an earlier run of the same sweep; its recorded runs are then
    // kept and only the others are run.
    if (const Outcome prepared = folder.prepare(source); !prepared.isOk())
        return refuse(context, prepared.message());
    // A lock warning does not stop the sweep; it is only reported.
    if (!folder.lockWarning().empty())
        context.err << "trelvane-sweep: warning: " << folder.lockWarning() << "\n";
    if (isShard) {
        const std::string split =
            std::to_string(options.shardIndex) + "/" + std::to_string(options.shardCount) + "\n";
        if (const Outcome kept = keepShardSplit(folder, split); !kept.isOk())
            return refuse(context, kept.message());
    }
    // One state for each run of the experiment, indexed by run, read from the tables already in
    // the folder.
    const Result<std::vector<SweepFolder::RunState>> recorded = folder.openTables();
    if (!recorded.isOk())
        return refuse(context, recorded.message());

    // A shard takes every shardCount-th run, so that each shard gets its share of every kind.
    std::vector<int64_t> runs;
    std::vector<int64_t> failed;
    int64_t total = 0;
    // Shard indexes start at 1: with 4 shards, shard 2 takes runs 1, 5, 9 and so on, and total
    // counts only those. Unrecorded runs are queued, runs recorded as failed are listed again, and
    // done runs are neither.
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

    // A terminal gets a progress bar, a pipe or file gets lines, and --quiet gets nothing.
    const Progress::Mode mode = options.isQuiet ? Progress::Mode::Quiet
        : context.isTerminal                    ? Progress::Mode::Bar
                                                : Progress::Mode::Lines;
    // Progress starts at the runs already recorded, so a resumed sweep shows its true share done.
    Progress progress(context.err, mode, total, total - int64_t(runs.size()));
    const SweepEngine engine { experiment, runs, jobsFor(options), folder.path(),
        context.isStopping };
    // Called once for each finished run: a run that did not end Done is listed as failed, the
    // record is appended to the folder's tables and the progress is told; the append's outcome
    // goes back to the engine so that a failed write can stop it.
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
    // The progress is ended and the tables closed before either outcome is looked at, so they are
    // closed on every path out.
    progress.finish();
    const Outcome closed = folder.close();
    // An engine failure is reported in preference to a failure to close; in both cases the
    // recorded runs remain in the folder.
    if (!ran.isOk() || !closed.isOk())
        return refuse(context,
            (ran.isOk() ? closed : ran).message()
                + "; the runs recorded are kept, and the same command resumes the others");
    // An interrupted sweep draws no summary; its recorded runs stay and the same command resumes
    // it.
    if (context.isStopping) {
        context.err << "trelvane-sweep: interrupted; the same command resumes the sweep\n";
        return kExitInterrupted;
    }
    // Failed runs come both from the tables in run order and from the engine in the order runs
    // finish, so the list is sorted before it is printed.
    std::sort(failed.begin(), failed.end());
    // A shard draws no summary of its own; the merged sweep draws one.
    if (!isShard) {
        if (const Outcome drawn = drawSummary(context, path); !drawn.isOk())
            return refuse(context, "summary.png: " + drawn.message());
    }
    if (!options.isQuiet) {
        // Done runs are counted as the shard's or sweep's runs less the failed ones, earlier
        // failures included.
        context.out << total - int64_t(failed.size()) << " of " << total
                    << " runs done; results in " << path << "\n";
    }
    return finalStatus(context, failed, folder.file("runs.csv"));
}

namespace {

// One shard's tables, read row by row in step with the others.
struct ShardReader {
    // The shard's own folder, used for its pictures and movies and in messages.
    std::string folder;
    std::ifstream runs;
    std::ifstream counts;
    std::string runsRow;
    // An optional that is set but holds -1 marks a row whose leading run index could not be read;
    // it matches no run and is refused as out of order at the end of the merge.
    std::optional<int64_t> run; // the run of runsRow; nothing at the end
    std::string countsRow;
    std::optional<int64_t> countsRun;
    // Its done runs, ascending, while the experiment keeps pictures or movies: only theirs are
    // merged.
    std::vector<int64_t> doneRuns;

    // Reads the next runs.csv row and its run; getline sets eof on a last line without a line
    // break, which is then treated as the end of the table.
    void nextRun()
    {
        run.reset();
        // A last line without its line break was cut short by a kill: the shard is unfinished.
        if (std::getline(runs, runsRow) && !runs.eof())
            run = leadingRunIndex(runsRow).value_or(-1);
    }
    // The same for counts.csv, which holds several rows per run, all led by that run's index.
    void nextCounts()
    {
        countsRun.reset();
        if (std::getline(counts, countsRow) && !counts.eof())
            countsRun = leadingRunIndex(countsRow).value_or(-1);
    }
    // When the stream was never opened, nextTrips leaves tripsRun empty, so no trips row is ever
    // merged.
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

// The shard-K folders, by K. A symbolic link named so is listed with K 0, to be refused: a shard
// is a folder of the sweep's own.
std::vector<std::pair<int64_t, std::string>> shardFolders(const std::string &directory)
{
    // Errors are kept in error rather than thrown, so a folder that cannot be read lists no shards
    // and the merge refuses it as holding none.
    std::vector<std::pair<int64_t, std::string>> shards;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("shard-", 0) != 0)
            continue;
        // The part after "shard-" must be a run index; other names are skipped.
        const auto index = leadingRunIndex(name.substr(6));
        // A link is listed under K 0 whatever its number, so after sorting it comes first and
        // mergeShards refuses it.
        if (entry.is_symlink(error) && index)
            shards.emplace_back(0, entry.path().string());
        else if (entry.is_directory(error) && index && *index > 0)
            shards.emplace_back(*index, entry.path().string());
    }
    // Sorting by K puts the lowest shard first, and its experiment is the one the others are
    // compared with.
    std::sort(shards.begin(), shards.end());
    return shards;
}

// A picture or movie of a shard to merge: its folder ("pictures", "movies") and name.
struct RunFile {
    // The shard whose folder holds the file; it points into mergeShards' list of readers and is
    // valid only while that list lives.
    const ShardReader *shard;
    std::string kind;
    std::string name;
};

// What an entry of a shard's pictures or movies folder is: the file of one of the shard's done
// runs, as a sweep names it, or a temporary file that a killed run left; nothing else.
enum class EntryKind { RunFile, Leftover, Foreign };
EntryKind kindOfEntry(const std::string &name, const std::string &kind,
    const Experiment &experiment, const ShardReader &shard)
{
    // A name holding ".partial-" anywhere is taken as a temporary file and is not merged.
    if (name.find(".partial-") != std::string::npos)
        return EntryKind::Leftover;
    // The run is read from between "run-" and the first dot: "run-12.png" gives the text "12" and
    // so run 12.
    const std::optional<int64_t> run = name.rfind("run-", 0) == 0
        ? leadingRunIndex(name.substr(
            4, name.find('.') == std::string::npos ? std::string::npos : name.find('.') - 4))
        : std::nullopt;
    // doneRuns is filled in ascending run order during the table merge, which the binary search
    // needs; a file of a failed run, or of a run of another shard, is foreign.
    if (!run || !std::binary_search(shard.doneRuns.begin(), shard.doneRuns.end(), *run))
        return EntryKind::Foreign;
    // The name must be exactly the one the sweep gives that run's picture or movie, and the
    // experiment must keep that kind of file for that run.
    const bool isNamed = kind == "pictures"
        ? experiment.isPictureKept && name == pictureFileName(*run)
        : experiment.isMovieKept(*run) && name == movieFileName(*run, experiment.movieFormat);
    return isNamed ? EntryKind::RunFile : EntryKind::Foreign;
}

// Every picture and movie of the shards, checked before anything is written: only regular files
// named as the sweep names its runs' files, of runs that their shard did, are merged, and no
// symbolic link is followed, so a shard cannot bring in other files.
Result<std::vector<RunFile>> runFilesOf(const std::vector<std::unique_ptr<ShardReader>> &shards,
    const std::string &directory, const Experiment &experiment)
{
    using Files = Result<std::vector<RunFile>>;
    std::vector<RunFile> files;
    for (const char *kind : { "pictures", "movies" }) {
        const fs::path merged = fs::path(directory) / kind;
        std::error_code error;
        // symlink_status does not follow links, so a link in place of the merged folder is refused
        // as not a folder; the error of a missing folder is cleared because the status already
        // says so.
        const fs::file_status mergedStatus = fs::symlink_status(merged, error);
        error.clear();
        if (fs::exists(mergedStatus) && !fs::is_directory(mergedStatus))
            return Files::failure("'" + merged.string() + "' is not a folder");
        for (const auto &shard : shards) {
            const fs::path folder = fs::path(shard->folder) / kind;
            const fs::file_status status = fs::symlink_status(folder, error);
            error.clear();
            // A shard without pictures or movies is skipped.
            if (!fs::exists(status))
                continue;
            if (!fs::is_directory(status))
                return Files::failure("'" + folder.string() + "' is not a folder");
            for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
                const std::string name = entry.path().filename().string();
                std::error_code statusError; // a file that does not exist is no failure here
                const fs::file_status entryStatus = entry.symlink_status(statusError);
                const EntryKind entryKind = kindOfEntry(name, kind, experiment, *shard);
                // Leftover temporary files are passed over only when they are regular files;
                // anything else of that name refuses the merge.
                if (entryKind == EntryKind::Leftover && fs::is_regular_file(entryStatus))
                    continue;
                // A single unexpected entry refuses the whole merge, before anything has been
                // copied.
                if (entryKind != EntryKind::RunFile || !fs::is_regular_file(entryStatus))
                    return Files::failure("'" + entry.path().string() + "' is not a "
                        + (kind == std::string("pictures") ? "picture" : "movie")
                        + " of a run of its shard, as a sweep writes it");
                // A file already in the sweep's folder is overwritten only when it is a regular
                // file.
                const fs::file_status target = fs::symlink_status(merged / name, statusError);
                if (fs::exists(target) && !fs::is_regular_file(target))
                    return Files::failure(
                        "'" + (merged / name).string() + "' is not a regular file");
                files.push_back({ shard.get(), kind, name });
            }
            // error is checked once the listing ends, so a failure partway through a shard's
            // folder refuses the merge.
            if (error)
                return Files::failure("cannot read '" + folder.string() + "': " + error.message());
        }
    }
    return files;
}

// Copies one checked file: opened without following a link, and only while it is a regular file.
Outcome copyRunFile(const RunFile &file, const std::string &directory)
{
    // The shard's folder is opened without following a link and the file is opened relative to
    // that descriptor, also without following a link, so neither can be redirected by a link.
    const std::string source = (fs::path(file.shard->folder) / file.kind / file.name).string();
    const int folder = ::open((fs::path(file.shard->folder) / file.kind).c_str(),
        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_NONBLOCK keeps the open from waiting when the name is a FIFO; such a file is then refused
    // by the check below.
    const int in = folder < 0
        ? -1
        : ::openat(folder, file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (folder >= 0)
        ::close(folder);
    struct stat status { };
    // The check is made on the opened descriptor, so the file read is the one that was checked.
    if (in < 0 || ::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        // errno is read before close, which could change it.
        const std::string reason = in < 0 ? std::strerror(errno) : "not a regular file";
        if (in >= 0)
            ::close(in);
        return Outcome::failure("cannot copy '" + source + "': " + reason);
    }
    // The copy goes through an OutputFile, which writes a temporary file and puts it in place only
    // on commit.
    OutputFile out(file.kind, (fs::path(directory) / file.kind / file.name).string());
    Outcome copied = out.open();
    std::string buffer(64 * 1024, '\0');
    // A read cut short by a signal is repeated; a failed read ends the loop with its message, and
    // a read of 0 bytes is the end of the file.
    while (copied.isOk()) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            copied = Outcome::failure("cannot read '" + source + "': " + std::strerror(errno));
        if (got <= 0)
            break;
        copied = out.write(std::string_view(buffer.data(), size_t(got)));
    }
    ::close(in);
    // The file is finished and committed only if every write succeeded.
    if (copied.isOk())
        copied = out.finish();
    if (copied.isOk())
        copied = out.commit();
    return copied;
}

// Copies stop at the first failure; the merged tables are still uncommitted at this point, so the
// earlier copies are the only files written.
Outcome copyRunFiles(const std::vector<RunFile> &files, const std::string &directory)
{
    for (const RunFile &file : files) {
        std::error_code error;
        // create_directory reports no error when the folder already exists.
        fs::create_directory(fs::path(directory) / file.kind, error);
        if (error)
            return Outcome::failure("cannot make the folder '"
                + (fs::path(directory) / file.kind).string() + "': " + error.message());
        if (Outcome copied = copyRunFile(file, directory); !copied.isOk())
            return copied;
    }
    return Outcome::ok();
}

} // namespace

// Merges every shard-K folder into the sweep's folder as one sweep writes it, refusing while any
// shard is unfinished, locked by a run or different from the first.
int mergeShards(const std::string &directory, CommandContext &context)
{
    const auto folders = shardFolders(directory);
    if (folders.empty())
        return refuse(context, "'" + directory + "' holds no shard-K folders to merge");
    // Links were listed with K 0 and sorted first, so checking the first entry catches any of
    // them.
    if (folders.front().first == 0)
        return refuse(context,
            "'" + folders.front().second + "' is a symbolic link; a shard is a folder of its own");
    ExperimentSource source;
    // The first shard's experiment and its kept text stand for the whole sweep.
    const Result<Experiment> parsed = readKeptExperiment(folders.front().second, source);
    if (!parsed.isOk())
        return refuse(context, parsed.message());
    const Experiment &experiment = parsed.value();
    // The whole sweep's folder is written as a sweep writes it; a shard must not be written
    // while its tables are read.
    SweepLock mergeLock;
    // The sweep's folder is locked for writing, each shard only for reading, so shards that are
    // still running are refused rather than read half-written.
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
        // Shards must keep the same experiment text and the same design text as the first, byte
        // for byte.
        if (!readKeptExperiment(folder, other).isOk() || other.text != source.text
            || other.designText != source.designText)
            return refuse(context,
                "'" + folder + "' holds a different experiment than '" + folders.front().second
                    + "'");
        auto shard = std::make_unique<ShardReader>();
        shard->folder = folder;
        // runs.csv and counts.csv are checked with checkTableFile before they are opened.
        for (const char *name : { "runs.csv", "counts.csv" }) {
            if (const Outcome regular = checkTableFile((fs::path(folder) / name).string());
                !regular.isOk())
                return refuse(context, regular.message());
        }
        shard->runs.open(fs::path(folder) / "runs.csv", std::ios::binary);
        shard->counts.open(fs::path(folder) / "counts.csv", std::ios::binary);
        std::string header;
        // Each header must be the one this experiment writes, so tables of another experiment or
        // of another layout are refused.
        if (!std::getline(shard->runs, header)
            || header + "\n"
                != csvRow(
                    runsHeader(experiment.measures, experiment.hasStop(), experiment.hasArena()))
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
        // Each reader is primed with its first row of each table, which the merge loop below
        // compares with the run it wants.
        shard->nextRun();
        shard->nextCounts();
        shard->nextTrips();
        shards.push_back(std::move(shard));
    }

    // The files' positions matter: 0 is runs.csv, 1 counts.csv and 2 trips.csv, which exists only
    // when trips are kept.
    std::vector<OutputFile> files;
    files.emplace_back("runs.csv", (fs::path(directory) / "runs.csv").string());
    files.emplace_back("counts.csv", (fs::path(directory) / "counts.csv").string());
    if (experiment.isTripsKept)
        files.emplace_back("trips.csv", (fs::path(directory) / "trips.csv").string());
    Outcome written = checkOutputPaths(files);
    for (auto file = files.begin(); file != files.end() && written.isOk(); ++file)
        written = file->open();
    if (written.isOk())
        written = files[0].write(
            csvRow(runsHeader(experiment.measures, experiment.hasStop(), experiment.hasArena())));
    if (written.isOk())
        written = files[1].write(csvRow(countsHeader(experiment)));
    if (written.isOk() && experiment.isTripsKept)
        written = files[2].write(tripsHeader());
    std::vector<int64_t> failed;
    // Each run, in order, is taken from the shard whose current row holds it, so every shard's
    // rows must be in ascending run order; a run that no shard holds next refuses the merge.
    for (int64_t run = 0; run < experiment.runCount() && written.isOk(); ++run) {
        const auto holder = std::find_if(
            shards.begin(), shards.end(), [&](const auto &shard) { return shard->run == run; });
        if (holder == shards.end())
            return refuse(context,
                "run " + std::to_string(run)
                    + " is in no shard: merge only when every shard has finished");
        ShardReader &shard = **holder;
        // A failed run contributes no counts; a done run is listed for the picture and movie
        // checks only when the experiment keeps such a file for it.
        const bool isFailed = isFailedRow(shard.runsRow, experiment.hasArena());
        if (isFailed)
            failed.push_back(run);
        else if (experiment.isPictureKept || experiment.isMovieKept(run))
            shard.doneRuns.push_back(run);
        written = files[0].write(shard.runsRow + "\n");
        // The run's count rows are copied while counts.csv still names the run, and counted.
        int64_t rows = 0;
        for (; written.isOk() && shard.countsRun == run; ++rows) {
            written = files[1].write(shard.countsRow + "\n");
            shard.nextCounts();
        }
        // A shard stopped while its last run's counts were being written lists that run without
        // all of them; running the shard again finishes it.
        for (; written.isOk() && shard.tripsRun == run; shard.nextTrips())
            written = files[2].write(shard.tripsRow + "\n");
        // The number of count rows expected of a done run depends on the step at which it stopped,
        // when the experiment has a stop; a failed run must have none.
        const std::optional<int64_t> stoppedAt =
            experiment.hasStop() ? stoppedAtOf(shard.runsRow) : std::nullopt;
        if (written.isOk() && rows != (isFailed ? 0 : experiment.recordedRowCount(stoppedAt)))
            return refuse(context,
                "'" + shard.folder + "' has not finished run " + std::to_string(run)
                    + ": run its shard again, then merge");
        shard.nextRun();
    }
    // Once every run is merged, a shard with any row left holds a row out of run order or a run it
    // should not.
    for (const auto &shard : shards) {
        if (written.isOk() && (shard->run || shard->countsRun || shard->tripsRun))
            return refuse(context, "'" + shard->folder + "' holds rows that are out of order");
    }
    // Everything is checked before anything is committed: the tables wait in their temporary
    // files while the shards' pictures and movies are checked and copied.
    if (!written.isOk())
        return refuse(context, written.message());
    // Pictures and movies are checked only now, because doneRuns is filled by the table merge
    // above.
    const Result<std::vector<RunFile>> runFiles = runFilesOf(shards, directory, experiment);
    if (!runFiles.isOk())
        return refuse(context, runFiles.message() + "; nothing was merged");
    written = copyRunFiles(runFiles.value(), directory);
    // The tables are committed only after every picture and movie has been copied, and the
    // experiment and design files are written after the tables.
    if (written.isOk())
        written = commitOutputs(files);
    if (written.isOk())
        written = writeWholeFile((fs::path(directory) / "experiment.toml").string(), source.text);
    if (written.isOk() && source.designText)
        written =
            writeWholeFile((fs::path(directory) / keptDesignName()).string(), *source.designText);
    // The summary is drawn from the merged counts.csv, as a sweep that is not sharded draws it.
    if (written.isOk())
        written = drawSummary(context, directory);
    if (!written.isOk())
        return refuse(context, written.message());
    context.out << "merged " << shards.size() << " shards: " << experiment.runCount()
                << " runs into " << directory << "\n";
    return finalStatus(context, failed, (fs::path(directory) / "runs.csv").string());
}

// An empty or "count" measure draws summary.png; any other must be a known trail measure and draws
// summary-NAME.png.
int plotSummary(const std::string &directory, const std::string &measure, CommandContext &context,
    PlotStyle style)
{
    if (measure.empty() || measure == "count") {
        const Outcome drawn = drawSummary(context, directory, "count", style);
        if (!drawn.isOk())
            return refuse(context, drawn.message());
        return kExitDone;
    }
    // A name is known when measureValue finds it on an empty TrailMeasures; otherwise the nearest
    // known name, if any, is suggested.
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

// Analyses the sweep, writes the table as a .csv, prints it, then has the plot program draw the
// .png from that .csv; the .csv stays when the drawing fails.
int analyzeSensitivity(const std::string &directory, const std::string &output, int32_t resamples,
    CommandContext &context)
{
    const Result<SensitivityTable> analysed = analyzeSweep(directory, output, resamples);
    if (!analysed.isOk())
        return refuse(context, analysed.message());
    const SensitivityTable &table = analysed.value();
    // Both files take their stem from sensitivityFileStem of the output, inside the sweep's
    // folder.
    const std::string stem = (fs::path(directory) / sensitivityFileStem(output)).string();
    if (const Outcome written = writeWholeFile(stem + ".csv", sensitivityCsv(table));
        !written.isOk())
        return refuse(context, written.message());
    context.out << sensitivityText(table);
    std::string warnings;
    const Outcome drawn =
        runPlotProgram({ "--sensitivity", stem + ".csv", stem + ".png" }, warnings);
    if (!warnings.empty())
        context.err << warnings << "\n";
    if (!drawn.isOk())
        return refuse(context, stem + ".png: " + drawn.message());
    context.out << "Written: " << stem << ".csv, " << stem << ".png\n";
    return kExitDone;
}

namespace {

// A number as the table prints it: six significant digits, which no repetition count makes
// meaningful beyond.
std::string tableNumber(std::optional<double> value)
{
    // A missing value prints as an empty field.
    if (!value)
        return "";
    // to_chars, not printf: a decimal point whatever the caller's locale.
    char text[32];
    // Six significant digits in general format: 12.345678 prints as "12.3457", and very large or
    // small values switch to an exponent.
    const auto written =
        std::to_chars(text, text + sizeof text, *value, std::chars_format::general, 6);
    return std::string(text, written.ptr);
}

} // namespace

// Prints, for each combination of the varied parameters, the number of done runs with a value in
// one summary column of runs.csv, their mean and standard deviation and a 95% interval of the
// mean, as a text table or CSV.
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
    // The measure's mean column is looked for first, then a column with the name as given;
    // "final_count" has no "mean_final_count", so the final_count column is taken.
    auto column = std::find(header.begin(), header.end(), "mean_" + wanted);
    if (column == header.end())
        column = std::find(header.begin(), header.end(), wanted);
    const auto statusColumn = std::find(header.begin(), header.end(), "status");
    // Only columns that summarise a run are accepted: those starting mean_ or final_, and
    // stopped_at; runs.csv must also have a status column.
    const bool isSummary = column != header.end()
        && (column->rfind("mean_", 0) == 0 || column->rfind("final_", 0) == 0
            || *column == "stopped_at");
    // The refusal lists every column that could have been asked for.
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
    // Values are gathered per combination: runs are numbered combination by combination, so with 5
    // repetitions run 12 belongs to combination 2.
    std::vector<std::vector<double>> values(size_t(experiment.combinationCount()));
    int64_t lineNumber = 1;
    while (std::getline(runs, line)) {
        ++lineNumber;
        const std::optional<std::vector<std::string>> fields = splitCsvLine(line);
        const std::optional<int64_t> run = leadingRunIndex(line);
        // A row must split into as many fields as the header and start with a run index of this
        // experiment.
        if (!fields || fields->size() != header.size() || !run || *run < 0
            || *run >= experiment.runCount())
            return refuse(context,
                "'" + path + "' line " + std::to_string(lineNumber) + " is not a row of its runs");
        // Failed runs and runs without the value (a stop that never came) are left out.
        const std::string &text = (*fields)[valueAt];
        if ((*fields)[statusAt] != "done" || text.empty())
            continue;
        double value = 0;
        // The whole field must parse as a number; trailing text refuses the table.
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
            return refuse(context,
                "'" + path + "' line " + std::to_string(lineNumber) + ": '" + text
                    + "' is not a number");
        values[size_t(*run / experiment.repetitions)].push_back(value);
    }

    const bool isCsv = options.tableFormat == SweepOptions::TableFormat::Csv;
    const bool isBootstrap = options.bootstrapResamples > 0;
    // The columns are the varied parameters followed by the statistics.
    std::vector<std::string> names = experiment.variedNames;
    for (const char *name : { "n", "mean", "sd", "ci_low", "ci_high" })
        names.emplace_back(name);
    // CSV rows go out as the tables write them; otherwise each field is framed by bars, as in "|
    // 0.1 | 5 |".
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
        // A row of "---" under the header makes the text table a Markdown table.
        printRow(rule);
    }
    for (size_t combination = 0; combination < values.size(); ++combination) {
        // With resamples given the interval is a percentile bootstrap with the given seed,
        // otherwise a t interval.
        const SampleSummary summary = isBootstrap ? bootstrapInterval(values[combination],
                                          options.bootstrapResamples, options.bootstrapSeed)
                                                  : tInterval(values[combination]);
        std::vector<std::string> fields =
            experiment.run(int64_t(combination) * experiment.repetitions).variedValues;
        fields.push_back(std::to_string(summary.count));
        // With no values the mean and deviation are left empty; the interval's bounds are printed
        // as the summary gives them, empty when it has none.
        const bool hasValues = summary.count > 0;
        fields.push_back(hasValues ? tableNumber(summary.mean) : "");
        fields.push_back(hasValues ? tableNumber(summary.deviation) : "");
        fields.push_back(tableNumber(summary.low));
        fields.push_back(tableNumber(summary.high));
        printRow(fields);
    }
    return kExitDone;
}
