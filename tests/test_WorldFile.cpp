#include "ArenaFile.h"
#include "BatchOptions.h"
#include "BatchRun.h"
#include "WorldFile.h"
#include "WorldRun.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <zlib.h>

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

// A closed arena of 36 x 24 cells, written once: a wall between the homes and the goal, a home
// listed twice, and a region.
const std::string &arenaFixture()
{
    static const std::string path = [] {
        Layout arena;
        arena.name = "wall between";
        arena.columns = 36;
        arena.rows = 24;
        arena.wraps = false;
        arena.walls.assign(arena.cellCount(), 0);
        arena.goals.assign(arena.cellCount(), 0);
        arena.regions.assign(arena.cellCount(), 0);
        arena.regionNames = { "upper" };
        for (int32_t row = 4; row < 20; ++row)
            arena.walls[arena.indexOf(18, row)] = 1;
        for (int32_t row = 11; row < 13; ++row) {
            arena.goals[arena.indexOf(32, row)] = 1;
            arena.goals[arena.indexOf(33, row)] = 1;
        }
        for (int32_t column = 0; column < 36; ++column)
            arena.regions[arena.indexOf(column, 1)] = 1;
        arena.homes = { { 2, 12 }, { 2, 5 }, { 2, 12 } };
        const std::string folder = testing::TempDir() + "trelvane_world_file_arena";
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/wall-between.toml";
        EXPECT_TRUE(writeArenaFile(file, arena).isOk());
        return file;
    }();
    return path;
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
    // An arena's world carries its arena and its own drawing area, 180 x 120 pixels.
    { "arena", { "--arena", "$ARENA", "--cell-size", "5", "--diffuse" }, 120, 80 },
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
        for (std::string &argument : arguments) {
            if (argument == "$ARENA")
                argument = arenaFixture();
        }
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
// is well formed but holds what no world holds. Packed by Qt, as the first files were.
constexpr size_t kSignatureBytes = 20;
constexpr size_t kHeaderBytes = kSignatureBytes + 4 + 8 + 8;
std::string signedFile(uint64_t claimedSize, const std::string &packed)
{
    ByteWriter writer;
    writer.put(uint32_t(1)); // a default world's version
    writer.put(claimedSize);
    writer.put(uint64_t(packed.size()));
    const std::string bytes = smallWorldFile().substr(0, kSignatureBytes) + writer.bytes() + packed;
    return bytes
        + QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
              .toStdString();
}
std::string contentsOf(const std::string &file)
{
    ByteReader header(std::string_view(file).substr(kSignatureBytes + 4 + 8));
    const auto packedSize = header.get<uint64_t>();
    return qUncompress(QByteArray::fromStdString(file.substr(kHeaderBytes, packedSize)))
        .toStdString();
}
std::string resigned(const std::string &file, const std::function<void(std::string &)> &change)
{
    std::string contents = contentsOf(file);
    change(contents);
    return signedFile(
        contents.size(), qCompress(QByteArray::fromStdString(contents)).toStdString());
}

// The small world changed and saved anew: honestly signed, holding what no world holds.
std::string changedWorld(const std::function<void(SavedWorld &)> &change)
{
    SavedWorld world = decodeWorld(smallWorldFile(), PanelSize()).takeValue();
    change(world);
    return encodeWorld(world);
}

// Where the controls begin in the contents: after the seed, the generator and the eleven
// parameters.
constexpr size_t kControlsAt = 1 + 8 + 8 + 8 + 9 * 4 + 2;

// One saved control's position and text replaced, in place.
std::string withControl(const std::string &name, int32_t position, const std::string &text)
{
    return resigned(smallWorldFile(), [&](std::string &contents) {
        ByteWriter named;
        named.putText(name);
        const size_t at = contents.find(named.bytes(), kControlsAt) + named.bytes().size();
        ByteReader old(std::string_view(contents).substr(at + 4));
        const auto oldTextBytes = old.get<uint64_t>();
        ByteWriter replaced;
        replaced.put(position);
        replaced.putText(text);
        contents.replace(at, 4 + 8 + oldTextBytes, replaced.bytes());
    });
}

// The contents with no controls, as the batch runner once saved them.
std::string withoutControls(std::string contents)
{
    ByteReader reader(std::string_view(contents).substr(kControlsAt));
    const auto controls = reader.get<uint64_t>();
    for (uint64_t i = 0; i < controls; ++i) {
        reader.getText();
        reader.get<int32_t>();
        reader.getText();
    }
    const size_t end = contents.size() - reader.remaining();
    contents.replace(kControlsAt, end - kControlsAt, std::string(8, '\0'));
    return contents;
}

// A zlib stream of the contents followed by `mebibytes` MiB of zeros, put behind the size that
// the contents alone have, as qCompress puts it. Each MiB is packed once and its block repeated:
// a full flush makes every block stand alone. Only the check value at the stream's very end is
// then wrong, and no reader gets that far.
std::string packedWithZeros(const std::string &contents, uint64_t mebibytes)
{
    z_stream deflater {};
    EXPECT_EQ(deflateInit(&deflater, Z_BEST_SPEED), Z_OK);
    std::string packed(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        packed[i] = char((contents.size() >> (8 * (3 - i))) & 0xffu);
    std::vector<char> out(1 << 16);
    const std::string zeros(1 << 20, '\0');
    const auto feed = [&](const std::string &bytes, int flush) {
        deflater.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
        deflater.avail_in = uInt(bytes.size());
        do {
            deflater.next_out = reinterpret_cast<Bytef *>(out.data());
            deflater.avail_out = uInt(out.size());
            deflate(&deflater, flush);
            packed.append(out.data(), out.size() - deflater.avail_out);
        } while (deflater.avail_out == 0);
    };
    feed(contents, Z_FULL_FLUSH);
    if (mebibytes > 0) {
        const size_t blockAt = packed.size();
        feed(zeros, Z_FULL_FLUSH);
        const std::string block = packed.substr(blockAt);
        for (uint64_t i = 1; i < mebibytes; ++i)
            packed += block;
    }
    feed(std::string(), Z_FINISH);
    deflateEnd(&deflater);
    return packed;
}

// The first agent's view: so many cells and shares, each as given. Its shares come first in the
// world's list of the agents' shares.
void setFirstAgentView(WorldState &world, size_t cells, Offset cell, size_t shares, double share)
{
    TAgent &agent = world.agents[0];
    agent.ViewCells.clear();
    for (size_t i = 0; i < cells; ++i)
        agent.ViewCells.push_back(cell);
    world.viewShares.erase(
        world.viewShares.begin(), world.viewShares.begin() + agent.viewShareCount);
    world.viewShares.insert(world.viewShares.begin(), shares, share);
    agent.viewShareCount = uint8_t(shares);
}

// The small world whose first agent sees the cell (dx, 0). An agent holds only neighbours' offsets,
// so the file's bytes are changed where that view cell is written: after the agent's ViewSum,
// found by a marker put there, its Outbound flag and the number of its view cells.
std::string withFirstViewCellDx(int32_t dx)
{
    constexpr int32_t kMarker = 0x5eedf00d;
    const std::string file = changedWorld([](SavedWorld &w) {
        setFirstAgentView(w.world, 1, Offset { 1, 0 }, 0, 0);
        w.world.agents[0].ViewSum = kMarker;
    });
    return resigned(file, [dx](std::string &contents) {
        const auto bytesOf = [](int32_t value) {
            std::string bytes(sizeof value, '\0');
            std::memcpy(bytes.data(), &value, sizeof value);
            return bytes;
        };
        const size_t at = contents.find(bytesOf(kMarker));
        ASSERT_NE(at, std::string::npos);
        contents.replace(at, 4, bytesOf(0));
        contents.replace(at + 4 + 2, 4, bytesOf(dx));
    });
}

// The small world as an arena's world: its layout made its arena, with pictures of the arena's
// drawing area (40 x 40 cells of 10 pixels), then changed.
std::string arenaWorld(const std::function<void(SavedWorld &)> &change)
{
    return changedWorld([&](SavedWorld &w) {
        Layout arena;
        arena.columns = 40;
        arena.rows = 40;
        arena.goals = w.world.isCenter;
        for (const TAgent &agent : w.world.agents)
            arena.homes.push_back({ agent.HomeX, agent.HomeY });
        w.world.arena = arena;
        w.cellLayer = RgbImage(400, 400);
        w.agentLayer = RgbImage(400, 400);
        change(w);
    });
}

TEST(ArenaWorldFile, KeepsItsArenaAndRunsOn)
{
    const std::string file = arenaWorld([](SavedWorld &) {});
    EXPECT_EQ(file.substr(kSignatureBytes, 4), std::string("\2\0\0\0", 4)); // format 2
    Result<SavedWorld> decoded = decodeWorld(file, PanelSize());
    ASSERT_TRUE(decoded.isOk()) << decoded.message();
    ASSERT_TRUE(decoded.value().world.arena.has_value());
    EXPECT_EQ(decoded.value().world.arena->homes.size(), 25u);
    WorldRun run(decoded.value().parameters, 0, { 400, 400 });
    run.restore(decoded.takeValue());
    ASSERT_TRUE(run.run(3, true, nullptr).isOk());
    EXPECT_EQ(run.layers().picture().width(), 400);
    // A default world stays in the first format, which every earlier build reads.
    EXPECT_EQ(smallWorldFile().substr(kSignatureBytes, 4), std::string("\1\0\0\0", 4));
}

struct BadFileCase {
    const char *name;
    std::function<std::string(const std::string &)> make;
    const char *reason;
};
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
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
            bytes[kSignatureBytes] = 3;
            return bytes;
        },
        "was saved by a newer Trelvane (world format 3; this one reads format 2)" },
    { "claims_more_than_any_world",
        [](const std::string &f) {
            std::string bytes = f;
            bytes[kSignatureBytes + 4 + 3] = 0x40; // 1 GiB
            return bytes;
        },
        "it claims a size no world has" },
    { "a_flag_of_2",
        [](const std::string &f) { return resigned(f, [](std::string &c) { c[0] = 2; }); },
        "is damaged: a flag is neither 0 nor 1" },
    { "contents_cut_short",
        [](const std::string &f) {
            return resigned(f, [](std::string &c) { c.resize(c.size() - 3); });
        },
        "is damaged: it ends inside its counts" },
    // Zlib bombs: a stream that unpacks far beyond the size it claims, honestly signed.
    { "stream_beyond_its_claim",
        [](const std::string &f) {
            const std::string contents = contentsOf(f);
            return signedFile(contents.size(), packedWithZeros(contents, 64));
        },
        "is damaged: its contents unpack to more than it claims" },
    { "stream_short_of_its_claim",
        [](const std::string &f) {
            std::string contents = contentsOf(f);
            std::string packed = packedWithZeros(contents, 0);
            packed[3] = char(packed[3] + 1);
            return signedFile(contents.size() + 1, packed);
        },
        "is damaged: its contents do not unpack" },
    { "bytes_after_the_stream",
        [](const std::string &f) {
            const std::string contents = contentsOf(f);
            return signedFile(contents.size(), packedWithZeros(contents, 0) + "more");
        },
        "is damaged: its contents do not unpack" },
    // Values that no run gives, at the edges of 32 and 64 bits.
    { "cell_size_11",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) { w.world.cellSize = 11; });
        },
        "is damaged: its cell size 11 is outside 1 to 10" },
    { "selection_mode_0",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) { w.parameters.selectionMode = 0; });
        },
        "a parameter is out of its range" },
    { "selection_mode_3",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) { w.parameters.selectionMode = 3; });
        },
        "a parameter is out of its range" },
    { "agent_step_int32_min",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) { w.world.agents[3].StepX = kInt32Min; });
        },
        "an agent has a heading, step or view that no step gives" },
    { "agent_step_2",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) { w.world.agents[3].StepY = 2; });
        },
        "an agent has a heading, step or view that no step gives" },
    { "arena_without_goal",
        [](const std::string &) {
            return arenaWorld([](SavedWorld &w) { w.world.arena->goals.assign(1600, 0); });
        },
        "is damaged: its arena cannot run: there is no goal" },
    { "arena_goals_not_its_center",
        [](const std::string &) {
            return arenaWorld([](SavedWorld &w) { w.world.arena->goals[0] = 1; });
        },
        "is damaged: its center cells are not its arena's goal cells" },
    { "agent_on_an_arena_wall",
        [](const std::string &) {
            return arenaWorld([](SavedWorld &w) {
                Layout &arena = *w.world.arena;
                arena.walls.assign(1600, 0);
                arena.walls[arena.indexOf(w.world.agents[0].CellX, w.world.agents[0].CellY)] = 1;
            });
        },
        "on a wall" },
    { "arena_region_name_not_a_column_name",
        [](const std::string &) {
            return arenaWorld([](SavedWorld &w) {
                w.world.arena->regions.assign(1600, 0);
                w.world.arena->regionNames = { "short,long" };
            });
        },
        "its arena has a name that no arena carries: 'short,long' is not a region name" },
    { "arena_picture_of_the_default_area",
        [](const std::string &) {
            return arenaWorld([](SavedWorld &w) { w.cellLayer = RgbImage(404, 404); });
        },
        "its picture is not of the drawing area's size" },
    { "view_cell_int32_min", [](const std::string &) { return withFirstViewCellDx(kInt32Min); },
        "an agent sees a cell that is not its neighbour" },
    { "shares_for_other_cells",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) {
                setFirstAgentView(w.world, 2, Offset { 1, 0 }, 1, 100);
            });
        },
        "an agent has shares for other cells than it sees" },
    { "share_not_a_number",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) {
                setFirstAgentView(w.world, 1, Offset { 1, 0 }, 1, std::nan(""));
            });
        },
        "an agent has a share outside 0 to 100 percent" },
    { "negative_mark",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) { w.world.mark[17] = kInt32Min; });
        },
        "a cell's mark is negative" },
    { "marked_count_beyond_the_cells",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) { w.world.previousSum = 1e300; });
        },
        "its count of marked cells is not a count of its cells" },
    { "step_counter_int64_max",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) {
                w.world.stepCount = kInt64Max;
                w.firstCountStep = kInt64Max - int64_t(w.counts.size());
            });
        },
        "its step counter 9223372036854775807 is past the most steps that a world runs" },
    { "first_count_step_int64_max",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) { w.firstCountStep = kInt64Max; });
        },
        "its counts do not end at its step" },
    { "chart_line_at_infinity",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) {
                w.chart.items.back().y2 = std::numeric_limits<double>::infinity();
            });
        },
        "its chart holds a line that no step draws" },
    { "chart_longer_than_a_window",
        [](const std::string &) {
            return changedWorld([](SavedWorld &w) { w.chart.items.resize(1001); });
        },
        "its chart has more lines than a chart draws" },
    // The read-outs that the window reads its parameters back from.
    { "evaporation_text_out_of_range",
        [](const std::string &) { return withControl("Lbl_evapo", 0, "-214748364.8"); },
        "its control Lbl_evapo holds what it cannot hold" },
    { "sniff_text_negative", [](const std::string &) { return withControl("Lbl_sniff", 0, "-5"); },
        "its control Lbl_sniff holds what it cannot hold" },
    { "strength_text_not_a_number",
        [](const std::string &) { return withControl("Lbl_strenght", 0, "fifty"); },
        "its control Lbl_strenght holds what it cannot hold" },
    { "scroll_bar_past_its_end",
        [](const std::string &) { return withControl("SB_evapo", 101, ""); },
        "its control SB_evapo holds what it cannot hold" },
    { "control_text_too_long",
        [](const std::string &) { return withControl("Edit_anzAg", 0, std::string(257, '7')); },
        "a control's name or text is too long" },
    { "more_controls_than_a_window_has",
        [](const std::string &f) {
            return resigned(f, [](std::string &c) { c[kControlsAt] = 65; });
        },
        "it has more controls than a window has" },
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

