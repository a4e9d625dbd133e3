/*
 * Carries out one run of an experiment and turns its record into rows of runs.csv, counts.csv and
 * trips.csv. executeRun builds the run's world and opens its movie if one is kept. It then steps
 * the world through a callback that checks for interruption and the stop condition, adds movie
 * frames, and measures the recorded and last steps. Counts rows go into a buffer that is written
 * to an unnamed temporary file in 64 KiB pieces. Afterwards it writes the rest, finishes the
 * movie, computes last-quarter means, trips and the picture. Every early end passes through one
 * lambda that clears partial results. runsHeader and runsRow must stay in step, column for column.
 */
#include "RunRecord.h"

#include "Csv.h"
#include "MovieWriter.h"
#include "OutputFile.h"
#include "PictureFrame.h"
#include "PngFile.h"
#include "TextConversion.h"
#include "TrailMeasures.h"
#include "WorldRun.h"
#include "WorldState.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// Rows are gathered here and written to the temporary file in pieces of this size.
constexpr size_t kHeldBytes = 64 * 1024;

// A short count is the only sign of a failed write; a failure that stdio's buffer hides shows at
// the final flush.
Outcome writeHeld(std::FILE *file, std::string &held)
{
    // An empty buffer writes nothing and succeeds. On success the buffer is cleared, so its
    // reserved capacity is reused for the next rows.
    if (!held.empty() && std::fwrite(held.data(), 1, held.size(), file) != held.size())
        return Outcome::failure(
            std::string("cannot write a temporary file: ") + std::strerror(errno));
    held.clear();
    return Outcome::ok();
}

Outcome writePicture(const std::string &png, const std::string &path)
{
    // Goes through the same checked-output sequence as other outputs: check the path, open, write,
    // commit. The first failure stops the chain and is returned.
    std::vector<OutputFile> files;
    files.emplace_back("picture", path);
    Outcome written = checkOutputPaths(files);
    if (written.isOk())
        written = files[0].open();
    if (written.isOk())
        written = files[0].write(png);
    if (written.isOk())
        written = commitOutputs(files);
    return written;
}

// The run's movie in folder/movies, as trelvane-batch --movie writes it, opened before the first
// step so that a missing ffmpeg or an unwritable folder fails the run at once.
Result<std::unique_ptr<MovieWriter>> openRunMovie(
    const Experiment &experiment, int64_t runIndex, const std::string &folder, PanelSize panel)
{
    const std::string path =
        (std::filesystem::path(folder) / "movies" / movieFileName(runIndex, experiment.movieFormat))
            .string();
    return openMovie(path,
        { experiment.movieFormat, panel.width, panel.height, experiment.movieFramesPerSecond });
}

Outcome addFrame(WorldRun &world, MovieWriter &movie)
{
    const PictureFrame picture(world.layers().picture());
    return movie.addFrame(picture.frame());
}

// Unnamed (O_TMPFILE), so that nothing is left behind however the process ends; a file system
// without unnamed files (NFS) gets one in the system's temporary folder instead.
TemporaryFile temporaryFileIn(const std::string &folder)
{
    // An empty folder means the current directory. The 0600 mode keeps the file to its owner
    // should it ever be linked into a name.
    const int descriptor =
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        if (std::FILE *file = ::fdopen(descriptor, "w+"))
            return TemporaryFile(file);
        ::close(descriptor);
    }
    // tmpfile may return null; executeRun checks for that and records the run as unwritten.
    return TemporaryFile(std::tmpfile());
}

