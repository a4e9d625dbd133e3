// The summary chart's layout: which panel and which legend entry each combination of a sweep
// takes. Every line must be told apart by its panel and its entry, and no entry is cut short.
#include "SummaryPlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every combination of the values, the last parameter varying fastest, as a sweep runs them.
Rows factorial(const std::vector<std::vector<std::string>> &levels)
{
    Rows rows { {} };
    for (const std::vector<std::string> &values : levels) {
        Rows longer;
        for (const std::vector<std::string> &row : rows) {
            for (const std::string &value : values) {
                longer.push_back(row);
                longer.back().push_back(value);
            }
        }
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
    const SummaryLayout layout = layoutSummary(c.names, c.values);
    EXPECT_EQ(layout.panels, c.panels);
    EXPECT_EQ(layout.legend, c.legend);
    ASSERT_EQ(layout.panelOf.size(), c.values.size());
    ASSERT_EQ(layout.seriesOf.size(), c.values.size());
    std::set<std::pair<size_t, size_t>> places;
    for (size_t i = 0; i < c.values.size(); ++i) {
        EXPECT_LT(layout.panelOf[i], layout.panels.size());
        EXPECT_TRUE(places.insert({ layout.panelOf[i], layout.seriesOf[i] }).second)
            << "combination " << i << " shares its panel and colour";
    }
    for (size_t panel = 0; panel < layout.panels.size(); ++panel) {
        const auto lines = std::count(layout.panelOf.begin(), layout.panelOf.end(), panel);
        EXPECT_LE(lines, kMostCurvesInOnePanel) << layout.panels[panel];
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, SummaryLayoutOf, testing::ValuesIn(kLayoutCases),
    [](const testing::TestParamInfo<LayoutCase> &row) { return row.param.name; });

} // namespace
