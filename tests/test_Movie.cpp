/*
 * Checks movies from the batch runner and from MovieWriter directly. Each frame of a batch movie
 * is compared with the still picture that a separate fresh run writes at the same step. WebP
 * frames must match exactly, and GIF frames must meet a palette rule. This relies on a run with
 * the same options and seed giving the same pictures every time. The writer tests feed hand-made
 * frames and check the decoded contents, the frame durations and that refused or unfinished movies
 * leave no file; movieFormatOf is checked on how it reads a path's extension.
 */
#include "BatchOptions.h"
#include "BatchRun.h"
#include "MovieDecoding.h"
#include "MovieFormat.h"
#include "MovieWriter.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The exit status and whatever runBatch wrote to its error stream.
struct BatchOutcome {
    int status;
    std::string errors;
};
BatchOutcome runBatchWith(const std::vector<std::string> &arguments)
{
    // A parse failure returns status 2 with the parser's message and runs nothing. Otherwise
    // runBatch's standard output is dropped.
    const Result<BatchOptions> options = parseBatchOptions(arguments);
    if (!options.isOk())
        return { 2, options.message() };
    std::ostringstream out, err;
    return { runBatch(options.value(), out, err), err.str() };
}

// Starts a fresh run of world for steps and writes its last picture to path. The picture is read
// back as RGB32 so its pixel values compare directly with decoded frames. Each call overwrites the
// same file.
QImage pictureAt(const std::vector<std::string> &world, int32_t steps, const std::string &path)
{
    std::vector<std::string> arguments = world;
    arguments.insert(arguments.end(), { "--steps", std::to_string(steps), "--picture", path });
    const BatchOutcome ran = runBatchWith(arguments);
    EXPECT_EQ(ran.status, 0) << ran.errors;
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

std::string pixelName(int x, int y)
{
    char name[32];
    std::snprintf(name, sizeof name, "(%d, %d)", x, y);
    return name;
}

// Where two pictures of one size differ, as "(x, y)" of the first such pixel, or "".
std::string firstDifference(const QImage &expected, const QImage &actual)
{
    // The size check comes first, so the loop never indexes actual beyond its bounds.
    if (expected.size() != actual.size())
        return "sizes differ";
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (expected.pixel(x, y) != actual.pixel(x, y))
                return pixelName(x, y);
        }
    }
    return "";
}

// A GIF keeps red, green, white, black and the agents' grey exact, and may move any other grey
// to a neighbouring grey level, but never to white.
std::string firstBeyondPaletteRule(const QImage &expected, const QImage &actual)
{
    if (expected.size() != actual.size())
        return "sizes differ";
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb e = expected.pixel(x, y);
            const QRgb a = actual.pixel(x, y);
            // Colour pixels and the greys 0, 128 and 255 must match exactly. A grey such as 100
            // may come back as grey 99, 100 or 101. A grey 254 may come back as 253 or 254, but
            // never 255.
            const bool isGrey = qRed(e) == qGreen(e) && qGreen(e) == qBlue(e);
            const bool isExactColour = !isGrey || qRed(e) == 0 || qRed(e) == 128 || qRed(e) == 255;
            const bool isNearGrey = qRed(a) == qGreen(a) && qGreen(a) == qBlue(a)
                && std::abs(qRed(a) - qRed(e)) <= 1 && qRed(a) != 255;
            if (e != a && (isExactColour || !isNearGrey))
                return pixelName(x, y);
        }
    }
    return "";
}

