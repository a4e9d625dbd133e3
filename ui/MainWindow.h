#pragma once

#include "Result.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <cstdint>

class QLabel;
class TForm1;

// The program's window: the designed form in the middle, keeping its 750 x 700 inside and its
// layout, with a menu bar above it and a status bar below. The menus act through the form's own
// handlers, so a run started from the menu is the run of the form's "start / stop" button.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();

    TForm1 &form() { return *m_form; }

    QAction *actionStartStop = nullptr;
    QAction *actionOneStep = nullptr;
    QAction *actionNewSetup = nullptr;
    QAction *actionQuit = nullptr;
    QAction *actionAbout = nullptr;

    // The status bar's texts: the world's seed, the step rate, and fast mode.
    QLabel *seedStatus = nullptr;
    QLabel *rateStatus = nullptr;
    QLabel *fastStatus = nullptr;

    // Brings the status bar up to date; a timer calls it every second.
    void updateStatus();

    // The drawing area's picture as shown, as a PNG file.
    Outcome exportPicture(const QString &path);
    // The points of the chart's current window as CSV: "step,count", one row per step. The
    // chart holds the steps since its last restart (at most 999); the batch runner's --counts
    // gives every step of a run.
    Outcome exportChartData(const QString &path);

    // The model's guide, docs/model.md, in a window of its own; nullptr until first shown.
    void showModelGuide();
    QWidget *modelGuide() const { return m_modelGuide; }
    // Where the guide is: beside the installed program, or in the source tree of this build.
    static QString modelGuidePath();

    QAction *actionModelGuide = nullptr;
    QAction *actionExportPicture = nullptr;
    QAction *actionExportChartData = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createMenus();
    void createStatusBar();
    void showAbout();
    void askAndExport(const QString &title, const QString &filter,
        Outcome (MainWindow::*exporter)(const QString &));

    TForm1 *m_form;
    QWidget *m_modelGuide = nullptr;
    QTimer m_statusTimer;
    QElapsedTimer m_sinceRate;
    int64_t m_stepsAtRate = 0;
};
