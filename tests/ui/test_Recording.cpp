// File > Record Movie...: the steps that the window shows, every K-th, in a movie that ends with
// the picture shown when the recording stops.
#include "MainWindow.h"
#include "MovieDecoding.h"
#include "QtPicture.h"
#include "TForm1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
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
    // Starts recording through the menu, answering its questions; notes the file types offered,
    // whether the frames were asked for, and whether the run went on during either question.
    void recordThroughTheMenu(const QString &path, int32_t every)
    {
        isFramesAsked = false;
        ranWhileAsked = false;
        window->setPathAsker([=, this](const QString &, const QString &filter, bool) {
            offered = filter;
            ranWhileAsked = ranWhileAsked || window->form().Timer1->isActive();
            return path;
        });
        window->setMovieAsker([=, this] {
            isFramesAsked = true;
            ranWhileAsked = ranWhileAsked || window->form().Timer1->isActive();
            return MainWindow::MovieChoice { every, 30 };
        });
        window->actionRecordMovie->trigger();
    }
    QString offered;
    bool isFramesAsked = false;
    bool ranWhileAsked = false;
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
    const RgbImage start = window->form().layers().picture();
    recordThroughTheMenu(path, 7);
    ASSERT_TRUE(window->isRecording()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(window->actionStopRecording->isEnabled());
    takeSteps(50);
    EXPECT_EQ(window->recordStatus->text(), QStringLiteral("recording: 8 frames"));
    EXPECT_FALSE(std::filesystem::exists(path.toStdString())) << "only once it is finished";
    window->actionStopRecording->trigger();
    EXPECT_FALSE(window->isRecording());
    EXPECT_EQ(window->recordStatus->text(), QString());

    // The picture shown when the recording started, steps 7, 14, ..., 49, and the picture of
    // step 50 that the window shows.
    const std::vector<QImage> frames = decodeWebpMovie(path.toStdString());
    ASSERT_EQ(frames.size(), 9u);
    EXPECT_EQ(rgbImageOf(frames.front()), start);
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
    EXPECT_EQ(decodeGifMovie(first.toStdString()).size(), 4u);

    const QString second = folder.filePath(QStringLiteral("second.webp"));
    recordThroughTheMenu(second, 2);
    takeSteps(4);
    window->close();
    EXPECT_EQ(decodeWebpMovie(second.toStdString()).size(), 3u);
}

TEST_F(RecordingTest, ANameWithoutExtensionIsAWebpMovieAndTheRunWaitsForTheQuestions)
{
    window->actionStartStop->trigger();
    ASSERT_TRUE(window->form().Timer1->isActive());
    recordThroughTheMenu(folder.filePath(QStringLiteral("movie-noext")), 1);
    EXPECT_FALSE(ranWhileAsked);
    EXPECT_TRUE(window->form().Timer1->isActive()) << "the run goes on once it is answered";
    EXPECT_TRUE(window->isRecording()) << errors.join(QLatin1Char('\n')).toStdString();
    window->actionStopRecording->trigger();
    EXPECT_FALSE(
        decodeWebpMovie(folder.filePath(QStringLiteral("movie-noext.webp")).toStdString()).empty());
}

TEST_F(RecordingTest, ANameThatCannotBeAMovieIsRefusedBeforeTheFramesAreAskedFor)
{
    QDir(folder.path()).mkdir(QStringLiteral("folder.gif"));
    const std::pair<const char *, const char *> kCases[] = {
        { "no/such/folder/m.webp", "no/such/folder/m.webp" },
        { "m.avi", ".webp, .gif, .mp4, .webm" },
        { "folder.gif", "is a directory" },
    };
    for (const auto &[name, message] : kCases) {
        errors.clear();
        recordThroughTheMenu(folder.filePath(QString::fromLatin1(name)), 1);
        EXPECT_FALSE(window->isRecording()) << name;
        EXPECT_FALSE(isFramesAsked) << name;
        ASSERT_EQ(errors.size(), 1) << name;
        EXPECT_TRUE(errors.front().contains(QString::fromLatin1(message)))
            << errors.front().toStdString();
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList()) << "nothing left behind";
}

// MP4 and WebM need ffmpeg: without it on PATH they are not offered, the file types say why, and
// a name that asks for them is refused before the frames are asked for.
TEST_F(RecordingTest, MoviesOfFfmpegAreOfferedOnlyWithIt)
{
    recordThroughTheMenu(QString(), 1); // cancelled
    EXPECT_TRUE(offered.contains(QStringLiteral("*.mp4 *.webm"))) << offered.toStdString();

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", folder.path().toLocal8Bit()); // a folder without ffmpeg
    recordThroughTheMenu(folder.filePath(QStringLiteral("m.mp4")), 1);
    qputenv("PATH", path);
    EXPECT_FALSE(offered.contains(QStringLiteral("mp4"))) << offered.toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("need the program ffmpeg, which is not installed")))
        << offered.toStdString();
    EXPECT_FALSE(isFramesAsked);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QStringLiteral("(Debian package ffmpeg)")));
}

} // namespace