// The world options, the number of steps to run, and how many steps apart the frames are taken.
struct MovieCase {
    const char *name;
    std::vector<std::string> world; // the batch runner's options besides steps and outputs
    int32_t steps;
    int32_t every;
};
const MovieCase kMovieCases[] = {
    // Single-pixel cells, whose paintings wait between frames.
    { "cell_size_1", { "--seed", "3", "--cell-size", "1", "--agents", "400" }, 25, 10 },
    // Squares that overlap their neighbours.
    { "cell_size_3_diffusion",
        { "--seed", "4", "--cell-size", "3", "--diffuse", "--evaporation", "0.1" }, 30, 10 },
    { "cell_size_6", { "--seed", "5" }, 23, 7 },
    { "cell_size_6_diffusion", { "--seed", "6", "--diffuse", "--evaporation", "0.05" }, 20, 5 },
    { "cell_size_10_every_step", { "--seed", "7", "--cell-size", "10" }, 4, 1 },
    { "cell_size_10_diffusion_roulette",
        { "--seed", "8", "--cell-size", "10", "--diffuse", "--selection", "roulette" }, 12, 12 },
    // Fewer steps than a frame's worth: the setup and the last step.
    { "fewer_steps_than_every", { "--seed", "9" }, 3, 10 },
    // No step: the setup's picture alone.
    { "no_step", { "--seed", "10", "--cell-size", "3" }, 0, 10 },
};
void PrintTo(const MovieCase &c, std::ostream *os)
{
    *os << c.name;
}

class BatchMovie : public testing::TestWithParam<MovieCase> {
protected:
    // Frame n is the picture that --picture writes at step n * every, the setup's first and the
    // last step's last.
    std::vector<int32_t> frameSteps() const
    {
        // With steps 23 and every 7, the frames are 0, 7, 14, 21 and 23. With 20 and 5, the loop
        // stops below 20, so 20 is added only once. With steps 0, only 0 is listed.
        std::vector<int32_t> steps;
        for (int32_t step = 0; step < GetParam().steps; step += GetParam().every)
            steps.push_back(step);
        steps.push_back(GetParam().steps);
        return steps;
    }
    std::vector<QImage> movie(const std::string &name)
    {
        // A single run writes the movie. A name ending in anything other than .gif is decoded as
        // WebP.
        std::vector<std::string> arguments = GetParam().world;
        arguments.insert(arguments.end(),
            { "--steps", std::to_string(GetParam().steps), "--movie-every",
                std::to_string(GetParam().every), "--movie", at(name) });
        const BatchOutcome ran = runBatchWith(arguments);
        EXPECT_EQ(ran.status, 0) << ran.errors;
        return name.ends_with(".gif") ? decodeGifMovie(at(name)) : decodeWebpMovie(at(name));
    }
    std::string at(const std::string &name) const
    {
        return (fs::path(m_dir.path().toStdString()) / name).string();
    }

    // Each test instance gets its own folder, removed with its contents when the fixture is
    // destroyed.
    QTemporaryDir m_dir;
};

TEST_P(BatchMovie, WebpFramesAreThePicturesOfTheirSteps)
{
    const std::vector<QImage> frames = movie("run.webp");
    const std::vector<int32_t> steps = frameSteps();
    ASSERT_EQ(frames.size(), steps.size());
    for (size_t n = 0; n < steps.size(); ++n) {
        // Each frame is checked against a separate run from scratch, so the picture at a step must
        // not depend on having been taken during a longer run.
        const QImage picture = pictureAt(GetParam().world, steps[n], at("picture.png"));
        EXPECT_EQ(firstDifference(picture, frames[n]), "")
            << "frame " << n << ", step " << steps[n];
    }
}

