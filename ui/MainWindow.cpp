/*
 * Puts the form inside a main window and gives it menus, a status bar, file dialogs, movie
 * recording, a measures window and the model guide. Most menu actions follow one path: they hold
 * the form's run with a TForm1::RunHold, ask for a path through askPath, hand the work to the form
 * and show any failed Outcome through the form's showError. m_worldPath decides the title and
 * whether closing asks to save. m_movie, m_movieEvery and m_shownSinceFrame carry a recording
 * across shown steps. A one-second timer keeps the status labels current. When the m_ask…
 * callbacks are set, they answer in place of the dialogs.
 */
#include "MainWindow.h"

#include "MeasuresWindow.h"
#include "MovieWriter.h"
#include "OutputFile.h"
#include "PictureFrame.h"
#include "PngFile.h"
#include "QtPicture.h"
#include "TForm1.h"
#include "TRChart.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QUrl>

#include <algorithm>

namespace {
// Makes an action owned by `parent`. The object name lets the action be found by name, and the
// same tip serves as both the status-bar text and the tooltip.
QAction *action(QObject *parent, const char *name, const QString &text, const QKeySequence &keys,
    const QString &tip)
{
    auto *created = new QAction(text, parent);
    created->setObjectName(QLatin1String(name));
    created->setShortcut(keys);
    created->setStatusTip(tip);
    created->setToolTip(tip);
    return created;
}
} // namespace

// The form comes first, because createMenus puts the form's own actions into the menus. The status
// labels come before the closing updateStatus call, which writes to them.
MainWindow::MainWindow()
    : m_form(new TForm1(this))
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(m_form->windowTitle());
    // The form keeps its designed inside; the bars are added around it, and the window is as
    // large as the three together: enlarged, it would only show blank space beside the form.
    m_form->setFixedSize(TForm1::kDesignedWidth, TForm1::kDesignedHeight);
    setCentralWidget(m_form);
    createMenus();
    createStatusBar();
    // With SetFixedSize the window takes its layout's size hint. When setZoom later changes the
    // form's fixed size, the window grows or shrinks with it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The timer is started with a one-second interval further down, so the seed, rate and run
    // labels are refreshed about once a second even when no signal arrives.
    connect(&m_statusTimer, &QTimer::timeout, this, &MainWindow::updateStatus);
    // A new world is not the one in the file; saving it asks for a file of its own.
    connect(m_form, &TForm1::worldBuilt, this, [this] { setWorldPath(QString()); });
    // A movie shows one world: a new setup ends it.
    connect(m_form, &TForm1::worldBuilt, this, [this] {
        // Any failure to finish the old movie is shown. m_movie is empty by then either way,
        // because stopRecording takes the writer out before it writes.
        if (const Outcome stopped = stopRecording(); !stopped.isOk())
            m_form->showError(stopped.message());
    });
    // Every step the form shows counts toward the next movie frame (see recordShownStep).
    connect(m_form, &TForm1::stepShown, this, &MainWindow::recordShownStep);
    // Events are counted from every world's setup on, each step's apart (the form begins a new
    // interval with each step), so that Measures opened late finds each agent's trips under way
    // and the last step's own events, as the batch runner's rows have them. An arrival costs a
    // few stores; a step without one nothing.
    m_form->world().setEventsCounted(true);
    // The observer gets the world after each step. It records only once showMeasures has created
    // the window, and keeps recording while that window is hidden.
    m_form->setStepObserver([this](const World &world) {
        if (m_measuresWindow)
            m_measuresWindow->record(world);
    });
    m_statusTimer.start(1000);
    // The baseline for the steps-per-second rate. updateStatus restarts it whenever the run is
    // paused or has just resumed.
    m_sinceRate.start();
    updateStatus();
}

MainWindow::~MainWindow() = default;

// Asks only for a world that has a file and has changed. Cancelling, or a save that fails, ignores
// the event so the window stays open. Otherwise any movie is finished, the form is closed, and the
// base class accepts the close.
void MainWindow::closeEvent(QCloseEvent *event)
{
    // A world that the user keeps in a file and that ran on since it was saved or opened is
    // offered for saving, as a document is. Any other world closes at once, as it always has.
    if (!m_worldPath.isEmpty() && m_form->isWorldModified()) {
        // The hold lasts only for this block, so the run stays paused while the question and any
        // save are open.
        const TForm1::RunHold hold(*m_form);
        const CloseChoice choice = askOnClose();
        // A failed save keeps the window open, so the changed world is not lost with it.
        // m_worldPath is not empty here, so saveWorld writes to that file without asking for a
        // name.
        if (choice == CloseChoice::Cancel || (choice == CloseChoice::Save && !saveWorld())) {
            event->ignore();
            return;
        }
    }
    if (const Outcome stopped = stopRecording(); !stopped.isOk())
        m_form->showError(stopped.message());
    // The form stops its run when it is closed; closing the window does not close it by itself.
    m_form->close();
    QMainWindow::closeEvent(event);
}

