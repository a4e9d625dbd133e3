#pragma once

#include "ChartState.h"
#include "CountHistory.h"
#include "Parameters.h"
#include "PictureLayers.h"
#include "RandomGenerator.h"
#include "Result.h"
#include "World.h"
#include "WorldFile.h"

#include <cstdint>
#include <functional>
#include <optional>

// One world without a window, with everything it needs: its parameters, generator, picture layers
// and chart. The batch runner and the sweep both run their worlds through this, so that a run of a
// sweep is exactly the batch run with the same seed and parameters.
class WorldRun {
public:
    // The generator is seeded with seed, and its k-th reseed after that uses seed + k. The drawing
    // area is the default world's unless an arena's world needs its own (arenaPanelOf).
    WorldRun(const ParameterValues &parameters, uint64_t seed, PanelSize panel = {});
    WorldRun(const WorldRun &) = delete;
    WorldRun &operator=(const WorldRun &) = delete;

    Outcome setup();
    // Goes on from a saved world instead of a setup: its world, generator, reseed count, chart,
    // picture and counts. The parameters stay those given to the constructor.
    void restore(SavedWorld saved);
    // The world as a saved world keeps it, with the parameters in use. The counts of the steps go
    // with it only while keepsCounts().
    SavedWorld saved();
    // Whether the run keeps every step's count (4 bytes a step) for saved(), from the step where
    // it stands on. A restored world keeps them: its saved counts go on.
    void setKeepsCounts(bool keeps)
    {
        if (keeps && !m_keepsCounts)
            m_counts.reset(m_world.StepCount);
        m_keepsCounts = keeps;
    }
    bool keepsCounts() const { return m_keepsCounts; }

    // Called after every step with the step's number (0 for the first step after a setup) and its
    // count of marked cells; a failure stops the run and is returned.
    using StepObserver = std::function<Outcome(int64_t step, int32_t markedCells)>;
    // Runs the steps. Only the last one is drawn, and only when isLastStepShown, and besides it
    // every shownEvery-th step of the run (the shownEvery-th, 2 shownEvery-th, ...; 0 for none),
    // which a movie shows: nothing else is ever seen.
    Outcome run(
        int32_t steps, bool isLastStepShown, const StepObserver &afterStep, int32_t shownEvery = 0);
    // Ends run() after the step whose observer asks it, as if that step were the last; the next
    // run() starts without it.
    void stopAfterThisStep() { m_isStopAsked = true; }
    // Whether step (0 for the first of a run of steps) is one that run() draws for shownEvery.
    static bool isEveryShown(int32_t step, int32_t shownEvery)
    {
        return shownEvery > 0 && (step + 1) % shownEvery == 0;
    }

    // The seed of the world, none for a saved world that a plain new setup made.
    std::optional<uint64_t> seed() const { return m_seed; }
    // How many times the generator has been reseeded since it was seeded with seed().
    uint64_t reseedCount() const { return m_reseeds; }
    FixedParameterSource &parameters() { return m_parameters; }
    RandomGenerator &random() { return m_random; }
    PictureLayers &layers() { return m_layers; }
    ChartState &chart() { return m_chart; }
    World &world() { return m_world; }
    const World &world() const { return m_world; }

private:
    std::optional<uint64_t> m_seed;
    uint64_t m_reseeds = 0;
    bool m_keepsCounts = false;
    bool m_isStopAsked = false;
    CountHistory m_counts;
    FixedParameterSource m_parameters;
    RandomGenerator m_random;
    PictureLayers m_layers;
    ChartState m_chart;
    World m_world;
};
