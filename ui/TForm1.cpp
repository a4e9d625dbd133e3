#include "TForm1.h"

#include "ArenaFile.h"
#include "DesignFont.h"
#include "DesignedGroupBoxStyle.h"
#include "DrawingPanel.h"
#include "OutputFile.h"
#include "TRChart.h"
#include "TextConversion.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kFontPixels = 10;
constexpr int kScaleFontPixels = 11;

// Every control keeps its designed place, from which a zoom places it anew.
constexpr const char *kDesignedGeometry = "designedGeometry";

template <typename Control> Control *named(Control *control, const char *name, QRect geometry)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    control->setProperty(kDesignedGeometry, geometry);
    return control;
}

// Labels size themselves to their text from their designed top-left corner, and are never
// lower than designed, so that no descender is cut off.
constexpr int kLabelHeight = 12;

void fitToText(QLabel *label)
{
    // A zoomed label's minimum height is the zoomed designed height.
    const QSize hint = label->sizeHint();
    label->resize(hint.width(), std::max({ hint.height(), kLabelHeight, label->minimumHeight() }));
}

QLabel *label(QWidget *parent, const char *name, QPoint at, const QString &text)
{
    auto *control = new QLabel(text, parent);
    control->setObjectName(QLatin1String(name));
    control->move(at);
    control->setProperty(kDesignedGeometry, QRect(at, QSize()));
    fitToText(control);
    return control;
}

void setReadOut(QLabel *readOut, const QString &text)
{
    readOut->setText(text);
    fitToText(readOut);
}

// A file's name as the system takes it, in the bytes of the user's file names.
std::string pathName(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// A scroll bar that shows when it has the keyboard's focus, as buttons and fields do: the
// style draws no focus mark on a scroll bar, and a keyboard user could not tell which
// parameter the arrow keys move.
class FocusMarkingScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QScrollBar::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QScrollBar::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QScrollBar::focusOutEvent(event);
        update();
    }
};

QScrollBar *scrollBar(QWidget *parent, const char *name, QPoint at, int maximum, int position)
{
    auto *control =
        named(new FocusMarkingScrollBar(Qt::Horizontal, parent), name, QRect(at, QSize(121, 17)));
    control->setRange(0, maximum);
    control->setValue(position);
    control->setSingleStep(1); // an arrow click
    control->setPageStep(5); // a click in the track
    control->setTracking(true); // the read-out follows a dragged thumb
    control->setFocusPolicy(Qt::StrongFocus);
    // Qt's scroll bars invert their keys by default, which makes the left arrow key move a
    // horizontal bar to the right.
    control->setInvertedControls(false);
    return control;
}

// A style belongs to the box that draws with it, so that it lives as long as the box.
void drawAsDesigned(QGroupBox *box)
{
    auto *style = new DesignedGroupBoxStyle;
    style->setParent(box);
    box->setStyle(style);
}

// Of two radio buttons with one parent only the checked one is reached with the tab key.
void tabStopWhenChecked(QRadioButton *button)
{
    const auto update = [button](bool checked) {
        button->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    };
    update(button->isChecked());
    QObject::connect(button, &QRadioButton::toggled, button, update);
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
    , m_layers(404, 404)
    , m_parameters(*this)
    , m_random([this] { return nextReseed(); })
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Trelvane 02"));
    setFont(designFont(kFontPixels));
    setGeometry(0, 0, kDesignedWidth, kDesignedHeight);
    createControls();

    m_world.emplace(PanelSize { 404, 404 }, m_parameters, m_layers, RChart1->state(), m_random);

    // The timer runs from the window's creation; its first tick comes once the event loop runs.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    createRunActions();
    createDrawActions();

    actionNewSetupWithSeed = new QAction(QStringLiteral("New Setup with Seed..."), this);
    actionNewSetupWithSeed->setObjectName(QStringLiteral("actionNewSetupWithSeed"));
    actionNewSetupWithSeed->setStatusTip(
        QStringLiteral("Build a new world from a seed, to repeat it here or with trelvane-batch"));
    connect(actionNewSetupWithSeed, &QAction::triggered, this, &TForm1::askSeedAndSetup);
    addAction(actionNewSetupWithSeed);

    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
}

namespace {
QAction *runAction(TForm1 *form, const char *name, const QString &text, const QString &tip)
{
    auto *created = new QAction(text, form);
    created->setObjectName(QLatin1String(name));
    created->setStatusTip(tip);
    created->setToolTip(tip);
    // Added to the form, so that its keys work wherever the form is shown.
    form->addAction(created);
    return created;
}
} // namespace

