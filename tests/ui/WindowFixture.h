#pragma once

#include "DrawingPanel.h"
#include "TForm1.h"
#include "TRChart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// A shown window with its error messages collected instead of shown in boxes. Nothing steps
// until a test turns the event loop or clicks a button.
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>();
        form->setErrorReporter([this](const QString &message) { messages.push_back(message); });
        form->show();
    }
    void TearDown() override { form.reset(); }

    World &world() { return form->world(); }

    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    void stopRun()
    {
        if (form->Timer1->isActive())
            click(form->B_stop);
        ASSERT_FALSE(form->Timer1->isActive());
    }

    // Turns the event loop until the condition holds. The limit only ends a test whose condition
    // never comes; it is far beyond what any machine, however slow or busy, needs for the few
    // timer ticks a test waits for.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 300000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    }

    // A pixel of the drawing area as a position in the panel's own coordinates.
    QPoint panelPoint(int x, int y) const
    {
        return QPoint(x, y) + form->ZeichenPanel->clientOrigin();
    }
    // The centre pixel of a cell.
    QPoint cellCentre(int column, int row)
    {
        return QPoint(column * world().CellSize + world().HalfCell,
            row * world().CellSize + world().HalfCell);
    }

    std::vector<int32_t> marks()
    {
        std::vector<int32_t> result;
        for (const TCell &cell : world().Cells)
            result.push_back(cell.Mark);
        return result;
    }

    std::unique_ptr<TForm1> form;
    QStringList messages;
};
