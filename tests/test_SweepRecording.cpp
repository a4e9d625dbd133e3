/*
 * Tests the path a sweep's results take from a single run to its files: `executeRun` fills a
 * RunRecord, `runsRow` turns it into a row, SweepEngine runs several runs and hands each record to
 * a callback, and SweepFolder prepares, locks, opens and appends its tables. They also test the
 * Progress reporter and the parsing of the command line. Helpers build a small experiment whose
 * two agent counts and two repetitions make four runs, sweep it into a folder with a callback that
 * notes each recorded run, and reopen folders to read back each run's state. Many cases damage or
 * truncate the CSV files between a first sweep and a reopen, then check what the reopen cuts off
 * and which runs it sees as recorded.
 */
#include "CommaLocale.h"
#include "Csv.h"
#include "Progress.h"
#include "RunRecord.h"
#include "SweepCommands.h"
#include "SweepEngine.h"
#include "SweepFolder.h"
#include "SweepOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder under the system's temporary directory; the destructor removes it
// with all its contents, so files go away even when an assertion returns early.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "sweep-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX of the pattern in place with a unique name and
        // creates that folder.
        m_path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { fs::remove_all(m_path); }
    std::string path(const std::string &name = "") const
    {
        return (fs::path(m_path) / name).string();
    }

private:
    std::string m_path;
};

