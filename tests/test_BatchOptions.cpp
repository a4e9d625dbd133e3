/*
 * Tests the batch runner's command-line parsing and the way it writes its output files.
 * parseBatchOptions turns a list of argument strings into a Result<BatchOptions>. The tests check
 * that result for the defaults, for every option read at once, for evaporation text becoming a
 * whole percent, for the ends of each range, and for refused input whose message names both the
 * option and the reason. After that, stateText is read back line by line. OutputFile,
 * commitOutputs and writeWholeFile are then run in temporary folders to cover a rename that fails
 * late, file permissions, and leftover partial files.
 */
#include "BatchOptions.h"
#include "BatchRun.h"
#include "OutputFile.h"
#include "TestWorld.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>

namespace {

TEST(BatchOptions, DefaultsAreTheWindowsDefaults)
{
    // An empty argument list must parse and leave every field at its default; a seed that is not
    // given stays empty rather than taking some value.
    const Result<BatchOptions> parsed = parseBatchOptions({});
    ASSERT_TRUE(parsed.isOk());
    const BatchOptions &o = parsed.value();
    EXPECT_EQ(o.steps, 1000);
    EXPECT_FALSE(o.seed.has_value());
    EXPECT_EQ(o.parameters.cellSize, 6);
    EXPECT_EQ(o.parameters.agentCount, 200);
    EXPECT_EQ(o.parameters.angleThreshold, 45);
    EXPECT_EQ(o.parameters.wiggleThreshold, 25);
    EXPECT_EQ(o.parameters.markStrength, 50);
    EXPECT_EQ(o.parameters.evaporationPercent, 50);
    EXPECT_EQ(o.parameters.sniffThreshold, 15);
    EXPECT_EQ(o.parameters.visibilityThreshold, 50);
    EXPECT_EQ(o.parameters.selectionMode, 2);
    EXPECT_FALSE(o.parameters.diffuseOn);
    EXPECT_FALSE(o.parameters.agentsKnowCenter);
}

TEST(BatchOptions, ReadsEveryOption)
{
    // The long list mixes "--cell-size=10" with the separate-value form. "-3" after --agents is
    // read as that option's value, not as an option. The seed is the largest 64-bit value.
    // "roulette" stores mode 1, where the default is 2.
    const Result<BatchOptions> parsed = parseBatchOptions({ "--steps", "7", "--seed",
        "18446744073709551615", "--cell-size=10", "--agents", "-3", "--knows-center", "--angle",
        "180", "--wiggle", "0", "--strength", "100", "--evaporation", ".05", "--sniff", "0",
        "--visibility", "255", "--selection", "roulette", "--diffuse", "--counts", "c.csv",
        "--state", "s.txt", "--picture", "p.png" });
    ASSERT_TRUE(parsed.isOk()) << parsed.message();
    const BatchOptions &o = parsed.value();
    EXPECT_EQ(o.steps, 7);
    EXPECT_EQ(o.seed, 18446744073709551615ULL);
    EXPECT_EQ(o.parameters.cellSize, 10);
    EXPECT_EQ(o.parameters.agentCount, -3);
    EXPECT_TRUE(o.parameters.agentsKnowCenter);
    EXPECT_EQ(o.parameters.angleThreshold, 180);
    EXPECT_EQ(o.parameters.wiggleThreshold, 0);
    EXPECT_EQ(o.parameters.markStrength, 100);
    // The text ".05" is read as a fraction and kept as the whole percent 5.
    EXPECT_EQ(o.parameters.evaporationPercent, 5);
    EXPECT_EQ(o.parameters.sniffThreshold, 0);
    EXPECT_EQ(o.parameters.visibilityThreshold, 255);
    EXPECT_EQ(o.parameters.selectionMode, 1);
    EXPECT_TRUE(o.parameters.diffuseOn);
    EXPECT_EQ(o.countsPath, "c.csv");
    EXPECT_EQ(o.statePath, "s.txt");
    EXPECT_EQ(o.picturePath, "p.png");
}

// Each row pairs a text given to --evaporation with the whole percent it must become. For example,
// "0.5" gives 50 and "1.00" gives 100.
struct EvaporationCase {
    const char *name;
    const char *text;
    int32_t percent;
};
const EvaporationCase kEvaporationCases[] = {
    { "zero", "0", 0 },
    { "one", "1", 100 },
    { "one_point_zero_zero", "1.00", 100 },
    { "half", "0.5", 50 },
    { "hundredth", "0.01", 1 },
    { "no_leading_zero", ".35", 35 },
    { "two_digits", "0.15", 15 },
};
// Lets gtest print the case by its name rather than as the struct's raw bytes.
void PrintTo(const EvaporationCase &c, std::ostream *os)
{
    *os << c.name;
}
class EvaporationOption : public testing::TestWithParam<EvaporationCase> { };
TEST_P(EvaporationOption, GivesTheScrollBarPosition)
{
    // The parsed percent is compared as a whole number, so the text's two decimals must map to it
    // exactly.
    const Result<BatchOptions> parsed = parseBatchOptions({ "--evaporation", GetParam().text });
    ASSERT_TRUE(parsed.isOk()) << parsed.message();
    EXPECT_EQ(parsed.value().parameters.evaporationPercent, GetParam().percent);
}
INSTANTIATE_TEST_SUITE_P(Cases, EvaporationOption, testing::ValuesIn(kEvaporationCases),
    [](const testing::TestParamInfo<EvaporationCase> &row) { return row.param.name; });

// The ends of each range are taken, and so is any count of agents at or below zero, however far
// below: the help text promises that all of them give none.
using ReadField = int32_t (*)(const BatchOptions &);
// The lambdas capture nothing, so they convert to plain function pointers, and each edge case can
// name which parsed field it checks.
const ReadField kSteps = [](const BatchOptions &o) { return o.steps; };
const ReadField kAgents = [](const BatchOptions &o) { return o.parameters.agentCount; };
struct EdgeCase {
    const char *name;
    std::vector<std::string> arguments;
    ReadField field;
    int32_t expected;
};
// Agent counts at or below zero, even beyond 64 bits, are taken and held as this lowest int32
// rather than refused. Counts above the limit are refused, as the bad cases show.
constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
// "-0" is taken as 0 steps, not as a negative number, and leading zeros are ignored: "007" gives
// 7.
const EdgeCase kEdgeCases[] = {
    { "most_steps", { "--steps", "2147483647" }, kSteps, 2147483647 },
    { "no_steps_with_minus_sign", { "--steps", "-0" }, kSteps, 0 },
    { "leading_zeros", { "--steps", "007" }, kSteps, 7 },
    { "most_agents", { "--agents", "1000000" }, kAgents, 1000000 },
    { "agents_lowest_32_bits", { "--agents", "-2147483648" }, kAgents, kLowest },
    { "agents_below_32_bits", { "--agents", "-99999999999" }, kAgents, kLowest },
    { "agents_below_64_bits", { "--agents", "-99999999999999999999999" }, kAgents, kLowest },
};
void PrintTo(const EdgeCase &c, std::ostream *os)
{
    *os << c.name;
}
class RangeEdge : public testing::TestWithParam<EdgeCase> { };
TEST_P(RangeEdge, IsTaken)
{
    const Result<BatchOptions> parsed = parseBatchOptions(GetParam().arguments);
    ASSERT_TRUE(parsed.isOk()) << parsed.message();
    EXPECT_EQ(GetParam().field(parsed.value()), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, RangeEdge, testing::ValuesIn(kEdgeCases),
    [](const testing::TestParamInfo<EdgeCase> &row) { return row.param.name; });

// Each case gives the arguments, a text the message must contain naming the option, and a text for
// the reason. Both are searched as substrings, so the message may say more around them.
struct BadCase {
    const char *name;
    std::vector<std::string> arguments;
    const char *namedInMessage;
    const char *explained; // what the message says was wrong
};
// Beyond plain ranges, these cover the following: the options that only a new setup reads, refused
// together with --load in either order; --movie-every and --fps without --movie; and numbers with
// a leading blank, an exponent, hex digits, a comma or a lone minus sign.
const BadCase kBadCases[] = {
    { "unknown_option", { "--speed", "3" }, "--speed", "unknown option" },
    { "missing_value", { "--steps" }, "--steps", "missing value N" },
    { "letters_for_a_number", { "--agents", "abc" }, "--agents", "'abc' is not a whole number" },
    { "cell_size_zero", { "--cell-size", "0" }, "--cell-size", "'0' is out of range (1 to 10)" },
    { "cell_size_eleven", { "--cell-size", "11" }, "--cell-size",
        "'11' is out of range (1 to 10)" },
    { "agents_beyond_the_limit", { "--agents", "2000000000" }, "--agents",
        "'2000000000' is out of range (at most 1000000)" },
    { "agents_one_beyond_the_limit", { "--agents", "1000001" }, "--agents",
        "'1000001' is out of range (at most 1000000)" },
    { "agents_beyond_32_bits", { "--agents", "99999999999" }, "--agents",
        "'99999999999' is out of range (at most 1000000)" },
    { "agents_beyond_64_bits", { "--agents", "99999999999999999999999" }, "--agents",
        "'99999999999999999999999' is out of range (at most 1000000)" },
    { "angle_above_180", { "--angle", "181" }, "--angle", "'181' is out of range (0 to 180)" },
    { "negative_wiggle", { "--wiggle", "-1" }, "--wiggle", "'-1' is out of range (0 to 180)" },
    { "strength_above_100", { "--strength", "101" }, "--strength",
        "'101' is out of range (0 to 100)" },
    { "sniff_far_below_zero", { "--sniff", "-99999999999" }, "--sniff",
        "'-99999999999' is out of range (0 to 100)" },
    { "visibility_above_255", { "--visibility", "256" }, "--visibility",
        "'256' is out of range (0 to 255)" },
    { "evaporation_three_decimals", { "--evaporation", "0.125" }, "--evaporation",
        "'0.125' has more than two decimals" },
    { "evaporation_above_one", { "--evaporation", "1.01" }, "--evaporation",
        "'1.01' is out of range (0 to 1)" },
    { "evaporation_long_whole_part", { "--evaporation", "100000000000000000000" }, "--evaporation",
        "is out of range (0 to 1)" },
    { "evaporation_comma", { "--evaporation", "0,5" }, "--evaporation",
        "'0,5' is not a decimal number" },
    { "evaporation_negative", { "--evaporation", "-0.1" }, "--evaporation",
        "'-0.1' is out of range (0 to 1)" },
    { "negative_steps", { "--steps", "-1" }, "--steps", "'-1' is out of range (0 to 2147483647)" },
    { "steps_beyond_32_bits", { "--steps", "99999999999" }, "--steps",
        "'99999999999' is out of range (0 to 2147483647)" },
    { "steps_exponent", { "--steps", "1e3" }, "--steps", "'1e3' is not a whole number" },
    { "lone_minus_sign", { "--steps", "-" }, "--steps", "'-' is not a whole number" },
    { "negative_seed", { "--seed", "-1" }, "--seed",
        "'-1' is out of range (0 to 18446744073709551615)" },
    { "seed_beyond_64_bits", { "--seed", "18446744073709551616" }, "--seed",
        "'18446744073709551616' is out of range (0 to 18446744073709551615)" },
    { "seed_in_hex", { "--seed", "0x10" }, "--seed", "'0x10' is not a whole number" },
    { "unknown_selection", { "--selection", "best" }, "--selection", "neither roulette nor hill" },
    { "empty_file_name", { "--counts", "" }, "--counts", "the file name is empty" },
    { "flag_with_value", { "--diffuse=yes" }, "--diffuse", "takes no value" },
    { "blank_before_number", { "--steps", " 5" }, "--steps", "' 5' is not a whole number" },
    { "cell_size_with_load", { "--load", "w", "--cell-size", "3" }, "--cell-size",
        "only a new setup reads it" },
    { "agents_with_load", { "--agents", "5", "--load", "w" }, "--agents",
        "only a new setup reads it" },
    { "knows_center_with_load", { "--load", "w", "--knows-center" }, "--knows-center",
        "only a new setup reads it" },
    { "seed_with_load", { "--load", "w", "--seed", "1" }, "--seed", "only a new setup reads it" },
    { "movie_of_unknown_format", { "--movie", "run.avi" }, "--movie",
        "the formats are .webp, .gif, .mp4, .webm" },
    { "movie_without_extension", { "--movie", "run" }, "--movie", "the formats are" },
    { "movie_every_zero", { "--movie", "m.webp", "--movie-every", "0" }, "--movie-every",
        "'0' is out of range (1 to 2147483647)" },
    { "fps_above_100", { "--movie", "m.gif", "--fps", "101" }, "--fps",
        "'101' is out of range (1 to 100)" },
    { "movie_every_without_movie", { "--movie-every", "5" }, "--movie-every",
        "--movie is not given" },
    { "fps_without_movie", { "--fps", "25" }, "--fps", "--movie is not given" },
};
void PrintTo(const BadCase &c, std::ostream *os)
{
    *os << c.name;
}
class BadBatchOption : public testing::TestWithParam<BadCase> { };
TEST_P(BadBatchOption, IsRefusedNamingTheOption)
{
    // A refusal must come back as a failed Result, not as options holding a clamped or partial
    // value.
    const Result<BatchOptions> parsed = parseBatchOptions(GetParam().arguments);
    ASSERT_FALSE(parsed.isOk());
    EXPECT_NE(parsed.message().find(GetParam().namedInMessage), std::string::npos)
        << parsed.message();
    EXPECT_NE(parsed.message().find(GetParam().explained), std::string::npos) << parsed.message();
}
INSTANTIATE_TEST_SUITE_P(Cases, BadBatchOption, testing::ValuesIn(kBadCases),
    [](const testing::TestParamInfo<BadCase> &row) { return row.param.name; });

TEST(FixedParameterSource, EvaporationIsReadAsTheWindowReadsItsReadOut)
{
    // For each percent, evaporationRate must equal the Extended division of that percent by 100.
    // The list covers both ends, 0 and 100, and quotients such as 15/100 and 99/100 that binary
    // cannot hold exactly.
    FixedParameterSource parameters;
    for (int32_t percent : { 0, 1, 5, 15, 30, 50, 99, 100 }) {
        parameters.values.evaporationPercent = percent;
        // The extended real nearest to the two-decimal text, which is the exact quotient rounded.
        EXPECT_EQ(parameters.evaporationRate().value(), Extended(percent) / 100) << percent;
    }
}

TEST(BatchState, ListsGridMarksAndAgents)
{
    // The first line of the state gives the grid's size, which this setup makes 40 by 40. Then
    // comes one line of marks per row, and an "agents N" line with one line per agent.
    TestWorld scenario;
    scenario.buildEmpty(10, 5);
    // cell(1, 0) is the second value of the first line, so the first argument counts columns. The
    // largest int32 mark checks that a mark is printed in full.
    scenario.world.cell(1, 0).Mark = 77;
    scenario.world.cell(39, 39).Mark = 2147483647;
    TAgent &agent = scenario.addAgent(3, 4);
    agent.HomeX = 5;
    agent.Heading = 360;
    agent.StepX = -1;
    agent.StepY = 1;
    agent.Outbound = false;
    const std::string text = stateText(scenario.world);
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "40 40");
    std::getline(lines, line);
    // Cells left unset read 5. A row of 40 values has 39 separating spaces.
    EXPECT_EQ(line.rfind("5 77 5 ", 0), 0U);
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 39);
    // Rows 1 to 39 are read so that line ends up holding the last row, whose last cell is (39,
    // 39).
    for (int row = 1; row < 40; ++row)
        std::getline(lines, line);
    EXPECT_EQ(line.substr(line.size() - 11), " 2147483647");
    std::getline(lines, line);
    EXPECT_EQ(line, "agents 1");
    std::getline(lines, line);
    // The agent line carries its position 3 4, HomeX 5, Heading 360 as stored, the steps -1 and 1,
    // and Outbound printed as 0. Nothing follows it.
    EXPECT_EQ(line, "3 4 5 4 360 -1 1 0");
    EXPECT_FALSE(std::getline(lines, line));
}

