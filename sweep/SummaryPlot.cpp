#include "SummaryPlot.h"

#include "ChartPainter.h"
#include "Csv.h"
#include "Experiment.h"
#include "SweepFolder.h"
#include "WorldRun.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

namespace {

constexpr QSize kImageSize(960, 540);
constexpr int kLegendWidth = 250;
constexpr int kLegendRowsShown = 24;

// The count at one step over a combination's runs, as sums, so that no run is held.
struct Moments {
    int64_t runs = 0;
    double sum = 0;
    double sumOfSquares = 0;
    double mean() const { return sum / double(runs); }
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
    std::string label;
    std::map<int64_t, Moments> steps;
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
        const std::optional<int64_t> run = numberIn<int64_t>(fields[0]);
        const std::optional<int64_t> step = numberIn<int64_t>(fields[stepColumn]);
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

// "evaporation 0.1, agents 100" from the names and "0.1,100".
std::string labelOf(const std::vector<std::string> &names, std::string_view values)
{
    if (names.empty())
        return "all runs";
    std::string label;
    for (size_t i = 0; i < names.size(); ++i) {
        const size_t comma = values.find(',');
        label += (i > 0 ? ", " : "") + names[i] + " " + std::string(values.substr(0, comma));
        values = comma == std::string_view::npos ? std::string_view() : values.substr(comma + 1);
    }
    return label;
}

Result<std::vector<Combination>> readCombinations(
    const std::string &countsPath, const std::string &column)
{
    using Read = Result<std::vector<Combination>>;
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
    std::vector<Combination> combinations;
    // By the varied values as the row writes them: the rows hold numbers, names and words only,
    // never a quote, so they are cut at their commas without a copy.
    std::map<std::string, size_t, std::less<>> byValues;
    std::vector<std::string_view> fields;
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
            combinations.push_back({ labelOf(names, values), {} });
        }
        const std::optional<int64_t> step = numberIn<int64_t>(fields[stepColumn]);
        const std::optional<double> value = numberIn<double>(fields[valueColumn]);
        if (!step || !value)
            return Read::failure("'" + countsPath + "' line " + std::to_string(lineNumber)
                + " has no number as its step or " + column);
        if (!sampling.keeps(*step))
            continue;
        Moments &moments = combinations[found->second].steps[*step];
        ++moments.runs;
        moments.sum += *value;
        moments.sumOfSquares += *value * *value;
    }
    return combinations;
}

void drawLegend(QPainter &painter, const std::vector<Combination> &combinations, QRect area)
{
    const QFontMetrics metrics(painter.font());
    int y = area.top();
    for (size_t i = 0; i < combinations.size() && y + metrics.height() <= area.bottom(); ++i) {
        QString text = QString::fromStdString(combinations[i].label);
        if (int(i) == kLegendRowsShown - 1 && combinations.size() > size_t(kLegendRowsShown)) {
            painter.setPen(Qt::black);
            painter.drawText(QPoint(area.left(), y + metrics.ascent()),
                QStringLiteral("... and %1 more").arg(combinations.size() - i));
            break;
        }
        painter.fillRect(QRect(area.left(), y + metrics.height() / 2 - 1, 18, 3),
            colorOf(i, combinations.size()));
        painter.setPen(Qt::black);
        painter.drawText(QPoint(area.left() + 24, y + metrics.ascent()),
            metrics.elidedText(text, Qt::ElideRight, area.width() - 24));
        y += metrics.height() + 4;
    }
}

} // namespace

Result<QImage> drawSummary(const std::string &countsPath, const std::string &column)
{
    const Result<std::vector<Combination>> read = readCombinations(countsPath, column);
    if (!read.isOk())
        return Result<QImage>::failure(read.message());
    const std::vector<Combination> &combinations = read.value();

    double lastStep = 1;
    double highest = 1;
    for (const Combination &combination : combinations) {
        for (const auto &[step, moments] : combination.steps) {
            lastStep = std::max(lastStep, double(step));
            highest = std::max(highest, moments.mean() + moments.deviation());
        }
    }
    ChartState state;
    state.setRangeLow(ChartPort::Axis::Scale1X, 0);
    state.setRangeHigh(ChartPort::Axis::Scale1X, lastStep);
    state.setRangeLow(ChartPort::Axis::Scale1Y, 0);
    state.setRangeHigh(ChartPort::Axis::Scale1Y, highest * 1.05);
    ChartLook look;
    look.LRim = 60;
    look.RRim = kLegendWidth;
    look.TRim = 30;
    look.Caption =
        (column == "count" ? QStringLiteral("marked cells") : QString::fromStdString(column))
        + QStringLiteral(
            " by step: mean over the repetitions, and one standard deviation around it");
    look.captionFont = QGuiApplication::font();
    look.scaleFont = QGuiApplication::font();
    look.scaleFont.setPixelSize(11);
    const ChartPainter chart(state, look);

    QImage image(kImageSize, QImage::Format_RGB32);
    QPainter painter(&image);
    chart.paint(painter, kImageSize);
    const QRect area = chart.plottingArea(kImageSize);
    painter.save();
    painter.setClipRect(area.adjusted(1, 1, -1, -1));
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (size_t i = 0; i < combinations.size(); ++i) {
        QPolygonF upper;
        QPolygonF lower;
        QPolygonF mean;
        for (const auto &[step, moments] : combinations[i].steps) {
            const double m = moments.mean();
            const double d = moments.deviation();
            upper << chart.mapToPixel(area, double(step), m + d);
            lower.prepend(chart.mapToPixel(area, double(step), m - d));
            mean << chart.mapToPixel(area, double(step), m);
        }
        const QColor line = colorOf(i, combinations.size());
        QColor band = line;
        // Many bands over each other would hide the lines: each is fainter the more there are.
        band.setAlpha(combinations.size() <= 4 ? 50 : 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(band);
        painter.drawPolygon(upper + lower);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(line, 1.5));
        painter.drawPolyline(mean);
    }
    painter.restore();
    painter.setFont(look.captionFont);
    painter.drawText(QRect(area.left(), area.bottom() + 22, area.width(), 16), Qt::AlignHCenter,
        QStringLiteral("step"));
    drawLegend(painter, combinations,
        QRect(area.right() + 16, area.top(), kLegendWidth - 24, area.height()));
    painter.end();
    return image;
}

Outcome writeSummary(
    const std::string &countsPath, const std::string &path, const std::string &column)
{
    const Result<QImage> image = drawSummary(countsPath, column);
    if (!image.isOk())
        return Outcome::failure(image.message());
    const Result<std::string> png = encodePng(image.value());
    if (!png.isOk())
        return Outcome::failure(png.message());
    return writeWholeFile(path, png.value());
}
