#include "MeasuresWindow.h"

#include "World.h"

#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>

// A small line chart of the latest values of one series, scaled to its highest value.
class MeasureChart : public QWidget {
public:
    static constexpr size_t kPoints = 1000;

    MeasureChart(const QString &caption, QWidget *parent)
        : QWidget(parent)
        , m_caption(caption)
    {
        setMinimumSize(320, 120);
    }
    void add(double value)
    {
        m_values.push_back(value);
        if (m_values.size() > kPoints)
            m_values.pop_front();
    }
    void clear() { m_values.clear(); }
    size_t size() const { return m_values.size(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const QRect area = rect().adjusted(40, 18, -8, -6);
        painter.setPen(Qt::gray);
        painter.drawRect(area);
        const double highest = m_values.empty()
            ? 1
            : std::max(1.0, *std::max_element(m_values.begin(), m_values.end()));
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, width(), 16), Qt::AlignCenter, m_caption);
        painter.drawText(
            QRect(0, area.top() - 6, 36, 14), Qt::AlignRight, QString::number(highest, 'g', 4));
        painter.drawText(QRect(0, area.bottom() - 8, 36, 14), Qt::AlignRight, QStringLiteral("0"));
        QPolygonF line;
        for (size_t i = 0; i < m_values.size(); ++i) {
            line << QPointF(area.left() + double(area.width()) * double(i) / double(kPoints - 1),
                area.bottom() - double(area.height()) * m_values[i] / highest);
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(0, 114, 178), 1.5));
        painter.drawPolyline(line);
    }

private:
    QString m_caption;
    std::deque<double> m_values;
};

MeasuresWindow::MeasuresWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("measuresWindow"));
    setWindowTitle(QStringLiteral("Measures - Trelvane"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_stepLabel = new QLabel(QStringLiteral("-"), this);
    form->addRow(QStringLiteral("step"), m_stepLabel);
    for (const std::string &name : measureNames()) {
        auto *value = new QLabel(QStringLiteral("-"), this);
        value->setObjectName(QString::fromStdString("measure_" + name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QString::fromStdString(name), value);
        m_values.push_back(value);
    }
    layout->addLayout(form);
    m_foragingChart =
        new MeasureChart(QStringLiteral("home_arrivals, mean over %1 steps").arg(kMeanSteps), this);
    m_joinedChart = new MeasureChart(QStringLiteral("sites_joined"), this);
    layout->addWidget(m_foragingChart);
    layout->addWidget(m_joinedChart);

    // About the rate at which the form is painted.
    m_refreshTimer.setInterval(16);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MeasuresWindow::refresh);
    m_refreshTimer.start();
}

void MeasuresWindow::record(const World &world)
{
    if (!isVisible())
        return;
    const TrailMeasures measures = measureWorld(world, &m_network);
    if (!m_history.empty() && measures.step != m_history.latest().step + 1)
        forget();
    m_history.add(measures);
    m_foragingChart->add(m_history.recentMean("home_arrivals", kMeanSteps));
    m_joinedChart->add(double(measures.network.sitesJoined));
    m_isStale = true;
}

void MeasuresWindow::forget()
{
    m_history.reset();
    m_foragingChart->clear();
    m_joinedChart->clear();
    m_isStale = true;
}

QLabel *MeasuresWindow::valueLabel(const std::string &name) const
{
    const std::vector<std::string> &names = measureNames();
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? nullptr : m_values[size_t(found - names.begin())];
}

void MeasuresWindow::refresh()
{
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
        m_stepLabel->setText(QString::number(latest.step));
        for (size_t i = 0; i < names.size(); ++i)
            m_values[i]->setText(QString::fromStdString(measureText(latest, names[i])));
    }
    m_foragingChart->update();
    m_joinedChart->update();
}
