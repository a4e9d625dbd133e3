#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

// What a sweep says about its progress on stderr. On a terminal: one bar line, redrawn in place
// at most ten times a second, with the runs done of the total, the failed ones, the time spent and
// an estimate of the time left. Elsewhere (a log file, a cluster's output): a line per recorded
// run. Quiet: nothing.
class Progress {
public:
    enum class Mode { Bar, Lines, Quiet };
    using Clock = std::function<double()>; // seconds from any fixed moment

    // total counts the runs of this sweep (or shard); alreadyRecorded of them were recorded by an
    // earlier start, and count as done but not toward the estimate of the time left.
    Progress(std::ostream &out, Mode mode, int64_t total, int64_t alreadyRecorded,
        Clock clock = steadySeconds);

    void recorded(int64_t run, bool isDone, double seconds, const std::string &message);
    // Redraws the bar when a tenth of a second has passed since it was last drawn.
    void tick();
    // Draws the bar a last time and ends its line.
    void finish();

    static double steadySeconds();
    static std::string durationText(double seconds); // "1:05", "1:02:03"

private:
    void drawBar();

    std::ostream &m_out;
    Mode m_mode;
    int64_t m_total;
    int64_t m_recorded;
    int64_t m_recordedBefore;
    int64_t m_failed = 0;
    Clock m_clock;
    double m_started;
    double m_lastDrawn = -1;
};