void TForm1::createRunActions()
{
    for (int speed = 0; speed < kFullSpeed; ++speed) {
        const int steps = kSlowSpeeds[speed];
        QAction *choice = runAction(this, "actionSpeed",
            steps == 1 ? QStringLiteral("1 Step a Second")
                       : QStringLiteral("%1 Steps a Second").arg(steps),
            QStringLiteral("Run %1 a second, slow enough to follow an agent")
                .arg(steps == 1 ? QStringLiteral("one step")
                                : QStringLiteral("%1 steps").arg(steps)));
        choice->setObjectName(QStringLiteral("actionSpeed%1").arg(steps));
        speedActions.append(choice);
    }
    speedActions.append(runAction(this, "actionFullSpeed", QStringLiteral("Full Speed"),
        QStringLiteral("Run a step at every tick of the timer, as the program always has")));
    actionFast = runAction(this, "actionFast", QStringLiteral("Fast"),
        QStringLiteral("Run as many steps as fit between two pictures, with the same results"));
    actionFast->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    speedActions.append(actionFast);
    // One speed at a time: the menu shows them as a group of radio items.
    auto *speedGroup = new QActionGroup(this);
    speedGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (int speed = 0; speed < int(speedActions.size()); ++speed) {
        QAction *choice = speedActions[speed];
        choice->setCheckable(true);
        speedGroup->addAction(choice);
        choice->setChecked(speed == m_speed);
        if (choice != actionFast)
            connect(choice, &QAction::triggered, this, [this, speed] { setSpeed(speed); });
    }
    // Fast mode chosen again (Ctrl+F a second time) goes back to the speed before it; the group
    // keeps its item checked, so the form's own state tells which way to switch.
    connect(actionFast, &QAction::triggered, this, [this] { setFastMode(!m_isFast); });

    // + and - as typed (with Shift, where the keyboard needs it for +), and on the keypad. A text
    // field that has the focus keeps them: a line edit takes the printable keys it would type
    // before any shortcut sees them.
    actionFaster = runAction(
        this, "actionFaster", QStringLiteral("Faster"), QStringLiteral("Run at the next speed up"));
    actionFaster->setShortcuts({ QKeySequence(Qt::Key_Plus), QKeySequence(Qt::SHIFT | Qt::Key_Plus),
        QKeySequence(Qt::KeypadModifier | Qt::Key_Plus) });
    connect(actionFaster, &QAction::triggered, this,
        [this] { setSpeed(std::min(m_speed + 1, kFastSpeed)); });
    actionSlower = runAction(this, "actionSlower", QStringLiteral("Slower"),
        QStringLiteral("Run at the next speed down"));
    actionSlower->setShortcuts(
        { QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus) });
    connect(
        actionSlower, &QAction::triggered, this, [this] { setSpeed(std::max(m_speed - 1, 0)); });
}

void TForm1::createDrawActions()
{
    struct ToolText {
        const char *name;
        const char *text;
        const char *tip;
    };
    const ToolText tools[] = {
        { "actionDrawMarks", "Marks",
            "The left button paints the strongest mark, the right button wipes marks" },
        { "actionDrawWall", "Wall", "The left button draws walls, which no agent enters" },
        { "actionDrawFree", "Free", "The left button makes cells free: no wall, home or goal" },
        { "actionDrawHome", "Home",
            "The left button draws homes, which the agents are shared out to" },
        { "actionDrawGoal", "Goal",
            "The left button draws goal cells, where outbound agents turn" },
    };
    auto *group = new QActionGroup(this);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (int tool = 0; tool < int(std::size(tools)); ++tool) {
        QAction *choice = runAction(this, tools[tool].name, QString::fromLatin1(tools[tool].text),
            QString::fromLatin1(tools[tool].tip));
        choice->setCheckable(true);
        choice->setChecked(tool == 0);
        group->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, tool] { setDrawTool(DrawTool(tool)); });
        drawActions.append(choice);
    }
}

void TForm1::setDrawTool(DrawTool tool)
{
    m_drawTool = tool;
    m_lastDrawnCell.reset();
    drawActions[int(tool)]->setChecked(true);
}

void TForm1::createControls()
{
    ZeichenPanel = named(new DrawingPanel(m_layers, this), "ZeichenPanel", QRect(8, 9, 404, 404));
    connect(ZeichenPanel, &DrawingPanel::mouseDown, this, &TForm1::ZeichenPanelMouseDown);
    connect(ZeichenPanel, &DrawingPanel::mouseMove, this, &TForm1::ZeichenPanelMouseMove);
    connect(ZeichenPanel, &DrawingPanel::mouseUp, this, &TForm1::ZeichenPanelMouseUp);

    RChart1 = named(new TRChart(this), "RChart1", QRect(8, 416, 721, 249));
    ChartLook &look = RChart1->look();
    look.Caption = QStringLiteral("sum of marked cells [mark-value > visibility threshold]");
    look.captionFont = font();
    look.scaleFont = designFont(kScaleFontPixels);

    createParameterControls();
    createSetupControls();
    setTabOrder();
}