// When m_askOnClose is set, its answer replaces the message box.
MainWindow::CloseChoice MainWindow::askOnClose()
{
    if (m_askOnClose)
        return m_askOnClose();
    const auto answer = QMessageBox::question(this, QStringLiteral("Trelvane"),
        QStringLiteral("The world in '%1' has run on since it was saved. Save it before closing?")
            .arg(QFileInfo(m_worldPath).fileName()),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // Save is the default button. Any answer other than Save or Discard, such as closing the box,
    // counts as Cancel.
    return answer == QMessageBox::Save   ? CloseChoice::Save
        : answer == QMessageBox::Discard ? CloseChoice::Discard
                                         : CloseChoice::Cancel;
}

// Returns an empty string when the question is cancelled. A save path that still has no extension
// gets `suffix`, whether it came from the dialog or from m_askPath, which gets no default suffix
// of its own.
QString MainWindow::askPath(
    const QString &title, const QString &filter, bool isSaving, const QString &suffix)
{
    const QString path = [&] {
        if (m_askPath)
            return m_askPath(title, filter, isSaving);
        if (!isSaving)
            return QFileDialog::getOpenFileName(this, title, QString(), filter);
        // The dialog adds the suffix itself, so that it asks before replacing the file of that
        // name, not before replacing one without the suffix.
        QFileDialog dialog(this, title, QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(suffix);
        // selectedFiles().value(0) gives an empty string if the list is empty, which callers treat
        // as a cancel.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }();
    // A name typed without an extension gets the one of its type, by which file managers and
    // other programs know the file.
    if (!isSaving || path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

namespace {
// Qt's filter form: each entry is a description with its patterns in parentheses, and entries are
// separated by ";;".
const QString kWorldFilter = QStringLiteral("Trelvane worlds (*.trelvane);;All files (*)");
} // namespace

// The path is recorded only after a successful save. A failed Save As leaves the title and the
// close question on the previous file.
Outcome MainWindow::saveWorldTo(const QString &path)
{
    const Outcome saved = m_form->saveWorld(path);
    if (saved.isOk())
        setWorldPath(path);
    return saved;
}

// updateStatus runs at once, so the seed and run labels match the opened world without waiting for
// the timer.
Outcome MainWindow::openWorldFrom(const QString &path)
{
    const Outcome opened = m_form->openWorld(path);
    if (opened.isOk()) {
        setWorldPath(path);
        updateStatus();
    }
    return opened;
}

// An empty path means the world is kept in no file. The title then names the arena or only the
// caption, and closing asks nothing.
void MainWindow::setWorldPath(const QString &path)
{
    m_worldPath = path;
    updateTitle();
}

// For example, "city.trelvane - caption" for a world from a file, "arena - caption" for a world on
// a named arena, and the caption alone otherwise.
void MainWindow::updateTitle()
{
    // The form's own caption, after the name of the world's file as a document window has it,
    // or of the arena that a world not kept in a file runs on.
    const QString caption = m_form->windowTitle();
    const QString arena = m_form->arenaTitle();
    setWindowTitle(!m_worldPath.isEmpty()
            ? QStringLiteral("%1 - %2").arg(QFileInfo(m_worldPath).fileName(), caption)
            : !arena.isEmpty() ? QStringLiteral("%1 - %2").arg(arena, caption)
                               : caption);
}

void MainWindow::updateArenaStatus()
{
    const QString name = m_form->arenaTitle();
    // Four cases: no arena gives no text. An arena with no name was drawn in the window. A named
    // arena says whether it has been drawn on since.
    const QString text = !m_form->hasArena() ? QString()
        : name.isEmpty()                     ? QStringLiteral("arena: drawn in the window")
        : m_form->isArenaDrawnOn()           ? QStringLiteral("arena: %1, drawn on").arg(name)
                                             : QStringLiteral("arena: %1").arg(name);
    arenaStatus->setText(text);
    // Close Arena is enabled only while there is an arena to close. The title is refreshed because
    // it may show the arena's name.
    actionCloseArena->setEnabled(m_form->hasArena());
    updateTitle();
}

namespace {
const QString kArenaFilter = QStringLiteral("Arenas (*.toml);;All files (*)");
} // namespace

void MainWindow::openArena()
{
    // The hold covers both the dialog and the opening. The status is refreshed even after a failed
    // open, but not after a cancel.
    const TForm1::RunHold hold(*m_form);
    const QString path = askPath(QStringLiteral("Open Arena"), kArenaFilter, false);
    if (path.isEmpty())
        return;
    if (const Outcome opened = m_form->openArena(path); !opened.isOk())
        m_form->showError(opened.message());
    updateStatus();
}

void MainWindow::closeArena()
{
    // No question is asked here, so the run is not held.
    if (const Outcome closed = m_form->closeArena(); !closed.isOk())
        m_form->showError(closed.message());
    updateStatus();
}

void MainWindow::saveArenaAs()
{
    const TForm1::RunHold hold(*m_form);
    const QString path =
        askPath(QStringLiteral("Save Arena"), kArenaFilter, true, QStringLiteral("toml"));
    if (path.isEmpty())
        return;
    if (const Outcome saved = m_form->saveArena(path); !saved.isOk())
        m_form->showError(saved.message());
}

// A zero-delay single shot runs only once the event loop runs. By then the window can be shown and
// can carry a message box about a failed open.
void MainWindow::openAtStart(const QString &path)
{
    // After the event loop starts, so that a message box has a shown window to stand on.
    QTimer::singleShot(0, this, [this, path] {
        if (const Outcome opened = openWorldFrom(path); !opened.isOk())
            m_form->showError(opened.message());
    });
}

// Returns whether the world was written, which closeEvent uses to decide whether to close. With no
// file yet this becomes Save As, which returns false when it is cancelled.
bool MainWindow::saveWorld()
{
    const TForm1::RunHold hold(*m_form);
    if (m_worldPath.isEmpty())
        return saveWorldAs();
    const Outcome saved = saveWorldTo(m_worldPath);
    if (!saved.isOk())
        m_form->showError(saved.message());
    return saved.isOk();
}

bool MainWindow::saveWorldAs()
{
    const TForm1::RunHold hold(*m_form);
    const QString path =
        askPath(QStringLiteral("Save World"), kWorldFilter, true, QStringLiteral("trelvane"));
    if (path.isEmpty())
        return false;
    const Outcome saved = saveWorldTo(path);
    if (!saved.isOk())
        m_form->showError(saved.message());
    return saved.isOk();
}

void MainWindow::openWorld()
{
    const TForm1::RunHold hold(*m_form);
    const QString path = askPath(QStringLiteral("Open World"), kWorldFilter, false);
    if (path.isEmpty())
        return;
    if (const Outcome opened = openWorldFrom(path); !opened.isOk())
        m_form->showError(opened.message());
}

// The hold ends with the inner block. The step is asked for while the run is held, and runToStep
// is called after the hold is released.
void MainWindow::askAndRunToStep()
{
    std::optional<int64_t> target;
    {
        const TForm1::RunHold hold(*m_form);
        target = askStep(m_form->world().StepCount);
    }
    if (!target)
        return;
    if (const Outcome started = m_form->runToStep(*target); !started.isOk())
        m_form->showError(started.message());
    updateStatus();
}

// The answer must be a plain whole number. Cancelling returns nothing, without a message.
std::optional<int64_t> MainWindow::askStep(int64_t stepsRun)
{
    if (m_askStep)
        return m_askStep(stepsRun);
    bool isOk = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("Run To Step"),
        QStringLiteral("Run fast until \"timesteps\" shows (now %1), then pause:").arg(stepsRun),
        QLineEdit::Normal, QString::number(stepsRun + 1000), &isOk);
    if (!isOk)
        return std::nullopt;
    // Surrounding spaces are dropped, so " 1200 " gives 1200.
    const QString trimmed = text.trimmed();
    const qlonglong target = trimmed.toLongLong(&isOk);
    // toLongLong also accepts a leading sign, so the first-digit check refuses "-5" and "+5".
    // Empty or overflowing text fails the parse itself.
    if (!isOk || trimmed.isEmpty() || !trimmed.front().isDigit()) {
        m_form->showError(
            QStringLiteral("'%1' is not a whole number of steps").arg(text).toStdString());
        return std::nullopt;
    }
    return int64_t(target);
}

// The menus are built in order: File, Run, Draw, View, Help. Actions whose state changes later are
// kept in members. Stop Recording and Close Arena start disabled until a recording starts or an
// arena exists.
void MainWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    actionOpenWorld = action(this, "actionOpenWorld", QStringLiteral("Open World..."),
        QKeySequence(Qt::CTRL | Qt::Key_O),
        QStringLiteral("Go on with a saved world exactly where it stood"));
    connect(actionOpenWorld, &QAction::triggered, this, &MainWindow::openWorld);
    actionSaveWorld = action(this, "actionSaveWorld", QStringLiteral("Save World"),
        QKeySequence(Qt::CTRL | Qt::Key_S),
        QStringLiteral("Keep the world, its run and its parameters in its file"));
    // triggered passes a checked flag, which the lambda drops. The bool result of saveWorld is not
    // needed here.
    connect(actionSaveWorld, &QAction::triggered, this, [this] { saveWorld(); });
    actionSaveWorldAs = action(this, "actionSaveWorldAs", QStringLiteral("Save World As..."),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        QStringLiteral("Keep the world, its run and its parameters in a new file"));
    connect(actionSaveWorldAs, &QAction::triggered, this, [this] { saveWorldAs(); });
    file->addActions({ actionOpenWorld, actionSaveWorld, actionSaveWorldAs });
    file->addSeparator();
    actionOpenArena = action(this, "actionOpenArena", QStringLiteral("Open Arena..."),
        QKeySequence(), QStringLiteral("Run a world on an arena file's walls, homes and goals"));
    connect(actionOpenArena, &QAction::triggered, this, &MainWindow::openArena);
    actionCloseArena = action(this, "actionCloseArena", QStringLiteral("Close Arena"),
        QKeySequence(), QStringLiteral("Go back to the default world"));
    actionCloseArena->setEnabled(false);
    connect(actionCloseArena, &QAction::triggered, this, &MainWindow::closeArena);
    actionSaveArenaAs =
        action(this, "actionSaveArenaAs", QStringLiteral("Save Arena As..."), QKeySequence(),
            QStringLiteral("Keep the world's walls, homes and goals as an arena file and its map"));
    connect(actionSaveArenaAs, &QAction::triggered, this, &MainWindow::saveArenaAs);
    file->addActions({ actionOpenArena, actionCloseArena, actionSaveArenaAs });
    file->addSeparator();
    actionExportPicture = action(this, "actionExportPicture", QStringLiteral("Export Picture..."),
        QKeySequence(), QStringLiteral("Save the drawing area's picture as a PNG file"));
    // Each export shares askAndExport's dialog and error path and differs only in its filter,
    // suffix and writer.
    connect(actionExportPicture, &QAction::triggered, this, [this] {
        askAndExport(QStringLiteral("Export Picture"), QStringLiteral("PNG pictures (*.png)"),
            QStringLiteral("png"), &MainWindow::exportPicture);
    });
    actionExportChartData =
        action(this, "actionExportChartData", QStringLiteral("Export Chart Data..."),
            QKeySequence(), QStringLiteral("Save the chart's steps and counts as a CSV file"));
    connect(actionExportChartData, &QAction::triggered, this, [this] {
        askAndExport(QStringLiteral("Export Chart Data"), QStringLiteral("CSV files (*.csv)"),
            QStringLiteral("csv"), &MainWindow::exportChartData);
    });
    actionExportMeasures =
        action(this, "actionExportMeasures", QStringLiteral("Export Measures..."), QKeySequence(),
            QStringLiteral("Save the measures of every step since View > Measures was opened"));
    connect(actionExportMeasures, &QAction::triggered, this, [this] {
        askAndExport(QStringLiteral("Export Measures"), QStringLiteral("CSV files (*.csv)"),
            QStringLiteral("csv"), &MainWindow::exportMeasures);
    });
    file->addActions({ actionExportPicture, actionExportChartData, actionExportMeasures });
    file->addSeparator();
    actionRecordMovie = action(this, "actionRecordMovie", QStringLiteral("Record Movie..."),
        QKeySequence(), QStringLiteral("Record the steps that the window shows as a movie"));
    connect(actionRecordMovie, &QAction::triggered, this, &MainWindow::askAndRecord);
    actionStopRecording = action(this, "actionStopRecording", QStringLiteral("Stop Recording"),
        QKeySequence(), QStringLiteral("Finish the movie being recorded"));
    actionStopRecording->setEnabled(false);
    connect(actionStopRecording, &QAction::triggered, this, [this] {
        if (const Outcome stopped = stopRecording(); !stopped.isOk())
            m_form->showError(stopped.message());
    });
    file->addActions({ actionRecordMovie, actionStopRecording });
    file->addSeparator();
    actionQuit = action(this, "actionQuit", QStringLiteral("Quit"),
        QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("Close the window"));
    // Quit goes through close(), so closeEvent's save question and movie ending still run.
    connect(actionQuit, &QAction::triggered, this, &QWidget::close);
    file->addAction(actionQuit);

    QMenu *run = menuBar()->addMenu(QStringLiteral("&Run"));
    actionStartStop = action(this, "actionStartStop", QStringLiteral("Start / Stop"),
        QKeySequence(Qt::Key_F5), QStringLiteral("Pause or resume the run"));
    connect(actionStartStop, &QAction::triggered, m_form, &TForm1::B_stopClick);
    actionOneStep = action(this, "actionOneStep", QStringLiteral("One Step"),
        QKeySequence(Qt::Key_F6), QStringLiteral("Run exactly one step"));
    connect(actionOneStep, &QAction::triggered, m_form, &TForm1::B_oneStepClick);
    actionRunToStep = action(this, "actionRunToStep", QStringLiteral("Run To Step..."),
        QKeySequence(Qt::CTRL | Qt::Key_T),
        QStringLiteral("Run fast to a given number of timesteps, then pause"));
    connect(actionRunToStep, &QAction::triggered, this, &MainWindow::askAndRunToStep);
    actionNewSetup = action(this, "actionNewSetup", QStringLiteral("New Setup"),
        QKeySequence(Qt::CTRL | Qt::Key_N),
        QStringLiteral("Build a new world from the setup fields"));
    connect(actionNewSetup, &QAction::triggered, m_form, &TForm1::B_setupClick);
    // The form's own action gets the same tooltip as its status tip, as action() gives the
    // window's actions.
    m_form->actionNewSetupWithSeed->setToolTip(m_form->actionNewSetupWithSeed->statusTip());
    run->addActions({ actionStartStop, actionOneStep, actionRunToStep, actionNewSetup,
        m_form->actionNewSetupWithSeed });
    run->addSeparator();
    QMenu *speed = run->addMenu(QStringLiteral("&Speed"));
    speed->setObjectName(QStringLiteral("speedMenu"));
    speed->menuAction()->setStatusTip(QStringLiteral("How many steps a second the run takes"));
    speed->addActions(m_form->speedActions);
    speed->addSeparator();
    speed->addActions({ m_form->actionFaster, m_form->actionSlower });
    connect(m_form, &TForm1::runChanged, this, &MainWindow::updateStatus);

    QMenu *draw = menuBar()->addMenu(QStringLiteral("&Draw"));
    draw->setObjectName(QStringLiteral("drawMenu"));
    // The first draw action stands alone above a separator, and the rest follow. With four
    // actions, one comes first and three come after the line.
    draw->addActions(m_form->drawActions.mid(0, 1));
    draw->addSeparator();
    draw->addActions(m_form->drawActions.mid(1));
    connect(m_form, &TForm1::arenaChanged, this, &MainWindow::updateArenaStatus);
    // A refused stroke is said where it does not stop the drawing.
    connect(m_form, &TForm1::drawingRefused, this,
        [this](const QString &reason) { statusBar()->showMessage(reason, 5000); });

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    actionMeasures = action(this, "actionMeasures", QStringLiteral("Measures"), QKeySequence(),
        QStringLiteral("Trips, trail networks and how close they come to the shortest network"));
    connect(actionMeasures, &QAction::triggered, this, &MainWindow::showMeasures);
    view->addAction(actionMeasures);
    createZoomMenu(view);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    actionModelGuide = action(this, "actionModelGuide", QStringLiteral("Model Guide"),
        QKeySequence(Qt::Key_F1),
        QStringLiteral("What the agents do, what every parameter does, and experiments to try"));
    connect(actionModelGuide, &QAction::triggered, this, &MainWindow::showModelGuide);
    help->addAction(actionModelGuide);
    actionAbout = action(this, "actionAbout", QStringLiteral("About Trelvane"), QKeySequence(),
        QStringLiteral("The program's version, licence, build and the current world's seed"));
    connect(actionAbout, &QAction::triggered, this, &MainWindow::showAbout);
    help->addAction(actionAbout);
}

// One checkable action per zoom level, all in one action group. The group lets only one be
// checked, and 100% is checked at first. Each action's object name ends in its percent, which
// setZoom uses to find the one to check.
void MainWindow::createZoomMenu(QMenu *view)
{
    QMenu *zoom = view->addMenu(QStringLiteral("&Zoom"));
    zoom->setObjectName(QStringLiteral("zoomMenu"));
    zoom->menuAction()->setStatusTip(QStringLiteral("Show the whole form larger"));
    auto *group = new QActionGroup(this);
    for (const int percent : TForm1::kZoomPercents) {
        QAction *choice = action(this, "actionZoom", QStringLiteral("%1%").arg(percent),
            percent == 100 ? QKeySequence(Qt::CTRL | Qt::Key_0) : QKeySequence(),
            percent == 100 ? QStringLiteral("Show the form at its designed size")
                           : QStringLiteral("Show the form and its picture at %1%").arg(percent));
        // This replaces the shared name given at creation, e.g. "actionZoom150".
        choice->setObjectName(QStringLiteral("actionZoom%1").arg(percent));
        choice->setCheckable(true);
        choice->setChecked(percent == 100);
        group->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, percent] { setZoom(percent); });
        zoomActions.append(choice);
    }
    zoom->addActions(zoomActions);
    zoom->addSeparator();
    // Ctrl and + as typed (with Shift where the keyboard needs it, or the = key beneath it) and
    // on the keypad; without Ctrl, + and - set the speed.
    actionZoomIn = action(this, "actionZoomIn", QStringLiteral("Zoom In"),
        QKeySequence(Qt::CTRL | Qt::Key_Plus), QStringLiteral("Show the form larger"));
    // setShortcuts replaces the single shortcut given at creation. The first sequence in the list
    // is the one the menu shows.
    actionZoomIn->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_Plus),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
        QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus) });
    connect(actionZoomIn, &QAction::triggered, this, [this] { stepZoom(+1); });
    actionZoomOut = action(this, "actionZoomOut", QStringLiteral("Zoom Out"),
        QKeySequence(Qt::CTRL | Qt::Key_Minus), QStringLiteral("Show the form smaller"));
    actionZoomOut->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_Minus),
        QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus) });
    connect(actionZoomOut, &QAction::triggered, this, [this] { stepZoom(-1); });
    zoom->addActions({ actionZoomIn, actionZoomOut });
}

