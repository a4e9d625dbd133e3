// The step against its floor: each phase of a step written as tightly as the rules allow, run in
// the same process on the same grid and the same number of agents, in turns with the real step,
// each turn in CPU time, so that ours / floor is a ratio that holds on a busy machine and that
// later changes can be held to (the aim: at most 2). The floor keeps what any implementation must
// do: one vectorised pass that evaporates and counts, one agent after another reading the marks
// ahead and moving on a 16-byte record, and a vectorised diffusion. It leaves out what the rules
// add beyond that: the exact heading arithmetic, the repaint bookkeeping, the saved-world fields.
#include "Rounding.h"
#include "TestWorld.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <time.h>
#include <vector>

namespace {

struct BenchWorld {
    const char *name;
    int32_t cellSize;
    int32_t agentCount;
    bool diffuse;
    int32_t evaporationPercent;
    int32_t warmUpSteps;
    int32_t stepsPerTurn; // steps timed in one turn, enough to be well above the clock's grain
};
// The default world of the window; a large one, cell size 1 with 5000 agents and diffusion at
// evaporation 0.1; and a crowded one, the same grid with 200,000 agents.
constexpr BenchWorld kWorlds[] = {
    { "default", 6, 200, false, 50, 300, 200 },
    { "large", 1, 5000, true, 10, 300, 10 },
    { "crowded", 1, 200000, true, 10, 30, 2 },
};

// An agent in 16 bytes: where it stands, its home, the direction code it heads in, its trip.
struct FloorAgent {
    int32_t cell;
    int16_t column, row;
    int16_t homeColumn, homeRow;
    uint8_t code; // 0..7, as the view sector's direction codes
    uint8_t outbound;
    uint8_t knowsCenter;
    uint8_t unused;
};
static_assert(sizeof(FloorAgent) == 16);

constexpr int32_t kTableSize = 4096;

class FloorWorld {
public:
    // The marks, the center and the agents of a world that has run, to go on from.
    explicit FloorWorld(const World &world, double dampingFactor)
        : m_columns(world.GridCols)
        , m_rows(world.GridRows)
        , m_marks(world.Cells.Mark.begin(), world.Cells.Mark.end())
        , m_flags(world.Cells.size())
        , m_above(size_t(m_columns))
        , m_middle(size_t(m_columns))
        , m_first(size_t(m_columns))
        , m_columnSums(size_t(m_columns) + 2)
    {
        for (size_t i = 0; i < m_flags.size(); ++i)
            m_flags[i] = world.Cells.IsCenter[i] ? 1 : 0;
        for (const TAgent &agent : world.Agents) {
            m_agents.push_back({ agent.CellY * m_columns + agent.CellX, int16_t(agent.CellX),
                int16_t(agent.CellY), int16_t(agent.HomeX), int16_t(agent.HomeY),
                uint8_t(sectorBoundCode(agent.Heading) - 1), uint8_t(agent.Outbound),
                uint8_t(agent.KnowsCenter), 0 });
        }
        for (int32_t mean = 0; mean < kTableSize; ++mean)
            m_damping[size_t(mean)] =
                static_cast<int32_t>(roundHalfEven(Extended(mean) * Extended(dampingFactor)));
    }

    int32_t step(int32_t evaporation, bool diffuse, int32_t visibility, int32_t strength,
        int32_t sniffThreshold)
    {
        const int32_t count = fieldPass(evaporation, !diffuse, visibility);
        moveAgents(strength, sniffThreshold);
        if (diffuse)
            this->diffuse();
        return count;
    }

private:
    int32_t fieldPass(int32_t evaporation, bool subtract, int32_t visibility)
    {
        int32_t *__restrict marks = m_marks.data();
        const int32_t above = evaporation + 2;
        const int32_t amount = subtract ? evaporation : 0;
        int32_t count = 0;
        for (size_t i = 0; i < m_marks.size(); ++i) {
            const int32_t before = marks[i];
            const bool evaporates = before > above;
            const int32_t mark = evaporates ? before - amount : before;
            marks[i] = mark;
            count += (evaporates && mark > visibility) ? 1 : 0;
        }
        return count;
    }

    uint32_t nextRandom()
    {
        m_random ^= m_random << 13;
        m_random ^= m_random >> 17;
        m_random ^= m_random << 5;
        return m_random;
    }

    int32_t neighbour(const FloorAgent &agent, uint8_t code) const
    {
        int32_t column = agent.column + kDirectionCodeOffsets[code].dx;
        int32_t row = agent.row + kDirectionCodeOffsets[code].dy;
        column += column < 0 ? m_columns : column >= m_columns ? -m_columns : 0;
        row += row < 0 ? m_rows : row >= m_rows ? -m_rows : 0;
        return row * m_columns + column;
    }

