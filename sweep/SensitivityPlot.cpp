/*
 * Draws the chart of a sensitivity table from the CSV that sensitivityCsv writes. The table is
 * read back from disk, and the chart kind is chosen from its columns: an S1 column gives Sobol'
 * bars, a mu_star column gives a Morris mu*-against-sigma scatter, and any other table gives
 * regression coefficient bars. Everything is drawn by one QPainter on a fixed 960×540 white image,
 * titled last. writeSensitivity hands the image to writeChart.
 */
#include "SensitivityPlot.h"

#include "Csv.h"
#include "InputFile.h"
#include "SummaryPlot.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace {

constexpr QSize kImageSize(960, 540);
constexpr size_t kMaxTableBytes = size_t(1) << 20; // a row a parameter: a few hundred bytes
const QColor kFirstColor(31, 119, 180);
const QColor kSecondColor(255, 127, 14);

struct Table {
    std::vector<std::string> columns; // after output and parameter
    std::string output;
    std::vector<std::string> parameters;
    std::vector<std::vector<double>> values; // NaN where the table leaves a field empty
    // Looks columns up by name, and a name absent from the table gives NaN. A series can therefore
    // pass "" for low and high, and the drawing code skips the whisker.
    double column(size_t row, const char *name) const
    {
        const auto at = std::find(columns.begin(), columns.end(), name);
        return at == columns.end() ? std::numeric_limits<double>::quiet_NaN()
                                   : values[row][size_t(at - columns.begin())];
    }
};

Result<Table> readTable(const std::string &path)
{
    const Result<std::string> text = readInputFile(path, kMaxTableBytes);
    if (!text.isOk())
        return Result<Table>::failure(text.message());
    std::istringstream lines(text.value());
    std::string line;
    Table table;
    std::optional<std::vector<std::string>> header;
    if (std::getline(lines, line))
        header = splitCsvLine(line);
    // The header must start with output and parameter and have at least one index column after
    // them. Only the remaining columns are kept.
    if (!header || header->size() < 3 || (*header)[0] != "output" || (*header)[1] != "parameter")
        return Result<Table>::failure(path + ":1: not a sensitivity table");
    table.columns.assign(header->begin() + 2, header->end());
    for (size_t number = 2; std::getline(lines, line); ++number) {
        const std::optional<std::vector<std::string>> fields = splitCsvLine(line);
        if (!fields || fields->size() != header->size())
            return Result<Table>::failure(path + ":" + std::to_string(number) + ": a cut row");
        // The output name is taken from each row, so the last row's value is the one kept.
        table.output = (*fields)[0];
        table.parameters.push_back((*fields)[1]);
        std::vector<double> values;
        for (size_t i = 2; i < fields->size(); ++i) {
            const std::string &field = (*fields)[i];
            double value = std::numeric_limits<double>::quiet_NaN();
            if (!field.empty()) {
                const auto [end, error] =
                    std::from_chars(field.data(), field.data() + field.size(), value);
                if (error != std::errc() || end != field.data() + field.size()
                    || !std::isfinite(value))
                    return Result<Table>::failure(path + ":" + std::to_string(number) + ": column "
                        + std::to_string(i + 1) + " is not a finite number");
            }
            values.push_back(value);
        }
        table.values.push_back(std::move(values));
    }
    // A table without rows is refused, which also keeps drawBars from dividing its width by zero
    // parameters.
    if (table.parameters.empty())
        return Result<Table>::failure(path + ": no parameters");
    return table;
}

// A value axis from low to high with ticks at round steps, left of the area, and its grid.
void drawValueAxis(QPainter &painter, const QRect &area, double low, double high,
    const QString &title, bool isHorizontal = false)
{
    const double span = high - low;
    const double rough = span / 6;
    // The step is the smallest of 1, 2, 5 or 10 times a power of ten that reaches a sixth of the
    // span. For a span of 1.1, rough is 0.183 and magnitude 0.1, so the step is 0.2.
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    for (double factor : { 1.0, 2.0, 5.0, 10.0 }) {
        step = factor * magnitude;
        if (step >= rough)
            break;
    }
    painter.save();
    // Ticks start at the first multiple of step at or above low. The 1e-9·step tolerance keeps a
    // tick sitting exactly on high despite rounding in the sums.
    for (double tick = std::ceil(low / step) * step; tick <= high + step * 1e-9; tick += step) {
        const double fraction = (tick - low) / span;
        // A tick within rounding of zero is labelled 0, not a tiny or negative value.
        const QString label = QString::number(std::abs(tick) < step * 1e-9 ? 0.0 : tick, 'g', 4);
        painter.setPen(QColor(225, 225, 225));
        if (isHorizontal) {
            const int x = area.left() + int(std::lround(fraction * area.width()));
            painter.drawLine(x, area.top(), x, area.bottom());
            painter.setPen(Qt::black);
            painter.drawText(QRect(x - 40, area.bottom() + 4, 80, 16), Qt::AlignHCenter, label);
        } else {
            const int y = area.bottom() - int(std::lround(fraction * area.height()));
            painter.drawLine(area.left(), y, area.right(), y);
            painter.setPen(Qt::black);
            painter.drawText(QRect(area.left() - 64, y - 8, 58, 16), Qt::AlignRight, label);
        }
    }
    painter.setPen(Qt::black);
    if (isHorizontal) {
        painter.drawText(
            QRect(area.left(), area.bottom() + 24, area.width(), 16), Qt::AlignHCenter, title);
    } else {
        // The vertical title is drawn rotated a quarter turn near the left edge, centred on the
        // area. save and restore undo the transform for later drawing.
        painter.translate(12, area.center().y());
        painter.rotate(-90);
        painter.drawText(QRect(-area.height() / 2, -8, area.height(), 16), Qt::AlignHCenter, title);
    }
    painter.restore();
}

