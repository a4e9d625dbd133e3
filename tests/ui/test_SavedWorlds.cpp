// Saved worlds in the window: a world saved and opened again goes on exactly, in the window and
// in the batch runner; a bad file changes nothing; closing offers to save a world that ran on.
#include "BatchOptions.h"
#include "BatchRun.h"
#include "MainWindow.h"
#include "QtPicture.h"
#include "TForm1.h"
#include "TRChart.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Holds one main window whose errors are collected and whose file dialog answers with answer;
// newWindow can replace the window inside a test, for example to open a world under another
// locale.
class SavedWorldWindow : public testing::Test {
protected:
    void SetUp() override { window = newWindow(); }
    // Every window built here reports into the same errors list and reads answer at the moment it
    // asks, so answer must be set before the action that opens the dialog.
    std::unique_ptr<MainWindow> newWindow()
    {
        auto created = std::make_unique<MainWindow>();
        created->form().setErrorReporter([this](const QString &text) { errors.push_back(text); });
        created->setPathAsker([this](const QString &, const QString &, bool) { return answer; });
        created->show();
        // Made the active window so that key shortcuts such as Ctrl+S reach it.
        QApplication::setActiveWindow(created.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(created.get()));
        // A window whose timer is running is stopped, so that the only steps taken are those a
        // test asks for.
        if (created->form().Timer1->isActive())
            created->form().B_stopClick();
        return created;
    }
    // Sends the shortcut as key presses, so that the menu's shortcut is exercised rather than the
    // slot behind it.
    void press(QKeyCombination keys)
    {
        QTest::keyClick(window.get(), keys.key(), keys.keyboardModifiers());
    }
    TForm1 &form() { return window->form(); }
    // Calls the one-step handler directly, count times, without going through the event loop.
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
    // Two snapshots are equal only if the state text, the composed picture, the chart's item
    // count, the count history and the step read-out all match.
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
    // Seed 9, evaporation 0.2 and diffusion on, so the opened world must bring back non-default
    // controls.
    form().newSetupWithSeed(9);
    form().SB_evapo->setValue(20);
    form().CB_diffuse->setChecked(true);
    steps(60);
    // A painted stroke is part of the world.
    form().ZeichenPanelMouseDown(Qt::LeftButton, {}, 0, 0);
    // x runs 100, 103, ..., 157: twenty move events along row 120.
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
    // The reference: 65 steps before the save, then 40 more run straight through.
    const Snapshot unbroken = snapshot();

    // Every control and the world are changed before opening, so the checks below show what the
    // file restores, not what was left over.
    form().SB_evapo->setValue(70);
    form().CB_diffuse->setChecked(false);
    form().Edit_anzAg->setText(QStringLiteral("17"));
    form().newSetupWithSeed(1);
    answer = saved;
    press(Qt::CTRL | Qt::Key_O);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    // 60 + 5 steps were taken before the save; the 40 after it are not in the file.
    EXPECT_EQ(form().world().StepCount, 65);
    EXPECT_EQ(form().worldSeed(), 9u);
    EXPECT_EQ(form().SB_evapo->value(), 20);
    EXPECT_EQ(form().Lbl_evapo->text(), QStringLiteral("0.2"));
    EXPECT_TRUE(form().CB_diffuse->isChecked());
    // The agent field comes back as the saved world's 200, not the typed 17.
    EXPECT_EQ(form().Edit_anzAg->text(), QStringLiteral("200"));
    EXPECT_EQ(window->worldPath(), saved);
    steps(40);
    // After 40 more steps, the reopened world must match the unbroken run in every part of the
    // snapshot.
    EXPECT_TRUE(snapshot() == unbroken);
}

// The batch runner's options and the window's controls for the same parameters, none of them
// the default.
const std::vector<std::string> kOtherParameters = { "--cell-size", "5", "--agents", "150",
    "--knows-center", "--angle", "60", "--wiggle", "10", "--strength", "80", "--evaporation",
    "0.25", "--sniff", "30", "--visibility", "40", "--selection", "roulette", "--diffuse" };
// Sets through the controls the same values as kOtherParameters; bar position 25 is the
// evaporation rate 0.25.
void setOtherParameters(TForm1 &form)
{
    form.Edit_size->setText(QStringLiteral("5"));
    form.Edit_anzAg->setText(QStringLiteral("150"));
    form.CB_mCent->setChecked(true);
    form.TrB_thresh->setValue(60);
    form.SB_wiggle->setValue(10);
    form.SB_strenght->setValue(80);
    form.SB_evapo->setValue(25);
    form.SB_sniff->setValue(30);
    form.SB_visible->setValue(40);
    form.rb_rulette->setChecked(true);
    form.CB_diffuse->setChecked(true);
}