// Files that older programs and other locales wrote: read, and run on.
struct GoodFileCase {
    const char *name;
    std::function<std::string()> make;
};
const GoodFileCase kGoodFiles[] = {
    { "without_controls_as_the_batch_runner_saved",
        [] { return resigned(smallWorldFile(), [](std::string &c) { c = withoutControls(c); }); } },
    { "rate_with_a_decimal_comma", [] { return withControl("Lbl_evapo", 0, "0,5"); } },
    { "setup_field_as_typed", [] { return withControl("Edit_anzAg", 0, "lots"); } },
    { "a_control_of_a_later_window",
        [] {
            return resigned(smallWorldFile(), [](std::string &c) {
                const std::string none = withoutControls(c);
                const size_t end = c.size() - (none.size() - kControlsAt - 8);
                ByteWriter control;
                control.putText("SB_speed");
                control.put(int32_t(7));
                control.putText("fast");
                c.insert(end, control.bytes());
                c[kControlsAt] = char(c[kControlsAt] + 1);
            });
        } },
};
void PrintTo(const GoodFileCase &c, std::ostream *os)
{
    *os << c.name;
}
class GoodWorldFile : public testing::TestWithParam<GoodFileCase> { };
TEST_P(GoodWorldFile, IsReadAndRunsOn)
{
    Result<SavedWorld> decoded = decodeWorld(GetParam().make(), PanelSize());
    ASSERT_TRUE(decoded.isOk()) << decoded.message();
    WorldRun run(decoded.value().parameters, 0);
    run.restore(decoded.takeValue());
    EXPECT_TRUE(run.run(3, true, nullptr).isOk());
}
INSTANTIATE_TEST_SUITE_P(Cases, GoodWorldFile, testing::ValuesIn(kGoodFiles),
    [](const testing::TestParamInfo<GoodFileCase> &row) { return row.param.name; });

