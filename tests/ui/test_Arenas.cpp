// Arenas in the window: opened from a file, rebuilt by every new setup, closed back to the
// default world, drawn on with the mouse while the run goes on, and saved as files that the
// batch runner runs as the window does.
#include "ArenaFile.h"
#include "BatchOptions.h"
#include "BatchRun.h"
#include "DrawingPanel.h"
#include "MainWindow.h"
#include "TForm1.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

namespace {

// A 20 x 10 arena without wrap: a wall down column 10 from the top, with a gap in its three
// lowest rows; homes at (2, 2) and (2, 7); one goal cell at (17, 5).
Layout corridor()
{
    Layout layout;
    layout.name = "corridor";
    layout.columns = 20;
    layout.rows = 10;
    layout.wraps = false;
    // Every cell starts open: walls is sized to the full grid before indexOf writes into it, so
    // only the cells set below become walls.
    layout.walls.assign(layout.cellCount(), 0);
    // Only rows 0 to 6 are walled, so rows 7, 8 and 9 of column 10 stay open; the home at (2, 7)
    // lies in those rows.
    for (int32_t row = 0; row < 7; ++row)
        layout.walls[layout.indexOf(10, row)] = 1;
    layout.goals.assign(layout.cellCount(), 0);
    layout.goals[layout.indexOf(17, 5)] = 1;
    // Each home is given as column then row, so {2, 2} is the cell whose pixels start at (20, 20)
    // at 10 pixels a cell.
    layout.homes = { { 2, 2 }, { 2, 7 } };
    return layout;
}

// Compares field by field rather than as a whole, so a failure names the field that differs;
// regions and regionNames stay at their defaults in corridor().
void expectSameLayout(const Layout &actual, const Layout &expected)
{
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.columns, expected.columns);
    EXPECT_EQ(actual.rows, expected.rows);
    EXPECT_EQ(actual.wraps, expected.wraps);
    EXPECT_EQ(actual.walls, expected.walls);
    EXPECT_EQ(actual.goals, expected.goals);
    EXPECT_EQ(actual.homes, expected.homes);
    EXPECT_EQ(actual.regions, expected.regions);
    EXPECT_EQ(actual.regionNames, expected.regionNames);
}

// A MainWindow that holds the form, with error messages collected into errors and every file
// dialog answered from answer; SetUp leaves the run stopped, so the world moves only when a test
// steps it or starts it.
class ArenaWindow : public testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<MainWindow>();
        form().setErrorReporter([this](const QString &text) { errors.push_back(text); });
        // The asker ignores the dialog's arguments and returns answer as it stands when called, so
        // a test sets answer before it triggers an action that asks for a path.
        window->setPathAsker([this](const QString &, const QString &, bool) { return answer; });
        window->show();
        // The window is made active and waited for before any mouse event is sent; if it never
        // becomes active, the assertion ends SetUp.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The same click starts a stopped run in the tests below, so it is sent only when the
        // timer is active.
        if (form().Timer1->isActive())
            form().B_stopClick();
    }

    TForm1 &form() { return window->form(); }
    World &world() { return form().world(); }

    QString writeArena(const QString &name, const Layout &layout)
    {
        const QString path = folder.filePath(name);
        // EXPECT rather than ASSERT: the path comes back even when writing failed, and opening it
        // then reports the failure as an error message.
        const Outcome written = writeArenaFile(path.toStdString(), layout);
        EXPECT_TRUE(written.isOk()) << written.message();
        return path;
    }
    void openArena(const QString &path)
    {
        // Set before the trigger, because the open action takes its path from the asker.
        answer = path;
        window->actionOpenArena->trigger();
    }

    // A drag with the left button from one cell to another in a single move, as a quick hand
    // makes it; the pointer on each cell's upper left corner, which rounds to that cell.
    void drag(GridPosition from, GridPosition to)
    {
        DrawingPanel *panel = form().ZeichenPanel;
        // At 7 pixels a cell, cell (5, 50) maps to (35, 350) past the drawing area's origin in the
        // panel.
        const auto at = [&](GridPosition cell) {
            return panel->clientOrigin()
                + QPoint(cell.column * world().CellSize, cell.row * world().CellSize);
        };
        // Only the two end cells are given. The wall test across columns 5 to 25 relies on the
        // panel filling the cells between the two points of the single move.
        QTest::mousePress(panel, Qt::LeftButton, {}, at(from));
        QTest::mouseMove(panel, at(to));
        QTest::mouseRelease(panel, Qt::LeftButton, {}, at(to));
    }

    Rgb shownAt(int32_t x, int32_t y)
    {
        // Reads the cell layer in drawing-area pixels, without the panel's origin offset.
        return RgbImage::colorOf(form().layers().cellImage().pixel(x, y));
    }

    // The same polling as WindowTest::waitFor, with the limit fixed at 300 seconds.
    static bool waitFor(const std::function<bool()> &condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    }

    // A fresh folder for each test, removed with the fixture, so written files never carry over
    // between tests.
    QTemporaryDir folder;
    QString answer; // what the file dialog answers
    QStringList errors;
    std::unique_ptr<MainWindow> window;
};

