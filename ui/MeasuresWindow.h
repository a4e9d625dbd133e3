#pragma once

#include "MeasuresHistory.h"
#include "TrailMeasures.h"

#include <QTimer>
#include <QWidget>

#include <deque>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QSpinBox;
class World;

// A measure in words, for people: the window's labels and chart choices. The column name of the
// measures file is its tooltip. Empty for a name the table does not know.
QString measureWords(const std::string &name);

// One series over the steps measured, drawn as a line against a step axis that spans the steps
// present and a value axis from 0 (or below, for a negative value) to above the highest value.
// Steps are counted as the form's "timesteps" counts them: 1 is the world after its first step.
class MeasureChart : public QWidget {
public:
    struct Range {
        double low = 0;
        double high = 1;
    };

    explicit MeasureChart(QWidget *parent);
    // Adds the value after the next step; the first value sets the chart's first step.
    void add(int64_t stepsRun, double value);
    void clear();
    int64_t size() const { return int64_t(m_values.size()); }
    Range stepAxis() const;
    Range valueAxis() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::deque<double> m_values; // as many as the history keeps
    int64_t m_firstStep = 0;
    double m_lowest = 0; // of the values shown, for the value axis
    double m_highest = 0;
    bool m_hasRange = false; // some value is a number: m_lowest and m_highest hold
};

// View > Measures: a window of its own beside the form, with the measures of trail formation
// after the latest step and four charts, each of a measure the user chooses (at first the
// foraging rate, home arrivals as a moving mean over 100 steps, the sites joined to the center,
// the trail network's length and its directness). While it is shown it measures every step, network
// included, and keeps them for File > Export Measures; it redraws at the paint rate, so a fast run
// is measured at every step but drawn some 60 times a second.
class MeasuresWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int64_t kMeanSteps = 100; // of the foraging rate's moving mean
    // What a chart can show: the foraging rate, then every measure of the file.
    static constexpr const char *kForagingRate = "foraging_rate";
    static constexpr int kCharts = 4;

    explicit MeasuresWindow(QWidget *parent = nullptr);

    // Measures the world after one of its steps, while the window is shown.
    void record(const World &world);
    // Forgets the steps measured so far: a new world was built or opened.
    void forget();
    const MeasuresHistory &history() const { return m_history; }
    // The measures file of the steps kept, in the batch runner's --measures form. When they do
    // not begin with the world's first step, a first line starting with # says from which step
    // they run, and why.
    std::string exportText() const;
    // The label that shows a measure's value, by the measure's name.
    QLabel *valueLabel(const std::string &name) const;
    QLabel *stepsLabel() const { return m_stepLabel; }
    // The trail threshold chosen for the measures; none: the visibility threshold.
    std::optional<int32_t> trailThreshold() const;
    QSpinBox *trailThresholdBox() const { return m_trailThreshold; }
    QLabel *noteLabel() const { return m_note; }
    // The charts and the choices above them, top first.
    MeasureChart *chart(int index) const { return m_charts[size_t(index)].chart; }
    QComboBox *chartChoice(int index) const { return m_charts[size_t(index)].choice; }
    // Brings the labels and charts up to the latest step; the refresh timer calls it.
    void refresh();

private:
    struct ChartSlot {
        QComboBox *choice = nullptr;
        MeasureChart *chart = nullptr;
    };
    // What the chart shows for the history's row at index, by the chart's choice.
    double seriesValue(const std::string &series, int64_t index) const;
    // Draws a chart anew from the whole history, as when its choice changed.
    void refill(ChartSlot &slot);
    std::string seriesOf(const ChartSlot &slot) const;
    void updateNote();

    NetworkMeasurer m_network;
    MeasuresHistory m_history;
    std::vector<QLabel *> m_values; // in the order of measureNames()
    QLabel *m_stepLabel = nullptr;
    QSpinBox *m_trailThreshold = nullptr;
    QLabel *m_note = nullptr;
    std::vector<ChartSlot> m_charts;
    QTimer m_refreshTimer;
    bool m_isStale = false;
};
