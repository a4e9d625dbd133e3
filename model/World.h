#pragma once

#include "Angles.h"
#include "Canvas.h"
#include "CellGrid.h"
#include "ChartPort.h"
#include "GridKernels.h"
#include "Layout.h"
#include "Parameters.h"
#include "RandomGenerator.h"
#include "Result.h"
#include "StepMeasures.h"
#include "TAgent.h"
#include "TCell.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class WorkerPool;
struct WorldState;

// Size of the drawing area in pixels; the grid is laid over it.
struct PanelSize {
    int32_t width = 404;
    int32_t height = 404;
};

// Whether anyone will see the picture of a step. Nothing in the simulation reads the picture
// layers, so a step whose picture is not shown leaves the agent layer alone, and keeps the cells'
// drawing state (which cells are drawn, at which mark) without working out their grey levels or
// writing their pixels where those can wait for the next shown step.
enum class StepPicture { Shown, Hidden };

// Whether anyone may ever look at a world's pictures. Nothing in the simulation reads the picture
// layers or the cells' drawing state (GrayValue, DrawnMark), so a world whose pictures nobody
// will see (a batch run that writes neither a picture nor a saved world, a sweep without
// pictures) makes no layers, paints nothing at setup and keeps no repaint bookkeeping in its
// steps. That bookkeeping cannot be made up afterwards, since which cells were painted, and when,
// depends on every step: such a world is never drawn or saved, so choose NeverSeen only where
// neither can be asked for.
enum class Pictures { MayBeSeen, NeverSeen };

// What a drawing tool makes of a cell: a free cell, a wall, a home (a free cell with a home on
// it) or a goal (a free goal cell).
enum class CellKind { Free, Wall, Home, Goal };

// The world of the simulation and the operations that build it, step it and release it: the
// cells with their marks, the ten home sites and the center, the agents, and the step counter.
// It reaches parameters, the picture layers, the chart and the generator through its owner.
class World {
public:
    static constexpr int32_t SiteCount = 10;
    using Sites = std::array<GridPosition, SiteCount>;

    World(PanelSize panel, ParameterSource &parameters, LayerHost &layers, ChartPort &chart,
        RandomGenerator &random);
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    // Builds a complete new world. On a failed read of the cell size nothing changes; on a failed
    // read of the agent count the world keeps its cells, sites and center but has no agents.
    Outcome Setup();
    // The arena that every later Setup builds, or none for the default world that the seed draws.
    // The arena must pass layoutFault. An arena's grid is its own size, whatever the cell size;
    // the picture covers the drawing area's top left corner, columns x cell size pixels wide.
    void setArena(std::optional<Layout> arena);
    const std::optional<Layout> &arena() const { return m_arena; }
    // The default world's homes as its agents and cells show them, into a list kept by the caller:
    // the first ten agents' homes, in the order the seed drew them; with fewer agents, the other
    // site cells follow in reading order, up to ten. A saved world does not keep the drawn list.
    void collectDefaultHomes(std::vector<GridPosition> &homes) const;
    // The layout of the world as built: the arena, or the one the seed drew at the last setup.
    const Layout &layout() const { return m_layout; }
    void Teardown();
    // Set before Setup or restoreState; a world's pictures may be seen unless it is told otherwise.
    void setPictures(Pictures pictures) { m_pictures = pictures; }
    bool arePicturesSeen() const { return m_pictures == Pictures::MayBeSeen; }
    // One simulation step. A failed parameter read stops the step where it happened.
    Outcome DoStep(StepPicture picture = StepPicture::Shown);

    // The phases of a step, in order.
    Outcome UpdateField(StepPicture picture = StepPicture::Shown);
    Outcome MoveAgents();
    Outcome Diffuse();
    // The diffusion as DoStep runs it after UpdateField and MoveAgents: the bounds of the marks
    // come from the field pass and the agents' deposits, with no pass of its own to find them.
    Outcome diffuseInStep();

    // The agent layer's part of a shown step: wiped white at its start, and at the end of the field
    // update every agent drawn where it stands. A step whose picture is hidden leaves the layer as
    // it was; drawing the agents as they stood before it gives the layer that showing it would.
    void wipeAgentLayer();
    void drawAgents(const std::vector<TAgent> &agents);

