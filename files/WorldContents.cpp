#include "WorldContents.h"

#include "Layout.h"
#include "PictureLayers.h"
#include "RandomGenerator.h"
#include "TextConversion.h"
#include "World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// PNG's way: a byte above 127 and a line ending of each kind, so that a file that went through a
// text-mode copy no longer matches, and a text file never does.
constexpr std::string_view kSignature { "\x89Trelvane world\r\n\x1a\n", 20 };
static_assert(kWorldHeaderBytes == kSignature.size() + 4 + 8 + 8);
// The window saves 19 controls with texts of a few characters; room for a later window's more.
constexpr uint64_t kMaxControls = 64;
constexpr uint64_t kMaxControlTextBytes = 256;
constexpr size_t kChartItemBytes = 1 + 4 * 8 + 3 + 4 + 4;
// An agent at its largest: fourteen numbers, the flag, eight view cells and eight shares.
constexpr uint64_t kMostAgentBytes = 14 * 4 + 1 + 1 + 8 * 8 + 1 + 8 * 8;

using Failure = Result<SavedWorld>;

struct SavedControl {
    std::string name;
    int32_t position = 0;
    std::string text;
};

void writeParameters(ByteWriter &writer, const ParameterValues &values)
{
    for (const int32_t value : { values.cellSize, values.agentCount, values.angleThreshold,
             values.wiggleThreshold, values.markStrength, values.evaporationPercent,
             values.sniffThreshold, values.visibilityThreshold, values.selectionMode })
        writer.put(value);
    writer.put(values.agentsKnowCenter);
    writer.put(values.diffuseOn);
}

void readParameters(ByteReader &reader, ParameterValues &values)
{
    for (int32_t *value : { &values.cellSize, &values.agentCount, &values.angleThreshold,
             &values.wiggleThreshold, &values.markStrength, &values.evaporationPercent,
             &values.sniffThreshold, &values.visibilityThreshold, &values.selectionMode })
        *value = reader.get<int32_t>();
    values.agentsKnowCenter = reader.get<bool>();
    values.diffuseOn = reader.get<bool>();
}

// The values the batch runner and the window can hold; a saved world with others is damaged.
bool isWithinLimits(const ParameterValues &values)
{
    const auto within = [](int32_t value, int32_t low, int32_t high) {
        return value >= low && value <= high;
    };
    return within(values.cellSize, Limits::kMinCellSize, Limits::kMaxCellSize)
        && values.agentCount <= Limits::kMaxAgentCount
        && within(values.angleThreshold, 0, Limits::kMaxAngle)
        && within(values.wiggleThreshold, 0, Limits::kMaxAngle)
        && within(values.markStrength, 0, Limits::kMaxMarkStrength)
        && within(values.evaporationPercent, 0, 100)
        && within(values.sniffThreshold, 0, Limits::kMaxSniffThreshold)
        && within(values.visibilityThreshold, 0, Limits::kMaxVisibilityThreshold)
        && within(values.selectionMode, 1, 2);
}

// The window's controls by name, as a saved world keeps them: the scroll bars' positions, the
// check boxes and radio buttons, the setup fields and the read-outs, numbers in the C locale's
// form. Made from the parameters alone, so that a world saved by the batch runner carries the
// same controls as one saved by the window, and a window that restores only controls (as the
// first with saved worlds did) still runs on with the world's parameters.
std::vector<SavedControl> controlsOf(const ParameterValues &values, int64_t stepCount)
{
    const auto number = [](int64_t value) { return std::to_string(value); };
    const auto real = [](double value) { return formatReal(value, '.'); };
    const double evaporationRate = double(Extended(values.evaporationPercent) / 100);
    return {
        { "TrB_thresh", values.angleThreshold, {} },
        { "SB_wiggle", values.wiggleThreshold, {} },
        { "SB_strenght", values.markStrength, {} },
        { "SB_evapo", values.evaporationPercent, {} },
        { "SB_sniff", values.sniffThreshold, {} },
        { "SB_visible", values.visibilityThreshold, {} },
        { "CB_diffuse", values.diffuseOn ? 1 : 0, {} },
        { "CB_mCent", values.agentsKnowCenter ? 1 : 0, {} },
        { "rb_rulette", values.selectionMode == 1 ? 1 : 0, {} },
        { "rb_hill", values.selectionMode == 2 ? 1 : 0, {} },
        { "Edit_anzAg", 0, number(values.agentCount) },
        { "Edit_size", 0, number(values.cellSize) },
        { "Lbl_B", 0, number(values.angleThreshold) + " Grad" },
        { "Lbl_wiggle", 0, number(values.wiggleThreshold) + " Grad" },
        { "Lbl_strenght", 0, number(values.markStrength) },
        { "Lbl_evapo", 0, real(evaporationRate) },
        { "Lbl_sniff", 0, real(values.sniffThreshold) },
        { "Lbl_visible", 0, real(values.visibilityThreshold) },
        { "lbl_Steps", 0, number(stepCount) },
    };
}

