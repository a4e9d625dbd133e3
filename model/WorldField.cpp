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

void World::sumNeighbourhoods()
{
    // The inside of the grid needs no wrapping: add its three rows of three directly. The rim
    // goes through SumNeighbourhood, which wraps.
    for (int32_t row = 0; row < GridRows; ++row) {
        const bool rimRow = row == 0 || row == GridRows - 1;
        if (rimRow) {
            for (int32_t column = 0; column < GridCols; ++column)
                SumNeighbourhood(column, row);
            continue;
        }
        const TCell *above = &Cells[cellIndex(0, row - 1)];
        const TCell *middle = &Cells[cellIndex(0, row)];
        const TCell *below = &Cells[cellIndex(0, row + 1)];
        int64_t *sums = &NeighbourSums[cellIndex(0, row)];
        SumNeighbourhood(0, row);
        for (int32_t column = 1; column < GridCols - 1; ++column) {
            const int64_t left =
                int64_t(above[column - 1].Mark) + middle[column - 1].Mark + below[column - 1].Mark;
            const int64_t right =
                int64_t(above[column + 1].Mark) + middle[column + 1].Mark + below[column + 1].Mark;
            sums[column] = left + right + above[column].Mark + below[column].Mark;
        }
        SumNeighbourhood(GridCols - 1, row);
    }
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
    // First every sum from the marks as they stand, then every new mark: the update is
    // synchronous.
    sumNeighbourhoods();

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

    for (size_t i = 0; i < Cells.size(); ++i)
        Cells[i].Mark = dampedMark(NeighbourSums[i], factor);
    return Outcome::ok();
}
