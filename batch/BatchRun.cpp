#include "BatchRun.h"

#include "ArenaFile.h"
#include "MovieWriter.h"
#include "OutputFile.h"
#include "PictureFrame.h"
#include "PngFile.h"
#include "TrailMeasures.h"
#include "WorldRun.h"
#include "WorldState.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string_view>

std::string layoutText(const World &world)
{
    const auto cellText = [](GridPosition cell) {
        return std::to_string(cell.column) + ' ' + std::to_string(cell.row) + '\n';
    };
    std::string text;
    // An arena lists its homes in order and its goal cells, since it has no one center.
    const bool isArena = world.arena().has_value();
    for (const GridPosition site : isArena ? world.layout().homes : homeSites(world))
        text += "site " + cellText(site);
    if (!isArena)
        text += "center " + cellText(world.centerCell());
    for (int32_t row = 0; row < world.GridRows; ++row) {
        for (int32_t column = 0; column < world.GridCols; ++column) {
            if (world.cell(column, row).IsCenter)
                text += (isArena ? "goal_cell " : "center_cell ") + cellText({ column, row });
        }
    }
    const LayoutMeasures layout = layoutMeasuresOf(world);
    text += "star_length " + std::to_string(layout.starLength) + '\n';
    text += "tree_length " + std::to_string(layout.treeLength) + '\n';
    text += "sites_joined_at_setup " + std::to_string(layout.sitesJoinedAtSetup) + '\n';
    return text;
}