// The measures a run records: each recorded step's texts for counts.csv, the sums for the means
// over the last quarter, and the values at the last step.
class RunMeasures {
public:
    // m_names is held by reference, so the names vector must outlive this object; executeRun
    // passes the experiment's own list. The network measurer is used only when some named measure
    // needs it.
    RunMeasures(const std::vector<std::string> &names, std::optional<int32_t> trailThreshold)
        : m_names(names)
        , m_trailThreshold(trailThreshold)
        , m_sums(names.size(), 0)
        , m_counts(names.size(), 0)
        , m_isNetworkWanted(std::any_of(names.begin(), names.end(), isNetworkMeasure))
    {
    }
    bool isWanted() const { return !m_names.empty(); }
    void measure(const World &world, bool isLast)
    {
        if (m_names.empty())
            return;
        // m_current is overwritten at each measured step; m_last is kept only from the last step,
        // which is what finals reports.
        m_current = measureWorld(world, m_isNetworkWanted ? &m_network : nullptr, m_trailThreshold);
        if (isLast)
            m_last = m_current;
    }
    // A value that is not a number (no round trip ended) is left out of its mean.
    void addToMeans()
    {
        for (size_t i = 0; i < m_names.size(); ++i) {
            // A name for which measureValue gives no value counts as 0 and is included in the
            // mean; only NaN is skipped.
            const double value = measureValue(m_current, m_names[i]).value_or(0);
            if (std::isnan(value))
                continue;
            m_sums[i] += value;
            ++m_counts[i];
        }
    }
    void appendTexts(std::string &row) const
    {
        for (const std::string &name : m_names)
            row.append(1, ',').append(measureText(m_current, name));
    }
    std::vector<std::optional<double>> finals() const
    {
        std::vector<std::optional<double>> values;
        for (const std::string &name : m_names) {
            const std::optional<double> value = m_last ? measureValue(*m_last, name) : std::nullopt;
            // A NaN final value is reported as missing, just as a run with no last measurement is.
            values.push_back(value && !std::isnan(*value) ? value : std::nullopt);
        }
        return values;
    }
    // Over the recorded steps of the last quarter where the measure is defined; none when the
    // run stopped before that quarter (stepCount, its steps recorded there, is 0).
    std::vector<std::optional<double>> means(int64_t stepCount) const
    {
        std::vector<std::optional<double>> values;
        for (size_t i = 0; i < m_sums.size(); ++i) {
            // For example, three defined values summing to 6 give 2. A measure never defined in
            // the quarter has no mean, even when the run reached it.
            values.push_back(stepCount > 0 && m_counts[i] > 0
                    ? std::optional<double>(m_sums[i] / double(m_counts[i]))
                    : std::nullopt);
        }
        return values;
    }

private:
    const std::vector<std::string> &m_names;
    std::optional<int32_t> m_trailThreshold; // none: the visibility threshold
    std::vector<double> m_sums;
    std::vector<int64_t> m_counts; // the values in each sum
    bool m_isNetworkWanted;
    NetworkMeasurer m_network;
    TrailMeasures m_current;
    std::optional<TrailMeasures> m_last;
};

} // namespace

std::vector<std::string> runsHeader(
    const std::vector<std::string> &measures, bool hasStop, bool hasTrailThreshold, bool hasArena)
{
    // The column order here must match runsRow field by field. Measure settings appear only when
    // the experiment names the trail threshold, the arena column only with arenas, the three
    // layout lengths only when measures are recorded, and stopped_at only with a stop condition.
    std::vector<std::string> header { "run", "seed" };
    for (const ParameterSpec &spec : sweepParameters()) {
        if (!spec.isMeasureSetting || hasTrailThreshold)
            header.emplace_back(spec.name);
    }
    if (hasArena)
        header.emplace_back("arena");
    for (const char *name : { "status", "message", "final_count", "mean_count" })
        header.emplace_back(name);
    for (const std::string &measure : measures) {
        header.push_back("final_" + measure);
        header.push_back("mean_" + measure);
    }
    if (!measures.empty()) {
        for (const char *name : { "star_length", "tree_length", "sites_joined_at_setup" })
            header.emplace_back(name);
    }
    if (hasStop)
        header.emplace_back("stopped_at");
    header.emplace_back("seconds");
    return header;
}

std::vector<std::string> runsHeaderOf(const Experiment &experiment)
{
    return runsHeader(experiment.measures, experiment.hasStop(), experiment.hasTrailThreshold(),
        experiment.hasArena());
}

