// Starts the real program on a virtual X server, takes a screenshot of the screen and checks
// what a person would see: the first world's grey cells, ten red sites and agents on the
// drawing area, the chart, and every control where the form places it.
#include "MainWindow.h"
#include "RandomGenerator.h"
#include "TForm1.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr QPoint kAreaOrigin { 8 + 1, 9 + 1 }; // the drawing area's inside, in the form
constexpr int kCellSize = 6;
constexpr int kGridSize = 67;

// An X server of its own on the first free display number, ended with the test. Its screen is
// black until a window covers it.
class VirtualScreen {
public:
    ~VirtualScreen()
    {
        for (QProcess *process : { &program, &server }) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000))
                    process->kill();
                process->waitForFinished(3000);
            }
        }
    }

    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        for (int number = 90; number < 200; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                continue;
            display = QStringLiteral(":%1").arg(number);
            server.start(xvfb,
                { display, QStringLiteral("-br"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp") });
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            QElapsedTimer clock;
            clock.start();
            while (server.state() != QProcess::NotRunning && !QFile::exists(socket)
                && clock.elapsed() < 10000)
                server.waitForFinished(50);
            if (server.state() == QProcess::Running && QFile::exists(socket))
                return true;
            server.kill();
            server.waitForFinished(3000);
        }
        return false;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tests' own offscreen setting
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), display);
        return env;
    }

    QImage grab(const QString &path)
    {
        QProcess grabber;
        grabber.setProcessEnvironment(environment());
        grabber.start(QStringLiteral(SCREENGRAB_PROGRAM), { path });
        if (!grabber.waitForFinished(10000) || grabber.exitCode() != 0)
            return {};
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

    QString display;
    QProcess server;
    QProcess program;
};

int countPixels(const QImage &image, QRect rect, const std::function<bool(QRgb)> &matches)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += matches(image.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

// The share of a rectangle's pixels that look alike in two pictures.
double likeness(const QImage &a, const QImage &b, QRect rect)
{
    const int alike = countPixels(a, rect, [&](QRgb) { return true; });
    int matching = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int difference = std::max({ std::abs(qRed(p) - qRed(q)),
                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)) });
            matching += difference <= 48 ? 1 : 0;
        }
    }
    return alike == 0 ? 0.0 : double(matching) / double(alike);
}

} // namespace

TEST(Screenshot, ShowsTheWorldTheChartAndEveryControlInPlace)
{
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "Xvfb (Debian package xvfb) could not be started";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString shotPath = folder.filePath(QStringLiteral("screen.png"));

    // The same window drawn offscreen by this test: where the form lies below the menu bar, and
    // how every control that does not change while the run goes on looks.
    MainWindow reference;
    reference.form().Timer1->stop();
    reference.show();
    const QPoint form = reference.form().mapTo(&reference, QPoint(0, 0));
    ASSERT_GT(form.y(), 0) << "the menu bar lies above the form";

    screen.program.setProcessEnvironment(screen.environment());
    screen.program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    screen.program.start(QStringLiteral(TRELVANE_PROGRAM), {});
    ASSERT_TRUE(screen.program.waitForStarted(10000));

    // Wait for the window (its background covers the black screen) and for the run to lay its
    // first trails, which takes a few hundred steps: longer on a busy machine.
    const QPoint background = form + QPoint(740, 690);
    const QPoint chartFrame = form + QPoint(8 + 50, 416 + 100);
    const QRect area(form + kAreaOrigin, QSize(402, 402));
    const auto isMarkedGrey = [](QRgb p) {
        return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) < 250 && qRed(p) != 128;
    };
    QImage shot;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        shot = screen.grab(shotPath);
        if (!shot.isNull() && shot.pixel(background) != qRgb(0, 0, 0)
            && countPixels(shot, area, isMarkedGrey) >= 36 * 4)
            break;
        QThread::msleep(250);
    }
    ASSERT_FALSE(shot.isNull());
    ASSERT_NE(shot.pixel(background), qRgb(0, 0, 0)) << "the window did not appear";
    EXPECT_EQ(shot.pixel(chartFrame), qRgb(0, 0, 0));
    ASSERT_EQ(screen.program.state(), QProcess::Running);

    // The ten sites of the first world are the same at every start: drawn from the
    // generator's starting state, column then row for each.
    RandomGenerator random([] { return uint64_t(0); });
    for (int site = 0; site < 10; ++site) {
        const int column = random.Random(kGridSize);
        const int row = random.Random(kGridSize);
        const QRect square(
            form + kAreaOrigin + QPoint(column, row) * kCellSize, QSize(kCellSize, kCellSize));
        const int red =
            countPixels(shot, square & area, [](QRgb p) { return p == qRgb(255, 0, 0); });
        EXPECT_GE(red, 12) << "site " << site << " at " << column << "," << row;
    }
    EXPECT_GE(countPixels(shot, area, isMarkedGrey), 36 * 4) << "no trail of marked grey cells";
    const int agentRims = countPixels(shot, area, [](QRgb p) { return p == qRgb(128, 128, 128); });
    EXPECT_GE(agentRims, 50) << "no agents";

    // The chart: its plotting area's frame (where the curve starts, it covers the frame) and
    // the curve inside it.
    const QRect plot(form + QPoint(8 + 50, 416 + 20), QSize(651, 189));
    EXPECT_GE(countPixels(shot, QRect(plot.left(), plot.top(), 1, plot.height()),
                  [](QRgb p) { return p == qRgb(0, 0, 0); }),
        plot.height() - 4);
    EXPECT_GE(countPixels(shot, QRect(plot.left(), plot.top(), plot.width(), 1),
                  [](QRgb p) { return p == qRgb(0, 0, 0); }),
        plot.width() - 4);
    EXPECT_GT(countPixels(shot, plot, [](QRgb p) { return p == qRgb(255, 0, 0); }), 0);

    // Every control that does not change while the run goes on, and the menu bar, look as the
    // window drawn offscreen: same place, same size, same text.
    const QImage drawn = reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect menuBar(
        reference.menuBar()->mapTo(&reference, QPoint(0, 0)), reference.menuBar()->size());
    EXPECT_GE(likeness(shot, drawn, menuBar), 0.9) << "menu bar";
    const QList<QWidget *> controls = reference.form().findChildren<QWidget *>();
    int compared = 0;
    for (QWidget *control : controls) {
        const QString name = control->objectName();
        const bool isStatic = qobject_cast<QAbstractButton *>(control)
            || qobject_cast<QLineEdit *>(control) || qobject_cast<QScrollBar *>(control)
            || (qobject_cast<QLabel *>(control) && name != QLatin1String("lbl_Steps"))
            || name == QLatin1String("GroupBox1") || name == QLatin1String("RadioGroup1");
        if (name.isEmpty() || !isStatic)
            continue;
        const QRect rect(control->mapTo(&reference, QPoint(0, 0)), control->size());
        EXPECT_GE(likeness(shot, drawn, rect), 0.9) << name.toStdString();
        ++compared;
    }
    EXPECT_GE(compared, 30);
}