// Moves one place along kZoomPercents, clamped at both ends. With a list of 100, 150 and 200 and
// the zoom at 150, +1 gives index 2 (200), and +1 at 200 stays at 200. A zoom not in the list
// makes `now` the end. -1 then gives the last entry, and +1 is clamped to it.
void MainWindow::stepZoom(int direction)
{
    const auto &percents = TForm1::kZoomPercents;
    const auto now = std::find(std::begin(percents), std::end(percents), m_form->zoom());
    const int index =
        std::clamp(int(now - std::begin(percents)) + direction, 0, int(std::size(percents)) - 1);
    setZoom(percents[index]);
}

// The form's fixed size becomes the zoomed designed size, and the window follows it through the
// layout's SetFixedSize. The check marks are set here, so they agree whether the zoom came from a
// menu choice or from Zoom In and Zoom Out.
void MainWindow::setZoom(int percent)
{
    m_form->setZoom(percent);
    m_form->setFixedSize(
        m_form->zoomed(TForm1::kDesignedWidth), m_form->zoomed(TForm1::kDesignedHeight));
    for (QAction *choice : zoomActions)
        choice->setChecked(choice->objectName() == QStringLiteral("actionZoom%1").arg(percent));
}

// The labels are added left to right: seed, run, rate, then recording and arena. The last two stay
// empty until a movie or an arena gives them text.
void MainWindow::createStatusBar()
{
    seedStatus = new QLabel(this);
    seedStatus->setObjectName(QStringLiteral("seedStatus"));
    rateStatus = new QLabel(this);
    rateStatus->setObjectName(QStringLiteral("rateStatus"));
    runStatus = new QLabel(this);
    runStatus->setObjectName(QStringLiteral("runStatus"));
    for (QLabel *part : { seedStatus, runStatus, rateStatus }) {
        part->setContentsMargins(4, 0, 16, 0); // apart, as the style draws no separators
        statusBar()->addWidget(part);
    }
    // The window keeps its size: nothing to drag.
    statusBar()->setSizeGripEnabled(false);
    recordStatus = new QLabel(this);
    recordStatus->setObjectName(QStringLiteral("recordStatus"));
    recordStatus->setContentsMargins(4, 0, 16, 0);
    statusBar()->addWidget(recordStatus);
    arenaStatus = new QLabel(this);
    arenaStatus->setObjectName(QStringLiteral("arenaStatus"));
    arenaStatus->setContentsMargins(4, 0, 16, 0);
    statusBar()->addWidget(arenaStatus);
}