void TForm1::createParameterControls()
{
    Label1 = label(this, "Label1", { 442, 277 }, QStringLiteral("angle threshold :"));
    Lbl_B = label(this, "Lbl_B", { 530, 277 }, QStringLiteral("___"));
    TrB_thresh = scrollBar(this, "TrB_thresh", { 440, 296 }, 180, Defaults::kAngleThreshold);
    Label3 = label(this, "Label3", { 442, 325 }, QStringLiteral("wiggle threshold :"));
    Lbl_wiggle = label(this, "Lbl_wiggle", { 530, 325 }, QStringLiteral("___"));
    SB_wiggle = scrollBar(this, "SB_wiggle", { 440, 344 }, 180, Defaults::kWiggleThreshold);
    Label5 = label(this, "Label5", { 442, 373 }, QStringLiteral("mark strenght :"));
    Lbl_strenght = label(this, "Lbl_strenght", { 530, 373 }, QStringLiteral("___"));
    SB_strenght = scrollBar(this, "SB_strenght", { 440, 392 }, 100, Defaults::kMarkStrength);
    Label8 = label(this, "Label8", { 578, 277 }, QStringLiteral("visibility threshold :"));
    Lbl_visible = label(this, "Lbl_visible", { 674, 277 }, QStringLiteral("___"));
    SB_visible = scrollBar(this, "SB_visible", { 576, 296 }, 255, Defaults::kVisibilityThreshold);
    Label7 = label(this, "Label7", { 578, 325 }, QStringLiteral("sniff threshold :"));
    Lbl_sniff = label(this, "Lbl_sniff", { 674, 325 }, QStringLiteral("___"));
    SB_sniff = scrollBar(this, "SB_sniff", { 576, 344 }, 100, Defaults::kSniffThreshold);
    Label6 = label(this, "Label6", { 578, 373 }, QStringLiteral("evaporate rate :"));
    Lbl_evapo = label(this, "Lbl_evapo", { 674, 373 }, QStringLiteral("___"));
    SB_evapo = scrollBar(this, "SB_evapo", { 576, 392 }, 100, Defaults::kEvaporationPercent);

    connect(TrB_thresh, &QScrollBar::valueChanged, this, &TForm1::TrB_threshChange);
    connect(SB_wiggle, &QScrollBar::valueChanged, this, &TForm1::SB_wiggleChange);
    connect(SB_strenght, &QScrollBar::valueChanged, this, &TForm1::SB_strenghtChange);
    connect(SB_evapo, &QScrollBar::valueChanged, this, &TForm1::SB_evapoChange);
    connect(SB_sniff, &QScrollBar::valueChanged, this, &TForm1::SB_sniffChange);
    connect(SB_visible, &QScrollBar::valueChanged, this, &TForm1::SB_visibleChange);

    // The frame only draws a box with its title; the two buttons lie over it and belong to the
    // window, so that checking one unchecks the other.
    RadioGroup1 = named(new QGroupBox(QStringLiteral("sniff chemicals with"), this), "RadioGroup1",
        QRect(440, 192, 257, 49));
    RadioGroup1->setFocusPolicy(Qt::NoFocus);
    rb_rulette = named(new QRadioButton(QStringLiteral("rulette wheel"), this), "rb_rulette",
        QRect(448, 216, 81, 17));
    rb_hill = named(new QRadioButton(QStringLiteral("hill climbing"), this), "rb_hill",
        QRect(576, 216, 81, 17));
    rb_hill->setChecked(Defaults::kSelectionMode == 2);
    rb_rulette->setChecked(Defaults::kSelectionMode == 1);
    drawAsDesigned(RadioGroup1);
    tabStopWhenChecked(rb_rulette);
    tabStopWhenChecked(rb_hill);
    CB_diffuse = named(new QCheckBox(QStringLiteral("diffuse chemicals"), this), "CB_diffuse",
        QRect(448, 248, 105, 17));
    CB_diffuse->setChecked(Defaults::kDiffuseOn);
}

void TForm1::createSetupControls()
{
    GroupBox1 = named(new QGroupBox(QStringLiteral("setup settings"), this), "GroupBox1",
        QRect(440, 8, 257, 129));
    drawAsDesigned(GroupBox1);
    B_setup = named(
        new QPushButton(QStringLiteral("new Setup"), GroupBox1), "B_setup", QRect(6, 16, 75, 25));
    B_stop = named(new QPushButton(QStringLiteral("start / stop"), GroupBox1), "B_stop",
        QRect(86, 16, 75, 25));
    B_oneStep = named(new QPushButton(QStringLiteral("one step"), GroupBox1), "B_oneStep",
        QRect(166, 16, 75, 25));
    CB_mCent = named(new QCheckBox(QStringLiteral("agents know the center position"), GroupBox1),
        "CB_mCent", QRect(8, 48, 161, 17));
    CB_mCent->setChecked(Defaults::kAgentsKnowCenter);
    Edit_anzAg = named(new QLineEdit(QString::number(Defaults::kAgentCount), GroupBox1),
        "Edit_anzAg", QRect(8, 72, 41, 20));
    Lbl_TextAnzahl = label(
        GroupBox1, "Lbl_TextAnzahl", { 54, 76 }, QStringLiteral(": number of agents for setup"));
    Edit_size = named(new QLineEdit(QString::number(Defaults::kCellSize), GroupBox1), "Edit_size",
        QRect(8, 96, 41, 20));
    Label2 =
        label(GroupBox1, "Label2", { 54, 100 }, QStringLiteral(": cell size -> number of cells "));

    connect(B_setup, &QPushButton::clicked, this, &TForm1::B_setupClick);
    connect(B_stop, &QPushButton::clicked, this, &TForm1::B_stopClick);
    connect(B_oneStep, &QPushButton::clicked, this, &TForm1::B_oneStepClick);
    connect(Edit_size, &QLineEdit::textChanged, this, &TForm1::Edit_sizeChange);

    GroupBox2 = named(
        new QGroupBox(QStringLiteral("timesteps"), this), "GroupBox2", QRect(440, 144, 257, 41));
    drawAsDesigned(GroupBox2);
    lbl_Steps = label(GroupBox2, "lbl_Steps", { 72, 18 }, QStringLiteral("lbl_Steps"));
    lbl_Steps->setAlignment(Qt::AlignCenter);
    lbl_Steps->setLayoutDirection(Qt::RightToLeft);
}

