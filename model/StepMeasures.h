#pragma once

#include <cstdint>

// What one step did and left behind, tallied within the passes the step makes anyway: the field
// pass, the agents' turns and the diffusion. The counts of trail cells and the total of the marks
// describe the world after the step; the chart's count is taken when the step begins.
struct StepMeasures {
    int32_t count = 0; // the chart's count: after evaporation, before the agents lay marks
    int32_t visibilityThreshold = 0; // the one the step read; a trail cell's mark exceeds it
    int64_t trailCells = 0; // cells whose mark exceeds the threshold after the step
    // The events: of this step alone, or summed over the steps since the interval began when the
    // world counts events (World::setEventsCounted).
    int64_t centerArrivals = 0; // agents that stepped onto the center while outbound
    // Agents that stood on their home cell, returning, after their move: it ends a round trip.
    // Their next turn sets them outbound again.
    int64_t homeArrivals = 0;
    int32_t returning = 0; // agents returning and not yet at home, after the step
    int64_t markTotal = 0; // the sum of every mark after the step
    // Round trips that ended in the interval and whose start was seen, and their steps summed: a
    // trip lasts from the step after the agent's previous home arrival (or the first step after
    // the setup) to its home arrival, both counted. Only while the world counts events.
    int64_t roundTrips = 0;
    int64_t roundTripSteps = 0;
    // Agents that arrived nowhere (neither on the center outbound nor at home) in the last
    // World::idleSteps() steps, the step measured included. Only while the world counts events.
    int64_t idleAgents = 0;
};