// Parses and runs the batch options with its output kept in memory; a parse failure or a non-zero
// status is recorded as a failed expectation, and err is printed with it.
int runBatchWith(std::vector<std::string> arguments)
{
    const Result<BatchOptions> options = parseBatchOptions(arguments);
    EXPECT_TRUE(options.isOk()) << options.message();
    std::ostringstream out, err;
    const int status = runBatch(options.value(), out, err);
    EXPECT_EQ(status, 0) << err.str();
    return status;
}

// Reads the whole file as bytes; an open failure is recorded with the path.
std::string fileText(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// One parameter record for both programs: whichever saved the world, the other runs on with its
// parameters exactly, and saving it again keeps them.
TEST_F(SavedWorldWindow, WindowsWorldGoesOnInTheBatchRunner)
{
    // The parameters are set before newSetupWithSeed so that the setup fields apply to the new
    // world.
    setOtherParameters(form());
    form().newSetupWithSeed(5);
    steps(30);
    const QString path = folder.filePath(QStringLiteral("w.trelvane"));
    // Saved at step 30: the batch runner then runs 25 steps from the file while the window runs 25
    // of its own, and their state text and picture must agree.
    ASSERT_TRUE(window->saveWorldTo(path).isOk());

    const std::string state = folder.filePath(QStringLiteral("state")).toStdString();
    const std::string picture = folder.filePath(QStringLiteral("picture.png")).toStdString();
    runBatchWith(
        { "--load", path.toStdString(), "--steps", "25", "--state", state, "--picture", picture });
    steps(25);
    EXPECT_EQ(fileText(QString::fromStdString(state)), stateText(form().world()));
    // The batch picture passes through PNG and is compared pixel for pixel with the window's.
    EXPECT_EQ(rgbImageOf(QImage(QString::fromStdString(picture))), form().layers().picture());
}

TEST_F(SavedWorldWindow, BatchRunnersWorldGoesOnInTheWindowWithItsParameters)
{
    const std::string path = folder.filePath(QStringLiteral("batch.trelvane")).toStdString();
    std::vector<std::string> arguments = kOtherParameters;
    // The batch world uses seed 6, runs 40 steps with the non-default parameters and is saved.
    for (const char *more : { "--seed", "6", "--steps", "40", "--save", path.c_str() })
        arguments.emplace_back(more);
    runBatchWith(arguments);

    ASSERT_TRUE(window->openWorldFrom(QString::fromStdString(path)).isOk());
    // Each control shows the batch value, and the evaporation and sniff labels were written as
    // their bars changed.
    EXPECT_EQ(form().TrB_thresh->value(), 60);
    EXPECT_EQ(form().SB_evapo->value(), 25);
    EXPECT_EQ(form().Lbl_evapo->text(), QStringLiteral("0.25"));
    EXPECT_EQ(form().Lbl_sniff->text(), QStringLiteral("30"));
    EXPECT_TRUE(form().rb_rulette->isChecked());
    EXPECT_FALSE(form().rb_hill->isChecked());
    EXPECT_TRUE(form().CB_diffuse->isChecked());
    EXPECT_TRUE(form().CB_mCent->isChecked());
    EXPECT_EQ(form().Edit_anzAg->text(), QStringLiteral("150"));
    EXPECT_EQ(form().Edit_size->text(), QStringLiteral("5"));
    steps(30);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();

    const std::string state = folder.filePath(QStringLiteral("state")).toStdString();
    const std::string picture = folder.filePath(QStringLiteral("picture.png")).toStdString();
    // The window has run 30 steps from the opened world; the batch runner runs the same 30 from
    // the file, and both must agree.
    runBatchWith({ "--load", path, "--steps", "30", "--state", state, "--picture", picture });
    EXPECT_EQ(fileText(QString::fromStdString(state)), stateText(form().world()));
    EXPECT_EQ(rgbImageOf(QImage(QString::fromStdString(picture))), form().layers().picture());

    // Saved from the window, the world keeps the parameters it came with.
    const Result<SavedWorld> loaded = readWorldFile(path, PanelSize());
    ASSERT_TRUE(window->saveWorldTo(QString::fromStdString(path)).isOk());
    const Result<SavedWorld> resaved = readWorldFile(path, PanelSize());
    ASSERT_TRUE(loaded.isOk() && resaved.isOk());
    EXPECT_TRUE(resaved.value().parameters == loaded.value().parameters);
    // The roulette selection is stored as 1, as rb_rulette was checked.
    EXPECT_EQ(resaved.value().parameters.selectionMode, 1);
}

// The window writes its read-outs in the user's number format and reads them back so; the file
// keeps numbers in one form, so that a world saved under one locale runs on under another.
TEST_F(SavedWorldWindow, WorldRunsOnUnderAnotherLocale)
{
    // Each case saves under one default locale and opens under another, with the rate text
    // expected under the second.
    struct Case {
        const char *name;
        QLocale savedUnder;
        QLocale openedUnder;
        QString rateShown;
    };
    const Case cases[] = {
        { "german_to_c", QLocale(QLocale::German, QLocale::Germany), QLocale::c(), "0.25" },
        { "c_to_german", QLocale::c(), QLocale(QLocale::German, QLocale::Germany), "0,25" },
    };
    // The default locale at entry, restored after the loop.
    const QLocale original;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLocale::setDefault(c.savedUnder);
        // The window is built after the locale is set, so that it writes its labels in that
        // locale.
        window = newWindow();
        form().newSetupWithSeed(3);
        form().SB_evapo->setValue(25);
        steps(20);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        // Saved at step 20; 20 more steps give the reference.
        ASSERT_TRUE(window->saveWorldTo(path).isOk());
        steps(20);
        const Snapshot unbroken = snapshot();

        QLocale::setDefault(c.openedUnder);
        // Replacing the window drops the one that saved; the new one starts from its own fresh
        // world until the file opens.
        window = newWindow();
        ASSERT_TRUE(window->openWorldFrom(path).isOk());
        EXPECT_EQ(form().Lbl_evapo->text(), c.rateShown);
        steps(20);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
        EXPECT_TRUE(snapshot() == unbroken);

        // Packed after a header of 40 bytes, before a checksum of 32.
        const QByteArray bytes = QByteArray::fromStdString(fileText(path));
        // 72 is the 40-byte header plus the 32-byte checksum; the part between them, uncompressed,
        // must hold the rate with a point and never a comma, whichever locale wrote it.
        const QByteArray contents = qUncompress(bytes.mid(40, bytes.size() - 72));
        EXPECT_TRUE(contents.contains("0.25"));
        EXPECT_FALSE(contents.contains("0,25"));
        // Cleared so that the next case starts with no messages.
        errors.clear();
    }
    QLocale::setDefault(original);
}

