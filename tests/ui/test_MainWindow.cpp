// The window around the form: its menus, their shortcuts acting through the form's own
// handlers, and the status bar.
#include "BatchRun.h"
#include "MainWindow.h"
#include "MeasuresWindow.h"
#include "TForm1.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<MainWindow>();
        window->form().setErrorReporter([](const QString &) {});
        window->show();
        // A window's shortcuts reach it while it is the active window.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void press(QKeyCombination keys)
    {
        QTest::keyClick(window.get(), keys.key(), keys.keyboardModifiers());
    }
    TForm1 &form() { return window->form(); }
    std::unique_ptr<MainWindow> window;
};

struct MenuEntry {
    const char *menu;
    const char *text;
    QKeySequence keys;
};
const MenuEntry kMenuEntries[] = {
    { "&File", "Open World...", QKeySequence(Qt::CTRL | Qt::Key_O) },
    { "&File", "Save World", QKeySequence(Qt::CTRL | Qt::Key_S) },
    { "&File", "Save World As...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S) },
    { "&File", "Export Picture...", QKeySequence() },
    { "&File", "Export Chart Data...", QKeySequence() },
    { "&File", "Export Measures...", QKeySequence() },
    { "&View", "Measures", QKeySequence() },
    { "&File", "Quit", QKeySequence(Qt::CTRL | Qt::Key_Q) },
    { "&Run", "Start / Stop", QKeySequence(Qt::Key_F5) },
    { "&Run", "One Step", QKeySequence(Qt::Key_F6) },
    { "&Run", "New Setup", QKeySequence(Qt::CTRL | Qt::Key_N) },
    { "&Run", "New Setup with Seed...", QKeySequence() },
    { "&Run", "Fast", QKeySequence(Qt::CTRL | Qt::Key_F) },
    { "&Help", "Model Guide", QKeySequence(Qt::Key_F1) },
    { "&Help", "About Trelvane", QKeySequence() },
};

TEST_F(MainWindowTest, MenusHoldEveryEntryWithItsShortcutAndTip)
{
    for (const MenuEntry &entry : kMenuEntries) {
        const QAction *found = nullptr;
        for (const QAction *menuAction : window->menuBar()->actions()) {
            if (menuAction->text() != QLatin1String(entry.menu))
                continue;
            for (const QAction *item : menuAction->menu()->actions()) {
                if (item->text() == QLatin1String(entry.text))
                    found = item;
            }
        }
        ASSERT_NE(found, nullptr) << entry.menu << " > " << entry.text;
        EXPECT_EQ(found->shortcut(), entry.keys) << entry.text;
        EXPECT_FALSE(found->statusTip().isEmpty()) << entry.text;
    }
}

TEST_F(MainWindowTest, FormKeepsItsDesignedInsideBetweenTheBars)
{
    EXPECT_EQ(form().size(), QSize(750, 700));
    EXPECT_EQ(form().mapTo(window.get(), QPoint(0, 0)).y(), window->menuBar()->height());
}

TEST_F(MainWindowTest, ShortcutsActThroughTheFormsHandlers)
{
    ASSERT_TRUE(form().Timer1->isActive()) << "the program starts running";
    press(Qt::Key_F5);
    EXPECT_FALSE(form().Timer1->isActive());
    const int64_t stopped = form().world().StepCount;
    press(Qt::Key_F6);
    EXPECT_EQ(form().world().StepCount, stopped + 1);
    press(Qt::CTRL | Qt::Key_N);
    EXPECT_EQ(form().world().StepCount, 0) << "a new world";
    EXPECT_FALSE(form().Timer1->isActive()) << "a new setup leaves the run as it was";
    press(Qt::CTRL | Qt::Key_F);
    EXPECT_TRUE(form().isFastMode());
    press(Qt::Key_F5);
    EXPECT_TRUE(form().Timer1->isActive());
}

TEST_F(MainWindowTest, StatusBarShowsTheSeedTheRateAndFastMode)
{
    window->updateStatus();
    EXPECT_EQ(window->seedStatus->text(), QStringLiteral("world not from a seed"));
    form().newSetupWithSeed(42);
    form().setFastMode(true);
    QTest::qWait(1200);
    window->updateStatus();
    EXPECT_EQ(window->seedStatus->text(), QStringLiteral("seed 42"));
    EXPECT_EQ(window->fastStatus->text(), QStringLiteral("fast"));
    const QString rate = window->rateStatus->text();
    ASSERT_TRUE(rate.endsWith(QStringLiteral(" steps/s"))) << rate.toStdString();
    EXPECT_GT(rate.section(QLatin1Char(' '), 0, 0).toLongLong(), 0);
}

TEST_F(MainWindowTest, ExportsThePictureAsShownAndEveryStepsCount)
{
    press(Qt::Key_F5);
    form().newSetupWithSeed(3);
    // Past the chart's restart at step 999: the export holds every step since the setup.
    constexpr int kSteps = 1003;
    for (int step = 0; step < kSteps; ++step)
        form().B_oneStepClick();
    QTemporaryDir folder;
    const QString picturePath = folder.filePath(QStringLiteral("picture.png"));
    const QString chartPath = folder.filePath(QStringLiteral("chart.csv"));
    QString answer;
    window->setPathAsker([&](const QString &, const QString &, bool) { return answer; });
    answer = picturePath;
    window->actionExportPicture->trigger();
    answer = chartPath;
    window->actionExportChartData->trigger();

    EXPECT_EQ(QImage(picturePath).convertToFormat(QImage::Format_RGB32), form().layers().picture());
    QFile chart(chartPath);
    ASSERT_TRUE(chart.open(QIODevice::ReadOnly));
    BatchOptions options;
    options.seed = 3;
    options.steps = kSteps;
    options.countsPath = folder.filePath(QStringLiteral("batch.csv")).toStdString();
    std::ostringstream out, err;
    ASSERT_EQ(runBatch(options, out, err), 0) << err.str();
    QFile batchCounts(QString::fromStdString(options.countsPath));
    ASSERT_TRUE(batchCounts.open(QIODevice::ReadOnly));
    EXPECT_EQ(chart.readAll(), batchCounts.readAll()) << "the batch runner's --counts format";

    const Outcome refused = window->exportPicture(folder.filePath(QStringLiteral("no/such.png")));
    ASSERT_FALSE(refused.isOk());
    EXPECT_NE(refused.message().find("cannot write"), std::string::npos) << refused.message();
}

TEST_F(MainWindowTest, MeasuresWindowFollowsEveryStepAndExportsTheBatchRunnersRows)
{
    press(Qt::Key_F5);
    form().newSetupWithSeed(5);
    const QRect formGeometry = form().geometry();
    window->actionMeasures->trigger();
    MeasuresWindow *measures = window->measuresWindow();
    ASSERT_NE(measures, nullptr);
    EXPECT_TRUE(measures->isVisible());
    EXPECT_NE(measures, window->window()) << "a window of its own";
    EXPECT_EQ(form().geometry(), formGeometry) << "the form keeps its designed place and size";
    for (int step = 0; step < 150; ++step)
        form().B_oneStepClick();
    // A fast tick runs many hidden steps and draws the last: each is measured all the same.
    form().setFastMode(true);
    form().Timer1Timer();
    form().setFastMode(false);
    const int64_t steps = form().world().StepCount;
    ASSERT_GT(steps, 151);
    ASSERT_EQ(measures->history().size(), steps);

    measures->refresh();
    NetworkMeasurer network;
    const TrailMeasures latest = measureWorld(form().world(), &network);
    for (const std::string &name : measureNames()) {
        EXPECT_EQ(measures->valueLabel(name)->text().toStdString(), measureText(latest, name))
            << name;
    }

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("measures.csv"));
    window->setPathAsker([&](const QString &, const QString &, bool) { return path; });
    window->actionExportMeasures->trigger();
    QFile exported(path);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    BatchOptions options;
    options.seed = 5;
    options.steps = int32_t(steps);
    options.measuresPath = folder.filePath(QStringLiteral("batch.csv")).toStdString();
    std::ostringstream out, err;
    ASSERT_EQ(runBatch(options, out, err), 0) << err.str();
    QFile batchMeasures(QString::fromStdString(options.measuresPath));
    ASSERT_TRUE(batchMeasures.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), batchMeasures.readAll()) << "the batch runner's --measures rows";

    // A new world starts the record afresh.
    form().B_setupClick();
    EXPECT_TRUE(measures->history().empty());
}