std::string fileText(const std::string &path)
{
    // Binary mode, so the comparisons between files check every byte, line endings included.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads back the temporary FILE a run wrote its counts to. It rewinds first, because the run
// leaves the position at the end, and then reads 4096-byte chunks until fread returns zero.
std::string temporaryText(std::FILE *file)
{
    std::rewind(file);
    std::string text;
    char buffer[4096];
    while (const size_t read = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, read);
    return text;
}

// Four runs: agents 5 and 30, each repeated twice, 40 steps and seed 9. `fixed` is pasted into the
// [fixed] table and must end in a newline; `record` fills the [record] table. A parse failure is
// reported, but value() is still called.
Experiment smallExperiment(const std::string &record = "every = 1", const std::string &fixed = "")
{
    Result<Experiment> parsed = parseExperiment("steps = 40\nrepetitions = 2\nseed = 9\n"
                                                "[fixed]\ncell-size = 10\n"
            + fixed + "[vary]\nagents = [5, 30]\n[record]\n" + record,
        "e.toml", ".");
    EXPECT_TRUE(parsed.isOk()) << parsed.message();
    return parsed.value();
}

// A stop flag that is never set, so every run goes on to its last step.
const std::atomic<bool> kGoOn { false };

TEST(RunRecord, RowsHoldTheRecordedStepsAndTheMeanOfTheLastQuarter)
{
    // Recording every third step, with steps numbered from 0, gives steps 2, 5, …, 38: (38 - 2) /
    // 3 + 1 = 13 rows.
    const Experiment experiment = smallExperiment("every = 3");
    // Run 3 has 30 agents, as the checks on fields[0] and fields[1] expect.
    RunRecord record = executeRun(experiment, 3, "", kGoOn);
    ASSERT_EQ(record.status, RunRecord::Status::Done) << record.message;
    std::istringstream rows(temporaryText(record.counts.get()));
    std::string row;
    std::vector<int64_t> steps;
    double quarterSum = 0;
    int quarterCount = 0;
    int32_t lastCount = -1;
    while (std::getline(rows, row)) {
        const std::vector<std::string> fields = splitCsvLine(row).value();
        ASSERT_EQ(fields.size(), 4u); // run, agents, step, count
        EXPECT_EQ(fields[0], "3");
        EXPECT_EQ(fields[1], "30");
        steps.push_back(std::stoll(fields[2]));
        lastCount = std::stoi(fields[3]);
        // Only recorded rows at or after the start of the last quarter feed the expected mean, so
        // meanCount must be the mean of these sampled rows, not of every step.
        if (steps.back() >= lastQuarterStart(experiment.steps)) {
            quarterSum += lastCount;
            ++quarterCount;
        }
    }
    // Steps 2, 5, ..., 38: the third, sixth, ... step, numbered from 0.
    ASSERT_EQ(steps.size(), 13u);
    EXPECT_EQ(steps.front(), 2);
    EXPECT_EQ(steps.back(), 38);
    ASSERT_TRUE(record.meanCount.has_value());
    EXPECT_DOUBLE_EQ(*record.meanCount, quarterSum / quarterCount);
    ASSERT_TRUE(record.finalCount.has_value());

    // The runs row must have as many fields as the header. Field 1 is the seed that runSeed
    // derives from the experiment's seed 9 and the run index, field 13 is the status and field 15
    // is the final count.
    const std::vector<std::string> fields = splitCsvLine(runsRow(record)).value();
    ASSERT_EQ(fields.size(), runsHeader().size());
    EXPECT_EQ(fields[0], "3");
    EXPECT_EQ(fields[1], std::to_string(runSeed(9, 3)));
    EXPECT_EQ(fields[2], "10"); // cell-size
    EXPECT_EQ(fields[3], "30"); // agents
    EXPECT_EQ(fields[13], "done");
    EXPECT_EQ(fields[15], std::to_string(*record.finalCount));
}

TEST(RunRecord, MessagesAreQuotedAndKeptOnOneLine)
{
    // A failed record with no counts, whose message holds a comma, quotes and a newline. The row
    // must end in exactly one newline, the message's own newline must become a space, and the
    // comma and quotes must come back intact when the row is split.
    RunRecord record;
    record.status = RunRecord::Status::Failed;
    record.message = "picture: cannot write 'a,b': \"x\"\nsecond line";
    const std::string row = runsRow(record);
    EXPECT_EQ(std::count(row.begin(), row.end(), '\n'), 1);
    // The trailing newline is dropped before splitting, since splitCsvLine takes one line without
    // its end.
    const std::vector<std::string> fields = splitCsvLine(row.substr(0, row.size() - 1)).value();
    EXPECT_EQ(fields[14], "picture: cannot write 'a,b': \"x\" second line");
    EXPECT_EQ(fields[13], "failed");
    // A failed run has no final count, so its field is empty.
    EXPECT_EQ(fields[15], "");
}

// One case of movie naming: `name` becomes the test's suffix, and `expected` is the file name for
// that run index and format.
struct MovieNameCase {
    const char *name;
    int64_t runIndex;
    MovieFormat format;
    const char *expected;
};
// googletest uses this to print a parameter, so a failure names only the case.
void PrintTo(const MovieNameCase &c, std::ostream *os)
{
    *os << c.name;
}
// The index is padded with zeros to six digits and kept whole when it is longer; the extension
// follows the format.
const MovieNameCase kMovieNameCases[] = {
    { "first_run", 0, MovieFormat::WebP, "run-000000.webp" },
    { "two_digits", 42, MovieFormat::Gif, "run-000042.gif" },
    { "six_digits", 999999, MovieFormat::Mp4, "run-999999.mp4" },
    { "past_six_digits", 1234567, MovieFormat::WebM, "run-1234567.webm" },
};
class MovieFileName : public testing::TestWithParam<MovieNameCase> { };
TEST_P(MovieFileName, IsZeroPaddedToSixDigits)
{
    EXPECT_EQ(movieFileName(GetParam().runIndex, GetParam().format), GetParam().expected);
}
// Each instance is named by its case's `name`, so names must be unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(Cases, MovieFileName, testing::ValuesIn(kMovieNameCases),
    [](const testing::TestParamInfo<MovieNameCase> &row) { return std::string(row.param.name); });

// Runs the experiment's runs through the engine into a folder; the records' runs in order. The
// engine's outcome goes to `outcome` when given, and must be a success when not.
std::vector<int64_t> sweepInto(SweepFolder &folder, const Experiment &experiment,
    std::vector<int64_t> runs, const std::atomic<bool> &isStopping, int32_t jobs = 2,
    std::optional<Outcome> *outcome = nullptr)
{
    // Indexes in the order the engine hands records to the callback, which is the order they reach
    // the folder.
    std::vector<int64_t> recorded;
    const SweepEngine engine { experiment, std::move(runs), jobs, folder.path(), isStopping };
    const Outcome ran = engine.run(
        [&](RunRecord &record) {
            recorded.push_back(record.spec.index);
            // The append's outcome goes back to the engine, so a failed append is the engine's to
            // handle.
            return folder.append(record);
        },
        nullptr);
    if (outcome)
        *outcome = ran;
    else
        EXPECT_TRUE(ran.isOk()) << ran.message();
    // Closing here lets callers read the folder's files as soon as this returns.
    EXPECT_TRUE(folder.close().isOk());
    return recorded;
}

