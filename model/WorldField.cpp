#include "Rounding.h"
#include "WorkerPool.h"
#include "World.h"

#include <algorithm>
#include <limits>

namespace {
// The field pass goes over the cells in blocks of this many: a block's marks are updated and
// tested in a loop without branches that the compiler vectorises, and only a block with a cell
// to repaint is looked at again, cell by cell, while it is still in the cache.
constexpr size_t kBlockCells = 64;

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
    const bool shown = picture == StepPicture::Shown;
    if (shown) {
        Canvas &agentCanvas = m_layers.agentLayer();
        agentCanvas.setBrushColor(Colors::kWhite);
        agentCanvas.setPenColor(Colors::kWhite);
        agentCanvas.Rectangle(0, 0, m_panel.width, m_panel.height);
    }

    const Result<Extended> rate = m_parameters.evaporationRate();
    if (!rate.isOk())
        return Outcome::failureOf(rate);
    const auto evaporation = static_cast<int32_t>(roundHalfEven(rate.value() * 10));
    const Result<int32_t> visibility = m_parameters.visibilityThreshold();
    if (!visibility.isOk())
        return Outcome::failureOf(visibility);
    const int32_t threshold = visibility.value();
    const bool diffuseOn = m_parameters.diffuseOn();

    // Evaporate, count and find the cells to redraw in one pass, row by row, each band of rows on
    // a thread of its own; the count is a sum of whole numbers, the same however it is split.
    forEachBand([&](FieldBand &band) { fieldPass(band, evaporation, !diffuseOn, threshold); });
    int32_t count = 0;
    for (const FieldBand &band : m_bands)
        count += band.count;

    // Paint the cells in pass order, or leave the pixels for a step that is shown. Where squares
    // overlap, the order of paintings decides the picture, so there nothing waits.
    if (!shown && !squaresOverlap()) {
        for (const FieldBand &band : m_bands) {
            for (const uint32_t index : band.repaints) {
                if (!m_isPending[index]) {
                    m_isPending[index] = 1;
                    m_pendingCells.push_back(index);
                }
            }
        }
    } else {
        drawPendingCells();
        Canvas &cellCanvas = m_layers.cellLayer();
        for (const FieldBand &band : m_bands) {
            for (const uint32_t index : band.repaints)
                paintCellPixels(index, cellCanvas);
        }
    }
    PlotSum(count);

    // The agents are drawn where they stand before this step moves them.
    if (shown) {
        Canvas &agentCanvas = m_layers.agentLayer();
        for (const TAgent &agent : Agents)
            agent.Draw(agentCanvas);
    }
    return Outcome::ok();
}

void World::fieldPass(FieldBand &band, int32_t evaporation, bool subtract, int32_t threshold)
{
    // Marks of e + 2 or less neither evaporate nor count; with diffusion on, the diffusion does
    // the damping instead and nothing is subtracted.
    int32_t *const marks = Cells.Mark.data();
    int32_t *const drawnMarks = Cells.DrawnMark.data();
    int32_t *const grayValues = Cells.GrayValue.data();
    const int32_t limit = evaporation + 2;
    const int32_t amount = subtract ? evaporation : 0;
    const auto redrawChange = uint32_t(CellDrawing::kRedrawChange);
    const size_t first = size_t(band.firstRow) * size_t(GridCols);
    const size_t last = size_t(band.lastRow) * size_t(GridCols);

    int32_t count = 0;
    int32_t lowest = std::numeric_limits<int32_t>::max();
    int32_t highest = std::numeric_limits<int32_t>::min();
    band.repaints.clear();
    for (size_t block = first; block < last; block += kBlockCells) {
        const size_t end = std::min(block + kBlockCells, last);
        uint32_t anyRepaint = 0;
        for (size_t i = block; i < end; ++i) {
            const int32_t before = marks[i];
            const bool evaporates = before > limit;
            const int32_t mark = evaporates ? before - amount : before;
            marks[i] = mark;
            count += (evaporates && mark > threshold) ? 1 : 0;
            lowest = std::min(lowest, mark);
            highest = std::max(highest, mark);
            // |mark - drawn mark| >= 5, exact in unsigned 32-bit arithmetic for any two marks.
            const int32_t drawn = drawnMarks[i];
            const uint32_t change =
                mark > drawn ? uint32_t(mark) - uint32_t(drawn) : uint32_t(drawn) - uint32_t(mark);
            anyRepaint |= change >= redrawChange ? 1u : 0u;
        }
        if (anyRepaint == 0)
            continue;
        // The cell's drawing bookkeeping now; its pixels once the bands are joined, in order.
        for (size_t i = block; i < end; ++i) {
            if (CellDrawing::needsRepaint(marks[i], drawnMarks[i])) {
                grayValues[i] = CellDrawing::grayValueOf(marks[i], threshold);
                drawnMarks[i] = marks[i];
                band.repaints.push_back(uint32_t(i));
            }
        }
    }
    band.count = count;
    band.marks = { lowest, highest };
}

