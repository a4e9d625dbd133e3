// The batch runner's measures file against the state file it writes beside it: the last row's
// measures computed literally from the marks and agents of --state alone.
#include "BatchRun.h"
#include "CommaLocale.h"
#include "LiteralNetwork.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct StateFile {
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<int32_t> marks;
    struct Agent {
        int32_t cellX, cellY, homeX, homeY, heading, stepX, stepY, outbound;
    };
    std::vector<Agent> agents;
};

StateFile readState(const std::string &path)
{
    std::ifstream in(path);
    StateFile state;
    in >> state.columns >> state.rows;
    state.marks.resize(size_t(state.columns * state.rows));
    for (int32_t &mark : state.marks)
        in >> mark;
    std::string word;
    size_t count = 0;
    in >> word >> count;
    state.agents.resize(count);
    for (StateFile::Agent &a : state.agents)
        in >> a.cellX >> a.cellY >> a.homeX >> a.homeY >> a.heading >> a.stepX >> a.stepY
            >> a.outbound;
    return state;
}

std::vector<std::string> lastRowOf(const std::string &path)
{
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    std::vector<std::string> fields;
    std::stringstream row(last);
    for (std::string field; std::getline(row, field, ',');)
        fields.push_back(field);
    return fields;
}

struct BatchCase {
    const char *name;
    int32_t cellSize;
    int32_t agents;
    int32_t evaporationPercent;
    int32_t visibility;
    bool diffuse;
    int32_t steps;
};
void PrintTo(const BatchCase &c, std::ostream *os)
{
    *os << c.name;
}

const BatchCase kBatchCases[] = {
    { "defaults", 6, 200, 50, 50, false, 700 },
    { "diffusion_on_a_fine_grid", 3, 500, 10, 20, true, 400 },
    { "slow_evaporation", 5, 300, 20, 50, false, 900 },
};

class BatchMeasures : public testing::TestWithParam<BatchCase> { };