    // Setup's parts, for the layout being built.
    void CreateCells();
    void InitField();
    void InitCells();
    void MarkCenter();
    Outcome CreateAgents();
    void PlaceAgents();

    // The world between two steps as plain data; the world must exist and its pictures may be
    // seen. Cells that hidden steps left unpainted are painted first, so that the picture layers
    // go with the state.
    WorldState captureState();
    // Replaces the world by a state that readWorldState accepted, with fresh picture layers for
    // the caller to fill; the mouse-painting flags are cleared. Nothing in it can fail.
    void restoreState(WorldState state);
    // The grid's columns and rows for a cell size on a drawing area.
    static GridPosition gridSizeOf(PanelSize panel, int32_t cellSize);

    void SumNeighbourhood(int32_t column, int32_t row);
    void Sniff(int32_t index);
    // The middle cell of the default world's center block, where its agents that know the center
    // aim; an arena's agents aim at the middle of the goal group nearest their home (goalAims).
    GridPosition centerCell() const;
    // Folds a coordinate that is one cell off the grid onto the opposite edge.
    void WrapCoords(int32_t &column, int32_t &row) const
    {
        wrapOnto(GridCols, GridRows, column, row);
    }
    static void wrapOnto(int32_t columns, int32_t rows, int32_t &column, int32_t &row)
    {
        if (column < 0)
            column += columns;
        else if (column > columns - 1)
            column -= columns;
        if (row < 0)
            row += rows;
        else if (row > rows - 1)
            row -= rows;
    }

    // The chart of marked cells, reset every 999 steps.
    void PlotSum(int32_t count);
    void ResetChart();

    // Mouse painting at a pixel of the drawing area: the left button paints 255, the right
    // wipes to 1 and redraws at once. A position outside the grid paints nothing.
    void PaintCell(int32_t x, int32_t y);

    // Makes the cell at a pixel of the drawing area (rounded as PaintCell rounds) that kind of
    // cell, on the world as it runs: its layout, and its arena, which from then on is that layout
    // (a default world becomes an arena), so that the next Setup builds the world as drawn. The
    // cell becomes exactly that kind: a wall or a free cell has no home and is no goal, a goal
    // has no home, a home is no goal; a home drawn is added to the end of the homes unless the
    // cell holds one already, and every home on a cell that becomes something else is removed.
    // The cells' site and center flags, the marks (a wall 0; a former wall the background 10),
    // the agents (one standing on a new wall is set on the nearest free cell; when the homes
    // change, agent i lives at home i mod their number again; when homes or goals change, every
    // agent aims at goalAims anew) and the cell's picture follow at once. An edit that would
    // leave a layout that cannot run (no home, no goal: layoutFault) is refused with the reason
    // and changes nothing; a position outside the grid, or a cell that is that kind already,
    // changes nothing.
    Outcome setCellKind(int32_t x, int32_t y, CellKind kind);
    // The same for a cell given by column and row.
    Outcome setCellKindAt(GridPosition cell, CellKind kind);
    // The cell under a pixel of the drawing area, rounded as PaintCell rounds; none off the grid.
    std::optional<GridPosition> cellAtPixel(int32_t x, int32_t y) const;