TEST_F(MainWindowTest, ModelGuideShowsTheGuideWithItsPictures)
{
    ASSERT_FALSE(MainWindow::modelGuidePath().isEmpty()) << "docs/model.md of this build";
    window->actionModelGuide->trigger();
    auto *guide = qobject_cast<QTextBrowser *>(window->modelGuide());
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_TRUE(guide->toPlainText().startsWith(QStringLiteral("The Trelvane model")));
    for (const char *picture : { "model/start.png", "model/hill-climbing.png" }) {
        const QVariant image =
            guide->document()->resource(QTextDocument::ImageResource, QUrl(QLatin1String(picture)));
        EXPECT_FALSE(image.isNull()) << picture;
    }
    window->actionModelGuide->trigger();
    EXPECT_EQ(window->modelGuide(), guide) << "one guide window, shown again";
}

TEST_F(MainWindowTest, AboutGivesTheVersionTheSeedTheBuildAndTheLicence)
{
    form().newSetupWithSeed(123);
    const QString about = window->aboutText();
    for (const QString &part :
        { QStringLiteral("Trelvane " TRELVANE_VERSION), QStringLiteral("seed 123"),
            QStringLiteral("Qt " QT_VERSION_STR), QStringLiteral("MIT licence") })
        EXPECT_TRUE(about.contains(part)) << part.toStdString();
}

TEST_F(MainWindowTest, ClosingTheWindowStopsTheRun)
{
    window->close();
    EXPECT_FALSE(form().Timer1->isActive());
}

} // namespace
