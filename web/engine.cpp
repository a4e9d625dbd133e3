// The engine as the page calls it: one world with its parameters, generator, picture layers and
// chart, as the batch runner keeps them, behind plain C functions that JavaScript reaches.
#include "ChartState.h"
#include "CountHistory.h"
#include "Parameters.h"
#include "PictureLayers.h"
#include "RandomGenerator.h"
#include "World.h"

#include <cerrno>
#include <cstdlib>
#include <emscripten/emscripten.h>
#include <memory>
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
        // A world set up from seed S reseeds with S + 1, S + 2, ..., as trelvane-batch's does.
        : m_random([this] { return m_seed + ++m_reseeds; })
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
    uint64_t m_seed = 0;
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

// The marks and the agents as trelvane-batch --state writes them, for the tests.
std::string stateText(const World &world)
{
    std::string text = std::to_string(world.GridCols) + " " + std::to_string(world.GridRows) + "\n";
    for (int32_t row = 0; row < world.GridRows; ++row) {
        for (int32_t column = 0; column < world.GridCols; ++column) {
            if (column > 0)
                text += ' ';
            text += std::to_string(world.cell(column, row).Mark);
        }
        text += '\n';
    }
    text += "agents " + std::to_string(world.Agents.size()) + "\n";
    for (const TAgent &agent : world.Agents) {
        text += std::to_string(agent.CellX) + ' ' + std::to_string(agent.CellY) + ' '
            + std::to_string(agent.HomeX) + ' ' + std::to_string(agent.HomeY) + ' '
            + std::to_string(agent.Heading) + ' ' + std::to_string(agent.StepX) + ' '
            + std::to_string(agent.StepY) + ' ' + (agent.Outbound ? '1' : '0') + '\n';
    }
    return text;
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

} // extern "C"
