// The engine as the page calls it: one world with its parameters, generator, picture layers and
// chart, as the batch runner keeps them, behind plain C functions that JavaScript reaches.
#include "ChartState.h"
#include "CountHistory.h"
#include "Parameters.h"
#include "PictureLayers.h"
#include "RandomGenerator.h"
#include "StateText.h"
#include "World.h"
#include "WorldContents.h"

#include <cerrno>
#include <cstdlib>
#include <emscripten/emscripten.h>
#include <memory>
#include <optional>
#include <string>

namespace {

const PanelSize kPanel;

// The parameters in the order the page names them (web/engine.js keeps the same list).
enum class Parameter {
    CellSize,
    Agents,
    KnowsCenter,
    Angle,
    Wiggle,
    Strength,
    EvaporationPercent,
    Sniff,
    Visibility,
    Selection,
    Diffuse,
};

class PageWorld {
public:
    PageWorld()
        // A world set up from seed S reseeds with S + 1, S + 2, ..., as trelvane-batch's does; a
        // loaded world without a seed, from 0 on, as there.
        : m_random([this] { return m_seed.value_or(0) + ++m_reseeds; })
        , m_layers(kPanel.width, kPanel.height)
        , m_world(kPanel, m_parameters, m_layers, m_chart, m_random)
    {
    }

    FixedParameterSource &parameters() { return m_parameters; }
    World &world() { return m_world; }
    ChartState &chart() { return m_chart; }

    Outcome setup(uint64_t seed)
    {
        m_seed = seed;
        m_reseeds = 0;
        m_random.seed(seed);
        m_world.Teardown();
        m_counts.reset();
        return m_world.Setup();
    }
    // Only the last step of a run is drawn when asked: the others leave the same world, and the
    // same picture once a drawn step follows.
    Outcome run(int32_t steps, bool isLastShown)
    {
        for (int32_t step = 0; step < steps; ++step) {
            const bool shown = isLastShown && step + 1 == steps;
            if (!m_world.exists())
                return Outcome::failure("There is no world to run.");
            const Outcome stepped =
                m_world.DoStep(shown ? StepPicture::Shown : StepPicture::Hidden);
            if (!stepped.isOk())
                return stepped;
            m_counts.add(m_world.lastMarkedCellCount());
        }
        return Outcome::ok();
    }
    // The world as a saved world keeps it, and back, as trelvane-batch saves and loads it.
    SavedWorld saved()
    {
        SavedWorld saved = captureWorld(m_world, m_random, m_chart, m_layers, m_counts);
        saved.seed = m_seed;
        saved.reseedCount = m_reseeds;
        saved.parameters = m_parameters.values;
        return saved;
    }
    void restore(SavedWorld saved)
    {
        m_seed = saved.seed;
        m_reseeds = saved.reseedCount;
        m_parameters.values = saved.parameters;
        restoreWorld(saved, m_world, m_random, m_chart, m_layers, m_counts);
    }
    std::optional<uint64_t> seed() const { return m_seed; }

    const RgbImage &picture()
    {
        if (m_layers.exist())
            m_layers.composeInto(m_picture);
        else
            m_picture = RgbImage(kPanel.width, kPanel.height);
        return m_picture;
    }

