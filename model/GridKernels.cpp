#include "GridKernels.h"

#include "Rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define GRID_KERNEL __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define GRID_KERNEL
#endif

#if defined(__GNUC__) && !defined(__clang__)
#define KEEPS_COPIES_IN_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define KEEPS_COPIES_IN_LOOP
#endif

namespace GridKernels {

namespace {
// The sum of the marks is kept in two 32-bit halves, so that the loop adds numbers of one width
// and stays vectorised: the low 16 bits of each mark, unsigned, and the rest, signed. Over this
// many cells neither half can overflow (2^15 * (2^16 - 1) < 2^32, 2^15 * 2^15 <= 2^31 - 1).
constexpr size_t kSumChunk = size_t(1) << 15;

// What the field pass finds besides the count: the bounds of the marks, which only a diffusion
// that follows reads; the trail cells and the total of the marks, wanted only when no diffusion
// follows (the diffusion tallies the marks it leaves) and someone records them; or nothing.
enum class Finds { Bounds, Tally, Nothing };

// The field pass with and without taking anything away: with diffusion on nothing evaporates, and
// leaving the marks unwritten spares writing the whole array back to memory. Without drawing state
// (a world whose pictures nobody sees) the drawn marks are neither read nor written.
// -1 when a cell's mark moved 5 or more from its drawn mark, so that it is drawn again, else 0:
// |mark - drawn mark| >= 5, exact in unsigned 32-bit arithmetic for any two marks.
[[gnu::always_inline]] inline int32_t repaintsOf(int32_t mark, int32_t drawn)
{
    const uint32_t change =
        mark > drawn ? uint32_t(mark) - uint32_t(drawn) : uint32_t(drawn) - uint32_t(mark);
    return -int32_t(change >= 5);
}

// With drawing state the field pass goes in blocks of this many cells: a block where no cell is
// drawn again, as most are in a running world, leaves its drawing state unwritten, which spares
// the writing back of both arrays to memory and the reading of the grey levels.
constexpr size_t kDrawBlockCells = 256;

// Draws again the cells [first, end) that repaintsOf picks, from their marks after evaporation.
// Every cell's drawing state is written back, changed or not: a blend vectorises where a
// condition on the store would not.
[[gnu::always_inline]] inline void redrawBlock(const int32_t *__restrict marks,
    int32_t *__restrict drawnMarks, int32_t *__restrict grayValues, size_t first, size_t end)
{
    for (size_t i = first; i < end; ++i) {
        const int32_t repaints = repaintsOf(marks[i], drawnMarks[i]);
        drawnMarks[i] = repaints ? marks[i] : drawnMarks[i];
        grayValues[i] |= repaints; // kPendingGray where the cell was drawn
    }
}

template <bool Subtracts, bool KeepsDrawing, Finds Found>
[[gnu::always_inline]] inline FieldTotals fieldPass(
    int32_t *__restrict marks, CellDrawingState drawing, size_t cellCount, FieldRule rule)
{
    int32_t *__restrict drawnMarks = drawing.drawnMarks;
    int32_t *__restrict grayValues = drawing.grayValues;
    int32_t count = 0;
    int32_t lowest = std::numeric_limits<int32_t>::max();
    int32_t highest = std::numeric_limits<int32_t>::min();
    int32_t visible = 0;
    int64_t markTotal = 0;
    int32_t repainted = 0;
    const size_t blockCells = KeepsDrawing ? kDrawBlockCells : kSumChunk;
    for (size_t chunk = 0; chunk < cellCount; chunk += kSumChunk) {
        const size_t end = std::min(cellCount, chunk + kSumChunk);
        uint32_t lowHalves = 0;
        int32_t highHalves = 0;
        for (size_t block = chunk; block < end; block += blockCells) {
            const size_t blockEnd = std::min(end, block + blockCells);
            int32_t blockRepaints = 0;
            for (size_t i = block; i < blockEnd; ++i) {
                const int32_t before = marks[i];
                const bool evaporates = before > rule.evaporatesAbove;
                const int32_t mark = Subtracts && evaporates ? before - rule.amount : before;
                if constexpr (Subtracts)
                    marks[i] = mark;
                // Written without a condition on the flags, which would keep the loop scalar.
                const int32_t isVisible = int32_t(mark > rule.visibilityThreshold);
                count += int32_t(evaporates) & isVisible;
                if constexpr (Found == Finds::Bounds) {
                    lowest = std::min(lowest, mark);
                    highest = std::max(highest, mark);
                } else if constexpr (Found == Finds::Tally) {
                    visible += isVisible;
                    lowHalves += uint32_t(mark) & 0xFFFFu;
                    highHalves += mark >> 16;
                }
                if constexpr (KeepsDrawing)
                    blockRepaints -= repaintsOf(mark, drawnMarks[i]);
            }
            if constexpr (KeepsDrawing) {
                if (blockRepaints > 0)
                    redrawBlock(marks, drawnMarks, grayValues, block, blockEnd);
                repainted += blockRepaints;
            }
        }
        markTotal += int64_t(highHalves) * 65536 + int64_t(lowHalves);
    }
    return { count, lowest, highest, visible, markTotal, repainted };
}
// The pass of a world without diffusion, with and without subtracting and drawing state.
template <Finds Found>
[[gnu::always_inline]] inline FieldTotals fieldPassFinding(
    int32_t *__restrict marks, CellDrawingState drawing, size_t cellCount, FieldRule rule)
{
    if (!drawing.drawnMarks) {
        if (rule.amount == 0)
            return fieldPass<false, false, Found>(marks, drawing, cellCount, rule);
        return fieldPass<true, false, Found>(marks, drawing, cellCount, rule);
    }
    if (rule.amount == 0)
        return fieldPass<false, true, Found>(marks, drawing, cellCount, rule);
    return fieldPass<true, true, Found>(marks, drawing, cellCount, rule);
}
} // namespace

GRID_KERNEL
FieldTotals evaporateAndCount(
    int32_t *__restrict marks, CellDrawingState drawing, size_t cellCount, FieldRule rule)
{
    // Nothing evaporates while a diffusion follows: it does the damping.
    if (rule.diffuses) {
        return drawing.drawnMarks
            ? fieldPass<false, true, Finds::Bounds>(marks, drawing, cellCount, rule)
            : fieldPass<false, false, Finds::Bounds>(marks, drawing, cellCount, rule);
    }
    if (rule.tallies)
        return fieldPassFinding<Finds::Tally>(marks, drawing, cellCount, rule);
    return fieldPassFinding<Finds::Nothing>(marks, drawing, cellCount, rule);
}

GRID_KERNEL
MarkTally tallyMarks(const int32_t *__restrict marks, size_t cellCount, int32_t threshold)
{
    int32_t above = 0;
    int64_t total = 0;
    for (size_t chunk = 0; chunk < cellCount; chunk += kSumChunk) {
        const size_t end = std::min(cellCount, chunk + kSumChunk);
        uint32_t lowHalves = 0;
        int32_t highHalves = 0;
        for (size_t i = chunk; i < end; ++i) {
            above += marks[i] > threshold ? 1 : 0;
            lowHalves += uint32_t(marks[i]) & 0xFFFFu;
            highHalves += marks[i] >> 16;
        }
        total += int64_t(highHalves) * 65536 + int64_t(lowHalves);
    }
    return { above, total };
}

namespace {
// One word of flags, the cells [first, count) of a row's 64, one at a time.
inline uint64_t flagsOneByOne(const int32_t *marks, size_t first, size_t count, int32_t threshold)
{
    uint64_t word = 0;
    for (size_t i = first; i < count; ++i)
        word |= uint64_t(marks[i] > threshold ? 1 : 0) << i;
    return word;
}

// The loop over rows and their words, with a block of Width cells flagged at once by
// blockFlags(marks, first cell) as the low Width bits of a word. A row's last block may read
// cells of the next row, so that a row's tail needs no loop of its own, and the bits past its
// last column are then cleared; only the rows at the grid's end, where a block would read past
// the last cell, are flagged with a loop that stops there.
template <size_t Width, typename BlockFlags>
[[gnu::always_inline]] inline void flagRows(const int32_t *marks, size_t columns, size_t rows,
    uint64_t *bits, uint8_t *rowIsMarked, int32_t threshold, BlockFlags blockFlags)
{
    const size_t cellCount = columns * rows;
    const size_t rowWords = (columns + 63) / 64;
    const size_t blocksEnd = (columns + Width - 1) / Width * Width; // a row's blocks' cells
    const uint64_t lastWordMask =
        columns % 64 == 0 ? ~uint64_t(0) : (uint64_t(1) << (columns % 64)) - 1;
    for (size_t row = 0; row < rows; ++row, bits += rowWords) {
        const size_t rowCell = row * columns;
        uint64_t anySet = 0;
        if (rowCell + blocksEnd <= cellCount) {
            for (size_t word = 0; word < rowWords; ++word) {
                const size_t first = 64 * word;
                uint64_t flags = blockFlags(marks, rowCell + first);
                for (size_t block = 1; block < 64 / Width; ++block) {
                    if (first + block * Width < columns)
                        flags |= blockFlags(marks, rowCell + first + block * Width)
                            << (block * Width);
                }
                if (word + 1 == rowWords)
                    flags &= lastWordMask;
                bits[word] = flags;
                anySet |= flags;
            }
        } else {
            for (size_t first = 0; first < columns; first += 64) {
                const size_t cell = rowCell + first; // the word's first cell
                const size_t count = std::min<size_t>(64, columns - first);
                uint64_t flags = 0;
                size_t i = 0;
                for (; i < count && cell + i + Width <= cellCount; i += Width)
                    flags |= blockFlags(marks, cell + i) << i;
                flags |= flagsOneByOne(marks + cell, i, count, threshold);
                bits[first / 64] = flags;
                anySet |= flags;
            }
        }
        rowIsMarked[row] = anySet != 0 ? 1 : 0;
    }
}

#if defined(__SSE2__)
// Sixteen cells at a time: each compare sets a lane to all ones or zeros, and packing with signed
// saturation keeps that and the lanes' order, so the bytes' top bits are the flags.
void flagRowsBaseline(const int32_t *marks, size_t columns, size_t rows, uint64_t *bits,
    uint8_t *rowIsMarked, int32_t threshold)
{
    const __m128i limit = _mm_set1_epi32(threshold);
    flagRows<16>(
        marks, columns, rows, bits, rowIsMarked, threshold, [limit](const int32_t *m, size_t at) {
            const auto *cells = reinterpret_cast<const __m128i *>(m + at);
            const __m128i a = _mm_cmpgt_epi32(_mm_loadu_si128(cells), limit);
            const __m128i b = _mm_cmpgt_epi32(_mm_loadu_si128(cells + 1), limit);
            const __m128i c = _mm_cmpgt_epi32(_mm_loadu_si128(cells + 2), limit);
            const __m128i d = _mm_cmpgt_epi32(_mm_loadu_si128(cells + 3), limit);
            const __m128i packed = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
            return uint64_t(uint32_t(_mm_movemask_epi8(packed)));
        });
}
#else
void flagRowsBaseline(const int32_t *marks, size_t columns, size_t rows, uint64_t *bits,
    uint8_t *rowIsMarked, int32_t threshold)
{
    flagRows<64>(marks, columns, rows, bits, rowIsMarked, threshold,
        [threshold](
            const int32_t *m, size_t at) { return flagsOneByOne(m + at, 0, 64, threshold); });
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define HAS_AVX2_FLAGS 1
// Thirty-two cells at a time, as in the baseline. The compare is turned around, threshold + 1 >
// mark, so that the marks are read by the compare itself, and its flags are inverted; the caller
// handles the one threshold with no threshold + 1. 256-bit packing works within each half,
// leaving the four groups of eight cells' bytes in the order 0, 2, 1, 3 of each half, which one
// permutation puts right.
__attribute__((target("avx2"))) void flagRowsAvx2(const int32_t *marks, size_t columns, size_t rows,
    uint64_t *bits, uint8_t *rowIsMarked, int32_t threshold)
{
    const __m256i aboveThreshold = _mm256_set1_epi32(threshold + 1);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    flagRows<32>(
        marks, columns, rows, bits, rowIsMarked, threshold,
        [ aboveThreshold, order ](const int32_t *m, size_t at) __attribute__((target("avx2"))) {
            const auto *cells = reinterpret_cast<const __m256i *>(m + at);
            const __m256i a = _mm256_cmpgt_epi32(aboveThreshold, _mm256_loadu_si256(cells));
            const __m256i b = _mm256_cmpgt_epi32(aboveThreshold, _mm256_loadu_si256(cells + 1));
            const __m256i c = _mm256_cmpgt_epi32(aboveThreshold, _mm256_loadu_si256(cells + 2));
            const __m256i d = _mm256_cmpgt_epi32(aboveThreshold, _mm256_loadu_si256(cells + 3));
            const __m256i packed =
                _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
            const auto notAbove =
                uint32_t(_mm256_movemask_epi8(_mm256_permutevar8x32_epi32(packed, order)));
            return uint64_t(~notAbove);
        });
}
#endif
} // namespace

void flagRowsAbove(const int32_t *marks, size_t columns, size_t rows, uint64_t *bits,
    uint8_t *rowIsMarked, int32_t threshold)
{
#if defined(HAS_AVX2_FLAGS)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && threshold < std::numeric_limits<int32_t>::max())
        return flagRowsAvx2(marks, columns, rows, bits, rowIsMarked, threshold);
#endif
    flagRowsBaseline(marks, columns, rows, bits, rowIsMarked, threshold);
}

void flagRowsAboveBaseline(const int32_t *marks, size_t columns, size_t rows, uint64_t *bits,
    uint8_t *rowIsMarked, int32_t threshold)
{
    flagRowsBaseline(marks, columns, rows, bits, rowIsMarked, threshold);
}

namespace {
// One cell of the diffusion from the column sums around it: the damped mean, at least 1, with the
// mean clamped to the table so that the loop has no branch; a mean outside the table is only
// noted in largestMean, where a negative one counts as a very large one.
template <typename Damped>
[[gnu::always_inline]] inline int32_t diffusedCell(const int32_t *columnSums, int32_t oldMark,
    uint32_t lastEntry, uint32_t &largestMean, Damped damped)
{
    const int32_t sum = columnSums[0] + columnSums[1] + columnSums[2] - oldMark;
    const auto mean = uint32_t(roundDivideBy8(sum));
    largestMean = std::max(largestMean, mean);
    return std::max(damped(std::min(mean, lastEntry)), 1);
}
} // namespace

GRID_KERNEL
bool diffuseRowNarrow(const int32_t *__restrict above, const int32_t *__restrict middle,
    const int32_t *__restrict below, int32_t *__restrict cells, int32_t *__restrict columnSums,
    size_t columns, const int32_t *__restrict dampingTable, int32_t tableSize)
{
    // columnSums[c + 1] holds column c's marks in the three rows; its ends repeat the opposite
    // edge's columns, so the wrap needs no test.
    int32_t highestColumnSum = std::numeric_limits<int32_t>::min();
    int32_t lowestMark = std::numeric_limits<int32_t>::max();
    for (size_t c = 0; c < columns; ++c) {
        columnSums[c + 1] = above[c] + middle[c] + below[c];
        highestColumnSum = std::max(highestColumnSum, columnSums[c + 1]);
        lowestMark = std::min(lowestMark, middle[c]);
    }
    columnSums[0] = columnSums[columns];
    columnSums[columns + 1] = columnSums[1];
    // Every sum of eight neighbours is at most 3 * highestColumnSum - lowestMark. A sum of at
    // most 11 has a mean of at most 1 (12 / 8 = 1.5 rounds to 2), which the damping (a factor of
    // at most 1) and the floor of 1 turn into 1: a row of such sums is a row of 1s, as every row
    // is once the marks have all decayed to 1. It spares the table's lookups, one cell at a time.
    if (3 * int64_t(highestColumnSum) - lowestMark <= 11) {
        std::fill(cells, cells + columns, 1);
        return false;
    }
    const auto lastEntry = uint32_t(tableSize - 1);
    uint32_t largestMean = 0;
    for (size_t c = 0; c < columns; ++c) {
        cells[c] = diffusedCell(columnSums + c, middle[c], lastEntry, largestMean,
            [dampingTable](uint32_t mean) { return dampingTable[mean]; });
    }
    return largestMean > lastEntry;
}

namespace {
// The product kernel takes a row in blocks of this many cells: the column sums of a block, then
// its cells. On a grid larger than the caches the row below comes from memory, and its reads,
// spread along the whole row, keep memory busy while the cells are written from the cache, where
// two loops over the whole row would leave it idle for the second.
constexpr size_t kBlockCells = 512;
// How far ahead of a block the row below is fetched into the cache, in cells: the processor's own
// fetching ahead stops at every 4 KiB page, four times a row of 4096 cells, and the reads then
// wait for memory. Past the row's end the fetching goes on in the next one.
constexpr size_t kFetchAheadCells = 1024;
constexpr size_t kCellsPerLine = 16; // 64-byte cache lines

// Fetches the lines of the row below the cells [first, end) + ahead into the cache, those past
// its end from nextBelow (none when null).
inline void fetchAhead(const int32_t *below, const int32_t *nextBelow, size_t columns, size_t first,
    size_t end, size_t ahead)
{
    for (size_t c = first + ahead; c < end + ahead; c += kCellsPerLine) {
        if (c < columns)
            __builtin_prefetch(below + c);
        else if (nextBelow && c - columns < columns)
            __builtin_prefetch(nextBelow + (c - columns));
    }
}
} // namespace

// GCC would turn the keeping of the old marks into a call to copy them apart, which reads the row
// twice and pays for a call on every row.
GRID_KERNEL KEEPS_COPIES_IN_LOOP bool diffuseRowNarrowByProduct(const int32_t *__restrict above,
    int32_t *__restrict cells, const int32_t *__restrict below, const int32_t *nextBelow,
    int32_t *__restrict middle, int32_t *__restrict columnSums, size_t columns,
    DampingProduct product, int32_t tableSize)
{
    // columnSums as in diffuseRowNarrow. The column sums run one column ahead of the cells, which
    // need the sum of the column after theirs; the last column's sum, which the first cell needs,
    // is taken before any cell is written. No row of 1s is singled out: the product makes a mean
    // of at most 1 at most 1, as the table does, in a loop as fast as filling the row.
    const size_t lastColumn = columns - 1;
    columnSums[0] = above[lastColumn] + cells[lastColumn] + below[lastColumn];
    const auto lastEntry = uint32_t(tableSize - 1);
    uint32_t largestMean = 0;
    const auto damped = [product](uint32_t mean) {
        return int32_t((mean * product.multiplier + product.addend) >> kDampingShift);
    };
    const size_t ahead = std::min(kFetchAheadCells, columns);
    for (size_t first = 0; first < columns; first += kBlockCells) {
        const size_t end = std::min(columns, first + kBlockCells);
        fetchAhead(below, nextBelow, columns, first, end, ahead);
        // The row's old marks are kept in middle as they are read, before the cells replace them.
        for (size_t c = first == 0 ? 0 : first + 1; c < std::min(columns, end + 1); ++c) {
            const int32_t mark = cells[c];
            middle[c] = mark;
            columnSums[c + 1] = above[c] + mark + below[c];
        }
        if (end == columns)
            columnSums[columns + 1] = columnSums[1];
        for (size_t c = first; c < end; ++c)
            cells[c] = diffusedCell(columnSums + c, middle[c], lastEntry, largestMean, damped);
    }
    return largestMean > lastEntry;
}

std::optional<DampingProduct> dampingProductOf(
    double factor, const int32_t *dampingTable, int32_t tableSize)
{
    // With mean < 2^12 and multiplier <= 2^20 the product and the addend stay below 2^32, so the
    // kernel's 32-bit arithmetic gives what is checked here.
    if (!(factor >= 0 && factor <= 1) || tableSize > (1 << 12))
        return std::nullopt;
    // The multiplier is factor * 2^20 rounded either way, and the addend one half or just below
    // it: between them they round the products that fall near a half the way the table does.
    const double scaled = std::ldexp(factor, kDampingShift);
    const uint32_t half = uint32_t(1) << (kDampingShift - 1);
    for (const auto multiplier : { uint32_t(std::floor(scaled)), uint32_t(std::ceil(scaled)) }) {
        for (const uint32_t addend : { half, half - 1 }) {
            int32_t mean = 0;
            while (mean < tableSize
                && int64_t((uint32_t(mean) * multiplier + addend) >> kDampingShift)
                    == dampingTable[mean])
                ++mean;
            if (mean == tableSize)
                return DampingProduct { multiplier, addend };
        }
    }
    return std::nullopt;
}

} // namespace GridKernels