std::string fileText(const std::string &path)
{
    // Reads in binary mode so the bytes come back unchanged. A file that cannot be opened gives an
    // empty string.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Once every file is on disk only a rename can still fail, here because the second file's
// folder was removed during the run. The first file is then already in place and cannot be taken
// back, so the message must say which file was written and which was not.
TEST(BatchOutputs, AFailedRenameSaysWhichFilesWereWritten)
{
    // QTemporaryDir removes the folder and everything in it when it goes out of scope.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string root = folder.path().toStdString();
    std::filesystem::create_directory(root + "/gone");
    std::vector<OutputFile> files;
    files.emplace_back("--counts", root + "/c.csv");
    files.emplace_back("--state", root + "/gone/s.txt");
    files.emplace_back("--picture", root + "/p.png");
    // Each file is opened and given its own option name as content while its folder still exists,
    // so only the commit meets the missing folder.
    for (OutputFile &file : files) {
        ASSERT_TRUE(file.open().isOk());
        ASSERT_TRUE(file.write(file.option()).isOk());
    }
    std::filesystem::remove_all(root + "/gone");

    // The commit goes in order: --counts is renamed into place, --state fails, and --picture is
    // not renamed, so p.png never appears.
    const Outcome committed = commitOutputs(files);
    ASSERT_FALSE(committed.isOk());
    const std::string &message = committed.message();
    EXPECT_NE(message.find("--state: cannot write '" + root + "/gone/s.txt': "), std::string::npos)
        << message;
    EXPECT_NE(message.find("; written: --counts '" + root + "/c.csv'; not written: --state '" + root
                  + "/gone/s.txt', --picture '" + root + "/p.png'"),
        std::string::npos)
        << message;
    EXPECT_EQ(fileText(root + "/c.csv"), "--counts");
    EXPECT_FALSE(std::filesystem::exists(root + "/p.png"));
}

// A replaced file keeps its permissions and a new one gets what the umask leaves of read and
// write for all, as with any program that writes a file; an output that is dropped before its
// commit leaves nothing behind, and one that is committed leaves only itself.
TEST(BatchOutputs, PermissionsAreKeptOrTakenFromTheUmaskAndNoTemporaryFileStays)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string root = folder.path().toStdString();
    const auto modeOf = [](const std::string &path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
    };
    using std::filesystem::perms;
    std::ofstream(root + "/kept.txt") << "old";
    // kept.txt gets 0640, which differs from what the umask would give. A kept mode can therefore
    // be told apart from a fresh one.
    std::filesystem::permissions(
        root + "/kept.txt", perms::owner_read | perms::owner_write | perms::group_read);
    // With umask 022, a new file's read and write for all (0666) becomes 0644: owner read and
    // write, group and others read. The old umask is restored so later tests are unaffected.
    const mode_t umaskBefore = ::umask(022);
    ASSERT_TRUE(writeWholeFile(root + "/kept.txt", "new").isOk());
    ASSERT_TRUE(writeWholeFile(root + "/fresh.txt", "new").isOk());
    {
        OutputFile dropped("--state", root + "/dropped.txt");
        ASSERT_TRUE(dropped.open().isOk());
        ASSERT_TRUE(dropped.write("never committed").isOk());
    }
    ::umask(umaskBefore);

    EXPECT_EQ(fileText(root + "/kept.txt"), "new");
    EXPECT_EQ(
        modeOf(root + "/kept.txt"), perms::owner_read | perms::owner_write | perms::group_read);
    EXPECT_EQ(modeOf(root + "/fresh.txt"),
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(root))
        names.push_back(entry.path().filename().string());
    // The listing is sorted because directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "fresh.txt", "kept.txt" }));
}

