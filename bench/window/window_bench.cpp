// The window's step rate against what its timer can deliver: a bare 1 ms precise timer is
// measured in the same run, so the figures compare on any machine. It prints figures only and
// never fails on a time.
#include "DrawingPanel.h"
#include "TForm1.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Counts the paints that reach a widget.
class PaintCounter : public QObject {
public:
    int64_t paints = 0;
    // Returns false so that every paint still reaches the widget after it has been counted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void runEventLoopFor(double seconds)
{
    QEventLoop loop;
    // Quits the loop after the given time, truncated to milliseconds: 0.5 s becomes 500 ms.
    QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double bareTimerTicksPerSecond(double seconds)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    int64_t ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    QElapsedTimer clock;
    timer.start();
    clock.start();
    runEventLoopFor(seconds);
    timer.stop();
    // Divides by the time actually measured rather than the time asked for, since the loop can end
    // late.
    return double(ticks) / (double(clock.nsecsElapsed()) / 1e9);
}

struct WindowRate {
    double stepsPerSecond = 0;
    double paintsPerSecond = 0;
};

struct Scenario {
    const char *name;
    const char *cellSize;
    const char *agentCount;
    bool diffuses;
    bool isFast;
};

WindowRate windowStepsPerSecond(double seconds, const Scenario &scenario)
{
    TForm1 form;
    form.Edit_size->setText(QLatin1String(scenario.cellSize));
    form.Edit_anzAg->setText(QLatin1String(scenario.agentCount));
    form.CB_diffuse->setChecked(scenario.diffuses);
    if (scenario.diffuses)
        form.SB_evapo->setValue(10); // at 0.5 every diffused mark decays to 1
    form.B_setupClick();
    // Applied after setup.
    form.setFastMode(scenario.isFast);
    PaintCounter counter;
    form.ZeichenPanel->installEventFilter(&counter);
    form.show();
    runEventLoopFor(0.5); // shown, first paints done, the chart's first window under way

    // The counts are taken after the warm-up, so start-up steps and paints are not counted.
    const int64_t firstStep = form.world().StepCount;
    const int64_t firstPaint = counter.paints;
    QElapsedTimer clock;
    clock.start();
    runEventLoopFor(seconds);
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    // Both rates use the measured time: 2400 steps in 3.0 s gives 800 steps/s.
    return { double(form.world().StepCount - firstStep) / elapsed,
        double(counter.paints - firstPaint) / elapsed };
}

} // namespace

int main(int argc, char *argv[])
{
    // Defaults to the offscreen platform, so the benchmark runs without a display unless the
    // environment chooses otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The first argument is the seconds per measurement; atof gives 0 for text it cannot read.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

    const Scenario scenarios[] = {
        { "default world (cell size 6, 200 agents)", "6", "200", false, false },
        { "cell size 1, 2000 agents", "1", "2000", false, false },
        { "fast: default world", "6", "200", false, true },
        { "fast: cell size 1, 2000 agents, diffusion", "1", "2000", true, true },
    };
    for (const Scenario &scenario : scenarios) {
        // Measured just before each scenario, so that the timer and the window see the same
        // machine load.
        const double ticks = bareTimerTicksPerSecond(seconds);
        const WindowRate window = windowStepsPerSecond(seconds, scenario);
        std::printf("%-42s %7.1f steps/s, %5.1f paints/s; bare 1 ms timer %7.1f ticks/s: %5.1f%%\n",
            scenario.name, window.stepsPerSecond, window.paintsPerSecond, ticks,
            100 * window.stepsPerSecond / ticks);
        std::fflush(stdout);
    }
    return 0;
}