    bool exists() const { return m_exists; }
    TCell cell(int32_t column, int32_t row) const { return Cells[cellIndex(column, row)]; }
    int64_t neighbourSum(int32_t column, int32_t row) const
    {
        return NeighbourSums[cellIndex(column, row)];
    }
    int32_t lastMarkedCellCount() const { return m_lastMarkedCellCount; }
    // The view shares of an agent, as its last sniff or step left them: one a view cell after the
    // roulette wheel followed the smell or after Sniff, else none.
    ShareList viewShares(size_t agentIndex) const;
    // Whether each step tallies the trail cells and the total of the marks it leaves within its
    // own passes, for whoever records the measures of its steps. Left off, as it starts, the
    // passes skip that work (a sixth of the default world's step), and stepMeasures counts them
    // when asked, in a pass of its own.
    void setMarksTallied(bool tallied) { m_marksTallied = tallied; }
    // Whether each step counts its events into the interval that restartEventInterval begins,
    // keeps each agent's last arrivals for the round trips and idle agents, and the trips of each
    // home site since the counting began. Left off, as it starts, the agents' turns skip that
    // work. Turned on, it starts afresh from the step where the world stands; a setup or a
    // restored state starts it afresh too.
    void setEventsCounted(bool counted);
    bool areEventsCounted() const { return m_eventsCounted; }
    // Begins a new interval of events: the next step's events are the first of it.
    void restartEventInterval() { m_eventInterval = {}; }
    // Home arrivals of the agents of each home (agent i lives at home i mod the number of homes)
    // since the events are counted, in the layout's order of homes.
    const std::vector<int64_t> &siteTrips() const { return m_siteTrips; }
    // The steps without an arrival after which an agent counts as idle: twice the longer side of
    // the grid, four times the longest straight leg between a site and the center's middle, which
    // an agent aiming at its goal walks in at most half that.
    int64_t idleSteps() const { return 2 * int64_t(std::max(GridCols, GridRows)); }
    // What the last step did and left behind. Without marks, the trail cells and mark total are
    // left as the step tallied them (0 when it did not), which spares a pass over the grid.
    StepMeasures stepMeasures(bool withMarks = true) const;
    // Writes the cell layer's pixels that steps with hidden pictures left waiting, and the grey
    // levels of those cells (CellDrawing::kPendingGray until then).
    void drawPendingCells();
    // How many threads share the passes over the grid: 1, or more for a grid large enough that
    // sharing pays.
    int32_t passThreads() const;

    // Grid geometry, set by Setup and kept by Teardown.
    int32_t CellSize = 0; // pixels per cell edge
    int32_t HalfCell = 0; // Round(CellSize / 2)
    int32_t GridCols = 0;
    int32_t GridRows = 0;

    // The step being run: 0 in the first step after a setup. 64 bits: a fast run makes 2^31 steps
    // in half a day, and a 32-bit counter would then overflow.
    int64_t StepCount = 0;
    double PreviousSum = 0; // the count plotted last
    bool LeftDown = false; // mouse-painting flags, cleared by Setup
    bool RightDown = false;

    // Stored row by row, each field in a dense array of its own.
    CellGrid Cells;
    // The sum of each cell's eight neighbours, as SumNeighbourhood leaves it. Whole numbers only,
    // so a 64-bit integer holds them exactly, as the extended reals would. Diffuse itself sums a
    // row at a time in scratch rows of its own and leaves this alone, so it stays empty until the
    // first SumNeighbourhood of a world.
    std::vector<int64_t> NeighbourSums;
    std::vector<TAgent> Agents;

