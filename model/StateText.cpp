/*
 * Turns a World into plain text, field by field: a line with the column and row counts, one line
 * per grid row with its marks separated by single spaces, an "agents" line with their count, then
 * one line of eight numbers per agent. Equal worlds give equal text.
 */
#include "StateText.h"

#include <string>

// The grid's size, the marks row by row, then every agent in list order.
std::string stateText(const World &world)
{
    std::string text;
    // Room for about four characters per mark and 32 per agent; this only sizes the buffer, and a
    // longer text still grows past it.
    text.reserve(size_t(world.GridCols) * size_t(world.GridRows) * 4 + world.Agents.size() * 32);
    text += std::to_string(world.GridCols) + " " + std::to_string(world.GridRows) + "\n";
    for (int32_t row = 0; row < world.GridRows; ++row) {
        for (int32_t column = 0; column < world.GridCols; ++column) {
            if (column > 0)
                text += ' ';
            text += std::to_string(world.cell(column, row).Mark);
        }
        text += '\n';
    }
    text += "agents " + std::to_string(world.Agents.size()) + "\n";
    for (const TAgent &agent : world.Agents) {
        // Outbound is written as 1 or 0, last on the agent's line.
        text += std::to_string(agent.CellX) + ' ' + std::to_string(agent.CellY) + ' '
            + std::to_string(agent.HomeX) + ' ' + std::to_string(agent.HomeY) + ' '
            + std::to_string(agent.Heading) + ' ' + std::to_string(agent.StepX) + ' '
            + std::to_string(agent.StepY) + ' ' + (agent.Outbound ? '1' : '0') + '\n';
    }
    return text;
}