// The controls that the simulation reads back, with the ranges of what they can hold. A
// read-out's text is read as the window reads it; the rate may have been written with either
// decimal separator, since the window once wrote the user's.
std::optional<std::string> checkControl(const SavedControl &control)
{
    struct Range {
        const char *name;
        int32_t low;
        int32_t high;
    };
    static const Range kPositions[] = { { "TrB_thresh", 0, Limits::kMaxAngle },
        { "SB_wiggle", 0, Limits::kMaxAngle }, { "SB_strenght", 0, Limits::kMaxMarkStrength },
        { "SB_evapo", 0, 100 }, { "SB_sniff", 0, Limits::kMaxSniffThreshold },
        { "SB_visible", 0, Limits::kMaxVisibilityThreshold }, { "CB_diffuse", 0, 1 },
        { "CB_mCent", 0, 1 }, { "rb_rulette", 0, 1 }, { "rb_hill", 0, 1 } };
    static const Range kWholeTexts[] = { { "Lbl_strenght", 0, Limits::kMaxMarkStrength },
        { "Lbl_sniff", 0, Limits::kMaxSniffThreshold },
        { "Lbl_visible", 0, Limits::kMaxVisibilityThreshold } };
    const std::string outside = "its control " + control.name + " holds what it cannot hold";
    for (const Range &range : kPositions) {
        if (control.name == range.name
            && (control.position < range.low || control.position > range.high))
            return outside;
    }
    for (const Range &range : kWholeTexts) {
        if (control.name != range.name)
            continue;
        const Result<int32_t> value = parseInteger(control.text);
        if (!value.isOk() || value.value() < range.low || value.value() > range.high)
            return outside;
    }
    if (control.name == "Lbl_evapo") {
        Result<Extended> rate = parseReal(control.text, '.');
        if (!rate.isOk())
            rate = parseReal(control.text, ',');
        if (!rate.isOk() || !(rate.value() >= 0 && rate.value() <= 1))
            return outside;
    }
    return std::nullopt;
}

std::optional<std::string> readControls(ByteReader &reader)
{
    const auto controls = reader.get<uint64_t>();
    if (controls > kMaxControls)
        return "it has more controls than a window has";
    for (uint64_t i = 0; i < controls; ++i) {
        SavedControl control;
        for (std::string *text : { &control.name, &control.text }) {
            const auto size = reader.get<uint64_t>();
            if (size > kMaxControlTextBytes)
                return "a control's name or text is too long";
            if (!reader.has(size))
                return "it ends inside its controls";
            text->resize(size_t(size));
            reader.getAll(text->data(), text->size());
            if (text == &control.name)
                control.position = reader.get<int32_t>();
        }
        if (reader.isShort())
            return "it ends inside its controls";
        if (const auto fault = checkControl(control))
            return fault;
    }
    return std::nullopt;
}

// Three bytes: red, green, blue.
void writeColor(ByteWriter &writer, Rgb color)
{
    for (const uint8_t channel : { color.red, color.green, color.blue })
        writer.put(channel);
}

Rgb readColor(ByteReader &reader)
{
    Rgb color;
    for (uint8_t *channel : { &color.red, &color.green, &color.blue })
        *channel = reader.get<uint8_t>();
    return color;
}

void writeChart(ByteWriter &writer, const ChartState::Contents &chart)
{
    for (const ChartState::Range range : chart.ranges) {
        writer.put(range.low);
        writer.put(range.high);
    }
    writer.put(chart.dataLayer);
    writeColor(writer, chart.dataColor);
    writer.put(uint64_t(chart.items.size()));
    for (const ChartState::Item &item : chart.items) {
        writer.put(item.kind == ChartState::Item::Kind::PenMove);
        for (const double value : { item.x1, item.y1, item.x2, item.y2 })
            writer.put(value);
        writeColor(writer, item.color);
        writer.put(item.layer);
        writer.put(item.lineWidth);
    }
}

