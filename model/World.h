#pragma once

#include "Angles.h"
#include "Canvas.h"
#include "ChartPort.h"
#include "Parameters.h"
#include "RandomGenerator.h"
#include "Result.h"
#include "TAgent.h"
#include "TCell.h"

#include <array>
#include <cstdint>
#include <vector>

// Size of the drawing area in pixels; the grid is laid over it.
struct PanelSize {
    int32_t width = 404;
    int32_t height = 404;
};

// A grid position: column and row.
struct GridPosition {
    int32_t column = 0;
    int32_t row = 0;
    friend bool operator==(GridPosition, GridPosition) = default;
};

// The world of the simulation and the operations that build it, step it and release it: the
// cells with their marks, the ten home sites and the center, the agents, and the step counter.
// It reaches parameters, the picture layers, the chart and the generator through its owner.
class World {
public:
    static constexpr int32_t SiteCount = 10;
    using Sites = std::array<GridPosition, SiteCount>;

    World(PanelSize panel, ParameterSource &parameters, LayerHost &layers, ChartPort &chart,
        RandomGenerator &random);

    // Builds a complete new world. On a failed read of the cell size nothing changes; on a failed
    // read of the agent count the world keeps its cells, sites and center but has no agents.
    Outcome Setup();
    void Teardown();
    // One simulation step. A failed parameter read stops the step where it happened.
    Outcome DoStep();

    // The phases of a step, in order.
    Outcome UpdateField();
    Outcome MoveAgents();
    Outcome Diffuse();

    // Setup's parts.
    void CreateCells();
    void InitField(const Sites &sites);
    void InitCells(const Sites &sites);
    void MarkCenter();
    Outcome CreateAgents();
    void PlaceAgents(const Sites &sites);

    void SumNeighbourhood(int32_t column, int32_t row);
    void Sniff(int32_t index);
    // Folds a coordinate that is one cell off the grid onto the opposite edge.
    void WrapCoords(int32_t &column, int32_t &row) const
    {
        if (column < 0)
            column += GridCols;
        else if (column > GridCols - 1)
            column -= GridCols;
        if (row < 0)
            row += GridRows;
        else if (row > GridRows - 1)
            row -= GridRows;
    }

    // The chart of marked cells, reset every 999 steps.
    void PlotSum(int32_t count);
    void ResetChart();

    // Mouse painting at a pixel of the drawing area: the left button paints 255, the right
    // wipes to 1 and redraws at once. A position outside the grid paints nothing.
    void PaintCell(int32_t x, int32_t y);

    bool exists() const { return m_exists; }
    TCell &cell(int32_t column, int32_t row) { return Cells[cellIndex(column, row)]; }
    const TCell &cell(int32_t column, int32_t row) const { return Cells[cellIndex(column, row)]; }
    int64_t neighbourSum(int32_t column, int32_t row) const
    {
        return NeighbourSums[cellIndex(column, row)];
    }
    int32_t lastMarkedCellCount() const { return m_lastMarkedCellCount; }

    // Grid geometry, set by Setup and kept by Teardown.
    int32_t CellSize = 0; // pixels per cell edge
    int32_t HalfCell = 0; // Round(CellSize / 2)
    int32_t GridCols = 0;
    int32_t GridRows = 0;

    int32_t StepCount = 0; // the step being run: 0 in the first step after a setup
    double PreviousSum = 0; // the count plotted last
    bool LeftDown = false; // mouse-painting flags, cleared by Setup
    bool RightDown = false;

    // Stored row by row, so that the passes that go row by row read memory in order.
    std::vector<TCell> Cells;
    // Scratch of the diffusion: the sum of each cell's eight neighbours. Whole numbers only, so a
    // 64-bit integer holds them exactly, as the extended reals would.
    std::vector<int64_t> NeighbourSums;
    std::vector<TAgent> Agents;

private:
    size_t cellIndex(int32_t column, int32_t row) const
    {
        return size_t(row) * size_t(GridCols) + size_t(column);
    }
    void setGeometry(int32_t cellSize);
    // The middle cell of the center block, where agents that know the center aim.
    GridPosition centerCell() const;
    Sites drawSites();
    void copyRowMarks(int32_t row, int32_t *target) const;
    void sumRow(const int32_t *above, const int32_t *middle, const int32_t *below, int64_t *sums);
    int32_t dampedMark(int64_t neighbourSum, double factor);

    PanelSize m_panel;
    ParameterSource &m_parameters;
    LayerHost &m_layers;
    ChartPort &m_chart;
    RandomGenerator &m_random;
    bool m_exists = false;
    int32_t m_lastMarkedCellCount = 0;

    // Round(mark * factor) for small marks, remembered for the factor in use: the diffusion
    // forms this product for every cell in every step.
    std::vector<int32_t> m_dampingTable;
    // Scratch of the fast neighbourhood sums, kept between steps so that a step allocates nothing.
    std::vector<int32_t> m_rowMarks;
    std::vector<int64_t> m_columnSums;
    double m_dampingFactor = -1;
};
