/*
 * Checks the form's layout against a table of every control with its parent, place and text,
 * together with the window's settings, the scroll bars, the tab order, labels fitting their places
 * and group box frames. FormControl is parameterised over kControls and finds each control by
 * object name; LabelsFitTheirDesignedPlaces walks the same table. Labels are checked by position
 * only, since they size themselves. Every test runs on the form that the WindowTest fixture
 * builds.
 */
#include "DesignFont.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include <ostream>
#include <vector>

namespace {

// Every control of the form with its parent, place and text. Labels size themselves to their
// text, so for them the designed size is a guide (see LabelsFitTheirDesignedPlaces).
struct ControlCase {
    // The object name that findChild searches for; also the test's name.
    const char *name;
    // The parent widget's object name.
    const char *parent;
    // In the parent's coordinates: B_setup at (6, 16) in GroupBox1 lies at (446, 24) in Form1.
    QRect geometry;
    // nullptr means the text is not compared.
    const char *text;
};
// gtest prints a failing parameter through this, so a row shows up by its control's name.
void PrintTo(const ControlCase &c, std::ostream *os)
{
    *os << c.name;
}

// The read-outs are designed 15 pixels wide yet hold texts like "45 Grad"; they grow with their
// text, starting at x 530 or 674 in the two columns.
const ControlCase kControls[] = {
    { "ZeichenPanel", "Form1", { 8, 9, 404, 404 }, nullptr },
    { "RChart1", "Form1", { 8, 416, 721, 249 }, nullptr },
    { "Label1", "Form1", { 442, 277, 76, 12 }, "angle threshold :" },
    { "Lbl_B", "Form1", { 530, 277, 15, 12 }, "45 Grad" },
    { "TrB_thresh", "Form1", { 440, 296, 121, 17 }, nullptr },
    { "Label3", "Form1", { 442, 325, 81, 12 }, "wiggle threshold :" },
    { "Lbl_wiggle", "Form1", { 530, 325, 15, 12 }, "25 Grad" },
    { "SB_wiggle", "Form1", { 440, 344, 121, 17 }, nullptr },
    { "Label5", "Form1", { 442, 373, 70, 12 }, "mark strenght :" },
    { "Lbl_strenght", "Form1", { 530, 373, 15, 12 }, "50" },
    { "SB_strenght", "Form1", { 440, 392, 121, 17 }, nullptr },
    { "Label8", "Form1", { 578, 277, 87, 12 }, "visibility threshold :" },
    { "Lbl_visible", "Form1", { 674, 277, 15, 12 }, "50" },
    { "SB_visible", "Form1", { 576, 296, 121, 17 }, nullptr },
    { "Label7", "Form1", { 578, 325, 70, 12 }, "sniff threshold :" },
    { "Lbl_sniff", "Form1", { 674, 325, 15, 12 }, "15" },
    { "SB_sniff", "Form1", { 576, 344, 121, 17 }, nullptr },
    { "Label6", "Form1", { 578, 373, 72, 12 }, "evaporate rate :" },
    { "Lbl_evapo", "Form1", { 674, 373, 15, 12 }, "0.5" },
    { "SB_evapo", "Form1", { 576, 392, 121, 17 }, nullptr },
    { "RadioGroup1", "Form1", { 440, 192, 257, 49 }, "sniff chemicals with" },
    { "rb_rulette", "Form1", { 448, 216, 81, 17 }, "rulette wheel" },
    { "rb_hill", "Form1", { 576, 216, 81, 17 }, "hill climbing" },
    { "CB_diffuse", "Form1", { 448, 248, 105, 17 }, "diffuse chemicals" },
    { "GroupBox1", "Form1", { 440, 8, 257, 129 }, "setup settings" },
    { "B_setup", "GroupBox1", { 6, 16, 75, 25 }, "new Setup" },
    { "B_stop", "GroupBox1", { 86, 16, 75, 25 }, "start / stop" },
    { "B_oneStep", "GroupBox1", { 166, 16, 75, 25 }, "one step" },
    { "CB_mCent", "GroupBox1", { 8, 48, 161, 17 }, "agents know the center position" },
    { "Edit_anzAg", "GroupBox1", { 8, 72, 41, 20 }, "200" },
    { "Lbl_TextAnzahl", "GroupBox1", { 54, 76, 129, 12 }, ": number of agents for setup" },
    { "Edit_size", "GroupBox1", { 8, 96, 41, 20 }, "6" },
    { "Label2", "GroupBox1", { 54, 100, 127, 12 }, ": cell size -> number of cells " },
    { "GroupBox2", "Form1", { 440, 144, 257, 41 }, "timesteps" },
    { "lbl_Steps", "GroupBox2", { 72, 18, 39, 12 }, "lbl_Steps" },
};

// Picks the text by type; QAbstractButton covers push buttons, check boxes and radio buttons.
// Scroll bars and the panels give an empty string, but their rows have no text to compare.
QString textOfControl(const QWidget *control)
{
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (const auto *box = qobject_cast<const QGroupBox *>(control))
        return box->title();
    return {};
}

// Joins the window fixture with the table's rows as parameters.
class FormControl : public WindowTest, public testing::WithParamInterface<ControlCase> { };

} // namespace

