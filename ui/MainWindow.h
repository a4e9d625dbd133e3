#pragma once

#include "Result.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class MeasuresWindow;
class MovieWriter;
class QLabel;
class QMenu;
class TForm1;

// The program's window: the designed form in the middle, keeping its 750 x 700 inside and its
// layout (or both zoomed, View > Zoom), with a menu bar above it and a status bar below; the
// window has that fixed size. The
// menus act through the form's own handlers, so a run started from the menu is the run of the
// form's "start / stop" button.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    TForm1 &form() { return *m_form; }

    QAction *actionStartStop = nullptr;
    QAction *actionOneStep = nullptr;
    QAction *actionNewSetup = nullptr;
    QAction *actionQuit = nullptr;
    QAction *actionAbout = nullptr;

    // The status bar's texts: the world's seed, whether the run is paused, running or fast, and
    // the steps per second.
    QLabel *seedStatus = nullptr;
    QLabel *runStatus = nullptr;
    QLabel *rateStatus = nullptr;

    // What Help > About Trelvane says: the version, the current world's seed, the build and the
    // licence.
    QString aboutText() const;

    // Brings the status bar up to date; a timer calls it every second.
    void updateStatus();

    // The drawing area's picture as shown, as a PNG file; a name with another extension than
    // .png is refused.
    Outcome exportPicture(const QString &path);
    // The marked-cell count of every step since the last setup as CSV, in the batch runner's
    // "step,count" form. Past ten million steps only the latest ten million are kept, and a
    // first comment line says so.
    Outcome exportChartData(const QString &path);

    // Saved worlds: the file the world was last saved to or opened from, empty for a world that
    // never was (a new setup forgets it).
    QString worldPath() const { return m_worldPath; }
    Outcome saveWorldTo(const QString &path);
    Outcome openWorldFrom(const QString &path);
    // File > Save World: to the world's file, or to one asked for when it has none. Returns
    // whether the world was saved.
    bool saveWorld();
    // Opens the world named on the command line once the window shows; a file that cannot be
    // opened is reported, and the window goes on with its new world.
    void openAtStart(const QString &path);
    bool saveWorldAs();
    void openWorld();

    // Asks for a file name: title, file-type filter, and whether to save (or open). Empty when
    // the user cancels. A dialog by default; tests answer in its place.
    using PathAsker = std::function<QString(const QString &, const QString &, bool)>;
    void setPathAsker(PathAsker asker) { m_askPath = std::move(asker); }
    // Asks what to do with a changed saved world when the window closes.
    enum class CloseChoice { Save, Discard, Cancel };
    using CloseAsker = std::function<CloseChoice()>;
    void setCloseAsker(CloseAsker asker) { m_askOnClose = std::move(asker); }

    // The measures of trail formation of every step since View > Measures was opened (or since
    // the latest setup, if later), in the batch runner's --measures form.
    Outcome exportMeasures(const QString &path);
    // View > Measures: the measures window; nullptr until first shown.
    void showMeasures();
    MeasuresWindow *measuresWindow() const { return m_measuresWindow; }

    // The model's guide, docs/model.md, in a window of its own; nullptr until first shown.
    void showModelGuide();
    QWidget *modelGuide() const { return m_modelGuide; }
    // Where the guide is for a program in programFolder: in share/trelvane beside that folder,
    // as installed (/usr/bin, /usr/share/trelvane) and as the build lays it out (build/ui,
    // build/share/trelvane). Empty when it is not there.
    static QString modelGuidePath(const QString &programFolder);
    // The folder of the program whose guide the window shows: the running program's by default.
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }

    // File > Open Arena..., Close Arena and Save Arena As...: the form's arenas (TForm1::openArena)
    // with the file asked for; a failure is shown in a message box.
    void openArena();
    void closeArena();
    void saveArenaAs();
    QAction *actionOpenArena = nullptr;
    QAction *actionCloseArena = nullptr;
    QAction *actionSaveArenaAs = nullptr;
    // The status bar's name of the arena, empty for the default world.
    QLabel *arenaStatus = nullptr;

    QAction *actionOpenWorld = nullptr;
    QAction *actionSaveWorld = nullptr;
    QAction *actionSaveWorldAs = nullptr;
    QAction *actionModelGuide = nullptr;
    QAction *actionExportPicture = nullptr;
    QAction *actionExportChartData = nullptr;
    QAction *actionExportMeasures = nullptr;
    QAction *actionMeasures = nullptr;

    // View > Zoom: the whole form at 100% (its designed size, the default), 150% or 200%; the
    // window fits itself around it. Ctrl+0 goes back to 100%, Ctrl++ and Ctrl+- up and down.
    void setZoom(int percent);
    QList<QAction *> zoomActions;
    QAction *actionZoomIn = nullptr;
    QAction *actionZoomOut = nullptr;

    // Movies of what the window shows: every K-th step that it shows, which is every K-th step
    // when it runs step by step, and every K-th of the pictures that fast mode shows. Stopping,
    // closing the window or a new setup finishes the file, which ends with the picture shown then.
    Outcome startRecording(const QString &path, int32_t every, int32_t framesPerSecond);
    Outcome stopRecording();
    bool isRecording() const { return m_movie != nullptr; }
    // Asks for the frames' step interval and rate; none when the user cancels. A dialog by
    // default; tests answer in its place.
    struct MovieChoice {
        int32_t every = 10;
        int32_t framesPerSecond = 30;
    };
    using MovieAsker = std::function<std::optional<MovieChoice>()>;
    void setMovieAsker(MovieAsker asker) { m_askMovie = std::move(asker); }
    // Run > Run To Step...: asks for the number of steps run ("timesteps") to stop at, given the
    // number run now; none when the user cancels, or for a text that is no such number (said in
    // a message). A dialog by default; tests answer in its place.
    using StepAsker = std::function<std::optional<int64_t>(int64_t stepsRun)>;
    void setStepAsker(StepAsker asker) { m_askStep = std::move(asker); }
    QAction *actionRunToStep = nullptr;

    QAction *actionRecordMovie = nullptr;
    QAction *actionStopRecording = nullptr;
    QLabel *recordStatus = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createMenus();
    // The world's file, which the title names.
    void setWorldPath(const QString &path);
    // The title: the world's file, or else the arena, before the form's caption.
    void updateTitle();
    void updateArenaStatus();
    void createStatusBar();
    void createZoomMenu(QMenu *view);
    void stepZoom(int direction);
    void showAbout();
    void askAndExport(const QString &title, const QString &filter, const QString &suffix,
        Outcome (MainWindow::*exporter)(const QString &));

    // A path to save to ends in suffix when the name typed had no extension of its own.
    QString askPath(const QString &title, const QString &filter, bool isSaving,
        const QString &suffix = QString());
    std::optional<MovieChoice> askMovie();
    // The file types that Record Movie offers: MP4 and WebM only when ffmpeg is installed, and
    // when it is not, the reason in their place.
    static QString movieFilter();
    void askAndRecord();
    std::optional<int64_t> askStep(int64_t stepsRun);
    void askAndRunToStep();
    void recordShownStep();
    void updateRecordStatus();
    CloseChoice askOnClose();

    TForm1 *m_form;
    QString m_worldPath;
    PathAsker m_askPath;
    CloseAsker m_askOnClose;
    QWidget *m_modelGuide = nullptr;
    QString m_programFolder;
    MeasuresWindow *m_measuresWindow = nullptr;
    MovieAsker m_askMovie;
    StepAsker m_askStep;
    std::unique_ptr<MovieWriter> m_movie;
    int32_t m_movieEvery = 1;
    int64_t m_shownSinceFrame = 0;
    QTimer m_statusTimer;
    QElapsedTimer m_sinceRate;
    int64_t m_stepsAtRate = 0;
    bool m_isRateRunning = false; // whether the run went on when the rate's count began
};
