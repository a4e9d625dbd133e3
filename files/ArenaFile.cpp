/*
 * Reads and writes an arena: a TOML file naming the arena, its map picture, whether it wraps, an
 * optional list of homes and a table of region colours, plus a PNG map with one pixel a cell.
 * readArenaFile parses the TOML, has TextReader check each key into an ArenaText, reads the map
 * from the arena file's folder, turns its pixels into walls, goals, regions and red home pixels
 * with layoutOfMap, and matches any home listing against those pixels. writeArenaFile goes the
 * other way, colouring a map and building the TOML text, and commits both files only after both
 * were written. White, black, red and green belong to free, wall, home and goal cells and no
 * region may use them.
 */
#include "ArenaFile.h"

#include "InputFile.h"
#include "OutputFile.h"
#include "PngFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <toml++/toml.h>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

using Failure = Result<Layout>;

// Colours as 0xRRGGBB with no alpha byte; map pixels are masked to 24 bits before being compared
// with them.
constexpr uint32_t kFree = 0xffffff;
constexpr uint32_t kWall = 0x000000;
constexpr uint32_t kHome = 0xff0000;
constexpr uint32_t kGoal = 0x00ff00;
constexpr std::array<uint32_t, 4> kReservedColors { kFree, kWall, kHome, kGoal };

// Lowercase "#rrggbb" of the low 24 bits; eight characters hold the hash, six digits and the
// terminator, so 0xff8000 gives "#ff8000".
std::string colorText(uint32_t rgb)
{
    std::array<char, 8> text {};
    std::snprintf(text.data(), text.size(), "#%06x", unsigned(rgb & 0xffffff));
    return text.data();
}

std::string cellText(int64_t column, int64_t row)
{
    return "(" + std::to_string(column) + ", " + std::to_string(row) + ")";
}

} // namespace

namespace {

// "#rrggbb", either case.
std::optional<uint32_t> parseColor(std::string_view text)
{
    // Exactly seven characters with a leading hash; "#FF8000" and "#ff8000" both give 0xff8000.
    if (text.size() != 7 || text.front() != '#')
        return std::nullopt;
    uint32_t rgb = 0;
    for (const char c : text.substr(1)) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return std::nullopt;
        // Each hex digit adds four bits, so six digits fill exactly 24 bits.
        rgb = rgb << 4 | digit;
    }
    return rgb;
}

// A plain word for a TOML value's type, for refusals; the types not named here, dates and times,
// take the last case.
const char *typeName(toml::node_type type)
{
    switch (type) {
    case toml::node_type::string:
        return "text";
    case toml::node_type::integer:
        return "a whole number";
    case toml::node_type::floating_point:
        return "a number with a fraction";
    case toml::node_type::boolean:
        return "true or false";
    case toml::node_type::array:
        return "a list";
    case toml::node_type::table:
        return "a table";
    default:
        return "a date or time";
    }
}

// A table's entries in the order the file writes them (toml++ keeps them sorted by name).
std::vector<std::pair<const toml::key *, const toml::node *>> inFileOrder(const toml::table &table)
{
    // Pointers into the table, valid only while the table lives.
    std::vector<std::pair<const toml::key *, const toml::node *>> entries;
    for (const auto &[key, node] : table)
        entries.emplace_back(&key, &node);
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        const toml::source_position &pa = a.first->source().begin;
        const toml::source_position &pb = b.first->source().begin;
        // Sorted by where each key starts, line first and then column.
        return std::tie(pa.line, pa.column) < std::tie(pb.line, pb.column);
    });
    return entries;
}

// What the TOML file says, before the map is read.
struct ArenaText {
    std::string name;
    std::string map;
    bool wraps = false;
    std::optional<std::vector<GridPosition>> homes;
    // Where each listed home is written, for its refusal.
    std::vector<toml::source_position> homePlaces;
    // regionNames and regionColors go together by index, in file order.
    std::vector<std::string> regionNames;
    std::vector<uint32_t> regionColors;
};

