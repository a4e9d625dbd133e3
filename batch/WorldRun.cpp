/*
 * Runs one world without a window: the constructor ties the world to this object's parameters,
 * generator, layers and chart, and setup() or restore() must come before run(). run() steps the
 * world, draws only the chosen steps, records each step's marked-cell count while counts are kept,
 * and hands the count to the observer.
 */
#include "WorldRun.h"

WorldRun::WorldRun(const ParameterValues &parameters, uint64_t seed, PanelSize panel)
    : m_seed(seed)
    , m_parameters(parameters)
    // A loaded world without a seed never reseeds: only a setup does.
    , m_random([this] { return m_seed.value_or(0) + ++m_reseeds; })
    , m_layers(panel.width, panel.height)
    , m_world(panel, m_parameters, m_layers, m_chart, m_random)
{
    m_random.seed(seed);
}

Outcome WorldRun::setup()
{
    m_counts.reset();
    return m_world.Setup();
}

void WorldRun::restore(SavedWorld saved)
{
    m_seed = saved.seed;
    m_reseeds = saved.reseedCount;
    m_keepsCounts = true;
    restoreWorld(saved, m_world, m_random, m_chart, m_layers, m_counts);
}

SavedWorld WorldRun::saved()
{
    // Without kept counts, the history restarts at the current step, so the saved world holds
    // none.
    if (!m_keepsCounts)
        m_counts.reset(m_world.StepCount);
    SavedWorld saved = captureWorld(m_world, m_random, m_chart, m_layers, m_counts);
    saved.seed = m_seed;
    saved.reseedCount = m_reseeds;
    saved.parameters = m_parameters.values;
    return saved;
}

Outcome WorldRun::run(
    int32_t steps, bool isLastStepShown, const StepObserver &afterStep, int32_t shownEvery)
{
    Outcome observed = Outcome::ok();
    m_isStopAsked = false;
    for (int32_t step = 0; step < steps && observed.isOk() && !m_isStopAsked; ++step) {
        // Read before DoStep, so the observer gets the number of the step just taken.
        const int64_t stepCount = m_world.StepCount;
        // With steps 10 and shownEvery 4, steps 3, 7 and, when isLastStepShown, 9 are drawn.
        const bool shown = (isLastStepShown && step + 1 == steps) || isEveryShown(step, shownEvery);
        if (const Outcome stepped =
                m_world.DoStep(shown ? StepPicture::Shown : StepPicture::Hidden);
            !stepped.isOk())
            return stepped;
        if (m_keepsCounts)
            m_counts.add(m_world.lastMarkedCellCount());
        if (afterStep)
            observed = afterStep(stepCount, m_world.lastMarkedCellCount());
    }
    return observed;
}