    void moveAgents(int32_t strength, int32_t sniffThreshold)
    {
        // The direction code toward a goal, by the signs of its offset.
        static constexpr uint8_t kCodeOfSigns[3][3] = { { 4, 5, 6 }, { 3, 7, 7 }, { 2, 1, 0 } };
        int32_t *marks = m_marks.data();
        for (FloorAgent &agent : m_agents) {
            if (!agent.outbound) {
                const int32_t dx = agent.homeColumn - agent.column;
                const int32_t dy = agent.homeRow - agent.row;
                if (dx == 0 && dy == 0) {
                    agent.outbound = 1;
                    agent.code = uint8_t((agent.code + 4) % 8);
                } else {
                    agent.code = kCodeOfSigns[size_t((dy > 0) - (dy < 0) + 1)]
                                             [size_t((dx > 0) - (dx < 0) + 1)];
                }
            }
            // The three cells ahead; the strongest on a strong smell, else one at random.
            const std::array<uint8_t, 3> codes { uint8_t((agent.code + 7) % 8), agent.code,
                uint8_t((agent.code + 1) % 8) };
            std::array<int32_t, 3> cells {};
            int32_t sum = 0;
            size_t best = 0;
            for (size_t i = 0; i < 3; ++i) {
                cells[i] = neighbour(agent, codes[i]);
                sum += marks[cells[i]];
                best = marks[cells[i]] > marks[cells[best]] ? i : best;
            }
            const size_t chosen = sum > sniffThreshold ? best : nextRandom() % 3;
            if (!agent.outbound)
                marks[agent.cell] += strength;
            agent.code = codes[chosen];
            agent.cell = cells[chosen];
            agent.column = int16_t(agent.cell % m_columns);
            agent.row = int16_t(agent.cell / m_columns);
            uint8_t &flags = m_flags[size_t(agent.cell)];
            flags = uint8_t((flags & 1) | (agent.knowsCenter << 1));
            if (flags & 1)
                agent.outbound = 0;
        }
    }

    void diffuse()
    {
        const auto columns = size_t(m_columns);
        int32_t *marks = m_marks.data();
        std::copy_n(marks, columns, m_first.data());
        std::copy_n(marks + (size_t(m_rows) - 1) * columns, columns, m_above.data());
        for (size_t row = 0; row < size_t(m_rows); ++row) {
            int32_t *__restrict cells = marks + row * columns;
            std::copy_n(cells, columns, m_middle.data());
            const int32_t *__restrict above = m_above.data();
            const int32_t *__restrict middle = m_middle.data();
            const int32_t *__restrict below =
                row + 1 < size_t(m_rows) ? cells + columns : m_first.data();
            int32_t *__restrict sums = m_columnSums.data();
            for (size_t c = 0; c < columns; ++c)
                sums[c + 1] = above[c] + middle[c] + below[c];
            sums[0] = sums[columns];
            sums[columns + 1] = sums[1];
            const int32_t *__restrict table = m_damping.data();
            for (size_t c = 0; c < columns; ++c) {
                const auto mean =
                    uint32_t(roundDivideBy8(sums[c] + sums[c + 1] + sums[c + 2] - middle[c]));
                cells[c] = std::max(table[std::min(mean, uint32_t(kTableSize - 1))], 1);
            }
            std::swap(m_above, m_middle);
        }
    }

    int32_t m_columns;
    int32_t m_rows;
    std::vector<int32_t> m_marks;
    std::vector<uint8_t> m_flags; // bit 0: the center; bit 1: the state an agent leaves
    std::vector<FloorAgent> m_agents;
    std::vector<int32_t> m_above, m_middle, m_first;
    std::vector<int32_t> m_columnSums;
    std::array<int32_t, kTableSize> m_damping {};
    uint32_t m_random = 2463534242u;
};

// The CPU time of this thread: unlike the wall clock, it leaves out the time that other programs
// on a busy machine take. Both worlds step on this thread alone (their grids are far below the
// size at which the passes are shared between threads).
double threadMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Turns of real steps and floor steps, one after the other, each turn timed; the medians of the
// step times and their ratio.
void BM_StepOverFloor(benchmark::State &state)
{
    const BenchWorld &w = kWorlds[state.range(0)];
    state.SetLabel(w.name);
    auto scenario = std::make_unique<TestWorld>(12345);
    ParameterValues &values = scenario->parameters.values;
    values.cellSize = w.cellSize;
    values.agentCount = w.agentCount;
    values.diffuseOn = w.diffuse;
    values.evaporationPercent = w.evaporationPercent;
    // The batch runner's world: nobody sees its pictures.
    scenario->world.setPictures(Pictures::NeverSeen);
    scenario->world.Setup();
    for (int32_t i = 0; i < w.warmUpSteps; ++i)
        scenario->world.DoStep(StepPicture::Hidden);
    const int32_t evaporation =
        static_cast<int32_t>(roundHalfEven(Extended(values.evaporationPercent) / 100 * 10));
    FloorWorld floor(scenario->world, 1.0 - values.evaporationPercent / 100.0);

    std::vector<double> ours;
    std::vector<double> floors;
    for (auto _ : state) {
        const double started = threadMicroseconds();
        for (int32_t i = 0; i < w.stepsPerTurn; ++i)
            benchmark::DoNotOptimize(scenario->world.DoStep(StepPicture::Hidden).isOk());
        const double between = threadMicroseconds();
        for (int32_t i = 0; i < w.stepsPerTurn; ++i) {
            benchmark::DoNotOptimize(floor.step(evaporation, values.diffuseOn,
                values.visibilityThreshold, values.markStrength, values.sniffThreshold));
        }
        const double ended = threadMicroseconds();
        ours.push_back((between - started) / w.stepsPerTurn);
        floors.push_back((ended - between) / w.stepsPerTurn);
    }
    state.counters["ours_us"] = median(ours);
    state.counters["floor_us"] = median(floors);
    state.counters["ours/floor"] = median(ours) / median(floors);
}
BENCHMARK(BM_StepOverFloor)
    ->DenseRange(0, 2)
    ->ArgName("world")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