// Ends any current movie first and fails with its error if that fails. The path is checked, and
// the writer is sized to the current picture. The writer is kept in m_movie only after the first
// frame is added, so a failed start leaves no recording. `every` below 1, such as 0, is taken as
// 1.
Outcome MainWindow::startRecording(const QString &path, int32_t every, int32_t framesPerSecond)
{
    if (const Outcome stopped = stopRecording(); !stopped.isOk())
        return stopped;
    if (const Outcome usable = checkMoviePath(path.toStdString()); !usable.isOk())
        return usable;
    const Result<MovieFormat> format = movieFormatOf(path.toStdString());
    // One picture gives both the movie's size and its first frame, so the two agree.
    const RgbImage picture = m_form->layers().picture();
    Result<std::unique_ptr<MovieWriter>> opened = openMovie(
        path.toStdString(), { format.value(), picture.width(), picture.height(), framesPerSecond });
    if (!opened.isOk())
        return Outcome::failureOf(opened);
    // The first frame is the world as it stands when the recording starts.
    const PictureFrame first(picture);
    if (const Outcome added = opened.value()->addFrame(first.frame()); !added.isOk())
        return Outcome::failure("The movie could not be recorded: " + added.message());
    m_movie = opened.takeValue();
    m_movieEvery = std::max(every, 1);
    m_shownSinceFrame = 0;
    actionStopRecording->setEnabled(true);
    updateRecordStatus();
    return Outcome::ok();
}