std::vector<std::string> countsHeader(const Experiment &experiment)
{
    std::vector<std::string> header { "run" };
    header.insert(header.end(), experiment.variedNames.begin(), experiment.variedNames.end());
    header.emplace_back("step");
    header.emplace_back("count");
    header.insert(header.end(), experiment.measures.begin(), experiment.measures.end());
    return header;
}

std::string runsRow(const RunRecord &record)
{
    std::vector<std::string> fields { std::to_string(record.spec.index),
        std::to_string(record.spec.seed) };
    // Every run of an experiment that names the trail threshold has one, and no other run does.
    for (const ParameterSpec &spec : sweepParameters()) {
        // This follows the header's rule through the run itself: trailThreshold is set in exactly
        // the runs whose experiment names it.
        if (!spec.isMeasureSetting || record.spec.trailThreshold)
            fields.push_back(parameterText(record.spec, spec.name));
    }
    if (!record.spec.arena.empty())
        fields.push_back(record.spec.arena);
    // One line per run whatever the message, so that the table can be read line by line.
    std::string message = record.message;
    // Carriage returns and newlines become spaces before csvRow sees the message.
    for (char &c : message) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    fields.emplace_back(record.status == RunRecord::Status::Done ? "done" : "failed");
    fields.push_back(message);
    fields.push_back(record.finalCount ? std::to_string(*record.finalCount) : "");
    // Both are empty for a run without them, for example a failed one, or one that stopped before
    // the last quarter.
    fields.push_back(record.meanCount ? shortestText(*record.meanCount) : "");
    for (size_t i = 0; i < record.finalMeasures.size(); ++i) {
        const std::optional<double> &last = record.finalMeasures[i];
        const std::optional<double> &mean = record.meanMeasures[i];
        fields.push_back(last ? shortestText(*last) : "");
        fields.push_back(mean ? shortestText(*mean) : "");
    }
    if (!record.finalMeasures.empty()) {
        const std::optional<LayoutMeasures> &layout = record.layout;
        fields.push_back(layout ? std::to_string(layout->starLength) : "");
        fields.push_back(layout ? std::to_string(layout->treeLength) : "");
        fields.push_back(layout ? std::to_string(layout->sitesJoinedAtSetup) : "");
    }
    if (record.hasStop)
        fields.push_back(record.stoppedAt ? std::to_string(*record.stoppedAt) : "");
    fields.push_back(fixedText(record.seconds, 3));
    return csvRow(fields);
}

std::string pictureFileName(int64_t runIndex)
{
    return "run-" + std::to_string(runIndex) + ".png";
}

// This assumes stopped_at is the field just before seconds, which holds only when the experiment
// has a stop condition. Neither field can hold a comma, so the last two commas bound it whatever
// the message holds.
std::optional<int64_t> stoppedAtOf(std::string_view row)
{
    // The field before the last, seconds.
    const size_t secondsStart = row.rfind(',');
    // A comma at position 0 would make the next search start at secondsStart - 1, which wraps
    // around.
    if (secondsStart == std::string_view::npos || secondsStart == 0)
        return std::nullopt;
    const size_t start = row.rfind(',', secondsStart - 1);
    if (start == std::string_view::npos)
        return std::nullopt;
    int64_t step = 0;
    const char *first = row.data() + start + 1;
    const char *last = row.data() + secondsStart;
    const auto read = std::from_chars(first, last, step);
    // An empty field, as written for a run that never stopped, or any non-digit text gives none.
    // For example, "…,120,1.234" gives 120.
    if (read.ec != std::errc() || read.ptr != last)
        return std::nullopt;
    return step;
}

std::string tripsHeader()
{
    return "run,site,column,row,trips\n";
}