// A folder prepared for the experiment, with its tables open; the states of its runs.
std::vector<SweepFolder::RunState> openFolder(SweepFolder &folder)
{
    // The folder is prepared with the experiment text "text". openTables then gives one state per
    // run, and an empty list on failure so that comparisons fail without reading past the end.
    EXPECT_TRUE(folder.prepare({ "text", std::nullopt }).isOk());
    const Result<std::vector<SweepFolder::RunState>> states = folder.openTables();
    EXPECT_TRUE(states.isOk()) << states.message();
    return states.isOk() ? states.value() : std::vector<SweepFolder::RunState> {};
}

using State = SweepFolder::RunState;

class FailedRun : public testing::TestWithParam<bool> { };

// With and without the trail threshold's column, which moves the status one column on.
TEST_P(FailedRun, IsRecordedWithoutCountsAndTheOthersGoOn)
{
    // With `true`, the run also measures trail cells with a threshold of 80, which adds a column
    // before the status.
    const TemporaryFolder temporary;
    const Experiment experiment = GetParam()
        ? smallExperiment("measures = [\"trail_cells\"]", "trail-threshold = 80\n")
        : smallExperiment();
    {
        SweepFolder folder(temporary.path("out"), experiment);
        openFolder(folder);
        for (const int64_t run : { 0, 1, 2, 3 }) {
            RunRecord record = executeRun(experiment, run, folder.path(), kGoOn);
            // Run 1 ran normally and is then marked failed, so its counts in the record must not
            // reach counts.csv.
            if (run == 1) {
                record.status = RunRecord::Status::Failed;
                record.message = "no world";
            }
            ASSERT_TRUE(folder.append(record).isOk());
        }
        ASSERT_TRUE(folder.close().isOk());
    }
    // No line of counts.csv starts with run 1, while runs.csv does hold a row for it.
    EXPECT_EQ(fileText(temporary.path("out/counts.csv")).find("\n1,"), std::string::npos);
    EXPECT_NE(fileText(temporary.path("out/runs.csv")).find("\n1,"), std::string::npos);
    // Its row stands for the run, which does not run again.
    SweepFolder again(temporary.path("out"), experiment);
    EXPECT_EQ(openFolder(again),
        (std::vector<State> { State::Done, State::Failed, State::Done, State::Done }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRun, testing::Bool(), [](const testing::TestParamInfo<bool> &row) {
        return std::string(row.param ? "trail_threshold_named" : "trail_threshold_unnamed");
    });

// The most jobs an int32_t holds: the engine's look-ahead, four runs a job, must not overflow,
// and it starts one thread a run, not a job.
TEST(SweepEngine, TakesTheLargestJobsCount)
{
    const TemporaryFolder temporary;
    const Experiment experiment = smallExperiment();
    SweepFolder folder(temporary.path("out"), experiment);
    openFolder(folder);
    // Even with the largest int32_t as the count of jobs, all four runs come back in order.
    EXPECT_EQ(
        sweepInto(folder, experiment, { 0, 1, 2, 3 }, kGoOn, std::numeric_limits<int32_t>::max()),
        (std::vector<int64_t> { 0, 1, 2, 3 }));
}

// A file of our own that cannot be written (here the picture, where a folder stands in its way;
// on a full disk any of them) is no failure of the run: the sweep stops after recording the runs
// before it, and the next start runs it and those after it.
TEST(SweepFolder, AFileThatCannotBeWrittenStopsTheSweepAndItsRunRunsAgain)
{
    const TemporaryFolder temporary;
    const Experiment experiment = smallExperiment("pictures = \"last\"");
    {
        SweepFolder reference(temporary.path("reference"), experiment);
        openFolder(reference);
        sweepInto(reference, experiment, { 0, 1, 2, 3 }, kGoOn);
    }
    {
        SweepFolder folder(temporary.path("out"), experiment);
        openFolder(folder);
        // A folder at the path of run 1's picture makes writing that picture fail.
        fs::create_directories(folder.file("pictures/run-1.png"));
        std::optional<Outcome> outcome;
        // Only run 0 reaches the callback before the engine stops with an outcome naming run 1 and
        // the picture.
        EXPECT_EQ(sweepInto(folder, experiment, { 0, 1, 2, 3 }, kGoOn, 2, &outcome),
            (std::vector<int64_t> { 0 }));
        ASSERT_TRUE(outcome && !outcome->isOk());
        EXPECT_NE(outcome->message().find("cannot record run 1: "), std::string::npos);
        EXPECT_NE(outcome->message().find("run-1.png"), std::string::npos);
        // The obstacle is removed so that the next start can write the picture.
        fs::remove(folder.file("pictures/run-1.png"));
    }
    SweepFolder again(temporary.path("out"), experiment);
    EXPECT_EQ(openFolder(again),
        (std::vector<State> {
            State::Done, State::Unrecorded, State::Unrecorded, State::Unrecorded }));
    // Resuming with runs 1 to 3 must give the same counts and the same picture, byte for byte, as
    // the uninterrupted reference sweep.
    sweepInto(again, experiment, { 1, 2, 3 }, kGoOn);
    EXPECT_EQ(fileText(again.file("counts.csv")), fileText(temporary.path("reference/counts.csv")));
    EXPECT_EQ(fileText(again.file("pictures/run-1.png")),
        fileText(temporary.path("reference/pictures/run-1.png")));
}

// A resumed sweep runs only the runs not yet recorded: the movies of the done runs stay as they
// were written, and the names of all of them follow one pattern.
TEST(SweepFolder, AResumedSweepKeepsTheMoviesOfDoneRunsAndAddsTheRest)
{
    const TemporaryFolder temporary;
    // Movies only for runs 0, 2 and 3, with a frame every tenth step.
    const Experiment experiment = smallExperiment("movies = [0, 2, 3]\nmovie-every = 10");
    {
        SweepFolder reference(temporary.path("reference"), experiment);
        openFolder(reference);
        sweepInto(reference, experiment, { 0, 1, 2, 3 }, kGoOn);
    }
    {
        SweepFolder folder(temporary.path("out"), experiment);
        openFolder(folder);
        // The first sweep records runs 0 and 1, so run 0 already has its movie before the resume.
        sweepInto(folder, experiment, { 0, 1 }, kGoOn);
    }
    SweepFolder again(temporary.path("out"), experiment);
    EXPECT_EQ(openFolder(again),
        (std::vector<State> { State::Done, State::Done, State::Unrecorded, State::Unrecorded }));
    sweepInto(again, experiment, { 2, 3 }, kGoOn);
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(again.file("movies")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Run 1 has no movie, and all three names take the six-digit form whichever sweep wrote them.
    EXPECT_EQ(names,
        (std::vector<std::string> { "run-000000.webp", "run-000002.webp", "run-000003.webp" }));
    for (const std::string &name : names) {
        const std::string movie = fileText(again.file("movies/" + name));
        EXPECT_FALSE(movie.empty()) << name;
        EXPECT_EQ(movie, fileText(temporary.path("reference/movies/" + name))) << name;
    }
}

TEST(SweepFolder, IsLockedToOneSweepAtATime)
{
    const TemporaryFolder temporary;
    const Experiment experiment = smallExperiment();
    // Held in an optional so that reset() can destroy the first folder, and release its hold, in
    // the middle of the test.
    std::optional<SweepFolder> first(std::in_place, temporary.path("out"), experiment);
    ASSERT_TRUE(first->prepare({ "text", std::nullopt }).isOk());
    SweepFolder second(temporary.path("out"), experiment);
    // The second folder on the same path is refused while the first is alive.
    const Outcome refused = second.prepare({ "text", std::nullopt });
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(refused.message(),
        "'" + temporary.path("out")
            + "' is in use by another trelvane-sweep; wait until it ends, or give another folder");
    // Once the first is gone, the second prepares normally and has no warning about the lock.
    first.reset();
    EXPECT_TRUE(second.prepare({ "text", std::nullopt }).isOk());
    EXPECT_EQ(second.lockWarning(), "");
}

TEST(SweepFolder, AStoppedSweepRecordsNothingMore)
{
    const TemporaryFolder temporary;
    const Experiment experiment = smallExperiment();
    SweepFolder folder(temporary.path("out"), experiment);
    ASSERT_TRUE(folder.prepare({ "text", std::nullopt }).isOk());
    ASSERT_TRUE(folder.openTables().isOk());
    // Set before the sweep starts, so the engine hands over no record and runs.csv keeps only its
    // header row.
    const std::atomic<bool> stopped { true };
    EXPECT_TRUE(sweepInto(folder, experiment, { 0, 1, 2, 3 }, stopped).empty());
    EXPECT_EQ(fileText(folder.file("runs.csv")), csvRow(runsHeader()));
}

// One thing a kill could leave behind: text appended to each table after runs 0 and 1, and whether
// run 2 then counts as recorded. A null `countsTail` stands for all 40 rows of counts of run 2.
struct KillCase {
    const char *name;
    const char *runsTail; // appended to runs.csv after runs 0 and 1
    const char *countsTail; // appended to counts.csv
    bool isRun2Recorded;
};
void PrintTo(const KillCase &c, std::ostream *os)
{
    *os << c.name;
}

// What a kill may leave while run 2 is recorded (its row first, then its rows of counts), and
// what a complete run 2 looks like; run 2 of this experiment has 40 rows of counts.
std::string countsOfRun2(int rows, const char *tail = "")
{
    std::string text;
    for (int step = 0; step < rows; ++step)
        text += "2,30," + std::to_string(step) + ",0\n";
    return text + tail;
}
const std::string kRun2Row = "2,1234,10,30,false,45,25,50,0.5,15,50,hill,false,done,,0,0,0.001\n";
// Run 2 is recorded only when its runs row and all of its counts rows are complete. Half a row, a
// row without counts, some counts, or counts with no row of their own leave it unrecorded.
const KillCase kKillCases[] = {
    { "half_a_row_of_runs", "2,1234,10,30,fal", "", false },
    { "row_without_counts", kRun2Row.c_str(), "", false },
    { "some_counts", kRun2Row.c_str(), "2,30,0,0\n2,30,1,0\n2,30,", false },
    { "counts_of_an_unlisted_run", "", "2,30,0,0\n", false },
    { "complete", kRun2Row.c_str(), nullptr, true },
};

class SweepFolderAfterAKill : public testing::TestWithParam<KillCase> { };

TEST_P(SweepFolderAfterAKill, CutsOffWhatIsIncompleteAndKnowsTheRecordedRuns)
{
    const TemporaryFolder temporary;
    const Experiment experiment = smallExperiment();
    {
        SweepFolder folder(temporary.path("out"), experiment);
        openFolder(folder);
        // One job, so runs 0 and 1 are written one after the other.
        sweepInto(folder, experiment, { 0, 1 }, kGoOn, 1);
    }
    const std::string runs = fileText(temporary.path("out/runs.csv"));
    const std::string counts = fileText(temporary.path("out/counts.csv"));
    const std::string countsTail = GetParam().countsTail ? GetParam().countsTail : countsOfRun2(40);
    std::ofstream(temporary.path("out/runs.csv"), std::ios::app) << GetParam().runsTail;
    std::ofstream(temporary.path("out/counts.csv"), std::ios::app) << countsTail;

    SweepFolder again(temporary.path("out"), experiment);
    ASSERT_TRUE(again.prepare({ "text", std::nullopt }).isOk());
    const Result<std::vector<SweepFolder::RunState>> states = again.openTables();
    ASSERT_TRUE(states.isOk()) << states.message();
    // In every case the states of runs 0 and 1 stay Done and run 3 stays Unrecorded.
    const State run2 = GetParam().isRun2Recorded ? State::Done : State::Unrecorded;
    EXPECT_EQ(
        states.value(), (std::vector<State> { State::Done, State::Done, run2, State::Unrecorded }));
    // When run 2 is incomplete, both files are cut back exactly to their text after runs 0 and 1;
    // when it is complete, the appended text stays.
    EXPECT_EQ(fileText(again.file("runs.csv")),
        GetParam().isRun2Recorded ? runs + GetParam().runsTail : runs);
    EXPECT_EQ(fileText(again.file("counts.csv")),
        GetParam().isRun2Recorded ? counts + countsTail : counts);
}

INSTANTIATE_TEST_SUITE_P(Cases, SweepFolderAfterAKill, testing::ValuesIn(kKillCases),
    [](const testing::TestParamInfo<KillCase> &row) { return std::string(row.param.name); });

struct DamageCase {
    const char *name;
    // Changes the 40 rows of counts of run 1 in place.
    void (*damage)(std::vector<std::string> &rowsOfRun1);
};
void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}

// Rows of a done run that is not the last, as a disk that filled before every write was checked
// could leave them (none at all), or two sweeps at once, before the folder was locked.
const DamageCase kDamageCases[] = {
    { "none_of_its_rows", [](std::vector<std::string> &rows) { rows.clear(); } },
    { "its_last_row_missing", [](std::vector<std::string> &rows) { rows.pop_back(); } },
    { "a_row_twice",
        [](std::vector<std::string> &rows) { rows.insert(rows.begin() + 5, rows[5]); } },
    { "two_rows_swapped", [](std::vector<std::string> &rows) { std::swap(rows[3], rows[4]); } },
};

class SweepFolderWithADamagedRun : public testing::TestWithParam<DamageCase> { };

TEST_P(SweepFolderWithADamagedRun, RunsItAndTheRunsAfterItAgain)
{
    const TemporaryFolder temporary;
    const Experiment experiment = smallExperiment();
    {
        SweepFolder folder(temporary.path("out"), experiment);
        openFolder(folder);
        sweepInto(folder, experiment, { 0, 1, 2, 3 }, kGoOn);
    }
    const std::string counts = fileText(temporary.path("out/counts.csv"));
    std::istringstream lines(counts);
    std::string line;
    std::string header, run0, after;
    std::vector<std::string> rowsOfRun1;
    std::getline(lines, header);
    while (std::getline(lines, line)) {
        // Rows are sorted by the run at the start of the line: run 0, run 1, and all later runs in
        // `after`.
        if (line.rfind("0,", 0) == 0)
            run0 += line + "\n";
        else if (line.rfind("1,", 0) == 0)
            rowsOfRun1.push_back(line);
        else
            after += line + "\n";
    }
    // 40 rows, one for each step, since the default records every step.
    ASSERT_EQ(rowsOfRun1.size(), 40u);
    GetParam().damage(rowsOfRun1);
    std::string damaged = header + "\n" + run0;
    for (const std::string &row : rowsOfRun1)
        damaged += row + "\n";
    // The file is rewritten without the `app` flag, so it replaces the old text; the later runs
    // follow the damaged run 1.
    std::ofstream(temporary.path("out/counts.csv"), std::ios::binary) << damaged + after;

    SweepFolder again(temporary.path("out"), experiment);
    EXPECT_EQ(openFolder(again),
        (std::vector<State> {
            State::Done, State::Unrecorded, State::Unrecorded, State::Unrecorded }));
    // Any damage to run 1 cuts both tables back to run 0. counts.csv keeps its header and run 0,
    // and runs.csv keeps two lines, the header and run 0.
    EXPECT_EQ(fileText(again.file("counts.csv")), header + "\n" + run0);
    const std::string runs = fileText(again.file("runs.csv"));
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 2);
    // Running runs 1 to 3 again rebuilds counts.csv exactly as the first sweep wrote it.
    sweepInto(again, experiment, { 1, 2, 3 }, kGoOn);
    EXPECT_EQ(fileText(again.file("counts.csv")), counts);
}

INSTANTIATE_TEST_SUITE_P(Cases, SweepFolderWithADamagedRun, testing::ValuesIn(kDamageCases),
    [](const testing::TestParamInfo<DamageCase> &row) { return std::string(row.param.name); });

TEST(SweepFolder, RefusesAnotherExperimentOrAFolderOfOtherFilesUntouched)
{
    const TemporaryFolder temporary;
    const Experiment experiment = smallExperiment();
    SweepFolder folder(temporary.path("out"), experiment);
    // Preparing again with the same experiment text succeeds. Other text is refused with
    // "different experiment", and the stored experiment.toml is left as it was.
    ASSERT_TRUE(folder.prepare({ "steps = 40", std::nullopt }).isOk());
    EXPECT_TRUE(folder.prepare({ "steps = 40", std::nullopt }).isOk());
    const Outcome other = folder.prepare({ "steps = 41", std::nullopt });
    ASSERT_FALSE(other.isOk());
    EXPECT_NE(other.message().find("different experiment"), std::string::npos);
    EXPECT_EQ(fileText(folder.file("experiment.toml")), "steps = 40");

    // A folder that already holds files of its own is refused, and neither experiment.toml nor
    // sweep.lock is created in it.
    fs::create_directories(temporary.path("busy"));
    std::ofstream(temporary.path("busy/notes.txt")) << "mine";
    SweepFolder busy(temporary.path("busy"), experiment);
    EXPECT_FALSE(busy.prepare({ "steps = 40", std::nullopt }).isOk());
    EXPECT_FALSE(fs::exists(temporary.path("busy/experiment.toml")));
    EXPECT_FALSE(fs::exists(temporary.path("busy/sweep.lock")));
}

TEST(SweepFolder, TakesUpAStartKilledBeforeItsExperimentWasWritten)
{
    const TemporaryFolder temporary;
    const Experiment experiment = smallExperiment("pictures = \"last\"");
    fs::create_directories(temporary.path("out"));
    // A folder with design.csv and a partly written temporary copy of the experiment, but no
    // experiment.toml. prepare takes it up, writes experiment.toml and creates the pictures
    // folder.
    std::ofstream(temporary.path("out/design.csv")) << "agents\n5\n";
    std::ofstream(temporary.path("out/experiment.toml.a1B2c3")) << "steps";
    SweepFolder folder(temporary.path("out"), experiment);
    const Outcome prepared = folder.prepare({ "steps = 40", std::nullopt });
    ASSERT_TRUE(prepared.isOk()) << prepared.message();
    EXPECT_EQ(fileText(folder.file("experiment.toml")), "steps = 40");
    EXPECT_TRUE(fs::is_directory(folder.file("pictures")));
}

struct ProgressCase {
    const char *name;
    Progress::Mode mode;
    const char *expected;
};
void PrintTo(const ProgressCase &c, std::ostream *os)
{
    *os << c.name;
}

// Three runs over 2.5 seconds of a fake clock, one of them failed; the bar is drawn at the start,
// when a run is recorded or a tick comes a tenth of a second after the last drawing, and at the
// end.
const ProgressCase kProgressCases[] = {
    { "quiet", Progress::Mode::Quiet, "" },
    { "lines", Progress::Mode::Lines,
        "resuming: 1 of 4 runs recorded before\n"
        "run 1 done in 0.50 s (2 of 4)\n"
        "run 2 failed in 0.25 s (3 of 4): no room\n"
        "run 3 done in 1.00 s (4 of 4)\n" },
    { "bar", Progress::Mode::Bar,
        "\r[######..................] 1/4 runs, 0 failed, 0:00 elapsed\x1b[K"
        "\r[############............] 2/4 runs, 0 failed, 0:01 elapsed, about 0:02 left\x1b[K"
        "\r[##################......] 3/4 runs, 1 failed, 0:02 elapsed, about 0:01 left\x1b[K"
        "\r[########################] 4/4 runs, 1 failed, 0:03 elapsed\x1b[K"
        "\r[########################] 4/4 runs, 1 failed, 0:03 elapsed\x1b[K\n" },
};

class ProgressOutput : public testing::TestWithParam<ProgressCase> { };

TEST_P(ProgressOutput, ShowsRunsFailuresAndTimeAsItsModeSays)
{
    // A fake clock that starts at 100 s. Progress reads it through the lambda, which captures
    // `now` by reference, so each `now +=` moves time forward. The reporter expects 4 runs, 1 of
    // them recorded before.
    double now = 100;
    std::ostringstream out;
    Progress progress(out, GetParam().mode, 4, 1, [&] { return now; });
    now += 1.0;
    progress.recorded(1, true, 0.5, "");
    now += 0.05;
    progress.tick(); // too soon after the last drawing
    now += 1.0;
    progress.recorded(2, false, 0.25, "no room");
    now += 0.5;
    progress.recorded(3, true, 1.0, "");
    progress.finish();
    EXPECT_EQ(out.str(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressOutput, testing::ValuesIn(kProgressCases),
    [](const testing::TestParamInfo<ProgressCase> &row) { return std::string(row.param.name); });

struct OptionsCase {
    const char *name;
    std::vector<std::string> arguments;
    const char *outcome; // the failure's message, or a summary of what was read
};
void PrintTo(const OptionsCase &c, std::ostream *os)
{
    *os << c.name;
}

// Command as a number, the experiment path, the folder, the jobs and the shard as K/N, and "
// quiet" when set. Empty paths leave two spaces side by side.
std::string summaryOf(const SweepOptions &options)
{
    return std::to_string(int(options.command)) + " " + options.experimentPath + " "
        + options.directory + " jobs " + std::to_string(options.jobs) + " shard "
        + std::to_string(options.shardIndex) + "/" + std::to_string(options.shardCount)
        + (options.isQuiet ? " quiet" : "");
}

// By the summaries, the commands number 0 for a sweep, 1 for merge, 2 for plot, 3 for check and 4
// for help. --help wins over the other arguments, and values come either after the option or after
// '='. Jobs and shard read 0 when they are not given.
const OptionsCase kOptionsCases[] = {
    { "sweep", { "e.toml", "--out", "d", "--jobs=3", "--quiet" },
        "0 e.toml d jobs 3 shard 0/0 quiet" },
    { "shard", { "--shard", "2/4", "e.toml", "--out=d" }, "0 e.toml d jobs 0 shard 2/4" },
    { "merge", { "merge", "d" }, "1  d jobs 0 shard 0/0" },
    { "plot", { "plot", "d" }, "2  d jobs 0 shard 0/0" },
    { "help_wins", { "e.toml", "--help" }, "4   jobs 0 shard 0/0" },
    { "check", { "check", "e.toml" }, "3 e.toml  jobs 0 shard 0/0" },
    { "no_out", { "e.toml" }, "--out DIR is needed: the folder for the results" },
    { "no_experiment", { "--out", "d" }, "no experiment file given" },
    { "jobs_zero", { "e.toml", "--out", "d", "--jobs", "0" },
        "--jobs: '0' is not a whole number from 1 to 4096" },
    { "shard_beyond", { "e.toml", "--out", "d", "--shard", "5/4" },
        "--shard: '5/4' is not K/N with 1 <= K <= N" },
    { "shard_zero", { "e.toml", "--out", "d", "--shard", "0/4" },
        "--shard: '0/4' is not K/N with 1 <= K <= N" },
    { "unknown", { "e.toml", "--out", "d", "--fast" }, "unknown option '--fast'" },
    { "merge_with_jobs", { "merge", "d", "--jobs", "2" },
        "merge: takes no --out, --jobs or --shard" },
    { "missing_value", { "e.toml", "--out" }, "--out: missing value" },
};

class SweepOptionsParsing : public testing::TestWithParam<OptionsCase> { };

TEST_P(SweepOptionsParsing, ReadsOrRefuses)
{
    const Result<SweepOptions> parsed = parseSweepOptions(GetParam().arguments);
    EXPECT_EQ(parsed.isOk() ? summaryOf(parsed.value()) : parsed.message(), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Cases, SweepOptionsParsing, testing::ValuesIn(kOptionsCases),
    [](const testing::TestParamInfo<OptionsCase> &row) { return std::string(row.param.name); });

// A Python caller may set a locale with a decimal comma: the tables stay those of the C locale
// (but for the seconds), with a point in every number and as many fields in a row as the header.
TEST(SweepFiles, AreTheSameUnderADecimalCommaLocale)
{
    ::setenv("TRELVANE_SWEEP_PLOT", TRELVANE_SWEEP_PLOT_PROGRAM, 1);
    const TemporaryFolder folder;
    std::ofstream(folder.path("e.toml"))
        << "steps = 200\nrepetitions = 2\n[fixed]\ncell-size = 10\n"
           "[vary]\nevaporation = [0.1, 0.3]\n[record]\nevery = 10\nmeasures = "
           "[\"directness\"]\n";
    // Runs a whole sweep with one job and no progress output into `out`, and shows what it printed
    // if it does not end with kExitDone.
    const auto sweep = [&](const std::string &out) {
        SweepOptions options;
        options.experimentPath = folder.path("e.toml");
        options.directory = folder.path(out);
        options.jobs = 1;
        options.isQuiet = true;
        std::ostringstream said;
        const std::atomic<bool> isStopping { false };
        CommandContext context { said, said, isStopping, false };
        EXPECT_EQ(runSweep(options, context), kExitDone) << said.str();
    };
    sweep("plain");
    {
        // The second sweep runs while this locale object is alive, with the decimal comma in
        // force.
        const CommaLocale locale;
        ASSERT_TRUE(locale.isSet());
        sweep("comma");
    }
    EXPECT_EQ(fileText(folder.path("comma/counts.csv")), fileText(folder.path("plain/counts.csv")));
    // Every field of runs.csv but the last, the seconds, which differ from sweep to sweep.
    const auto withoutSeconds = [](const std::string &text) {
        std::istringstream lines(text);
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            const std::optional<std::vector<std::string>> fields = splitCsvLine(line);
            EXPECT_TRUE(fields && fields->size() == runsHeader({ "directness" }).size()) << line;
            // Cuts each line at its last comma, dropping the seconds field.
            kept += line.substr(0, line.rfind(',')) + "\n";
        }
        return kept;
    };
    const std::string runs = fileText(folder.path("comma/runs.csv"));
    EXPECT_EQ(withoutSeconds(runs), withoutSeconds(fileText(folder.path("plain/runs.csv"))));
    EXPECT_EQ(runs.find('"'), std::string::npos) << runs; // "0,002" would be quoted
}

} // namespace
