// The window around the form: its menus, their shortcuts acting through the form's own
// handlers, and the status bar.
#include "BatchRun.h"
#include "DrawingPanel.h"
#include "MainWindow.h"
#include "MeasuresWindow.h"
#include "QtPicture.h"
#include "TForm1.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
    { "&Run", "Run To Step...", QKeySequence(Qt::CTRL | Qt::Key_T) },
    { "&Run", "New Setup", QKeySequence(Qt::CTRL | Qt::Key_N) },
    { "&Run", "New Setup with Seed...", QKeySequence() },
    { "&Run", "&Speed", QKeySequence() },
    { "&Run", "1 Step a Second", QKeySequence() },
    { "&Run", "100 Steps a Second", QKeySequence() },
    { "&Run", "Full Speed", QKeySequence() },
    { "&Run", "Fast", QKeySequence(Qt::CTRL | Qt::Key_F) },
    { "&Run", "Faster", QKeySequence(Qt::Key_Plus) },
    { "&Run", "Slower", QKeySequence(Qt::Key_Minus) },
    { "&Help", "Model Guide", QKeySequence(Qt::Key_F1) },
    { "&Help", "About Trelvane", QKeySequence() },
};

TEST_F(MainWindowTest, MenusHoldEveryEntryWithItsShortcutAndTip)
{
    for (const MenuEntry &entry : kMenuEntries) {
        // In the menu or in one of its submenus.
        const QAction *found = nullptr;
        const std::function<void(const QMenu *)> search = [&](const QMenu *menu) {
            for (const QAction *item : menu->actions()) {
                if (item->text() == QLatin1String(entry.text))
                    found = item;
                else if (item->menu())
                    search(item->menu());
            }
        };
        for (const QAction *menuAction : window->menuBar()->actions()) {
            if (menuAction->text() == QLatin1String(entry.menu))
                search(menuAction->menu());
        }
        ASSERT_NE(found, nullptr) << entry.menu << " > " << entry.text;
        EXPECT_EQ(found->shortcut(), entry.keys) << entry.text;
        EXPECT_FALSE(found->statusTip().isEmpty()) << entry.text;
    }
}

TEST_F(MainWindowTest, FormKeepsItsDesignedInsideBetweenTheBarsInAWindowOfFixedSize)
{
    EXPECT_EQ(form().size(), QSize(750, 700));
    EXPECT_EQ(form().mapTo(window.get(), QPoint(0, 0)).y(), window->menuBar()->height());
    const QSize designed = window->size();
    EXPECT_EQ(designed.width(), 750);
    EXPECT_EQ(designed.height(),
        window->menuBar()->height() + 700 + window->statusBar()->sizeHint().height());
    window->resize(designed + QSize(300, 200));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), designed) << "no blank space beside the form";
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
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

