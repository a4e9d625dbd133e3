#include "World.h"

#include "Rounding.h"

#include <string>

World::World(PanelSize panel, ParameterSource &parameters, LayerHost &layers, ChartPort &chart,
    RandomGenerator &random)
    : m_panel(panel)
    , m_parameters(parameters)
    , m_layers(layers)
    , m_chart(chart)
    , m_random(random)
{
}

Outcome World::Setup()
{
    const Result<int32_t> cellSize = m_parameters.cellSize();
    if (!cellSize.isOk())
        return Outcome::failureOf(cellSize);
    if (cellSize.value() < Limits::kMinCellSize || cellSize.value() > Limits::kMaxCellSize)
        return Outcome::failure(
            "The cell size " + std::to_string(cellSize.value()) + " is outside 1 to 10.");

    setGeometry(cellSize.value());
    const Sites sites = drawSites();
    Agents.clear();
    Cells.assign(size_t(GridCols) * size_t(GridRows), TCell());
    NeighbourSums.assign(Cells.size(), 0);
    m_layers.CreateLayers();
    CreateCells();
    InitField(sites);
    MarkCenter();
    m_exists = true;

    const Outcome created = CreateAgents();
    if (!created.isOk())
        return created;
    PlaceAgents(sites);
    StepCount = 0;
    RightDown = false;
    LeftDown = false;
    ResetChart();
    return Outcome::ok();
}

void World::Teardown()
{
    StepCount = 0;
    Agents.clear();
    Agents.shrink_to_fit();
    if (m_exists)
        m_layers.ReleaseLayers();
    Cells.clear();
    Cells.shrink_to_fit();
    NeighbourSums.clear();
    NeighbourSums.shrink_to_fit();
    m_exists = false;
}

Outcome World::DoStep()
{
    // A world that is not fully built is never stepped.
    if (!m_exists)
        return Outcome::ok();

    // Field: evaporate, count, redraw the cells; then plot and draw the agents where they stand.
    if (Outcome updated = UpdateField(); !updated.isOk())
        return updated;
    // Agents: sniff, turn, move and mark, one after another.
    if (Outcome moved = MoveAgents(); !moved.isOk())
        return moved;
    // Diffusion, when it is switched on, sees this step's deposits.
    if (m_parameters.diffuseOn()) {
        if (Outcome diffused = Diffuse(); !diffused.isOk())
            return diffused;
    }
    ++StepCount;
    return Outcome::ok();
}

void World::setGeometry(int32_t cellSize)
{
    CellSize = cellSize;
    HalfCell = static_cast<int32_t>(roundHalfEven(Extended(CellSize) / 2));
    GridCols = static_cast<int32_t>(roundHalfEven(Extended(m_panel.width) / CellSize));
    GridRows = static_cast<int32_t>(roundHalfEven(Extended(m_panel.height) / CellSize));
}

World::Sites World::drawSites()
{
    // Column then row for each site: the first draws of a setup, before any reseeding.
    Sites sites;
    for (GridPosition &site : sites) {
        site.column = m_random.Random(GridCols);
        site.row = m_random.Random(GridRows);
    }
    return sites;
}

void World::CreateCells()
{
    for (int32_t row = 0; row < GridRows; ++row) {
        for (int32_t column = 0; column < GridCols; ++column) {
            cell(column, row) =
                TCell(column * CellSize + HalfCell, row * CellSize + HalfCell, HalfCell, 0);
        }
    }
}

void World::InitField(const Sites &sites)
{
    PreviousSum = 0;
    m_random.reseedFromClock();
    InitCells(sites);
}

void World::InitCells(const Sites &sites)
{
    Canvas &canvas = m_layers.cellLayer();
    for (int32_t row = 0; row < GridRows; ++row) {
        for (int32_t column = 0; column < GridCols; ++column) {
            TCell &c = cell(column, row);
            c.IsSite = false;
            c.IsCenter = false;
            c.Mark = 10;
            c.DrawnMark = 100; // far enough from 10 that every cell is painted now
            c.Draw(canvas, 0);
        }
    }
    // Each site shows red at once, however little its mark changed since its last painting.
    for (const GridPosition &site : sites) {
        TCell &c = cell(site.column, site.row);
        c.IsSite = true;
        c.Paint(canvas, 0);
    }
}

GridPosition World::centerCell() const
{
    return { static_cast<int32_t>(roundHalfEven(Extended(GridCols) / 2)),
        static_cast<int32_t>(roundHalfEven(Extended(GridRows) / 2)) };
}

void World::MarkCenter()
{
    const GridPosition center = centerCell();
    for (int32_t dr = -2; dr <= 2; ++dr) {
        for (int32_t dc = -2; dc <= 2; ++dc) {
            TCell &c = cell(center.column + dc, center.row + dr);
            c.IsCenter = true;
            c.Mark = 10;
        }
    }
}

void World::ResetChart()
{
    m_chart.clear();
    m_chart.penMove(0, 0);
    m_chart.setRangeLow(ChartPort::Axis::Scale1Y, 0);
    m_chart.setRangeHigh(ChartPort::Axis::Scale1Y, 100);
    m_chart.setRangeLow(ChartPort::Axis::Scale1X, StepCount);
    m_chart.setRangeHigh(ChartPort::Axis::Scale1X, double(StepCount) + 1000);
}

void World::PlotSum(int32_t count)
{
    m_lastMarkedCellCount = count;
    // Every 999 steps, not 1000: a window holds its pen move and 999 segments.
    if (StepCount % 999 == 0)
        ResetChart();
    if (double(count) + 50 > m_chart.rangeHigh(ChartPort::Axis::Scale1Y))
        m_chart.setRangeHigh(ChartPort::Axis::Scale1Y, double(count) + 100);
    m_chart.selectDataLayer(1);
    m_chart.setDataColor(Colors::kRed);
    m_chart.segment(double(StepCount) - 1, PreviousSum, StepCount, count);
    PreviousSum = count;
}

void World::PaintCell(int32_t x, int32_t y)
{
    const auto column = roundHalfEven(Extended(x) / CellSize);
    const auto row = roundHalfEven(Extended(y) / CellSize);
    // The rounding reaches one past the last column or row near the far edges, and a drag that
    // leaves the drawing area brings any position: those paint nothing.
    if (!m_exists || column < 0 || column >= GridCols || row < 0 || row >= GridRows)
        return;
    TCell &c = cell(int32_t(column), int32_t(row));
    if (LeftDown) {
        c.Mark = 255; // shows from the next step's redraw
    } else if (RightDown) {
        c.Mark = 1;
        c.Draw(m_layers.cellLayer(), 0);
    }
}
