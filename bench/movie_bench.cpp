/*
 * Measures how fast the default world's pictures can be encoded into movies in each format, and
 * how large each encoded frame is. It builds 60 pictures once from a seeded world: after 300
 * warm-up steps, it takes one picture at the end of every 10 steps. Each registered benchmark
 * passes its format to encodeFrames. Each iteration of encodeFrames writes all 60 frames into a
 * fresh movie inside a temporary folder, which is removed when the benchmark ends.
 */
#include "MovieWriter.h"
#include "PictureFrame.h"
#include "TestWorld.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The cost of a movie frame: the default world's pictures, every 10th step once its trails have
// formed, encoded in each format (WebP at each effort level), against the 10 steps a frame shows.
namespace {

std::vector<RgbImage> defaultWorldPictures(int32_t count)
{
    // The fixed seed gives every format the same pictures on every run.
    auto scenario = std::make_unique<TestWorld>(12345);
    scenario->world.Setup();
    for (int i = 0; i < 300; ++i)
        scenario->world.DoStep(StepPicture::Hidden);
    std::vector<RgbImage> pictures;
    for (int32_t frame = 0; frame < count; ++frame) {
        // Only the tenth step of each frame is shown, so the picture taken next shows the world
        // after that step.
        for (int i = 0; i < 10; ++i)
            scenario->world.DoStep(i == 9 ? StepPicture::Shown : StepPicture::Hidden);
        pictures.push_back(scenario->layers.picture());
    }
    return pictures;
}

// A folder of its own for the movies, removed with everything in it on every way out.
struct TemporaryFolder {
    TemporaryFolder()
    {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer of a mutable
        // std::string is passed.
        std::string name = (std::filesystem::temp_directory_path() / "movie_benchXXXXXX").string();
        // On failure, path stays empty: the caller skips the benchmark and the destructor removes
        // nothing.
        if (::mkdtemp(name.data()))
            path = name;
    }
    ~TemporaryFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    // Copying is deleted so that exactly one object removes the folder.
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    std::string path;
};

void encodeFrames(benchmark::State &state, MovieFormat format)
{
    // Built on the first call and then shared by every format and every effort level.
    static const std::vector<RgbImage> pictures = defaultWorldPictures(60);
    const TemporaryFolder dir;
    if (dir.path.empty()) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::string path =
        (std::filesystem::path(dir.path) / (std::string("bench.") + movieFormatName(format)))
            .string();
    MovieSettings settings { format, pictures[0].width(), pictures[0].height(), 30 };
    // Comes from the benchmark's Arg; formats other than WebP register only Arg(0).
    settings.webpEffort = int32_t(state.range(0));
    int64_t frames = 0;
    uintmax_t bytes = 0;
    for (auto _ : state) {
        // Opened anew in each iteration at the same path, so each movie replaces the previous one.
        Result<std::unique_ptr<MovieWriter>> opened = openMovie(path, settings);
        if (!opened.isOk()) {
            state.SkipWithError(opened.message().c_str());
            return;
        }
        const std::unique_ptr<MovieWriter> movie = opened.takeValue();
        for (const RgbImage &picture : pictures)
            benchmark::DoNotOptimize(movie->addFrame(PictureFrame(picture).frame()).isOk());
        // commit is reached only when finish succeeded.
        if (!movie->finish().isOk() || !movie->commit().isOk()) {
            state.SkipWithError("the movie could not be written");
            return;
        }
        // Keeps only the size of the last movie written.
        bytes = std::filesystem::file_size(path);
        frames += int64_t(pictures.size());
    }
    // kIsRate divides the frame total by the elapsed time, for example 600 frames in 2 s gives 300
    // frames/s.
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    // For example, 600,000 bytes over 60 pictures gives 10 KB per frame.
    state.counters["KB/frame"] = double(bytes) / 1000.0 / double(pictures.size());
}

void webp(benchmark::State &state)
{
    encodeFrames(state, MovieFormat::WebP);
}
void gif(benchmark::State &state)
{
    encodeFrames(state, MovieFormat::Gif);
}
void mp4(benchmark::State &state)
{
    encodeFrames(state, MovieFormat::Mp4);
}
void webm(benchmark::State &state)
{
    encodeFrames(state, MovieFormat::WebM);
}

} // namespace

// Effort 9 takes minutes for a few frames and is left out.
BENCHMARK(webp)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(6)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(gif)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mp4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(webm)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
