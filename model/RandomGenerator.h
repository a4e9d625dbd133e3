#pragma once

#include <cstdint>
#include <functional>

// The program's one pseudo-random generator: PCG32 (XSH-RR output, 64-bit state). It is owned
// by the program, not by a world, because a new world draws its sites from the state that the
// previous world left.
class RandomGenerator {
public:
    // Where a reseed "from the clock" takes its seed. The window reads the clock; the batch
    // runner hands out seed + 1, seed + 2, ... so that a run can be repeated.
    using ClockReading = std::function<uint64_t()>;

    static constexpr uint64_t kMultiplier = 6364136223846793005ULL;
    static constexpr uint64_t kIncrement = 1442695040888963407ULL;
    // Every program run starts here, so the first world's sites are the same at every start.
    static constexpr uint64_t kProgramStartSeed = 20261215ULL;

    explicit RandomGenerator(ClockReading clock);
    virtual ~RandomGenerator() = default;

    uint32_t next32();
    void seed(uint64_t seedValue);
    void reseedFromClock();

    // A whole number 0 <= r < n; n must be at least 1. Virtual so that a test can script draws.
    virtual int32_t Random(int32_t n);

    static uint64_t systemClockReading();

private:
    uint64_t m_state = 0;
    ClockReading m_clock;
};