    // Grids of at least this many cells share their passes between threads (read by Setup).
    // Below it sharing costs more than it saves: besides the hand-over, the agents, who act on
    // one thread, then find half of the marks in the other core's cache. Measured on two cores
    // (bench BM_DoStepSharedPasses): 1.7 times slower on 404 x 404 cells, even on 808 x 808,
    // 1.5 times faster on 1616 x 1616. So the 404 x 404 drawing area never shares.
    size_t threadedCellCount = kThreadedCellCount;
    static constexpr size_t kThreadedCellCount = 700000;

private:
    size_t cellIndex(int32_t column, int32_t row) const
    {
        return size_t(row) * size_t(GridCols) + size_t(column);
    }
    // Lowest and highest mark on the grid, or bounds of them.
    struct MarkRange {
        int64_t lowest = 0;
        int64_t highest = 0;
    };
    // Rows [firstRow, lastRow) of the field pass: what one thread counts and finds to repaint.
    struct FieldBand {
        int32_t firstRow = 0;
        int32_t lastRow = 0;
        int32_t count = 0;
        MarkRange marks;
        int64_t trailCells = 0; // marks above the visibility threshold, as the band left them
        int64_t markTotal = 0;
        int32_t repainted = 0; // cells whose mark moved far enough to be drawn again
        // Scratch rows of the diffusion: the old marks of the row above the band and of the row
        // below it, taken before any band writes; the old marks of the row being written; sums.
        std::vector<int32_t> aboveFirst, belowLast, middle;
        std::vector<int32_t> columnSums32;
        std::vector<int64_t> sums64, columnSums64;
    };
    void fieldPass(FieldBand &band, int32_t evaporation, bool subtract, int32_t threshold);
    void paintCellPixels(uint32_t index, Canvas &canvas);
    // Whether a cell's square covers pixels of its neighbours, so that the order of paintings
    // decides what shows and none may wait.
    bool squaresOverlap() const { return 2 * HalfCell > CellSize; }
    MarkRange markRange() const;
    Outcome diffuse(MarkRange marks);
    void diffuseAroundBarriers(double factor);
    std::vector<int32_t> m_oldMarks; // diffuseAroundBarriers' copy of the marks
    void diffuseBand(FieldBand &band, double factor, bool narrow);
    // The old marks of a row and of the rows above and below it.
    struct OldRows {
        const int32_t *above;
        const int32_t *middle;
        const int32_t *below;
    };
    void diffuseRowNarrow(FieldBand &band, OldRows old, int32_t *cells, double factor);
    void diffuseRowByProduct(FieldBand &band, OldRows old, int32_t *oldMiddle,
        const int32_t *nextBelow, int32_t *cells, double factor);
    // The cells of a narrow row whose means lie outside the damping table, from its column sums.
    void dampOutsideTable(FieldBand &band, OldRows old, int32_t *cells, double factor);
    void diffuseRowWide(FieldBand &band, OldRows old, int32_t *cells, double factor);
    // Runs job(band) for every band, each on a thread of its own.
    template <typename Job> void forEachBand(Job &&job);
    // A view sector: its first direction code, counted from 0, its number of cells, and those
    // cells, made once with the sector rather than by every agent that looks through it.
    struct Sector {
        int32_t firstCode;
        int32_t cellCount;
        OffsetList viewCells;
    };
    // What the agents' turns read and write of the world, copied into locals for the length of
    // MoveAgents. Every mark or State an agent writes is an int32_t, which the compiler must
    // assume may be any of the world's own int32_t members, so it would load them all again
    // after each such write.
    struct AgentGrid {
        int32_t *marks;
        int32_t *states;
        const bool *isCenter;
        const uint8_t *walls; // null when no cell is wall
        bool wraps;
        int32_t columns;
        int32_t rows;
        int32_t cellSize;
        int32_t halfCell;
        std::array<ptrdiff_t, 16> codeDistances;
        size_t index(int32_t column, int32_t row) const
        {
            return size_t(row) * size_t(columns) + size_t(column);
        }
        // Whether a cell, possibly one off the grid, is wall: off a grid that does not wrap it is.
        bool isBarrier(int32_t column, int32_t row) const
        {
            if (column < 0 || column >= columns || row < 0 || row >= rows) {
                if (!wraps)
                    return true;
                wrapOnto(columns, rows, column, row);
            }
            return walls != nullptr && walls[index(column, row)] != 0;
        }
        // Whether the step (dx, dy) from a free cell is blocked: onto a wall, off a grid that does
        // not wrap, or diagonally between two walls that meet at a corner.
        bool isStepBlocked(int32_t column, int32_t row, int32_t dx, int32_t dy) const
        {
            if (isBarrier(column + dx, row + dy))
                return true;
            return dx != 0 && dy != 0 && isBarrier(column + dx, row) && isBarrier(column, row + dy);
        }
    };
    AgentGrid agentGrid() const;
    // The view of an agent's sector: ViewCells and ViewSum as Sniff fills them, and the marks,
    // without the shares; returns their total.
    template <bool Barriers>
    static int64_t senseView(const AgentGrid &grid, TAgent &agent, Sector sector, int32_t *marks);
    // The agents' turns, drawing from `random`: the generator, or its Draws. Barriers: whether
    // the layout has walls or closed edges, which only then are looked for.
    template <bool TalliesMarks, bool CountsEvents, bool Barriers, typename Random>
    void moveEveryAgent(Random &random, int32_t strength, int32_t sniffThreshold);
    // Turns an agent whose chosen step is blocked to the nearest free direction; see the step.
    template <typename Random>
    static void turnFromBarrier(const AgentGrid &grid, TAgent &agent, Random &random);
    // Every agent asks in every step, with the step's one threshold: the sectors of the headings
    // 0..360 that agents hold between steps are worked out once per threshold.
    Sector sectorOf(int32_t heading, int32_t angleThreshold)
    {
        if (m_sectorsThreshold != angleThreshold)
            tabulateSectors(angleThreshold);
        if (heading < 0 || heading > 360)
            return sectorFromBounds(heading - angleThreshold, heading + angleThreshold);
        return m_sectors[size_t(heading)];
    }
    static Sector sectorFromBounds(int32_t lowerBound, int32_t upperBound);
    void tabulateSectors(int32_t angleThreshold);

