// File > Record Movie...: the steps that the window shows, every K-th, in a movie that ends with
// the picture shown when the recording stops.
#include "MainWindow.h"
#include "MovieDecoding.h"
#include "QtPicture.h"
#include "TForm1.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

class RecordingTest : public testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<MainWindow>();
        window->form().setErrorReporter([this](const QString &message) { errors << message; });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Paused, so that only the steps the test takes are recorded.
        window->actionStartStop->trigger();
        window->form().newSetupWithSeed(5);
    }
    // Starts recording through the menu, answering its questions.
    void recordThroughTheMenu(const QString &path, int32_t every)
    {
        window->setPathAsker([=](const QString &, const QString &, bool) { return path; });
        window->setMovieAsker([=] { return MainWindow::MovieChoice { every, 30 }; });
        window->actionRecordMovie->trigger();
    }
    void takeSteps(int count)
    {
        for (int step = 0; step < count; ++step)
            window->actionOneStep->trigger();
    }
    std::unique_ptr<MainWindow> window;
    QStringList errors;
    QTemporaryDir folder;
};

TEST_F(RecordingTest, RecordsEveryKthShownStepAndEndsWithTheShownPicture)
{
    const QString path = folder.filePath(QStringLiteral("window.webp"));
    recordThroughTheMenu(path, 7);
    ASSERT_TRUE(window->isRecording()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(window->actionStopRecording->isEnabled());
    takeSteps(50);
    EXPECT_EQ(window->recordStatus->text(), QStringLiteral("recording: 7 frames"));
    EXPECT_FALSE(std::filesystem::exists(path.toStdString())) << "only once it is finished";
    window->actionStopRecording->trigger();
    EXPECT_FALSE(window->isRecording());
    EXPECT_EQ(window->recordStatus->text(), QString());

    // Steps 7, 14, ..., 49, and the picture of step 50 that the window shows.
    const std::vector<QImage> frames = decodeWebpMovie(path.toStdString());
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(rgbImageOf(frames.back()), window->form().layers().picture());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RecordingTest, ANewSetupOrClosingTheWindowFinishesTheMovie)
{
    const QString first = folder.filePath(QStringLiteral("first.gif"));
    recordThroughTheMenu(first, 1);
    takeSteps(3);
    window->form().newSetupWithSeed(6);
    EXPECT_FALSE(window->isRecording());
    EXPECT_EQ(decodeGifMovie(first.toStdString()).size(), 3u);

    const QString second = folder.filePath(QStringLiteral("second.webp"));
    recordThroughTheMenu(second, 2);
    takeSteps(4);
    window->close();
    EXPECT_EQ(decodeWebpMovie(second.toStdString()).size(), 2u);
}

TEST_F(RecordingTest, AMovieThatCannotBeWrittenIsReportedAndNothingRecords)
{
    recordThroughTheMenu(folder.filePath(QStringLiteral("no/such/folder/m.webp")), 1);
    EXPECT_FALSE(window->isRecording());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QStringLiteral("no/such/folder/m.webp")));
    recordThroughTheMenu(folder.filePath(QStringLiteral("m.avi")), 1);
    EXPECT_FALSE(window->isRecording());
    EXPECT_TRUE(errors.back().contains(QStringLiteral(".webp, .gif, .mp4, .webm")));
}

} // namespace
