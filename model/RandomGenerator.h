#pragma once

#include <cassert>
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

    uint32_t next32() { return advance(m_state); }
    // One PCG32 draw from a state, which moves on.
    static uint32_t advance(uint64_t &state)
    {
        const uint64_t old = state;
        state = old * kMultiplier + kIncrement;
        const auto xorShifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
        const auto rotation = static_cast<uint32_t>(old >> 59);
        return (xorShifted >> rotation) | (xorShifted << ((32 - rotation) & 31));
    }
    // The top of the product of 32 random bits and n: a whole number 0 <= r < n.
    static int32_t below(uint32_t bits, int32_t n)
    {
        assert(n >= 1);
        return static_cast<int32_t>((uint64_t(bits) * uint64_t(n)) >> 32);
    }
    void seed(uint64_t seedValue);
    // The whole of the generator's state, for a saved world to go on with the same draws.
    uint64_t state() const { return m_state; }
    void setState(uint64_t state) { m_state = state; }
    void reseedFromClock();

    // A whole number 0 <= r < n; n must be at least 1. Agents draw a few times each in every
    // step, so the draw is inline; a test's scripted generator is asked through one test of a
    // flag rather than through a virtual call on every draw.
    int32_t Random(int32_t n)
    {
        if (m_isScripted) [[unlikely]]
            return scriptedRandom(n);
        return uniformBelow(n);
    }

    static uint64_t systemClockReading();

    // Whether the draws come from a subclass's script rather than from the generator itself.
    bool isScripted() const { return m_isScripted; }

    // The generator's own draws with the state in a variable of their own. A loop that draws
    // often and also writes bytes to memory would otherwise store and reload the generator's
    // state around every such write, which the compiler must assume may change it. Take one
    // from a generator that is not scripted, draw, and give the state back with setState.
    class Draws {
    public:
        explicit Draws(uint64_t state)
            : m_state(state)
        {
        }
        int32_t Random(int32_t n) { return below(advance(m_state), n); }
        uint64_t state() const { return m_state; }

    private:
        uint64_t m_state;
    };

protected:
    struct Scripted { };
    // A generator whose draws come from scriptedRandom, which a subclass provides.
    RandomGenerator(ClockReading clock, Scripted);
    virtual int32_t scriptedRandom(int32_t n) { return uniformBelow(n); }
    // The generator's own draw: the top of the product of 32 random bits and n.
    int32_t uniformBelow(int32_t n) { return below(next32(), n); }

private:
    uint64_t m_state = 0;
    ClockReading m_clock;
    bool m_isScripted = false;
};
