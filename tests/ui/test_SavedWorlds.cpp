// Saved worlds in the window: a world saved and opened again goes on exactly, in the window and
// in the batch runner; a bad file changes nothing; closing offers to save a world that ran on.
#include "BatchRun.h"
#include "MainWindow.h"
#include "QtPicture.h"
#include "TForm1.h"
#include "TRChart.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <sys/resource.h>

namespace {

class SavedWorldWindow : public testing::Test {
protected:
    void SetUp() override { window = newWindow(); }
    std::unique_ptr<MainWindow> newWindow()
    {
        auto created = std::make_unique<MainWindow>();
        created->form().setErrorReporter([this](const QString &text) { errors.push_back(text); });
        created->setPathAsker([this](const QString &, const QString &, bool) { return answer; });
        created->show();
        QApplication::setActiveWindow(created.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(created.get()));
        if (created->form().Timer1->isActive())
            created->form().B_stopClick();
        return created;
    }
    void press(QKeyCombination keys)
    {
        QTest::keyClick(window.get(), keys.key(), keys.keyboardModifiers());
    }
    TForm1 &form() { return window->form(); }
    void steps(int count)
    {
        for (int step = 0; step < count; ++step)
            form().B_oneStepClick();
    }
    // What a world shows and holds, to compare two of them.
    struct Snapshot {
        std::string state;
        RgbImage picture;
        size_t chartItems;
        std::vector<int32_t> counts;
        QString stepReadOut;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot snapshot()
    {
        return { stateText(form().world()), form().layers().picture(),
            form().RChart1->state().items().size(), form().countHistory().inOrder(),
            form().lbl_Steps->text() };
    }

    QTemporaryDir folder;
    QString answer; // what the file dialog answers
    QStringList errors;
    std::unique_ptr<MainWindow> window;
};

TEST_F(SavedWorldWindow, OpenedWorldGoesOnExactlyWithItsControls)
{
    form().newSetupWithSeed(9);
    form().SB_evapo->setValue(20);
    form().CB_diffuse->setChecked(true);
    steps(60);
    // A painted stroke is part of the world.
    form().ZeichenPanelMouseDown(Qt::LeftButton, {}, 0, 0);
    for (int x = 100; x < 160; x += 3)
        form().ZeichenPanelMouseMove({}, x, 120);
    form().ZeichenPanelMouseUp(Qt::LeftButton, {}, 0, 0);
    steps(5);

    answer = folder.filePath(QStringLiteral("trails"));
    press(Qt::CTRL | Qt::Key_S); // no file yet, so it asks for one
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    const QString saved = folder.filePath(QStringLiteral("trails.trelvane"));
    EXPECT_EQ(window->worldPath(), saved) << "the usual suffix is added";
    EXPECT_FALSE(form().isWorldModified());
    steps(40);
    const Snapshot unbroken = snapshot();

    form().SB_evapo->setValue(70);
    form().CB_diffuse->setChecked(false);
    form().Edit_anzAg->setText(QStringLiteral("17"));
    form().newSetupWithSeed(1);
    answer = saved;
    press(Qt::CTRL | Qt::Key_O);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    EXPECT_EQ(form().world().StepCount, 65);
    EXPECT_EQ(form().worldSeed(), 9u);
    EXPECT_EQ(form().SB_evapo->value(), 20);
    EXPECT_EQ(form().Lbl_evapo->text(), QStringLiteral("0.2"));
    EXPECT_TRUE(form().CB_diffuse->isChecked());
    EXPECT_EQ(form().Edit_anzAg->text(), QStringLiteral("200"));
    EXPECT_EQ(window->worldPath(), saved);
    steps(40);
    EXPECT_TRUE(snapshot() == unbroken);
}

TEST_F(SavedWorldWindow, WindowsWorldGoesOnInTheBatchRunner)
{
    form().newSetupWithSeed(5);
    form().SB_wiggle->setValue(60);
    steps(30);
    const QString path = folder.filePath(QStringLiteral("w.trelvane"));
    ASSERT_TRUE(window->saveWorldTo(path).isOk());

    BatchOptions options;
    options.loadPath = path.toStdString();
    options.steps = 25;
    options.statePath = folder.filePath(QStringLiteral("state")).toStdString();
    options.picturePath = folder.filePath(QStringLiteral("picture.png")).toStdString();
    std::ostringstream out, err;
    ASSERT_EQ(runBatch(options, out, err), 0) << err.str();
    steps(25);
    QFile state(QString::fromStdString(options.statePath));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_EQ(state.readAll().toStdString(), stateText(form().world()));
    EXPECT_EQ(
        rgbImageOf(QImage(QString::fromStdString(options.picturePath))), form().layers().picture());
}

TEST_F(SavedWorldWindow, BadFileLeavesTheWorldAsItWas)
{
    form().newSetupWithSeed(4);
    steps(10);
    const QString good = folder.filePath(QStringLiteral("good.trelvane"));
    ASSERT_TRUE(window->saveWorldTo(good).isOk());
    steps(3);
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString cut = folder.filePath(QStringLiteral("cut.trelvane"));
    QFile cutFile(cut);
    ASSERT_TRUE(cutFile.open(QIODevice::WriteOnly));
    cutFile.write(bytes.left(bytes.size() / 2));
    cutFile.close();

    const Snapshot before = snapshot();
    answer = cut;
    window->actionOpenWorld->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(cut + QStringLiteral("' is truncated")))
        << errors[0].toStdString();
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(window->worldPath(), good);
    EXPECT_EQ(form().worldSeed(), 4u);
    EXPECT_TRUE(form().isWorldModified());
}

TEST_F(SavedWorldWindow, WorldNamedOnTheCommandLineOpensOnceTheWindowShows)
{
    form().newSetupWithSeed(8);
    steps(12);
    const QString path = folder.filePath(QStringLiteral("start.trelvane"));
    ASSERT_TRUE(window->saveWorldTo(path).isOk());
    const std::string saved = stateText(form().world());

    window = newWindow();
    window->openAtStart(path);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->worldPath(), path);
    EXPECT_EQ(stateText(form().world()), saved);