// Reads the TOML file's keys, each checked; a refusal is "PATH:LINE:COLUMN: reason".
class TextReader {
public:
    // The path is held by reference, so the string passed in must outlive the reader.
    explicit TextReader(const std::string &path)
        : m_path(path)
    {
    }

    // Every top-level key is checked before any value, so an unknown key is refused in file order
    // even when a known key's value is wrong too.
    std::optional<std::string> read(const toml::table &root, ArenaText &arena) const
    {
        for (const auto &[key, node] : inFileOrder(root)) {
            const std::string_view name = key->str();
            if (name != "name" && name != "map" && name != "wrap" && name != "homes"
                && name != "regions")
                return at(key->source().begin,
                    "unknown key '" + std::string(name)
                        + "'; an arena file has name, map, wrap, homes and [regions]");
        }
        // Name and map are read first, then wrap, homes and regions; regions come last, so their
        // result is returned as it is.
        if (auto problem = readName(root, arena))
            return problem;
        if (auto problem = readMap(root, arena))
            return problem;
        if (const toml::node *wrap = root.get("wrap")) {
            if (!wrap->is_boolean())
                return wrong(*wrap, "wrap", "true or false");
            arena.wraps = wrap->as_boolean()->get();
        }
        if (const toml::node *homes = root.get("homes")) {
            if (auto problem = readHomes(*homes, arena))
                return problem;
        }
        if (const toml::node *regions = root.get("regions"))
            return readRegions(*regions, arena);
        return std::nullopt;
    }

    // Puts "PATH:LINE:COLUMN: " before a reason.
    std::string at(const toml::source_position &where, const std::string &reason) const
    {
        return m_path + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + ": "
            + reason;
    }

private:
    std::string wrong(const toml::node &node, const std::string &key, const char *expected) const
    {
        return at(
            node.source().begin, key + ": expected " + expected + ", not " + typeName(node.type()));
    }

    // Without a name key the file's stem is the name: "arenas/maze.toml" gives "maze".
    std::optional<std::string> readName(const toml::table &root, ArenaText &arena) const
    {
        const toml::node *name = root.get("name");
        if (!name) {
            arena.name = fs::path(m_path).stem().string();
            return std::nullopt;
        }
        if (!name->is_string())
            return wrong(*name, "name", "text");
        arena.name = name->as_string()->get();
        if (hasControlCharacter(arena.name))
            return at(name->source().begin, "name: a control character (such as a line break)");
        return std::nullopt;
    }

    // The map is named relative to the arena file's folder and must stay inside it, so that an
    // arena received from someone else reads no other file of the reader's.
    std::optional<std::string> readMap(const toml::table &root, ArenaText &arena) const
    {
        const toml::node *map = root.get("map");
        // A missing map is refused with the path alone, since there is no key to point at.
        if (!map)
            return m_path + ": no map: the key map names the map picture";
        if (!map->is_string())
            return wrong(*map, "map", "text");
        arena.map = map->as_string()->get();
        const fs::path relative(arena.map);
        if (arena.map.empty())
            return at(map->source().begin, "map: the name is empty");
        // A root name or root directory counts as absolute too, so paths that are partly rooted
        // are refused as well.
        if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
            return at(map->source().begin,
                "map: '" + arena.map
                    + "' is an absolute path; name the picture relative to the arena file's "
                      "folder");
        // A ".." anywhere in the path is refused, even one such as "a/../b" that ends up inside
        // the folder.
        for (const fs::path &part : relative) {
            if (part == "..")
                return at(map->source().begin,
                    "map: '" + arena.map
                        + "' leads out of the arena file's folder ('..'); keep the picture in "
                          "that folder or below it");
        }
        return std::nullopt;
    }

