#include "GridKernels.h"

#include "Rounding.h"

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define GRID_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define GRID_KERNEL
#endif

namespace GridKernels {

namespace {
// The sum of the marks is kept in two 32-bit halves, so that the loop adds numbers of one width
// and stays vectorised: the low 16 bits of each mark, unsigned, and the rest, signed. Over this
// many cells neither half can overflow (2^15 * (2^16 - 1) < 2^32, 2^15 * 2^15 <= 2^31 - 1).
constexpr size_t kSumChunk = size_t(1) << 15;

// The field pass with and without taking anything away: with diffusion on nothing evaporates, and
// leaving the marks unwritten spares writing the whole array back to memory. Without repaint
// flags (a world whose pictures nobody sees) the drawn marks are not read either. The bounds of
// the marks are wanted only by a diffusion that follows, and the trail cells and the total only
// when none does, since the diffusion tallies the marks it leaves.
template <bool Subtracts, bool FlagsRepaints, bool Diffuses>
[[gnu::always_inline]] inline FieldTotals fieldPass(int32_t *__restrict marks,
    const int32_t *__restrict drawnMarks, uint8_t *__restrict repaintFlags, size_t cellCount,
    FieldRule rule)
{
    int32_t count = 0;
    int32_t lowest = std::numeric_limits<int32_t>::max();
    int32_t highest = std::numeric_limits<int32_t>::min();
    int32_t visible = 0;
    int64_t markTotal = 0;
    for (size_t chunk = 0; chunk < cellCount; chunk += kSumChunk) {
        const size_t end = std::min(cellCount, chunk + kSumChunk);
        uint32_t lowHalves = 0;
        int32_t highHalves = 0;
        for (size_t i = chunk; i < end; ++i) {
            const int32_t before = marks[i];
            const bool evaporates = before > rule.evaporatesAbove;
            const int32_t mark = Subtracts && evaporates ? before - rule.amount : before;
            if constexpr (Subtracts)
                marks[i] = mark;
            // Written without a condition on the flags, which would keep the loop scalar.
            const int32_t isVisible = int32_t(mark > rule.visibilityThreshold);
            count += int32_t(evaporates) & isVisible;
            if constexpr (Diffuses) {
                lowest = std::min(lowest, mark);
                highest = std::max(highest, mark);
            } else {
                visible += isVisible;
                lowHalves += uint32_t(mark) & 0xFFFFu;
                highHalves += mark >> 16;
            }
            if constexpr (FlagsRepaints) {
                // |mark - drawn mark| >= 5, exact in unsigned 32-bit arithmetic for any two marks.
                const int32_t drawn = drawnMarks[i];
                const uint32_t change = mark > drawn ? uint32_t(mark) - uint32_t(drawn)
                                                     : uint32_t(drawn) - uint32_t(mark);
                repaintFlags[i] = change >= 5 ? 1 : 0;
            }
        }
        markTotal += int64_t(highHalves) * 65536 + int64_t(lowHalves);
    }
    return { count, lowest, highest, visible, markTotal };
}
} // namespace

GRID_KERNEL
FieldTotals evaporateAndCount(int32_t *__restrict marks, const int32_t *__restrict drawnMarks,
    uint8_t *__restrict repaintFlags, size_t cellCount, FieldRule rule)
{
    // Nothing evaporates while a diffusion follows: it does the damping.
    if (rule.diffuses) {
        return repaintFlags
            ? fieldPass<false, true, true>(marks, drawnMarks, repaintFlags, cellCount, rule)
            : fieldPass<false, false, true>(marks, drawnMarks, repaintFlags, cellCount, rule);
    }
    if (!repaintFlags) {
        if (rule.amount == 0)
            return fieldPass<false, false, false>(marks, drawnMarks, repaintFlags, cellCount, rule);
        return fieldPass<true, false, false>(marks, drawnMarks, repaintFlags, cellCount, rule);
    }
    if (rule.amount == 0)
        return fieldPass<false, true, false>(marks, drawnMarks, repaintFlags, cellCount, rule);
    return fieldPass<true, true, false>(marks, drawnMarks, repaintFlags, cellCount, rule);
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
#if defined(__SSE2__)
// The flags of sixteen cells as the low bits of a word, the first cell lowest: each compare sets
// a lane to all ones or zeros, and packing with signed saturation keeps that and the lanes' order,
// so the bytes' top bits are the flags.
inline uint64_t sixteenFlags(const int32_t *marks, __m128i threshold)
{
    const auto lanes = [&](size_t i) {
        return _mm_cmpgt_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(marks + i)), threshold);
    };
    const __m128i packed =
        _mm_packs_epi16(_mm_packs_epi32(lanes(0), lanes(4)), _mm_packs_epi32(lanes(8), lanes(12)));
    return uint64_t(uint32_t(_mm_movemask_epi8(packed)));
}
#endif
} // namespace

bool flagMarksAboveBits(
    const int32_t *__restrict marks, uint64_t *__restrict bits, size_t cellCount, int32_t threshold)
{
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi32(threshold);
#endif
    uint64_t anySet = 0;
    for (size_t first = 0; first < cellCount; first += 64) {
        const size_t count = std::min<size_t>(64, cellCount - first);
        uint64_t word = 0;
        size_t i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= count; i += 16)
            word |= sixteenFlags(marks + first + i, limit) << i;
#endif
        for (; i < count; ++i)
            word |= uint64_t(marks[first + i] > threshold ? 1 : 0) << i;
        bits[first / 64] = word;
        anySet |= word;
    }
    return anySet != 0;
}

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
    // is once the marks have all decayed to 1.
    if (3 * int64_t(highestColumnSum) - lowestMark <= 11) {
        std::fill(cells, cells + columns, 1);
        return false;
    }
    // The table index is clamped so that the loop has no branch; a mean outside the table is
    // only noted here.
    const auto lastEntry = uint32_t(tableSize - 1);
    uint32_t largestMean = 0; // a negative mean counts as a very large one here
    for (size_t c = 0; c < columns; ++c) {
        const int32_t sum = columnSums[c] + columnSums[c + 1] + columnSums[c + 2] - middle[c];
        const auto mean = uint32_t(roundDivideBy8(sum));
        largestMean = std::max(largestMean, mean);
        cells[c] = std::max(dampingTable[std::min(mean, lastEntry)], 1);
    }
    return largestMean > lastEntry;
}

} // namespace GridKernels