TEST_P(BatchMovie, GifFramesFollowThePaletteRule)
{
    const std::vector<QImage> frames = movie("run.gif");
    const std::vector<int32_t> steps = frameSteps();
    ASSERT_EQ(frames.size(), steps.size());
    for (size_t n = 0; n < steps.size(); ++n) {
        const QImage picture = pictureAt(GetParam().world, steps[n], at("picture.png"));
        // GIF may shift greys by one level, so the palette rule replaces exact comparison.
        EXPECT_EQ(firstBeyondPaletteRule(picture, frames[n]), "")
            << "frame " << n << ", step " << steps[n];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchMovie, testing::ValuesIn(kMovieCases),
    [](const testing::TestParamInfo<MovieCase> &row) { return row.param.name; });

// A loaded world's movie starts where the world stands: with the picture it was saved with, then
// the steps of this run.
TEST(BatchMovieOfALoadedWorld, StartsWithTheSavedPicture)
{
    QTemporaryDir dir;
    const auto at = [&](const char *name) {
        return (fs::path(dir.path().toStdString()) / name).string();
    };
    const std::vector<std::string> world { "--seed", "12", "--cell-size", "4" };
    std::vector<std::string> save = world;
    // The saved world has run 6 steps.
    save.insert(save.end(), { "--steps", "6", "--save", at("w.trelvane") });
    ASSERT_EQ(runBatchWith(save).status, 0);
    // The loaded run counts on from the saved step 6: frames at 6, at 6 + 3 = 9, and at the last
    // step 6 + 4 = 10.
    const BatchOutcome ran = runBatchWith({ "--load", at("w.trelvane"), "--steps", "4",
        "--movie-every", "3", "--movie", at("loaded.webp") });
    ASSERT_EQ(ran.status, 0) << ran.errors;
    const std::vector<QImage> frames = decodeWebpMovie(at("loaded.webp"));
    const int32_t steps[] = { 6, 9, 10 };
    ASSERT_EQ(frames.size(), std::size(steps));
    // Each frame is compared with a fresh run of the same options for that many steps, so loading
    // and going on must equal running straight through.
    for (size_t n = 0; n < frames.size(); ++n)
        EXPECT_EQ(firstDifference(pictureAt(world, steps[n], at("picture.png")), frames[n]), "")
            << "frame " << n << ", step " << steps[n];
}

// Frames made by hand, of an odd size so that changes reach odd rows and columns and the edges,
// in colours that the GIF palette keeps exact.
class FrameSequence {
public:
    static constexpr int32_t kWidth = 7;
    static constexpr int32_t kHeight = 5;
    // Every pixel starts white.
    FrameSequence()
        : m_pixels(size_t(kWidth * kHeight * 3), 255)
    {
    }
    void set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b)
    {
        // The pixels are packed RGB, 3 bytes per pixel and 21 per row with no padding. For
        // example, (6, 4) starts at byte (4 * 7 + 6) * 3 = 102, the last of the 105.
        uint8_t *pixel = &m_pixels[size_t((y * kWidth + x) * 3)];
        pixel[0] = r;
        pixel[1] = g;
        pixel[2] = b;
    }
    // The fields passed are width, height, row length in bytes and the pixel buffer, matching the
    // {2, 2, 6, ...} and {4, 4, 12, ...} frames below.
    RgbFrame frame() const { return { kWidth, kHeight, size_t(kWidth) * 3, m_pixels.data() }; }
    QImage image() const
    {
        // A QImage built on a raw buffer wraps it without copying, while convertToFormat returns a
        // separate image. Each kept image therefore holds its frame even after m_pixels changes
        // again.
        return QImage(m_pixels.data(), kWidth, kHeight, kWidth * 3, QImage::Format_RGB888)
            .convertToFormat(QImage::Format_RGB32);
    }

private:
    std::vector<uint8_t> m_pixels;
};

using Change = void (*)(FrameSequence &);
// The changes are applied in order to one sequence, each on top of all before, so each frame
// differs from the previous one by that change alone. The first frame is the plain white start.
const std::pair<const char *, Change> kChanges[] = {
    { "nothing_changes", [](FrameSequence &) {} },
    { "last_pixel", [](FrameSequence &f) { f.set(6, 4, 0, 128, 0); } },
    { "odd_column_and_row", [](FrameSequence &f) { f.set(3, 1, 255, 0, 0); } },
    { "first_pixel", [](FrameSequence &f) { f.set(0, 0, 40, 40, 40); } },
    { "two_far_corners",
        [](FrameSequence &f) {
            f.set(1, 4, 0, 0, 0);
            f.set(5, 0, 128, 128, 128);
        } },
    { "everything",
        [](FrameSequence &f) {
            // Each pixel gets its own grey 10x + y + 2, from 2 at (0, 0) up to 66 at (6, 4).
            for (int32_t y = 0; y < FrameSequence::kHeight; ++y)
                for (int32_t x = 0; x < FrameSequence::kWidth; ++x)
                    f.set(x, y, uint8_t(10 * x + y + 2), uint8_t(10 * x + y + 2),
                        uint8_t(10 * x + y + 2));
        } },
};

