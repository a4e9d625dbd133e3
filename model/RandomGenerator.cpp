#include "RandomGenerator.h"

#include <cassert>
#include <chrono>
#include <utility>

RandomGenerator::RandomGenerator(ClockReading clock)
    : m_clock(std::move(clock))
{
    seed(kProgramStartSeed);
}

uint32_t RandomGenerator::next32()
{
    const uint64_t old = m_state;
    m_state = old * kMultiplier + kIncrement;
    const auto xorShifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    const auto rotation = static_cast<uint32_t>(old >> 59);
    return (xorShifted >> rotation) | (xorShifted << ((32 - rotation) & 31));
}

void RandomGenerator::seed(uint64_t seedValue)
{
    m_state = 0;
    next32();
    m_state += seedValue;
    next32();
}

void RandomGenerator::reseedFromClock()
{
    seed(m_clock());
}

int32_t RandomGenerator::Random(int32_t n)
{
    assert(n >= 1);
    return static_cast<int32_t>((uint64_t(next32()) * uint64_t(n)) >> 32);
}

uint64_t RandomGenerator::systemClockReading()
{
    return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}