namespace {

// Every output is checked and its temporary file created before the run, so that a path that
// cannot be written fails at once, before any work; nothing is left behind on failure.
std::optional<std::vector<OutputFile>> openOutputs(const BatchOptions &options, std::ostream &err)
{
    std::vector<OutputFile> files;
    for (const auto &[option, path] : { std::pair { "--counts", &options.countsPath },
             std::pair { "--state", &options.statePath },
             std::pair { "--picture", &options.picturePath },
             std::pair { "--save", &options.savePath },
             std::pair { "--measures", &options.measuresPath },
             std::pair { "--layout", &options.layoutPath },
             std::pair { "--trips", &options.tripsPath },
             std::pair { "--movie", &options.moviePath } }) {
        if (!path->empty())
            files.emplace_back(option, *path);
    }
    Outcome opened = checkOutputPaths(files);
    // The movie is checked with the others but written by its encoder.
    if (!options.moviePath.empty())
        files.pop_back();
    for (auto file = files.begin(); file != files.end() && opened.isOk(); ++file)
        opened = file->open();
    if (!opened.isOk()) {
        err << "trelvane-batch: " << opened.message() << "\n";
        return std::nullopt;
    }
    return files;
}

OutputFile *fileFor(std::vector<OutputFile> &files, const std::string &option)
{
    for (OutputFile &file : files) {
        if (file.option() == option)
            return &file;
    }
    return nullptr;
}

// One row of the counts file, "step,count\n". The row keeps its capacity from step to step and
// the numbers' own strings are short enough to need no heap, so a step allocates nothing.
std::string_view countsRow(int64_t step, int32_t count, std::string &row)
{
    row.clear();
    row.append(std::to_string(step)).append(1, ',').append(std::to_string(count)).append(1, '\n');
    return row;
}

std::unique_ptr<MovieWriter> openMovieFor(
    const BatchOptions &options, PanelSize panel, std::ostream &err)
{
    Result<std::unique_ptr<MovieWriter>> opened = openMovie(options.moviePath,
        { movieFormatOf(options.moviePath).value(), panel.width, panel.height,
            options.movieFramesPerSecond });
    if (!opened.isOk()) {
        err << "trelvane-batch: --movie: " << opened.message() << "\n";
        return nullptr;
    }
    return opened.takeValue();
}

Outcome addFrame(WorldRun &run, MovieWriter &movie)
{
    const PictureFrame picture(run.layers().picture());
    if (const Outcome added = movie.addFrame(picture.frame()); !added.isOk())
        return Outcome::failure("--movie: " + added.message());
    return Outcome::ok();
}

// Where each step's outputs go: the rows of the counts and of the measures, and the movie's frames.
struct StepOutputs {
    OutputFile *counts = nullptr;
    OutputFile *measures = nullptr;
    int32_t measureEvery = 1;
    std::optional<int32_t> trailThreshold; // none: the visibility threshold
    const StopCondition *stopWhen = nullptr;
    MovieWriter *movie = nullptr;
    int32_t movieEvery = 0;
    const std::atomic<bool> *isStopping = nullptr;
};

// Where the steps ended: the run's count of steps, and the step where the stop condition held.
struct StepsRun {
    int32_t steps = 0;
    std::optional<int64_t> stoppedAt;
};

// Runs the steps; each step's rows go to the files as the step ends, and each movie frame to the
// encoder as its step is drawn, so memory stays the same however many steps. Stops at the first
// write that fails, when told to stop, or after the step where the stop condition holds, which is
// then the last step in every output.
Outcome runSteps(
    WorldRun &run, int32_t steps, const StepOutputs &outputs, bool isPictureWritten, StepsRun &ran)
{
    if (outputs.counts) {
        if (Outcome written = outputs.counts->write("step,count\n"); !written.isOk())
            return written;
    }
    if (outputs.measures) {
        if (Outcome written =
                outputs.measures->write(measuresHeader(run.world().layout().regionNames));
            !written.isOk())
            return written;
    }
    std::string row;
    row.reserve(32);
    NetworkMeasurer network;
    const StopCondition *const stop =
        outputs.stopWhen && !outputs.stopWhen->isEmpty() ? outputs.stopWhen : nullptr;
    // Steps are recorded by their number since the setup, so that a run that goes on from a
    // saved world records the same steps as one that never stopped.
    const int64_t lastStep = run.world().StepCount + steps - 1;
    const auto isMeasured = [&](int64_t stepCount) {
        return outputs.measures
            && ((stepCount + 1) % outputs.measureEvery == 0 || stepCount == lastStep);
    };
    // A measured step tallies its trail cells and mark total in its own passes; the others skip
    // that work, unless the stop condition reads them at every step.
    const bool isEveryStepTallied = stop && stop->needsMarks();
    run.world().setMarksTallied(isEveryStepTallied || isMeasured(run.world().StepCount));
    int32_t step = 0;
    const int32_t every = outputs.movie ? outputs.movieEvery : 0;
    // The movie's first frame is the world as it stands before the first step.
    if (outputs.movie) {
        if (Outcome added = addFrame(run, *outputs.movie); !added.isOk())
            return added;
    }
    // Which step is the last is known only once the condition holds, so with a stop condition a
    // picture that may be written is drawn at every step.
    const bool isPictureKept = isPictureWritten || outputs.movie;
    const Outcome stepped = run.run(
        steps, isPictureKept,
        [&](int64_t stepCount, int32_t count) {
            if (outputs.isStopping && outputs.isStopping->load(std::memory_order_relaxed))
                return Outcome::failure("interrupted");
            Outcome written = Outcome::ok();
            if (outputs.counts)
                written = outputs.counts->write(countsRow(stepCount, count, row));
            std::optional<TrailMeasures> measured;
            bool isStopStep = false;
            if (stop) {
                measured = measureWorld(run.world(), stop->needsNetwork() ? &network : nullptr,
                    outputs.trailThreshold, stop->needsMarks());
                isStopStep = stop->holds(*measured);
            }
            if (written.isOk() && (isMeasured(stepCount) || (isStopStep && outputs.measures))) {
                if (!measured || !stop->needsNetwork() || !stop->needsMarks())
                    measured = measureWorld(run.world(), &network, outputs.trailThreshold);
                written = outputs.measures->write(measuresRow(*measured));
                run.world().restartEventInterval();
            }
            run.world().setMarksTallied(isEveryStepTallied || isMeasured(stepCount + 1));
            if (written.isOk() && outputs.movie
                && (WorldRun::isEveryShown(step, every) || step + 1 == steps || isStopStep))
                written = addFrame(run, *outputs.movie);
            ++step;
            if (isStopStep) {
                ran.stoppedAt = stepCount;
                run.stopAfterThisStep();
            }
            return written;
        },
        stop && isPictureKept ? 1 : every);
    ran.steps = step;
    return stepped;
}

// The trips file: each home site's cell and the home arrivals of its agents over the run, a row
// for each home of an arena.
std::string tripsText(const World &world)
{
    std::string text = "site,column,row,trips\n";
    // An arena's homes in its order, each home once for every time it is listed.
    const std::vector<GridPosition> sites = world.arena() ? world.layout().homes : homeSites(world);
    for (size_t site = 0; site < sites.size(); ++site) {
        text += std::to_string(site) + ',' + std::to_string(sites[site].column) + ','
            + std::to_string(sites[site].row) + ',' + std::to_string(world.siteTrips()[site])
            + '\n';
    }
    return text;
}

Outcome writePicture(const RgbImage &picture, OutputFile &file)
{
    const Result<std::string> png = encodePng(picture);
    if (!png.isOk())
        return Outcome::failure(file.option() + ": " + png.message());
    return file.write(png.value());
}

} // namespace