TEST_F(ArenaWindow, OpenedArenaRunsInTheLargestCellsAndNewSetupKeepsItUntilClosed)
{
    const GridPosition defaultGrid { world().GridCols, world().GridRows };
    openArena(writeArena(QStringLiteral("corridor.toml"), corridor()));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    // 404 / 20 would be 20 pixels a cell; cells are at most 10.
    EXPECT_EQ(world().GridCols, 20);
    EXPECT_EQ(world().GridRows, 10);
    EXPECT_EQ(world().CellSize, 10);
    expectSameLayout(world().layout(), corridor());
    EXPECT_EQ(window->arenaStatus->text(), QStringLiteral("arena: corridor"));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("corridor - ")));
    EXPECT_FALSE(form().Edit_size->isEnabled());
    EXPECT_TRUE(window->actionCloseArena->isEnabled());
    // At 10 pixels a cell, pixel (105, 35) is column 10, row 3, inside the wall that covers rows 0
    // to 6.
    EXPECT_EQ(shownAt(105, 35), Colors::kWall) << "a wall cell";
    // The 20 x 10 grid covers only 200 x 100 pixels, so (300, 300) lies outside it.
    EXPECT_EQ(shownAt(300, 300), Colors::kWall) << "the drawing area beyond the grid";
    // Pixel (25, 25) is cell (2, 2), the first home.
    EXPECT_EQ(shownAt(25, 25), Colors::kRed) << "a home";

    // Twenty steps are taken first, so the check that StepCount returns to 0 shows that a new
    // setup resets it.
    for (int step = 0; step < 20; ++step)
        form().B_oneStepClick();
    window->actionNewSetup->trigger();
    EXPECT_EQ(world().StepCount, 0);
    EXPECT_EQ(world().CellSize, 10);
    expectSameLayout(world().layout(), corridor());
    EXPECT_EQ(window->arenaStatus->text(), QStringLiteral("arena: corridor"));

    // Closing must bring back the grid recorded before the arena was opened, with its SiteCount
    // homes.
    window->actionCloseArena->trigger();
    EXPECT_FALSE(world().arena().has_value());
    EXPECT_EQ((GridPosition { world().GridCols, world().GridRows }), defaultGrid);
    EXPECT_EQ(world().layout().homes.size(), size_t(World::SiteCount));
    EXPECT_EQ(window->arenaStatus->text(), QString());
    EXPECT_EQ(window->windowTitle(), form().windowTitle());
    EXPECT_TRUE(form().Edit_size->isEnabled());
    EXPECT_FALSE(window->actionCloseArena->isEnabled());
    EXPECT_NE(shownAt(300, 300), Colors::kWall);
    EXPECT_TRUE(errors.isEmpty());
}

// One way of failing to open an arena; name also names the generated test.
struct RefusalCase {
    const char *name;
    const char *file;
    const char *reason; // a part of the message
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}
const RefusalCase kRefusalCases[] = {
    { "missing_file", "missing.toml", "missing.toml" },
    { "larger_than_the_window_shows", "wide.toml", "405 x 3 cells is larger than the 404 x 404" },
    { "not_an_arena", "notes.toml", "notes.toml:1" },
};
class ArenaRefusal : public ArenaWindow, public testing::WithParamInterface<RefusalCase> { };

