/*
 * Shows the trail-formation measures of the world while the window is open: a form with the latest
 * step's values, and charts that each plot one chosen series over the kept history. record()
 * measures each step it is given, appends it to the history and to every chart, and marks the
 * window stale. A 16 ms timer then calls refresh(), which rewrites the labels and repaints the
 * charts, so however many steps ran in between, the labels are rewritten at most once per tick.
 * forget() empties the history and charts when a step does not follow the last kept one, or when
 * the trail threshold changes. refill() rebuilds a single chart from the whole history when its
 * series is changed, and exportText() gives the history as CSV, with a comment line about any
 * steps missing at its start.
 */
#include "MeasuresWindow.h"

#include "ChartPainter.h"
#include "World.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Every measure of the file in words: a new column of the measures file gets its row here.
struct MeasureWords {
    // column is the name that measureWords matches; words is the label shown for that measure in
    // the form and in the chart choices.
    const char *column;
    const char *words;
};
const MeasureWords kMeasureWords[] = {
    { "count", "marked cells, as the chart counts them" },
    { "trail_cells", "trail cells after the step" },
    { "center_arrivals", "arrivals at the center in the step" },
    { "home_arrivals", "arrivals at home in the step (round trips)" },
    { "returning", "agents on their way home" },
    { "mark_total", "sum of all marks" },
    { "trail_components", "separate trails (three cells or more)" },
    { "largest_trail", "cells in the largest trail" },
    { "specks", "specks: groups of one or two trail cells" },
    { "sites_joined", "home sites joined to the center" },
    { "trail_length", "length of the network joining sites and center (steps)" },
    { "directness", "directness: 0 the direct star, 1 the shortest tree" },
    { "detour", "detour of the joined sites' routes over the direct way" },
    { "followable", "home sites from which the strongest marks lead to the center" },
    { "round_trip_steps", "mean steps of the round trips ended in the step" },
    { "idle_agents", "agents that arrived nowhere lately" },
};

// The chart series: the foraging rate is not a column of the table, so it gets its own words,
// which include the mean's length; any other series falls back to the table.
QString seriesWords(const std::string &series)
{
    if (series == MeasuresWindow::kForagingRate)
        return QStringLiteral("foraging rate: arrivals at home, mean over %1 steps")
            .arg(MeasuresWindow::kMeanSteps);
    return measureWords(series);
}

} // namespace

// A linear search of the table. The result is an empty QString when the name has no row, and
// callers then show the bare column name instead.
QString measureWords(const std::string &name)
{
    for (const MeasureWords &row : kMeasureWords) {
        if (name == row.column)
            return QString::fromUtf8(row.words);
    }
    return QString();
}

MeasureChart::MeasureChart(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(360, 110);
}

// The first value fixes the step of index 0, and later values are taken as the steps that follow,
// so value i belongs to step m_firstStep + i. A NaN value is kept and counts in size(), but it
// leaves the value range alone.
void MeasureChart::add(int64_t stepsRun, double value)
{
    if (m_values.empty())
        m_firstStep = stepsRun;
    m_values.push_back(value);
    // A measure undefined at a step (directness without a network) is a gap in the line.
    if (!std::isnan(value)) {
        m_lowest = m_hasRange ? std::min(m_lowest, value) : value;
        m_highest = m_hasRange ? std::max(m_highest, value) : value;
        m_hasRange = true;
    }
    // The history keeps as many; the oldest go, and the axes follow what is left.
    if (int64_t(m_values.size()) > MeasuresHistory::kMaxSteps) {
        // Dropping the oldest value moves the first step on by one, so the numbering of the rest
        // stays right.
        m_values.pop_front();
        ++m_firstStep;
        if (m_values.size() % 1024 == 0) {
            // The range is found again from the kept values only, so extremes that were dropped no
            // longer widen the value axis.
            m_hasRange = false;
            for (const double kept : m_values) {
                if (std::isnan(kept))
                    continue;
                m_lowest = m_hasRange ? std::min(m_lowest, kept) : kept;
                m_highest = m_hasRange ? std::max(m_highest, kept) : kept;
                m_hasRange = true;
            }
        }
    }
}

// With no values left, the next add() sets the first step afresh.
void MeasureChart::clear()
{
    m_values.clear();
    m_firstStep = 0;
    m_lowest = m_highest = 0;
    m_hasRange = false;
}

// A single value at step 5 gives {5, 6}; 100 values from step 1 give {1, 100}. The high end always
// lies above the low end, so xOf never divides by zero.
MeasureChart::Range MeasureChart::stepAxis() const
{
    if (m_values.empty())
        return { 0, 1 };
    // The steps present, and one more step's room for a single point.
    const double first = double(m_firstStep);
    return { first, std::max(first + double(size()) - 1, first + 1) };
}