struct Series {
    const char *value;
    const char *low; // may name no column
    const char *high;
    QColor color;
    QString name;
};

// Bars of each parameter's values, side by side, with their intervals as whiskers.
void drawBars(QPainter &painter, const QRect &area, const Table &table,
    const std::vector<Series> &series, const QString &valueTitle)
{
    // The range starts at zero, so the bars always have a zero baseline to grow from.
    double low = 0;
    double high = 0;
    for (size_t row = 0; row < table.parameters.size(); ++row) {
        for (const Series &s : series) {
            for (const char *name : { s.value, s.low, s.high }) {
                const double v = table.column(row, name);
                if (std::isfinite(v)) {
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
            }
        }
    }
    // All-zero or absent values would give a zero span and a divide by zero in yOf and the tick
    // code, so the range is widened to one.
    if (high <= low)
        high = low + 1;
    const double margin = (high - low) * 0.05;
    high += margin;
    // Adds 5% headroom above. Below, low stays at 0 unless there are negatives, so 0..0.8 becomes
    // 0..0.84.
    low = low < 0 ? low - margin : 0;
    drawValueAxis(painter, area, low, high, valueTitle);
    const auto yOf = [&](double v) {
        return area.bottom() - (v - low) / (high - low) * area.height();
    };
    // Each parameter gets an equal slot. Its bars share the middle 70%, with 15% left on each
    // side, and each bar fills 90% of its share.
    const double slot = double(area.width()) / double(table.parameters.size());
    const double barWidth = slot * 0.7 / double(series.size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (size_t row = 0; row < table.parameters.size(); ++row) {
        const double left = area.left() + slot * double(row) + slot * 0.15;
        for (size_t k = 0; k < series.size(); ++k) {
            const double v = table.column(row, series[k].value);
            const double x = left + barWidth * double(k);
            if (std::isfinite(v)) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(series[k].color);
                // The bar runs between zero and the value, so negative values hang below the zero
                // line.
                painter.drawRect(QRectF(QPointF(x, yOf(std::max(v, 0.0))),
                    QPointF(x + barWidth * 0.9, yOf(std::min(v, 0.0)))));
            }
            const double lo = table.column(row, series[k].low);
            const double hi = table.column(row, series[k].high);
            // The whisker needs both ends finite and is centred on the bar's 90% width.
            if (std::isfinite(lo) && std::isfinite(hi)) {
                const double middle = x + barWidth * 0.45;
                painter.setPen(QPen(Qt::black, 1.2));
                painter.drawLine(QPointF(middle, yOf(lo)), QPointF(middle, yOf(hi)));
                painter.drawLine(QPointF(middle - 4, yOf(lo)), QPointF(middle + 4, yOf(lo)));
                painter.drawLine(QPointF(middle - 4, yOf(hi)), QPointF(middle + 4, yOf(hi)));
            }
        }
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left() + slot * double(row), area.bottom() + 4, slot, 32),
            Qt::AlignHCenter | Qt::TextWordWrap, QString::fromStdString(table.parameters[row]));
    }
    painter.setPen(QPen(Qt::black, 1));
    // The zero line is drawn after the bars so it stays visible over them.
    painter.drawLine(QPointF(area.left(), yOf(0)), QPointF(area.right(), yOf(0)));
    // The legend, top right.
    int y = area.top() + 6;
    for (const Series &s : series) {
        painter.fillRect(QRect(area.right() - 150, y, 14, 12), s.color);
        painter.drawText(QRect(area.right() - 130, y - 2, 128, 16), Qt::AlignLeft, s.name);
        y += 18;
    }
    painter.restore();
}

