#include "BatchRun.h"

#include "ChartState.h"
#include "PictureLayers.h"

#include <QSaveFile>

#include <chrono>
#include <memory>
#include <ostream>
#include <sstream>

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

// An output file that is written to a temporary file beside it and renamed into place only when
// everything has been written. It is opened before the run, so a path that cannot be written
// is reported before any work is done.
struct PendingFile {
    std::string option;
    std::unique_ptr<QSaveFile> file;
};

std::unique_ptr<QSaveFile> openPending(const std::string &path)
{
    auto file = std::make_unique<QSaveFile>(QString::fromStdString(path));
    if (!file->open(QIODevice::WriteOnly))
        return nullptr;
    return file;
}

} // namespace

int runBatch(const BatchOptions &options, std::ostream &out, std::ostream &err)
{
    std::vector<PendingFile> files;
    for (const auto &[option, path] : { std::pair { "--counts", &options.countsPath },
             std::pair { "--state", &options.statePath },
             std::pair { "--picture", &options.picturePath } }) {
        if (path->empty())
            continue;
        auto file = openPending(*path);
        if (!file) {
            err << "trelvane-batch: " << option << ": cannot write '" << *path << "'\n";
            return 2; // the other pending files are discarded with their temporary files
        }
        files.push_back({ option, std::move(file) });
    }
    const auto fileFor = [&](const std::string &option) -> QSaveFile * {
        for (PendingFile &pending : files) {
            if (pending.option == option)
                return pending.file.get();
        }
        return nullptr;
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
    if (const Outcome built = world.Setup(); !built.isOk()) {
        err << "trelvane-batch: " << built.message() << "\n";
        return 2;
    }

    std::string counts = "step,count\n";
    const auto started = std::chrono::steady_clock::now();
    // Only the last step's picture is ever seen, and only when it is written.
    const bool picturesLastStep = fileFor("--picture") != nullptr;
    for (int32_t step = 0; step < options.steps; ++step) {
        const int32_t stepCount = world.StepCount;
        const bool shown = picturesLastStep && step + 1 == options.steps;
        world.DoStep(shown ? StepPicture::Shown : StepPicture::Hidden);
        if (fileFor("--counts"))
            counts += std::to_string(stepCount) + ',' + std::to_string(world.lastMarkedCellCount())
                + '\n';
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    if (QSaveFile *file = fileFor("--counts"))
        file->write(counts.data(), qint64(counts.size()));
    if (QSaveFile *file = fileFor("--state")) {
        const std::string state = stateText(world);
        file->write(state.data(), qint64(state.size()));
    }
    if (QSaveFile *file = fileFor("--picture")) {
        if (!layers.picture().save(file, "PNG"))
            file->cancelWriting();
    }
    for (PendingFile &pending : files) {
        if (!pending.file->commit()) {
            err << "trelvane-batch: " << pending.option << ": cannot write '"
                << pending.file->fileName().toStdString() << "'\n";
            return 2;
        }
    }

    const double stepsPerSecond = elapsed.count() > 0 ? options.steps / elapsed.count() : 0;
    out << options.steps << " steps, seed " << seed << ", "
        << (options.steps > 0 ? world.lastMarkedCellCount() : 0)
        << " marked cells at the last step, " << static_cast<int64_t>(stepsPerSecond)
        << " steps per second\n";
    return 0;
}