// + and - go up and down the speeds, Ctrl+F goes to fast mode and back to the speed before it,
// F5 pauses and resumes at the speed chosen; the menu marks the speed, and the status bar says at
// once whether the run is paused, running or fast.
TEST_F(MainWindowTest, SpeedKeysGoUpAndDownTheSpeedsAndTheStatusBarFollows)
{
    struct Row {
        QKeyCombination keys;
        int speed;
        int tickMs;
        const char *status;
    };
    const Row rows[] = {
        { Qt::Key_Minus, 3, 10, "running" }, // 100 steps a second
        { Qt::Key_Minus, 2, 40, "running" }, // 25
        { Qt::CTRL | Qt::Key_F, TForm1::kFastSpeed, 1, "fast" },
        { Qt::Key_F5, TForm1::kFastSpeed, 1, "paused" }, { Qt::CTRL | Qt::Key_F, 2, 40, "paused" },
        { Qt::Key_F5, 2, 40, "running" }, { Qt::Key_Plus, 3, 10, "running" },
        { Qt::SHIFT | Qt::Key_Plus, TForm1::kFullSpeed, 1, "running" },
        { Qt::Key_Plus, TForm1::kFastSpeed, 1, "fast" },
        { Qt::Key_Plus, TForm1::kFastSpeed, 1, "fast" }, // the fastest stays
        { Qt::KeypadModifier | Qt::Key_Minus, TForm1::kFullSpeed, 1, "running" },
        { Qt::Key_Minus, 3, 10, "running" }, { Qt::Key_Minus, 2, 40, "running" },
        { Qt::Key_Minus, 1, 200, "running" }, // 5
        { Qt::Key_Minus, 0, 1000, "running" }, // 1
        { Qt::Key_Minus, 0, 1000, "running" }, // the slowest stays
    };
    ASSERT_EQ(form().speed(), TForm1::kFullSpeed) << "full speed at start";
    // One exclusive group, shown as radio items.
    const QActionGroup *group = form().speedActions.front()->actionGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    EXPECT_EQ(group->actions(), form().speedActions);
    for (const Row &row : rows) {
        SCOPED_TRACE(QKeySequence(row.keys).toString().toStdString() + " to speed "
            + std::to_string(row.speed));
        press(row.keys);
        EXPECT_EQ(form().speed(), row.speed);
        EXPECT_EQ(form().Timer1->interval(), row.tickMs);
        EXPECT_EQ(form().isFastMode(), row.speed == TForm1::kFastSpeed);
        for (int speed = 0; speed < int(form().speedActions.size()); ++speed)
            EXPECT_EQ(form().speedActions[speed]->isChecked(), speed == row.speed) << speed;
        EXPECT_EQ(window->runStatus->text(), QLatin1String(row.status));
    }
    // Chosen from the menu, a speed that is checked stays checked; Fast chosen again goes back.
    form().speedActions[2]->trigger();
    form().speedActions[2]->trigger();
    EXPECT_EQ(form().speed(), 2);
    EXPECT_TRUE(form().speedActions[2]->isChecked());
    form().actionFast->trigger();
    EXPECT_TRUE(form().actionFast->isChecked());
    form().actionFast->trigger();
    EXPECT_EQ(form().speed(), 2);
    EXPECT_TRUE(form().speedActions[2]->isChecked());
    EXPECT_FALSE(form().actionFast->isChecked());
}

TEST_F(MainWindowTest, AFieldWithTheFocusTakesPlusAndMinusAsText)
{
    form().Edit_anzAg->setFocus();
    form().Edit_anzAg->selectAll();
    QTest::keyClicks(form().Edit_anzAg, QStringLiteral("-5+"));
    EXPECT_EQ(form().Edit_anzAg->text(), QStringLiteral("-5+"));
    EXPECT_EQ(form().speed(), TForm1::kFullSpeed);
}

