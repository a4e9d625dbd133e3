#include "World.h"

#include "GridKernels.h"
#include "Rounding.h"
#include "WorkerPool.h"

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

World::World(PanelSize panel, ParameterSource &parameters, LayerHost &layers, ChartPort &chart,
    RandomGenerator &random)
    : m_panel(panel)
    , m_parameters(parameters)
    , m_layers(layers)
    , m_chart(chart)
    , m_random(random)
{
}

World::~World() = default;

Outcome World::Setup()
{
    const Result<int32_t> cellSize = m_parameters.cellSize();
    if (!cellSize.isOk())
        return Outcome::failureOf(cellSize);
    if (cellSize.value() < Limits::kMinCellSize || cellSize.value() > Limits::kMaxCellSize)
        return Outcome::failure(
            "The cell size " + std::to_string(cellSize.value()) + " is outside 1 to 10.");

    setGeometry(cellSize.value());
    if (m_arena) {
        m_layout = *m_arena;
        // Walls are looked for in every step only where some cell is one.
        if (std::find(m_layout.walls.begin(), m_layout.walls.end(), 1) == m_layout.walls.end())
            m_layout.walls.clear();
    } else {
        const Sites sites = drawSites();
        m_layout = drawnLayout(GridCols, GridRows, { sites.begin(), sites.end() }, centerCell());
    }
    Agents.clear();
    m_viewShares = {};
    if (arePicturesSeen())
        m_layers.CreateLayers();
    CreateCells();
    InitField();
    MarkCenter();
    m_exists = true;

    const Outcome created = CreateAgents();
    if (!created.isOk()) {
        startEventCount();
        return created;
    }
    PlaceAgents();
    StepCount = 0;
    m_stepMeasures = {};
    m_stepTalliedMarks = true;
    startEventCount();
    RightDown = false;
    LeftDown = false;
    ResetChart();
    return Outcome::ok();
}

void World::Teardown()
{
    StepCount = 0;
    m_stepMeasures = {};
    m_stepTalliedMarks = true;
    Agents.clear();
    Agents.shrink_to_fit();
    startEventCount();
    m_viewShares = {};
    if (m_exists)
        m_layers.ReleaseLayers();
    Cells.release();
    NeighbourSums.clear();
    NeighbourSums.shrink_to_fit();
    m_pool.reset();
    m_bands.clear();
    m_hasPendingCells = false;
    m_exists = false;
}

Outcome World::DoStep(StepPicture picture)
{
    // A world that is not fully built is never stepped.
    if (!m_exists)
        return Outcome::ok();
    if (StepCount >= Limits::kMaxStepCount)
        return Outcome::failure("The world has run " + std::to_string(StepCount)
            + " steps, the most that a world runs.");

    // Field: evaporate, count, redraw the cells; then plot and draw the agents where they stand.
    if (Outcome updated = UpdateField(picture); !updated.isOk())
        return updated;
    // Agents: sniff, turn, move and mark, one after another.
    if (Outcome moved = MoveAgents(); !moved.isOk())
        return moved;
    // Diffusion, when it is switched on, sees this step's deposits.
    if (m_parameters.diffuseOn()) {
        if (Outcome diffused = diffuseInStep(); !diffused.isOk())
            return diffused;
    }
    ++StepCount;
    return Outcome::ok();
}

Outcome World::diffuseInStep()
{
    // Bounds of the marks for the diffusion: as the field pass left them, widened by as much as
    // the agents can have added to one cell.
    MarkRange marks;
    for (const FieldBand &band : m_bands) {
        marks.lowest = std::min(marks.lowest, band.marks.lowest);
        marks.highest = std::max(marks.highest, band.marks.highest);
    }
    const int64_t deposits = int64_t(m_markStrengthUsed) * int64_t(Agents.size());
    (deposits < 0 ? marks.lowest : marks.highest) += deposits;
    return diffuse(marks);
}

int32_t World::passThreads() const
{
    return m_pool ? m_pool->threadCount() : 1;
}

void World::setGeometry(int32_t cellSize)
{
    CellSize = cellSize;
    HalfCell = static_cast<int32_t>(roundHalfEven(Extended(CellSize) / 2));
    const GridPosition size =
        m_arena ? GridPosition { m_arena->columns, m_arena->rows } : gridSizeOf(m_panel, cellSize);
    GridCols = size.column;
    GridRows = size.row;
}

void World::setArena(std::optional<Layout> arena)
{
    m_arena = std::move(arena);
}

GridPosition World::gridSizeOf(PanelSize panel, int32_t cellSize)
{
    return { static_cast<int32_t>(roundHalfEven(Extended(panel.width) / cellSize)),
        static_cast<int32_t>(roundHalfEven(Extended(panel.height) / cellSize)) };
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
    // Every cell's position and size follow from the geometry; its other fields start at zero.
    Cells.assign(GridCols, GridRows, CellSize, HalfCell);
    m_cellsAreZero = true;
    // Only SumNeighbourhood fills it (the diffusion sums in scratch rows of its own): it is made
    // when first asked for, not for every world.
    NeighbourSums = {};

    // The passes over the grid go in bands of rows, one per thread; a small grid is one band.
    const auto cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    const int32_t threads = Cells.size() >= threadedCellCount ? std::min(cores, GridRows) : 1;
    m_pool.reset();
    if (threads > 1)
        m_pool = std::make_unique<WorkerPool>(threads - 1);
    m_bands.assign(size_t(threads), FieldBand());
    const auto columns = size_t(GridCols);
    for (int32_t part = 0; part < threads; ++part) {
        FieldBand &band = m_bands[size_t(part)];
        band.firstRow = int32_t(int64_t(GridRows) * part / threads);
        band.lastRow = int32_t(int64_t(GridRows) * (part + 1) / threads);
        band.aboveFirst.resize(columns);
        band.belowLast.resize(columns);
        band.middle.resize(columns);
        band.columnSums32.resize(columns + 2);
        band.sums64.resize(columns);
        band.columnSums64.resize(columns + 2);
    }
    for (size_t code = 0; code < m_codeDistances.size(); ++code) {
        const Offset offset = kDirectionCodeOffsets[code % 8];
        m_codeDistances[code] = ptrdiff_t(offset.dy) * GridCols + offset.dx;
    }
    m_hasPendingCells = false;
}