TEST(MovieWriter, EveryFormatOfItsOwnDecodesToTheFramesGiven)
{
    QTemporaryDir dir;
    for (const MovieFormat format : { MovieFormat::WebP, MovieFormat::Gif }) {
        // The format's name serves as the file extension.
        const std::string path =
            dir.filePath(QString("hand.") + movieFormatName(format)).toStdString();
        Result<std::unique_ptr<MovieWriter>> opened =
            openMovie(path, { format, FrameSequence::kWidth, FrameSequence::kHeight, 30 });
        ASSERT_TRUE(opened.isOk()) << opened.message();
        const std::unique_ptr<MovieWriter> movie = opened.takeValue();
        FrameSequence sequence;
        std::vector<QImage> given;
        for (const auto &[name, change] : kChanges) {
            change(sequence);
            // A frame is added after each change, and the picture it should decode to is kept
            // alongside it.
            const Outcome added = movie->addFrame(sequence.frame());
            ASSERT_TRUE(added.isOk()) << name << ": " << added.message();
            given.push_back(sequence.image());
        }
        // The writer is finished and then committed before its file is decoded.
        ASSERT_TRUE(movie->finish().isOk());
        ASSERT_TRUE(movie->commit().isOk());
        const std::vector<QImage> decoded =
            format == MovieFormat::WebP ? decodeWebpMovie(path) : decodeGifMovie(path);
        ASSERT_EQ(decoded.size(), given.size()) << movieFormatName(format);
        for (size_t n = 0; n < given.size(); ++n)
            EXPECT_EQ(firstDifference(given[n], decoded[n]), "")
                << movieFormatName(format) << " after " << kChanges[n].first;
    }
}

TEST(MovieWriter, FrameTimesAddUpToTheFrameRate)
{
    QTemporaryDir dir;
    const std::string webp = dir.filePath("timed.webp").toStdString();
    const std::string gif = dir.filePath("timed.gif").toStdString();
    for (const auto &[path, format] :
        { std::pair { webp, MovieFormat::WebP }, std::pair { gif, MovieFormat::Gif } }) {
        Result<std::unique_ptr<MovieWriter>> opened = openMovie(path, { format, 2, 2, 30 });
        ASSERT_TRUE(opened.isOk()) << opened.message();
        std::unique_ptr<MovieWriter> movie = opened.takeValue();
        const uint8_t pixels[12] = {};
        // Sixty all-black 2 by 2 frames, 6 bytes per row.
        for (int n = 0; n < 60; ++n)
            ASSERT_TRUE(movie->addFrame({ 2, 2, 6, pixels }).isOk());
        ASSERT_TRUE(movie->finish().isOk());
        ASSERT_TRUE(movie->commit().isOk());
    }
    // Two seconds at 30 frames a second: 2000 ms and 200 hundredths, each frame 1/30 s rounded.
    const std::vector<int> milliseconds = webpFrameDurations(webp);
    ASSERT_EQ(milliseconds.size(), 60u);
    EXPECT_EQ(std::accumulate(milliseconds.begin(), milliseconds.end(), 0), 2000);
    // Since 1000 / 30 is about 33.3, sixty durations of 33 or 34 summing to 2000 must be forty 33s
    // and twenty 34s. For GIF, sixty delays of 3 or 4 summing to 200 must be forty 3s and twenty
    // 4s.
    for (const int duration : milliseconds)
        EXPECT_TRUE(duration == 33 || duration == 34) << duration;
    const std::vector<int> hundredths = gifFrameDelays(gif);
    ASSERT_EQ(hundredths.size(), 60u);
    EXPECT_EQ(std::accumulate(hundredths.begin(), hundredths.end(), 0), 200);
    for (const int delay : hundredths)
        EXPECT_TRUE(delay == 3 || delay == 4) << delay;
}