TEST_F(MainWindowTest, StatusBarShowsTheSeedTheRateAndFastMode)
{
    window->updateStatus();
    EXPECT_EQ(window->seedStatus->text(), QStringLiteral("world not from a seed"));
    EXPECT_EQ(window->runStatus->text(), QStringLiteral("running"));
    form().newSetupWithSeed(42);
    form().setFastMode(true);
    // The rate is measured over half a second or more of running; however slow the machine, a
    // running world shows a rate above 0 once such a stretch has passed with a step in it.
    const auto rateShown = [this] {
        window->updateStatus();
        const QString rate = window->rateStatus->text();
        return rate.endsWith(QStringLiteral(" steps/s"))
            && rate.section(QLatin1Char(' '), 0, 0).toLongLong() > 0;
    };
    for (int turn = 0; turn < 300000 && !rateShown(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(rateShown()) << window->rateStatus->text().toStdString();
    EXPECT_EQ(window->seedStatus->text(), QStringLiteral("seed 42"));
    EXPECT_EQ(window->runStatus->text(), QStringLiteral("fast"));

    // Paused, the run has no speed; single steps meanwhile give it none either, and going on,
    // the rate is measured afresh.
    press(Qt::Key_F5);
    EXPECT_EQ(window->runStatus->text(), QStringLiteral("paused"));
    EXPECT_EQ(window->rateStatus->text(), QString());
    press(Qt::Key_F6);
    window->updateStatus();
    EXPECT_EQ(window->rateStatus->text(), QString());
    press(Qt::Key_F5);
    EXPECT_EQ(window->runStatus->text(), QStringLiteral("fast"));
    EXPECT_EQ(window->rateStatus->text(), QString()) << "not yet measured";
}

// The picture is written as PNG only: a name asking for another format is refused, and nothing
// is written; a name without extension gets .png.
TEST_F(MainWindowTest, ExportPictureWritesPngUnderAPngNameOnly)
{
    QTemporaryDir folder;
    QStringList messages;
    form().setErrorReporter([&](const QString &message) { messages.push_back(message); });
    QString answer;
    window->setPathAsker([&](const QString &, const QString &, bool) { return answer; });
    const struct {
        const char *name;
        const char *written; // nullptr: refused
    } cases[] = {
        { "pic.jpg", nullptr },
        { "pic.gif", nullptr },
        { "pic.png.jpeg", nullptr },
        { "pic", "pic.png" },
        { "Pic.PNG", "Pic.PNG" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        answer = folder.filePath(QLatin1String(c.name));
        window->actionExportPicture->trigger();
        const QStringList files = QDir(folder.path()).entryList(QDir::Files);
        if (c.written == nullptr) {
            EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].contains(QStringLiteral(".png"))) << messages[0].toStdString();
            EXPECT_TRUE(messages[0].contains(QLatin1String(c.name))) << messages[0].toStdString();
            continue;
        }
        EXPECT_TRUE(messages.isEmpty());
        ASSERT_EQ(files, QStringList(QLatin1String(c.written)));
        EXPECT_EQ(rgbImageOf(QImage(folder.filePath(files[0]))), form().layers().picture());
        QFile::remove(folder.filePath(files[0]));
    }
}

// Run To Step runs fast to the number of steps that "timesteps" is to show, shows that step and
// pauses at it, back at the speed before; the ticks are driven here on a clock of their own, so
// that a tick runs the same steps however busy the machine is.
TEST_F(MainWindowTest, RunToStepStopsExactlyThereAtTheSpeedBefore)
{
    form().newSetupWithSeed(8);
    press(Qt::Key_Minus); // 100 steps a second
    qint64 clockNs = 0;
    form().setFastTickClock([&clockNs] { return clockNs += 100000; });
    std::optional<int64_t> answer;
    int64_t offered = -1;
    window->setStepAsker([&](int64_t stepsRun) {
        offered = stepsRun;
        return answer;
    });
    const auto runUntilPaused = [this] {
        for (int tick = 0; tick < 100000 && form().isRunning(); ++tick)
            form().Timer1Timer();
    };
    for (const int64_t target : { int64_t(1), int64_t(2), int64_t(137), int64_t(1000) }) {
        SCOPED_TRACE(target);
        const int64_t before = form().world().StepCount;
        answer = target;
        window->actionRunToStep->trigger();
        EXPECT_EQ(offered, before);
        EXPECT_TRUE(form().isFastMode());
        EXPECT_EQ(window->runStatus->text(), QStringLiteral("fast"));
        runUntilPaused();
        EXPECT_FALSE(form().isRunning());
        EXPECT_EQ(form().world().StepCount, target);
        EXPECT_EQ(form().lbl_Steps->text(), QString::number(target));
        EXPECT_EQ(form().speed(), 3) << "back at 100 steps a second";
        EXPECT_EQ(window->runStatus->text(), QStringLiteral("paused"));
        EXPECT_FALSE(form().runTarget());
    }

    // A step reached already is refused, and so is one past the step limit.
    QStringList messages;
    form().setErrorReporter([&](const QString &message) { messages.push_back(message); });
    const struct {
        int64_t target;
        const char *reason;
    } refusals[] = { { 1000, "has run 1000 steps already" }, { 5, "has run 1000 steps already" },
        { Limits::kMaxStepCount + 1, "at most 9223372036854775806 steps" } };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.target);
        messages.clear();
        answer = refusal.target;
        window->actionRunToStep->trigger();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QLatin1String(refusal.reason)))
            << messages[0].toStdString();
        EXPECT_FALSE(form().isRunning());
        EXPECT_EQ(form().speed(), 3);
    }

    // "start / stop" gives the target up; so does a new setup, and the run goes on as it was.
    ASSERT_TRUE(form().runToStep(5000).isOk());
    form().Timer1Timer();
    form().B_stopClick();
    EXPECT_FALSE(form().runTarget());
    EXPECT_FALSE(form().isRunning());
    EXPECT_EQ(form().speed(), 3);
    ASSERT_TRUE(form().runToStep(5000).isOk());
    form().B_setupClick();
    EXPECT_FALSE(form().runTarget());
    EXPECT_TRUE(form().isRunning());
    EXPECT_EQ(form().speed(), 3);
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
    QString filter;
    window->setPathAsker([&](const QString &, const QString &offered, bool) {
        filter = offered;
        return answer;
    });
    // A name typed without an extension gets its type's.
    answer = picturePath.chopped(4);
    window->actionExportPicture->trigger();
    EXPECT_EQ(filter, QStringLiteral("PNG pictures (*.png)"));
    answer = chartPath.chopped(4);
    window->actionExportChartData->trigger();
    EXPECT_EQ(filter, QStringLiteral("CSV files (*.csv)"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
        QStringList({ QStringLiteral("chart.csv"), QStringLiteral("picture.png") }));
    // One typed with an extension keeps it.
    answer = folder.filePath(QStringLiteral("counts.txt"));
    window->actionExportChartData->trigger();
    EXPECT_TRUE(QFileInfo::exists(answer));

    EXPECT_EQ(rgbImageOf(QImage(picturePath)), form().layers().picture());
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

    // A trail threshold of its own starts the record afresh and counts the cells above it.
    measures->trailThresholdBox()->setValue(90);
    EXPECT_TRUE(measures->history().empty());
    for (int step = 0; step < 20; ++step)
        form().B_oneStepClick();
    ASSERT_EQ(measures->history().size(), 20);
    const auto &marks = form().world().Cells.Mark;
    EXPECT_EQ(measures->history().latest().tally.trailCells,
        std::count_if(marks.begin(), marks.end(), [](int32_t mark) { return mark > 90; }));
    EXPECT_EQ(measures->history().latest().network.trailComponents,
        measureWorld(form().world(), &network, 90).network.trailComponents);

    // A new world starts the record afresh.
    form().B_setupClick();
    EXPECT_TRUE(measures->history().empty());
}