void World::paintCellPixels(uint32_t index, Canvas &canvas)
{
    CellDrawing::paintPixels(canvas, Cells.placeOf(index),
        CellDrawing::colorOf(Cells.IsSite[index], Cells.IsCenter[index], Cells.GrayValue[index]));
}

void World::drawPendingCells()
{
    if (m_pendingCells.empty())
        return;
    // The pending squares do not overlap, so the order in which they are painted does not show.
    Canvas &canvas = m_layers.cellLayer();
    for (const uint32_t index : m_pendingCells) {
        paintCellPixels(index, canvas);
        m_isPending[index] = 0;
    }
    m_pendingCells.clear();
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
    const int32_t *source = &Cells.Mark[cellIndex(0, row)];
    std::copy(source, source + GridCols, target);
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
    return Outcome::ok();
}

void World::diffuseBand(FieldBand &band, double factor, bool narrow)
{
    // Two row buffers take turns: the old marks of the row above, and of the row being written.
    const auto columns = size_t(GridCols);
    int32_t *above = band.aboveFirst.data();
    int32_t *middle = band.middle.data();
    for (int32_t row = band.firstRow; row < band.lastRow; ++row) {
        int32_t *cells = &Cells.Mark[cellIndex(0, row)];
        std::copy(cells, cells + columns, middle);
        const int32_t *below =
            row + 1 < band.lastRow ? &Cells.Mark[cellIndex(0, row + 1)] : band.belowLast.data();
        if (narrow)
            diffuseRowNarrow(band, { above, middle, below }, cells, factor);
        else
            diffuseRowWide(band, { above, middle, below }, cells, factor);
        std::swap(above, middle);
    }
}

void World::diffuseRowNarrow(FieldBand &band, OldRows old, int32_t *cells, double factor)
{
    // All marks lie within kNarrowMarkLimit of 0, so every sum of nine fits 32 bits.
    // columnSums[c + 1] holds column c's marks in the three rows; its ends repeat the opposite
    // edge's columns, so the wrap needs no test.
    const size_t columns = size_t(GridCols);
    const int32_t *above = old.above;
    const int32_t *middle = old.middle;
    const int32_t *below = old.below;
    int32_t *columnSums = band.columnSums32.data();
    int32_t *sums = band.sums32.data();
    for (size_t c = 0; c < columns; ++c)
        columnSums[c + 1] = above[c] + middle[c] + below[c];
    columnSums[0] = columnSums[columns];
    columnSums[columns + 1] = columnSums[1];
    int32_t highestSum = std::numeric_limits<int32_t>::min();
    for (size_t c = 0; c < columns; ++c) {
        sums[c] = columnSums[c] + columnSums[c + 1] + columnSums[c + 2] - middle[c];
        highestSum = std::max(highestSum, sums[c]);
    }
    // A sum of at most 11 has a mean of at most 1 (12 / 8 = 1.5 rounds to 2), which the damping
    // (a factor of at most 1) and the floor of 1 turn into 1: a row of such sums is a row of 1s.
    if (highestSum <= 11) {
        std::fill(cells, cells + columns, 1);
        return;
    }
    const int32_t *table = m_dampingTable.data();
    for (size_t c = 0; c < columns; ++c) {
        const int32_t mean = roundDivideBy8(sums[c]);
        const int32_t damped =
            uint32_t(mean) < uint32_t(kDampingTableSize) ? table[mean] : dampedMark(mean, factor);
        cells[c] = std::max(damped, 1);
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