// A stream that unpacks to a gigabyte is refused after little more than the size it claims: the
// first reader took all of it, and ran out of memory under a limit.
TEST(BadWorldFile, BombTakesNoMoreMemoryThanItsClaim)
{
    const std::string contents = contentsOf(smallWorldFile());
    const std::string bomb = signedFile(contents.size(), packedWithZeros(contents, 1024));
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const Result<SavedWorld> decoded = decodeWorld(bomb, PanelSize());
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_FALSE(decoded.isOk());
    EXPECT_NE(decoded.message().find("unpack to more than it claims"), std::string::npos);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KB more at the peak";
}

// A world at the step limit loads and is saved again, but runs no step past it; the batch
// runner says so before it runs any step or writes any file.
TEST(StepLimit, RunsUpToItAndRefusesToPassIt)
{
    QTemporaryDir dir;
    const std::string at = dir.path().toStdString() + "/";
    writeFile(at + "near", changedWorld([](SavedWorld &w) {
        w.world.stepCount = Limits::kMaxStepCount - 3;
        w.firstCountStep = w.world.stepCount - int64_t(w.counts.size());
    }));
    struct Run {
        const char *name;
        const char *load;
        const char *steps;
        int status;
    };
    std::string counts; // of the steps up to the limit
    const Run runs[] = {
        { "past_the_limit", "near", "4", 2 },
        { "up_to_the_limit", "near", "3", 0 },
        { "one_past_from_the_limit", "at", "1", 2 },
        { "none_from_the_limit", "at", "0", 0 },
    };
    for (const Run &r : runs) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(at + "counts.csv");
        const BatchOutcome outcome = runBatchWith({ "--load", at + r.load, "--steps", r.steps,
            "--counts", at + "counts.csv", "--save", at + "at" });
        EXPECT_EQ(outcome.status, r.status) << outcome.errors;
        if (r.status == 0) {
            ASSERT_TRUE(decodeWorld(readFile(at + "at"), PanelSize()).isOk());
            if (std::string(r.steps) == "3")
                counts = readFile(at + "counts.csv");
            continue;
        }
        EXPECT_NE(outcome.errors.find("--steps: " + std::string(r.steps)
                      + " more steps would take the world past 9223372036854775806 steps"),
            std::string::npos)
            << outcome.errors;
        EXPECT_FALSE(std::filesystem::exists(at + "counts.csv"));
    }
    // The last three steps that any world runs, numbered as they are.
    EXPECT_NE(counts.find("step,count\n9223372036854775803,"), std::string::npos) << counts;
    EXPECT_NE(counts.find("\n9223372036854775805,"), std::string::npos) << counts;
    // The world itself stops there too, as the window's steps do.
    Result<SavedWorld> atLimit = decodeWorld(readFile(at + "at"), PanelSize());
    WorldRun run(atLimit.value().parameters, 0);
    run.restore(atLimit.takeValue());
    const Outcome stepped = run.run(1, false, nullptr);
    ASSERT_FALSE(stepped.isOk());
    EXPECT_EQ(run.world().StepCount, Limits::kMaxStepCount);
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
    // Honestly signed changes, to a default world and to an arena's, whose arena lies among the
    // first bytes changed.
    const std::string arenaFile = arenaWorld([](SavedWorld &) {});
    int accepted = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string changed = resigned(i % 2 ? arenaFile : valid, [&](std::string &contents) {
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
        const std::optional<Layout> &arena = decoded.value().world.arena;
        WorldRun run(decoded.value().parameters, 0,
            arena ? arenaPanelOf(*arena, decoded.value().world.cellSize) : PanelSize());
        run.restore(decoded.takeValue());
        EXPECT_TRUE(run.run(3, true, nullptr).isOk());
    }
    // Changes to the marks and the pictures describe worlds that could be.
    EXPECT_GT(accepted, 0);
}

} // namespace