TEST_F(SavedWorldWindow, BadFileLeavesTheWorldAsItWas)
{
    form().newSetupWithSeed(4);
    steps(10);
    const QString good = folder.filePath(QStringLiteral("good.trelvane"));
    ASSERT_TRUE(window->saveWorldTo(good).isOk());
    // Three steps after the save leave the world modified, a state that every failed open must
    // keep.
    steps(3);
    const QByteArray bytes = QByteArray::fromStdString(fileText(good));
    const QString cut = folder.filePath(QStringLiteral("cut.trelvane"));
    QFile cutFile(cut);
    ASSERT_TRUE(cutFile.open(QIODevice::WriteOnly));
    // Writes only the first half of the good file, so it is cut short.
    cutFile.write(bytes.left(bytes.size() / 2));
    cutFile.close();
    // Not files at all: a FIFO would block the window for good, a device fill its memory.
    const QString fifo = folder.filePath(QStringLiteral("fifo.trelvane"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString subfolder = folder.filePath(QStringLiteral("folder.trelvane"));
    ASSERT_TRUE(QDir().mkdir(subfolder));

    const struct {
        QString path;
        QString reason;
    } cases[] = {
        { cut, QStringLiteral("' is truncated") },
        { fifo, QStringLiteral("' is not a regular file") },
        { QStringLiteral("/dev/zero"), QStringLiteral("' is not a regular file") },
        { subfolder, QStringLiteral("' is a folder, not a file") },
    };
    // Taken once, before the loop; every failed open must leave each part of it unchanged.
    const Snapshot before = snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        errors.clear();
        answer = c.path;
        window->actionOpenWorld->trigger();
        ASSERT_EQ(errors.size(), 1);
        // The message names the path followed directly by the reason.
        EXPECT_TRUE(errors[0].contains(c.path + c.reason)) << errors[0].toStdString();
        EXPECT_TRUE(snapshot() == before);
        // The path, seed and modified flag stay those of the world saved to good.
        EXPECT_EQ(window->worldPath(), good);
        EXPECT_EQ(form().worldSeed(), 4u);
        EXPECT_TRUE(form().isWorldModified());
    }
}

// The title names the world's file before the form's own caption, as a document window does;
// a world without a file shows the caption alone.
TEST_F(SavedWorldWindow, TitleNamesTheWorldsFile)
{
    // The caption shown while the world has no file.
    const QString caption = QStringLiteral("Trelvane 02");
    EXPECT_EQ(window->windowTitle(), caption);
    const QString first = folder.filePath(QStringLiteral("first.trelvane"));
    const QString second = folder.filePath(QStringLiteral("second.trelvane"));
    ASSERT_TRUE(window->saveWorldTo(first).isOk());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("first.trelvane - Trelvane 02"));
    ASSERT_TRUE(window->saveWorldTo(second).isOk());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("second.trelvane - Trelvane 02"));
    // Opening a file names it in the title, just as saving does.
    ASSERT_TRUE(window->openWorldFrom(first).isOk());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("first.trelvane - Trelvane 02"));
    EXPECT_FALSE(window->openWorldFrom(folder.filePath(QStringLiteral("none.trelvane"))).isOk());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("first.trelvane - Trelvane 02"))
        << "a file that did not open changes nothing";
    // A new setup leaves the file behind, so the title goes back to the caption alone.
    form().B_setupClick();
    EXPECT_EQ(window->windowTitle(), caption);
}