std::string tripsRows(const RunRecord &record)
{
    std::string rows;
    // Sites are numbered by their position in siteTrips, which executeRun fills in homeSites
    // order.
    for (size_t site = 0; site < record.siteTrips.size(); ++site) {
        const RunRecord::SiteTrips &trips = record.siteTrips[site];
        rows += std::to_string(record.spec.index) + ',' + std::to_string(site) + ','
            + std::to_string(trips.column) + ',' + std::to_string(trips.row) + ','
            + std::to_string(trips.trips) + '\n';
    }
    return rows;
}

std::string movieFileName(int64_t runIndex, MovieFormat format)
{
    std::string digits = std::to_string(runIndex);
    // Numbers are padded to six digits, so run 42 becomes run-000042. plus the format's name;
    // longer numbers are neither padded nor cut.
    if (digits.size() < 6)
        digits.insert(0, 6 - digits.size(), '0');
    return "run-" + digits + "." + movieFormatName(format);
}

int64_t lastQuarterStart(int32_t steps)
{
    // 100 steps start the quarter at 75, covering steps 75–99. With 3 steps it starts at 3, no
    // step falls in it, and no mean is taken.
    return steps - steps / 4;
}

RunRecord executeRun(const Experiment &experiment, int64_t runIndex, const std::string &folder,
    const std::atomic<bool> &isStopping)
{
    const auto started = std::chrono::steady_clock::now();
    RunRecord record;
    record.spec = experiment.run(runIndex);
    record.hasStop = experiment.hasStop();
    // Any early end is reported as Interrupted once a stop is requested, whatever the cause. It
    // clears all partial results, including the counts file, and moves the record out, so record
    // must not be used after end is called.
    const auto end = [&](RunRecord::Status status, const std::string &message) {
        record.status = isStopping ? RunRecord::Status::Interrupted : status;
        record.message = message;
        record.finalCount.reset();
        record.meanCount.reset();
        record.finalMeasures.assign(experiment.measures.size(), std::nullopt);
        record.stoppedAt.reset();
        record.siteTrips.clear();
        record.meanMeasures.assign(experiment.measures.size(), std::nullopt);
        record.counts.reset();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        record.seconds = elapsed.count();
        return std::move(record);
    };
    const auto fail = [&](const std::string &message) {
        return end(RunRecord::Status::Failed, message);
    };
    const auto unwritten = [&](const std::string &message) {
        return end(RunRecord::Status::Unwritten, message);
    };
    // The counts file is made before any world is built, so a run that could not keep its rows
    // fails before it spends any steps.
    record.counts = temporaryFileIn(folder);
    if (!record.counts)
        return unwritten(std::string("cannot make a temporary file: ") + std::strerror(errno));

    // An arena's world has a drawing area of its own size, which its picture and movie show.
    const Layout *arena = record.spec.layout.get();
    const PanelSize panel =
        arena ? arenaPanelOf(*arena, record.spec.parameters.cellSize) : PanelSize();
    const bool isPictureShown = experiment.isPictureKept || experiment.isMovieKept(runIndex);
    // Only arena worlds are checked here, and only when a picture or movie will be drawn.
    if (arena && isPictureShown
        && (panel.width > kMaxArenaPanelSide || panel.height > kMaxArenaPanelSide))
        return fail("the picture of " + std::to_string(panel.width) + " x "
            + std::to_string(panel.height) + " pixels (the arena's "
            + std::to_string(arena->columns) + " x " + std::to_string(arena->rows) + " cells of "
            + std::to_string(record.spec.parameters.cellSize) + " pixels) is larger than "
            + std::to_string(kMaxArenaPanelSide) + " x " + std::to_string(kMaxArenaPanelSide)
            + "; give a smaller cell-size");
    std::unique_ptr<MovieWriter> movie;
    if (experiment.isMovieKept(runIndex)) {
        Result<std::unique_ptr<MovieWriter>> opened =
            openRunMovie(experiment, runIndex, folder, panel);
        if (!opened.isOk())
            return unwritten(opened.message());
        movie = opened.takeValue();
        // The movie writer watches the same flag as the step callback, so an interrupt can also
        // cut its work short.
        movie->setStopRequest(&isStopping);
    }
    // 0 means no movie frames; it also serves as the picture interval passed to world.run when no
    // stop condition forces every step.
    const int32_t movieEvery = movie ? experiment.movieEvery : 0;

    WorldRun world(record.spec.parameters, record.spec.seed, panel);
    if (arena)
        world.world().setArena(*arena);
    world.world().setPictures(
        experiment.isPictureKept || movie ? Pictures::MayBeSeen : Pictures::NeverSeen);
    if (const Outcome built = world.setup(); !built.isOk())
        return fail(built.message());
    // The movie's first frame is the world before its first step.
    if (movie) {
        if (const Outcome added = addFrame(world, *movie); !added.isOk())
            return unwritten(added.message());
    }
    // Taken once, after setup and before the first step, and only when measures are recorded,
    // since runs.csv shows these lengths only then.
    const std::optional<LayoutMeasures> layout = experiment.measures.empty()
        ? std::nullopt
        : std::optional<LayoutMeasures>(layoutMeasuresOf(world.world()));
    // Every row starts with the run and its varied values: made once.
    std::vector<std::string> prefixFields { std::to_string(runIndex) };
    prefixFields.insert(
        prefixFields.end(), record.spec.variedValues.begin(), record.spec.variedValues.end());
    std::string prefix = csvRow(prefixFields);
    // csvRow's last character is replaced by a comma, so each counts row can append its step
    // directly after the run and its varied values.
    prefix.back() = ',';
    std::string held;
    // The extra room lets the row that crosses the threshold usually fit without a reallocation.
    held.reserve(kHeldBytes + 256);
    const int64_t quarterStart = lastQuarterStart(experiment.steps);
    double quarterSum = 0;
    int64_t quarterCount = 0;
    std::optional<std::string> unwrittenMessage;
    RunMeasures measures(experiment.measures, record.spec.trailThreshold);
    const auto isMeasured = [&](int64_t step) {
        // Marks are tallied only for steps that will be measured: recorded steps, plus the last
        // step, which finals needs even when unrecorded.
        return measures.isWanted() && (experiment.isRecorded(step) || step + 1 == experiment.steps);
    };
    const StopCondition &stop = experiment.stopWhen;
    NetworkMeasurer stopNetwork;
    world.world().setEventsCounted(
        measures.isWanted() || experiment.hasStop() || experiment.isTripsKept);
    // A measured step tallies its trail cells and mark total in its own passes; the others skip
    // that work, unless the stop condition reads them at every step.
    const bool isEveryStepTallied = stop.needsMarks();
    // Step 0's tally is set before the run starts; the callback then sets it for the following
    // step.
    world.world().setMarksTallied(isEveryStepTallied || isMeasured(0));
    const Outcome ran = world.run(
        experiment.steps, isPictureShown,
        [&](int64_t step, int32_t count) -> Outcome {
            // A relaxed load is enough for a flag that is only polled. The failure's message
            // reaches end, which reports the run as Interrupted.
            if (isStopping.load(std::memory_order_relaxed))
                return Outcome::failure("interrupted");
            world.world().setMarksTallied(isEveryStepTallied || isMeasured(step + 1));
            record.finalCount = count;
            // With a stop condition the world is measured at every step, using a network measurer
            // of its own so it does not disturb RunMeasures' state.
            const bool isStopStep = experiment.hasStop()
                && stop.holds(
                    measureWorld(world.world(), stop.needsNetwork() ? &stopNetwork : nullptr,
                        record.spec.trailThreshold, stop.needsMarks()));
            if (isStopStep) {
                record.stoppedAt = step;
                world.stopAfterThisStep();
            }
            // A new world's steps count from 0, as the run's do.
            if (movie
                && (WorldRun::isEveryShown(int32_t(step), movieEvery)
                    || step + 1 == experiment.steps || isStopStep)) {
                if (const Outcome added = addFrame(world, *movie); !added.isOk()) {
                    unwrittenMessage = added.message();
                    return added;
                }
            }
            // The stop step is recorded even off the interval, which matches
            // Experiment::recordedRowCount. With recordEvery 10 and a stop at 23, rows 9, 19 and
            // 23 give 24 / 10 + 1 = 3.
            const bool isRecorded = experiment.isRecorded(step) || isStopStep;
            const bool isLast = step + 1 == experiment.steps || isStopStep;
            if (!isRecorded && !(isLast && measures.isWanted()))
                return Outcome::ok();
            measures.measure(world.world(), isLast);
            if (!isRecorded)
                return Outcome::ok();
            // Event counts start over here, so each recorded row's events cover the steps since
            // the previous recorded one.
            world.world().restartEventInterval();
            // With 100 steps and recordEvery 10, the steps recorded in the quarter from 75 are 79,
            // 89 and 99, giving three values for each mean.
            if (step >= quarterStart) {
                quarterSum += count;
                ++quarterCount;
                measures.addToMeans();
            }
            held.append(prefix).append(std::to_string(step)).append(1, ',');
            held.append(std::to_string(count));
            measures.appendTexts(held);
            held.append(1, '\n');
            // Rows are written only once 64 KiB have gathered; the remainder waits for the write
            // after the run.
            if (held.size() < kHeldBytes)
                return Outcome::ok();
            Outcome written = writeHeld(record.counts.get(), held);
            if (!written.isOk())
                unwrittenMessage = written.message();
            return written;
        },
        // Which step is the last is known only once the condition holds, so with a stop
        // condition a picture that may be kept is drawn at every step.
        experiment.hasStop() && isPictureShown ? 1 : movieEvery);
    // A write failure also makes world.run fail, so it is checked first to report the run as
    // Unwritten rather than Failed.
    if (unwrittenMessage)
        return unwritten(*unwrittenMessage);
    if (!ran.isOk())
        return fail(ran.message());
    // The last rows, and stdio's buffer: a failure here (a full disk) would otherwise surface
    // nowhere, and the run would be recorded without its counts.
    if (const Outcome written = writeHeld(record.counts.get(), held); !written.isOk())
        return unwritten(written.message());
    // Only the flush reveals a failed write still held in stdio's buffer.
    if (std::fflush(record.counts.get()) != 0)
        return unwritten(std::string("cannot write a temporary file: ") + std::strerror(errno));
    if (movie) {
        // commit runs only after finish succeeds; either failure marks the run as Unwritten.
        Outcome written = movie->finish();
        if (written.isOk())
            written = movie->commit();
        if (!written.isOk())
            return unwritten(written.message());
    }
    // No recorded step in the last quarter, as in a run that stopped early, leaves meanCount
    // empty.
    if (quarterCount > 0)
        record.meanCount = quarterSum / double(quarterCount);
    if (experiment.isTripsKept) {
        const std::vector<GridPosition> sites = homeSites(world.world());
        for (size_t site = 0; site < sites.size(); ++site)
            record.siteTrips.push_back(
                { sites[site].column, sites[site].row, world.world().siteTrips()[site] });
    }
    record.finalMeasures = measures.finals();
    record.meanMeasures = measures.means(quarterCount);
    record.layout = layout;
    // The picture comes last, after counts and movie are safe. A PNG that cannot be encoded fails
    // the run; one that cannot be written marks it Unwritten.
    if (experiment.isPictureKept) {
        const std::string path =
            (std::filesystem::path(folder) / "pictures" / pictureFileName(runIndex)).string();
        const Result<std::string> png = encodePng(world.layers().picture());
        if (!png.isOk())
            return fail(png.message());
        if (const Outcome written = writePicture(png.value(), path); !written.isOk())
            return unwritten(written.message());
    }
    // Successful runs measure their time here, because end, which sets it on every other path, is
    // not used on this one.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    record.seconds = elapsed.count();
    return record;
}