// The Measures window counts steps as "timesteps" does (the files number them from 0), names
// every measure in words with its column as the tooltip, and charts the measures chosen against
// a step axis over the steps measured.
TEST_F(MainWindowTest, MeasuresWindowCountsStepsAsTimestepsAndNamesMeasuresInWords)
{
    press(Qt::Key_F5);
    form().newSetupWithSeed(5);
    window->actionMeasures->trigger();
    MeasuresWindow *measures = window->measuresWindow();
    for (int step = 0; step < 50; ++step)
        form().B_oneStepClick();
    measures->refresh();
    EXPECT_EQ(form().lbl_Steps->text(), QStringLiteral("50"));
    EXPECT_EQ(measures->stepsLabel()->text(), QStringLiteral("50"));
    EXPECT_EQ(measures->history().latest().step, 49) << "the file's numbering";

    auto *rows = qobject_cast<QFormLayout *>(measures->layout()->itemAt(0)->layout());
    ASSERT_NE(rows, nullptr);
    for (const std::string &name : measureNames()) {
        SCOPED_TRACE(name);
        const QString words = measureWords(name);
        EXPECT_FALSE(words.isEmpty());
        QLabel *value = measures->valueLabel(name);
        auto *caption = qobject_cast<QLabel *>(rows->labelForField(value));
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), words);
        EXPECT_EQ(caption->toolTip().toStdString(), name);
    }

    for (int index = 0; index < MeasuresWindow::kCharts; ++index) {
        const MeasureChart *chart = measures->chart(index);
        EXPECT_EQ(chart->stepAxis().low, 1);
        EXPECT_EQ(chart->stepAxis().high, 50);
    }
    // Another measure chosen: the chart is drawn anew from every step measured.
    QComboBox *choice = measures->chartChoice(1);
    choice->setCurrentIndex(choice->findData(QStringLiteral("trail_cells")));
    EXPECT_EQ(measures->chart(1)->size(), 50);
    int64_t most = 0;
    for (int64_t index = 0; index < measures->history().size(); ++index)
        most = std::max(most, measures->history().at(index).tally.trailCells);
    ASSERT_GT(most, 0);
    EXPECT_GT(measures->chart(1)->valueAxis().high, double(most));
    EXPECT_EQ(measures->chart(1)->valueAxis().low, 0);
    EXPECT_TRUE(measures->noteLabel()->text().contains(QStringLiteral("8,000")));
}

