#include "BatchRun.h"

#include "OutputFile.h"
#include "WorldRun.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string_view>

std::string stateText(const World &world)
{
    std::string text;
    text.reserve(size_t(world.GridCols) * size_t(world.GridRows) * 4 + world.Agents.size() * 32);
    text += std::to_string(world.GridCols) + " " + std::to_string(world.GridRows) + "\n";
    for (int32_t row = 0; row < world.GridRows; ++row) {
        for (int32_t column = 0; column < world.GridCols; ++column) {
            if (column > 0)
                text += ' ';
            text += std::to_string(world.cell(column, row).Mark);
        }
        text += '\n';
    }
    text += "agents " + std::to_string(world.Agents.size()) + "\n";
    for (const TAgent &agent : world.Agents) {
        text += std::to_string(agent.CellX) + ' ' + std::to_string(agent.CellY) + ' '
            + std::to_string(agent.HomeX) + ' ' + std::to_string(agent.HomeY) + ' '
            + std::to_string(agent.Heading) + ' ' + std::to_string(agent.StepX) + ' '
            + std::to_string(agent.StepY) + ' ' + (agent.Outbound ? '1' : '0') + '\n';
    }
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
             std::pair { "--save", &options.savePath } }) {
        if (!path->empty())
            files.emplace_back(option, *path);
    }
    Outcome opened = checkOutputPaths(files);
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

// Runs the steps; each step's row of counts goes to the file as the step ends, so memory stays
// the same however many steps. Stops at the first write that fails.
Outcome runSteps(WorldRun &run, int32_t steps, OutputFile *countsFile, bool isPictureWritten)
{
    if (!countsFile)
        return run.run(steps, isPictureWritten, nullptr);
    if (Outcome written = countsFile->write("step,count\n"); !written.isOk())
        return written;
    std::string row;
    row.reserve(32);
    return run.run(steps, isPictureWritten, [&](int64_t step, int32_t count) {
        return countsFile->write(countsRow(step, count, row));
    });
}

Outcome writePicture(const QImage &picture, OutputFile &file)
{
    const Result<std::string> png = encodePng(picture);
    if (!png.isOk())
        return Outcome::failure(file.option() + ": " + png.message());
    return file.write(png.value());
}

} // namespace

int runBatch(const BatchOptions &options, std::ostream &out, std::ostream &err)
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

    std::optional<WorldRun> run;
    if (options.loadPath.empty()) {
        run.emplace(
            options.parameters, options.seed.value_or(RandomGenerator::systemClockReading()));
        if (const Outcome built = run->setup(); !built.isOk())
            return fail(built.message());
    } else {
        Result<SavedWorld> saved = readWorldFile(options.loadPath, PanelSize());
        if (!saved.isOk())
            return fail("--load: " + saved.message());
        run.emplace(parametersOver(saved.value().parameters, options), 0);
        run->restore(saved.takeValue());
    }
    World &world = run->world();
    // Refused before the first step: a world that reached the limit could not be saved and
    // loaded again to go on.
    if (options.steps > Limits::kMaxStepCount - world.StepCount)
        return fail("--steps: " + std::to_string(options.steps)
            + " more steps would take the world " + "past " + std::to_string(Limits::kMaxStepCount)
            + " steps, the most that a world runs");
    OutputFile *saveFile = fileFor(*files, "--save");
    run->setKeepsCounts(saveFile != nullptr);
    const auto started = std::chrono::steady_clock::now();
    Outcome written = runSteps(*run, options.steps, countsFile,
        // A saved world keeps its picture, which must then be that of its last step.
        pictureFile != nullptr || saveFile != nullptr);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    if (written.isOk() && stateFile)
        written = stateFile->write(stateText(world));
    if (written.isOk() && pictureFile)
        written = writePicture(run->layers().picture(), *pictureFile);
    if (written.isOk() && saveFile)
        written = saveFile->write(encodeWorld(run->saved()));
    if (!written.isOk())
        return fail(written.message() + "; no file was written");
    if (const Outcome committed = commitOutputs(*files); !committed.isOk())
        return fail(committed.message());

    const double stepsPerSecond = elapsed.count() > 0 ? options.steps / elapsed.count() : 0;
    const std::optional<uint64_t> seed = run->seed();
    out << options.steps << " steps, " << (seed ? "seed " + std::to_string(*seed) : "no seed")
        << ", " << (options.steps > 0 ? world.lastMarkedCellCount() : 0)
        << " marked cells at the last step, " << static_cast<int64_t>(stepsPerSecond)
        << " steps per second\n";
    return 0;
}