    // The map is not read yet, so each home is checked only against kMaxSide here;
    // checkListedHomes checks it against the map's real size later.
    std::optional<std::string> readHomes(const toml::node &node, ArenaText &arena) const
    {
        const toml::array *list = node.as_array();
        if (!list)
            return wrong(node, "homes", "a list of [column, row] pairs");
        // The count is checked before the entries are read.
        if (list->size() > Layout::kMaxHomes)
            return at(node.source().begin,
                "homes: more than " + std::to_string(Layout::kMaxHomes) + " homes");
        std::vector<GridPosition> homes;
        for (const toml::node &entry : *list) {
            const toml::array *pair = entry.as_array();
            const bool isPair =
                pair && pair->size() == 2 && (*pair)[0].is_integer() && (*pair)[1].is_integer();
            if (!isPair)
                return at(entry.source().begin,
                    "homes: each home is a pair of whole numbers [column, row]");
            const int64_t column = (*pair)[0].as_integer()->get();
            const int64_t row = (*pair)[1].as_integer()->get();
            if (column < 0 || row < 0 || column >= Layout::kMaxSide || row >= Layout::kMaxSide)
                return at(entry.source().begin,
                    "homes: the home " + cellText(column, row) + " lies off any map");
            homes.push_back({ int32_t(column), int32_t(row) });
            // homePlaces gets one entry per accepted home, at the same index as homes.
            arena.homePlaces.push_back(entry.source().begin);
        }
        arena.homes = std::move(homes);
        return std::nullopt;
    }

    // Regions are numbered from 1 in the order the file writes them; layoutOfMap relies on that
    // numbering.
    std::optional<std::string> readRegions(const toml::node &node, ArenaText &arena) const
    {
        const toml::table *regions = node.as_table();
        if (!regions)
            return wrong(node, "regions", "a table of region = \"#rrggbb\"");
        for (const auto &[key, value] : inFileOrder(*regions)) {
            const std::string name(key->str());
            if (!isRegionName(name))
                return at(key->source().begin,
                    "regions: '" + name
                        + "' is not a region name: letters, digits and underscores, starting "
                          "with a letter");
            // Checked before the region is added, so exactly kMaxRegions regions are accepted.
            if (arena.regionNames.size() == Layout::kMaxRegions)
                return at(key->source().begin,
                    "regions: more than " + std::to_string(Layout::kMaxRegions) + " regions");
            const std::optional<uint32_t> color =
                value->is_string() ? parseColor(value->as_string()->get()) : std::nullopt;
            if (!color)
                return at(
                    value->source().begin, "regions: " + name + ": expected a colour \"#rrggbb\"");
            if (std::find(kReservedColors.begin(), kReservedColors.end(), *color)
                != kReservedColors.end())
                return at(value->source().begin,
                    "regions: " + name + ": " + colorText(*color)
                        + " is the colour of free, wall, home or goal cells");
            // A repeated colour is refused, naming the region that took it first.
            const auto same =
                std::find(arena.regionColors.begin(), arena.regionColors.end(), *color);
            if (same != arena.regionColors.end())
                return at(value->source().begin,
                    "regions: " + name + ": " + colorText(*color) + " is already the colour of "
                        + arena.regionNames[size_t(same - arena.regionColors.begin())]);
            arena.regionNames.push_back(name);
            arena.regionColors.push_back(*color);
        }
        return std::nullopt;
    }

    const std::string &m_path;
};

