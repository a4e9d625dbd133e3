/*
 * Tests the reading and writing of arena files, a TOML text naming a PNG map whose pixel colours
 * mark free, wall, home, goal and region cells. Each test makes its files in a fresh ArenaFolder,
 * with maps written by libpng through pngOf and mapOf or a bare header from pngHeaderClaiming,
 * then calls readArenaFile or writeArenaFile and checks the Layout or the message. Refusals are
 * matched as parts of the message after "$A" and "$M" are replaced by the two files' paths, so the
 * file, the place and the reason are all checked. Writes are checked by reading the files back and
 * comparing every Layout field.
 */
#include "ArenaFile.h"
#include "PngFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <png.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed with it.
class ArenaFolder {
public:
    // Parameterised tests have a '/' in both the suite and the test name, so slashes become '_' to
    // keep one folder level. The folder is emptied first because a run that stopped before the
    // destructor can leave it behind.
    ArenaFolder()
    {
        const auto *test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "_" + test->name();
        for (char &c : name) {
            if (c == '/')
                c = '_';
        }
        m_path = fs::path(testing::TempDir()) / ("arena_" + name);
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    // remove_all takes the whole tree, subfolders such as "maps" included.
    ~ArenaFolder() { fs::remove_all(m_path); }
    std::string file(const std::string &name) const { return (m_path / name).string(); }
    void write(const std::string &name, const std::string &bytes) const
    {
        // Parent folders are made first so that names like "maps/a.png" can be written. Binary
        // mode keeps the PNG bytes unchanged.
        fs::create_directories((m_path / name).parent_path());
        std::ofstream(m_path / name, std::ios::binary) << bytes;
    }
    // Lists the top level only. The write tests use it to see that exactly two files, or none,
    // were made.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto &entry : fs::directory_iterator(m_path))
            found.push_back(entry.path().filename().string());
        return found;
    }

private:
    fs::path m_path;
};

// A picture in any of PNG's 8-bit colour types, written by libpng itself: `samples` holds
// `channels` bytes a pixel, row after row, or one palette index a pixel.
std::string pngOf(int32_t width, int32_t height, int colorType, const std::vector<uint8_t> &samples,
    const std::vector<png_color> &palette = {})
{
    std::string bytes;
    // The write callback below appends each block libpng emits to `bytes`, found again through the
    // io pointer. No flush function is needed for a string.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, size_t length) {
            static_cast<std::string *>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char *>(data), length);
        },
        nullptr);
    // A palette, when given, must be set before png_write_info so that the PLTE chunk goes out
    // ahead of the pixels.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colorType,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_write_info(png, info);
    // Every row is taken to be the same length. For example, a 3 x 1 RGBA picture has 12 samples
    // and so one row of 12 bytes. `samples` must hold exactly `height` whole rows.
    const size_t rowBytes = samples.size() / size_t(height);
    for (int32_t y = 0; y < height; ++y)
        png_write_row(png, samples.data() + rowBytes * size_t(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// An RGB map from rows of letters: . free, # wall, h home, g goal, b blue, y yellow.
std::string mapOf(const std::vector<std::string> &rows)
{
    std::vector<uint8_t> samples;
    for (const std::string &row : rows) {
        for (const char c : row) {
            // Any letter not listed, '.' included, becomes white. Blue and yellow are the colours
            // the region tables below name.
            const uint32_t rgb = c == '#' ? 0x000000
                : c == 'h'                ? 0xff0000
                : c == 'g'                ? 0x00ff00
                : c == 'b'                ? 0x0000ff
                : c == 'y'                ? 0xffff00
                                          : 0xffffff;
            // Splits 0xRRGGBB into its three bytes. For example, 0xffff00 gives 255, 255, 0.
            samples.insert(samples.end(), { uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb) });
        }
    }
    return pngOf(int32_t(rows.front().size()), int32_t(rows.size()), PNG_COLOR_TYPE_RGB, samples);
}

// A PNG file that is only a signature and a header claiming the given size: refused before any
// pixel is read.
std::string pngHeaderClaiming(uint32_t width, uint32_t height)
{
    // The CRC covers the chunk type and data but not the length, so both are gathered in `chunk`
    // before the checksum.
    std::string chunk = "IHDR";
    for (const uint32_t value : { width, height }) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk += char(value >> shift);
    }
    // These five bytes complete the 13 data bytes of IHDR after the two 4-byte big-endian sizes:
    // bit depth, colour type 2, then compression, filter and interlace all 0.
    chunk += std::string { 8, 2, 0, 0, 0 }; // 8-bit RGB, no interlace
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(chunk.data()), uInt(chunk.size()));
    // The signature, the length 13 in big-endian, the chunk and its CRC. No image data or end
    // chunk follows, so only a reader that refuses by size before reading pixels can give the
    // expected message.
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes += std::string { 0, 0, 0, 13 } + chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char(crc >> shift);
    return bytes;
}