// Adds a frame every m_movieEvery shown steps. With every = 3, shown steps 1 and 2 only count,
// step 3 adds a frame and the count goes back to 0. If a frame fails, the writer is dropped
// without finish or commit, and the recording ends.
void MainWindow::recordShownStep()
{
    if (!m_movie || ++m_shownSinceFrame < m_movieEvery)
        return;
    m_shownSinceFrame = 0;
    const PictureFrame picture(m_form->layers().picture());
    if (const Outcome added = m_movie->addFrame(picture.frame()); !added.isOk()) {
        m_movie.reset(); // its temporary file goes with it
        actionStopRecording->setEnabled(false);
        updateRecordStatus();
        m_form->showError("The movie could not be recorded: " + added.message());
        return;
    }
    updateRecordStatus();
}

// The writer is taken out of m_movie before anything is written, so the window is no longer
// recording whatever fails. A last frame is added only if steps were shown since the previous
// frame. With every = 5 and 7 shown steps, the frames are the start, step 5 and the stop. finish
// and commit each run only if the step before succeeded.
Outcome MainWindow::stopRecording()
{
    if (!m_movie)
        return Outcome::ok();
    std::unique_ptr<MovieWriter> movie = std::move(m_movie);
    actionStopRecording->setEnabled(false);
    updateRecordStatus();
    // The movie ends with what the window shows now.
    Outcome finished = Outcome::ok();
    if (m_shownSinceFrame > 0) {
        const PictureFrame picture(m_form->layers().picture());
        finished = movie->addFrame(picture.frame());
    }
    if (finished.isOk())
        finished = movie->finish();
    if (finished.isOk())
        finished = movie->commit();
    if (!finished.isOk())
        return Outcome::failure("The movie could not be written: " + finished.message());
    return Outcome::ok();
}

