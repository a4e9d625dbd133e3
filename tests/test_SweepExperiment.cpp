/*
 * Checks how an experiment file is parsed into the runs of a sweep. Bad files must be refused with
 * the file, line, column and reason, and good ones must expand lists, spans, design rows, arenas
 * and sampled ranges into runs in a fixed order. DesignFolder fills a temporary folder with
 * design, arena and odd files, and parseExperiment resolves the relative paths in the experiment
 * text against that folder. The helpers parsed and runList turn a parse into an Experiment and its
 * runs into short texts. Further tests cover same-run warnings, run seeds, recording and movie
 * options, and whether the sweep's parameters agree with the batch runner's help.
 */
#include "ArenaFile.h"
#include "BatchOptions.h"
#include "Experiment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// A folder for design files, removed after the test.
class DesignFolder {
public:
    // The folder name joins the test run's random seed and the object's address, so two folders
    // alive at once, or from separate test runs, do not share a path.
    DesignFolder()
        : m_path(std::filesystem::temp_directory_path()
            / ("sweep-design-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())
                + "-" + std::to_string(reinterpret_cast<uintptr_t>(this))))
    {
        std::filesystem::create_directories(m_path);
        // The quoted "200" has to read as the number 200, as the design test expects.
        std::ofstream(m_path / "good.csv") << "agents,evaporation\n100,0.1\n\"200\",0.25\n";
        std::ofstream(m_path / "typo.csv") << "agents,evap\n100,0.1\n";
        // The first line of a file that is no design: its text must not reach a message.
        std::ofstream(m_path / "foreign.csv") << "root:$y$j9T$secret:19000:0:99999:7:::\n";
        // Row 3 has one field where the header names two.
        std::ofstream(m_path / "short.csv") << "agents,evaporation\n100,0.1\n200\n";
        std::ofstream(m_path / "range.csv") << "agents,evaporation\n100,0.1\n200,1.5\n";
        std::ofstream(m_path / "header.csv") << "agents,evaporation\n";
        // Arenas are compared in [vary], not in a design.
        std::ofstream(m_path / "arena.csv") << "arena\ncorridor-5.toml\n";
        // The rows 0.04 and 0.05 with 100 agents are what the design_rows case warns about.
        std::ofstream(m_path / "alike.csv") << "evaporation,agents\n0.04,100\n0.05,200\n0.3,100\n";
        std::ofstream(m_path / "threshold.csv") << "agents,trail-threshold\n10,40\n10,-3\n";
        // Read as they are, a FIFO would block forever and a device such as /dev/zero would fill
        // memory. Making a device needs root; without it there is none.
        ::mkfifo((m_path / "fifo.csv").c_str(), 0600);
        ::mknod((m_path / "zero.csv").c_str(), S_IFCHR | 0600, makedev(1, 5));
        // Two arenas, corridors of 5 and 7 cells, and one whose map is no picture.
        for (const int32_t columns : { 5, 7 }) {
            // Only the number of columns differs between the two arenas. The tests later tell them
            // apart by layout->columns, 5 or 7.
            Layout corridor { "corridor", columns, 1, false, {}, std::vector<uint8_t>(columns, 0),
                { { 0, 0 } }, {}, {} };
            corridor.goals.back() = 1;
            writeArenaFile(
                (m_path / ("corridor-" + std::to_string(columns) + ".toml")).string(), corridor);
        }
        std::ofstream(m_path / "text.png") << "not a picture\n";
        // The arena file names text.png as its map, so reading this arena fails on the picture,
        // not on the file itself.
        std::ofstream(m_path / "bad-map.toml") << "map = \"text.png\"\n";
    }
    // Removes every file made above, including the FIFO and the device when they exist.
    ~DesignFolder() { std::filesystem::remove_all(m_path); }
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

struct BadCase {
    const char *name;
    const char *text;
    const char *message; // the whole message, or its part after the design file's folder
};
void PrintTo(const BadCase &c, std::ostream *os)
{
    *os << c.name;
}

// Columns point at the offending token. For example, "agents = 2000000" is refused at column 10,
// where the value starts, and "[100, \"many\"]" at column 16, the second element. too_many_runs is
// refused because 100 repetitions times 1000 agents times 181 angles is 18,100,000 runs. Messages
// about design files give the design file's own path and position instead of e.toml's.
const BadCase kBadCases[] = {
    { "syntax",
        "steps = ", "e.toml:1:9: Error while parsing key-value pair: encountered end-of-file" },
    { "unknown_top_key", "step = 10", "e.toml:1:1: unknown key 'step'; did you mean 'steps'?" },
    { "unknown_parameter", "[vary]\nevaporaton = [0.1]",
        "e.toml:2:1: unknown parameter 'evaporaton'; did you mean 'evaporation'?" },
    { "unknown_far_from_all", "[fixed]\ncolour = 3", "e.toml:2:1: unknown parameter 'colour'" },
    { "steps_wrong_type", "steps = \"ten\"",
        "e.toml:1:9: steps: expected a whole number, not a string" },
    { "steps_negative", "steps = -1", "e.toml:1:9: steps: '-1' is out of range (0 to 2147483647)" },
    { "repetitions_zero", "repetitions = 0",
        "e.toml:1:15: repetitions: 0 is out of range (1 to 10000000)" },
    { "seed_negative", "seed = -3",
        "e.toml:1:8: seed: -3 is out of range (0 to 9223372036854775807)" },
    { "fixed_out_of_range", "[fixed]\nagents = 2000000",
        "e.toml:2:10: agents: '2000000' is out of range (at most 1000000)" },
    { "three_decimals", "[fixed]\nevaporation = 0.123",
        "e.toml:2:15: evaporation: '0.123' has more than two decimals" },
    { "flag_as_number", "[fixed]\ndiffuse = 1",
        "e.toml:2:11: diffuse: expected true or false, not a whole number" },
    { "choice_unknown", "[fixed]\nselection = \"greedy\"",
        "e.toml:2:13: selection: 'greedy' is neither roulette nor hill" },
    { "empty_list", "[vary]\nagents = []", "e.toml:2:10: agents: the list is empty" },
    { "list_element_wrong_type", "[vary]\nagents = [100, \"many\"]",
        "e.toml:2:16: agents: expected a whole number, not a string" },
    { "list_element_out_of_range", "[vary]\ncell-size = [6, 11]",
        "e.toml:2:17: cell-size: '11' is out of range (1 to 10)" },
    { "step_zero", "[vary]\nagents = { from = 100, to = 400, by = 0 }",
        "e.toml:2:39: agents.by: a step of 0 never reaches 'to'" },
    { "step_wrong_sign", "[vary]\nagents = { from = 100, to = 400, by = -100 }",
        "e.toml:2:39: agents.by: a step of this sign goes away from 'to'" },
    { "span_end_missing", "[vary]\nagents = { from = 100, by = 100 }",
        "e.toml:2:10: agents: 'to' is missing" },
    { "span_of_choices", "[vary]\nselection = { from = 1, to = 2, by = 1 }",
        "e.toml:2:13: selection: { from, to, by } needs numbers; give a list" },
    { "span_beyond_range", "[vary]\nangle = { from = 90, to = 270, by = 90 }",
        "e.toml:2:9: angle: '270' is out of range (0 to 180)" },
    { "fixed_and_varied", "[fixed]\nagents = 100\n[vary]\nagents = [100, 200]",
        "e.toml:4:1: agents is both fixed and varied" },
    { "arena_not_a_path", "[fixed]\narena = 3",
        "e.toml:2:9: arena: expected the path of an arena file, not a whole number" },
    { "arenas_not_a_list", "[vary]\narena = \"corridor-5.toml\"",
        "e.toml:2:9: arena: expected a list of arena files, not a string" },
    { "arenas_empty", "[vary]\narena = []", "e.toml:2:9: arena: the list is empty" },
    { "arena_fixed_and_varied",
        "[fixed]\narena = \"corridor-5.toml\"\n[vary]\narena = [\"corridor-7.toml\"]",
        "e.toml:4:1: arena is both fixed and varied" },
    { "region_measure_without_arena", "[record]\nmeasures = [\"agents_door\"]",
        "e.toml:2:13: measures: 'agents_door' needs an arena with that region" },
    { "region_measure_of_no_arena",
        "[fixed]\narena = \"corridor-5.toml\"\n[record]\nmeasures = [\"trail_cells_door\"]",
        "e.toml:4:13: measures: 'trail_cells_door' names a region that none of the arenas has" },
    { "arena_in_a_design", "[design]\nfile = \"arena.csv\"",
        "<folder>/arena.csv:1:1: column 1 of the header is not a parameter's name" },
    { "pictures_unknown", "[record]\npictures = \"all\"",
        "e.toml:2:12: pictures: expected \"none\" or \"last\"" },
    { "movies_unknown", "[record]\nmovies = \"last\"",
        "e.toml:2:10: movies: expected \"none\", \"all\" or a list of run numbers" },
    { "movies_negative_run", "[record]\nmovies = [2, -1]",
        "e.toml:2:14: movies: a run number is a whole number from 0" },
    { "movies_run_beyond_the_sweep", "repetitions = 3\n[record]\nmovies = [0, 3]",
        "e.toml:3:14: movies: there is no run 3; the runs are 0 to 2" },
    { "movie_format_unknown", "[record]\nmovie-format = \"avi\"",
        "e.toml:2:16: movie-format: 'avi' is not a movie format; the formats are .webp, .gif, "
        ".mp4, .webm" },
    { "movie_fps_zero", "[record]\nfps = 0", "e.toml:2:7: fps: 0 is out of range (1 to 100)" },
    { "every_zero", "[record]\nevery = 0",
        "e.toml:2:9: every: 0 is out of range (1 to 2147483647)" },
    { "too_many_runs",
        "repetitions = 100\n[vary]\nagents = { from = 1, to = 1000, by = 1 }\n"
        "angle = { from = 0, to = 180, by = 1 }",
        "e.toml:3:10: more than 10000000 runs (combinations times repetitions)" },
    { "vary_and_design", "[vary]\nagents = [1]\n[design]\nfile = \"good.csv\"",
        "e.toml:3:1: give either [vary] or [design], not both" },
    { "design_missing_file", "[design]\nfile = \"none.csv\"",
        "e.toml:2:8: design: cannot read '<folder>/none.csv': No such file or directory" },
    { "design_is_a_fifo", "[design]\nfile = \"fifo.csv\"",
        "e.toml:2:8: design: '<folder>/fifo.csv' is not a regular file" },
    { "design_is_a_folder", "[design]\nfile = \".\"",
        "e.toml:2:8: design: '<folder>/.' is a folder, not a file" },
    { "design_unknown_column", "[design]\nfile = \"typo.csv\"",
        "<folder>/typo.csv:1:8: column 2 of the header is not a parameter's name; did you mean "
        "'evaporation'?" },
    { "design_foreign_file", "[design]\nfile = \"foreign.csv\"",
        "<folder>/foreign.csv:1:1: column 1 of the header is not a parameter's name" },
    { "design_short_row", "[design]\nfile = \"short.csv\"",
        "<folder>/short.csv:3:1: 1 fields, but the header names 2" },
    { "design_value_out_of_range", "[design]\nfile = \"range.csv\"",
        "<folder>/range.csv:3:5: evaporation: '1.5' is out of range (0 to 1)" },
    { "design_without_rows", "[design]\nfile = \"header.csv\"",
        "<folder>/header.csv:1:1: no rows after the header" },
    // The trail threshold is checked as trelvane-batch --trail-threshold is, wherever it is given.
    { "trail_threshold_negative", "[record]\nmeasures = \"all\"\n[fixed]\ntrail-threshold = -1",
        "e.toml:4:19: trail-threshold: '-1' is out of range (0 to 2147483647)" },
    { "trail_threshold_beyond_32_bits",
        "[record]\nmeasures = \"all\"\n[vary]\ntrail-threshold = [50, 2147483648]",
        "e.toml:4:24: trail-threshold: '2147483648' is out of range (0 to 2147483647)" },
    { "trail_threshold_decimal",
        "[record]\nmeasures = \"all\"\n[vary]\ntrail-threshold = [50, 60.5]",
        "e.toml:4:24: trail-threshold: expected a whole number, not a decimal number" },
    { "trail_threshold_span_below_zero",
        "[record]\nmeasures = \"all\"\n[vary]\ntrail-threshold = { from = 20, to = -20, by = -20 }",
        "e.toml:4:19: trail-threshold: '-20' is out of range (0 to 2147483647)" },
    { "trail_threshold_sampled_below_zero",
        "[record]\nmeasures = \"all\"\n[sample]\nmethod = \"lhs\"\nsamples = 4\n"
        "[sample.ranges]\ntrail-threshold = { from = -1, to = 50 }",
        "e.toml:7:28: trail-threshold.from: '-1' is out of range (0 to 2147483647)" },
    { "trail_threshold_in_a_design",
        "[record]\nmeasures = \"all\"\n[design]\nfile = \"threshold.csv\"",
        "<folder>/threshold.csv:3:4: trail-threshold: '-3' is out of range (0 to 2147483647)" },
    { "trail_threshold_that_nothing_reads", "[vary]\ntrail-threshold = [20, 80]",
        "e.toml:2:19: trail-threshold: only [record] measures and [stop] read it" },
};

class BadExperiment : public testing::TestWithParam<BadCase> { };

TEST_P(BadExperiment, IsRefusedWithWhereAndWhy)
{
    const DesignFolder folder;
    const Result<Experiment> parsed = parseExperiment(GetParam().text, "e.toml", folder.path());
    ASSERT_FALSE(parsed.isOk());
    std::string expected = GetParam().message;
    // The placeholder "<folder>" is 8 characters long, and only its first occurrence is replaced,
    // which is enough because each message names the folder at most once.
    if (const size_t at = expected.find("<folder>"); at != std::string::npos)
        expected.replace(at, 8, folder.path());
    EXPECT_EQ(parsed.message(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadExperiment, testing::ValuesIn(kBadCases),
    [](const testing::TestParamInfo<BadCase> &row) { return std::string(row.param.name); });

TEST(Experiment, ADesignThatIsADeviceIsRefused)
{
    const DesignFolder folder;
    // The device is made only when the test may create one, and without it there is nothing to
    // refuse.
    if (!std::filesystem::is_character_file(folder.path() + "/zero.csv"))
        GTEST_SKIP() << "making a device needs root";
    const Result<Experiment> parsed =
        parseExperiment("[design]\nfile = \"zero.csv\"", "e.toml", folder.path());
    ASSERT_FALSE(parsed.isOk());
    EXPECT_EQ(parsed.message(),
        "e.toml:2:8: design: '" + folder.path() + "/zero.csv' is not a regular file");
}

// A failed parse is recorded as a test failure, and an empty Experiment is returned so that the
// test can go on and report its other checks.
Experiment parsed(const std::string &text, const std::string &folder = ".")
{
    Result<Experiment> result = parseExperiment(text, "e.toml", folder);
    EXPECT_TRUE(result.isOk()) << result.message();
    return result.isOk() ? result.value() : Experiment {};
}

// The values of every run, as "varied values / repetition".
std::vector<std::string> runList(const Experiment &experiment)
{
    // Each run becomes its varied values, each followed by a space, then "/" and the repetition,
    // for example "roulette 100 /0".
    std::vector<std::string> runs;
    for (int64_t i = 0; i < experiment.runCount(); ++i) {
        const RunSpec run = experiment.run(i);
        std::string text;
        for (const std::string &value : run.variedValues)
            text += value + " ";
        runs.push_back(text + "/" + std::to_string(run.repetition));
    }
    return runs;
}

TEST(Experiment, FullFactorialTakesCombinationsInFileOrderThenRepetitions)
{
    // The last parameter written varies fastest, whatever the names' alphabetical order.
    const Experiment experiment = parsed("repetitions = 2\n[vary]\n"
                                         "selection = [\"roulette\", \"hill\"]\n"
                                         "agents = { from = 100, to = 200, by = 100 }\n");
    EXPECT_EQ(experiment.variedNames, (std::vector<std::string> { "selection", "agents" }));
    // 2 selections times 2 agent counts times 2 repetitions gives 8 runs, and the repetitions vary
    // fastest of all.
    EXPECT_EQ(runList(experiment),
        (std::vector<std::string> { "roulette 100 /0", "roulette 100 /1", "roulette 200 /0",
            "roulette 200 /1", "hill 100 /0", "hill 100 /1", "hill 200 /0", "hill 200 /1" }));
}

TEST(Experiment, SpansOfDecimalsLandOnTheirHundredths)
{
    const Experiment down =
        parsed("[vary]\nevaporation = { from = 0.5, to = 0.1, by = -0.1 }\ndiffuse = [true]\n");
    // Counting down by 0.1 has to give exactly the texts 0.4, 0.3 and so on, not values with tiny
    // binary errors.
    EXPECT_EQ(runList(down),
        (std::vector<std::string> {
            "0.5 true /0", "0.4 true /0", "0.3 true /0", "0.2 true /0", "0.1 true /0" }));
    // A span whose step overshoots its end stops before it.
    EXPECT_EQ(runList(parsed("[vary]\nangle = { from = 0, to = 100, by = 45 }")),
        (std::vector<std::string> { "0 /0", "45 /0", "90 /0" }));
}

struct SpanCase {
    const char *name;
    const char *span; // the line under [vary]
    const char *outcome; // the values made, or the message of the refusal
};
void PrintTo(const SpanCase &c, std::ostream *os)
{
    *os << c.name;
}

// Spans at the ends of 64-bit numbers: their values are counted without overflow, and a span is
// refused when a value it would make is out of its parameter's range or when its values or the
// experiment's runs are too many, before any value is made.
const SpanCase kSpanCases[] = {
    { "to_at_the_lowest_64_bit_number", "agents = { from = 0, to = -9223372036854775808, by = -1 }",
        "e.toml:2:54: agents: more than 10000000 values" },
    { "from_at_the_lowest_64_bit_number",
        "agents = { from = -9223372036854775808, to = 5, by = 1 }",
        "e.toml:2:54: agents: more than 10000000 values" },
    { "step_at_the_largest_64_bit_number",
        "agents = { from = 1, to = 2, by = 9223372036854775807 }", "1" },
    { "step_at_the_lowest_64_bit_number",
        "agents = { from = 5, to = 0, by = -9223372036854775808 }", "5" },
    // The number of agents has no lower end: any number below 1 makes none.
    { "across_all_64_bit_numbers",
        "agents = { from = 999999, to = -9223372036854775808, by = -9223372036854775807 }",
        "999999 -9223372036853775808" },
    { "from_beyond_the_range", "strength = { from = -9223372036854775808, to = 5, by = 1 }",
        "e.toml:2:12: strength: '-9223372036854775808' is out of range (0 to 100)" },
    { "last_value_beyond_the_range", "angle = { from = 100, to = 300, by = 40 }",
        "e.toml:2:9: angle: '300' is out of range (0 to 180)" },
    { "end_beyond_the_range_but_no_value", "angle = { from = 100, to = 200, by = 60 }", "100 160" },
    { "one_value_too_many", "agents = { from = -9000000, to = 1000000, by = 1 }",
        "e.toml:2:48: agents: more than 10000000 values" },
    { "runs_counted_before_values_are_made",
        "agents = { from = -8999999, to = 0, by = 1 }\nangle = { from = 0, to = 180, by = 1 }",
        "e.toml:2:10: more than 10000000 runs (combinations times repetitions)" },
    { "decimal_step_of_more_than_the_range", "evaporation = { from = 0.5, to = 0, by = -1 }",
        "0.5" },
};

class SpanOfValues : public testing::TestWithParam<SpanCase> { };

// outcome is either the refusal's message or the first varied parameter's values joined by spaces.
TEST_P(SpanOfValues, IsCountedWithoutOverflowAndCheckedAtItsEnds)
{
    const Result<Experiment> parsed =
        parseExperiment(std::string("[vary]\n") + GetParam().span, "e.toml", ".");
    std::string outcome = parsed.isOk() ? "" : parsed.message();
    if (parsed.isOk()) {
        for (const std::string &value : parsed.value().variedValues.front())
            outcome += (outcome.empty() ? "" : " ") + value;
    }
    EXPECT_EQ(outcome, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpanOfValues, testing::ValuesIn(kSpanCases),
    [](const testing::TestParamInfo<SpanCase> &row) { return std::string(row.param.name); });

// run(1) is the one with 7 agents. Its parameters have to match, parameter by parameter as text,
// what the batch runner's parser makes of the same options.
TEST(Experiment, RunsGetTheBatchRunnersParametersAndDefaults)
{
    const Experiment experiment = parsed("steps = 50\n[fixed]\ncell-size = 3\nknows-center = true\n"
                                         "evaporation = 1\nselection = \"roulette\"\n"
                                         "[vary]\nagents = [0, 7]\n");
    EXPECT_EQ(experiment.steps, 50);
    const Result<BatchOptions> batch = parseBatchOptions({ "--cell-size", "3", "--knows-center",
        "--evaporation", "1", "--selection", "roulette", "--agents", "7" });
    ASSERT_TRUE(batch.isOk());
    const ParameterValues &expected = batch.value().parameters;
    const ParameterValues actual = experiment.run(1).parameters;
    for (const ParameterSpec &spec : sweepParameters())
        EXPECT_EQ(parameterText(actual, spec.name), parameterText(expected, spec.name))
            << spec.name;
}

// The trail threshold goes to every run as trelvane-batch --trail-threshold: fixed, varied,
// sampled or from a design; named nowhere, none, so that each run takes its visibility threshold.
TEST(Experiment, TrailThresholdReachesEveryRunWhereverItIsGiven)
{
    const Experiment unnamed =
        parsed("[record]\nmeasures = \"all\"\n[vary]\nvisibility = [9, 90]\n");
    EXPECT_FALSE(unnamed.hasTrailThreshold());
    EXPECT_EQ(unnamed.run(1).trailThreshold, std::nullopt);
    // Without a trail threshold the parameter has no text at all, not a default number.
    EXPECT_EQ(parameterText(unnamed.run(1), "trail-threshold"), "");

    const Experiment fixed =
        parsed("[stop]\nwhen = \"trail_cells > 5\"\n[fixed]\ntrail-threshold = 2147483647\n");
    EXPECT_TRUE(fixed.hasTrailThreshold());
    EXPECT_EQ(fixed.run(0).trailThreshold, 2147483647);
    // A fixed trail threshold reaches the run without becoming a varied value.
    EXPECT_TRUE(fixed.run(0).variedValues.empty());

    const Experiment varied = parsed("[record]\nmeasures = [\"specks\"]\n[vary]\n"
                                     "trail-threshold = { from = 0, to = 100, by = 50 }\n");
    EXPECT_EQ(runList(varied), (std::vector<std::string> { "0 /0", "50 /0", "100 /0" }));
    EXPECT_EQ(varied.run(2).trailThreshold, 100);
    // The run's visibility threshold does not take its trail threshold of 100.
    EXPECT_EQ(varied.run(2).parameters.visibilityThreshold, 50); // the world is untouched

    const DesignFolder folder;
    // The [fixed] trail threshold reaches each design row, as run(1) shows.
    const Experiment design = parsed("[record]\nmeasures = \"all\"\n[design]\nfile = "
                                     "\"good.csv\"\n[fixed]\ntrail-threshold = 7\n",
        folder.path());
    EXPECT_EQ(design.run(1).trailThreshold, 7);

    const Experiment sampled = parsed("seed = 4\n[record]\nmeasures = \"all\"\n[sample]\n"
                                      "method = \"lhs\"\nsamples = 8\n[sample.ranges]\n"
                                      "trail-threshold = { from = 10, to = 90 }\n");
    // The seed fixes the sample, so these checks see the same eight values on every run of the
    // test.
    EXPECT_TRUE(sampled.hasTrailThreshold());
    std::set<int32_t> values;
    for (int64_t run = 0; run < sampled.runCount(); ++run) {
        const RunSpec spec = sampled.run(run);
        ASSERT_TRUE(spec.trailThreshold.has_value());
        // The sampled threshold is the run's only varied value, and its text is the same number.
        EXPECT_EQ(
            spec.variedValues, std::vector<std::string> { std::to_string(*spec.trailThreshold) });
        values.insert(*spec.trailThreshold);
    }
    // A Latin hypercube of 8 takes one value from each eighth of the range.
    EXPECT_EQ(values.size(), 8u);
    EXPECT_GE(*values.begin(), 10);
    EXPECT_LE(*values.rbegin(), 90);
}

TEST(Experiment, DesignFileGivesOneCombinationPerRow)
{
    const DesignFolder folder;
    const Experiment experiment = parsed(
        "repetitions = 2\n[fixed]\nangle = 30\n[design]\nfile = \"good.csv\"\n", folder.path());
    EXPECT_TRUE(experiment.isDesign);
    // 2 design rows times 2 repetitions gives 4 runs, and the rows keep their file order.
    EXPECT_EQ(runList(experiment),
        (std::vector<std::string> { "100 0.1 /0", "100 0.1 /1", "200 0.25 /0", "200 0.25 /1" }));
    EXPECT_EQ(experiment.run(3).parameters.angleThreshold, 30);
}

// An arena file that cannot be read, or whose map breaks a rule, refuses the experiment at the
// arena's name, with the reader's message naming the file and the reason.
TEST(Experiment, ABadArenaIsRefusedWithTheFileAndTheReason)
{
    const DesignFolder folder;
    // none.toml does not exist. Its reason is left empty because find("") matches any message, so
    // only the file name is checked. bad-map.toml fails on text.png, the map it names.
    for (const auto &[text, file, reason] :
        { std::tuple { "[fixed]\narena = \"none.toml\"", "none.toml", "" },
            std::tuple { "[vary]\narena = [\"corridor-5.toml\", \"bad-map.toml\"]", "text.png",
                "is not a PNG picture" } }) {
        const Result<Experiment> read = parseExperiment(text, "e.toml", folder.path());
        ASSERT_FALSE(read.isOk()) << text;
        EXPECT_EQ(read.message().rfind("e.toml:2:", 0), 0u) << read.message();
        EXPECT_NE(read.message().find(": arena: "), std::string::npos) << read.message();
        EXPECT_NE(read.message().find(folder.path() + "/" + file), std::string::npos)
            << read.message();
        EXPECT_NE(read.message().find(reason), std::string::npos) << read.message();
    }
}

TEST(Experiment, ArenasAreReadOnceAndGivenToTheirRuns)
{
    const DesignFolder folder;
    const Experiment fixed =
        parsed("[fixed]\narena = \"corridor-5.toml\"\n[vary]\nagents = [1, 2]\n", folder.path());
    // hasArena is true for a fixed arena even though no run lists it as a varied value.
    ASSERT_TRUE(fixed.hasArena());
    // A fixed arena is not a varied value: counts.csv keeps its columns.
    EXPECT_EQ(runList(fixed), (std::vector<std::string> { "1 /0", "2 /0" }));
    for (int64_t run = 0; run < fixed.runCount(); ++run) {
        ASSERT_TRUE(fixed.run(run).layout);
        EXPECT_EQ(fixed.run(run).layout->columns, 5);
        EXPECT_EQ(fixed.run(run).arena, "corridor-5.toml");
    }

    const Experiment varied =
        parsed("repetitions = 2\n[vary]\narena = [\"corridor-7.toml\", \"corridor-5.toml\"]\n"
               "agents = [1]\n",
            folder.path());
    // The arena is listed first because it is written first, so it varies slowest.
    EXPECT_EQ(varied.variedNames, (std::vector<std::string> { "arena", "agents" }));
    EXPECT_EQ(runList(varied),
        (std::vector<std::string> { "corridor-7.toml 1 /0", "corridor-7.toml 1 /1",
            "corridor-5.toml 1 /0", "corridor-5.toml 1 /1" }));
    EXPECT_EQ(varied.run(1).layout->columns, 7);
    EXPECT_EQ(varied.run(2).layout->columns, 5);
    // The runs of one arena share the layout read once.
    EXPECT_EQ(varied.run(0).layout, varied.run(1).layout);

    // A sweep folder's copy of the experiment names arenas relative to another folder: read back
    // for its paths only, it needs none of the files.
    const Result<Experiment> kept =
        parseExperiment("[vary]\narena = [\"gone.toml\", \"corridor-5.toml\"]\n", "e.toml",
            folder.path(), std::nullopt, ArenaReading::PathsOnly);
    ASSERT_TRUE(kept.isOk()) << kept.message();
    EXPECT_EQ(kept.value().run(0).arena, "gone.toml");
    EXPECT_FALSE(kept.value().run(0).layout);
}

struct SameRunsCase {
    const char *name;
    const char *text;
    std::vector<std::string> warnings;
};
void PrintTo(const SameRunsCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::string kLoss0 = ": without diffusion a step takes 0 from the marks at each (10 x "
                           "rate, rounded half to even)";
const std::string kLoss2 = ": without diffusion a step takes 2 from the marks at each (10 x "
                           "rate, rounded half to even)";

// The 10 x rate is rounded half to even. For the rates 0, 0.05, 0.1, 0.15, 0.2, 0.25 and 0.3 it
// gives 0, 0 (0.5), 1, 2 (1.5), 2, 2 (2.5) and 3, which is why the warnings group 0 with 0.05 and
// 0.15 with 0.2 and 0.25. From -9 to 1 there are ten values of 0 or below; seven are named and the
// rest counted as "3 more".
const SameRunsCase kSameRunsCases[] = {
    { "every_value_differs", "[vary]\nevaporation = [0.1, 0.3]\nagents = [0, 5]\n", {} },
    { "span_in_twentieths",
        "[vary]\nevaporation = { from = 0, to = 0.3, by = 0.05 }\nagents = [10, 20]\n",
        { "evaporation 0 and 0.05 give the same runs" + kLoss0,
            "evaporation 0.15, 0.2 and 0.25 give the same runs" + kLoss2 } },
    { "diffusion_on_makes_every_rate_differ",
        "[fixed]\ndiffuse = true\n[vary]\nevaporation = [0, 0.05, 0.15, 0.25]\n", {} },
    { "diffusion_varied_warns_of_the_runs_without",
        "[vary]\ndiffuse = [true, false]\nevaporation = [0.04, 0.05]\n",
        { "evaporation 0.04 and 0.05 give the same runs" + kLoss0 } },
    { "no_agents_however_written", "[vary]\nagents = [-5, 0, 3, -1]\ndiffuse = [true, false]\n",
        { "agents -5, 0 and -1 give the same runs: 0 agents or fewer make none" } },
    { "a_long_list_is_cut", "[vary]\nagents = { from = -9, to = 1, by = 1 }\n",
        { "agents -9, -8, -7, -6, -5, -4, -3 and 3 more give the same runs: 0 agents or fewer "
          "make none" } },
    { "design_rows", "[design]\nfile = \"alike.csv\"\n",
        { "evaporation 0.04 and 0.05 give the same runs" + kLoss0 } },
    // Its worlds are the same by design; what the measures count differs.
    { "trail_thresholds_measure_the_same_worlds",
        "[record]\nmeasures = [\"trail_cells\"]\n[vary]\ntrail-threshold = [20, 80]\n", {} },
};

class SameRunValues : public testing::TestWithParam<SameRunsCase> { };

TEST_P(SameRunValues, AreNamedInAWarning)
{
    const DesignFolder folder;
    // The warnings are compared as a whole list, so an extra or reordered warning also fails the
    // test.
    EXPECT_EQ(sameRunWarnings(parsed(GetParam().text, folder.path())), GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(Cases, SameRunValues, testing::ValuesIn(kSameRunsCases),
    [](const testing::TestParamInfo<SameRunsCase> &row) { return row.param.name; });

TEST(Experiment, WithoutVariedParametersThereIsOneCombination)
{
    const Experiment experiment = parsed("repetitions = 3\n");
    // With no varied parameter there is one combination, so the run count equals the repetitions.
    EXPECT_EQ(experiment.runCount(), 3);
    EXPECT_EQ(experiment.steps, 1000);
    EXPECT_FALSE(experiment.isPictureKept);
}

TEST(RunSeeds, AreSplitMix64OfTheExperimentSeedAndTheRun)
{
    // SplitMix64's published first outputs for the seeds 0 and 1234567.
    EXPECT_EQ(splitMix64(0), 0xE220A8397B1DCDAFu);
    EXPECT_EQ(splitMix64(1234567), 0x599ED017FB08FC85u);
    // A run's seed mixes the experiment seed once, XORs in the run number, and mixes the result
    // again.
    EXPECT_EQ(runSeed(42, 5), splitMix64(splitMix64(42) ^ 5u));
    // Neither the run's neighbour nor the next experiment's run repeats a seed or its reseeds
    // (seed + 1, seed + 2, ...): no two seeds of these are within a million of each other.
    std::set<uint64_t> seeds;
    // Three experiment seeds times 1000 runs makes 3000 seeds, and all of them must be distinct.
    for (uint64_t experimentSeed : { 0u, 1u, 2u }) {
        for (int64_t run = 0; run < 1000; ++run)
            seeds.insert(runSeed(experimentSeed, run));
    }
    ASSERT_EQ(seeds.size(), 3000u);
    // The set is sorted, so checking each gap between neighbours covers every pair.
    for (auto seed = seeds.begin(); std::next(seed) != seeds.end(); ++seed)
        EXPECT_GT(*std::next(seed) - *seed, 1000000u);
}

TEST(Experiment, RecordsEveryNthStepCountingFromOne)
{
    Experiment experiment = parsed("[record]\nevery = 10\n");
    // With every = 10, step indexes 9 and 19, the tenth and twentieth steps counted from one, are
    // recorded. Indexes 0 and 20 are not.
    EXPECT_FALSE(experiment.isRecorded(0));
    EXPECT_TRUE(experiment.isRecorded(9));
    EXPECT_TRUE(experiment.isRecorded(19));
    EXPECT_FALSE(experiment.isRecorded(20));
}

TEST(Experiment, KeepsMoviesOfTheRunsItNames)
{
    const Experiment none = parsed("");
    EXPECT_FALSE(none.isMovieKept(0));
    EXPECT_EQ(none.movieEvery, 10);
    EXPECT_EQ(none.movieFramesPerSecond, 30);
    EXPECT_EQ(none.movieFormat, MovieFormat::WebP);
    // The format is written here as "GIF" in capitals and still read as Gif.
    const Experiment all = parsed("repetitions = 4\n[record]\nmovies = \"all\"\n"
                                  "movie-format = \"GIF\"\nmovie-every = 3\nfps = 12\n");
    EXPECT_TRUE(all.isMovieKept(0) && all.isMovieKept(3));
    EXPECT_EQ(all.movieFormat, MovieFormat::Gif);
    EXPECT_EQ(all.movieEvery, 3);
    EXPECT_EQ(all.movieFramesPerSecond, 12);
    // A run number listed twice, such as 6, is accepted and kept once.
    const Experiment listed = parsed("repetitions = 8\n[record]\nmovies = [6, 1, 6]\n");
    for (int64_t run = 0; run < 8; ++run)
        EXPECT_EQ(listed.isMovieKept(run), run == 1 || run == 6) << run;
}

// The sweep's parameters are the batch runner's options, in the order of its help, and a flag
// there is a flag here.
TEST(SweepParameters, AgreeWithTheBatchRunnersOptions)
{
    // Options of the batch runner that are not parameters of a sweep, and so are skipped when the
    // help is read.
    const std::set<std::string> notParameters { "--steps", "--seed", "--counts", "--state",
        "--picture", "--help", "--version", "--load", "--save", "--measures", "--measure-every",
        "--movie", "--movie-every", "--fps", "--layout", "--trips", "--stop-when",
        // An arena file, which an experiment names by a key of its own.
        "--arena" };
    std::istringstream help(batchHelpText());
    std::string line;
    std::vector<std::string> names;
    std::vector<bool> isFlag;
    while (std::getline(help, line)) {
        // Only lines that begin with two spaces and "--" describe an option.
        if (line.rfind("  --", 0) != 0)
            continue;
        std::istringstream words(line);
        std::string option;
        std::string valueName;
        words >> option >> valueName;
        if (notParameters.count(option))
            continue;
        names.push_back(option.substr(2));
        // A flag's description follows its name: its next word is not in capitals.
        isFlag.push_back(
            valueName.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ|") == std::string::npos);
    }
    // The counts are compared first, so the loop below never reads past the end of the shorter
    // list.
    ASSERT_EQ(names.size(), sweepParameters().size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], sweepParameters()[i].name);
        EXPECT_EQ(isFlag[i], sweepParameters()[i].kind == ParameterKind::Flag) << names[i];
    }
}

TEST(NearestName, SuggestsOnlyWhatIsNear)
{
    const std::vector<std::string> names { "agents", "angle", "evaporation", "steps" };
    EXPECT_EQ(nearestName("agnets", names), "agents");
    EXPECT_EQ(nearestName("evap", names), "evaporation");
    EXPECT_EQ(nearestName("step", names), "steps");
    // A name far from all the candidates gets no suggestion, and the result is the empty string.
    EXPECT_EQ(nearestName("colour", names), "");
}

} // namespace