TEST_P(ArenaRefusal, SaysWhichFileAndWhyAndKeepsTheWorld)
{
    // Both files are written in every case, whatever the parameter, so each case opens from the
    // same folder contents.
    Layout wide = corridor();
    wide.columns = 405;
    wide.rows = 3;
    wide.walls.clear();
    wide.goals.assign(wide.cellCount(), 0);
    // Column 400 is still inside the 405-column grid, so the goal itself is valid and the file is
    // refused only for its size.
    wide.goals[wide.indexOf(400, 1)] = 1;
    wide.homes = { { 1, 1 } };
    writeArena(QStringLiteral("wide.toml"), wide);
    QFile notes(folder.filePath(QStringLiteral("notes.toml")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("these are notes, not an arena\n");
    notes.close();
    // Taken before opening, so the checks below can show that a refused file leaves grid and homes
    // untouched.
    const GridPosition grid { world().GridCols, world().GridRows };
    const std::vector<GridPosition> homes = world().layout().homes;

    openArena(folder.filePath(QString::fromLatin1(GetParam().file)));
    // Exactly one message: a refusal must not also raise a second error.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QString::fromLatin1(GetParam().file)))
        << errors.front().toStdString();
    EXPECT_TRUE(errors.front().contains(QString::fromLatin1(GetParam().reason)))
        << errors.front().toStdString();
    EXPECT_FALSE(world().arena().has_value());
    EXPECT_EQ((GridPosition { world().GridCols, world().GridRows }), grid);
    EXPECT_EQ(world().layout().homes, homes);
    EXPECT_EQ(window->arenaStatus->text(), QString());
}
INSTANTIATE_TEST_SUITE_P(Cases, ArenaRefusal, testing::ValuesIn(kRefusalCases),
    [](const testing::TestParamInfo<RefusalCase> &row) { return row.param.name; });

TEST_F(ArenaWindow, WallDrawnAcrossTheDefaultWorldWhileItRuns)
{
    const GridPosition grid { world().GridCols, world().GridRows };
    // The tool is chosen before the run starts, so the drag below draws while the timer keeps
    // stepping.
    form().drawActions[int(TForm1::DrawTool::Wall)]->trigger();
    form().B_stopClick(); // running
    ASSERT_TRUE(form().isRunning());
    // Thirty steps go by first, so the wall is drawn over agents that have already moved.
    ASSERT_TRUE(waitFor([&] { return world().StepCount >= 30; }));

    drag({ 5, 50 }, { 25, 50 });
    const int64_t drawnAt = world().StepCount;
    // Drawing on the default world turns it into an arena of its own, shown as drawn in the
    // window.
    ASSERT_TRUE(world().arena().has_value());
    for (int32_t column = 5; column <= 25; ++column)
        EXPECT_TRUE(world().layout().isWall(column, 50)) << column;
    EXPECT_FALSE(world().layout().isWall(4, 50));
    EXPECT_EQ(window->arenaStatus->text(), QStringLiteral("arena: drawn in the window"));
    EXPECT_FALSE(form().Edit_size->isEnabled());

    // The run goes on, and never an agent on a wall.
    bool isAnyOnWall = false;
    // The agents are checked only when waitFor polls, not after every step, so the check samples
    // the run rather than covering each step.
    ASSERT_TRUE(waitFor([&] {
        for (const TAgent &agent : world().Agents)
            isAnyOnWall = isAnyOnWall || world().layout().isWall(agent.CellX, agent.CellY);
        return world().StepCount >= drawnAt + 50;
    }));
    EXPECT_FALSE(isAnyOnWall);
    EXPECT_TRUE(errors.isEmpty());

    // A new setup builds the drawn world on the same grid.
    const Layout drawn = world().layout();
    window->actionNewSetup->trigger();
    EXPECT_EQ((GridPosition { world().GridCols, world().GridRows }), grid);
    EXPECT_EQ(world().layout().walls, drawn.walls);
    EXPECT_EQ(world().layout().homes, drawn.homes);
}

TEST_F(ArenaWindow, RefusedStrokeIsSaidInTheStatusBar)
{
    openArena(writeArena(QStringLiteral("corridor.toml"), corridor()));
    form().drawActions[int(TForm1::DrawTool::Free)]->trigger();
    // Press and release on the same cell. With the Free tool this would clear the only goal, which
    // is refused and reported in the status bar.
    drag({ 17, 5 }, { 17, 5 }); // the only goal cell
    EXPECT_TRUE(world().layout().isGoal(17, 5));
    EXPECT_TRUE(window->statusBar()->currentMessage().contains(QStringLiteral("last goal")))
        << window->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(errors.isEmpty()) << "no message box";
    EXPECT_EQ(window->arenaStatus->text(), QStringLiteral("arena: corridor"));

    // The marks tool paints marks again, and draws no cells.
    form().drawActions[int(TForm1::DrawTool::Marks)]->trigger();
    // The drag ends on (6, 5), and that cell's Mark must read 255 afterwards.
    drag({ 5, 5 }, { 6, 5 });
    EXPECT_EQ(world().cell(6, 5).Mark, 255);
    EXPECT_FALSE(world().layout().isWall(6, 5));
}

std::string fileText(const std::string &path)
{
    // On a failed open the expectation fails and the text read is empty, so the comparison that
    // follows fails too.
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll().toStdString();
}

TEST_F(ArenaWindow, SavedArenaReadsBackAndRunsInTheBatchRunnerAsInTheWindow)
{
    form().newSetupWithSeed(5);
    form().drawActions[int(TForm1::DrawTool::Home)]->trigger();
    // A home drawn at (60, 60) adds one to the SiteCount homes of the default world.
    drag({ 60, 60 }, { 60, 60 });
    form().drawActions[int(TForm1::DrawTool::Wall)]->trigger();
    drag({ 20, 10 }, { 20, 40 });
    ASSERT_EQ(world().layout().homes.size(), size_t(World::SiteCount + 1));

    // Given without an extension; the save adds .toml, so the file is looked for as drawn.toml.
    answer = folder.filePath(QStringLiteral("drawn")); // the extension comes with the type
    window->actionSaveArenaAs->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    const std::string path = folder.filePath(QStringLiteral("drawn.toml")).toStdString();
    const Result<Layout> read = readArenaFile(path);
    ASSERT_TRUE(read.isOk()) << read.message();
    Layout expected = world().layout();
    expected.name = "drawn"; // named after its file
    expectSameLayout(read.value(), expected);
    EXPECT_EQ(window->arenaStatus->text(), QStringLiteral("arena: drawn.toml"));

    openArena(QString::fromStdString(path));
    // The window and the batch runner both start from the saved arena with seed 9 and take 40
    // steps, so their state texts must match.
    form().newSetupWithSeed(9);
    for (int step = 0; step < 40; ++step)
        form().B_oneStepClick();
    BatchOptions options;
    options.arenaPath = path;
    options.seed = 9;
    options.steps = 40;
    options.statePath = folder.filePath(QStringLiteral("state.txt")).toStdString();
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runBatch(options, out, err), 0) << err.str();
    EXPECT_EQ(fileText(options.statePath), stateText(world()));
}

TEST_F(ArenaWindow, ArenaWorldSavedGoesOnExactlyInTheWindowAndTheBatchRunner)
{
    openArena(writeArena(QStringLiteral("corridor.toml"), corridor()));
    form().newSetupWithSeed(3);
    for (int step = 0; step < 30; ++step)
        form().B_oneStepClick();
    // answer keeps this path, so the open action below reads the same file back, and the batch
    // runner loads it through loadPath.
    answer = folder.filePath(QStringLiteral("world.trelvane"));
    window->actionSaveWorldAs->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // Ten steps past the save give the state and picture that reopening plus ten steps must
    // reproduce.
    for (int step = 0; step < 10; ++step)
        form().B_oneStepClick();
    const std::string state = stateText(world());
    const RgbImage picture = form().layers().picture();

    // Reopening rewinds the world to the state saved at step 30, arena included.
    window->actionOpenWorld->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->arenaStatus->text(), QStringLiteral("arena: corridor"));
    EXPECT_FALSE(form().Edit_size->isEnabled());
    for (int step = 0; step < 10; ++step)
        form().B_oneStepClick();
    EXPECT_EQ(stateText(world()), state);
    EXPECT_EQ(form().layers().picture(), picture);

    BatchOptions options;
    // The batch runner starts from the same saved world and takes the same ten steps, so its state
    // must equal the window's.
    options.loadPath = answer.toStdString();
    options.steps = 10;
    options.statePath = folder.filePath(QStringLiteral("state.txt")).toStdString();
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runBatch(options, out, err), 0) << err.str();
    EXPECT_EQ(fileText(options.statePath), state);
}

} // namespace

