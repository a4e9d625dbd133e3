#include "Rounding.h"
#include "World.h"

Outcome World::UpdateField()
{
    // Wipe the agent layer: one white rectangle over the whole drawing area.
    Canvas &agentCanvas = m_layers.agentLayer();
    agentCanvas.setBrushColor(Colors::kWhite);
    agentCanvas.setPenColor(Colors::kWhite);
    agentCanvas.Rectangle(0, 0, m_panel.width, m_panel.height);

    const Result<Extended> rate = m_parameters.evaporationRate();
    if (!rate.isOk())
        return Outcome::failureOf(rate);
    const auto evaporation = static_cast<int32_t>(roundHalfEven(rate.value() * 10));
    const Result<int32_t> visibility = m_parameters.visibilityThreshold();
    if (!visibility.isOk())
        return Outcome::failureOf(visibility);
    const int32_t threshold = visibility.value();
    const bool diffuseOn = m_parameters.diffuseOn();

    // Evaporate, count and redraw in one pass, row by row. Marks of e + 2 or less neither
    // evaporate nor count; with diffusion on, the diffusion does the damping instead.
    Canvas &cellCanvas = m_layers.cellLayer();
    int32_t count = 0;
    for (TCell &c : Cells) {
        if (c.Mark > evaporation + 2) {
            if (!diffuseOn)
                c.Mark -= evaporation;
            if (c.Mark > threshold)
                ++count;
        }
        c.Draw(cellCanvas, threshold);
    }
    PlotSum(count);

    // The agents are drawn where they stand before this step moves them.
    for (const TAgent &agent : Agents)
        agent.Draw(agentCanvas);
    return Outcome::ok();
}

void World::SumNeighbourhood(int32_t column, int32_t row)
{
    int64_t sum = 0;
    for (int32_t dr = -1; dr <= 1; ++dr) {
        for (int32_t dc = -1; dc <= 1; ++dc) {
            int32_t neighbourColumn = column + dc;
            int32_t neighbourRow = row + dr;
            WrapCoords(neighbourColumn, neighbourRow);
            sum += cell(neighbourColumn, neighbourRow).Mark;
        }
    }
    NeighbourSums[cellIndex(column, row)] = sum - cell(column, row).Mark;
}

void World::copyRowMarks(int32_t row, int32_t *target) const
{
    const TCell *source = &Cells[cellIndex(0, row)];
    for (int32_t column = 0; column < GridCols; ++column)
        target[column] = source[column].Mark;
}

void World::sumRow(const int32_t *above, const int32_t *middle, const int32_t *below, int64_t *sums)
{
    // columnSums[c + 1] holds column c's marks in the three rows; its ends repeat the opposite
    // edge's columns, so the wrap needs no test.
    const size_t columns = size_t(GridCols);
    int64_t *columnSums = m_columnSums.data();
    for (size_t c = 0; c < columns; ++c)
        columnSums[c + 1] = int64_t(above[c]) + middle[c] + below[c];
    columnSums[0] = columnSums[columns];
    columnSums[columns + 1] = columnSums[1];
    for (size_t c = 0; c < columns; ++c)
        sums[c] = columnSums[c] + columnSums[c + 1] + columnSums[c + 2] - middle[c];
}

int32_t World::dampedMark(int64_t neighbourSum, double factor)
{
    const int64_t mean = roundDivideBy8(neighbourSum);
    int64_t damped;
    if (mean >= 0 && mean < int64_t(m_dampingTable.size()))
        damped = m_dampingTable[size_t(mean)];
    else
        damped = roundHalfEven(Extended(mean) * Extended(factor));
    return damped < 1 ? 1 : saturateToInt32(damped);
}

Outcome World::Diffuse()
{
    const Result<Extended> rate = m_parameters.evaporationRate();
    if (!rate.isOk())
        return Outcome::failureOf(rate);
    // k is held as a double; the damping product is formed from it in extended precision.
    const auto factor = static_cast<double>(1.0L - rate.value());
    if (factor != m_dampingFactor) {
        constexpr size_t kTableSize = 4096;
        m_dampingTable.resize(kTableSize);
        for (size_t mean = 0; mean < kTableSize; ++mean) {
            m_dampingTable[mean] =
                static_cast<int32_t>(roundHalfEven(Extended(mean) * Extended(factor)));
        }
        m_dampingFactor = factor;
    }

    // The update is synchronous: every sum is taken from the marks as they stood before any of
    // them changed. Row by row, the sums of a row need only the old marks of the rows beside it,
    // which are kept in three row buffers (and row 0's in a fourth, for the last row's sums), so
    // the new marks of a row can be written at once: one pass over the cells instead of two.
    const auto columns = size_t(GridCols);
    m_rowMarks.resize(4 * columns);
    m_columnSums.resize(columns + 2);
    int32_t *firstRow = &m_rowMarks[0];
    int32_t *above = &m_rowMarks[columns];
    int32_t *middle = &m_rowMarks[2 * columns];
    int32_t *below = &m_rowMarks[3 * columns];
    copyRowMarks(0, firstRow);
    copyRowMarks(GridRows - 1, above);
    std::copy(firstRow, firstRow + columns, middle);
    for (int32_t row = 0; row < GridRows; ++row) {
        if (row + 1 < GridRows)
            copyRowMarks(row + 1, below);
        else
            std::copy(firstRow, firstRow + columns, below);
        int64_t *sums = &NeighbourSums[cellIndex(0, row)];
        sumRow(above, middle, below, sums);
        TCell *cells = &Cells[cellIndex(0, row)];
        for (size_t c = 0; c < columns; ++c)
            cells[c].Mark = dampedMark(sums[c], factor);
        std::swap(above, middle);
        std::swap(middle, below);
    }
    return Outcome::ok();
}