void TForm1::setTabOrder()
{
    // The form's tab order: the scroll bars of the left column, the selection, the setup frame
    // with its buttons and fields, then the rest of the selection and the scroll bars.
    const QWidget *const chain[] = { TrB_thresh, SB_wiggle, rb_rulette, B_setup, B_stop, B_oneStep,
        CB_mCent, Edit_anzAg, Edit_size, rb_hill, CB_diffuse, SB_strenght, SB_evapo, SB_sniff,
        SB_visible };
    for (size_t i = 0; i + 1 < std::size(chain); ++i)
        QWidget::setTabOrder(const_cast<QWidget *>(chain[i]), const_cast<QWidget *>(chain[i + 1]));
}

void TForm1::FormCreate()
{
    if (const Outcome built = m_world->Setup(); !built.isOk())
        showError(built.message());
    writeReadOuts();
}

void TForm1::writeReadOuts()
{
    TrB_threshChange();
    SB_wiggleChange();
    SB_strenghtChange();
    SB_evapoChange();
    SB_sniffChange();
    SB_visibleChange();
}

void TForm1::FormDestroy()
{
    m_world->Teardown();
    delete ZeichenPanel;
    ZeichenPanel = nullptr;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // No step runs once the window is closed, even if the event loop turns once more.
    Timer1->stop();
    m_isClosed = true;
    event->accept();
}

void TForm1::B_setupClick()
{
    rebuildWorld(std::nullopt);
}

void TForm1::newSetupWithSeed(uint64_t seed)
{
    rebuildWorld(seed);
}

void TForm1::askSeedAndSetup()
{
    const RunHold hold(*this);
    bool isOk = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("New Setup with Seed"),
        QStringLiteral("Seed (a whole number from 0 to 18446744073709551615):"), QLineEdit::Normal,
        m_worldSeed ? QString::number(*m_worldSeed) : QString(), &isOk);
    if (!isOk)
        return;
    const QString trimmed = text.trimmed();
    const qulonglong seed = trimmed.toULongLong(&isOk);
    if (!isOk || trimmed.isEmpty() || !trimmed.front().isDigit()) {
        showError(QStringLiteral("'%1' is not a whole number from 0 to 18446744073709551615")
                      .arg(text)
                      .toStdString());
        return;
    }
    newSetupWithSeed(seed);
}

TForm1::RunHold::RunHold(TForm1 &form)
    : m_form(form)
    , m_wasRunning(form.Timer1->isActive())
{
    m_form.Timer1->stop();
}

TForm1::RunHold::~RunHold()
{
    // A window closed meanwhile runs no further step.
    if (m_wasRunning && !m_form.m_isClosed)
        m_form.Timer1->start();
}

uint64_t TForm1::nextReseed()
{
    if (m_worldSeed)
        return *m_worldSeed + ++m_reseedsSinceSeed;
    return RandomGenerator::systemClockReading();
}

void TForm1::rebuildWorld(std::optional<uint64_t> seed)
{
    // The cell size is checked before the old world is released: on a bad text the message
    // shows and the old world goes on as it was, with its seed. The cell-size field keeps every
    // whole number within range, so Setup cannot then fail on it.
    if (const Result<int32_t> cellSize = m_parameters.cellSize(); !cellSize.isOk()) {
        showError(cellSize.message());
        return;
    }
    dropRunTarget();
    m_worldSeed = seed;
    m_reseedsSinceSeed = 0;
    if (seed)
        m_random.seed(*seed);
    m_world->Teardown();
    const Outcome built = m_world->Setup();
    m_counts.reset();
    m_isWorldModified = false;
    ZeichenPanel->requestRepaint();
    emit worldBuilt();
    if (!built.isOk())
        showError(built.message());
}

namespace {
// A picture of the given size with the image in its top left corner. Beyond the image each pixel
// is `around`, or, without it, the nearest pixel of the image's edge, which continues the cells
// that the edge cuts.
RgbImage fittedTo(const RgbImage &image, PanelSize size, std::optional<Rgb> around)
{
    RgbImage fitted(size.width, size.height);
    for (int32_t y = 0; y < size.height; ++y) {
        const int32_t fromY = std::min(y, image.height() - 1);
        for (int32_t x = 0; x < size.width; ++x) {
            const bool isInside = x < image.width() && y < image.height();
            fitted.setPixel(x, y,
                isInside || !around ? image.pixel(std::min(x, image.width() - 1), fromY)
                                    : RgbImage::pixelOf(*around));
        }
    }
    return fitted;
}

constexpr PanelSize kDrawingArea { 404, 404 };
} // namespace