// The cells of the map, one pixel a cell; red pixels collected in reading order. A refusal is
// "MAP: reason".
Failure layoutOfMap(const std::string &mapPath, const DecodedPng &map, const ArenaText &arena,
    std::vector<GridPosition> &redPixels)
{
    Layout layout;
    layout.name = arena.name;
    layout.columns = map.width;
    layout.rows = map.height;
    layout.wraps = arena.wraps;
    // Walls and goals always cover every cell; regions are sized only when regions are named.
    layout.walls.assign(layout.cellCount(), 0);
    layout.goals.assign(layout.cellCount(), 0);
    if (!arena.regionNames.empty())
        layout.regions.assign(layout.cellCount(), 0);
    layout.regionNames = arena.regionNames;
    std::unordered_map<uint32_t, uint8_t> regionOf;
    // Region k of the list gets number k + 1, so 0 stays the number for no region.
    for (size_t k = 0; k < arena.regionColors.size(); ++k)
        regionOf.emplace(arena.regionColors[k], uint8_t(k + 1));
    bool anyWall = false;
    for (size_t i = 0; i < map.pixels.size(); ++i) {
        const uint32_t pixel = map.pixels[i];
        const uint32_t rgb = pixel & 0xffffff;
        // Row-major index: with a width of 10, pixel 23 is (3, 2).
        const int32_t x = int32_t(i % size_t(map.width));
        const int32_t y = int32_t(i / size_t(map.width));
        // Alpha sits in the top byte and must be 0xff.
        if (pixel >> 24 != 0xff)
            return Failure::failure(mapPath + ": the pixel " + cellText(x, y) + " of colour "
                + colorText(rgb) + " is not opaque (alpha " + std::to_string(pixel >> 24)
                + "); every pixel must be opaque");
        if (rgb == kWall) {
            layout.walls[i] = 1;
            anyWall = true;
        } else if (rgb == kGoal) {
            layout.goals[i] = 1;
        } else if (rgb == kHome) {
            redPixels.push_back({ x, y });
        } else if (rgb != kFree) {
            // With no regions named regionOf is empty, so any other colour is refused here and
            // layout.regions, which is then empty, is never written.
            const auto region = regionOf.find(rgb);
            if (region == regionOf.end())
                return Failure::failure(mapPath + ": the pixel " + cellText(x, y)
                    + " has the colour " + colorText(rgb)
                    + ", which is none of white (free), black (wall), red (home), green (goal) "
                      "or a region's colour");
            layout.regions[i] = region->second;
        }
    }
    // A map without a black pixel leaves walls empty.
    if (!anyWall)
        layout.walls.clear();
    return layout;
}

// The listed homes against the map: each on a red or green pixel, every red pixel listed.
std::optional<std::string> checkListedHomes(const TextReader &reader, const std::string &mapPath,
    const Layout &layout, const ArenaText &arena, const std::vector<GridPosition> &redPixels)
{
    // Called only when the arena file lists homes; listed marks, per cell, the cells a listing
    // names.
    std::vector<uint8_t> listed(layout.cellCount(), 0);
    for (size_t i = 0; i < arena.homes->size(); ++i) {
        const GridPosition home = (*arena.homes)[i];
        // Negative positions were refused in readHomes, so only the upper bounds remain to check.
        if (home.column >= layout.columns || home.row >= layout.rows)
            return reader.at(arena.homePlaces[i],
                "homes: the home " + cellText(home.column, home.row) + " lies off the map of "
                    + std::to_string(layout.columns) + " x " + std::to_string(layout.rows)
                    + " pixels");
        const size_t index = layout.indexOf(home.column, home.row);
        // A binary search works because redPixels is in reading order, which is sorted by row then
        // column.
        const bool onRed = std::binary_search(
            redPixels.begin(), redPixels.end(), home, [](GridPosition a, GridPosition b) {
                return std::tie(a.row, a.column) < std::tie(b.row, b.column);
            });
        // A listed home may also lie on a green goal pixel.
        if (!onRed && layout.goals[index] == 0)
            return reader.at(arena.homePlaces[i],
                "homes: the home " + cellText(home.column, home.row)
                    + " is not on a red (home) or green (goal) pixel of " + mapPath);
        listed[index] = 1;
    }
    // The check runs both ways: every red pixel must be named by some listed home.
    for (const GridPosition red : redPixels) {
        if (listed[layout.indexOf(red.column, red.row)] == 0)
            return mapPath + ": the red (home) pixel " + cellText(red.column, red.row)
                + " is missing from the homes listed in the arena file";
    }
    return std::nullopt;
}

} // namespace

