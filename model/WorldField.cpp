#include "GridKernels.h"
#include "Rounding.h"
#include "WorkerPool.h"
#include "World.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace {
// Sums of nine marks stay within 32 bits when every mark lies within this bound of 0.
constexpr int64_t kNarrowMarkLimit = std::numeric_limits<int32_t>::max() / 9;

// Round(mean * factor) for means below this is read from a table.
constexpr int32_t kDampingTableSize = 4096;
} // namespace

template <typename Job> void World::forEachBand(Job &&job)
{
    if (!m_pool) {
        job(m_bands[0]);
        return;
    }
    struct Context {
        World *world;
        Job *job;
    } context { this, &job };
    m_pool->run(
        [](void *opaque, int32_t part) {
            auto *c = static_cast<Context *>(opaque);
            (*c->job)(c->world->m_bands[size_t(part)]);
        },
        &context);
}

Outcome World::UpdateField(StepPicture picture)
{
    // Wipe the agent layer: one white rectangle over the whole drawing area.
    const bool shown = picture == StepPicture::Shown && arePicturesSeen();
    if (shown)
        wipeAgentLayer();

    const Result<Extended> rate = m_parameters.evaporationRate();
    if (!rate.isOk())
        return Outcome::failureOf(rate);
    const int32_t evaporation = evaporationLoss(rate.value());
    const Result<int32_t> visibility = m_parameters.visibilityThreshold();
    if (!visibility.isOk())
        return Outcome::failureOf(visibility);
    const int32_t threshold = visibility.value();
    const bool diffuseOn = m_parameters.diffuseOn();
    // The cells that wait all take their grey level at one threshold.
    if (arePicturesSeen()) {
        if (threshold != m_pendingThreshold)
            drawPendingCells();
        m_pendingThreshold = threshold;
    }

    // Evaporate, count and find the cells to redraw in one pass, row by row, each band of rows on
    // a thread of its own; the count is a sum of whole numbers, the same however it is split.
    forEachBand([&](FieldBand &band) { fieldPass(band, evaporation, !diffuseOn, threshold); });
    int32_t count = 0;
    StepMeasures tally;
    for (const FieldBand &band : m_bands) {
        count += band.count;
        tally.trailCells += band.trailCells;
        tally.markTotal += band.markTotal;
    }
    tally.count = count;
    tally.visibilityThreshold = threshold;
    m_stepMeasures = tally;
    m_stepTalliedMarks = m_marksTallied;

    // Paint the cells in pass order, or leave the pixels for a step that is shown. Where squares
    // overlap, the order of paintings decides the picture, so there nothing waits.
    if (arePicturesSeen()) {
        for (const FieldBand &band : m_bands)
            m_hasPendingCells = m_hasPendingCells || band.repainted > 0;
        if (shown || squaresOverlap())
            drawPendingCells();
    }
    PlotSum(count);

    // The agents are drawn where they stand before this step moves them.
    if (shown)
        drawAgents(Agents);
    return Outcome::ok();
}

void World::wipeAgentLayer()
{
    // One white rectangle over the whole drawing area.
    Canvas &agentCanvas = m_layers.agentLayer();
    agentCanvas.setBrushColor(Colors::kWhite);
    agentCanvas.setPenColor(Colors::kWhite);
    agentCanvas.Rectangle(0, 0, m_panel.width, m_panel.height);
}

void World::drawAgents(const std::vector<TAgent> &agents)
{
    Canvas &agentCanvas = m_layers.agentLayer();
    for (const TAgent &agent : agents)
        agent.Draw(agentCanvas);
}