TEST_P(FormControl, SitsAtItsPlaceWithItsText)
{
    const ControlCase &c = GetParam();
    // findChild searches recursively, so controls inside the group boxes are found by name too.
    const auto *control = form->findChild<QWidget *>(QLatin1String(c.name));
    ASSERT_NE(control, nullptr);
    // Checks the direct parent, so a group box's control must sit in that box and not merely in
    // the form.
    EXPECT_EQ(control->parentWidget()->objectName(), QLatin1String(c.parent));
    if (qobject_cast<const QLabel *>(control))
        EXPECT_EQ(control->pos(), c.geometry.topLeft()); // labels size themselves to their text
    else
        EXPECT_EQ(control->geometry(), c.geometry);
    if (c.text) {
        EXPECT_EQ(textOfControl(control), QString::fromUtf8(c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Form, FormControl, testing::ValuesIn(kControls),
    [](const testing::TestParamInfo<ControlCase> &row) { return std::string(row.param.name); });

// Also checks the timer's 1 ms precise interval, the default radio and check box states, and that
// lbl_Steps alone is laid out right to left.
TEST_F(WindowTest, WindowHasItsCaptionSizeAndTimer)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Trelvane 02"));
    EXPECT_EQ(form->size(), QSize(750, 700));
    EXPECT_EQ(form->font().pixelSize(), 10);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 1);
    EXPECT_EQ(form->Timer1->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(form->rb_hill->isChecked());
    EXPECT_FALSE(form->rb_rulette->isChecked());
    EXPECT_FALSE(form->CB_diffuse->isChecked());
    EXPECT_FALSE(form->CB_mCent->isChecked());
    EXPECT_EQ(form->lbl_Steps->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(form->Label1->layoutDirection(), Qt::LeftToRight);
}

TEST_F(WindowTest, ControlsKeepTheirPlacesWhenTheWindowIsResized)
{
    const QRect chart = form->RChart1->geometry();
    const QRect button = form->B_stop->geometry();
    // Both a smaller and a larger window leave the controls where they are.
    form->resize(400, 300);
    EXPECT_EQ(form->RChart1->geometry(), chart);
    form->resize(1200, 1000);
    EXPECT_EQ(form->B_stop->geometry(), button);
}

TEST_F(WindowTest, ScrollBarsHaveTheirRangesAndSteps)
{
    struct Bar {
        QScrollBar *bar;
        int maximum;
        int position;
    };
    // The maximum and starting value of each bar; all of them step by 1 and page by 5.
    const Bar bars[] = { { form->TrB_thresh, 180, 45 }, { form->SB_wiggle, 180, 25 },
        { form->SB_strenght, 100, 50 }, { form->SB_visible, 255, 50 }, { form->SB_sniff, 100, 15 },
        { form->SB_evapo, 100, 50 } };
    for (const Bar &b : bars) {
        SCOPED_TRACE(b.bar->objectName().toStdString());
        EXPECT_EQ(b.bar->orientation(), Qt::Horizontal);
        EXPECT_EQ(b.bar->minimum(), 0);
        EXPECT_EQ(b.bar->maximum(), b.maximum);
        EXPECT_EQ(b.bar->value(), b.position);
        EXPECT_EQ(b.bar->singleStep(), 1);
        EXPECT_EQ(b.bar->pageStep(), 5);
        EXPECT_TRUE(b.bar->hasTracking());
    }
}

TEST_F(WindowTest, TabKeyFollowsTheFormsOrder)
{
    const QWidget *const expected[] = { form->TrB_thresh, form->SB_wiggle, form->B_setup,
        form->B_stop, form->B_oneStep, form->CB_mCent, form->Edit_anzAg, form->Edit_size,
        form->rb_hill, form->CB_diffuse, form->SB_strenght, form->SB_evapo, form->SB_sniff,
        form->SB_visible };
    std::vector<const QWidget *> chain;
    // Walks the focus chain from the first scroll bar and keeps each visible, enabled widget that
    // takes tab focus; the 40 cap stops the loop if the chain never returns to its start.
    const QWidget *w = form->TrB_thresh;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != form->TrB_thresh && chain.size() < 40);
    // rb_rulette is missing because only the checked radio button takes tab focus.
    EXPECT_EQ(chain, std::vector<const QWidget *>(std::begin(expected), std::end(expected)));

    // The checked radio button is the one the tab key reaches.
    QTest::mouseClick(form->rb_rulette, Qt::LeftButton);
    EXPECT_TRUE(form->rb_rulette->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(form->rb_hill->focusPolicy() & Qt::TabFocus);
}

TEST_F(WindowTest, LabelsFitTheirDesignedPlaces)
{
    // Widths depend on the font's metrics, so these checks need the design font.
    ASSERT_TRUE(designFontAvailable()) << "install fonts-wine for the Tahoma-compatible font";
    // A caption and its read-out on one line: the caption ends before the read-out begins,
    // also with the widest read-out texts.
    form->TrB_thresh->setValue(180);
    form->SB_wiggle->setValue(180);
    form->SB_visible->setValue(255);
    form->SB_evapo->setValue(1);
    const std::pair<QLabel *, QLabel *> pairs[] = { { form->Label1, form->Lbl_B },
        { form->Label3, form->Lbl_wiggle }, { form->Label5, form->Lbl_strenght },
        { form->Label8, form->Lbl_visible }, { form->Label7, form->Lbl_sniff },
        { form->Label6, form->Lbl_evapo } };
    for (const auto &[caption, readOut] : pairs) {
        SCOPED_TRACE(caption->objectName().toStdString());
        // right() is x + width − 1, so the caption must end at least one pixel before its read-out
        // starts.
        EXPECT_LT(caption->geometry().right(), readOut->x());
        // Keeps an 8-pixel margin at the form's right.
        EXPECT_LE(readOut->geometry().right(), form->width() - 8);
    }
    // Labels need no more room than designed (within a pixel or two of rounding in the font's
    // metrics), and the texts of buttons, check boxes and radio buttons are not cut off.
    for (const ControlCase &c : kControls) {
        auto *control = form->findChild<QWidget *>(QLatin1String(c.name));
        SCOPED_TRACE(c.name);
        // Read-outs are left out of the width check: they grow with the values set above.
        const bool isReadOut = QLatin1String(c.name).startsWith(QLatin1String("Lbl_"));
        if (qobject_cast<QLabel *>(control) && !isReadOut) {
            // Up to two pixels of slack for rounding in the font's metrics.
            EXPECT_LE(control->width(), c.geometry.width() + 2);
        }
        if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            // Builds the option as the button would paint itself, then asks the style for the
            // rectangle its text gets.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // The sub-element matches the button's kind; anything else counts as a push button.
            const QStyle::SubElement contents = qobject_cast<QCheckBox *>(button)
                ? QStyle::SE_CheckBoxContents
                : qobject_cast<QRadioButton *>(button) ? QStyle::SE_RadioButtonContents
                                                       : QStyle::SE_PushButtonContents;
            const QRect room = button->style()->subElementRect(contents, &option, button);
            EXPECT_GE(room.width(), button->fontMetrics().horizontalAdvance(button->text()));
        }
    }
}

TEST_F(WindowTest, GroupBoxesFrameTheControlsPlacedInThem)
{
    // The frame's top line runs through the title, above the controls designed 16 pixels below
    // the box's top: none of them may lie across it. The box is drawn without its children and
    // its top line found as the first row that the frame crosses from side to side.
    struct Framed {
        QGroupBox *box;
        std::vector<QWidget *> controls;
    };
    const Framed framed[] = {
        { form->GroupBox1,
            { form->B_setup, form->B_stop, form->B_oneStep, form->CB_mCent, form->Edit_anzAg,
                form->Edit_size } },
        { form->GroupBox2, { form->lbl_Steps } },
        { form->RadioGroup1, { form->rb_rulette, form->rb_hill } },
    };
    for (const Framed &f : framed) {
        // Rendered onto white with only the background flag, so the children are not drawn and
        // cannot hide the frame.
        QImage image(f.box->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        f.box->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // Row 0, two pixels in from the right, lies above the frame.
        const QRgb background = image.pixel(image.width() - 2, 0); // above the frame
        int frameLine = -1;
        // A row is the frame line when almost every pixel from the middle to 8 short of the right
        // edge differs from the background. For GroupBox1 (257 wide) that means x 128..248, 121
        // pixels, of which 120 must differ.
        for (int y = 0; y < image.height() && frameLine < 0; ++y) {
            int crossed = 0;
            for (int x = image.width() / 2; x < image.width() - 8; ++x)
                crossed += image.pixel(x, y) != background ? 1 : 0;
            if (crossed >= image.width() / 2 - 8)
                frameLine = y;
        }
        ASSERT_GE(frameLine, 0) << f.box->objectName().toStdString();
        // The box's top in form coordinates; each control's top must lie below the frame line.
        const int boxTop = f.box->mapTo(form.get(), QPoint(0, 0)).y();
        for (QWidget *control : f.controls) {
            EXPECT_GT(control->mapTo(form.get(), QPoint(0, 0)).y(), boxTop + frameLine)
                << control->objectName().toStdString() << " in "
                << f.box->objectName().toStdString();
        }
    }
}
