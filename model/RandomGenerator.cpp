/*
 * Seeds the PCG32 generator, first with the fixed start seed and later from the given clock
 * reading.
 */
#include "RandomGenerator.h"

#include <chrono>
#include <utility>

RandomGenerator::RandomGenerator(ClockReading clock)
    : m_clock(std::move(clock))
{
    seed(kProgramStartSeed);
}

RandomGenerator::RandomGenerator(ClockReading clock, Scripted)
    : RandomGenerator(std::move(clock))
{
    m_isScripted = true;
}

void RandomGenerator::seed(uint64_t seedValue)
{
    // This is PCG32's seeding: step once from state 0, add the seed, then step again.
    m_state = 0;
    next32();
    m_state += seedValue;
    next32();
}

void RandomGenerator::reseedFromClock()
{
    seed(m_clock());
}

uint64_t RandomGenerator::systemClockReading()
{
    return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}