Outcome TForm1::saveWorld(const QString &path)
{
    if (!m_world->exists())
        return Outcome::failure("There is no world to save.");
    SavedWorld saved = captureWorld(*m_world, m_random, RChart1->state(), m_layers, m_counts);
    // An arena's world keeps the pictures of its own grid, as the batch runner draws them; the
    // wall that the window shows beyond it is the window's.
    if (m_world->arena()) {
        const PanelSize arenaPanel = arenaPanelOf(*m_world->arena(), m_world->CellSize);
        saved.cellLayer = fittedTo(saved.cellLayer, arenaPanel, std::nullopt);
        saved.agentLayer = fittedTo(saved.agentLayer, arenaPanel, Colors::kWhite);
    }
    saved.seed = m_worldSeed;
    saved.reseedCount = m_reseedsSinceSeed;
    saved.parameters = parameterValues();
    const Outcome written = writeWholeFile(pathName(path), encodeWorld(saved));
    // Painted cells that waited were drawn for the picture; the next paint shows them.
    ZeichenPanel->requestRepaint();
    if (written.isOk())
        m_isWorldModified = false;
    return written;
}

Outcome TForm1::openWorld(const QString &path)
{
    Result<SavedWorld> read = readWorldFile(pathName(path), kDrawingArea);
    if (!read.isOk())
        return Outcome::failure("Cannot open the world: " + read.message() + ".");
    SavedWorld saved = read.takeValue();
    const std::optional<Layout> &arena = saved.world.arena;
    if (arena) {
        // Its pictures are of its own grid: in the window they take the drawing area's top left
        // corner, and the rest shows as wall, as for an arena opened here. The grid fits as far
        // as the default world's grid of that cell size does, which may reach a pixel or two
        // past the area, so that a default world drawn on opens again.
        const GridPosition room = World::gridSizeOf(kDrawingArea, saved.world.cellSize);
        if (arena->columns > room.column || arena->rows > room.row)
            return Outcome::failure("Cannot open the world: " + pathName(path) + ": its arena of "
                + std::to_string(arena->columns) + " x " + std::to_string(arena->rows)
                + " cells of " + std::to_string(saved.world.cellSize) + " pixels is larger than "
                + "the window's drawing area of 404 x 404 pixels; trelvane-batch --load runs it.");
        saved.cellLayer = fittedTo(saved.cellLayer, kDrawingArea, Colors::kWall);
        saved.agentLayer = fittedTo(saved.agentLayer, kDrawingArea, Colors::kWhite);
    }
    dropRunTarget();
    m_worldSeed = saved.seed;
    m_reseedsSinceSeed = saved.reseedCount;
    setParameterValues(saved.parameters, !arena);
    restoreWorld(saved, *m_world, m_random, RChart1->state(), m_layers, m_counts);
    setReadOut(lbl_Steps, QString::number(m_world->StepCount));
    m_isWorldModified = false;
    m_arenaPath.clear();
    m_isArenaDrawnOn = false;
    noteArenaChanged();
    ZeichenPanel->requestRepaint();
    return Outcome::ok();
}

int32_t TForm1::arenaCellSize(const Layout &arena)
{
    const int32_t side = std::max({ arena.columns, arena.rows, int32_t(1) });
    return std::clamp(kDrawingArea.width / side, Limits::kMinCellSize, Limits::kMaxCellSize);
}

Outcome TForm1::openArena(const QString &path)
{
    Result<Layout> read = readArenaFile(pathName(path));
    if (!read.isOk())
        return Outcome::failure("Cannot open the arena: " + read.message() + ".");
    const Layout &arena = read.value();
    if (arena.columns > kMaxArenaSide || arena.rows > kMaxArenaSide)
        return Outcome::failure("Cannot open the arena: " + pathName(path) + ": its grid of "
            + std::to_string(arena.columns) + " x " + std::to_string(arena.rows)
            + " cells is larger than the " + std::to_string(kMaxArenaSide) + " x "
            + std::to_string(kMaxArenaSide) + " that the window shows; trelvane-batch --arena "
            + "runs it.");
    m_world->setArena(read.takeValue());
    m_arenaPath = path;
    m_isArenaDrawnOn = false;
    rebuildWorld(std::nullopt);
    noteArenaChanged();
    return Outcome::ok();
}

Outcome TForm1::closeArena()
{
    if (!hasArena())
        return Outcome::ok();
    std::optional<Layout> arena = m_world->arena();
    m_world->setArena(std::nullopt);
    // The default world's cells are the cell-size field's again: without a number there the
    // arena stays, rather than a world being left that no setup can rebuild.
    if (const Result<int32_t> cellSize = m_parameters.cellSize(); !cellSize.isOk()) {
        m_world->setArena(std::move(arena));
        return Outcome::failureOf(cellSize);
    }
    m_arenaPath.clear();
    m_isArenaDrawnOn = false;
    rebuildWorld(std::nullopt);
    noteArenaChanged();
    return Outcome::ok();
}