std::optional<std::string> readChart(ByteReader &reader, ChartState::Contents &chart)
{
    for (ChartState::Range &range : chart.ranges) {
        range.low = reader.get<double>();
        range.high = reader.get<double>();
    }
    chart.dataLayer = reader.get<int32_t>();
    chart.dataColor = readColor(reader);
    const auto items = reader.get<uint64_t>();
    // The chart starts afresh every 999 steps: a pen move and 999 segments at most.
    if (items > ChartState::kAllocSize)
        return "its chart has more lines than a chart draws";
    if (!reader.hasItems(items, kChartItemBytes))
        return "it ends inside its chart";
    const auto isLayer = [](int32_t layer) { return layer >= 1 && layer <= 2; };
    bool isDrawable = isLayer(chart.dataLayer);
    for (const ChartState::Range range : chart.ranges)
        isDrawable = isDrawable && std::isfinite(range.low) && std::isfinite(range.high);
    chart.items.resize(size_t(items));
    for (ChartState::Item &item : chart.items) {
        item.kind =
            reader.get<bool>() ? ChartState::Item::Kind::PenMove : ChartState::Item::Kind::Segment;
        for (double *value : { &item.x1, &item.y1, &item.x2, &item.y2 }) {
            *value = reader.get<double>();
            isDrawable = isDrawable && std::isfinite(*value);
        }
        item.color = readColor(reader);
        item.layer = reader.get<int32_t>();
        item.lineWidth = reader.get<int32_t>();
        isDrawable = isDrawable && isLayer(item.layer) && item.lineWidth == 1;
    }
    if (!isDrawable)
        return "its chart holds a line that no step draws";
    return std::nullopt;
}

void writeImage(ByteWriter &writer, const RgbImage &image)
{
    writer.put(int32_t(image.width()));
    writer.put(int32_t(image.height()));
    for (int32_t y = 0; y < image.height(); ++y)
        writer.putAll(image.line(y), size_t(image.width()));
}

std::optional<std::string> readImage(ByteReader &reader, PanelSize panel, RgbImage &image)
{
    const auto width = reader.get<int32_t>();
    const auto height = reader.get<int32_t>();
    if (width != panel.width || height != panel.height)
        return "its picture is not of the drawing area's size";
    if (!reader.has(uint64_t(width) * uint64_t(height) * 4))
        return "it ends inside its picture";
    image = RgbImage(width, height);
    for (int32_t y = 0; y < height; ++y) {
        RgbImage::Pixel *line = image.line(y);
        reader.getAll(line, size_t(width));
        // Every pixel opaque, as the layers' are.
        for (int32_t x = 0; x < width; ++x)
            line[x] |= 0xff000000u;
    }
    return std::nullopt;
}

// An arena's name comes from its file, which holds at most 1 MiB; a region's name is a column
// name of the measures.
constexpr uint64_t kMaxArenaNameBytes = uint64_t(1) << 20;
constexpr uint64_t kMaxRegionNameBytes = 1024;

// The most bytes an arena takes: its name, sizes and wrap, three cell arrays with their flags,
// the homes and the region names.
uint64_t maxArenaBytes()
{
    const uint64_t cells = uint64_t(Layout::kMaxSide) * uint64_t(Layout::kMaxSide);
    return 8 + kMaxArenaNameBytes + 4 + 4 + 1 + 3 * (1 + cells) + 8 + Layout::kMaxHomes * 8 + 8
        + Layout::kMaxRegions * (8 + kMaxRegionNameBytes);
}

// A cell array that may be empty: a flag, then a byte a cell.
void writeCellBytes(ByteWriter &writer, const std::vector<uint8_t> &bytes)
{
    writer.put(!bytes.empty());
    writer.putAll(bytes.data(), bytes.size());
}

std::optional<std::string> readCellBytes(
    ByteReader &reader, size_t cells, std::vector<uint8_t> &bytes)
{
    if (!reader.has(cells))
        return "it ends inside its arena";
    bytes.resize(cells);
    reader.getAll(bytes.data(), cells);
    return std::nullopt;
}

