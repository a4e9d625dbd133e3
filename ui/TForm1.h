#pragma once

#include "CountHistory.h"
#include "PictureLayers.h"
#include "RandomGenerator.h"
#include "WindowParameters.h"
#include "World.h"
#include "WorldFile.h"

#include <QWidget>

#include <functional>
#include <iterator>
#include <optional>

class DrawingPanel;
class QAction;
class QFontMetrics;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;
class TRChart;

// The main window: the drawing area with the world's picture, the chart of marked cells, the
// run buttons, the setup fields and the parameter scroll bars with their read-outs. It owns the
// world and runs it with a 1 ms timer. The controls are laid out at fixed places for a
// 750 x 700 window and keep them when the window is resized.
// The message of a failed conversion as its box shows it: a quoted text too wide for the box is
// cut short in the middle; the reason after it stays whole.
QString elidedForMessageBox(const QString &message, const QFontMetrics &metrics);

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    World &world() { return *m_world; }
    const World &world() const { return *m_world; }
    const PictureLayers &layers() const { return m_layers; }

    // Builds a new world from a seed, as `trelvane-batch --seed S` does: the generator is seeded
    // with S and its k-th reseed after that uses S + k, so the world's steps repeat the batch
    // runner's with the same options. On a bad cell size nothing changes.
    void newSetupWithSeed(uint64_t seed);
    // Asks for a seed and builds a world from it.
    void askSeedAndSetup();
    // The seed of the current world; none for the first world and for one of the plain
    // "new Setup", whose sites come from the generator's state and whose reseeds from the clock.
    std::optional<uint64_t> worldSeed() const { return m_worldSeed; }

    // Fast mode: a timer tick runs as many steps as fit in about one display frame instead of
    // one, and only the last of them is drawn, for the paint that follows; the run's results are
    // those of one step a tick. Ctrl+F (actionFast) switches it; switched off, the run goes back
    // to the speed it had before.
    void setFastMode(bool on);
    bool isFastMode() const { return m_isFast; }

    // The run's speed, slowest first: a few steps a second, so that a class can follow an agent
    // and see a painted mark fade; full speed, a step every tick of the 1 ms timer (the
    // default); and fast mode. Every speed gives the same steps, only sooner or later. The keys
    // + and - (actionFaster, actionSlower) go up and down the list; speedActions holds one
    // checkable action a speed, actionFast the last.
    static constexpr int kSlowSpeeds[] = { 1, 5, 25, 100 }; // steps a second
    static constexpr int kFullSpeed = int(std::size(kSlowSpeeds));
    static constexpr int kFastSpeed = kFullSpeed + 1;
    void setSpeed(int speed);
    int speed() const { return m_speed; }
    bool isRunning() const;
    // How long a fast tick steps: a paint and the input that arrived follow each tick, so a
    // click or key waits little more than this.
    static constexpr int kFastTickMs = 4;
    // The clock that fast ticks read, in nanoseconds: the machine's steady clock unless a test
    // sets one of its own, so that how many steps a tick runs does not depend on how fast or how
    // busy the machine is.
    using TickClock = std::function<qint64()>;
    void setFastTickClock(TickClock clock) { m_fastTickClock = std::move(clock); }

    // The form's size as designed; zoomed, every place, size and font grows by the zoom, and the
    // picture by DrawingPanel::zoomInto, which keeps its pixels whole.
    static constexpr int kDesignedWidth = 750;
    static constexpr int kDesignedHeight = 700;
    static constexpr int kZoomPercents[] = { 100, 150, 200 };
    void setZoom(int percent);
    int zoom() const { return m_zoomPercent; }
    // A designed length or coordinate at the current zoom.
    int zoomed(int designed) const;

    // Runs in fast mode until the world has run `stepsRun` steps since its setup (the number
    // that "timesteps" shows), then pauses and goes back to the speed it had. The last step is
    // shown. "start / stop", a new setup or an opened world gives the target up. Refused for a
    // step the world has reached already or one past the step limit.
    Outcome runToStep(int64_t stepsRun);
    std::optional<int64_t> runTarget() const { return m_runTarget; }

    // Saved worlds. Saving keeps everything needed to go on exactly where the run stands: the
    // world, the generator, the chart, the picture, the parameters and the counts. Opening sets
    // the controls to the world's parameters, whichever program saved it.
    // Opening replaces the world only once the whole file has been read and checked; on a
    // failure the world goes on as it was. Neither changes whether the run is going.
    Outcome saveWorld(const QString &path);
    Outcome openWorld(const QString &path);
    // Whether the world has stepped or been painted since it was built, saved or opened.
    bool isWorldModified() const { return m_isWorldModified; }
    // The marked-cell count of every step since the world was set up (the latest ten million).
    const CountHistory &countHistory() const { return m_counts; }

    // Arenas. The window runs an arena of up to kMaxArenaSide x kMaxArenaSide cells, in the
    // largest cells that fit the drawing area (arenaCellSize); the rest of the area shows as
    // wall. While an arena is open the cell-size field is ignored (and disabled), and every new
    // setup builds the arena again. Opening reads the file and builds a world on it as "new
    // Setup" does; a file that cannot be read, or an arena too large, is refused with the file
    // and the reason, and the world goes on as it was.
    static constexpr int32_t kMaxArenaSide = 404;
    static int32_t arenaCellSize(const Layout &arena);
    Outcome openArena(const QString &path);
    // Back to the default world, built anew from the setup fields. Refused, keeping the arena,
    // when the cell-size field holds no number.
    Outcome closeArena();
    // Writes the world's layout as it stands, the default world's too, as an arena file and its
    // map; a layout without a name is named after the file. An arena's world is from then on
    // the arena of that file.
    Outcome saveArena(const QString &path);
    bool hasArena() const { return m_world && m_world->arena().has_value(); }
    // The file the arena was opened from or saved to; empty for the default world, an arena
    // drawn on the default world and never saved, and the arena of an opened saved world.
    QString arenaPath() const { return m_arenaPath; }
    // Whether the arena was drawn on since it was opened or saved.
    bool isArenaDrawnOn() const { return m_isArenaDrawnOn; }
    // How the status bar names the arena: its name, else its file's name; empty without one.
    QString arenaTitle() const;

    // The mouse's tools. Marks, the default, paints the strongest mark with the left button;
    // the others make the cells under a left-button drag walls, free cells, homes or goals
    // (World::setCellKind), on an arena or on the default world, which then becomes an arena.
    // The right button wipes marks with every tool. drawActions holds one checkable action a
    // tool, in this order.
    enum class DrawTool { Marks, Wall, Free, Home, Goal };
    void setDrawTool(DrawTool tool);
    DrawTool drawTool() const { return m_drawTool; }
    QList<QAction *> drawActions;

    // Called after every step that ran to its end, hidden steps of a fast run too.
    using StepObserver = std::function<void(const World &world)>;
    void setStepObserver(StepObserver observer) { m_stepObserver = std::move(observer); }

    // Shows a message in a box, or hands it to the error reporter.
    void showError(const std::string &message);

    // Holds the run while it lives: no step runs, so that what a dialog of ours acts on (the
    // world to save, the picture to export) is the world the user saw when it opened. Then the
    // run goes on as it was, running or paused. Holds may nest; the outermost one resumes.
    class RunHold {
    public:
        explicit RunHold(TForm1 &form);
        ~RunHold();
        RunHold(const RunHold &) = delete;
        RunHold &operator=(const RunHold &) = delete;

    private:
        TForm1 &m_form;
        bool m_wasRunning;
    };

    // Where a failed conversion is reported. By default a modal message box shows it; tests
    // may take the message instead.
    using ErrorReporter = std::function<void(const QString &message)>;
    void setErrorReporter(ErrorReporter reporter) { m_errorReporter = std::move(reporter); }

    // The controls, by the names of the form.
    DrawingPanel *ZeichenPanel = nullptr;
    TRChart *RChart1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Lbl_B = nullptr;
    QScrollBar *TrB_thresh = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Lbl_wiggle = nullptr;
    QScrollBar *SB_wiggle = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Lbl_strenght = nullptr;
    QScrollBar *SB_strenght = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Lbl_visible = nullptr;
    QScrollBar *SB_visible = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Lbl_sniff = nullptr;
    QScrollBar *SB_sniff = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Lbl_evapo = nullptr;
    QScrollBar *SB_evapo = nullptr;
    QGroupBox *RadioGroup1 = nullptr;
    QRadioButton *rb_rulette = nullptr;
    QRadioButton *rb_hill = nullptr;
    QCheckBox *CB_diffuse = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QPushButton *B_setup = nullptr;
    QPushButton *B_stop = nullptr;
    QPushButton *B_oneStep = nullptr;
    QCheckBox *CB_mCent = nullptr;
    QLineEdit *Edit_anzAg = nullptr;
    QLabel *Lbl_TextAnzahl = nullptr;
    QLineEdit *Edit_size = nullptr;
    QLabel *Label2 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *lbl_Steps = nullptr;
    QTimer *Timer1 = nullptr;
    QAction *actionFast = nullptr;
    QAction *actionNewSetupWithSeed = nullptr;
    QList<QAction *> speedActions;
    QAction *actionFaster = nullptr;
    QAction *actionSlower = nullptr;