// An empty text leaves the label blank while nothing is recorded.
void MainWindow::updateRecordStatus()
{
    recordStatus->setText(
        m_movie ? QStringLiteral("recording: %1 frames").arg(m_movie->frameCount()) : QString());
}

// MP4 and WebM are offered only when ffmpegProgram finds a program. Without it, the reason is
// given in the filter's description, as the dialog shows it.
QString MainWindow::movieFilter()
{
    if (!ffmpegProgram().empty())
        return QStringLiteral("Movies (*.webp *.gif *.mp4 *.webm)");
    return QStringLiteral("WebP and GIF movies: MP4 and WebM need the program ffmpeg, which is not "
                          "installed (*.webp *.gif)");
}

// Order: the path first, then its check, then the frame questions, then the start. A bad name is
// refused before the second dialog opens.
void MainWindow::askAndRecord()
{
    // The run waits while the questions are open, as for the other files, so that the movie
    // starts with the world shown when it was asked for.
    const TForm1::RunHold hold(*m_form);
    const QString path = askPath(QStringLiteral("Record Movie"), movieFilter(), true,
        QString::fromLatin1(movieFormatName(MovieFormat::WebP)));
    if (path.isEmpty())
        return;
    // A name that cannot be a movie is refused before the frames are asked for.
    if (const Outcome usable = checkMoviePath(path.toStdString()); !usable.isOk()) {
        m_form->showError(usable.message());
        return;
    }
    const std::optional<MovieChoice> choice = askMovie();
    if (!choice)
        return;
    if (const Outcome started = startRecording(path, choice->every, choice->framesPerSecond);
        !started.isOk())
        m_form->showError(started.message());
}

// The spin boxes start at a default MovieChoice's values. `every` ranges from 1 to 1000000, and
// the rate from 1 to MovieSettings::kMaxFramesPerSecond. The widgets and layout are children of
// the dialog and go with it.
std::optional<MainWindow::MovieChoice> MainWindow::askMovie()
{
    if (m_askMovie)
        return m_askMovie();
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Record Movie"));
    auto *every = new QSpinBox(&dialog);
    every->setRange(1, 1000000);
    every->setValue(MovieChoice().every);
    auto *rate = new QSpinBox(&dialog);
    rate->setRange(1, MovieSettings::kMaxFramesPerSecond);
    rate->setValue(MovieChoice().framesPerSecond);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("A frame every (shown) steps:"), every);
    form->addRow(QStringLiteral("Frames per second:"), rate);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return MovieChoice { int32_t(every->value()), int32_t(rate->value()) };
}

// Called by the timer, after opening, changing the run and other actions. The seed and run labels
// are always rewritten.
void MainWindow::updateStatus()
{
    const std::optional<uint64_t> seed = m_form->worldSeed();
    seedStatus->setText(
        seed ? QStringLiteral("seed %1").arg(*seed) : QStringLiteral("world not from a seed"));

    // Steps per second over the last second or so; a new setup starts the count afresh. A
    // paused run has no speed, and the one it had is no longer true: nothing is shown, and the
    // count starts afresh when the run goes on, so that single steps made while paused do not
    // count toward the rate.
    const int64_t steps = m_form->world().StepCount;
    const bool isRunning = m_form->isRunning();
    // A pause, or the first call after a resume, clears the rate and takes the current step count
    // and time as a new baseline.
    if (!isRunning || !m_isRateRunning) {
        rateStatus->clear();
        m_stepsAtRate = steps;
        m_sinceRate.restart();
        m_isRateRunning = isRunning;
    }
    const qint64 elapsedMs = m_sinceRate.elapsed();
    // The rate is shown only once at least half a second has passed since the baseline. Calls that
    // come soon after one another, such as runChanged just after a tick, then do not give a rate
    // from a few steps. A count below the baseline, as after a new setup, restarts the baseline at
    // once.
    if (isRunning && (elapsedMs >= 500 || steps < m_stepsAtRate)) {
        const int64_t done = std::max<int64_t>(0, steps - m_stepsAtRate);
        // For example, 250 steps in 1000 ms gives 250 steps/s. The count is clamped at 0 and the
        // time is checked against 0, so there is neither a negative rate nor a division by zero.
        const double rate = elapsedMs > 0 ? 1000.0 * double(done) / double(elapsedMs) : 0.0;
        rateStatus->setText(QStringLiteral("%1 steps/s").arg(qRound64(rate)));
        m_stepsAtRate = steps;
        m_sinceRate.restart();
    }
    runStatus->setText(!isRunning  ? QStringLiteral("paused")
            : m_form->isFastMode() ? QStringLiteral("fast")
                                   : QStringLiteral("running"));
}

