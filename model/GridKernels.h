#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The inner loops of the passes over the whole grid, written over plain arrays that do not
// overlap, so that the compiler vectorises them. On x86-64 each is compiled three times, for the
// baseline processor, for one with AVX2 and for one with AVX-512 (x86-64-v4), and the copy is
// chosen when the program starts by what the processor offers. Every copy does the same integer
// arithmetic, so they give the same results; only their speed differs.
namespace GridKernels {

struct FieldRule {
    int32_t evaporatesAbove; // e + 2: a mark above it evaporates and may be counted
    int32_t amount; // e, or 0 while diffusion does the damping
    int32_t visibilityThreshold; // a counted mark must exceed it
    bool diffuses; // a diffusion follows: amount is 0
    bool tallies; // the trail cells and the total are wanted (only when no diffusion follows)
};
struct FieldTotals {
    int32_t count; // cells above both limits
    // When a diffusion follows: the lowest and highest marks after evaporation; else unset.
    int32_t lowest;
    int32_t highest;
    // When tallies and no diffusion follows: the marks above the visibility threshold, whether
    // or not counted, and the total of the marks after evaporation; else 0.
    int32_t visible;
    int64_t markTotal;
    int32_t repainted; // cells whose drawing state the pass renewed
};
// The drawing state of the cells, one element a cell: the mark and the grey level of each cell's
// last drawing. Both null for a world whose pictures nobody sees.
struct CellDrawingState {
    int32_t *drawnMarks = nullptr;
    int32_t *grayValues = nullptr;
};

// Evaporates and counts the cells [0, cellCount) and, with drawing state, draws every cell whose
// mark is now 5 or more from its drawn mark: its drawn mark becomes the mark, and its grey level
// becomes -1 (CellDrawing::kPendingGray), to be worked out from the drawn mark when its pixels
// are written. The drawing of the other cells is left as it was.
FieldTotals evaporateAndCount(
    int32_t *marks, CellDrawingState drawing, size_t cellCount, FieldRule rule);

// How many of the marks [0, cellCount) exceed the threshold, and their sum.
struct MarkTally {
    int32_t above;
    int64_t total;
};
MarkTally tallyMarks(const int32_t *marks, size_t cellCount, int32_t threshold);

// Flags the marks above the threshold of a grid of the given columns and rows, stored row by
// row: sets bit c % 64 of word row * W + c / 64 of bits for a cell of column c above it, where a
// row has W = (columns + 63) / 64 words, and clears the other bits, those past the last column
// too; sets rowIsMarked[row] to 1 for a row with a bit set, else to 0. Written with 256-bit
// compares on an x86-64 processor with AVX2, chosen the first time it runs, with 128-bit ones on
// other x86-64 processors, and one cell at a time elsewhere.
void flagRowsAbove(const int32_t *marks, size_t columns, size_t rows, uint64_t *bits,
    uint8_t *rowIsMarked, int32_t threshold);
// The same, as a processor without AVX2 does it, whatever this one has: the tests run on both
// kinds of processor and must check both ways.
void flagRowsAboveBaseline(const int32_t *marks, size_t columns, size_t rows, uint64_t *bits,
    uint8_t *rowIsMarked, int32_t threshold);

// One row of the diffusion, for marks small enough that every sum of nine fits 32 bits: from the
// old marks of the row (middle) and of the rows above and below, each cell becomes
// max(1, table[Round(sum of its eight neighbours / 8)]). columnSums needs columns + 2 places;
// it is left holding, at c + 1, the sum of column c's three old marks. Returns true when some
// mean falls outside 0..tableSize - 1; those cells are left to the caller.
bool diffuseRowNarrow(const int32_t *above, const int32_t *middle, const int32_t *below,
    int32_t *cells, int32_t *columnSums, size_t columns, const int32_t *dampingTable,
    int32_t tableSize);

// Round(mean * factor) for the means 0..tableSize - 1 in whole-number arithmetic, which a vector
// unit does for eight cells at once where it would have to look the table up one cell at a time:
// (mean * multiplier + addend) >> kDampingShift. Only for the factors where that is every entry of
// the damping table; a factor whose products fall on halves that round to even has none.
struct DampingProduct {
    uint32_t multiplier;
    uint32_t addend;
};
constexpr int kDampingShift = 20;
// The product that gives table[mean] for every mean of the table, checked mean by mean, or none.
// A table of at most 2^12 entries and a factor of 0 to 1 keep each product within 32 bits.
std::optional<DampingProduct> dampingProductOf(
    double factor, const int32_t *dampingTable, int32_t tableSize);

// diffuseRowNarrow with each cell damped by the product instead of the table, which it equals for
// every mean of 0..tableSize - 1; the means outside it are left to the caller in the same way.
// The row's old marks are read from cells, which it overwrites, and are left in middle. The row
// after below, nextBelow (null for none), is fetched into the cache on the way.
bool diffuseRowNarrowByProduct(const int32_t *above, int32_t *cells, const int32_t *below,
    const int32_t *nextBelow, int32_t *middle, int32_t *columnSums, size_t columns,
    DampingProduct product, int32_t tableSize);

} // namespace GridKernels