// A line lies below the chart's top, with room above it, whatever its values.
TEST_F(MainWindowTest, MeasureChartLeavesRoomAboveItsHighestValue)
{
    const struct {
        const char *name;
        std::vector<double> values;
    } cases[] = {
        { "all_zero", { 0, 0, 0 } },
        { "constant_ten", { 10, 10, 10, 10 } },
        { "small_ratio", { 0.0213, 0.0305 } },
        { "one_point", { 7 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MeasureChart chart(nullptr);
        for (size_t i = 0; i < c.values.size(); ++i)
            chart.add(int64_t(100 + i), c.values[i]);
        const double highest = *std::max_element(c.values.begin(), c.values.end());
        EXPECT_EQ(chart.valueAxis().low, 0);
        EXPECT_GE(chart.valueAxis().high, highest * 1.1);
        EXPECT_GT(chart.valueAxis().high, highest);
        EXPECT_LE(chart.valueAxis().high, std::max(highest, 1.0) * 3);
        EXPECT_EQ(chart.stepAxis().low, 100);
        EXPECT_EQ(chart.stepAxis().high, double(100 + std::max<size_t>(c.values.size() - 1, 1)));
    }
}

// Opened on a world that ran already, the window measures from the step it stands at; the file
// says so in a first line, and its rows are the batch runner's rows of those steps.
TEST_F(MainWindowTest, MeasuresOpenedLateExportWhatTheyHoldAndSaySo)
{
    press(Qt::Key_F5);
    form().newSetupWithSeed(6);
    for (int step = 0; step < 30; ++step)
        form().B_oneStepClick();
    window->actionMeasures->trigger();
    for (int step = 0; step < 20; ++step)
        form().B_oneStepClick();
    window->measuresWindow()->refresh();
    EXPECT_TRUE(window->measuresWindow()->noteLabel()->text().contains(
        QStringLiteral("from timestep 30 on")));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("measures.csv"));
    window->setPathAsker([&](const QString &, const QString &, bool) { return path; });
    window->actionExportMeasures->trigger();
    QFile exported(path);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = exported.readAll().split('\n');

    BatchOptions options;
    options.seed = 6;
    options.steps = 50;
    options.measuresPath = folder.filePath(QStringLiteral("batch.csv")).toStdString();
    std::ostringstream out, err;
    ASSERT_EQ(runBatch(options, out, err), 0) << err.str();
    QFile batchFile(QString::fromStdString(options.measuresPath));
    ASSERT_TRUE(batchFile.open(QIODevice::ReadOnly));
    QList<QByteArray> batch = batchFile.readAll().split('\n');
    batch.erase(batch.begin() + 1, batch.begin() + 1 + 29); // the rows of steps 0 to 28

    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith("# measured from step 29 on")) << lines[0].toStdString();
    ASSERT_EQ(lines.size() - 1, batch.size());
    for (qsizetype row = 1; row < lines.size(); ++row)
        EXPECT_EQ(lines[row].toStdString(), batch[row - 1].toStdString()) << "row " << row;
}