Result<Layout> readArenaFile(const std::string &path)
{
    const Result<std::string> text = readInputFile(path, kMaxArenaFileBytes);
    if (!text.isOk())
        return Failure::failure(text.message());
    toml::table root;
    try {
        // toml::parse throws on a syntax error; the refusal gives the position in the same
        // PATH:LINE:COLUMN form as TextReader.
        root = toml::parse(text.value(), path);
    } catch (const toml::parse_error &error) {
        return Failure::failure(path + ":" + std::to_string(error.source().begin.line) + ":"
            + std::to_string(error.source().begin.column) + ": "
            + std::string(error.description()));
    }
    ArenaText arena;
    const TextReader reader(path);
    if (const auto problem = reader.read(root, arena))
        return Failure::failure(*problem);

    // The map's name is joined to the arena file's folder, which readMap keeps it from leaving.
    const std::string mapPath = (fs::path(path).parent_path() / arena.map).string();
    const Result<std::string> mapBytes = readInputFile(mapPath, kMaxArenaMapBytes);
    if (!mapBytes.isOk())
        return Failure::failure(path + ": map: " + mapBytes.message());
    const Result<DecodedPng> map = decodePng(mapBytes.value(), Layout::kMaxSide);
    if (!map.isOk())
        return Failure::failure(mapPath + ": " + map.message());
    std::vector<GridPosition> redPixels;
    Result<Layout> read = layoutOfMap(mapPath, map.value(), arena, redPixels);
    if (!read.isOk())
        return read;
    Layout layout = read.takeValue();
    // With a listing, its order becomes the homes' order; without one, the red pixels in reading
    // order do.
    if (arena.homes) {
        if (const auto problem = checkListedHomes(reader, mapPath, layout, arena, redPixels))
            return Failure::failure(*problem);
        layout.homes = *arena.homes;
    } else {
        if (redPixels.size() > Layout::kMaxHomes)
            return Failure::failure(mapPath + ": more than " + std::to_string(Layout::kMaxHomes)
                + " red (home) pixels");
        layout.homes = std::move(redPixels);
    }
    // The whole layout is checked once more, with the arena file's path in front.
    if (const std::string fault = layoutFault(layout); !fault.empty())
        return Failure::failure(path + ": " + fault);
    return layout;
}

