#include "SummaryPlot.h"

#include "ChartPainter.h"
#include "Csv.h"
#include "Experiment.h"
#include "OutputFile.h"
#include "Parameters.h"
#include "PngFile.h"
#include "QtPicture.h"
#include "Statistics.h"
#include "SweepFolder.h"
#include "WorldRun.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

namespace {

constexpr QSize kImageSize(960, 540); // of a chart with one panel
constexpr QSize kPanelSize(330, 280); // of each panel in a grid
constexpr int kLegendWidth = 250;

// The count at one step over a combination's runs, as sums, so that no run is held.
struct Moments {
    int64_t runs = 0;
    double sum = 0;
    double sumOfSquares = 0;
    double mean() const { return sum / double(runs); }
    // Half the band's width: one deviation, or the half-width of the 95% t interval of the mean
    // (none for a single run).
    double halfBand(bool isDeviation) const
    {
        if (isDeviation)
            return deviation();
        if (runs < 2)
            return 0;
        return studentQuantile(0.975, runs - 1) * deviation() / std::sqrt(double(runs));
    }
    // The sample standard deviation; 0 for a single run.
    double deviation() const
    {
        if (runs < 2)
            return 0;
        const double variance = (sumOfSquares - sum * sum / double(runs)) / double(runs - 1);
        return std::sqrt(std::max(0.0, variance));
    }
};

struct Combination {
    std::vector<std::string> values; // of the varied parameters, as counts.csv writes them
    std::map<int64_t, Moments> steps;
};

struct SweepCounts {
    std::vector<std::string> names; // of the varied parameters
    std::vector<Combination> combinations;
};

// Up to eight combinations take a palette that stays apart for the colour-blind (Okabe and Ito);
// more take hues spread evenly around the circle, every other one darker, so that none repeats.
QColor colorOf(size_t combination, size_t combinations)
{
    static const QColor kColors[] = { QColor(0, 114, 178), QColor(230, 159, 0), QColor(0, 158, 115),
        QColor(204, 121, 167), QColor(86, 180, 233), QColor(213, 94, 0), QColor(240, 228, 66),
        QColor(0, 0, 0) };
    if (combinations <= std::size(kColors))
        return kColors[combination];
    const auto hue = int(360 * combination / combinations);
    return QColor::fromHsv(hue, 220, combination % 2 == 0 ? 220 : 150);
}

template <typename Number> std::optional<Number> numberIn(std::string_view text)
{
    Number value {};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A run's number or a step, as a sweep writes them: from 0 to the most steps a world runs, so that
// the difference of two and a step + 1 never overflow.
std::optional<int64_t> indexIn(std::string_view text)
{
    const std::optional<int64_t> index = numberIn<int64_t>(text);
    if (!index || *index < 0 || *index > Limits::kMaxStepCount)
        return std::nullopt;
    return index;
}

// Every value a sweep records is a whole number a double holds exactly, or a ratio. A larger one,
// an infinity or a NaN would make the sums of the chart infinite and the chart blank.
constexpr double kLargestValue = 9007199254740992.0; // 2^53
std::optional<double> valueIn(std::string_view text)
{
    const std::optional<double> value = numberIn<double>(text);
    if (!value || !(std::abs(*value) <= kLargestValue))
        return std::nullopt;
    return value;
}

// The chart is some 650 pixels wide, so a run of a million recorded steps is drawn from a sample
// of them: every stride-th recorded step, at most kMostPoints of a run. So the memory the chart
// takes does not grow with the steps.
constexpr int64_t kMostPoints = 2000;
struct Sampling {
    int64_t firstStep = 0;
    int64_t every = 1; // steps between two recorded ones
    int64_t stride = 1;
    bool keeps(int64_t step) const { return ((step - firstStep) / every) % stride == 0; }
};

// The fields of a row that holds no quote, cut at its commas into `fields`, which keeps its
// capacity from row to row so that a file of any length is read without an allocation per row.
void cutFields(std::string_view row, std::vector<std::string_view> &fields)
{
    fields.clear();
    for (size_t start = 0;;) {
        const size_t comma = row.find(',', start);
        fields.push_back(row.substr(start, comma - start));
        if (comma == std::string_view::npos)
            return;
        start = comma + 1;
    }
}

// Every done run records the same steps, so the first run's rows tell which steps all have.
Sampling samplingOf(std::istream &in, size_t stepColumn)
{
    Sampling sampling;
    std::string line;
    std::vector<std::string_view> fields;
    std::optional<int64_t> firstRun;
    int64_t rows = 0;
    while (std::getline(in, line)) {
        cutFields(line, fields);
        if (fields.size() <= stepColumn)
            break;
        const std::optional<int64_t> run = indexIn(fields[0]);
        const std::optional<int64_t> step = indexIn(fields[stepColumn]);
        if (!run || !step)
            break;
        if (!firstRun)
            firstRun = run;
        if (*run != *firstRun)
            break;
        if (rows == 0)
            sampling.firstStep = *step;
        else if (rows == 1)
            sampling.every = std::max<int64_t>(1, *step - sampling.firstStep);
        ++rows;
    }
    sampling.stride = (rows + kMostPoints - 1) / kMostPoints + (rows == 0 ? 1 : 0);
    return sampling;
}

// "0.1", "100" from "0.1,100".
std::vector<std::string> valuesIn(std::string_view values, size_t count)
{
    std::vector<std::string> split;
    for (size_t i = 0; i < count; ++i) {
        const size_t comma = values.find(',');
        split.emplace_back(values.substr(0, comma));
        values = comma == std::string_view::npos ? std::string_view() : values.substr(comma + 1);
    }
    return split;
}

Result<SweepCounts> readCombinations(
    const std::string &countsPath, const std::string &column, int32_t smoothSteps)
{
    using Read = Result<SweepCounts>;
    if (const Outcome regular = checkTableFile(countsPath); !regular.isOk())
        return Read::failure(regular.message());
    std::ifstream in(countsPath, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        return Read::failure("cannot read '" + countsPath + "'");
    const std::optional<std::vector<std::string>> header = splitCsvLine(line);
    const auto notCounts = [&] {
        return Read::failure("'" + countsPath + "' does not have the columns of counts.csv");
    };
    if (!header || header->size() < 3 || header->front() != "run")
        return notCounts();
    const auto stepAt = std::find(header->begin(), header->end(), "step");
    if (stepAt == header->end() || stepAt + 1 == header->end() || *(stepAt + 1) != "count")
        return notCounts();
    const std::vector<std::string> recorded(stepAt + 1, header->end());
    const auto valueAt = std::find(stepAt + 1, header->end(), column);
    if (valueAt == header->end()) {
        std::string message = "'" + countsPath + "' has no column '" + column + "'";
        if (const std::string near = nearestName(column, recorded); !near.empty())
            message += "; did you mean '" + near + "'?";
        return Read::failure(message + "; it has " + [&] {
            std::string list;
            for (const std::string &name : recorded)
                list += (list.empty() ? "" : ", ") + name;
            return list;
        }());
    }
    const auto stepColumn = size_t(stepAt - header->begin());
    const auto valueColumn = size_t(valueAt - header->begin());
    const std::vector<std::string> names(header->begin() + 1, stepAt);
    const std::streampos firstRow = in.tellg();
    const Sampling sampling = samplingOf(in, stepColumn);
    in.clear();
    in.seekg(firstRow);
    SweepCounts read { names, {} };
    std::vector<Combination> &combinations = read.combinations;
    // By the varied values as the row writes them: the rows hold numbers, names and words only,
    // never a quote, so they are cut at their commas without a copy.
    std::map<std::string, size_t, std::less<>> byValues;
    std::vector<std::string_view> fields;
    struct {
        std::string run;
        std::deque<double> values;
        double sum = 0;
    } window;
    int64_t lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string_view row(line);
        cutFields(row, fields);
        if (fields.size() != header->size() || row.find('"') != std::string_view::npos)
            return Read::failure("'" + countsPath + "' line " + std::to_string(lineNumber)
                + " does not have the table's columns");
        const std::string_view values = stepColumn > 1
            ? row.substr(size_t(fields[1].data() - row.data()),
                size_t(fields[stepColumn].data() - fields[1].data()) - 1)
            : std::string_view();
        auto found = byValues.find(values);
        if (found == byValues.end()) {
            found = byValues.emplace(std::string(values), combinations.size()).first;
            combinations.push_back({ valuesIn(values, names.size()), {} });
        }
        // Each number checked before any arithmetic, and refused where it stands.
        const auto refused = [&](size_t at, const char *what) {
            return Read::failure("'" + countsPath + "' line " + std::to_string(lineNumber)
                + ", column " + std::to_string(at + 1) + " (" + (*header)[at] + "): '"
                + std::string(fields[at]) + "' is not " + what);
        };
        if (!indexIn(fields[0]))
            return refused(0, "a run number");
        const std::optional<int64_t> step = indexIn(fields[stepColumn]);
        if (!step)
            return refused(stepColumn, "a step (0 to 9223372036854775806)");
        // An empty field of a measure (a ratio undefined at that step, a mean round trip where
        // none ended) has nothing to draw; the count is never empty.
        if (fields[valueColumn].empty() && column != "count")
            continue;
        std::optional<double> value = valueIn(fields[valueColumn]);
        if (!value)
            return refused(valueColumn, "a finite number of at most 2^53 in size");
        if (smoothSteps > 1) {
            // Each run's rows come together: its moving mean starts afresh with it.
            if (fields[0] != window.run) {
                window.run.assign(fields[0]);
                window.values.clear();
                window.sum = 0;
            }
            window.values.push_back(*value);
            window.sum += *value;
            if (window.values.size() > size_t(smoothSteps)) {
                window.sum -= window.values.front();
                window.values.pop_front();
            }
            value = window.sum / double(window.values.size());
        }
        if (!sampling.keeps(*step))
            continue;
        Moments &moments = combinations[found->second].steps[*step];
        ++moments.runs;
        moments.sum += *value;
        moments.sumOfSquares += *value * *value;
    }
    return read;
}

// One entry of the legend: the line's colour and its whole text, wrapped onto as many lines as it
// needs. Entries are never cut short: two labels that differ only at their end would then read
// the same.
void drawLegend(QPainter &painter, const std::vector<std::string> &entries, QRect area)
{
    const QFontMetrics metrics(painter.font());
    constexpr int kSwatch = 24;
    int y = area.top();
    for (size_t i = 0; i < entries.size(); ++i) {
        const QString text = QString::fromStdString(entries[i]);
        const QRect textArea(area.left() + kSwatch, y, area.width() - kSwatch, area.bottom() - y);
        const QRect needed = metrics.boundingRect(textArea, Qt::TextWordWrap, text);
        const bool isLastShown = y + needed.height() + metrics.height() > area.bottom();
        painter.setPen(Qt::black);
        if (isLastShown && i + 1 < entries.size()) {
            painter.drawText(QPoint(area.left(), y + metrics.ascent()),
                QStringLiteral("... and %1 more").arg(entries.size() - i));
            return;
        }
        painter.fillRect(
            QRect(area.left(), y + metrics.height() / 2 - 1, 18, 3), colorOf(i, entries.size()));
        painter.drawText(textArea, Qt::TextWordWrap, text);
        y += needed.height() + 4;
    }
}

struct Axes {
    double lastStep = 1; // the most steps run of any row
    double highest = 1;
    QString valueName = QStringLiteral("marked cells"); // the value axis's title
};

// One plotting area with its frame, scales and axis titles, and the combinations' bands and
// mean lines, at the painter's origin.
void drawPanel(QPainter &painter, QSize size, const QString &caption, const Axes &axes,
    bool isDeviationBand, const std::vector<const Combination *> &curves,
    const std::vector<size_t> &colors, size_t colorCount)
{
    ChartState state;
    state.setRangeLow(ChartPort::Axis::Scale1X, 0);
    state.setRangeHigh(ChartPort::Axis::Scale1X, axes.lastStep);
    state.setRangeLow(ChartPort::Axis::Scale1Y, 0);
    state.setRangeHigh(ChartPort::Axis::Scale1Y, axes.highest * 1.05);
    ChartLook look;
    look.LRim = 74;
    look.RRim = 12;
    look.TRim = 30;
    look.BRim = 44;
    look.Caption = caption;
    look.captionFont = QGuiApplication::font();
    look.scaleFont = QGuiApplication::font();
    look.scaleFont.setPixelSize(11);
    const ChartPainter chart(state, look);
    chart.paint(painter, size);
    const QRect area = chart.plottingArea(size);

    painter.save();
    painter.setClipRect(area.adjusted(1, 1, -1, -1));
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (size_t i = 0; i < curves.size(); ++i) {
        QPolygonF upper;
        QPolygonF lower;
        QPolygonF mean;
        for (const auto &[step, moments] : curves[i]->steps) {
            const double m = moments.mean();
            const double d = moments.halfBand(isDeviationBand);
            // A row's step is the step's index from 0; the axis counts the steps run.
            const double stepsRun = double(step + 1);
            upper << chart.mapToPixel(area, stepsRun, m + d);
            lower.prepend(chart.mapToPixel(area, stepsRun, m - d));
            mean << chart.mapToPixel(area, stepsRun, m);
        }
        const QColor line = colorOf(colors[i], colorCount);
        QColor band = line;
        // Many bands over each other would hide the lines: each is fainter the more there are.
        band.setAlpha(curves.size() <= 4 ? 50 : 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(band);
        painter.drawPolygon(upper + lower);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(line, 1.5));
        painter.drawPolyline(mean);
    }
    painter.restore();

    painter.setFont(look.captionFont);
    painter.setPen(Qt::black);
    painter.drawText(QRect(area.left(), area.bottom() + 24, area.width(), 16), Qt::AlignHCenter,
        QStringLiteral("steps run (a row's step + 1)"));
    // The count axis's title, read from bottom to top, left of the scale's numbers.
    painter.save();
    painter.translate(4, area.center().y());
    painter.rotate(-90);
    painter.drawText(
        QRect(-area.height() / 2, 0, area.height(), 16), Qt::AlignHCenter, axes.valueName);
    painter.restore();
}

} // namespace

SummaryLayout layoutSummary(
    const std::vector<std::string> &names, const std::vector<std::vector<std::string>> &values)
{
    SummaryLayout layout;
    const auto labelOfRange = [&](const std::vector<std::string> &row, size_t first) {
        std::string label;
        for (size_t i = first; i < names.size() && i < row.size(); ++i)
            label += (i > first ? ", " : "") + names[i] + " " + row[i];
        return label.empty() ? std::string("all runs") : label;
    };
    const bool isSplit = values.size() > size_t(kMostCurvesInOnePanel) && !names.empty();
    for (const std::vector<std::string> &row : values) {
        const std::string panel = isSplit ? names[0] + " " + row.at(0) : std::string();
        const std::string series = labelOfRange(row, isSplit ? 1 : 0);
        const auto panelAt = std::find(layout.panels.begin(), layout.panels.end(), panel);
        layout.panelOf.push_back(size_t(panelAt - layout.panels.begin()));
        if (panelAt == layout.panels.end())
            layout.panels.push_back(panel);
        const auto seriesAt = std::find(layout.legend.begin(), layout.legend.end(), series);
        layout.seriesOf.push_back(size_t(seriesAt - layout.legend.begin()));
        if (seriesAt == layout.legend.end())
            layout.legend.push_back(series);
    }
    // With one varied parameter split into panels, each panel has one line: its title says it.
    if (isSplit && names.size() == 1)
        layout.legend.clear();
    return layout;
}

Result<QImage> drawSummary(
    const std::string &countsPath, const std::string &column, PlotStyle style)
{
    const Result<SweepCounts> read = readCombinations(countsPath, column, style.smoothSteps);
    if (!read.isOk())
        return Result<QImage>::failure(read.message());
    const std::vector<Combination> &combinations = read.value().combinations;
    std::vector<std::vector<std::string>> values;
    for (const Combination &combination : combinations)
        values.push_back(combination.values);
    const SummaryLayout layout = layoutSummary(read.value().names, values);

    Axes axes;
    if (column != "count")
        axes.valueName = QString::fromStdString(column);
    for (const Combination &combination : combinations) {
        for (const auto &[step, moments] : combination.steps) {
            axes.lastStep = std::max(axes.lastStep, double(step + 1));
            axes.highest =
                std::max(axes.highest, moments.mean() + moments.halfBand(style.isDeviationBand));
        }
    }
    // One panel fills the chart; more stand in a grid of panels with the same axes.
    const int panels = std::max(1, int(layout.panels.size()));
    const int columns = panels <= 3 ? panels : int(std::ceil(std::sqrt(double(panels))));
    const int rows = (panels + columns - 1) / columns;
    const QSize panelSize = panels == 1 ? kImageSize - QSize(kLegendWidth, 24) : kPanelSize;
    const int legendWidth = layout.legend.size() > 1 ? kLegendWidth : 0;
    const QSize imageSize(columns * panelSize.width() + legendWidth,
        std::max(kImageSize.height() / 2, 24 + rows * panelSize.height()));

    QImage image(imageSize, QImage::Format_RGB32);
    image.fill(ChartLook().background);
    QPainter painter(&image);
    painter.setFont(QGuiApplication::font());
    painter.setPen(Qt::black);
    painter.drawText(QRect(8, 4, imageSize.width() - 16, 18), Qt::AlignLeft,
        axes.valueName
            + (style.smoothSteps > 1
                    ? QStringLiteral(" (each run's moving mean over %1 recorded steps)")
                          .arg(style.smoothSteps)
                    : QString())
            + (style.isDeviationBand
                    ? QStringLiteral(" by step: mean over the repetitions, and one standard "
                                     "deviation around it")
                    : QStringLiteral(" by step: mean over the repetitions, and its 95% "
                                     "confidence interval")));
    for (int panel = 0; panel < panels; ++panel) {
        std::vector<const Combination *> curves;
        std::vector<size_t> colors;
        for (size_t i = 0; i < combinations.size(); ++i) {
            if (layout.panelOf[i] == size_t(panel)) {
                curves.push_back(&combinations[i]);
                colors.push_back(layout.seriesOf[i]);
            }
        }
        painter.save();
        painter.translate(
            (panel % columns) * panelSize.width(), 24 + (panel / columns) * panelSize.height());
        drawPanel(painter, panelSize,
            panel < int(layout.panels.size()) ? QString::fromStdString(layout.panels[size_t(panel)])
                                              : QString(),
            axes, style.isDeviationBand, curves, colors, std::max<size_t>(1, layout.legend.size()));
        painter.restore();
    }
    if (legendWidth > 0) {
        painter.setFont(QGuiApplication::font());
        drawLegend(painter, layout.legend,
            QRect(columns * panelSize.width() + 12, 24 + 30, legendWidth - 20,
                imageSize.height() - 24 - 30 - 8));
    }
    painter.end();
    return image;
}

Outcome writeSummary(const std::string &countsPath, const std::string &path,
    const std::string &column, PlotStyle style)
{
    const Result<QImage> image = drawSummary(countsPath, column, style);
    if (!image.isOk())
        return Outcome::failure(image.message());
    return writeChart(image.value(), path);
}

Outcome writeChart(const QImage &image, const std::string &path)
{
    const Result<std::string> png = encodePng(rgbImageOf(image), pngResolutionOf(image));
    if (!png.isOk())
        return Outcome::failure(png.message());
    return writeWholeFile(path, png.value());
}