    // The chart's data as the window exports it: every step's count since the setup.
    std::string countsCsv() const
    {
        std::string csv;
        if (m_counts.hasDropped())
            csv += "# only the latest " + std::to_string(m_counts.size())
                + " steps are kept; the steps before step " + std::to_string(m_counts.firstStep())
                + " were dropped\n";
        csv += "step,count\n";
        for (int64_t index = 0; index < m_counts.size(); ++index)
            csv += std::to_string(m_counts.firstStep() + index) + ','
                + std::to_string(m_counts.at(index)) + '\n';
        return csv;
    }

private:
    std::optional<uint64_t> m_seed;
    CountHistory m_counts;
    uint64_t m_reseeds = 0;
    FixedParameterSource m_parameters;
    RandomGenerator m_random;
    PictureLayers m_layers;
    ChartState m_chart;
    World m_world;
    RgbImage m_picture;
};

PageWorld &page()
{
    static PageWorld world;
    return world;
}

std::string &message()
{
    static std::string text;
    return text;
}

int32_t report(const Outcome &outcome)
{
    message() = outcome.isOk() ? std::string() : outcome.message();
    return outcome.isOk() ? 0 : 1;
}

// A world file's bytes, or the contents unpacked from them, that the page puts in for the engine
// to read.
std::string &worldBuffer()
{
    static std::string bytes;
    return bytes;
}

WorldFileParts &worldParts()
{
    static WorldFileParts parts;
    return parts;
}

// The largest world file, as the desktop reckons it: zlib's bound on a stream of the largest
// contents (compressBound), after their size in front.
uint64_t maxWorldFileBytes()
{
    const uint64_t contents = maxWorldContentBytes(kPanel);
    const uint64_t stream = contents + (contents >> 12) + (contents >> 14) + (contents >> 25) + 13;
    return kWorldHeaderBytes + 4 + stream + kWorldChecksumBytes;
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void tvSetParameter(int32_t which, int32_t value)
{
    ParameterValues &values = page().parameters().values;
    switch (Parameter(which)) {
    case Parameter::CellSize:
        values.cellSize = value;
        break;
    case Parameter::Agents:
        values.agentCount = value;
        break;
    case Parameter::KnowsCenter:
        values.agentsKnowCenter = value != 0;
        break;
    case Parameter::Angle:
        values.angleThreshold = value;
        break;
    case Parameter::Wiggle:
        values.wiggleThreshold = value;
        break;
    case Parameter::Strength:
        values.markStrength = value;
        break;
    case Parameter::EvaporationPercent:
        values.evaporationPercent = value;
        break;
    case Parameter::Sniff:
        values.sniffThreshold = value;
        break;
    case Parameter::Visibility:
        values.visibilityThreshold = value;
        break;
    case Parameter::Selection:
        values.selectionMode = value;
        break;
    case Parameter::Diffuse:
        values.diffuseOn = value != 0;
        break;
    }
}

// The seed as decimal text, 0 to 2^64 - 1, which a JavaScript number cannot hold exactly.
EMSCRIPTEN_KEEPALIVE int32_t tvSetup(const char *seedText)
{
    errno = 0;
    char *end = nullptr;
    const unsigned long long seed = std::strtoull(seedText, &end, 10);
    if (errno != 0 || end == seedText || *end != '\0' || seedText[0] == '-')
        return report(Outcome::failure(std::string("'") + seedText
            + "' is not a whole number from 0 to 18446744073709551615"));
    return report(page().setup(seed));
}

EMSCRIPTEN_KEEPALIVE int32_t tvRun(int32_t steps, int32_t isLastShown)
{
    return report(page().run(steps, isLastShown != 0));
}

EMSCRIPTEN_KEEPALIVE const char *tvMessage()
{
    return message().c_str();
}

// Step numbers stay below 2^53 for centuries of running, so a double holds them exactly.
EMSCRIPTEN_KEEPALIVE double tvStepCount()
{
    return double(page().world().StepCount);
}

// The count that the chart plotted last; none before the first step.
EMSCRIPTEN_KEEPALIVE int32_t tvLastCount()
{
    const World &world = page().world();
    return world.StepCount > 0 ? world.lastMarkedCellCount() : -1;
}

EMSCRIPTEN_KEEPALIVE int32_t tvGridColumns()
{
    return page().world().GridCols;
}

EMSCRIPTEN_KEEPALIVE int32_t tvGridRows()
{
    return page().world().GridRows;
}

// The drawing area's pixels, 404 x 404 words 0xffRRGGBB, valid until the next call.
EMSCRIPTEN_KEEPALIVE const uint32_t *tvPicture()
{
    return page().picture().line(0);
}

EMSCRIPTEN_KEEPALIVE int32_t tvPictureWidth()
{
    return kPanel.width;
}

EMSCRIPTEN_KEEPALIVE int32_t tvPictureHeight()
{
    return kPanel.height;
}

// The chart's items, eight doubles each: kind (0 pen move, 1 segment), x1, y1, x2, y2, colour
// as 0xRRGGBB, layer, line width. Valid until the next call.
EMSCRIPTEN_KEEPALIVE int32_t tvChartItemCount()
{
    return int32_t(page().chart().items().size());
}

EMSCRIPTEN_KEEPALIVE const double *tvChartItems()
{
    static std::vector<double> packed;
    packed.clear();
    for (const ChartState::Item &item : page().chart().items()) {
        const Rgb color = item.color;
        packed.insert(packed.end(),
            { item.kind == ChartState::Item::Kind::Segment ? 1.0 : 0.0, item.x1, item.y1, item.x2,
                item.y2,
                double(uint32_t(color.red) << 16 | uint32_t(color.green) << 8 | color.blue),
                double(item.layer), double(item.lineWidth) });
    }
    return packed.data();
}

EMSCRIPTEN_KEEPALIVE double tvChartRange(int32_t axis, int32_t isHigh)
{
    const ChartState &chart = page().chart();
    return isHigh != 0 ? chart.rangeHigh(ChartPort::Axis(axis))
                       : chart.rangeLow(ChartPort::Axis(axis));
}

// Mouse painting: button 1 paints, 2 wipes, 0 lets go; then a position on the drawing area.
EMSCRIPTEN_KEEPALIVE void tvPress(int32_t button)
{
    World &world = page().world();
    world.LeftDown = button == 1;
    world.RightDown = button == 2;
}

EMSCRIPTEN_KEEPALIVE void tvPaint(int32_t x, int32_t y)
{
    World &world = page().world();
    if (world.LeftDown || world.RightDown)
        world.PaintCell(x, y);
}

EMSCRIPTEN_KEEPALIVE const char *tvCountsCsv()
{
    static std::string text;
    text = page().countsCsv();
    return text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char *tvStateText()
{
    static std::string text;
    text = stateText(page().world());
    return text.c_str();
}

EMSCRIPTEN_KEEPALIVE int32_t tvParameter(int32_t which)
{
    const ParameterValues &values = page().parameters().values;
    const int32_t all[] = { values.cellSize, values.agentCount, values.agentsKnowCenter ? 1 : 0,
        values.angleThreshold, values.wiggleThreshold, values.markStrength,
        values.evaporationPercent, values.sniffThreshold, values.visibilityThreshold,
        values.selectionMode, values.diffuseOn ? 1 : 0 };
    return all[which];
}

// The seed of the world as decimal text; empty for a loaded world that has none.
EMSCRIPTEN_KEEPALIVE const char *tvSeedText()
{
    static std::string text;
    const std::optional<uint64_t> seed = page().seed();
    text = seed ? std::to_string(*seed) : std::string();
    return text.c_str();
}

// Saving: the contents of the world, which the page packs, frames with tvWorldHeader and signs.
EMSCRIPTEN_KEEPALIVE int32_t tvSaveWorld()
{
    if (!page().world().exists())
        return report(Outcome::failure("There is no world to save."));
    worldBuffer() = worldContentsOf(page().saved());
    return report(Outcome::ok());
}

EMSCRIPTEN_KEEPALIVE double tvWorldHeader(double contentBytes, double packedBytes)
{
    worldBuffer() = worldFileHeader(uint64_t(contentBytes), uint64_t(packedBytes));
    return 0;
}

EMSCRIPTEN_KEEPALIVE double tvMaxWorldFileBytes()
{
    return double(maxWorldFileBytes());
}

// The buffer, resized for the page to fill; tvWorldBufferSize gives what the engine put in it.
EMSCRIPTEN_KEEPALIVE char *tvWorldBuffer(double size)
{
    worldBuffer().resize(size_t(size));
    return worldBuffer().data();
}

EMSCRIPTEN_KEEPALIVE char *tvWorldBufferData()
{
    return worldBuffer().data();
}

EMSCRIPTEN_KEEPALIVE double tvWorldBufferSize()
{
    return double(worldBuffer().size());
}

// Gives the buffer's memory back once a file is saved or opened: a large world's file would
// otherwise hold as much again as the world.
EMSCRIPTEN_KEEPALIVE void tvReleaseWorldBuffer()
{
    worldBuffer() = std::string();
    worldParts() = WorldFileParts();
}

// Opening, in three steps around the page's checksum and unpacking. First the file's bytes in the
// buffer: the size of the part that the checksum covers, or -1 with the reason.
EMSCRIPTEN_KEEPALIVE double tvCheckWorldFile()
{
    const Result<WorldFileParts> parts = splitWorldFile(worldBuffer(), kPanel, maxWorldFileBytes());
    if (!parts.isOk()) {
        report(Outcome::failure(parts.message()));
        return -1;
    }
    // Only an arena's world is saved in a later format than the first, and the page has the
    // default world's drawing area alone.
    if (parts.value().version >= kFirstArenaFormatVersion) {
        report(Outcome::failure("holds a world on an arena, which this page cannot run"));
        return -1;
    }
    worldParts() = parts.value();
    return double(worldParts().signedPart.size());
}

// Then, once the checksum matched: where the zlib stream starts in the buffer, or -1 with the
// reason; tvWorldContentBytes is the size that it must unpack to.
EMSCRIPTEN_KEEPALIVE double tvWorldStream()
{
    const Result<std::string_view> stream = packedStreamOf(worldParts());
    if (!stream.isOk()) {
        report(Outcome::failure(stream.message()));
        return -1;
    }
    return double(stream.value().data() - worldBuffer().data());
}

EMSCRIPTEN_KEEPALIVE double tvWorldContentBytes()
{
    return double(worldParts().contentBytes);
}

// Last the unpacked contents in the buffer: the world goes on from them, or stays as it was when
// they are refused.
EMSCRIPTEN_KEEPALIVE int32_t tvLoadWorld()
{
    Result<SavedWorld> saved = readWorldContents(worldBuffer(), kPanel);
    if (!saved.isOk())
        return report(Outcome::failure("is damaged: " + saved.message()));
    page().restore(saved.takeValue());
    return report(Outcome::ok());
}

} // extern "C"