TEST_P(BatchMeasures, LastRowEqualsALiteralComputationOnTheStateFile)
{
    const BatchCase &c = GetParam();
    QTemporaryDir folder;
    BatchOptions options;
    options.seed = 17;
    options.steps = c.steps;
    options.parameters.cellSize = c.cellSize;
    options.parameters.agentCount = c.agents;
    options.parameters.evaporationPercent = c.evaporationPercent;
    options.parameters.visibilityThreshold = c.visibility;
    options.parameters.diffuseOn = c.diffuse;
    options.statePath = folder.filePath(QStringLiteral("state.txt")).toStdString();
    options.measuresPath = folder.filePath(QStringLiteral("measures.csv")).toStdString();
    options.measureEvery = 1000000;
    std::ostringstream out, err;
    ASSERT_EQ(runBatch(options, out, err), 0) << err.str();

    const StateFile state = readState(options.statePath);
    const std::vector<std::string> row = lastRowOf(options.measuresPath);
    ASSERT_EQ(row.size(), 17u);
    EXPECT_EQ(row[0], std::to_string(c.steps - 1));

    // The grid of the state: sites at the first ten agents' homes, the center block 5 x 5 around
    // the middle cell (Round(columns / 2), Round(rows / 2)), halves to the even neighbour.
    const size_t cells = state.marks.size();
    auto isSite = std::make_unique<bool[]>(cells);
    auto isCenter = std::make_unique<bool[]>(cells);
    TrailGrid grid;
    grid.columns = state.columns;
    grid.rows = state.rows;
    grid.marks = state.marks.data();
    grid.trailThreshold = c.visibility;
    grid.center = { int32_t(std::nearbyint(state.columns / 2.0)),
        int32_t(std::nearbyint(state.rows / 2.0)) };
    for (size_t i = 0; i < 10; ++i) {
        grid.sites.push_back({ state.agents[i].homeX, state.agents[i].homeY });
        isSite[size_t(state.agents[i].homeY * state.columns + state.agents[i].homeX)] = true;
    }
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx)
            isCenter[size_t((grid.center.row + dy) * state.columns + grid.center.column + dx)] =
                true;
    }
    grid.isSite = isSite.get();
    grid.isCenter = isCenter.get();
    const LiteralNetwork literal = literalNetwork(grid);

    int64_t trailCells = 0, markTotal = 0;
    for (const int32_t mark : state.marks) {
        trailCells += mark > c.visibility ? 1 : 0;
        markTotal += mark;
    }
    int64_t returning = 0;
    for (const StateFile::Agent &a : state.agents)
        returning += a.outbound == 0 && (a.cellX != a.homeX || a.cellY != a.homeY) ? 1 : 0;
    const auto ratioText = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", value);
        return std::string(text);
    };
    double detourSum = 0;
    for (const double detour : literal.detours)
        detourSum += detour;

    EXPECT_EQ(row[2], std::to_string(trailCells)) << "trail_cells";
    EXPECT_EQ(row[5], std::to_string(returning)) << "returning";
    EXPECT_EQ(row[6], std::to_string(markTotal)) << "mark_total";
    EXPECT_EQ(row[7], std::to_string(literal.components)) << "trail_components";
    EXPECT_EQ(row[8], std::to_string(literal.specks)) << "specks";
    EXPECT_EQ(row[9], std::to_string(literal.largest)) << "largest_trail";
    EXPECT_EQ(row[10], std::to_string(literal.sitesJoined)) << "sites_joined";
    EXPECT_EQ(row[11], std::to_string(literal.trailLength)) << "trail_length";
    ASSERT_GT(literal.starLength, literal.treeLength);
    // Without a network the directness is undefined, an empty field.
    EXPECT_EQ(row[12],
        literal.trailLength == 0 ? ""
                                 : ratioText(double(literal.starLength - literal.trailLength)
                                     / double(literal.starLength - literal.treeLength)))
        << "directness";
    EXPECT_EQ(row[13],
        literal.detours.empty() ? "" : ratioText(detourSum / double(literal.detours.size())))
        << "detour";
    EXPECT_EQ(row[14], std::to_string(literal.followable)) << "followable";
    EXPECT_GT(literal.components, 0) << "a run that forms trails";
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchMeasures, testing::ValuesIn(kBatchCases),
    [](const testing::TestParamInfo<BatchCase> &row) { return row.param.name; });

// Qt sets the user's locale and a Python caller may set one: with a decimal comma the files must
// still be those of the C locale, byte for byte (network ratios, evaporation rates, saved worlds).
TEST(BatchFiles, AreTheSameUnderADecimalCommaLocale)
{
    const auto filesOf = [](const QTemporaryDir &folder) {
        BatchOptions options;
        options.seed = 23;
        options.steps = 300;
        options.parameters.cellSize = 10;
        options.parameters.evaporationPercent = 30;
        std::vector<std::string> paths;
        for (auto [field, name] : { std::pair { &BatchOptions::countsPath, "counts.csv" },
                 std::pair { &BatchOptions::measuresPath, "measures.csv" },
                 std::pair { &BatchOptions::savePath, "world.trelvane" } }) {
            options.*field = folder.filePath(QString::fromLatin1(name)).toStdString();
            paths.push_back(options.*field);
        }
        std::ostringstream out, err;
        EXPECT_EQ(runBatch(options, out, err), 0) << err.str();
        std::vector<std::string> files;
        for (const std::string &path : paths) {
            std::ifstream in(path, std::ios::binary);
            files.emplace_back(
                std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return files;
    };
    QTemporaryDir plain;
    QTemporaryDir comma;
    const std::vector<std::string> expected = filesOf(plain);
    std::vector<std::string> written;
    {
        const CommaLocale locale;
        ASSERT_TRUE(locale.isSet());
        written = filesOf(comma);
    }
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_NE(expected[1].find(",0."), std::string::npos) << "no network ratio was written";
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(written[i] == expected[i]) << "file " << i << " differs";
}

} // namespace