// The extension is compared without regard to case, so "map.PNG" is accepted and "map.jpg" is
// refused with a message.
Outcome MainWindow::exportPicture(const QString &path)
{
    // Another program trusts the name's extension: a PNG under another name would not open.
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        return Outcome::failure("Cannot export the picture to '"
            + QFileInfo(path).fileName().toStdString()
            + "': pictures are written as PNG only; give the name the extension .png.");
    const Result<std::string> png = encodePng(m_form->layers().picture(), screenPngResolution());
    if (!png.isOk())
        return Outcome::failure("The picture could not be encoded as PNG.");
    return writeWholeFile(path.toStdString(), png.value());
}

// One CSV row per kept count, numbered from countHistory's first step. With firstStep 500, the
// first row is "500," followed by its count. When earlier counts were dropped, a leading "#" line
// says from which step the data starts.
Outcome MainWindow::exportChartData(const QString &path)
{
    const CountHistory &counts = m_form->countHistory();
    QByteArray csv;
    // About 12 bytes a row plus the header, so the array seldom needs to grow while rows are
    // appended.
    csv.reserve(qsizetype(counts.size()) * 12 + 64);
    if (counts.hasDropped())
        csv += QByteArray("# only the latest ") + QByteArray::number(counts.size())
            + " steps are kept; the steps before step " + QByteArray::number(counts.firstStep())
            + " were dropped\n";
    csv += "step,count\n";
    for (int64_t index = 0; index < counts.size(); ++index)
        csv += QByteArray::number(counts.firstStep() + index) + ','
            + QByteArray::number(counts.at(index)) + '\n';
    return writeWholeFile(
        path.toStdString(), std::string_view(csv.constData(), size_t(csv.size())));
}

// The window is made once. Tallying marks is switched on then and is not switched off by hiding
// the window. Each time a hidden window is shown, it forgets its history and starts from the
// current world. The current world is recorded only if it exists and has run at least one step.
// The window is placed 8 pixels right of the main window.
void MainWindow::showMeasures()
{
    if (!m_measuresWindow) {
        m_measuresWindow = new MeasuresWindow(this);
        // From now on every step is measured: each tallies its marks in its own passes.
        m_form->world().setMarksTallied(true);
        connect(m_form, &TForm1::worldBuilt, m_measuresWindow, &MeasuresWindow::forget);
    }
    if (!m_measuresWindow->isVisible()) {
        // Recording starts afresh, from the step the world stands at.
        m_measuresWindow->forget();
        m_measuresWindow->move(geometry().topRight() + QPoint(8, 0));
        m_measuresWindow->show();
        if (m_form->world().exists() && m_form->world().StepCount > 0)
            m_measuresWindow->record(m_form->world());
        m_measuresWindow->refresh();
    }
    m_measuresWindow->raise();
    m_measuresWindow->activateWindow();
}

// Fails with advice when the window was never opened or has recorded no step.
Outcome MainWindow::exportMeasures(const QString &path)
{
    if (!m_measuresWindow || m_measuresWindow->history().empty())
        return Outcome::failure("No measures to export: they are recorded at every step while "
                                "View > Measures is open. Open it and run some steps first.");
    return writeWholeFile(path.toStdString(), m_measuresWindow->exportText());
}

// `exporter` is one of the export members above, called with the chosen path. The run stays held
// through both the question and the writing.
void MainWindow::askAndExport(const QString &title, const QString &filter, const QString &suffix,
    Outcome (MainWindow::*exporter)(const QString &))
{
    const TForm1::RunHold hold(*m_form);
    const QString path = askPath(title, filter, true, suffix);
    if (path.isEmpty())
        return;
    const Outcome written = (this->*exporter)(path);
    if (!written.isOk())
        m_form->showError(written.message());
}

namespace {
// cleanPath resolves the "..": a program folder of "/usr/bin" gives
// "/usr/share/trelvane/model.md".
QString guideBeside(const QString &programFolder)
{
    return QDir::cleanPath(programFolder + QStringLiteral("/../share/trelvane/model.md"));
}
} // namespace