    window = newWindow();
    const std::string fresh = stateText(form().world());
    window->openAtStart(folder.filePath(QStringLiteral("absent.trelvane")));
    QCoreApplication::processEvents();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("absent.trelvane"))) << errors[0].toStdString();
    EXPECT_EQ(stateText(form().world()), fresh) << "the new world of the start goes on";
    EXPECT_TRUE(window->worldPath().isEmpty());
}

TEST_F(SavedWorldWindow, FullDiskKeepsTheOldFile)
{
    form().newSetupWithSeed(2);
    const QString path = folder.filePath(QStringLiteral("w.trelvane"));
    ASSERT_TRUE(window->saveWorldTo(path).isOk());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray old = file.readAll();
    file.close();
    steps(20);

    // A file size limit fails the writes as a full disk does.
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit kept = limit;
    limit.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool isSaved = window->saveWorld();
    setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(isSaved);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("File too large"))) << errors[0].toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old);
    EXPECT_TRUE(form().isWorldModified());
}

TEST_F(SavedWorldWindow, ClosingAsksOnlyForASavedWorldThatRanOn)
{
    struct Scenario {
        const char *name;
        bool isSaved;
        bool isStepped;
        bool isNewSetupAfter;
        MainWindow::CloseChoice choice;
        bool isAsked;
        bool isClosed;
    };
    using Choice = MainWindow::CloseChoice;
    const Scenario scenarios[] = {
        { "never_saved", false, true, false, Choice::Cancel, false, true },
        { "saved_not_run_on", true, false, false, Choice::Cancel, false, true },
        { "saved_run_on_cancel", true, true, false, Choice::Cancel, true, false },
        { "saved_run_on_discard", true, true, false, Choice::Discard, true, true },
        { "saved_run_on_save", true, true, false, Choice::Save, true, true },
        { "new_setup_after_saving", true, true, true, Choice::Cancel, false, true },
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        window = newWindow();
        int asked = 0;
        window->setCloseAsker([&] {
            ++asked;
            return s.choice;
        });
        form().newSetupWithSeed(1);
        const QString path = folder.filePath(QString::fromLatin1(s.name));
        if (s.isSaved) {
            ASSERT_TRUE(window->saveWorldTo(path).isOk());
        }
        if (s.isNewSetupAfter)
            form().B_setupClick();
        if (s.isStepped)
            steps(7);
        window->close();
        EXPECT_EQ(asked, s.isAsked ? 1 : 0);
        EXPECT_EQ(window->isVisible(), !s.isClosed);
        if (s.choice == Choice::Save && s.isAsked) {
            BatchOptions options;
            options.loadPath = path.toStdString();
            options.steps = 0;
            std::ostringstream out, err;
            ASSERT_EQ(runBatch(options, out, err), 0) << err.str();
            EXPECT_EQ(out.str().substr(0, 16), "0 steps, seed 1,");
            Result<SavedWorld> reread = readWorldFile(path, PanelSize());
            ASSERT_TRUE(reread.isOk());
            EXPECT_EQ(reread.value().world.stepCount, 7);
        }
    }
}

} // namespace