    // Where an agent's view shares are kept, kMaxViewCells places; made for every agent the first
    // time any agent needs them.
    double *shareSlot(size_t agentIndex);

    void setGeometry(int32_t cellSize);
    Sites drawSites();
    // The arena's walls painted over the cell layer, and the part of the drawing area beyond the
    // grid, which is wall too.
    void paintWalls(Canvas &canvas);
    void clearWallMarks();
    // The default world's layout as its cells and agents show it, for a restored world.
    Layout layoutOfCells() const;
    // setCellKind's parts: the layout edited in place, the agents, and the cell's picture.
    void moveAgentsOffWall(GridPosition wall);
    void resettleAgents(bool homesChanged);
    void repaintEditedCell(size_t index);

    std::optional<Layout> m_arena;
    Layout m_layout;
    void copyRowMarks(int32_t row, int32_t *target) const;
    int32_t dampedMark(int64_t mean, double factor) const;

    PanelSize m_panel;
    ParameterSource &m_parameters;
    LayerHost &m_layers;
    ChartPort &m_chart;
    RandomGenerator &m_random;
    bool m_exists = false;
    Pictures m_pictures = Pictures::MayBeSeen;
    // Whether every cell's fields are still the zeros that CreateCells left, until InitCells.
    bool m_cellsAreZero = false;
    int32_t m_lastMarkedCellCount = 0;
    int32_t m_markStrengthUsed = 0; // by the last MoveAgents
    StepMeasures m_stepMeasures;
    bool m_marksTallied = false;
    // The events counted, kept apart from the agents, whose 64 bytes are full: each agent's last
    // arrival anywhere and last home arrival (kUnseenStep before the first seen), by agent index.
    struct AgentArrivals {
        int64_t lastArrival;
        int64_t lastHome;
    };
    static constexpr int64_t kUnseenStep = std::numeric_limits<int64_t>::min();
    void startEventCount();
    void noteArrival(size_t agentIndex, bool isHome);
    bool m_eventsCounted = false;
    StepMeasures m_eventInterval; // its arrivals and round trips only
    std::vector<AgentArrivals> m_arrivals;
    std::vector<int64_t> m_siteTrips;
    // Whether m_stepMeasures holds the trail cells and the mark total: the last step tallied them,
    // or there was no step and they are the setup's zeros.
    bool m_stepTalliedMarks = true;

    // Round(mean * factor) for small means, remembered for the factor in use: the diffusion
    // forms this product for every cell in every step.
    std::vector<int32_t> m_dampingTable;
    double m_dampingFactor = -1;
    // The same table as whole-number arithmetic, for the factors where that is exact.
    std::optional<GridKernels::DampingProduct> m_dampingProduct;

    // How far each direction code's neighbour (codes counted from 0, twice round) lies from a
    // cell in the grid's storage, for cells away from the edges.
    std::array<ptrdiff_t, 16> m_codeDistances {};
    // The view sector of each heading 0..360 for the angle threshold in use.
    std::array<Sector, 361> m_sectors {};
    std::optional<int32_t> m_sectorsThreshold; // none before the first sniff

    // The passes over the grid, split into bands of rows, one per thread; kept between steps so
    // that a step allocates nothing.
    std::vector<FieldBand> m_bands;
    std::unique_ptr<WorkerPool> m_pool;
    // The agents' view shares, beside the agents so that an agent fits a cache line: only the
    // roulette wheel needs them, and hill climbing, the window's default, never makes them.
    std::vector<std::array<double, TAgent::kMaxViewCells>> m_viewShares;
    // Whether some cell was drawn in a step whose picture was hidden, and waits, with the grey
    // level CellDrawing::kPendingGray, for its pixels; the visibility threshold of those steps.
    bool m_hasPendingCells = false;
    int32_t m_pendingThreshold = 0;
    std::vector<uint64_t> m_settledBits; // drawPendingCells' scratch: a bit a cell
};