void World::fieldPass(FieldBand &band, int32_t evaporation, bool subtract, int32_t threshold)
{
    // Marks of e + 2 or less neither evaporate nor count; with diffusion on, the diffusion does
    // the damping instead and nothing is subtracted. The cells' drawing is kept in the same pass;
    // only their pixels wait.
    const size_t first = size_t(band.firstRow) * size_t(GridCols);
    const size_t last = size_t(band.lastRow) * size_t(GridCols);
    GridKernels::CellDrawingState drawing;
    if (arePicturesSeen())
        drawing = { Cells.DrawnMark.data() + first, Cells.GrayValue.data() + first };
    const GridKernels::FieldTotals totals =
        GridKernels::evaporateAndCount(Cells.Mark.data() + first, drawing, last - first,
            { evaporation + 2, subtract ? evaporation : 0, threshold, !subtract, m_marksTallied });
    band.count = totals.count;
    band.marks = { totals.lowest, totals.highest };
    band.trailCells = totals.visible;
    band.markTotal = totals.markTotal;
    band.repainted = totals.repainted;
}

void World::paintCellPixels(uint32_t index, Canvas &canvas)
{
    CellDrawing::paintPixels(canvas, Cells.placeOf(index),
        CellDrawing::colorOf(Cells.IsSite[index], Cells.IsCenter[index], Cells.GrayValue[index]));
}

void World::drawPendingCells()
{
    if (!m_hasPendingCells)
        return;
    // The cells whose grey level is settled (above -1) are flagged 64 to a word with vector
    // compares, taking the grid as one long row; the waiting ones are the others, visited in the
    // order of the cells, which is the order of the field pass: where squares overlap, only this
    // step's cells wait, and they are painted in the order the pass found them.
    const size_t cellCount = Cells.size();
    m_settledBits.resize((cellCount + 63) / 64);
    uint8_t anySettled = 0;
    GridKernels::flagRowsAbove(Cells.GrayValue.data(), cellCount, 1, m_settledBits.data(),
        &anySettled, CellDrawing::kPendingGray);
    Canvas &canvas = m_layers.cellLayer();
    int32_t *const grays = Cells.GrayValue.data();
    const int32_t *const drawnMarks = Cells.DrawnMark.data();
    for (size_t word = 0; word < m_settledBits.size(); ++word) {
        const size_t first = 64 * word;
        const size_t count = std::min<size_t>(64, cellCount - first);
        uint64_t waiting = ~m_settledBits[word];
        if (count < 64)
            waiting &= (uint64_t(1) << count) - 1;
        for (; waiting != 0; waiting &= waiting - 1) {
            const size_t i = first + size_t(std::countr_zero(waiting));
            grays[i] = CellDrawing::grayValueOf(drawnMarks[i], m_pendingThreshold);
            paintCellPixels(uint32_t(i), canvas);
        }
    }
    m_hasPendingCells = false;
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
    if (NeighbourSums.size() != Cells.size())
        NeighbourSums.assign(Cells.size(), 0);
    NeighbourSums[cellIndex(column, row)] = sum - cell(column, row).Mark;
}

void World::copyRowMarks(int32_t row, int32_t *target) const
{
    const int32_t *source = &Cells.Mark[cellIndex(0, row)];
    std::copy(source, source + GridCols, target);
}

StepMeasures World::stepMeasures(bool withMarks) const
{
    StepMeasures measures = m_stepMeasures;
    if (withMarks && !m_stepTalliedMarks) {
        const GridKernels::MarkTally tally =
            GridKernels::tallyMarks(Cells.Mark.data(), Cells.size(), measures.visibilityThreshold);
        measures.trailCells = tally.above;
        measures.markTotal = tally.total;
    }
    if (m_eventsCounted) {
        measures.centerArrivals = m_eventInterval.centerArrivals;
        measures.homeArrivals = m_eventInterval.homeArrivals;
        measures.roundTrips = m_eventInterval.roundTrips;
        measures.roundTripSteps = m_eventInterval.roundTripSteps;
        // The step measured is the one before StepCount.
        const int64_t idleBefore = StepCount - idleSteps();
        for (const AgentArrivals &arrivals : m_arrivals)
            measures.idleAgents += arrivals.lastArrival < idleBefore ? 1 : 0;
    }
    return measures;
}

World::MarkRange World::markRange() const
{
    if (Cells.empty())
        return {};
    const auto [lowest, highest] = std::minmax_element(Cells.Mark.begin(), Cells.Mark.end());
    return { *lowest, *highest };
}