struct FormatCase {
    const char *name;
    const char *path;
    // The format expected from the path.
    std::optional<MovieFormat> format; // none: refused
};
const FormatCase kFormatCases[] = {
    { "webp", "run.webp", MovieFormat::WebP },
    { "gif_in_capitals", "dir.x/RUN.GIF", MovieFormat::Gif },
    { "mp4", "run.mp4", MovieFormat::Mp4 },
    { "webm", "/tmp/a.b.webm", MovieFormat::WebM },
    { "png", "run.png", std::nullopt },
    { "no_extension", "run", std::nullopt },
    { "extension_only_in_the_folder", "run.webp/movie", std::nullopt },
    { "hidden_file_named_like_a_format", ".webp", std::nullopt },
};
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}
class MovieFormatOf : public testing::TestWithParam<FormatCase> { };
TEST_P(MovieFormatOf, FollowsTheExtension)
{
    // The cases show the extension matched without regard to case. Dots in folder names are
    // ignored: only the file name's last extension counts. A name that is only ".webp", or a path
    // whose extension sits on a folder, is refused.
    const Result<MovieFormat> format = movieFormatOf(GetParam().path);
    ASSERT_EQ(format.isOk(), GetParam().format.has_value()) << format.message();
    if (format.isOk())
        EXPECT_EQ(format.value(), *GetParam().format);
    else
        EXPECT_NE(format.message().find(".webp, .gif, .mp4, .webm"), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(Cases, MovieFormatOf, testing::ValuesIn(kFormatCases),
    [](const testing::TestParamInfo<FormatCase> &row) { return row.param.name; });

// A folder's entries, to see that a refused or dropped movie leaves nothing behind.
std::vector<std::string> entriesOf(const QTemporaryDir &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir.path().toStdString()))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(MovieWriter, RefusalsAndDroppedMoviesLeaveNoFile)
{
    QTemporaryDir dir;
    // Every movie opened here is 4 by 4 at 30 frames a second, in the temporary folder.
    const auto open = [&](const std::string &name, MovieFormat format) {
        return openMovie(
            dir.filePath(QString::fromStdString(name)).toStdString(), { format, 4, 4, 30 });
    };
    // A missing folder is refused when the movie is opened, and the message names the path.
    const Result<std::unique_ptr<MovieWriter>> unwritable =
        open("no/such/folder/m.webp", MovieFormat::WebP);
    ASSERT_FALSE(unwritable.isOk());
    EXPECT_NE(unwritable.message().find("no/such/folder/m.webp"), std::string::npos);

    {
        // Without ffmpeg on PATH, MP4 is refused at once, naming the package to install.
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // PATH points at the empty temporary folder, so no ffmpeg can be found. PATH is restored
        // before any ASSERT, because a failing ASSERT returns from the test and would otherwise
        // leave PATH changed.
        setenv("PATH", dir.path().toStdString().c_str(), 1);
        const Result<std::unique_ptr<MovieWriter>> withoutFfmpeg = open("m.mp4", MovieFormat::Mp4);
        setenv("PATH", path.c_str(), 1);
        ASSERT_FALSE(withoutFfmpeg.isOk());
        EXPECT_NE(withoutFfmpeg.message().find("Debian package ffmpeg"), std::string::npos)
            << withoutFfmpeg.message();
    }
    {
        // A movie that is never finished, or finished without a frame, leaves nothing.
        Result<std::unique_ptr<MovieWriter>> dropped = open("dropped.gif", MovieFormat::Gif);
        ASSERT_TRUE(dropped.isOk());
        const uint8_t pixels[48] = {};
        ASSERT_TRUE(dropped.value()->addFrame({ 4, 4, 12, pixels }).isOk());
        Result<std::unique_ptr<MovieWriter>> empty = open("empty.webp", MovieFormat::WebP);
        ASSERT_TRUE(empty.isOk());
        // Finishing with no frame fails.
        EXPECT_FALSE(empty.value()->finish().isOk());
        // A frame of 3 by 4 is refused by a 4 by 4 movie.
        EXPECT_FALSE(empty.value()->addFrame({ 3, 4, 9, pixels }).isOk())
            << "a frame of another size";
    }
    // Both writers of the inner block are destroyed by now, so the folder must hold nothing from
    // any of the refused or dropped movies.
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>());
}

} // namespace