Outcome TForm1::saveArena(const QString &path)
{
    if (!m_world->exists())
        return Outcome::failure("There is no world whose arena could be saved.");
    Layout layout = m_world->layout();
    if (layout.name.empty())
        layout.name = QFileInfo(path).completeBaseName().toStdString();
    if (const Outcome written = writeArenaFile(pathName(path), layout); !written.isOk())
        return Outcome::failure("Cannot save the arena: " + written.message() + ".");
    if (hasArena()) {
        m_arenaPath = path;
        m_isArenaDrawnOn = false;
        noteArenaChanged();
    }
    return Outcome::ok();
}

QString TForm1::arenaTitle() const
{
    if (!hasArena())
        return QString();
    if (!m_world->arena()->name.empty())
        return QString::fromStdString(m_world->arena()->name);
    if (!m_arenaPath.isEmpty())
        return QFileInfo(m_arenaPath).fileName();
    return QString();
}

void TForm1::noteArenaChanged()
{
    const bool arena = hasArena();
    Edit_size->setEnabled(!arena);
    Edit_size->setToolTip(arena
            ? QStringLiteral("While an arena is open its cells are as large as fit the drawing "
                             "area: %1 pixels. Close the arena to use this field again.")
                  .arg(arenaCellSize(*m_world->arena()))
            : QString());
    emit arenaChanged();
}

ParameterValues TForm1::parameterValues()
{
    // What the controls give now; the setup's values are those the world was built with.
    ParameterValues values;
    values.cellSize = m_world->CellSize;
    values.agentCount = int32_t(m_world->Agents.size());
    values.agentsKnowCenter = m_parameters.agentsKnowCenter();
    values.angleThreshold = m_parameters.angleThreshold();
    values.wiggleThreshold = m_parameters.wiggleThreshold();
    values.markStrength = SB_strenght->value();
    values.evaporationPercent = SB_evapo->value();
    values.sniffThreshold = SB_sniff->value();
    values.visibilityThreshold = SB_visible->value();
    values.selectionMode = m_parameters.selectionMode();
    values.diffuseOn = m_parameters.diffuseOn();
    return values;
}

void TForm1::setParameterValues(const ParameterValues &values, bool setsCellSize)
{
    TrB_thresh->setValue(values.angleThreshold);
    SB_wiggle->setValue(values.wiggleThreshold);
    SB_strenght->setValue(values.markStrength);
    SB_evapo->setValue(values.evaporationPercent);
    SB_sniff->setValue(values.sniffThreshold);
    SB_visible->setValue(values.visibilityThreshold);
    // A scroll bar already at its value writes no read-out; each is written anew, in this
    // user's number format, so that the simulation reads them back as it wrote them.
    writeReadOuts();
    rb_rulette->setChecked(values.selectionMode == 1);
    rb_hill->setChecked(values.selectionMode == 2);
    CB_diffuse->setChecked(values.diffuseOn);
    CB_mCent->setChecked(values.agentsKnowCenter);
    const QSignalBlocker agentsBlocker(Edit_anzAg);
    Edit_anzAg->setText(QString::number(values.agentCount));
    const QSignalBlocker sizeBlocker(Edit_size);
    if (setsCellSize)
        Edit_size->setText(QString::number(values.cellSize));
}

Outcome TForm1::runToStep(int64_t stepsRun)
{
    if (!m_world->exists())
        return Outcome::failure("There is no world to run.");
    if (stepsRun <= m_world->StepCount)
        return Outcome::failure("The world has run " + std::to_string(m_world->StepCount)
            + " steps already: choose a later step.");
    if (stepsRun > Limits::kMaxStepCount)
        return Outcome::failure(
            "A world runs at most " + std::to_string(Limits::kMaxStepCount) + " steps.");
    if (!m_runTarget)
        m_speedBeforeTarget = m_speed;
    m_runTarget = stepsRun;
    setSpeed(kFastSpeed);
    if (!Timer1->isActive())
        Timer1->start();
    emit runChanged();
    return Outcome::ok();
}

void TForm1::stopAtTarget()
{
    if (!m_runTarget || m_world->StepCount < *m_runTarget)
        return;
    Timer1->stop();
    dropRunTarget();
    emit runChanged();
}

void TForm1::dropRunTarget()
{
    if (!m_runTarget)
        return;
    m_runTarget.reset();
    setSpeed(m_speedBeforeTarget);
}

void TForm1::B_stopClick()
{
    dropRunTarget();
    if (Timer1->isActive())
        Timer1->stop();
    else
        Timer1->start();
    emit runChanged();
}

bool TForm1::isRunning() const
{
    return Timer1->isActive();
}

void TForm1::B_oneStepClick()
{
    DoStep();
}

void TForm1::Timer1Timer()
{
    if (m_isFast)
        runFastTick();
    else
        DoStep();
}

int TForm1::zoomed(int designed) const
{
    // To the nearest pixel, halves up: every designed length and place is a whole number.
    return (designed * m_zoomPercent + 50) / 100;
}

