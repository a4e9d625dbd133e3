/*
 * Drives the window's parameter scroll bars, check boxes and radio buttons with simulated mouse
 * and keyboard input. Each test checks that the read-out label and the WindowParameters reader
 * agree with what the control shows. The evaporation cases set the default QLocale before the
 * fixture builds the form and restore English after its teardown. The last tests check two things:
 * that step parameters changed between single steps act from the next step on, and that a focused
 * scroll bar draws the highlight colour along its top pixel row.
 */
#include "WindowFixture.h"
#include "WindowParameters.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

// Builds the style option the scroll bar would paint itself with, so that the style's own geometry
// locates a sub-control; a click at the centre of the returned rectangle then hits the arrow,
// track or thumb whatever style is in use.
QRect partOf(QScrollBar *bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    // The thumb's rectangle depends on the current position, range and page step, so they are
    // copied from the bar on every call; a rectangle taken before a move would point at the
    // thumb's old place.
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

} // namespace

TEST_F(WindowTest, ArrowTrackThumbAndKeysMoveAScrollBarAndItsReadOut)
{
    QScrollBar *bar = form->SB_wiggle;
    // The expected texts trace the steps from the start value: the add-line arrow adds one (26), a
    // click on the track beyond the thumb adds a page of five (31), the sub-line arrow takes one
    // (30).
    QTest::mouseClick(bar, Qt::LeftButton, {}, partOf(bar, QStyle::SC_ScrollBarAddLine).center());
    EXPECT_EQ(form->Lbl_wiggle->text(), QStringLiteral("26 Grad"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, partOf(bar, QStyle::SC_ScrollBarAddPage).center());
    EXPECT_EQ(form->Lbl_wiggle->text(), QStringLiteral("31 Grad"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, partOf(bar, QStyle::SC_ScrollBarSubLine).center());
    EXPECT_EQ(form->Lbl_wiggle->text(), QStringLiteral("30 Grad"));

    // The read-out follows the thumb while it is dragged, before the button is released.
    const QPoint thumb = partOf(bar, QStyle::SC_ScrollBarSlider).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(bar, thumb + QPoint(20, 0));
    // Read while the button is still held, so the label must already follow the thumb during the
    // drag.
    const int dragged = bar->value();
    EXPECT_GT(dragged, 30);
    EXPECT_EQ(form->Lbl_wiggle->text(), QStringLiteral("%1 Grad").arg(dragged));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb + QPoint(20, 0));

    // The key checks start from the released value, since how many values 20 pixels of drag cover
    // depends on the style and the bar's width.
    const int released = bar->value();
    QTest::keyClick(bar, Qt::Key_Left);
    EXPECT_EQ(form->Lbl_wiggle->text(), QStringLiteral("%1 Grad").arg(released - 1));
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(form->Lbl_wiggle->text(), QStringLiteral("%1 Grad").arg(released + 1));
    QTest::keyClick(bar, Qt::Key_Home);
    EXPECT_EQ(form->Lbl_wiggle->text(), QStringLiteral("0 Grad"));
    QTest::keyClick(bar, Qt::Key_End);
    EXPECT_EQ(form->Lbl_wiggle->text(), QStringLiteral("180 Grad"));
    // The reader reports the same end value the label shows.
    EXPECT_EQ(WindowParameters(*form).wiggleThreshold(), 180);
}

TEST_F(WindowTest, EveryParameterIsReadAsItsControlShowsIt)
{
    // The controls are set to ends of their ranges, so the labels and the reader are compared at
    // the borders.
    form->TrB_thresh->setValue(180);
    form->SB_wiggle->setValue(0);
    form->SB_strenght->setValue(100);
    form->SB_sniff->setValue(100);
    form->SB_visible->setValue(300); // beyond the range: the scroll bar stops at 255
    form->SB_evapo->setValue(1);
    EXPECT_EQ(form->Lbl_B->text(), QStringLiteral("180 Grad"));
    EXPECT_EQ(form->Lbl_wiggle->text(), QStringLiteral("0 Grad"));
    EXPECT_EQ(form->Lbl_strenght->text(), QStringLiteral("100"));
    EXPECT_EQ(form->Lbl_sniff->text(), QStringLiteral("100"));
    EXPECT_EQ(form->Lbl_visible->text(), QStringLiteral("255"));
    // The evaporation bar's position is shown as hundredths, so position 1 reads 0.01.
    EXPECT_EQ(form->Lbl_evapo->text(), QStringLiteral("0.01"));

    WindowParameters read(*form);
    EXPECT_EQ(read.angleThreshold(), 180);
    EXPECT_EQ(read.wiggleThreshold(), 0);
    EXPECT_EQ(read.markStrength().value(), 100);
    EXPECT_EQ(read.sniffThreshold().value(), 100);
    EXPECT_EQ(read.visibilityThreshold().value(), 255);
    EXPECT_EQ(read.evaporationRate().value(), 0.01L);
    // Cell size and agent count come from the form's text fields, still at their defaults here.
    EXPECT_EQ(read.cellSize().value(), 6);
    EXPECT_EQ(read.agentCount().value(), 200);
    EXPECT_FALSE(read.agentsKnowCenter());
    EXPECT_FALSE(read.diffuseOn());

    // Exactly one selection button is checked, and clicking the checked one keeps it so.
    EXPECT_EQ(read.selectionMode(), 2);
    QTest::mouseClick(form->rb_rulette, Qt::LeftButton);
    EXPECT_FALSE(form->rb_hill->isChecked());
    EXPECT_EQ(read.selectionMode(), 1);
    // A second click on the checked button must not leave no button checked.
    QTest::mouseClick(form->rb_rulette, Qt::LeftButton);
    EXPECT_EQ(read.selectionMode(), 1);
    QTest::mouseClick(form->rb_hill, Qt::LeftButton);
    EXPECT_EQ(read.selectionMode(), 2);
}

namespace {

// One row of the evaporation table: the locale to run under, the bar position, the label text
// expected in that locale and the exact long double the reader must give.
struct EvaporationCase {
    const char *name;
    QLocale::Language language;
    int position;
    const char *shown;
    long double read;
};
// Lets gtest print a failing case by its name.
void PrintTo(const EvaporationCase &c, std::ostream *os)
{
    *os << c.name;
}
// The German rows check the comma separator both ways; 0.01, 0.07 and 0.33 have no exact binary
// form, so they test the rounding of position / 100.
const EvaporationCase kEvaporationCases[] = {
    { "zero", QLocale::English, 0, "0", 0.0L },
    { "one_hundredth", QLocale::English, 1, "0.01", 0.01L },
    { "half", QLocale::English, 50, "0.5", 0.5L },
    { "seven_hundredths", QLocale::English, 7, "0.07", 0.07L },
    { "whole", QLocale::English, 100, "1", 1.0L },
    { "comma_one_hundredth", QLocale::German, 1, "0,01", 0.01L },
    { "comma_thirty_three", QLocale::German, 33, "0,33", 0.33L },
};

class EvaporationReadOut : public WindowTest, public testing::WithParamInterface<EvaporationCase> {
protected:
    void SetUp() override
    {
        // Set before WindowTest::SetUp so that the form is built and shown under the row's locale.
        QLocale::setDefault(QLocale(GetParam().language));
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // English is restored after the fixture's teardown, so that later tests see the number
        // format the other tests expect.
        QLocale::setDefault(QLocale(QLocale::English));
    }
};

} // namespace

// The read-out is written and read back with the user's decimal separator, and gives the
// real nearest to position / 100.
TEST_P(EvaporationReadOut, ShowsAndReadsBackTheRate)
{
    form->SB_evapo->setValue(GetParam().position);
    EXPECT_EQ(form->Lbl_evapo->text(), QLatin1String(GetParam().shown));
    // The reading can fail if the label does not parse; the assertion then prints the Result's
    // message.
    const Result<Extended> read = WindowParameters(*form).evaporationRate();
    ASSERT_TRUE(read.isOk()) << read.message();
    EXPECT_EQ(read.value(), GetParam().read);
}

// Names each instantiated test after its row.
INSTANTIATE_TEST_SUITE_P(Positions, EvaporationReadOut, testing::ValuesIn(kEvaporationCases),
    [](const testing::TestParamInfo<EvaporationCase> &row) { return std::string(row.param.name); });

// Parameters read during a step act from the next step on: evaporation, the visibility
// threshold and diffusion, each changed with the window's controls between two steps.
TEST_F(WindowTest, StepParametersActAtTheNextStep)
{
    // The run is stopped so that the only steps taken are the clicks here.
    stopRun();
    click(form->B_oneStep);
    const int32_t column = 20;
    const int32_t row = 30;
    world().cell(column, row).Mark = 255;
    click(form->B_oneStep);
    EXPECT_EQ(world().cell(column, row).Mark, 250); // evaporation 0.5 takes 5
    EXPECT_GE(world().lastMarkedCellCount(), 1);

    // Home sets evaporation to zero between two steps, so the next step leaves the mark at 250.
    QTest::keyClick(form->SB_evapo, Qt::Key_Home);
    ASSERT_EQ(form->Lbl_evapo->text(), QStringLiteral("0"));
    click(form->B_oneStep);
    EXPECT_EQ(world().cell(column, row).Mark, 250);

    // End raises the visibility threshold to its maximum; from the next step on no cell counts as
    // marked.
    QTest::keyClick(form->SB_visible, Qt::Key_End);
    click(form->B_oneStep);
    EXPECT_EQ(world().lastMarkedCellCount(), 0);

    const int32_t neighbourBefore = world().cell(column + 1, row).Mark;
    // Switched on between steps, diffusion spreads part of the mark to the right-hand neighbour
    // and lowers the cell below 250 at the next step.
    QTest::mouseClick(form->CB_diffuse, Qt::LeftButton);
    click(form->B_oneStep);
    EXPECT_GT(world().cell(column + 1, row).Mark, neighbourBefore);
    EXPECT_LT(world().cell(column, row).Mark, 250);
}

TEST_F(WindowTest, AFocusedScrollBarShowsAFocusMark)
{
    // The keyboard moves the focused scroll bar, so the focus must show on it.
    const auto highlightPixels = [this](QScrollBar *bar) {
        // Only the top pixel row of the grabbed image is counted.
        const QImage image = bar->grab().toImage();
        const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb();
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, 0) == highlight ? 1 : 0;
        return count;
    };
    // The form is made the active window so that setFocus gives each bar keyboard focus.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (QScrollBar *bar : { form->TrB_thresh, form->SB_wiggle, form->SB_strenght, form->SB_evapo,
             form->SB_sniff, form->SB_visible }) {
        // Moving focus to the setup button first gives each bar a known unfocused state, where
        // fewer than half its top-row pixels may be the highlight colour; once the bar has focus,
        // every one must be.
        form->B_setup->setFocus();
        // Lets the repaint run before the bar is grabbed.
        QCoreApplication::processEvents();
        EXPECT_LT(highlightPixels(bar), bar->width() / 2) << bar->objectName().toStdString();
        bar->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(highlightPixels(bar), bar->width()) << bar->objectName().toStdString();
    }
}