TEST_F(SavedWorldWindow, WorldNamedOnTheCommandLineOpensOnceTheWindowShows)
{
    form().newSetupWithSeed(8);
    steps(12);
    const QString path = folder.filePath(QStringLiteral("start.trelvane"));
    ASSERT_TRUE(window->saveWorldTo(path).isOk());
    const std::string saved = stateText(form().world());

    window = newWindow();
    // Checked after processEvents, once the window's queued events have run.
    window->openAtStart(path);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->worldPath(), path);
    EXPECT_EQ(stateText(form().world()), saved);

    window = newWindow();
    // The fresh world's state before the failed open, to show it goes on unchanged.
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
    // Twenty steps make the world differ from the file, so a save that went through would change
    // the file's bytes.
    steps(20);

    // A file size limit fails the writes as a full disk does.
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit kept = limit;
    // With a limit of 4096 bytes, a save of this world fails part way.
    limit.rlim_cur = 4096;
    // SIGXFSZ would end the process when a write passes the limit; while it is ignored, the write
    // fails with EFBIG instead, reported as "File too large".
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool isSaved = window->saveWorld();
    // The limit and the signal handler are restored before any check, so a failed expectation
    // cannot leave them in place.
    setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(isSaved);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("File too large"))) << errors[0].toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old bytes are intact, so the failed save did not write over the file in place.
    EXPECT_EQ(file.readAll(), old);
    // The world is still modified, since nothing was saved.
    EXPECT_TRUE(form().isWorldModified());
}

TEST_F(SavedWorldWindow, ClosingAsksOnlyForASavedWorldThatRanOn)
{
    // One close situation per row: whether a file was saved, whether steps follow, whether a new
    // setup comes after the save, the asker's answer, and whether asking and closing are expected.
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
    // The table gives four rows that ask, each a saved world that ran on after its save. The rows
    // that close without asking are a world never saved, a saved world that did not run on, and a
    // new setup after the save.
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
        // Counts how often the window asks and answers with the row's choice.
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
        // Only Cancel keeps the window visible.
        EXPECT_EQ(window->isVisible(), !s.isClosed);
        // After Save, the file must hold the 7 steps taken since the first save; the batch runner
        // loads it and runs zero more steps.
        if (s.choice == Choice::Save && s.isAsked) {
            BatchOptions options;
            options.loadPath = path.toStdString();
            options.steps = 0;
            std::ostringstream out, err;
            ASSERT_EQ(runBatch(options, out, err), 0) << err.str();
            // The batch summary starts with the step count and seed 1.
            EXPECT_EQ(out.str().substr(0, 16), "0 steps, seed 1,");
            Result<SavedWorld> reread = readWorldFile(path.toStdString(), PanelSize());
            ASSERT_TRUE(reread.isOk());
            EXPECT_EQ(reread.value().world.stepCount, 7);
        }
    }
}

} // namespace