void writeArena(ByteWriter &writer, const Layout &arena)
{
    writer.putText(arena.name);
    writer.put(arena.columns);
    writer.put(arena.rows);
    writer.put(arena.wraps);
    writeCellBytes(writer, arena.walls);
    writer.putAll(arena.goals.data(), arena.goals.size());
    writer.put(uint64_t(arena.homes.size()));
    for (const GridPosition home : arena.homes) {
        writer.put(home.column);
        writer.put(home.row);
    }
    writer.put(uint64_t(arena.regionNames.size()));
    for (const std::string &name : arena.regionNames)
        writer.putText(name);
    writeCellBytes(writer, arena.regions);
}

std::optional<std::string> readText(ByteReader &reader, uint64_t maxBytes, std::string &text)
{
    const auto size = reader.get<uint64_t>();
    if (size > maxBytes || !reader.has(size))
        return "its arena has a name longer than it holds";
    text.resize(size_t(size));
    reader.getAll(text.data(), text.size());
    return std::nullopt;
}

// Every value is checked before it sizes anything: the sizes against the largest arena, the
// counts against what the contents still hold, and the whole by layoutFault.
Result<Layout> readArena(ByteReader &reader)
{
    using Refusal = Result<Layout>;
    Layout arena;
    if (const auto fault = readText(reader, kMaxArenaNameBytes, arena.name))
        return Refusal::failure(*fault);
    arena.columns = reader.get<int32_t>();
    arena.rows = reader.get<int32_t>();
    arena.wraps = reader.get<bool>();
    if (arena.columns < 1 || arena.rows < 1 || arena.columns > Layout::kMaxSide
        || arena.rows > Layout::kMaxSide)
        return Refusal::failure("its arena's size is outside 1 x 1 to 4096 x 4096");
    const size_t cells = arena.cellCount();
    const auto flags = [](const std::vector<uint8_t> &bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t flag) { return flag <= 1; });
    };
    if (reader.get<bool>()) {
        if (const auto fault = readCellBytes(reader, cells, arena.walls))
            return Refusal::failure(*fault);
    }
    if (const auto fault = readCellBytes(reader, cells, arena.goals))
        return Refusal::failure(*fault);
    if (!flags(arena.walls) || !flags(arena.goals))
        return Refusal::failure("its arena's wall or goal flag is neither 0 nor 1");
    const auto homes = reader.get<uint64_t>();
    if (homes > Layout::kMaxHomes || !reader.hasItems(homes, 8))
        return Refusal::failure("its arena has more homes than it holds");
    arena.homes.resize(size_t(homes));
    for (GridPosition &home : arena.homes) {
        home.column = reader.get<int32_t>();
        home.row = reader.get<int32_t>();
    }
    const auto regions = reader.get<uint64_t>();
    if (regions > Layout::kMaxRegions)
        return Refusal::failure("its arena has more regions than an arena holds");
    arena.regionNames.resize(size_t(regions));
    for (std::string &name : arena.regionNames) {
        if (const auto fault = readText(reader, kMaxRegionNameBytes, name))
            return Refusal::failure(*fault);
    }
    if (reader.get<bool>()) {
        if (const auto fault = readCellBytes(reader, cells, arena.regions))
            return Refusal::failure(*fault);
    }
    if (reader.isShort())
        return Refusal::failure("it ends inside its arena");
    if (reader.isMalformed())
        return Refusal::failure("a flag is neither 0 nor 1");
    if (const std::string fault = layoutFault(arena); !fault.empty())
        return Refusal::failure("its arena cannot run: " + fault);
    if (const std::string fault = layoutNameFault(arena); !fault.empty())
        return Refusal::failure("its arena has a name that no arena carries: " + fault);
    return arena;
}

} // namespace

uint32_t worldFormatVersionOf(const SavedWorld &world)
{
    return world.world.arena ? kFirstArenaFormatVersion : 1;
}

// The most that a world's contents can take unpacked on a drawing area of this size: the
// smallest cells, a million agents at their largest, a full chart and ten million counts. A
// file that claims more is damaged, and no more than its claim is ever unpacked.
uint64_t maxWorldContentBytes(PanelSize panel, uint32_t version)
{
    if (version >= kFirstArenaFormatVersion) {
        // The arena, and the world's cells and pictures at their largest.
        const PanelSize largest { std::max(panel.width, kMaxArenaPanelSide),
            std::max(panel.height, kMaxArenaPanelSide) };
        return 1 + maxArenaBytes() + maxWorldContentBytes(largest, 1);
    }
    const GridPosition grid = World::gridSizeOf(panel, Limits::kMinCellSize);
    const uint64_t cells = uint64_t(grid.column) * uint64_t(grid.row);
    const uint64_t pixels = uint64_t(panel.width) * uint64_t(panel.height);
    const uint64_t parameters = 1 + 8 + 8 + 8 + 9 * 4 + 2;
    const uint64_t controls =
        8 + kMaxControls * (8 + kMaxControlTextBytes + 4 + 8 + kMaxControlTextBytes);
    const uint64_t state =
        4 + 8 + 8 + 4 + cells * 18 + 8 + uint64_t(Limits::kMaxAgentCount) * kMostAgentBytes;
    const uint64_t chart = 4 * 16 + 4 + 3 + 8 + ChartState::kAllocSize * kChartItemBytes;
    const uint64_t pictures = 2 * (8 + pixels * 4);
    const uint64_t counts = 8 + 1 + 8 + uint64_t(CountHistory::kMaxSteps) * 4;
    return parameters + controls + state + chart + pictures + counts;
}