// Say the lowest value is 2 and the highest 10: low is 0, top is 10 and wanted is 11; if the major
// ticks are 5 apart, the top becomes ceil(11/5)*5 = 15. An all-zero line gives top = 1e-9, which
// keeps the span above zero.
MeasureChart::Range MeasureChart::valueAxis() const
{
    // From 0, with a tenth of the highest value as headroom, up to a round number, so that a
    // constant line lies below the frame's top.
    const double low = std::min(0.0, m_lowest);
    const double top = std::max(m_highest, low + 1e-9);
    const double wanted = top + 0.1 * (top - low);
    const ChartPainter::Ticks ticks = ChartPainter::ticksFor({ low, wanted }, 3, 100, 20);
    // With fewer than two major ticks there is no tick step to round up to, so the top stays
    // unrounded.
    if (ticks.major.size() < 2)
        return { low, wanted };
    const double step = ticks.major[1] - ticks.major[0];
    // The 1e-9 stops a wanted value that is an exact multiple of the step from being pushed up a
    // whole step by rounding error.
    return { low, std::max(wanted, std::ceil(wanted / step - 1e-9) * step) };
}

void MeasureChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QFontMetrics metrics(font());
    // The margins leave room for the value labels on the left and for two text lines below: the
    // step labels, then "timesteps".
    const QRect area = rect().adjusted(52, 8, -14, -(2 * metrics.height() + 10));
    const Range steps = stepAxis();
    const Range values = valueAxis();
    const auto xOf = [&](double step) {
        return area.left() + (step - steps.low) / (steps.high - steps.low) * (area.width() - 1);
    };
    const auto yOf = [&](double value) {
        return area.bottom()
            - (value - values.low) / (values.high - values.low) * (area.height() - 1);
    };

    painter.setPen(Qt::gray);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    // Step ticks are spaced at least as wide as the label of the highest step plus 24 pixels, so
    // neighbouring labels do not overlap.
    const ChartPainter::Ticks xTicks = ChartPainter::ticksFor({ steps.low, steps.high }, 2,
        area.width(), metrics.horizontalAdvance(QString::number(int64_t(steps.high))) + 24);
    for (const double step : xTicks.major) {
        const int x = int(std::lround(xOf(step)));
        painter.drawLine(x, area.bottom() + 1, x, area.bottom() + 4);
        painter.drawText(QRect(x - 60, area.bottom() + 6, 120, metrics.height()), Qt::AlignHCenter,
            ChartPainter::tickLabel(step, xTicks.decimals));
    }
    painter.drawText(
        QRect(area.left(), area.bottom() + 6 + metrics.height(), area.width(), metrics.height()),
        Qt::AlignRight, QStringLiteral("timesteps"));
    const ChartPainter::Ticks yTicks =
        ChartPainter::ticksFor({ values.low, values.high }, 2, area.height(), metrics.height() + 8);
    for (const double value : yTicks.major) {
        const int y = int(std::lround(yOf(value)));
        painter.drawLine(area.left() - 4, y, area.left() - 1, y);
        painter.drawText(QRect(0, y - metrics.height() / 2, area.left() - 6, metrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, ChartPainter::tickLabel(value, yTicks.decimals));
    }

    // Many steps to a pixel column: each column draws from its first value through its lowest
    // and highest to its last, so that no peak is lost.
    // Undefined values end a piece of the line.
    std::vector<QPolygonF> pieces(1);
    const int64_t count = size();
    int64_t index = 0;
    // Each pass takes the run of values that fall on the same rounded pixel column. The values 3,
    // 1, 7, 4 in one column become the points 3, 1, 7, 4 (first, lowest, highest, last), all at
    // that x.
    while (index < count) {
        const double x = std::round(xOf(double(m_firstStep + index)));
        std::optional<double> first;
        double lowest = 0;
        double highest = 0;
        double last = 0;
        for (; index < count && std::round(xOf(double(m_firstStep + index))) == x; ++index) {
            const double value = m_values[size_t(index)];
            if (std::isnan(value))
                continue;
            lowest = first ? std::min(lowest, value) : value;
            highest = first ? std::max(highest, value) : value;
            if (!first)
                first = value;
            last = value;
        }
        // A column where every value is undefined starts a new piece, unless the current piece is
        // still empty, so a run of gap columns makes only one break.
        if (!first) {
            if (!pieces.back().isEmpty())
                pieces.emplace_back();
            continue;
        }
        QPolygonF &line = pieces.back();
        line << QPointF(x, yOf(*first));
        if (lowest != highest)
            line << QPointF(x, yOf(lowest)) << QPointF(x, yOf(highest));
        line << QPointF(x, yOf(last));
    }
    // Clipping keeps the antialiased pen, which is 1.5 px wide, from spilling over the frame at
    // the edges of the range.
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0, 114, 178), 1.5));
    for (const QPolygonF &line : pieces) {
        if (line.size() == 1)
            painter.drawEllipse(line.front(), 2, 2);
        else if (line.size() > 1)
            painter.drawPolyline(line);
    }
}

