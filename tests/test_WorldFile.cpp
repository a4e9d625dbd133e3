#include "BatchOptions.h"
#include "BatchRun.h"
#include "WorldFile.h"
#include "WorldRun.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs trelvane-batch in this process; the exit status, with what it printed.
struct BatchOutcome {
    int status;
    std::string errors;
    std::string output;
};
BatchOutcome runBatchWith(const std::vector<std::string> &arguments)
{
    const Result<BatchOptions> options = parseBatchOptions(arguments);
    if (!options.isOk())
        return { 2, options.message(), {} };
    std::ostringstream out, err;
    const int status = runBatch(options.value(), out, err);
    return { status, err.str(), out.str() };
}

// "N marked cells" from the summary line, the count of the world's last step.
std::string markedCellsIn(const std::string &summary)
{
    const size_t end = summary.find(" marked cells");
    const size_t start = summary.rfind(", ", end);
    return end == std::string::npos || start == std::string::npos
        ? "(no count in '" + summary + "')"
        : summary.substr(start + 2, end - start - 2);
}

struct GoOnCase {
    const char *name;
    std::vector<std::string> options;
    int32_t stepsBefore;
    int32_t stepsAfter;
};
const GoOnCase kGoOnCases[] = {
    { "default_world", {}, 150, 120 },
    // Squares that overlap their neighbours, which paint at once, with diffusion.
    { "cell_size_3_diffusion", { "--cell-size", "3", "--diffuse", "--evaporation", "0.1" }, 90,
        60 },
    // Single-pixel cells, whose paintings wait for the next shown step.
    { "cell_size_1_roulette_center",
        { "--cell-size", "1", "--agents", "600", "--selection", "roulette", "--knows-center" }, 70,
        50 },
    { "saved_before_any_step", { "--cell-size", "8" }, 0, 40 },
    // Loaded and written at once: the saved picture is that of the last step, agents included.
    { "no_step_after_loading", {}, 50, 0 },
    // Across the chart's restart at step 999.
    { "across_the_chart_restart", { "--cell-size", "10", "--agents", "30" }, 990, 20 },
};
void PrintTo(const GoOnCase &c, std::ostream *os)
{
    *os << c.name;
}
class SavedWorldGoesOn : public testing::TestWithParam<GoOnCase> { };

// k steps, save, load, m steps: the counts, the state, the picture and the summary's count of one
// run of k + m steps.
TEST_P(SavedWorldGoesOn, AsTheRunThatNeverStopped)
{
    const GoOnCase &c = GetParam();
    QTemporaryDir dir;
    const std::string at = dir.path().toStdString() + "/";
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    const std::string total = std::to_string(c.stepsBefore + c.stepsAfter);
    const BatchOutcome whole = runBatchWith(with({ "--seed", "77", "--steps", total, "--counts",
        at + "whole.csv", "--state", at + "whole.state", "--picture", at + "whole.png" }));
    ASSERT_EQ(whole.status, 0) << whole.errors;
    ASSERT_EQ(runBatchWith(with({ "--seed", "77", "--steps", std::to_string(c.stepsBefore),
                               "--counts", at + "first.csv", "--save", at + "world" }))
                  .status,
        0);
    const BatchOutcome loaded = runBatchWith({ "--load", at + "world", "--steps",
        std::to_string(c.stepsAfter), "--counts", at + "second.csv", "--state", at + "second.state",
        "--picture", at + "second.png", "--save", at + "again" });
    ASSERT_EQ(loaded.status, 0) << loaded.errors;

    const std::string second = readFile(at + "second.csv");
    EXPECT_EQ(readFile(at + "first.csv") + second.substr(second.find('\n') + 1),
        readFile(at + "whole.csv"));
    EXPECT_EQ(readFile(at + "second.state"), readFile(at + "whole.state"));
    EXPECT_EQ(readFile(at + "second.png"), readFile(at + "whole.png"));
    // Even without a step after loading, the summary gives the world's count, not none.
    EXPECT_EQ(markedCellsIn(loaded.output), markedCellsIn(whole.output));
}
INSTANTIATE_TEST_SUITE_P(Cases, SavedWorldGoesOn, testing::ValuesIn(kGoOnCases),
    [](const testing::TestParamInfo<GoOnCase> &row) { return row.param.name; });

