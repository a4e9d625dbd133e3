#include "BatchRun.h"

#include "ChartState.h"
#include "OutputFile.h"
#include "PictureLayers.h"

#include <QBuffer>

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
             std::pair { "--picture", &options.picturePath } }) {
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
Outcome runSteps(World &world, int32_t steps, OutputFile *countsFile, bool isPictureWritten)
{
    Outcome written = countsFile ? countsFile->write("step,count\n") : Outcome::ok();
    std::string row;
    row.reserve(32);
    for (int32_t step = 0; step < steps && written.isOk(); ++step) {
        const int64_t stepCount = world.StepCount;
        // Only the last step's picture is ever seen, and only when it is written.
        const bool shown = isPictureWritten && step + 1 == steps;
        world.DoStep(shown ? StepPicture::Shown : StepPicture::Hidden);
        if (countsFile)
            written = countsFile->write(countsRow(stepCount, world.lastMarkedCellCount(), row));
    }
    return written;
}

// The picture is encoded in memory first, so that a failed write is reported with the system's
// reason like any other; saving straight into the file would only say that it failed.
Outcome writePicture(const QImage &picture, OutputFile &file)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return Outcome::failure(file.option() + ": cannot encode the picture as PNG");
    return file.write(std::string_view(png.constData(), size_t(png.size())));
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

    const uint64_t seed = options.seed.value_or(RandomGenerator::systemClockReading());
    uint64_t reseeds = 0;
    RandomGenerator random([&] { return seed + ++reseeds; });
    random.seed(seed);

    FixedParameterSource parameters(options.parameters);
    const PanelSize panel;
    PictureLayers layers(QSize(panel.width, panel.height));
    ChartState chart;
    World world(panel, parameters, layers, chart, random);
    if (const Outcome built = world.Setup(); !built.isOk())
        return fail(built.message());

    const auto started = std::chrono::steady_clock::now();
    Outcome written = runSteps(world, options.steps, countsFile, pictureFile != nullptr);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    if (written.isOk() && stateFile)
        written = stateFile->write(stateText(world));
    if (written.isOk() && pictureFile)
        written = writePicture(layers.picture(), *pictureFile);
    if (!written.isOk())
        return fail(written.message() + "; no file was written");
    if (const Outcome committed = commitOutputs(*files); !committed.isOk())
        return fail(committed.message());

    const double stepsPerSecond = elapsed.count() > 0 ? options.steps / elapsed.count() : 0;
    out << options.steps << " steps, seed " << seed << ", "
        << (options.steps > 0 ? world.lastMarkedCellCount() : 0)
        << " marked cells at the last step, " << static_cast<int64_t>(stepsPerSecond)
        << " steps per second\n";
    return 0;
}