// The order of m_values follows measureNames(), and refresh() and valueLabel() index it by that
// same order.
MeasuresWindow::MeasuresWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("measuresWindow"));
    setWindowTitle(QStringLiteral("Measures - Trelvane"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_stepLabel = new QLabel(QStringLiteral("-"), this);
    m_stepLabel->setObjectName(QStringLiteral("measuresSteps"));
    const QString stepsTip = QStringLiteral(
        "The steps run since the setup, as \"timesteps\" counts them. Files number steps from 0: "
        "after N steps run, their row has step N - 1.");
    m_stepLabel->setToolTip(stepsTip);
    form->addRow(QStringLiteral("timesteps"), m_stepLabel);
    form->labelForField(m_stepLabel)->setToolTip(stepsTip);
    m_trailThreshold = new QSpinBox(this);
    m_trailThreshold->setObjectName(QStringLiteral("trailThreshold"));
    // The value -1 shows the special text. trailThreshold() turns it into no threshold, and
    // measureWorld then uses its own.
    m_trailThreshold->setRange(-1, 100000);
    m_trailThreshold->setSpecialValueText(QStringLiteral("the visibility threshold"));
    m_trailThreshold->setValue(-1);
    const QString thresholdTip =
        QStringLiteral("The mark a cell must exceed to count as a trail cell for the measures, as "
                       "trelvane-batch --trail-threshold. Changing it starts the measures afresh.");
    m_trailThreshold->setToolTip(thresholdTip);
    form->addRow(QStringLiteral("trail threshold"), m_trailThreshold);
    form->labelForField(m_trailThreshold)->setToolTip(thresholdTip);
    // Rows measured with two thresholds would not compare: the history starts again.
    connect(m_trailThreshold, &QSpinBox::valueChanged, this, [this] { forget(); });
    for (const std::string &name : measureNames()) {
        auto *value = new QLabel(QStringLiteral("-"), this);
        value->setObjectName(QString::fromStdString("measure_" + name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QString column = QString::fromStdString(name);
        value->setToolTip(column);
        const QString words = measureWords(name);
        form->addRow(words.isEmpty() ? column : words, value);
        form->labelForField(value)->setToolTip(column);
        m_values.push_back(value);
    }
    layout->addLayout(form);

    // Each combo item carries its series name as item data, and seriesOf() reads that back, so the
    // labels shown can differ from the names.
    const std::string firstChoices[kCharts] = { kForagingRate, "sites_joined", "trail_length",
        "directness" };
    for (int index = 0; index < kCharts; ++index) {
        ChartSlot slot;
        slot.choice = new QComboBox(this);
        slot.choice->setObjectName(QStringLiteral("chartChoice%1").arg(index));
        slot.choice->setToolTip(QStringLiteral("The measure that the chart below shows"));
        slot.choice->addItem(seriesWords(kForagingRate), QString::fromUtf8(kForagingRate));
        for (const std::string &name : measureNames()) {
            const QString column = QString::fromStdString(name);
            slot.choice->addItem(seriesWords(name).isEmpty() ? column : seriesWords(name), column);
            slot.choice->setItemData(slot.choice->count() - 1, column, Qt::ToolTipRole);
        }
        slot.choice->setCurrentIndex(
            slot.choice->findData(QString::fromStdString(firstChoices[index])));
        slot.chart = new MeasureChart(this);
        slot.chart->setObjectName(QStringLiteral("measureChart%1").arg(index));
        layout->addWidget(slot.choice);
        layout->addWidget(slot.chart, 1);
        m_charts.push_back(slot);
        // The lambda holds the index, not a reference to the slot, because m_charts grows and
        // reallocates while the slots are pushed.
        connect(slot.choice, &QComboBox::currentIndexChanged, this,
            [this, index] { refill(m_charts[size_t(index)]); });
    }

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("measuresNote"));
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    updateNote();

    // About the rate at which the form is painted.
    m_refreshTimer.setInterval(16);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MeasuresWindow::refresh);
    m_refreshTimer.start();
}

std::string MeasuresWindow::seriesOf(const ChartSlot &slot) const
{
    return slot.choice->currentData().toString().toStdString();
}

// A measure that measureValue gives no value for is plotted as 0.
double MeasuresWindow::seriesValue(const std::string &series, int64_t index) const
{
    if (series != kForagingRate)
        return measureValue(m_history.at(index), series).value_or(0);
    // Over the latest kMeanSteps steps kept up to this one (fewer at the start).
    const int64_t first = std::max<int64_t>(0, index - kMeanSteps + 1);
    double sum = 0;
    for (int64_t row = first; row <= index; ++row)
        sum += double(m_history.at(row).tally.homeArrivals);
    return sum / double(index - first + 1);
}

void MeasuresWindow::refill(ChartSlot &slot)
{
    slot.chart->clear();
    const std::string series = seriesOf(slot);
    for (int64_t index = 0; index < m_history.size(); ++index)
        slot.chart->add(m_history.at(index).step + 1, seriesValue(series, index));
    slot.chart->update();
}

void MeasuresWindow::record(const World &world)
{
    // While the window is hidden, nothing is measured. After it reopens, the next step does not
    // follow the latest kept one, so the history starts again from there.
    if (!isVisible())
        return;
    const TrailMeasures measures = measureWorld(world, &m_network, trailThreshold());
    if (!m_history.empty() && measures.step != m_history.latest().step + 1)
        forget();
    m_history.add(measures);
    for (ChartSlot &slot : m_charts)
        slot.chart->add(measures.step + 1, seriesValue(seriesOf(slot), m_history.size() - 1));
    // The labels are left for refresh() to update, so a fast run does not rewrite every label on
    // every step.
    m_isStale = true;
}

void MeasuresWindow::forget()
{
    m_history.reset();
    for (ChartSlot &slot : m_charts)
        slot.chart->clear();
    // Marking the window stale makes the next tick set the labels back to "-".
    m_isStale = true;
}

std::string MeasuresWindow::exportText() const
{
    std::string comment;
    // When steps were dropped, that comment is the one written, even if measuring also began late;
    // an empty history gives the CSV alone.
    if (m_history.hasDropped())
        comment = "# only the latest " + std::to_string(m_history.size())
            + " steps measured are kept; the steps before step "
            + std::to_string(m_history.at(0).step) + " were dropped\n";
    else if (!m_history.empty() && m_history.at(0).step != 0)
        comment = "# measured from step " + std::to_string(m_history.at(0).step)
            + " on (numbered from 0, as the rows are): the steps before it ran while View > "
              "Measures was closed\n";
    return comment + m_history.csv();
}

QLabel *MeasuresWindow::valueLabel(const std::string &name) const
{
    const std::vector<std::string> &names = measureNames();
    const auto found = std::find(names.begin(), names.end(), name);
    // The result is nullptr for a name that is not a measure.
    return found == names.end() ? nullptr : m_values[size_t(found - names.begin())];
}

void MeasuresWindow::updateNote()
{
    // The note gives the first kept step in the form's counting (step + 1), and it changes
    // whenever the history is reset.
    const QString since = m_history.empty()
        ? QStringLiteral("Measures are taken at every step from now on")
        : QStringLiteral("Measured from timestep %1 on").arg(m_history.at(0).step + 1);
    m_note->setText(since
        + QStringLiteral(", network included, while this window is open; File > Export Measures "
                         "saves them. Measuring every step slows fast mode down: on the default "
                         "world from about 51,000 to about 8,000 steps a second."));
}

void MeasuresWindow::refresh()
{
    // Nothing has changed since the last tick, so neither the labels nor the charts need
    // repainting.
    if (!m_isStale)
        return;
    m_isStale = false;
    const std::vector<std::string> &names = measureNames();
    if (m_history.empty()) {
        m_stepLabel->setText(QStringLiteral("-"));
        for (QLabel *value : m_values)
            value->setText(QStringLiteral("-"));
    } else {
        const TrailMeasures &latest = m_history.latest();
        // The form counts the steps run; the file numbers them from 0.
        m_stepLabel->setText(QString::number(latest.step + 1));
        for (size_t i = 0; i < names.size(); ++i)
            m_values[i]->setText(QString::fromStdString(measureText(latest, names[i])));
    }
    updateNote();
    for (ChartSlot &slot : m_charts)
        slot.chart->update();
}

std::optional<int32_t> MeasuresWindow::trailThreshold() const
{
    const int value = m_trailThreshold->value();
    // Only a negative spin-box value means no threshold; 0 is a real threshold.
    return value < 0 ? std::nullopt : std::optional<int32_t>(value);
}