TEST(SavedWorld, KeepsItsParametersUnlessTheCommandLineGivesOthers)
{
    ParameterValues first;
    first.diffuseOn = true;
    first.cellSize = 5;
    WorldRun unbroken(first, 3);
    ASSERT_TRUE(unbroken.setup().isOk());
    ASSERT_TRUE(unbroken.run(40, false, nullptr).isOk());
    unbroken.setKeepsCounts(true);
    SavedWorld saved = unbroken.saved();
    EXPECT_TRUE(saved.parameters.diffuseOn);
    EXPECT_EQ(saved.counts.size(), 0u);
    EXPECT_EQ(saved.firstCountStep, 40);

    // Evaporation changed on the command line from the loaded step on; the rest stays saved.
    const Result<BatchOptions> options =
        parseBatchOptions({ "--load", "w", "--evaporation", "0.2", "--wiggle", "3" });
    ASSERT_TRUE(options.isOk());
    const ParameterValues over = parametersOver(saved.parameters, options.value());
    EXPECT_EQ(over.evaporationPercent, 20);
    EXPECT_EQ(over.wiggleThreshold, 3);
    EXPECT_TRUE(over.diffuseOn);
    EXPECT_EQ(over.angleThreshold, first.angleThreshold);

    WorldRun loaded(over, 0);
    loaded.restore(saved);
    unbroken.parameters().values = over;
    ASSERT_TRUE(unbroken.run(30, true, nullptr).isOk());
    ASSERT_TRUE(loaded.run(30, true, nullptr).isOk());
    EXPECT_EQ(stateText(loaded.world()), stateText(unbroken.world()));
    EXPECT_EQ(loaded.layers().picture(), unbroken.layers().picture());
    EXPECT_EQ(loaded.saved().counts, unbroken.saved().counts);
    EXPECT_EQ(loaded.seed(), 3u);
}

// A small world's file, made once.
const std::string &smallWorldFile()
{
    static const std::string bytes = [] {
        ParameterValues values;
        values.cellSize = 10;
        values.agentCount = 25;
        values.diffuseOn = true;
        WorldRun run(values, 11);
        (void)run.setup();
        run.setKeepsCounts(true);
        (void)run.run(30, false, nullptr);
        return encodeWorld(run.saved());
    }();
    return bytes;
}

// The file with its contents changed and then packed and signed anew, as a file would be that
// is well formed but holds what no world holds.
constexpr size_t kSignatureBytes = 20;
constexpr size_t kHeaderBytes = kSignatureBytes + 4 + 8 + 8;
std::string resigned(const std::string &file, const std::function<void(std::string &)> &change)
{
    ByteReader header(std::string_view(file).substr(kSignatureBytes));
    const auto version = header.get<uint32_t>();
    header.get<uint64_t>();
    const auto packedSize = header.get<uint64_t>();
    const QByteArray packed = QByteArray::fromStdString(file.substr(kHeaderBytes, packedSize));
    std::string contents = qUncompress(packed).toStdString();
    change(contents);
    const QByteArray repacked = qCompress(QByteArray::fromStdString(contents));
    ByteWriter writer;
    writer.put(version);
    writer.put(uint64_t(contents.size()));
    writer.put(uint64_t(repacked.size()));
    std::string bytes = file.substr(0, kSignatureBytes) + writer.bytes() + repacked.toStdString();
    return bytes
        + QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
              .toStdString();
}

// Where the world's own state begins in the contents: after the seed, the generator, the eleven
// parameters and the count of controls, of which a batch run saves none.
constexpr size_t kWorldStateAt = 1 + 8 + 8 + 8 + 9 * 4 + 2 + 8;

