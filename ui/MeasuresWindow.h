#pragma once

#include "MeasuresHistory.h"
#include "TrailMeasures.h"

#include <QTimer>
#include <QWidget>

#include <vector>

class QLabel;
class World;
class MeasureChart;

// View > Measures: a window of its own beside the form, with the measures of trail formation
// after the latest step and live charts of the foraging rate (home arrivals, a moving mean over
// 100 steps) and of the sites joined to the center. While it is shown it measures every step,
// network included, and keeps them for File > Export Measures; it redraws at the paint rate, so
// a fast run is measured at every step but drawn some 60 times a second.
class MeasuresWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int64_t kMeanSteps = 100; // of the foraging rate's moving mean

    explicit MeasuresWindow(QWidget *parent = nullptr);

    // Measures the world after one of its steps, while the window is shown.
    void record(const World &world);
    // Forgets the steps measured so far: a new world was built or opened.
    void forget();
    const MeasuresHistory &history() const { return m_history; }
    // The label that shows a measure's value, by the measure's name.
    QLabel *valueLabel(const std::string &name) const;
    // Brings the labels and charts up to the latest step; the refresh timer calls it.
    void refresh();

private:
    NetworkMeasurer m_network;
    MeasuresHistory m_history;
    std::vector<QLabel *> m_values; // in the order of measureNames()
    QLabel *m_stepLabel = nullptr;
    MeasureChart *m_foragingChart = nullptr;
    MeasureChart *m_joinedChart = nullptr;
    QTimer m_refreshTimer;
    bool m_isStale = false;
};
