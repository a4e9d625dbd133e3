#pragma once

#include "Result.h"
#include "TrailMeasures.h"

#include <string>
#include <vector>

// When a run ends before its last step: one or more comparisons of a measure with a number,
// joined by `and`, such as "sites_joined >= 10 and trail_cells < 500". It is checked after every
// step, whatever steps are recorded; its event measures are those of the interval since the last
// recorded row, as that row would have them.
class StopCondition {
public:
    enum class Comparison { Less, LessOrEqual, Equal, NotEqual, GreaterOrEqual, Greater };
    struct Term {
        std::string measure;
        Comparison comparison;
        double number;
    };

    // A failure says where (the character, counted from 1) and what was wrong.
    static Result<StopCondition> parse(const std::string &text);

    bool isEmpty() const { return m_terms.empty(); }
    const std::vector<Term> &terms() const { return m_terms; }
    const std::string &text() const { return m_text; }
    // Every comparison holds; one whose measure is not a number (no round trip ended) does not.
    bool holds(const TrailMeasures &measures) const;
    // Whether checking it needs the network search, or the trail cells and mark total tallied,
    // at every step.
    bool needsNetwork() const;
    bool needsMarks() const;

private:
    std::vector<Term> m_terms;
    std::string m_text;
};