namespace {
// A picture as the document keeps it: decoded once it was laid out, the file's bytes before.
QImage imageOf(const QVariant &resource)
{
    // A resource may be a decoded image, a pixmap or raw file bytes. Bytes that are not a picture,
    // or an empty variant, give a null image, which fitPictures skips.
    if (resource.typeId() == QMetaType::QImage)
        return resource.value<QImage>();
    if (resource.typeId() == QMetaType::QPixmap)
        return resource.value<QPixmap>().toImage();
    return QImage::fromData(resource.toByteArray());
}

// The guide reads from top to bottom only: its code lines wrap like its text, and its wide
// pictures shrink to the window's width, so that no horizontal scroll bar is ever needed.
class GuideBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    // Must run after the document is loaded, since it changes the loaded blocks and tables. The
    // edit block groups all changes into one. Code blocks lose their no-break flag, so their lines
    // wrap. Only tables that are direct children of the root frame are narrowed.
    void wrapEverything()
    {
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            QTextBlockFormat format = block.blockFormat();
            if (!format.nonBreakableLines())
                continue;
            format.setNonBreakableLines(false);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
        // Tables take the text's width, so that their cells wrap instead of widening the page: a
        // little less than all of it, since Qt draws a table's border outside the width it is
        // given.
        for (QTextFrame *frame : document()->rootFrame()->childFrames()) {
            if (auto *table = qobject_cast<QTextTable *>(frame)) {
                QTextTableFormat format = table->format();
                format.setWidth(QTextLength(QTextLength::PercentageLength, 98));
                table->setFormat(format);
            }
        }
        cursor.endEditBlock();
        fitPictures();
    }

protected:
    // The base class runs first, so the viewport already has its new width when the pictures are
    // fitted.
    void resizeEvent(QResizeEvent *event) override
    {
        QTextBrowser::resizeEvent(event);
        fitPictures();
    }

private:
    // Each picture at its own size, or narrower to fit the text's width, keeping its shape.
    void fitPictures()
    {
        // The text's width inside the margins and one indent on each side, at least 64. A
        // 700-pixel viewport with margin 4 and indent 40 gives 700 - 8 - 80 = 612.
        const double room = std::max(64.0,
            double(viewport()->width()) - 2 * document()->documentMargin()
                - 2 * document()->indentWidth());
        QTextCursor cursor(document());
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            for (auto part = block.begin(); !part.atEnd(); ++part) {
                const QTextFragment fragment = part.fragment();
                QTextImageFormat format = fragment.charFormat().toImageFormat();
                if (!fragment.isValid() || !format.isValid())
                    continue;
                const QImage image =
                    imageOf(document()->resource(QTextDocument::ImageResource, format.name()));
                if (image.isNull())
                    continue;
                // A picture is never widened past its own size. A format that already has this
                // width is left alone, so a resize that changes nothing does not re-format the
                // picture.
                const double width = std::min(double(image.width()), room);
                if (qFuzzyCompare(format.width(), width))
                    continue;
                format.setWidth(width);
                // The height keeps the shape: a 1200 x 600 picture with 612 of room becomes 612 x
                // 306.
                format.setHeight(width * image.height() / image.width());
                // The cursor selects exactly this picture's fragment, and only its format is
                // replaced.
                cursor.setPosition(fragment.position());
                cursor.setPosition(
                    fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.setCharFormat(format);
            }
        }
    }
};
} // namespace

// Empty when no guide lies at the expected place. Otherwise the canonical path, with links and
// ".." resolved.
QString MainWindow::modelGuidePath(const QString &programFolder)
{
    const QFileInfo guide(guideBeside(programFolder));
    return guide.exists() ? guide.canonicalFilePath() : QString();
}

void MainWindow::showModelGuide()
{
    // The browser is made once and kept. If the guide is missing, nothing is made, so the next try
    // looks for the file again. m_programFolder, when set, replaces the program's own folder.
    if (m_modelGuide == nullptr) {
        const QString folder =
            m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
        const QString path = modelGuidePath(folder);
        if (path.isEmpty()) {
            QMessageBox::critical(this, QStringLiteral("Model Guide"),
                QStringLiteral("The model guide is not installed with the program: %1 is missing.")
                    .arg(guideBeside(folder)));
            return;
        }
        auto *guide = new GuideBrowser(this);
        // Although it has a parent and goes with the main window, the flag makes the guide a
        // window of its own.
        guide->setWindowFlag(Qt::Window);
        guide->setObjectName(QStringLiteral("modelGuide"));
        guide->setWindowTitle(QStringLiteral("Trelvane: the model"));
        guide->setOpenExternalLinks(true);
        // Its pictures are named relative to the guide's own folder.
        guide->setSearchPaths({ QFileInfo(path).absolutePath() });
        // The guide is read as Markdown whatever its name, and wrapEverything then adjusts the
        // loaded document.
        guide->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
        guide->wrapEverything();
        guide->resize(720, 760);
        m_modelGuide = guide;
    }
    m_modelGuide->show();
    m_modelGuide->raise();
}

void MainWindow::showAbout()
{
    // The run is held while the box is open.
    const TForm1::RunHold hold(*m_form);
    QMessageBox::about(this, QStringLiteral("About Trelvane"), aboutText());
}

// The world's seed is shown when the world was made from one. __VERSION__ is the compiler's
// version string, and QT_VERSION_STR is the Qt version the program was built against.
QString MainWindow::aboutText() const
{
    const std::optional<uint64_t> seed = m_form->worldSeed();
    return QStringLiteral("<p><b>Trelvane %1</b></p>"
                          "<p>A simulation of trail formation: agents shuttle between home sites "
                          "and a center, lay marks on the way home and follow the marks they "
                          "smell.</p>"
                          "<p>Current world: %2</p>"
                          "<p>Built with GCC %3 and Qt %4.</p>"
                          "<p>Free software under the MIT licence.</p>")
        .arg(QStringLiteral(TRELVANE_VERSION),
            seed ? QStringLiteral("seed %1").arg(*seed) : QStringLiteral("not from a seed"),
            // The compiler rather than the date, so that a build can be repeated bit for bit.
            QStringLiteral(__VERSION__), QStringLiteral(QT_VERSION_STR));
}
