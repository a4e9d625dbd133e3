/*
 * Reports a sweep's progress to a stream as a redrawn bar, one line per run, or not at all. The
 * constructor announces a resumed sweep in Lines mode and draws the bar at once in Bar mode.
 * recorded is called once per finished run; it counts failures and either prints a line or goes
 * through tick, which redraws only when enough time has passed. finish draws the bar once more
 * regardless and ends its line. Time comes from the injected clock, so the estimate of time left
 * uses only runs recorded since this start against time elapsed since this start.
 */
#include "Progress.h"

#include "TextConversion.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace {

// tick redraws no more often than this. The constructor and finish draw regardless of it.
constexpr double kRedrawSeconds = 0.1;
constexpr int kBarWidth = 24;

} // namespace

Progress::Progress(
    std::ostream &out, Mode mode, int64_t total, int64_t alreadyRecorded, Clock clock)
    : m_out(out)
    , m_mode(mode)
    , m_total(total)
    , m_recorded(alreadyRecorded)
    , m_recordedBefore(alreadyRecorded)
    , m_clock(std::move(clock))
    , m_started(m_clock())
{
    if (m_mode == Mode::Lines && alreadyRecorded > 0)
        m_out << "resuming: " << alreadyRecorded << " of " << total << " runs recorded before\n"
              << std::flush;
    if (m_mode == Mode::Bar)
        drawBar();
}

double Progress::steadySeconds()
{
    const std::chrono::duration<double> since = std::chrono::steady_clock::now().time_since_epoch();
    return since.count();
}

std::string Progress::durationText(double seconds)
{
    // Rounded to whole seconds, with negatives clamped to 0: 65.4 gives "1:05", 3723 gives
    // "1:02:03".
    const auto whole = int64_t(std::max(0.0, std::round(seconds)));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(whole / 3600),
            (long long)(whole / 60 % 60), (long long)(whole % 60));
    else
        std::snprintf(
            text, sizeof text, "%lld:%02lld", (long long)(whole / 60), (long long)(whole % 60));
    return text;
}

void Progress::recorded(int64_t run, bool isDone, double seconds, const std::string &message)
{
    ++m_recorded;
    if (!isDone)
        ++m_failed;
    if (m_mode == Mode::Lines) {
        // m_recorded includes runs recorded before a resume, so a resumed sweep counts on from
        // where it stopped.
        m_out << "run " << run << (isDone ? " done" : " failed") << " in " << fixedText(seconds, 2)
              << " s (" << m_recorded << " of " << m_total << ")";
        if (!isDone)
            m_out << ": " << message;
        m_out << "\n" << std::flush;
    }
    if (m_mode == Mode::Bar)
        tick();
}

void Progress::tick()
{
    if (m_mode == Mode::Bar && m_clock() - m_lastDrawn >= kRedrawSeconds)
        drawBar();
}

void Progress::finish()
{
    if (m_mode != Mode::Bar)
        return;
    drawBar();
    m_out << "\n" << std::flush;
}

void Progress::drawBar()
{
    const double now = m_clock();
    m_lastDrawn = now;
    const double elapsed = now - m_started;
    // Multiplying before dividing keeps the integer fraction exact: 7 of 10 runs fills 24 * 7 / 10
    // = 16 cells. A total of 0 shows a full bar.
    const int filled = m_total > 0 ? int(kBarWidth * m_recorded / m_total) : kBarWidth;
    std::string line = "\r[" + std::string(size_t(filled), '#')
        + std::string(size_t(kBarWidth - filled), '.') + "] " + std::to_string(m_recorded) + "/"
        + std::to_string(m_total) + " runs, " + std::to_string(m_failed) + " failed, "
        + durationText(elapsed) + " elapsed";
    const int64_t recordedNow = m_recorded - m_recordedBefore;
    // The rate comes from this start's runs only. For example, 30 s for 10 runs with 40 still to
    // go gives 30 / 10 * 40 = 120 s, shown "2:00 left". It is omitted before the first run and
    // once all are recorded.
    if (recordedNow > 0 && m_recorded < m_total)
        line += ", about "
            + durationText(elapsed / double(recordedNow) * double(m_total - m_recorded)) + " left";
    // Erases what a longer line drawn before left to the right.
    m_out << line << "\x1b[K" << std::flush;
}