// View > Zoom scales the whole form as designed, every control's place and size and the font by
// the zoom, and the picture by whole pixels; the mouse paints the cell shown under it; 100%
// brings back the designed form exactly.
TEST_F(MainWindowTest, ZoomScalesTheWholeFormAndThePictureByWholePixels)
{
    press(Qt::Key_F5);
    form().newSetupWithSeed(9);
    for (int step = 0; step < 40; ++step)
        form().B_oneStepClick();
    std::map<QString, QRect> designed;
    for (const QWidget *control : form().findChildren<QWidget *>())
        designed[control->objectName()] = control->geometry();
    const int speed = form().speed();

    const struct {
        QKeyCombination keys;
        int percent;
    } rows[] = { { Qt::CTRL | Qt::Key_Plus, 150 }, { Qt::CTRL | Qt::Key_Equal, 200 },
        { Qt::CTRL | Qt::Key_Plus, 200 }, { Qt::CTRL | Qt::Key_Minus, 150 },
        { Qt::CTRL | Qt::Key_0, 100 } };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.percent);
        press(row.keys);
        QCoreApplication::processEvents();
        const int p = row.percent;
        const auto zoomed = [p](int designedLength) { return (designedLength * p + 50) / 100; };
        EXPECT_EQ(form().zoom(), p);
        EXPECT_EQ(form().size(), QSize(zoomed(750), zoomed(700)));
        EXPECT_EQ(window->width(), form().width()) << "the window fits around the form";
        EXPECT_EQ(form().font().pixelSize(), zoomed(10));
        for (const QAction *choice : window->zoomActions)
            EXPECT_EQ(choice->isChecked(), choice->text() == QStringLiteral("%1%").arg(p));
        for (const char *name : { "ZeichenPanel", "RChart1", "GroupBox1", "B_stop", "SB_evapo" }) {
            const QRect was = designed[QLatin1String(name)];
            const QWidget *control = form().findChild<QWidget *>(QLatin1String(name));
            EXPECT_EQ(control->geometry(),
                QRect(QPoint(zoomed(was.left()), zoomed(was.top())),
                    QPoint(zoomed(was.left() + was.width()), zoomed(was.top() + was.height()))
                        - QPoint(1, 1)))
                << name;
        }
        EXPECT_EQ(form().Label8->pos(), QPoint(zoomed(578), zoomed(277)));
        EXPECT_EQ(form().speed(), speed) << "Ctrl with + and - is not the speed";

        // The picture on the screen: each of its pixels is the picture's pixel under it.
        const QImage shown = form().ZeichenPanel->grab().toImage();
        RgbImage expected;
        DrawingPanel::zoomInto(form().layers().picture(), p, expected);
        const QRect inside = form().ZeichenPanel->contentsRect();
        int wrong = 0;
        for (int y = 0; y < inside.height(); ++y) {
            for (int x = 0; x < inside.width(); ++x)
                wrong += QColor(shown.pixel(inside.topLeft() + QPoint(x, y))).rgb()
                    != QColor(expected.pixel(x, y)).rgb();
        }
        EXPECT_EQ(wrong, 0);
        if (p == 200) {
            EXPECT_EQ(expected.pixel(7, 9), form().layers().picture().pixel(3, 4));
        }

        // The pointer paints the cell it shows: a cell's corner pixel, rounded up onto the screen.
        const int column = 30 + p / 50;
        const int cellRow = 20;
        const QPoint corner(column * form().world().CellSize, cellRow * form().world().CellSize);
        const QPoint onScreen((corner.x() * p + 99) / 100, (corner.y() * p + 99) / 100);
        const QPoint at = onScreen + form().ZeichenPanel->clientOrigin();
        QTest::mousePress(form().ZeichenPanel, Qt::LeftButton, {}, at);
        QTest::mouseMove(form().ZeichenPanel, at);
        QTest::mouseRelease(form().ZeichenPanel, Qt::LeftButton, {}, at);
        EXPECT_EQ(
            form().world().Cells[size_t(cellRow * form().world().GridCols + column)].Mark, 255);
    }
    for (const QWidget *control : form().findChildren<QWidget *>())
        EXPECT_EQ(control->geometry(), designed[control->objectName()])
            << control->objectName().toStdString();
}