int runBatch(const BatchOptions &options, std::ostream &out, std::ostream &err,
    const std::atomic<bool> *isStopping)
{
    std::optional<std::vector<OutputFile>> files = openOutputs(options, err);
    if (!files)
        return 2;
    OutputFile *countsFile = fileFor(*files, "--counts");
    OutputFile *stateFile = fileFor(*files, "--state");
    OutputFile *pictureFile = fileFor(*files, "--picture");
    const auto fail = [&](const std::string &message) {
        err << "trelvane-batch: " << message << "\n";
        return 2; // the temporary files go with `files`
    };

    OutputFile *saveFile = fileFor(*files, "--save");
    // A saved world keeps its picture, which must then be that of its last step; without a
    // picture or a saved world, nobody will ever see one.
    const bool isPictureWritten = pictureFile != nullptr || saveFile != nullptr;
    const bool isPictureSeen = isPictureWritten || !options.moviePath.empty();
    const Pictures pictures = isPictureSeen ? Pictures::MayBeSeen : Pictures::NeverSeen;
    // The world's source, read before the movie starts, since an arena's world has a drawing
    // area of its own size.
    std::optional<SavedWorld> saved;
    std::optional<Layout> arena;
    PanelSize panel;
    if (!options.loadPath.empty()) {
        Result<SavedWorld> read = readWorldFile(options.loadPath, PanelSize());
        if (!read.isOk())
            return fail("--load: " + read.message());
        saved = read.takeValue();
        if (saved->world.arena)
            panel = arenaPanelOf(*saved->world.arena, saved->world.cellSize);
    } else if (!options.arenaPath.empty()) {
        Result<Layout> read = readArenaFile(options.arenaPath);
        if (!read.isOk())
            return fail("--arena: " + read.message());
        arena = read.takeValue();
        panel = arenaPanelOf(*arena, options.parameters.cellSize);
        if (isPictureSeen
            && (panel.width > kMaxArenaPanelSide || panel.height > kMaxArenaPanelSide))
            return fail("--arena: the picture of " + std::to_string(panel.width) + " x "
                + std::to_string(panel.height) + " pixels (the arena's "
                + std::to_string(arena->columns) + " x " + std::to_string(arena->rows)
                + " cells of " + std::to_string(options.parameters.cellSize)
                + " pixels) is larger than " + std::to_string(kMaxArenaPanelSide) + " x "
                + std::to_string(kMaxArenaPanelSide) + "; give a smaller --cell-size");
    }
    std::unique_ptr<MovieWriter> movie;
    if (!options.moviePath.empty() && !(movie = openMovieFor(options, panel, err)))
        return 2;
    if (movie)
        movie->setStopRequest(isStopping);
    std::optional<WorldRun> run;
    if (!saved) {
        run.emplace(options.parameters,
            options.seed.value_or(RandomGenerator::systemClockReading()), panel);
        run->world().setPictures(pictures);
        run->world().setArena(std::move(arena));
        if (const Outcome built = run->setup(); !built.isOk())
            return fail(built.message());
    } else {
        run.emplace(parametersOver(saved->parameters, options), 0, panel);
        run->world().setPictures(pictures);
        run->restore(std::move(*saved));
    }
    World &world = run->world();
    // Refused before the first step: a world that reached the limit could not be saved and
    // loaded again to go on.
    if (options.steps > Limits::kMaxStepCount - world.StepCount)
        return fail("--steps: " + std::to_string(options.steps)
            + " more steps would take the world " + "past " + std::to_string(Limits::kMaxStepCount)
            + " steps, the most that a world runs");
    run->setKeepsCounts(saveFile != nullptr);
    const auto started = std::chrono::steady_clock::now();
    OutputFile *tripsFile = fileFor(*files, "--trips");
    const StepOutputs outputs { countsFile, fileFor(*files, "--measures"), options.measureEvery,
        options.trailThreshold >= 0 ? std::optional<int32_t>(options.trailThreshold) : std::nullopt,
        &options.stopWhen, movie.get(), options.movieEvery, isStopping };
    // Events are counted at every step of a run whose measures, trips or stop condition read them.
    world.setEventsCounted(outputs.measures || tripsFile || !options.stopWhen.isEmpty());
    // The layout as the run starts; the sites and the center stay where they are.
    if (OutputFile *layoutFile = fileFor(*files, "--layout")) {
        if (const Outcome written = layoutFile->write(layoutText(world)); !written.isOk())
            return fail(written.message() + "; no file was written");
    }
    StepsRun ran;
    Outcome written = runSteps(*run, options.steps, outputs, isPictureWritten, ran);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    if (written.isOk() && movie) {
        if (const Outcome finished = movie->finish(); !finished.isOk())
            written = Outcome::failure("--movie: " + finished.message());
    }
    // Also when Ctrl+C came while ffmpeg finished the movie.
    if (isStopping && isStopping->load()) {
        err << "trelvane-batch: interrupted; no file was written\n";
        return 130; // the temporary files and the movie's encoder go with `files` and `movie`
    }
    if (written.isOk() && stateFile)
        written = stateFile->write(stateText(world));
    if (written.isOk() && tripsFile)
        written = tripsFile->write(tripsText(world));
    if (written.isOk() && pictureFile)
        written = writePicture(run->layers().picture(), *pictureFile);
    if (written.isOk() && saveFile)
        written = saveFile->write(encodeWorld(run->saved()));
    if (!written.isOk())
        return fail(written.message() + "; no file was written");
    if (const Outcome committed = commitOutputs(*files); !committed.isOk())
        return fail(committed.message());
    // The movie is on disk like the others by now; only its rename is left.
    if (movie) {
        if (const Outcome committed = movie->commit(); !committed.isOk())
            return fail("--movie: " + committed.message()
                + (files->empty() ? "; no file was written" : "; the other files were written"));
    }

    const double stepsPerSecond = elapsed.count() > 0 ? ran.steps / elapsed.count() : 0;
    const std::optional<uint64_t> seed = run->seed();
    // The count of the world's last step, which a loaded world brings with it; a world that has
    // not stepped since its setup has counted nothing yet.
    out << ran.steps << " steps, " << (seed ? "seed " + std::to_string(*seed) : "no seed") << ", "
        << (world.StepCount > 0 ? world.lastMarkedCellCount() : 0)
        << " marked cells at the last step, " << static_cast<int64_t>(stepsPerSecond)
        << " steps per second";
    if (!options.stopWhen.isEmpty()) {
        out << (ran.stoppedAt ? ", stopped at step " + std::to_string(*ran.stoppedAt)
                              : ", the stop condition never held");
    }
    out << "\n";
    return 0;
}