int32_t World::dampedMark(int64_t mean, double factor) const
{
    int64_t damped;
    if (mean >= 0 && mean < int64_t(m_dampingTable.size()))
        damped = m_dampingTable[size_t(mean)];
    else
        damped = roundHalfEven(Extended(mean) * Extended(factor));
    return damped < 1 ? 1 : saturateToInt32(damped);
}

Outcome World::Diffuse()
{
    return diffuse(markRange());
}

Outcome World::diffuse(MarkRange marks)
{
    const Result<Extended> rate = m_parameters.evaporationRate();
    if (!rate.isOk())
        return Outcome::failureOf(rate);
    // k is held as a double; the damping product is formed from it in extended precision.
    const auto factor = static_cast<double>(1.0L - rate.value());
    if (factor != m_dampingFactor) {
        m_dampingTable.resize(kDampingTableSize);
        for (size_t mean = 0; mean < m_dampingTable.size(); ++mean) {
            m_dampingTable[mean] =
                static_cast<int32_t>(roundHalfEven(Extended(mean) * Extended(factor)));
        }
        m_dampingFactor = factor;
        m_dampingProduct = GridKernels::dampingProductOf(
            factor, m_dampingTable.data(), int32_t(m_dampingTable.size()));
    }
    if (m_layout.hasBarriers()) {
        diffuseAroundBarriers(factor);
        return Outcome::ok();
    }
    const bool narrow = marks.lowest >= -kNarrowMarkLimit && marks.highest <= kNarrowMarkLimit;

    // The update is synchronous: every sum is taken from the marks as they stood before any of
    // them changed. So the old marks of the rows just outside each band are copied before any
    // band writes; inside a band, each row's old marks are kept while it is written.
    for (FieldBand &band : m_bands) {
        copyRowMarks(band.firstRow == 0 ? GridRows - 1 : band.firstRow - 1, band.aboveFirst.data());
        copyRowMarks(band.lastRow == GridRows ? 0 : band.lastRow, band.belowLast.data());
    }
    forEachBand([&](FieldBand &band) { diffuseBand(band, factor, narrow); });
    m_stepMeasures.trailCells = 0;
    m_stepMeasures.markTotal = 0;
    for (const FieldBand &band : m_bands) {
        m_stepMeasures.trailCells += band.trailCells;
        m_stepMeasures.markTotal += band.markTotal;
    }
    return Outcome::ok();
}

void World::diffuseBand(FieldBand &band, double factor, bool narrow)
{
    // Two row buffers take turns: the old marks of the row above, and of the row being written.
    const auto columns = size_t(GridCols);
    int32_t *above = band.aboveFirst.data();
    int32_t *middle = band.middle.data();
    band.trailCells = 0;
    band.markTotal = 0;
    for (int32_t row = band.firstRow; row < band.lastRow; ++row) {
        int32_t *cells = &Cells.Mark[cellIndex(0, row)];
        const int32_t *below =
            row + 1 < band.lastRow ? &Cells.Mark[cellIndex(0, row + 1)] : band.belowLast.data();
        if (narrow && m_dampingProduct) {
            const int32_t *nextBelow =
                row + 2 < band.lastRow ? &Cells.Mark[cellIndex(0, row + 2)] : nullptr;
            diffuseRowByProduct(band, { above, middle, below }, middle, nextBelow, cells, factor);
        } else {
            std::copy(cells, cells + columns, middle);
            if (narrow)
                diffuseRowNarrow(band, { above, middle, below }, cells, factor);
            else
                diffuseRowWide(band, { above, middle, below }, cells, factor);
        }
        // The row's trail cells and marks, tallied while it is still in the cache.
        if (m_marksTallied) {
            const GridKernels::MarkTally written =
                GridKernels::tallyMarks(cells, columns, m_stepMeasures.visibilityThreshold);
            band.trailCells += written.above;
            band.markTotal += written.total;
        }
        std::swap(above, middle);
    }
}

void World::diffuseRowNarrow(FieldBand &band, OldRows old, int32_t *cells, double factor)
{
    if (GridKernels::diffuseRowNarrow(old.above, old.middle, old.below, cells,
            band.columnSums32.data(), size_t(GridCols), m_dampingTable.data(), kDampingTableSize))
        dampOutsideTable(band, old, cells, factor);
}

