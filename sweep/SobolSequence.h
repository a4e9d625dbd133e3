#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The Sobol' sequence without scrambling, in Gray-code order: the points that
// scipy.stats.qmc.Sobol(scramble=False) gives, its first point (0, ..., 0) included. Any run of
// 2^m points from the start is a balanced net; skipping the first point would break that.
inline constexpr int kSobolDimensions = 64;
inline constexpr int kSobolBits = 32;

// One dimension's primitive polynomial and initial direction numbers.
struct SobolDirection {
    uint8_t degree;
    uint16_t coefficients; // the polynomial's inner coefficients, highest first
    uint16_t initial[9]; // m_1..m_degree, odd and below 2^k
};
extern const SobolDirection kSobolDirections[kSobolDimensions - 1];

class SobolSequence {
public:
    // dimensions: 1 to kSobolDimensions.
    explicit SobolSequence(int dimensions);
    // The next point, each coordinate in [0, 1).
    std::vector<double> next();

private:
    std::vector<std::vector<uint32_t>> m_directions; // [dimension][bit]
    std::vector<uint32_t> m_state;
    uint64_t m_index = 0;
};

// The first count points of the sequence in the given number of dimensions, row by row.
std::vector<std::vector<double>> sobolPoints(int64_t count, int dimensions);