void TForm1::setZoom(int percent)
{
    m_zoomPercent = percent;
    setFont(designFont(zoomed(kFontPixels)));
    for (QWidget *control : findChildren<QWidget *>()) {
        const QVariant designed = control->property(kDesignedGeometry);
        if (!designed.isValid())
            continue;
        // Both edges are zoomed, so that controls that meet as designed meet when zoomed.
        const QRect rect = designed.toRect();
        const QPoint topLeft(zoomed(rect.left()), zoomed(rect.top()));
        if (auto *text = qobject_cast<QLabel *>(control)) {
            text->setMinimumHeight(zoomed(kLabelHeight));
            text->move(topLeft);
            fitToText(text);
            continue;
        }
        control->setGeometry(QRect(topLeft,
            QPoint(zoomed(rect.left() + rect.width()), zoomed(rect.top() + rect.height()))
                - QPoint(1, 1)));
    }
    resize(zoomed(kDesignedWidth), zoomed(kDesignedHeight));
    ZeichenPanel->setZoom(percent);
    RChart1->setZoom(percent);
}

void TForm1::setFastMode(bool on)
{
    if (on != m_isFast)
        setSpeed(on ? kFastSpeed : m_speedBeforeFast);
}

void TForm1::setSpeed(int speed)
{
    speed = std::clamp(speed, 0, kFastSpeed);
    if (speed == kFastSpeed && m_speed != kFastSpeed)
        m_speedBeforeFast = m_speed;
    m_speed = speed;
    m_isFast = speed == kFastSpeed;
    // A slow speed is a slower timer, one step a tick; changing the interval of a running timer
    // starts its wait afresh, and a stopped one stays stopped.
    Timer1->setInterval(speed < kFullSpeed ? 1000 / kSlowSpeeds[speed] : 1);
    // The group unchecks the others; the actions act on being triggered, not on this.
    speedActions[speed]->setChecked(true);
    emit runChanged();
}

void TForm1::DoStep()
{
    if (stepWorld(StepPicture::Shown))
        setReadOut(lbl_Steps, QString::number(m_world->StepCount));
    stopAtTarget();
}

bool TForm1::stepWorld(StepPicture picture)
{
    // A world that is not fully built is not stepped, and its counter is not shown.
    if (!m_world->exists())
        return false;
    // The events counted until the next step are this step's own, whoever reads them.
    m_world->restartEventInterval();
    const Outcome stepped = m_world->DoStep(picture);
    m_isWorldModified = true;
    // A request, not a paint: the steps of one frame are shown by one paint.
    ZeichenPanel->requestRepaint();
    if (!stepped.isOk()) {
        showError(stepped.message());
        return false;
    }
    m_counts.add(m_world->lastMarkedCellCount());
    if (m_stepObserver)
        m_stepObserver(*m_world);
    if (picture == StepPicture::Shown)
        emit stepShown();
    return true;
}

void TForm1::runFastTick()
{
    // Hidden steps while another fits in the tick, the time of the last one taken as the next
    // one's; then one shown step, the one the next paint shows. Hidden steps leave the same world
    // and, once a shown step follows, the same picture as shown ones.
    QElapsedTimer steady;
    steady.start();
    const auto nowNs = [&] { return m_fastTickClock ? m_fastTickClock() : steady.nsecsElapsed(); };
    const qint64 tickStarted = nowNs();
    constexpr qint64 kTickNs = qint64(kFastTickMs) * 1000000;
    qint64 lastStepNs = 0;
    bool isOk = true;
    // A run to a given step shows its last step: the hidden ones stop one short of it.
    const auto hasHiddenStepLeft = [this] {
        return !m_runTarget || m_world->StepCount < *m_runTarget - 1;
    };
    while (isOk && hasHiddenStepLeft() && nowNs() - tickStarted + 2 * lastStepNs < kTickNs) {
        const qint64 started = nowNs();
        isOk = stepWorld(StepPicture::Hidden);
        lastStepNs = nowNs() - started;
    }
    if (isOk)
        stepWorld(StepPicture::Shown);
    if (m_world->exists())
        setReadOut(lbl_Steps, QString::number(m_world->StepCount));
    stopAtTarget();
}

void TForm1::TrB_threshChange()
{
    setReadOut(Lbl_B, QString::number(TrB_thresh->value()) + QStringLiteral(" Grad"));
}

void TForm1::SB_wiggleChange()
{
    setReadOut(Lbl_wiggle, QString::number(SB_wiggle->value()) + QStringLiteral(" Grad"));
}

void TForm1::SB_strenghtChange()
{
    setReadOut(Lbl_strenght, QString::number(SB_strenght->value()));
}

void TForm1::SB_evapoChange()
{
    setReadOut(Lbl_evapo, formattedReal(double(Extended(SB_evapo->value()) / 100)));
}

void TForm1::SB_sniffChange()
{
    setReadOut(Lbl_sniff, formattedReal(SB_sniff->value()));
}

void TForm1::SB_visibleChange()
{
    setReadOut(Lbl_visible, formattedReal(SB_visible->value()));
}