// The wall is at index 5, (1, 1). Goals are at indices 10 and 11. Row 3 holds two blue and two
// yellow region cells.
const std::vector<std::string> kSmallMap { "h...", ".#..", "..gg", "bbyy" };
// The upper-case "#FFFF00" checks that region colours match the map regardless of case.
const std::string kGoodToml = "name = \"small\"\nmap = \"small.png\"\n"
                              "[regions]\nshort = \"#0000ff\"\nlong = \"#FFFF00\"\n";

TEST(ArenaFile, ReadsTheMapAndTheKeys)
{
    const ArenaFolder folder;
    folder.write("small.toml", kGoodToml);
    folder.write("small.png", mapOf(kSmallMap));
    const Result<Layout> read = readArenaFile(folder.file("small.toml"));
    ASSERT_TRUE(read.isOk()) << read.message();
    const Layout &layout = read.value();
    EXPECT_EQ(layout.name, "small");
    EXPECT_EQ(layout.columns, 4);
    EXPECT_EQ(layout.rows, 4);
    EXPECT_FALSE(layout.wraps); // the default
    // With no homes key, the homes come from the red pixels, here only (0, 0).
    EXPECT_EQ(layout.homes, std::vector<GridPosition>({ { 0, 0 } }));
    EXPECT_EQ(
        layout.walls, std::vector<uint8_t>({ 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(
        layout.goals, std::vector<uint8_t>({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0 }));
    EXPECT_EQ(layout.regionNames, std::vector<std::string>({ "short", "long" })); // file order
    // Region values count from 1 in regionNames order, so blue cells get 1 ("short") and yellow
    // cells get 2 ("long"). 0 means no region.
    EXPECT_EQ(
        layout.regions, std::vector<uint8_t>({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2 }));
}

TEST(ArenaFile, HomesListedInOrderMayRepeatAndLieOnGoals)
{
    const ArenaFolder folder;
    folder.write(
        "a.toml", "map = \"maps/a.png\"\nwrap = true\nhomes = [[3, 1], [0, 0], [3, 1], [0, 0]]\n");
    folder.write("maps/a.png", mapOf({ "h...", "...g" }));
    const Result<Layout> read = readArenaFile(folder.file("a.toml"));
    ASSERT_TRUE(read.isOk()) << read.message();
    EXPECT_EQ(read.value().name, "a"); // the file's name when the file gives none
    EXPECT_TRUE(read.value().wraps);
    EXPECT_EQ(
        read.value().homes, std::vector<GridPosition>({ { 3, 1 }, { 0, 0 }, { 3, 1 }, { 0, 0 } }));
    EXPECT_TRUE(read.value().walls.empty()); // no wall cell
    EXPECT_TRUE(read.value().regions.empty()); // no region named
}

// The same map in every colour type that an editor might save: each gives the same cells.
TEST(ArenaFile, ReadsEveryEightBitColourType)
{
    const ArenaFolder folder;
    folder.write("a.toml", "map = \"a.png\"\n");
    // Palette index 0 is red, 1 green and 2 white. Every RGBA pixel has alpha 255, since a partly
    // transparent pixel is refused, as the "alpha" case below shows.
    const std::vector<png_color> palette { { 255, 0, 0 }, { 0, 255, 0 }, { 255, 255, 255 } };
    const std::vector<std::string> maps {
        pngOf(3, 1, PNG_COLOR_TYPE_RGB_ALPHA, { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255 }),
        pngOf(3, 1, PNG_COLOR_TYPE_PALETTE, { 0, 1, 2 }, palette),
        pngOf(3, 1, PNG_COLOR_TYPE_RGB, { 255, 0, 0, 0, 255, 0, 255, 255, 255 }),
    };
    // Only homes and goals are compared across the three pictures.
    for (const std::string &map : maps) {
        folder.write("a.png", map);
        const Result<Layout> read = readArenaFile(folder.file("a.toml"));
        ASSERT_TRUE(read.isOk()) << read.message();
        EXPECT_EQ(read.value().homes, std::vector<GridPosition>({ { 0, 0 } }));
        EXPECT_EQ(read.value().goals, std::vector<uint8_t>({ 0, 1, 0 }));
    }
    // Grey has no red: a map of free and wall cells is refused for its lack of homes only.
    folder.write("a.png", pngOf(2, 1, PNG_COLOR_TYPE_GRAY, { 255, 0 }));
    EXPECT_NE(readArenaFile(folder.file("a.toml")).message().find("no home"), std::string::npos);
}

// One refused arena: the TOML text, the map maker and the message parts it must produce.
struct BadArena {
    const char *name;
    std::string toml;
    std::function<std::string()> map; // nullptr: no map file
    std::vector<std::string> expected; // parts of the message; "$A" the arena file, "$M" the map
};
// Lets gtest print a case by its name rather than dumping the bytes of a struct holding a
// std::function.
void PrintTo(const BadArena &c, std::ostream *os)
{
    *os << c.name;
}

const std::string kMapKey = "map = \"m.png\"\n";
std::string goodMap()
{
    return mapOf({ "h.", ".g" });
}

// Positions read as file:line:column. For "wrap = 1", column 8 is the value 1. For "map =
// \"/etc/passwd\"", column 7 is the opening quote of the string.
const BadArena kBadArenas[] = {
    { "missing_map_file", kMapKey, nullptr, { "$A: map: cannot read '$M'" } },
    { "no_map_key", "name = \"x\"\n", goodMap, { "$A: no map" } },
    { "unknown_colour", kMapKey,
        [] {
            return mapOf({ "h.b", "..g" });
        },
        { "$M: the pixel (2, 0) has the colour #0000ff, which is none of" } },
    { "no_home", kMapKey,
        [] {
            return mapOf({ "..", ".g" });
        },
        { "$A: there is no home" } },
    { "no_goal", kMapKey,
        [] {
            return mapOf({ "h.", ".." });
        },
        { "$A: there is no goal" } },
    { "too_large", kMapKey, [] { return pngHeaderClaiming(5000, 5000); },
        { "$M: the picture of 5000 x 5000 pixels is larger than 4096 x 4096" } },
    { "huge_claim", kMapKey, [] { return pngHeaderClaiming(0x7fffffff, 0x7fffffff); },
        { "$M: the picture of 2147483647 x 2147483647 pixels is larger" } },
    { "not_a_png", kMapKey, [] { return std::string("GIF89a and so on"); },
        { "$M: is not a PNG picture" } },
    { "truncated_png", kMapKey,
        [] {
            // Cutting 20 bytes removes the 12-byte end chunk and the tail of the image data, so
            // the signature still passes but decoding fails.
            const std::string whole = goodMap();
            return whole.substr(0, whole.size() - 20);
        },
        { "$M: is not a readable PNG picture" } },
    { "alpha", kMapKey,
        [] {
            // The second pixel's alpha is 128, which must name that pixel and its colour.
            return pngOf(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, { 255, 0, 0, 255, 0, 255, 0, 128 });
        },
        { "$M: the pixel (1, 0) of colour #00ff00 is not opaque (alpha 128)" } },
    { "bad_toml", "map = \"m.png\nwrap = false\n", goodMap, { "$A:1:" } },
    { "unknown_key", kMapKey + "wraps = true\n", goodMap, { "$A:2:1: unknown key 'wraps'" } },
    { "wrong_type", kMapKey + "wrap = 1\n", goodMap,
        { "$A:2:8: wrap: expected true or false, not a whole number" } },
    { "absolute_map", "map = \"/etc/passwd\"\n", goodMap,
        { "$A:1:7: map: '/etc/passwd' is an absolute path" } },
    { "map_outside_folder", "map = \"maps/../../m.png\"\n", goodMap,
        { "$A:1:7: map: 'maps/../../m.png' leads out of the arena file's folder" } },
    { "region_name", kMapKey + "[regions]\n2nd = \"#0000ff\"\n", goodMap,
        { "$A:3:1: regions: '2nd' is not a region name" } },
    { "region_colour_text", kMapKey + "[regions]\na = \"blue\"\n", goodMap,
        { "$A:3:5: regions: a: expected a colour \"#rrggbb\"" } },
    { "region_reserved_colour", kMapKey + "[regions]\na = \"#FF0000\"\n", goodMap,
        { "$A:3:5: regions: a: #ff0000 is the colour of free, wall, home or goal cells" } },
    { "region_repeated_colour", kMapKey + "[regions]\na = \"#0000ff\"\nb = \"#0000ff\"\n", goodMap,
        { "$A:4:5: regions: b: #0000ff is already the colour of a" } },
    { "home_not_pair", kMapKey + "homes = [[0, 0], [1]]\n", goodMap,
        { "$A:2:18: homes: each home is a pair of whole numbers" } },
    { "home_fraction", kMapKey + "homes = [[0, 0.5]]\n", goodMap,
        { "$A:2:10: homes: each home is a pair of whole numbers" } },
    { "home_off_map", kMapKey + "homes = [[0, 0], [2, 0]]\n", goodMap,
        { "$A:2:18: homes: the home (2, 0) lies off the map of 2 x 2 pixels" } },
    { "home_on_free_pixel", kMapKey + "homes = [[1, 0]]\n", goodMap,
        { "$A:2:10: homes: the home (1, 0) is not on a red (home) or green (goal) pixel of $M" } },
    { "red_pixel_not_listed", kMapKey + "homes = [[1, 1]]\n", goodMap,
        { "$M: the red (home) pixel (0, 0) is missing from the homes listed" } },
    { "empty_homes", kMapKey + "homes = []\n",
        [] {
            // The homes key is present but empty, and the map has no red pixel, so nothing
            // supplies a home.
            return mapOf({ "..", ".g" });
        },
        { "$A: there is no home" } },
};

class BadArenaFile : public testing::TestWithParam<BadArena> { };

TEST_P(BadArenaFile, IsRefusedWithTheFileThePlaceAndTheReason)
{
    const BadArena &c = GetParam();
    const ArenaFolder folder;
    folder.write("a.toml", c.toml);
    // A null map maker leaves m.png unwritten, which the missing_map_file case needs.
    if (c.map)
        folder.write("m.png", c.map());
    const Result<Layout> read = readArenaFile(folder.file("a.toml"));
    ASSERT_FALSE(read.isOk());
    // Copied by value so the placeholder replacement leaves the shared table untouched. The inner
    // loop searches again from the start until no "$A" or "$M" is left.
    for (std::string expected : c.expected) {
        for (const auto &[mark, path] : { std::pair { "$A", folder.file("a.toml") },
                 std::pair { "$M", folder.file("m.png") } }) {
            for (size_t at = expected.find(mark); at != std::string::npos; at = expected.find(mark))
                expected.replace(at, 2, path);
        }
        EXPECT_NE(read.message().find(expected), std::string::npos)
            << read.message() << "\nexpected: " << expected;
    }
}

// Each case name becomes the test name's suffix, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BadArenaFile, testing::ValuesIn(kBadArenas),
    [](const testing::TestParamInfo<BadArena> &row) { return row.param.name; });

TEST(ArenaFile, RefusesAnArenaFileTooLargeToBeOne)
{
    const ArenaFolder folder;
    // A TOML comment longer than kMaxArenaFileBytes keeps the text valid. Only its size can be the
    // reason for refusal, and the message must name the file.
    folder.write("a.toml", kMapKey + "# " + std::string(kMaxArenaFileBytes, 'x') + "\n");
    folder.write("m.png", goodMap());
    const Result<Layout> read = readArenaFile(folder.file("a.toml"));
    ASSERT_FALSE(read.isOk());
    EXPECT_NE(
        read.message().find("'" + folder.file("a.toml") + "' is too large"), std::string::npos)
        << read.message();
}

// Compares the fields an arena file carries.
void expectSameLayout(const Layout &read, const Layout &written)
{
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.columns, written.columns);
    EXPECT_EQ(read.rows, written.rows);
    EXPECT_EQ(read.wraps, written.wraps);
    EXPECT_EQ(read.walls, written.walls);
    EXPECT_EQ(read.goals, written.goals);
    EXPECT_EQ(read.homes, written.homes);
    EXPECT_EQ(read.regions, written.regions);
    EXPECT_EQ(read.regionNames, written.regionNames);
}

TEST(ArenaFile, WritesWhatItReadsBack)
{
    // The default world's layout with two homes on the goal block and two on one cell.
    Layout drawn = drawnLayout(67, 67,
        { { 3, 4 }, { 33, 33 }, { 60, 2 }, { 60, 2 }, { 31, 35 }, { 0, 66 }, { 66, 0 }, { 10, 10 },
            { 20, 50 }, { 50, 20 } },
        { 33, 33 });
    // The quote and the backslash test that the written name is escaped and read back whole.
    drawn.name = "today's world, \"drawn\" \\ saved";
    // A closed arena with walls and regions.
    Layout closed;
    closed.name = "bridges";
    closed.columns = 9;
    closed.rows = 5;
    closed.wraps = false;
    closed.walls.assign(closed.cellCount(), 0);
    closed.goals.assign(closed.cellCount(), 0);
    closed.regions.assign(closed.cellCount(), 0);
    // Regions 1, 2 and 3 name "short", "long_2" and "c": two rows of five cells above and below
    // the wall, and the single cell (8, 4).
    closed.regionNames = { "short", "long_2", "c" };
    for (int32_t column = 2; column < 7; ++column)
        closed.walls[closed.indexOf(column, 2)] = 1;
    closed.goals[closed.indexOf(8, 2)] = 1;
    // The repeat of (0, 2) and the order must both survive the round trip.
    closed.homes = { { 0, 2 }, { 0, 1 }, { 0, 2 } };
    for (int32_t column = 2; column < 7; ++column) {
        closed.regions[closed.indexOf(column, 0)] = 1;
        closed.regions[closed.indexOf(column, 4)] = 2;
    }
    closed.regions[closed.indexOf(8, 4)] = 3;

    // Each layout gets its own folder, so the count of two files below covers just arena.toml and
    // the map written beside it as arena.png.
    for (const Layout &layout : { drawn, closed }) {
        const ArenaFolder folder;
        const Outcome written = writeArenaFile(folder.file("arena.toml"), layout);
        ASSERT_TRUE(written.isOk()) << written.message();
        EXPECT_EQ(folder.names().size(), 2u);
        EXPECT_TRUE(fs::exists(folder.file("arena.png")));
        const Result<Layout> read = readArenaFile(folder.file("arena.toml"));
        ASSERT_TRUE(read.isOk()) << read.message();
        expectSameLayout(read.value(), layout);
    }
}

TEST(ArenaFile, WritesNothingForALayoutItRefuses)
{
    // Three layouts to refuse: one without a goal, one with a region name containing spaces, and
    // one whose name holds a line break.
    Layout noGoal = drawnLayout(5, 5, { { 0, 0 } }, { 2, 2 });
    noGoal.goals.assign(noGoal.cellCount(), 0);
    Layout badRegion = drawnLayout(5, 5, { { 0, 0 } }, { 2, 2 });
    badRegion.regions.assign(badRegion.cellCount(), 0);
    badRegion.regionNames = { "not a name" };
    Layout lineBreak = drawnLayout(5, 5, { { 0, 0 } }, { 2, 2 });
    lineBreak.name = "two\nlines";
    for (const Layout &layout : { noGoal, badRegion, lineBreak }) {
        const ArenaFolder folder;
        const Outcome written = writeArenaFile(folder.file("arena.toml"), layout);
        ASSERT_FALSE(written.isOk());
        EXPECT_NE(written.message().find(folder.file("arena.toml")), std::string::npos);
        // A refused layout leaves no file behind, not even the picture.
        EXPECT_TRUE(folder.names().empty());
    }
}

} // namespace
