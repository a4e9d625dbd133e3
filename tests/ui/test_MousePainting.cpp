#include "WindowFixture.h"

namespace {

// Painting with the mouse on a stopped run, on the default grid of 67 x 67 cells of 6 pixels.
// The cells whose pictures are checked lie far from the first world's sites, so that no agent
// walks over them in the few steps a test makes.
class MousePainting : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        stopRun();
        click(form->B_oneStep); // every cell painted once more at its evaporated mark
        panel = form->ZeichenPanel;
    }

    // A drag through drawing-area pixels: press at the first, move to each, release at the last.
    void drag(Qt::MouseButton button, const std::vector<QPoint> &pixels)
    {
        QTest::mousePress(panel, button, {}, panelPoint(pixels.front().x(), pixels.front().y()));
        for (const QPoint &pixel : pixels)
            QTest::mouseMove(panel, panelPoint(pixel.x(), pixel.y()));
        QTest::mouseRelease(panel, button, {}, panelPoint(pixels.back().x(), pixels.back().y()));
    }

    // The cells whose marks differ from `before`.
    std::vector<GridPosition> changedCells(const std::vector<int32_t> &before)
    {
        std::vector<GridPosition> changed;
        const std::vector<int32_t> now = marks();
        for (size_t i = 0; i < now.size(); ++i) {
            if (now[i] != before[i])
                changed.push_back({ int32_t(i % size_t(world().GridCols)),
                    int32_t(i / size_t(world().GridCols)) });
        }
        return changed;
    }

    // The pixel that the pointer must be on to paint a cell: its upper-left corner.
    QPoint cellCorner(int column, int row)
    {
        return QPoint(column * world().CellSize, row * world().CellSize);
    }

    QRgb shownAt(QPoint pixel)
    {
        return panel->grab().toImage().pixel(panelPoint(pixel.x(), pixel.y()));
    }

    DrawingPanel *panel = nullptr;
};

struct PointerCase {
    const char *name;
    QPoint pixel;
    GridPosition cell;
};
void PrintTo(const PointerCase &c, std::ostream *os)
{
    *os << c.name;
}
// The pointer paints the cell whose upper-left corner is nearest; ties go to the even cell.
const PointerCase kPointerCases[] = { { "first_half_of_cell_0", { 3, 3 }, { 0, 0 } },
    { "second_half_of_cell_0", { 4, 4 }, { 1, 1 } }, { "tie_goes_to_even", { 9, 15 }, { 2, 2 } },
    { "inside_cell_3", { 20, 16 }, { 3, 3 } } };

class PointerPosition : public MousePainting, public testing::WithParamInterface<PointerCase> { };

} // namespace

TEST_P(PointerPosition, PaintsTheRoundedCell)
{
    const std::vector<int32_t> before = marks();
    drag(Qt::LeftButton, { GetParam().pixel });
    const std::vector<GridPosition> changed = changedCells(before);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.front(), GetParam().cell);
    EXPECT_EQ(world().cell(GetParam().cell.column, GetParam().cell.row).Mark, 255);
}

INSTANTIATE_TEST_SUITE_P(Pixels, PointerPosition, testing::ValuesIn(kPointerCases),
    [](const testing::TestParamInfo<PointerCase> &row) { return std::string(row.param.name); });

TEST_F(MousePainting, PressAndReleaseWithoutMovingPaintNothing)
{
    const std::vector<int32_t> before = marks();
    for (Qt::MouseButton button : { Qt::LeftButton, Qt::RightButton, Qt::MiddleButton }) {
        QTest::mousePress(panel, button, {}, panelPoint(100, 100));
        QTest::mouseRelease(panel, button, {}, panelPoint(100, 100));
    }
    EXPECT_EQ(marks(), before);
    EXPECT_FALSE(world().LeftDown);
    EXPECT_FALSE(world().RightDown);
}

TEST_F(MousePainting, LeftDragChangesMarksAndShowsThemAfterTheNextStep)
{
    const QImage pictureBefore = panel->grab().toImage();
    const std::vector<int32_t> before = marks();
    drag(Qt::LeftButton, { cellCorner(25, 20), cellCorner(26, 20), cellCorner(27, 20) });
    EXPECT_EQ(changedCells(before).size(), 3u);
    EXPECT_EQ(panel->grab().toImage(), pictureBefore);

    click(form->B_oneStep);
    // 255 less this step's evaporation of 5, above the visibility threshold: grey level 5.
    for (int column : { 25, 26, 27 }) {
        const QRgb shown = shownAt(cellCentre(column, 20));
        EXPECT_EQ(shown, qRgb(5, 5, 5)) << "column " << column;
    }
}