void World::InitField()
{
    PreviousSum = 0;
    m_random.reseedFromClock();
    InitCells();
}

void World::InitCells()
{
    const bool cellsWereZero = std::exchange(m_cellsAreZero, false);
    const std::vector<GridPosition> &sites = m_layout.homes;
    if (!arePicturesSeen()) {
        // Fresh cells are false already, and writing false would touch every page of them.
        if (!cellsWereZero) {
            std::fill(Cells.IsSite.begin(), Cells.IsSite.end(), false);
            std::fill(Cells.IsCenter.begin(), Cells.IsCenter.end(), false);
        }
        std::fill(Cells.Mark.begin(), Cells.Mark.end(), 10);
        clearWallMarks();
        for (const GridPosition &site : sites)
            cell(site.column, site.row).IsSite = true;
        return;
    }
    Canvas &canvas = m_layers.cellLayer();
    for (TCell c : Cells) {
        c.IsSite = false;
        c.IsCenter = false;
        c.Mark = 10;
        c.DrawnMark = 100; // far enough from 10 that every cell is painted now
        c.Draw(canvas, 0);
    }
    // Each site shows red at once, however little its mark changed since its last painting.
    for (const GridPosition &site : sites) {
        TCell c = cell(site.column, site.row);
        c.IsSite = true;
        c.Paint(canvas, 0);
    }
    clearWallMarks();
    paintWalls(canvas);
}

void World::clearWallMarks()
{
    // A wall carries no mark, and with its drawn mark at 0 too it is never drawn again.
    if (m_layout.walls.empty())
        return;
    for (size_t i = 0; i < Cells.size(); ++i) {
        if (m_layout.walls[i] != 0) {
            Cells.Mark[i] = 0;
            Cells.DrawnMark[i] = 0;
            Cells.GrayValue[i] = 0;
        }
    }
}

void World::paintWalls(Canvas &canvas)
{
    for (size_t i = 0; i < m_layout.walls.size(); ++i) {
        if (m_layout.walls[i] != 0)
            CellDrawing::paintPixels(canvas, Cells.placeOf(i), Colors::kWall);
    }
    // The drawing area beyond the grid, which an arena smaller than it leaves. The default world's
    // grid may fall a pixel or two short of the area too, and those pixels stay as they always
    // were.
    if (!m_arena)
        return;
    const int32_t width = GridCols * CellSize;
    const int32_t height = GridRows * CellSize;
    canvas.setPenColor(Colors::kWall);
    canvas.setBrushColor(Colors::kWall);
    if (width < m_panel.width)
        canvas.Rectangle(width, 0, m_panel.width, m_panel.height);
    if (height < m_panel.height)
        canvas.Rectangle(0, height, width, m_panel.height);
}

GridPosition World::centerCell() const
{
    return { static_cast<int32_t>(roundHalfEven(Extended(GridCols) / 2)),
        static_cast<int32_t>(roundHalfEven(Extended(GridRows) / 2)) };
}

void World::MarkCenter()
{
    for (size_t i = 0; i < m_layout.goals.size(); ++i) {
        if (m_layout.goals[i] != 0) {
            Cells.IsCenter[i] = true;
            Cells.Mark[i] = 10;
        }
    }
}

void World::ResetChart()
{
    m_chart.clear();
    m_chart.penMove(0, 0);
    m_chart.setRangeLow(ChartPort::Axis::Scale1Y, 0);
    m_chart.setRangeHigh(ChartPort::Axis::Scale1Y, 100);
    m_chart.setRangeLow(ChartPort::Axis::Scale1X, double(StepCount));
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
    m_chart.segment(double(StepCount) - 1, PreviousSum, double(StepCount), count);
    PreviousSum = count;
}

void World::PaintCell(int32_t x, int32_t y)
{
    const auto column = roundHalfEven(Extended(x) / CellSize);
    const auto row = roundHalfEven(Extended(y) / CellSize);
    // The rounding reaches one past the last column or row near the far edges, and a drag that
    // leaves the drawing area brings any position: those paint nothing.
    if (!m_exists || column < 0 || column >= GridCols || row < 0 || row >= GridRows
        || m_layout.isWall(int32_t(column), int32_t(row)))
        return;
    TCell c = cell(int32_t(column), int32_t(row));
    if (LeftDown) {
        c.Mark = 255; // shows from the next step's redraw
    } else if (RightDown) {
        c.Mark = 1;
        if (arePicturesSeen())
            c.Draw(m_layers.cellLayer(), 0);
    }
}