TEST_F(MainWindowTest, ModelGuideShowsTheGuideWithItsPictures)
{
    // The build lays the guide out beside the window as the package installs it.
    const QString guidePath = MainWindow::modelGuidePath(QStringLiteral(TRELVANE_PROGRAM_FOLDER));
    ASSERT_FALSE(guidePath.isEmpty()) << "no guide beside " TRELVANE_PROGRAM_FOLDER;
    EXPECT_EQ(guidePath.toStdString(),
        QFileInfo(QStringLiteral(TRELVANE_BUILD_DIR "/share/trelvane/model.md"))
            .canonicalFilePath()
            .toStdString());
    window->setProgramFolder(QStringLiteral(TRELVANE_PROGRAM_FOLDER));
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
    // Its code lines wrap and its wide pictures shrink: the guide never scrolls sideways.
    for (const int width : { 720, 420 }) {
        guide->resize(width, 600);
        QCoreApplication::processEvents();
        EXPECT_EQ(guide->horizontalScrollBar()->maximum(), 0) << width;
    }
    EXPECT_TRUE(guide->toPlainText().contains(QStringLiteral("--measures measures.csv")));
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

// Our own dialogs hold the run while they are open, so that what they act on is the world the
// user saw; afterwards the run goes on as it was. Each dialog, from a running and a paused run.
TEST_F(MainWindowTest, DialogsHoldTheRunWhileOpenThenLeaveItAsItWas)
{
    QTemporaryDir folder;
    const QString worldPath = folder.filePath(QStringLiteral("held.trelvane"));
    struct Visit {
        int count = 0;
        bool wasRunning = true;
        int64_t stepsAtOpen = -1;
        int64_t stepsAtClose = -1;
    } visit;
    // What a dialog records while it is open: the run's state, and whether the world stepped
    // while the event loop turned.
    const auto whileOpen = [&] {
        ++visit.count;
        visit.wasRunning = form().Timer1->isActive();
        visit.stepsAtOpen = form().world().StepCount;
        QTest::qWait(20);
        visit.stepsAtClose = form().world().StepCount;
    };
    QString answer;
    window->setPathAsker([&](const QString &, const QString &, bool) {
        whileOpen();
        return answer;
    });
    window->setCloseAsker([&] {
        whileOpen();
        return MainWindow::CloseChoice::Cancel;
    });
    // The dialogs that are not asked through the window's askers are closed as a user would.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            closer.stop(); // while the event loop turns inside
            whileOpen();
            dialog->done(QDialog::Rejected);
        }
    });

    struct Case {
        const char *name;
        std::function<void()> open;
        QString answer;
    };
    const Case cases[] = {
        { "save_world_as", [&] { window->actionSaveWorldAs->trigger(); }, worldPath },
        { "open_world", [&] { window->actionOpenWorld->trigger(); }, QString() },
        { "export_picture", [&] { window->actionExportPicture->trigger(); }, QString() },
        { "export_chart_data", [&] { window->actionExportChartData->trigger(); }, QString() },
        { "close_prompt",
            [&] {
                form().B_oneStepClick(); // the saved world runs on
                window->close();
            },
            QString() },
        { "seed", [&] { form().actionNewSetupWithSeed->trigger(); }, QString() },
        { "about", [&] { window->actionAbout->trigger(); }, QString() },
    };
    for (const bool isRunning : { true, false }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (isRunning ? ", running" : ", paused"));
            if (form().Timer1->isActive() != isRunning)
                form().B_stopClick();
            answer = c.answer;
            visit = {};
            closer.start(5);
            c.open();
            closer.stop();
            EXPECT_EQ(visit.count, 1);
            EXPECT_FALSE(visit.wasRunning);
            EXPECT_EQ(visit.stepsAtClose, visit.stepsAtOpen) << "stepped behind the dialog";
            EXPECT_EQ(form().Timer1->isActive(), isRunning);
            EXPECT_TRUE(window->isVisible());
            if (!c.answer.isEmpty()) {
                const Result<SavedWorld> saved = readWorldFile(c.answer.toStdString(), PanelSize());
                ASSERT_TRUE(saved.isOk()) << saved.message();
                EXPECT_EQ(saved.value().world.stepCount, visit.stepsAtOpen);
            }
        }
    }
}

} // namespace