TEST_F(MousePainting, RightDragWipesMarksAndRedrawsAtOnce)
{
    drag(Qt::LeftButton, { cellCorner(30, 40), cellCorner(31, 40) });
    click(form->B_oneStep);
    ASSERT_EQ(shownAt(cellCentre(30, 40)), qRgb(5, 5, 5));

    drag(Qt::RightButton, { cellCorner(30, 40), cellCorner(31, 40) });
    EXPECT_EQ(world().cell(30, 40).Mark, 1);
    EXPECT_EQ(world().cell(31, 40).Mark, 1);
    // Without a step: the wiped cells show grey level 254 at once.
    EXPECT_EQ(shownAt(cellCentre(30, 40)), qRgb(254, 254, 254));
    EXPECT_EQ(shownAt(cellCentre(31, 40)), qRgb(254, 254, 254));
}

TEST_F(MousePainting, DragsThatLeaveTheAreaPaintOnlyCellsOfTheGrid)
{
    const std::vector<int32_t> before = marks();
    drag(Qt::LeftButton,
        { { 200, 200 }, { 200, -40 }, { -300, 200 }, { 402, 402 }, { 403, 10 }, { 5000, 5000 },
            { -32768, -32768 }, { 400, 400 }, { 396, 396 } });
    const std::vector<GridPosition> changed = changedCells(before);
    EXPECT_EQ(changed.size(), 2u); // (200, 200) and (396, 396); the rest round off the grid
    EXPECT_EQ(world().cell(33, 33).Mark, 255);
    EXPECT_EQ(world().cell(66, 66).Mark, 255);
    EXPECT_FALSE(world().LeftDown); // the release outside the area still reached it
}

TEST_F(MousePainting, ReleasingEitherButtonEndsPaintingWithBoth)
{
    const std::vector<int32_t> before = marks();
    QTest::mousePress(panel, Qt::LeftButton, {}, panelPoint(50, 50));
    QTest::mousePress(panel, Qt::RightButton, {}, panelPoint(50, 50));
    QTest::mouseMove(panel, panelPoint(50, 50));
    EXPECT_EQ(world().cell(8, 8).Mark, 255); // both held: the left button wins
    QTest::mouseRelease(panel, Qt::RightButton, {}, panelPoint(50, 50));
    EXPECT_FALSE(world().LeftDown);
    EXPECT_FALSE(world().RightDown);
    QTest::mouseMove(panel, panelPoint(80, 80)); // the left button is still held
    QTest::mouseRelease(panel, Qt::LeftButton, {}, panelPoint(80, 80));
    EXPECT_EQ(changedCells(before).size(), 1u);
}

TEST_F(MousePainting, AReleaseThatGoesElsewhereLeavesPaintingOn)
{
    QTest::mousePress(panel, Qt::LeftButton, {}, panelPoint(60, 60));
    QTest::mouseRelease(form->B_oneStep, Qt::LeftButton); // the release reaches another control
    EXPECT_TRUE(world().LeftDown);
    EXPECT_EQ(world().StepCount, 1); // nor did it click the button

    // A move over the area with no button held still paints.
    QMouseEvent move(QEvent::MouseMove, QPointF(panelPoint(120, 120)),
        QPointF(panel->mapToGlobal(panelPoint(120, 120))), Qt::NoButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    EXPECT_EQ(world().cell(20, 20).Mark, 255);

    QTest::mousePress(panel, Qt::LeftButton, {}, panelPoint(60, 60));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, panelPoint(60, 60));
    EXPECT_FALSE(world().LeftDown);
}

TEST_F(MousePainting, NewSetupClearsTheButtonFlags)
{
    QTest::mousePress(panel, Qt::LeftButton, {}, panelPoint(60, 60));
    QTest::mouseRelease(form->B_oneStep, Qt::LeftButton);
    ASSERT_TRUE(world().LeftDown);
    click(form->B_setup);
    EXPECT_FALSE(world().LeftDown);
    EXPECT_FALSE(world().RightDown);
}
