#pragma once

#include "BatchOptions.h"
#include "World.h"

#include <iosfwd>
#include <string>

// Answers the simulation's parameter reads from the command line's options, with the same
// conversions the window's read-outs go through.
class BatchParameters : public ParameterSource {
public:
    explicit BatchParameters(const BatchOptions &options)
        : m_options(options)
    {
    }

    Result<int32_t> cellSize() override { return m_options.cellSize; }
    Result<int32_t> agentCount() override { return m_options.agentCount; }
    bool agentsKnowCenter() override { return m_options.agentsKnowCenter; }
    int32_t angleThreshold() override { return m_options.angleThreshold; }
    int32_t wiggleThreshold() override { return m_options.wiggleThreshold; }
    Result<int32_t> markStrength() override { return m_options.markStrength; }
    Result<int32_t> sniffThreshold() override { return m_options.sniffThreshold; }
    Result<Extended> evaporationRate() override;
    Result<int32_t> visibilityThreshold() override { return m_options.visibilityThreshold; }
    int32_t selectionMode() override { return m_options.selectionMode; }
    bool diffuseOn() override { return m_options.diffuseOn; }

private:
    const BatchOptions &m_options;
};

// The state file: the grid's size, the marks row by row, then every agent in list order.
std::string stateText(const World &world);

// Runs Setup and the steps, writes the requested files and prints the summary line. Returns the
// process exit status: 0, or 2 when a file cannot be written (nothing is left half-written).
int runBatch(const BatchOptions &options, std::ostream &out, std::ostream &err);