namespace {

// A TOML basic string: quotes and backslashes escaped. Control characters never reach here.
std::string quotedText(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Distinct colours for the regions, none of them a reserved one: a few plain colours first, then
// a spread through the colour cube.
std::vector<uint32_t> regionColors(size_t count)
{
    const std::array<uint32_t, 8> plain { 0x0000ff, 0xffff00, 0xff00ff, 0x00ffff, 0xff8000,
        0x8000ff, 0x808080, 0x008080 };
    std::vector<uint32_t> colors;
    const auto take = [&](uint32_t rgb) {
        const bool reserved =
            std::find(kReservedColors.begin(), kReservedColors.end(), rgb) != kReservedColors.end();
        if (!reserved && std::find(colors.begin(), colors.end(), rgb) == colors.end())
            colors.push_back(rgb);
    };
    for (const uint32_t rgb : plain)
        take(rgb);
    for (uint32_t k = 1; colors.size() < count; ++k)
        take((k * 0x9e3779u) & 0xffffff);
    colors.resize(count);
    return colors;
}

// The map's pixel for each cell; the regions' colours come from `colors`.
RgbImage mapOf(const Layout &layout, const std::vector<uint32_t> &colors)
{
    RgbImage map(layout.columns, layout.rows);
    for (int32_t y = 0; y < layout.rows; ++y) {
        for (int32_t x = 0; x < layout.columns; ++x) {
            const size_t i = layout.indexOf(x, y);
            uint32_t rgb = kFree;
            // A wall wins over a goal, a goal over a region, and any other cell is white.
            if (layout.isWall(x, y))
                rgb = kWall;
            else if (layout.goals[i] != 0)
                rgb = kGoal;
            else if (!layout.regions.empty() && layout.regions[i] != 0)
                rgb = colors[layout.regions[i] - 1u];
            map.setPixel(x, y, 0xff000000u | rgb);
        }
    }
    // Homes last: a home on a goal stays green, and the listing says it is a home.
    for (const GridPosition home : layout.homes) {
        if (!layout.isGoal(home.column, home.row))
            map.setPixel(home.column, home.row, 0xff000000u | kHome);
    }
    return map;
}

// Whether the map's red pixels in reading order give these homes without a listing.
bool homesFollowMap(const Layout &layout, const RgbImage &map)
{
    size_t next = 0;
    for (int32_t y = 0; y < layout.rows; ++y) {
        for (int32_t x = 0; x < layout.columns; ++x) {
            if ((map.pixel(x, y) & 0xffffff) != kHome)
                continue;
            // A red pixel past the last home, or in a different place than the next home, means
            // the map alone would give other homes.
            if (next == layout.homes.size() || !(layout.homes[next] == GridPosition { x, y }))
                return false;
            ++next;
        }
    }
    return next == layout.homes.size();
}

// Eight homes a line, each followed by a comma, which TOML allows after an array's last element;
// ten homes give a line of eight and a line of two.
std::string homesText(const Layout &layout)
{
    // Built by appends: g++ 12 takes "[" + a string for an overlapping copy (-Wrestrict).
    std::string text = "homes = [";
    for (size_t i = 0; i < layout.homes.size(); ++i) {
        text.append(i % 8 == 0 ? "\n    [" : " [");
        text.append(std::to_string(layout.homes[i].column)).append(", ");
        text.append(std::to_string(layout.homes[i].row)).append("],");
    }
    return text.append("\n]\n");
}

} // namespace

// The layout and its name are checked first, so a refused layout writes neither file.
Outcome writeArenaFile(const std::string &path, const Layout &layout)
{
    const auto refused = [&](const std::string &reason) {
        return Outcome::failure("cannot write the arena '" + path + "': " + reason);
    };
    if (const std::string fault = layoutFault(layout); !fault.empty())
        return refused(fault);
    if (const std::string fault = layoutNameFault(layout); !fault.empty())
        return refused(fault);
    const fs::path tomlPath(path);
    // The map is named after the TOML file's stem and placed next to it: "arenas/maze.toml" writes
    // "arenas/maze.png".
    const std::string mapName = tomlPath.stem().string() + ".png";
    if (tomlPath.stem().empty() || hasControlCharacter(mapName))
        return refused("the map's name would be '" + mapName + "'");
    // Colours are given by region index, the same order [regions] lists them in, so reading the
    // file back numbers each region as before.
    const std::vector<uint32_t> colors = regionColors(layout.regionNames.size());
    const RgbImage map = mapOf(layout, colors);
    Result<std::string> png = encodePng(map);
    if (!png.isOk())
        return refused(png.message());

    std::string text = "name = " + quotedText(layout.name) + "\nmap = " + quotedText(mapName)
        + "\nwrap = " + (layout.wraps ? "true" : "false") + "\n";
    std::string regions;
    if (!layout.regionNames.empty()) {
        regions = "\n[regions]\n";
        for (size_t k = 0; k < layout.regionNames.size(); ++k)
            regions += layout.regionNames[k] + " = \"" + colorText(colors[k]) + "\"\n";
    }
    const std::string homes = homesText(layout);
    // The listing is left out when it would make the text too large for readArenaFile, which is
    // allowed only when the map's red pixels alone give the same homes.
    if (text.size() + homes.size() + regions.size() <= kMaxArenaFileBytes)
        text += homes;
    else if (!homesFollowMap(layout, map))
        return refused("its " + std::to_string(layout.homes.size())
            + " homes are too many to list in an arena file");
    text += regions;

    // The TOML file is at index 0 and the map at index 1; the paths are checked before either file
    // is opened.
    std::vector<OutputFile> files;
    files.emplace_back(std::string(), path);
    files.emplace_back(std::string(), (tomlPath.parent_path() / mapName).string());
    Outcome written = checkOutputPaths(files);
    // Stops at the first failed open or write, leaving that failure as the result.
    for (size_t i = 0; i < files.size() && written.isOk(); ++i) {
        written = files[i].open();
        if (written.isOk())
            written = files[i].write(i == 0 ? std::string_view(text) : png.value());
    }
    // Commits only when both files were written.
    if (written.isOk())
        written = commitOutputs(files);
    return written;
}
