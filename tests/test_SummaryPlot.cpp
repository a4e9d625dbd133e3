// The summary chart's layout: which panel and which legend entry each combination of a sweep
// takes. Every line must be told apart by its panel and its entry, and no entry is cut short.
// And the numbers it reads: a row that no sweep writes is refused where it stands.
#include "SummaryPlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every combination of the values, the last parameter varying fastest, as a sweep runs them.
Rows factorial(const std::vector<std::vector<std::string>> &levels)
{
    // Starts from one empty row so that the first parameter's values each extend it. With no
    // levels the result stays a single empty row, which is what the no_varied_parameter case
    // passes. For example, { { a, b }, { 1, 2, 3 } } gives a1, a2, a3, b1, b2, b3, with the last
    // list varying fastest.
    Rows rows { {} };
    for (const std::vector<std::string> &values : levels) {
        Rows longer;
        for (const std::vector<std::string> &row : rows) {
            for (const std::string &value : values) {
                longer.push_back(row);
                longer.back().push_back(value);
            }
        }
        // Each pass multiplies the row count by the number of values, so two, two and three values
        // give twelve rows.
        rows = longer;
    }
    return rows;
}

struct LayoutCase {
    const char *name;
    std::vector<std::string> names;
    Rows values;
    std::vector<std::string> panels;
    std::vector<std::string> legend;
};
void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

// The expected titles and legend entries are checked exactly. An empty title stands for a single
// panel without a heading. When each panel holds one line, the legend is empty because the titles
// already tell the lines apart.
const LayoutCase kLayoutCases[] = {
    { "six_lines_share_one_panel", { "evaporation", "agents" },
        factorial({ { "0.1", "0.5" }, { "100", "200", "300" } }), { "" },
        { "evaporation 0.1, agents 100", "evaporation 0.1, agents 200",
            "evaporation 0.1, agents 300", "evaporation 0.5, agents 100",
            "evaporation 0.5, agents 200", "evaporation 0.5, agents 300" } },
    // Twelve long labels that differ only at their end: a panel for each selection, and the
    // legend names what the panel's title does not.
    { "more_lines_take_a_panel_per_first_value", { "selection", "knows-center", "evaporation" },
        factorial({ { "roulette", "hill" }, { "true", "false" }, { "0.1", "0.3", "0.5" } }),
        { "selection roulette", "selection hill" },
        { "knows-center true, evaporation 0.1", "knows-center true, evaporation 0.3",
            "knows-center true, evaporation 0.5", "knows-center false, evaporation 0.1",
            "knows-center false, evaporation 0.3", "knows-center false, evaporation 0.5" } },
    { "one_parameter_has_a_line_a_panel", { "agents" },
        factorial({ { "50", "100", "150", "200", "250", "300", "350" } }),
        { "agents 50", "agents 100", "agents 150", "agents 200", "agents 250", "agents 300",
            "agents 350" },
        {} },
    { "no_varied_parameter", {}, { {} }, { "" }, { "all runs" } },
};

class SummaryLayoutOf : public testing::TestWithParam<LayoutCase> { };

