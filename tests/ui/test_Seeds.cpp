// Worlds built from a seed in the window repeat the batch runner's runs with that seed, so that
// what a user saw can be reproduced, and studied, from the command line.
#include "BatchRun.h"
#include "QtPicture.h"
#include "WindowFixture.h"

#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include <sstream>

namespace {

// One parameter row: the name used by PrintTo and by the generated test name, the seed, and the
// number of single steps the window takes before comparing.
struct SeedCase {
    const char *name;
    uint64_t seed;
    int32_t steps;
};
// The rows are a plain seed, zero steps (the freshly built world alone), and the largest uint64_t
// value, so the seed's whole range is exercised.
const SeedCase kSeedCases[] = {
    { "seed_42_300_steps", 42, 300 },
    { "seed_0_setup_only", 0, 0 },
    { "largest_seed_120_steps", 18446744073709551615ULL, 120 },
};
// gtest prints a failing parameter with this, showing the row's name instead of its raw bytes.
void PrintTo(const SeedCase &c, std::ostream *os)
{
    *os << c.name;
}

class SeededWorld : public WindowTest, public testing::WithParamInterface<SeedCase> { };

TEST_P(SeededWorld, StepsAsTheBatchRunnerWithTheSameSeed)
{
    const SeedCase &c = GetParam();
    // The run is stopped before building, so the step count asserted below comes only from these
    // clicks.
    stopRun();
    form->newSetupWithSeed(c.seed);
    ASSERT_EQ(form->worldSeed(), c.seed);
    for (int32_t step = 0; step < c.steps; ++step)
        form->B_oneStepClick();
    ASSERT_EQ(world().StepCount, c.steps);

    QTemporaryDir folder;
    BatchOptions options;
    options.seed = c.seed;
    options.steps = c.steps;
    options.statePath = folder.filePath(QStringLiteral("state.txt")).toStdString();
    options.picturePath = folder.filePath(QStringLiteral("picture.png")).toStdString();
    std::ostringstream out;
    std::ostringstream err;
    // The batch runner gets the same seed and step count; its state file and picture must then
    // equal the window's state text and layer picture exactly.
    ASSERT_EQ(runBatch(options, out, err), 0) << err.str();

    QFile state(QString::fromStdString(options.statePath));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_EQ(state.readAll().toStdString(), stateText(world()));
    const QImage batchPicture(QString::fromStdString(options.picturePath));
    EXPECT_EQ(rgbImageOf(batchPicture), form->layers().picture());
}
INSTANTIATE_TEST_SUITE_P(Cases, SeededWorld, testing::ValuesIn(kSeedCases),
    [](const testing::TestParamInfo<SeedCase> &row) { return row.param.name; });

TEST_F(WindowTest, PlainNewSetupIsNotFromASeedAndABadCellSizeKeepsTheSeed)
{
    // The first world carries no seed, and a plain setup through B_setup clears the seed again.
    EXPECT_FALSE(form->worldSeed()) << "the first world reseeds from the clock";
    stopRun();
    form->newSetupWithSeed(7);
    form->Edit_size->setText(QStringLiteral("abc"));
    // The rejected size "abc" must add exactly one message and leave the world built from seed 7
    // in place.
    const qsizetype messagesBefore = messages.size();
    form->newSetupWithSeed(8);
    EXPECT_EQ(form->worldSeed(), 7u) << "the old world goes on, with its seed";
    EXPECT_EQ(messages.size(), messagesBefore + 1);
    form->Edit_size->setText(QStringLiteral("6"));
    click(form->B_setup);
    EXPECT_FALSE(form->worldSeed());
}

} // namespace