void World::diffuseRowByProduct(FieldBand &band, OldRows old, int32_t *oldMiddle,
    const int32_t *nextBelow, int32_t *cells, double factor)
{
    // The kernel copies the row's old marks to oldMiddle (old.middle) as it reads them.
    if (GridKernels::diffuseRowNarrowByProduct(old.above, cells, old.below, nextBelow, oldMiddle,
            band.columnSums32.data(), size_t(GridCols), *m_dampingProduct, kDampingTableSize))
        dampOutsideTable(band, old, cells, factor);
}

void World::dampOutsideTable(FieldBand &band, OldRows old, int32_t *cells, double factor)
{
    const int32_t *columnSums = band.columnSums32.data();
    for (size_t c = 0; c < size_t(GridCols); ++c) {
        const int32_t mean =
            roundDivideBy8(columnSums[c] + columnSums[c + 1] + columnSums[c + 2] - old.middle[c]);
        if (mean < 0 || mean >= kDampingTableSize)
            cells[c] = dampedMark(mean, factor);
    }
}

void World::diffuseRowWide(FieldBand &band, OldRows old, int32_t *cells, double factor)
{
    // Marks large enough that a sum of nine may pass 32 bits: the same sums in 64 bits.
    const size_t columns = size_t(GridCols);
    const int32_t *above = old.above;
    const int32_t *middle = old.middle;
    const int32_t *below = old.below;
    int64_t *columnSums = band.columnSums64.data();
    int64_t *sums = band.sums64.data();
    for (size_t c = 0; c < columns; ++c)
        columnSums[c + 1] = int64_t(above[c]) + middle[c] + below[c];
    columnSums[0] = columnSums[columns];
    columnSums[columns + 1] = columnSums[1];
    for (size_t c = 0; c < columns; ++c)
        sums[c] = columnSums[c] + columnSums[c + 1] + columnSums[c + 2] - middle[c];
    for (size_t c = 0; c < columns; ++c)
        cells[c] = dampedMark(roundDivideBy8(sums[c]), factor);
}

void World::diffuseAroundBarriers(double factor)
{
    // Each free cell takes the mean of its free neighbours, as every cell takes the mean of its
    // eight on an open grid: sum over the free ones, divided by their number and rounded half to
    // even, then damped as there. A wall keeps no mark, and a cell without a free neighbour has a
    // mean of 0. Marks are not conserved here, as they are not on an open grid: the damping and
    // the floor of 1 see to that. The update is synchronous, from a copy of the old marks.
    const AgentGrid grid = agentGrid();
    m_oldMarks.assign(Cells.Mark.begin(), Cells.Mark.end());
    const int32_t *const old = m_oldMarks.data();
    int32_t *const marks = Cells.Mark.data();
    int64_t trailCells = 0;
    int64_t markTotal = 0;
    const int32_t threshold = m_stepMeasures.visibilityThreshold;
    for (int32_t row = 0; row < GridRows; ++row) {
        for (int32_t column = 0; column < GridCols; ++column) {
            const size_t index = cellIndex(column, row);
            if (grid.walls != nullptr && grid.walls[index] != 0)
                continue;
            int64_t sum = 0;
            int64_t free = 0;
            for (const Offset offset : kDirectionCodeOffsets) {
                int32_t c = column + offset.dx;
                int32_t r = row + offset.dy;
                if (grid.isBarrier(c, r))
                    continue;
                wrapOnto(GridCols, GridRows, c, r);
                sum += old[cellIndex(c, r)];
                ++free;
            }
            const int64_t mean = free == 0 ? 0 : roundDivideHalfEven(sum, free);
            marks[index] = dampedMark(mean, factor);
            if (m_marksTallied) {
                trailCells += marks[index] > threshold ? 1 : 0;
                markTotal += marks[index];
            }
        }
    }
    m_stepMeasures.trailCells = trailCells;
    m_stepMeasures.markTotal = markTotal;
}