TEST_P(SummaryLayoutOf, TellsEveryLineApart)
{
    const LayoutCase &c = GetParam();
    // The layout gives, for each combination in the order of the rows, the index of its panel and
    // of its series within the panel.
    const SummaryLayout layout = layoutSummary(c.names, c.values);
    EXPECT_EQ(layout.panels, c.panels);
    EXPECT_EQ(layout.legend, c.legend);
    ASSERT_EQ(layout.panelOf.size(), c.values.size());
    ASSERT_EQ(layout.seriesOf.size(), c.values.size());
    // A pair already in the set makes insert return false, which flags two combinations drawn
    // alike.
    std::set<std::pair<size_t, size_t>> places;
    for (size_t i = 0; i < c.values.size(); ++i) {
        EXPECT_LT(layout.panelOf[i], layout.panels.size());
        EXPECT_TRUE(places.insert({ layout.panelOf[i], layout.seriesOf[i] }).second)
            << "combination " << i << " shares its panel and colour";
    }
    for (size_t panel = 0; panel < layout.panels.size(); ++panel) {
        // kMostCurvesInOnePanel is the limit the layout has to respect in every panel it makes.
        const auto lines = std::count(layout.panelOf.begin(), layout.panelOf.end(), panel);
        EXPECT_LE(lines, kMostCurvesInOnePanel) << layout.panels[panel];
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, SummaryLayoutOf, testing::ValuesIn(kLayoutCases),
    [](const testing::TestParamInfo<LayoutCase> &row) { return row.param.name; });

struct BadRowCase {
    const char *name;
    const char *rows; // after the header and a good first row
    const char *message; // after the file's name
};
void PrintTo(const BadRowCase &c, std::ostream *os)
{
    *os << c.name;
}

// 9007199254740994 is 2^53 + 2, so the limit is checked exactly at 2^53. A step must lie between 0
// and one below the largest 64-bit number, so both 64-bit extremes are refused. An empty field is
// refused like any other text that is not a number.
const BadRowCase kBadRowCases[] = {
    { "infinite_count", "0,0.1,1,inf\n",
        "line 3, column 4 (count): 'inf' is not a finite number of at most 2^53 in size" },
    { "nan_count", "0,0.1,1,nan\n",
        "line 3, column 4 (count): 'nan' is not a finite number of at most 2^53 in size" },
    { "huge_count", "0,0.1,1,1e308\n",
        "line 3, column 4 (count): '1e308' is not a finite number of at most 2^53 in size" },
    { "huge_negative_measure", "0,0.1,1,-1e308\n",
        "line 3, column 4 (count): '-1e308' is not a finite number of at most 2^53 in size" },
    { "just_past_2_to_53", "0,0.1,1,9007199254740994\n",
        "line 3, column 4 (count): '9007199254740994' is not a finite number of at most 2^53 in "
        "size" },
    { "lowest_step", "0,0.1,-9223372036854775808,3\n",
        "line 3, column 3 (step): '-9223372036854775808' is not a step (0 to "
        "9223372036854775806)" },
    { "highest_step", "0,0.1,9223372036854775807,3\n",
        "line 3, column 3 (step): '9223372036854775807' is not a step (0 to "
        "9223372036854775806)" },
    { "negative_run", "-1,0.1,1,3\n", "line 3, column 1 (run): '-1' is not a run number" },
    { "no_number", "0,0.1,1,\n",
        "line 3, column 4 (count): '' is not a finite number of at most "
        "2^53 in size" },
};

class SummaryOfBadRows : public testing::TestWithParam<BadRowCase> { };

TEST_P(SummaryOfBadRows, IsRefusedWithTheLineAndColumn)
{
    // The process id in the file name keeps test processes that run at the same time from writing
    // the same file.
    const std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("summary-rows-" + std::to_string(::getpid()) + ".csv");
    std::ofstream(path) << "run,evaporation,step,count\n0,0.1,0,2\n" << GetParam().rows;
    const Result<QImage> drawn = drawSummary(path.string());
    // The file is removed before any assertion, so a failing check still leaves nothing behind in
    // the temporary folder.
    std::filesystem::remove(path);
    ASSERT_FALSE(drawn.isOk());
    EXPECT_EQ(drawn.message(), "'" + path.string() + "' " + GetParam().message);
}

// The first rows also give the sampling, from the difference of two steps.
TEST(SummaryOfBadRows, AreRefusedAlsoAsTheFirstRow)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("summary-first-" + std::to_string(::getpid()) + ".csv");
    std::ofstream(path) << "run,step,count\n0,-9223372036854775808,1\n0,9223372036854775806,2\n";
    const Result<QImage> drawn = drawSummary(path.string());
    std::filesystem::remove(path);
    ASSERT_FALSE(drawn.isOk());
    EXPECT_EQ(drawn.message(),
        "'" + path.string()
            + "' line 2, column 2 (step): '-9223372036854775808' is not a step (0 to "
              "9223372036854775806)");
}

INSTANTIATE_TEST_SUITE_P(Cases, SummaryOfBadRows, testing::ValuesIn(kBadRowCases),
    [](const testing::TestParamInfo<BadRowCase> &row) { return row.param.name; });

} // namespace