// Morris's mu* against sigma, a point a parameter with its name, and mu*'s interval.
void drawMorris(QPainter &painter, const QRect &area, const Table &table)
{
    // The axis maxima include mu_star_high so every interval fits. Each gets 10% headroom, and one
    // is used when nothing is positive.
    double most = 0;
    double mostSigma = 0;
    for (size_t row = 0; row < table.parameters.size(); ++row) {
        for (const char *name : { "mu_star", "mu_star_high" }) {
            if (const double v = table.column(row, name); std::isfinite(v))
                most = std::max(most, v);
        }
        if (const double s = table.column(row, "sigma"); std::isfinite(s))
            mostSigma = std::max(mostSigma, s);
    }
    most = most > 0 ? most * 1.1 : 1;
    mostSigma = mostSigma > 0 ? mostSigma * 1.1 : 1;
    // sigma runs up the vertical axis and mu* along the horizontal one, both from zero.
    drawValueAxis(painter, area, 0, mostSigma, QStringLiteral("sigma"));
    drawValueAxis(painter, area, 0, most, QStringLiteral("mu*"), true);
    const auto pointOf = [&](double m, double s) {
        return QPointF(
            area.left() + m / most * area.width(), area.bottom() - s / mostSigma * area.height());
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (size_t row = 0; row < table.parameters.size(); ++row) {
        const double m = table.column(row, "mu_star");
        const double s = table.column(row, "sigma");
        // A parameter lacking either coordinate is not plotted at all, not even its interval.
        if (!std::isfinite(m) || !std::isfinite(s))
            continue;
        const double lo = table.column(row, "mu_star_low");
        const double hi = table.column(row, "mu_star_high");
        painter.setPen(QPen(Qt::black, 1.2));
        if (std::isfinite(lo) && std::isfinite(hi))
            painter.drawLine(pointOf(lo, s), pointOf(hi, s));
        painter.setPen(Qt::NoPen);
        painter.setBrush(kFirstColor);
        painter.drawEllipse(pointOf(m, s), 5, 5);
        painter.setPen(Qt::black);
        painter.drawText(
            pointOf(m, s) + QPointF(7, -6), QString::fromStdString(table.parameters[row]));
    }
    painter.restore();
}

} // namespace

Result<QImage> drawSensitivity(const std::string &tablePath)
{
    const Result<Table> read = readTable(tablePath);
    if (!read.isOk())
        return Result<QImage>::failure(read.message());
    const Table &table = read.value();
    QImage image(kImageSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(QGuiApplication::font());
    painter.setPen(Qt::black);
    // The plot area leaves 90 pixels on the left for labels and the rotated title, 40 at the top,
    // 30 on the right and 60 at the bottom.
    const QRect area(90, 40, kImageSize.width() - 120, kImageSize.height() - 100);
    const QString output = QString::fromStdString(table.output);
    QString title;
    // The chart kind is chosen from column names alone, in the order S1, then mu_star, then
    // regression.
    const bool isSobol =
        std::find(table.columns.begin(), table.columns.end(), "S1") != table.columns.end();
    const bool isMorris =
        std::find(table.columns.begin(), table.columns.end(), "mu_star") != table.columns.end();
    if (isSobol) {
        title = QStringLiteral("Sobol' indices of %1, with 95% bootstrap intervals").arg(output);
        drawBars(painter, area, table,
            { { "S1", "S1_low", "S1_high", kFirstColor, QStringLiteral("first order S1") },
                { "ST", "ST_low", "ST_high", kSecondColor, QStringLiteral("total ST") } },
            QStringLiteral("share of the variance"));
    } else if (isMorris) {
        title = QStringLiteral("Morris's elementary effects on %1: mu* (with its 95% interval) "
                               "against sigma")
                    .arg(output);
        drawMorris(painter, area, table);
    } else {
        title = QStringLiteral("Standardised regression coefficients of %1 (R^2 = %2; only "
                               "meaningful near 1)")
                    .arg(output)
                    .arg(table.column(0, "r_squared"), 0, 'f', 3);
        drawBars(painter, area, table,
            { { "src", "", "", kFirstColor, QStringLiteral("coefficient") } },
            QStringLiteral("standard deviations of the output per standard deviation"));
    }
    painter.setPen(Qt::black);
    painter.drawText(QRect(8, 8, kImageSize.width() - 16, 18), Qt::AlignLeft, title);
    painter.end();
    return image;
}

Outcome writeSensitivity(const std::string &tablePath, const std::string &path)
{
    const Result<QImage> image = drawSensitivity(tablePath);
    if (!image.isOk())
        return Outcome::failure(image.message());
    // A failure to read or draw the table is returned with its message, before anything is
    // written.
    return writeChart(image.value(), path);
}
