#include "WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// The step counter's text after every tick of the window's timer, read right after the window
// has handled the tick.
class TickLog {
public:
    explicit TickLog(TForm1 &form)
    {
        QObject::connect(form.Timer1, &QTimer::timeout, &m_context,
            [this, &form] { texts.push_back(form.lbl_Steps->text()); });
    }
    QStringList texts;

private:
    QObject m_context;
};

} // namespace

TEST_F(WindowTest, StartsRunningAndCountsEveryTick)
{
    EXPECT_EQ(form->lbl_Steps->text(), QStringLiteral("lbl_Steps"));
    const QStringList readOuts = { form->Lbl_B->text(), form->Lbl_wiggle->text(),
        form->Lbl_strenght->text(), form->Lbl_evapo->text(), form->Lbl_sniff->text(),
        form->Lbl_visible->text() };
    EXPECT_EQ(readOuts,
        QStringList({ QStringLiteral("45 Grad"), QStringLiteral("25 Grad"), QStringLiteral("50"),
            QStringLiteral("0.5"), QStringLiteral("15"), QStringLiteral("50") }));

    TickLog log(*form);
    ASSERT_TRUE(waitFor([&] { return log.texts.size() >= 3; }));
    EXPECT_EQ(log.texts.mid(0, 3),
        QStringList({ QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3") }));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WindowTest, StartStopPausesAndResumesTheSameWorld)
{
    ASSERT_TRUE(waitFor([&] { return world().StepCount >= 2; }));
    click(form->B_stop);
    EXPECT_FALSE(form->Timer1->isActive());
    const int64_t stoppedAt = world().StepCount;
    const TAgent firstAgent = world().Agents.front();
    QTest::qWait(30);
    EXPECT_EQ(world().StepCount, stoppedAt);
    EXPECT_EQ(form->lbl_Steps->text(), QString::number(stoppedAt));
    EXPECT_EQ(form->B_stop->text(), QStringLiteral("start / stop"));

    click(form->B_stop);
    EXPECT_TRUE(form->Timer1->isActive());
    ASSERT_TRUE(waitFor([&] { return world().StepCount > stoppedAt; }));
    EXPECT_EQ(world().Agents.front().HomeX, firstAgent.HomeX);
    EXPECT_EQ(world().Agents.front().HomeY, firstAgent.HomeY);
}

TEST_F(WindowTest, OneStepAddsExactlyOneStepStoppedOrRunning)
{
    stopRun();
    click(form->B_oneStep);
    EXPECT_EQ(world().StepCount, 1);
    EXPECT_EQ(form->lbl_Steps->text(), QStringLiteral("1"));
    click(form->B_oneStep);
    EXPECT_EQ(form->lbl_Steps->text(), QStringLiteral("2"));
    EXPECT_FALSE(form->Timer1->isActive());

    click(form->B_stop);
    ASSERT_TRUE(waitFor([&] { return world().StepCount > 3; }));
    const int64_t before = world().StepCount;
    click(form->B_oneStep); // between two ticks
    EXPECT_EQ(world().StepCount, before + 1);
    EXPECT_EQ(form->lbl_Steps->text(), QString::number(before + 1));
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(WindowTest, NewSetupWhileStoppedShowsTheNewWorldAndStaysStopped)
{
    stopRun();
    for (int i = 0; i < 5; ++i)
        click(form->B_oneStep);
    const RgbImage before = form->layers().picture();
    click(form->B_setup);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(world().StepCount, 0);
    EXPECT_EQ(form->lbl_Steps->text(), QStringLiteral("5")); // the old count until the next step
    EXPECT_NE(form->layers().picture(), before);
    EXPECT_EQ(world().Agents.size(), 200u);
    click(form->B_oneStep);
    EXPECT_EQ(form->lbl_Steps->text(), QStringLiteral("1"));
}

TEST_F(WindowTest, NewSetupWhileRunningGoesOnWithTheNewWorld)
{
    ASSERT_TRUE(waitFor([&] { return world().StepCount >= 5; }));
    TickLog log(*form);
    click(form->B_setup);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(world().StepCount, 0);
    ASSERT_TRUE(waitFor([&] { return !log.texts.isEmpty(); }));
    EXPECT_EQ(log.texts.front(), QStringLiteral("1"));
}

TEST_F(WindowTest, SetupFieldsActOnlyAtTheNextSetup)
{
    stopRun();
    form->Edit_anzAg->setText(QStringLiteral("30"));
    form->Edit_size->setText(QStringLiteral("4"));
    QTest::mouseClick(form->CB_mCent, Qt::LeftButton);
    ASSERT_TRUE(form->CB_mCent->isChecked());
    click(form->B_oneStep);
    EXPECT_EQ(world().Agents.size(), 200u);
    EXPECT_EQ(world().CellSize, 6);
    EXPECT_EQ(world().Agents.front().KnowsCenter, 0);

    click(form->B_setup);
    EXPECT_EQ(world().Agents.size(), 30u);
    EXPECT_EQ(world().CellSize, 4);
    EXPECT_EQ(world().GridCols, 101);
    for (const TAgent &agent : world().Agents)
        EXPECT_EQ(agent.KnowsCenter, 1);
    EXPECT_TRUE(messages.isEmpty());
}

namespace {

struct CellSizeCase {
    const char *name;
    const char *typed;
    const char *shown;
};
void PrintTo(const CellSizeCase &c, std::ostream *os)
{
    *os << c.name;
}
const CellSizeCase kCellSizeCases[] = { { "above_ten", "12", "10" }, { "zero", "0", "1" },
    { "negative", "-3", "1" }, { "in_range", "7", "7" }, { "ten", "10", "10" },
    { "huge", "99999", "10" } };

class CellSizeField : public WindowTest, public testing::WithParamInterface<CellSizeCase> { };

} // namespace

TEST_P(CellSizeField, IsKeptWithinOneToTen)
{
    // The whole text at once, as pasting it gives: typed key by key, "-" alone would already
    // be a text that is not a number.
    form->Edit_size->setText(QLatin1String(GetParam().typed));
    EXPECT_EQ(form->Edit_size->text(), QLatin1String(GetParam().shown));
    EXPECT_TRUE(messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Typed, CellSizeField, testing::ValuesIn(kCellSizeCases),
    [](const testing::TestParamInfo<CellSizeCase> &row) { return std::string(row.param.name); });

TEST_F(WindowTest, BadCellSizeShowsItsMessageAndKeepsTheOldWorld)
{
    stopRun();
    click(form->B_oneStep);
    QTest::keyClick(form->Edit_size, Qt::Key_End);
    QTest::keyClick(form->Edit_size, Qt::Key_Backspace);
    EXPECT_EQ(form->Edit_size->text(), QString());
    EXPECT_EQ(messages, QStringList({ QStringLiteral("'' is not a valid integer value.") }));

    QTest::keyClicks(form->Edit_size, QStringLiteral("5x"));
    EXPECT_EQ(form->Edit_size->text(), QStringLiteral("5x")); // stays as typed
    EXPECT_EQ(messages.last(), QStringLiteral("'5x' is not a valid integer value."));

    const std::vector<int32_t> marksBefore = marks();
    const size_t agentsBefore = world().Agents.size();
    messages.clear();
    click(form->B_setup);
    EXPECT_EQ(messages, QStringList({ QStringLiteral("'5x' is not a valid integer value.") }));
    EXPECT_TRUE(world().exists());
    EXPECT_EQ(marks(), marksBefore);
    EXPECT_EQ(world().Agents.size(), agentsBefore);
    EXPECT_EQ(world().StepCount, 1);
    click(form->B_oneStep);
    EXPECT_EQ(form->lbl_Steps->text(), QStringLiteral("2"));
}

TEST_F(WindowTest, BadAgentCountLeavesARunningWorldWithoutAgents)
{
    form->Edit_anzAg->setText(QStringLiteral("abc"));
    click(form->B_setup);
    EXPECT_EQ(messages, QStringList({ QStringLiteral("'abc' is not a valid integer value.") }));
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(world().exists());
    EXPECT_TRUE(world().Agents.empty());
    EXPECT_EQ(world().Cells.size(), size_t(67 * 67));
    int sites = 0;
    int centerCells = 0;
    for (const TCell &cell : world().Cells) {
        sites += cell.IsSite ? 1 : 0;
        centerCells += cell.IsCenter ? 1 : 0;
    }
    EXPECT_GE(sites, 1);
    EXPECT_LE(sites, 10);
    EXPECT_EQ(centerCells, 25);

    TickLog log(*form);
    ASSERT_TRUE(waitFor([&] { return log.texts.size() >= 2; }));
    EXPECT_EQ(log.texts.front(), QStringLiteral("1"));
}

TEST_F(WindowTest, TooManyAgentsShowTheModelsMessage)
{
    stopRun();
    form->Edit_anzAg->setText(QStringLiteral("1000001"));
    click(form->B_setup);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().contains(QStringLiteral("1000000")));
    EXPECT_TRUE(world().Agents.empty());
}

// The message box itself: modal, with the error icon, an OK button, the application's title
// and the conversion's message; the test closes it as a user would.
TEST(MessageBox, ShowsAFailedConversionUntilDismissed)
{
    TForm1 form;
    form.show();
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool wasModal = false;
    bool timerRanMeanwhile = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        icon = box->icon();
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        wasModal = box->isModal();
        timerRanMeanwhile = form.Timer1->isActive();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll.start(5);
    form.Edit_anzAg->setText(QStringLiteral("abc"));
    QTest::mouseClick(form.B_setup, Qt::LeftButton); // returns once the box is dismissed

    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(title, QApplication::applicationName());
    EXPECT_EQ(text, QStringLiteral("'abc' is not a valid integer value."));
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(timerRanMeanwhile);
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WindowTest, ClosingTheWindowRunsNoFurtherStep)
{
    ASSERT_TRUE(waitFor([&] { return world().StepCount >= 1; }));
    form->close();
    const int64_t closedAt = world().StepCount;
    QTest::qWait(20);
    EXPECT_EQ(world().StepCount, closedAt);
}

TEST_F(WindowTest, FastModeRunsManyStepsATickAndDrawsTheLastOne)
{
    // Ctrl+F switches fast mode on; a tick then runs many steps, and its picture must be that of
    // its last step: the cells as that step left them, the agents where that step found them.
    stopRun();
    // A window's shortcuts reach it while it is the active window.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(form->isFastMode());
    // The ticks are driven here, on a clock that moves 0.1 ms at every reading: a tick then runs
    // the same steps on a slow, busy machine as on an idle one.
    qint64 clockNs = 0;
    form->setFastTickClock([&clockNs] { return clockNs += 100000; });
    const int64_t before = world().StepCount;
    int64_t ticks = 0;
    while (world().StepCount < before + 2000) {
        const int64_t stepsBefore = world().StepCount;
        form->Timer1Timer();
        ++ticks;
        ASSERT_GT(world().StepCount, stepsBefore + 1) << "more than one step a tick";
        ASSERT_EQ(form->lbl_Steps->text(), QString::number(world().StepCount));
    }
    EXPECT_GE(ticks, 2);

    const RgbImage &cells = form->layers().cellImage();
    for (const TCell &cell : world().Cells) {
        const Rgb color = CellDrawing::colorOf(cell.IsSite, cell.IsCenter, cell.GrayValue);
        ASSERT_EQ(cells.pixel(cell.PositionX(), cell.PositionY()), RgbImage::pixelOf(color))
            << "cell at " << cell.PositionX() << "," << cell.PositionY();
    }
    // Each agent's stroke starts on the pixel it stood on when the last step began, one step
    // back from where it stands; another agent may lie over it, but nothing leaves it white.
    const RgbImage &agents = form->layers().agentImage();
    for (const TAgent &agent : world().Agents) {
        int32_t column = agent.CellX - agent.StepX;
        int32_t row = agent.CellY - agent.StepY;
        world().WrapCoords(column, row);
        ASSERT_NE(agents.pixel(column * world().CellSize + world().HalfCell,
                      row * world().CellSize + world().HalfCell),
            RgbImage::kWhitePixel);
    }

    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(form->isFastMode());
}

// A slow speed runs one step a tick, at its pace: five steps at 25 a second take at least four
// of its 40 ms intervals. The speed does not stop or start the run.
TEST_F(WindowTest, SlowSpeedRunsOneStepATickAtItsPace)
{
    stopRun();
    form->setSpeed(2);
    ASSERT_EQ(TForm1::kSlowSpeeds[2], 25);
    EXPECT_FALSE(form->Timer1->isActive());
    TickLog log(*form);
    const int64_t before = world().StepCount;
    QElapsedTimer clock;
    click(form->B_stop);
    clock.start();
    ASSERT_TRUE(waitFor([&] { return world().StepCount >= before + 5; }, 60000));
    EXPECT_GE(clock.elapsed(), 4 * 40);
    stopRun();
    // Each tick's read-out is one more than the one before.
    for (qsizetype tick = 0; tick < log.texts.size(); ++tick)
        EXPECT_EQ(log.texts[tick], QString::number(before + tick + 1));
    form->setSpeed(TForm1::kFullSpeed);
    EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(WindowTest, StepsCountPastTheLargest32BitNumber)
{
    // A fast run reaches 2^31 steps in half a day; the counter, the read-out and the chart's
    // time axis go on past it.
    stopRun();
    world().StepCount = 2147483647;
    click(form->B_oneStep);
    EXPECT_EQ(world().StepCount, 2147483648);
    EXPECT_EQ(form->lbl_Steps->text(), QStringLiteral("2147483648"));
    click(form->B_oneStep);
    EXPECT_EQ(form->lbl_Steps->text(), QStringLiteral("2147483649"));
}

struct ElideCase {
    const char *name;
    QString message;
    bool isShortened;
};
const ElideCase kElideCases[] = {
    { "ordinary_text_kept", QStringLiteral("'abc' is not a valid integer value."), false },
    { "empty_text_kept", QStringLiteral("'' is not a valid integer value."), false },
    { "long_text_cut_in_the_middle",
        QStringLiteral("'") + QString(3000, QLatin1Char('7'))
            + QStringLiteral("x' is not a valid integer value."),
        true },
    { "long_text_with_a_quote_inside",
        QStringLiteral("'a' b") + QString(500, QLatin1Char('w'))
            + QStringLiteral("' is not a valid floating point value."),
        true },
    { "other_message_kept", QString(400, QLatin1Char('m')), false },
};
void PrintTo(const ElideCase &c, std::ostream *os)
{
    *os << c.name;
}
class ErrorBoxText : public testing::TestWithParam<ElideCase> { };

TEST_P(ErrorBoxText, CutsOnlyAQuotedTextTooWideForTheBox)
{
    const ElideCase &c = GetParam();
    const QFontMetrics metrics(QApplication::font());
    const QString shown = elidedForMessageBox(c.message, metrics);
    if (!c.isShortened) {
        EXPECT_EQ(shown, c.message);
        return;
    }
    const QString reason = c.message.mid(c.message.lastIndexOf(QStringLiteral("' ")));
    EXPECT_TRUE(shown.endsWith(reason)) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(c.message.left(2))) << "the text's start stays";
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << "an ellipsis marks the cut";
    EXPECT_LE(metrics.horizontalAdvance(shown),
        metrics.horizontalAdvance(reason) + metrics.horizontalAdvance(QStringLiteral("'")) + 360);
}
INSTANTIATE_TEST_SUITE_P(Cases, ErrorBoxText, testing::ValuesIn(kElideCases),
    [](const testing::TestParamInfo<ElideCase> &row) { return row.param.name; });