std::string worldContentsOf(const SavedWorld &world)
{
    ByteWriter writer;
    writer.put(world.seed.has_value());
    writer.put(world.seed.value_or(0));
    writer.put(world.reseedCount);
    writer.put(world.randomState);
    writeParameters(writer, world.parameters);
    const std::vector<SavedControl> controls = controlsOf(world.parameters, world.world.stepCount);
    writer.put(uint64_t(controls.size()));
    for (const SavedControl &control : controls) {
        writer.putText(control.name);
        writer.put(control.position);
        writer.putText(control.text);
    }
    if (worldFormatVersionOf(world) >= kFirstArenaFormatVersion) {
        writer.put(world.world.arena.has_value());
        if (world.world.arena)
            writeArena(writer, *world.world.arena);
    }
    writeWorldState(writer, world.world);
    writeChart(writer, world.chart);
    writeImage(writer, world.cellLayer);
    writeImage(writer, world.agentLayer);
    writer.put(world.firstCountStep);
    writer.put(world.hasDroppedCounts);
    writer.put(uint64_t(world.counts.size()));
    writer.putAll(world.counts.data(), world.counts.size());
    return writer.take();
}

Result<SavedWorld> readWorldContents(std::string_view contents, PanelSize panel, uint32_t version)
{
    ByteReader reader(contents);
    SavedWorld world;
    if (reader.get<bool>())
        world.seed = reader.get<uint64_t>();
    else
        reader.get<uint64_t>();
    world.reseedCount = reader.get<uint64_t>();
    world.randomState = reader.get<uint64_t>();
    readParameters(reader, world.parameters);
    if (!isWithinLimits(world.parameters))
        return Result<SavedWorld>::failure("a parameter is out of its range");
    // The parameters are the record that both programs go on with; the controls are checked
    // but not used, since they follow from the parameters.
    if (const auto fault = readControls(reader))
        return Result<SavedWorld>::failure(*fault);
    std::optional<Layout> arena;
    if (version >= kFirstArenaFormatVersion && reader.get<bool>()) {
        Result<Layout> read = readArena(reader);
        if (!read.isOk())
            return Result<SavedWorld>::failure(read.message());
        arena = read.takeValue();
    }
    Result<WorldState> state = readWorldState(reader, panel, arena);
    if (!state.isOk())
        return Result<SavedWorld>::failure(state.message());
    world.world = state.takeValue();
    if (arena) {
        panel = arenaPanelOf(*arena, world.world.cellSize);
        if (panel.width > kMaxArenaPanelSide || panel.height > kMaxArenaPanelSide)
            return Result<SavedWorld>::failure("its arena's picture is larger than "
                + std::to_string(kMaxArenaPanelSide) + " x " + std::to_string(kMaxArenaPanelSide)
                + " pixels");
    }
    if (const auto fault = readChart(reader, world.chart))
        return Result<SavedWorld>::failure(*fault);
    for (RgbImage *layer : { &world.cellLayer, &world.agentLayer }) {
        if (const auto fault = readImage(reader, panel, *layer))
            return Result<SavedWorld>::failure(*fault);
    }
    world.firstCountStep = reader.get<int64_t>();
    world.hasDroppedCounts = reader.get<bool>();
    const auto counts = reader.get<uint64_t>();
    if (counts > uint64_t(CountHistory::kMaxSteps) || !reader.hasItems(counts, 4))
        return Result<SavedWorld>::failure("it ends inside its counts");
    world.counts.resize(size_t(counts));
    reader.getAll(world.counts.data(), world.counts.size());
    // Subtracted, not added: a first step near the largest number would overflow the sum.
    if (world.firstCountStep < 0 || world.firstCountStep > world.world.stepCount
        || uint64_t(world.world.stepCount - world.firstCountStep) != counts)
        return Result<SavedWorld>::failure("its counts do not end at its step");
    if (reader.isShort())
        return Result<SavedWorld>::failure("its contents end early");
    if (reader.isMalformed())
        return Result<SavedWorld>::failure("a flag is neither 0 nor 1");
    if (reader.remaining() != 0)
        return Result<SavedWorld>::failure("its contents go on past their end");
    return world;
}

