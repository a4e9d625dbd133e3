#include "SobolSequence.h"

#include <bit>
#include <cassert>

SobolSequence::SobolSequence(int dimensions)
    : m_directions(size_t(dimensions), std::vector<uint32_t>(kSobolBits))
    , m_state(size_t(dimensions), 0)
{
    assert(dimensions >= 1 && dimensions <= kSobolDimensions);
    // The first dimension is van der Corput's sequence in base 2: every m_k is 1.
    for (int k = 0; k < kSobolBits; ++k)
        m_directions[0][size_t(k)] = uint32_t(1) << (kSobolBits - 1 - k);
    for (int d = 1; d < dimensions; ++d) {
        const SobolDirection &direction = kSobolDirections[d - 1];
        const int s = direction.degree;
        std::vector<uint32_t> &v = m_directions[size_t(d)];
        for (int k = 0; k < kSobolBits; ++k) {
            if (k < s) {
                v[size_t(k)] = uint32_t(direction.initial[k]) << (kSobolBits - 1 - k);
                continue;
            }
            // v_k = v_{k-s} ^ (v_{k-s} >> s) ^ the earlier ones that the polynomial names.
            uint32_t value = v[size_t(k - s)] ^ (v[size_t(k - s)] >> s);
            for (int j = 1; j < s; ++j) {
                if ((direction.coefficients >> (s - 1 - j)) & 1u)
                    value ^= v[size_t(k - j)];
            }
            v[size_t(k)] = value;
        }
    }
}

std::vector<double> SobolSequence::next()
{
    std::vector<double> point(m_state.size());
    constexpr double kScale = 1.0 / 4294967296.0;
    for (size_t d = 0; d < m_state.size(); ++d)
        point[d] = double(m_state[d]) * kScale;
    // Gray-code order: the next point differs from this one in the direction of the lowest zero
    // bit of the index.
    const int bit = std::countr_one(m_index);
    assert(bit < kSobolBits);
    for (size_t d = 0; d < m_state.size(); ++d)
        m_state[d] ^= m_directions[d][size_t(bit)];
    ++m_index;
    return point;
}

std::vector<std::vector<double>> sobolPoints(int64_t count, int dimensions)
{
    SobolSequence sequence(dimensions);
    std::vector<std::vector<double>> points;
    points.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i)
        points.push_back(sequence.next());
    return points;
}