// A program killed between creating its temporary file and renaming it leaves NAME.partial-N.
// The next write to the same path removes such files when nobody holds them, and leaves alone a
// write still going on and anything that is not a regular file of this user.
TEST(BatchOutputs, TemporaryFilesLeftByAKilledWriterGoWithTheNextWrite)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string root = folder.path().toStdString();
    const std::string path = root + "/w.txt";
    const auto namesIn = [&] {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(root))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    // Abandoned ones, also beyond the first name, go; a user's own look-alike stays.
    for (const char *name : { "w.txt.partial-0", "w.txt.partial-1", "w.txt.abc123" })
        std::ofstream(root + "/" + name) << "left behind";
    ASSERT_TRUE(writeWholeFile(path, "first").isOk());
    EXPECT_EQ(namesIn(), (std::vector<std::string> { "w.txt", "w.txt.abc123" }));

    // A write going on keeps its file, and both writes reach their end.
    OutputFile going("--state", path);
    // going holds its temporary file open. The listings show it as partial-0, so the next write
    // must not remove it.
    ASSERT_TRUE(going.open().isOk());
    ASSERT_TRUE(going.write("going").isOk());
    ::mkfifo((root + "/w.txt.partial-1").c_str(), 0600);
    // This second write completes and replaces w.txt while going is still open. Both the held file
    // and the fifo survive it.
    ASSERT_TRUE(writeWholeFile(path, "second").isOk());
    EXPECT_EQ(fileText(path), "second");
    EXPECT_EQ(namesIn(),
        (std::vector<std::string> {
            "w.txt", "w.txt.abc123", "w.txt.partial-0", "w.txt.partial-1" }));
    // Committing renames going's file over w.txt, so "going" replaces "second". Only the fifo and
    // the look-alike are left beside w.txt.
    ASSERT_TRUE(going.finish().isOk());
    ASSERT_TRUE(going.commit().isOk());
    EXPECT_EQ(fileText(path), "going");
    EXPECT_EQ(namesIn(), (std::vector<std::string> { "w.txt", "w.txt.abc123", "w.txt.partial-1" }));
}

} // namespace