namespace {

// At 7 pixels the default world's 58 x 58 cells reach 2 pixels past the drawing area.
TEST_F(ArenaWindow, DefaultWorldDrawnOnInCellsThatOverhangTheAreaIsSavedAndOpenedAgain)
{
    form().Edit_size->setText(QStringLiteral("7"));
    form().newSetupWithSeed(4);
    // The product 58 x 7 = 406 shows that the grid overhangs the 404-pixel area by two pixels.
    ASSERT_EQ(world().GridCols * world().CellSize, 406);
    form().drawActions[int(TForm1::DrawTool::Wall)]->trigger();
    // The wall runs down column 50 to row 57, the last row, whose pixels 399 to 405 pass the edge
    // of the area.
    drag({ 50, 10 }, { 50, 57 });
    for (int step = 0; step < 10; ++step)
        form().B_oneStepClick();
    answer = folder.filePath(QStringLiteral("drawn.trelvane"));
    window->actionSaveWorldAs->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    for (int step = 0; step < 10; ++step)
        form().B_oneStepClick();
    const std::string state = stateText(world());
    const RgbImage picture = form().layers().picture();

    window->actionOpenWorld->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // Reopening keeps the drawn world as an arena drawn in the window, not as the default world.
    EXPECT_EQ(window->arenaStatus->text(), QStringLiteral("arena: drawn in the window"));
    for (int step = 0; step < 10; ++step)
        form().B_oneStepClick();
    EXPECT_EQ(stateText(world()), state);
    EXPECT_EQ(form().layers().picture(), picture);
}

} // namespace