struct BadFileCase {
    const char *name;
    std::function<std::string(const std::string &)> make;
    const char *reason;
};
const BadFileCase kBadFiles[] = {
    { "empty", [](const std::string &) { return std::string(); }, "is empty" },
    { "text", [](const std::string &) { return std::string("step,count\n0,12\n"); },
        "is not a Trelvane world file" },
    { "cut_inside_the_signature", [](const std::string &f) { return f.substr(0, 7); },
        "is truncated" },
    { "cut_in_half", [](const std::string &f) { return f.substr(0, f.size() / 2); },
        "is truncated" },
    { "checksum_cut_off", [](const std::string &f) { return f.substr(0, f.size() - 32); },
        "is truncated" },
    { "one_byte_more", [](const std::string &f) { return f + '\0'; }, "goes on past its end" },
    { "bit_flipped",
        [](const std::string &f) {
            std::string bytes = f;
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 4);
            return bytes;
        },
        "its checksum does not match" },
    { "newer_format",
        [](const std::string &f) {
            std::string bytes = f;
            bytes[kSignatureBytes] = 2;
            return bytes;
        },
        "was saved by a newer Trelvane (world format 2; this one reads format 1)" },
    { "cell_size_11",
        [](const std::string &f) {
            return resigned(f, [](std::string &c) { c[kWorldStateAt] = 11; });
        },
        "is damaged: its cell size 11 is outside 1 to 10" },
    { "a_flag_of_2",
        [](const std::string &f) { return resigned(f, [](std::string &c) { c[0] = 2; }); },
        "is damaged: a flag is neither 0 nor 1" },
    { "contents_cut_short",
        [](const std::string &f) {
            return resigned(f, [](std::string &c) { c.resize(c.size() - 3); });
        },
        "is damaged: it ends inside its counts" },
};
void PrintTo(const BadFileCase &c, std::ostream *os)
{
    *os << c.name;
}
class BadWorldFile : public testing::TestWithParam<BadFileCase> { };
TEST_P(BadWorldFile, IsRefusedWithTheReason)
{
    const Result<SavedWorld> decoded = decodeWorld(GetParam().make(smallWorldFile()), PanelSize());
    ASSERT_FALSE(decoded.isOk());
    EXPECT_NE(decoded.message().find(GetParam().reason), std::string::npos) << decoded.message();
}
INSTANTIATE_TEST_SUITE_P(Cases, BadWorldFile, testing::ValuesIn(kBadFiles),
    [](const testing::TestParamInfo<BadFileCase> &row) { return row.param.name; });

TEST(BadWorldFile, NamedOnTheCommandLineWritesNothing)
{
    QTemporaryDir dir;
    const std::string at = dir.path().toStdString() + "/";
    writeFile(at + "world", smallWorldFile().substr(0, 100));
    writeFile(at + "counts.csv", "old\n");
    const BatchOutcome outcome =
        runBatchWith({ "--load", at + "world", "--steps", "5", "--counts", at + "counts.csv" });
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.errors.find("--load: '" + at + "world' is truncated"), std::string::npos)
        << outcome.errors;
    EXPECT_EQ(readFile(at + "counts.csv"), "old\n");
    EXPECT_NE(
        runBatchWith({ "--load", at + "absent" }).errors.find("cannot read"), std::string::npos);
}

// Random bytes, cuts and bit flips must all be refused; contents changed at random and signed
// anew must be refused or, when they still describe a world, step without harm (the sanitizer
// build checks every read and write of those steps).
TEST(WorldFileFuzz, NeverAcceptsDamageNorStepsOutsideTheWorld)
{
    const std::string &valid = smallWorldFile();
    ASSERT_TRUE(decodeWorld(valid, PanelSize()).isOk());
    std::mt19937_64 random(2026);
    const auto below = [&](size_t n) { return size_t(random() % n); };
    for (int i = 0; i < 800; ++i) {
        std::string noise(below(300), '\0');
        for (char &byte : noise)
            byte = char(random());
        if (i % 4 == 0)
            noise.insert(0, valid.substr(0, kSignatureBytes));
        EXPECT_FALSE(decodeWorld(noise, PanelSize()).isOk());
    }
    for (int i = 0; i < 1200; ++i)
        EXPECT_FALSE(decodeWorld(valid.substr(0, below(valid.size())), PanelSize()).isOk());
    for (int i = 0; i < 1500; ++i) {
        std::string flipped = valid;
        const size_t at = below(flipped.size());
        flipped[at] = char(flipped[at] ^ (1 << below(8)));
        EXPECT_FALSE(decodeWorld(flipped, PanelSize()).isOk()) << "bit flip at " << at;
    }
    int accepted = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string changed = resigned(valid, [&](std::string &contents) {
            // Most changes within the parameters, the world and the agents; some anywhere.
            const size_t span =
                i % 5 == 0 ? contents.size() : std::min<size_t>(contents.size(), 40000);
            for (size_t n = 1 + below(4); n > 0; --n)
                contents[below(span)] = char(random());
        });
        Result<SavedWorld> decoded = decodeWorld(changed, PanelSize());
        if (!decoded.isOk())
            continue;
        ++accepted;
        WorldRun run(decoded.value().parameters, 0);
        run.restore(decoded.takeValue());
        EXPECT_TRUE(run.run(3, true, nullptr).isOk());
    }
    // Changes to the marks and the pictures describe worlds that could be.
    EXPECT_GT(accepted, 0);
}

} // namespace