SavedWorld captureWorld(World &world, const RandomGenerator &random, const ChartState &chart,
    const PictureLayers &layers, const CountHistory &counts)
{
    SavedWorld saved;
    // First, since it paints the cells that hidden steps left waiting.
    saved.world = world.captureState();
    saved.randomState = random.state();
    saved.chart = chart.contents();
    saved.cellLayer = layers.cellImage();
    saved.agentLayer = layers.agentImage();
    saved.firstCountStep = counts.firstStep();
    saved.hasDroppedCounts = counts.hasDropped();
    saved.counts = counts.inOrder();
    return saved;
}

void restoreWorld(SavedWorld &saved, World &world, RandomGenerator &random, ChartState &chart,
    PictureLayers &layers, CountHistory &counts)
{
    world.restoreState(std::move(saved.world));
    random.setState(saved.randomState);
    chart.restore(std::move(saved.chart));
    layers.restore(saved.cellLayer, saved.agentLayer);
    counts.restore(saved.firstCountStep, saved.hasDroppedCounts, std::move(saved.counts));
}

std::string worldFileHeader(uint64_t contentBytes, uint64_t packedBytes, uint32_t version)
{
    ByteWriter writer;
    writer.put(version);
    writer.put(contentBytes);
    writer.put(packedBytes);
    std::string bytes(kSignature);
    bytes += writer.bytes();
    return bytes;
}

Result<WorldFileParts> splitWorldFile(
    std::string_view bytes, PanelSize panel, uint64_t maxFileBytes)
{
    using Refusal = Result<WorldFileParts>;
    if (bytes.empty())
        return Refusal::failure("is empty, not a Trelvane world file");
    // A file that stops inside the signature may be a world file cut short.
    if (bytes.substr(0, kSignature.size()) != kSignature.substr(0, bytes.size()))
        return Refusal::failure("is not a Trelvane world file");
    if (bytes.size() < kWorldHeaderBytes)
        return Refusal::failure("is truncated");
    ByteReader header(bytes.substr(kSignature.size()));
    const auto version = header.get<uint32_t>();
    const auto unpackedSize = header.get<uint64_t>();
    const auto packedSize = header.get<uint64_t>();
    if (version > kWorldFormatVersion)
        return Refusal::failure("was saved by a newer Trelvane (world format "
            + std::to_string(version) + "; this one reads format "
            + std::to_string(kWorldFormatVersion) + ")");
    if (version == 0)
        return Refusal::failure("is damaged: its format version is 0");
    const size_t available = bytes.size() - kWorldHeaderBytes;
    if (packedSize > maxFileBytes || unpackedSize > maxWorldContentBytes(panel, version))
        return Refusal::failure("is damaged: it claims a size no world has");
    if (available < packedSize + kWorldChecksumBytes)
        return Refusal::failure("is truncated");
    if (available > packedSize + kWorldChecksumBytes)
        return Refusal::failure("is damaged: it goes on past its end");
    WorldFileParts parts;
    parts.signedPart = bytes.substr(0, kWorldHeaderBytes + size_t(packedSize));
    parts.checksum = bytes.substr(parts.signedPart.size());
    parts.contentBytes = unpackedSize;
    parts.version = version;
    return parts;
}

Result<std::string_view> packedStreamOf(const WorldFileParts &parts)
{
    // The packed contents begin with their unpacked size, big-endian; it must be the one the
    // header gives, which is within bounds, before anything is unpacked.
    const std::string_view packedContents = parts.signedPart.substr(kWorldHeaderBytes);
    uint64_t claimed = 0;
    for (size_t i = 0; i < 4 && i < packedContents.size(); ++i)
        claimed = (claimed << 8) | uint8_t(packedContents[i]);
    if (packedContents.size() < 4 || claimed != parts.contentBytes)
        return Result<std::string_view>::failure("is damaged: its contents do not unpack");
    return packedContents.substr(4);
}