void TForm1::Edit_sizeChange()
{
    // Replacing the text runs this handler again, which then finds the value in range.
    const Result<int32_t> typed = m_parameters.cellSize();
    if (!typed.isOk()) {
        showError(typed.message()); // the text stays as typed
        return;
    }
    if (typed.value() > Limits::kMaxCellSize)
        Edit_size->setText(QString::number(Limits::kMaxCellSize));
    const Result<int32_t> now = m_parameters.cellSize();
    if (now.isOk() && now.value() < Limits::kMinCellSize)
        Edit_size->setText(QString::number(Limits::kMinCellSize));
}

void TForm1::ZeichenPanelMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    if (button == Qt::LeftButton) {
        m_world->LeftDown = true;
        // A cell tool draws at the press already, so that a click makes one cell.
        if (m_drawTool != DrawTool::Marks) {
            m_lastDrawnCell.reset();
            drawCellsTo(x, y);
        }
    } else if (button == Qt::RightButton) {
        m_world->RightDown = true;
    }
}

void TForm1::ZeichenPanelMouseMove(Qt::KeyboardModifiers, int x, int y)
{
    if (!m_world->RightDown && !m_world->LeftDown)
        return;
    if (m_world->LeftDown && m_drawTool != DrawTool::Marks) {
        drawCellsTo(x, y);
        return;
    }
    m_world->PaintCell(x, y);
    m_isWorldModified = true;
    // A wipe redraws its cell at once; a painted mark shows from the next step.
    if (!m_world->LeftDown)
        ZeichenPanel->requestRepaint();
}

void TForm1::ZeichenPanelMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    m_world->RightDown = false;
    m_world->LeftDown = false;
    m_lastDrawnCell.reset();
}

void TForm1::drawCellsTo(int x, int y)
{
    const std::optional<GridPosition> to = m_world->cellAtPixel(x, y);
    if (!to) {
        m_lastDrawnCell.reset(); // off the grid: the line starts afresh where the pointer returns
        return;
    }
    const GridPosition from = m_lastDrawnCell.value_or(*to);
    const int32_t dx = to->column - from.column;
    const int32_t dy = to->row - from.row;
    const int32_t steps = std::max(std::abs(dx), std::abs(dy));
    const CellKind kind = m_drawTool == DrawTool::Wall ? CellKind::Wall
        : m_drawTool == DrawTool::Home                 ? CellKind::Home
        : m_drawTool == DrawTool::Goal                 ? CellKind::Goal
                                                       : CellKind::Free;
    // What a cell is, to tell an edit from one that found the cell as the tool makes it.
    const auto kindOf = [this](GridPosition cell) {
        const Layout &layout = m_world->layout();
        const bool isHome =
            std::find(layout.homes.begin(), layout.homes.end(), cell) != layout.homes.end();
        return std::array<bool, 3> { layout.isWall(cell.column, cell.row),
            layout.isGoal(cell.column, cell.row), isHome };
    };
    bool wasDrawn = false;
    // From the cell after the last one drawn, or from this one when the drag starts here.
    for (int32_t k = m_lastDrawnCell ? 1 : 0; k <= steps; ++k) {
        const GridPosition cell = steps == 0
            ? *to
            : GridPosition { from.column + int32_t(std::lround(double(k) * dx / steps)),
                  from.row + int32_t(std::lround(double(k) * dy / steps)) };
        const auto before = kindOf(cell);
        const Outcome drawn = m_world->setCellKindAt(cell, kind);
        if (!drawn.isOk())
            emit drawingRefused(QString::fromStdString(drawn.message()));
        else if (kindOf(cell) != before)
            wasDrawn = true;
    }
    m_lastDrawnCell = *to;
    if (!wasDrawn)
        return;
    m_isWorldModified = true;
    ZeichenPanel->requestRepaint();
    // The first stroke on a world makes it an arena drawn on, which the status bar says.
    if (!m_isArenaDrawnOn) {
        m_isArenaDrawnOn = true;
        noteArenaChanged();
    }
}

QString elidedForMessageBox(const QString &message, const QFontMetrics &metrics)
{
    // A message quotes the text it could not read, then says why: "'text' is not a valid ...".
    // The reason holds no "' ", so the last one ends the quoted text, whatever that holds.
    constexpr int kQuotedTextPixels = 360;
    const qsizetype end = message.lastIndexOf(QStringLiteral("' "));
    if (!message.startsWith(QLatin1Char('\'')) || end < 1)
        return message;
    const QString quotedText = message.mid(1, end - 1);
    const QString shown = metrics.elidedText(quotedText, Qt::ElideMiddle, kQuotedTextPixels);
    if (shown == quotedText)
        return message;
    return QLatin1Char('\'') + shown + message.mid(end);
}

void TForm1::showError(const std::string &message)
{
    const QString text = QString::fromStdString(message);
    if (m_errorReporter) {
        m_errorReporter(text);
        return;
    }
    // The box runs its own event loop, in which the timer goes on ticking; a step that fails
    // again meanwhile does not stack a second box on the first.
    if (m_isShowingError)
        return;
    m_isShowingError = true;
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
        elidedForMessageBox(text, fontMetrics()), QMessageBox::Ok, this);
    box.exec();
    m_isShowingError = false;
}