signals:
    // A setup built a new world in place of the old one.
    void worldBuilt();
    // The run was started, stopped, or given another speed.
    void runChanged();
    // A step was drawn for the window to show; the picture layers hold its picture.
    void stepShown();
    // An arena was opened, closed or saved, or the world's layout was first drawn on since.
    void arenaChanged();
    // A drawing tool's edit was refused; the reason is for the status bar.
    void drawingRefused(const QString &reason);

public slots:
    void B_setupClick();
    void B_stopClick();
    void B_oneStepClick();
    void Timer1Timer();

    void TrB_threshChange();
    void SB_wiggleChange();
    void SB_strenghtChange();
    void SB_evapoChange();
    void SB_sniffChange();
    void SB_visibleChange();
    void Edit_sizeChange();

    void ZeichenPanelMouseDown(
        Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void ZeichenPanelMouseMove(Qt::KeyboardModifiers modifiers, int x, int y);
    void ZeichenPanelMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void createParameterControls();
    void createSetupControls();
    void createRunActions();
    void createDrawActions();
    // The cells from the last one drawn in this drag to the one under the pointer, each made the
    // tool's kind, so that a quick drag leaves no gaps.
    void drawCellsTo(int x, int y);
    // The cell-size field's state and tooltip, and the signal, after the arena changed.
    void noteArenaChanged();
    void setTabOrder();
    void FormCreate();
    void FormDestroy();
    // The six parameter read-outs, each written from its scroll bar as its change handler does.
    void writeReadOuts();
    void DoStep();
    void rebuildWorld(std::optional<uint64_t> seed);
    uint64_t nextReseed();
    void runFastTick();
    bool stepWorld(StepPicture picture);
    // Pauses, back at the speed before, once the run's target is reached.
    void stopAtTarget();
    // Gives the target up and goes back to the speed before it.
    void dropRunTarget();
    // The parameters as the controls give them, and the controls set to give parameters.
    ParameterValues parameterValues();
    // The cell size is left alone for an arena's world, whose cells fit the drawing area.
    void setParameterValues(const ParameterValues &values, bool setsCellSize = true);

    PictureLayers m_layers;
    WindowParameters m_parameters;
    RandomGenerator m_random;
    std::optional<World> m_world; // built once the chart it plots on exists
    ErrorReporter m_errorReporter;
    bool m_isShowingError = false;
    bool m_isFast = false;
    TickClock m_fastTickClock;
    int m_speed = kFullSpeed;
    int m_speedBeforeFast = kFullSpeed;
    std::optional<int64_t> m_runTarget;
    int m_zoomPercent = 100;
    int m_speedBeforeTarget = kFullSpeed;
    std::optional<uint64_t> m_worldSeed;
    uint64_t m_reseedsSinceSeed = 0;
    CountHistory m_counts;
    bool m_isWorldModified = false;
    bool m_isClosed = false;
    StepObserver m_stepObserver;
    QString m_arenaPath;
    bool m_isArenaDrawnOn = false;
    DrawTool m_drawTool = DrawTool::Marks;
    std::optional<GridPosition> m_lastDrawnCell; // in the drag under way
};
