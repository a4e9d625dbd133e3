/*
 * Keeps one world run for the module's callers and answers their requests on it. A run is built
 * from command-line style arguments and an optional arena file, or restored from saved bytes or a
 * world file; either way the constructor turns event counting on. step() advances one step at a
 * time, records agent positions before a step whose picture may be asked for, and publishes the
 * step count after each. Pictures and saves first call drawPicture(), which draws pending cells
 * and, when a step left it behind, the agent layer from those recorded positions.
 */
#include "ModuleWorld.h"

#include "ArenaFile.h"
#include "OutputFile.h"
#include "PictureLayers.h"
#include "PngFile.h"
#include "WorldFile.h"
#include "WorldState.h"

#include <cstring>

ModuleWorld::ModuleWorld(std::unique_ptr<WorldRun> run)
    : m_run(std::move(run))
    , m_stepCount(m_run->world().StepCount)
{
    // Events are counted from the setup (or the load) on, whether a call records them or not, so
    // that every round trip a run() sees end has its start; it costs a few stores an arrival.
    m_run->world().setEventsCounted(true);
}

Result<std::unique_ptr<ModuleWorld>> ModuleWorld::create(const std::vector<std::string> &arguments,
    Pictures pictures, const std::optional<std::string> &arenaPath)
{
    using Made = Result<std::unique_ptr<ModuleWorld>>;
    const Result<BatchOptions> options = parseBatchOptions(arguments);
    if (!options.isOk())
        return Made::failure(options.message());
    std::optional<Layout> arena;
    if (arenaPath) {
        Result<Layout> read = readArenaFile(*arenaPath);
        if (!read.isOk())
            return Made::failure(read.message());
        arena = read.takeValue();
    }
    // An arena's world has a drawing area of its own size, as trelvane-batch --arena gives it.
    PanelSize panel;
    if (arena) {
        const int32_t cellSize = options.value().parameters.cellSize;
        panel = arenaPanelOf(*arena, cellSize);
        // The size limit applies only when pictures may be seen; without them any arena size is
        // accepted.
        if (pictures == Pictures::MayBeSeen
            && (panel.width > kMaxArenaPanelSide || panel.height > kMaxArenaPanelSide))
            return Made::failure("--cell-size: the picture of " + std::to_string(panel.width)
                + " x " + std::to_string(panel.height) + " pixels (the arena's "
                + std::to_string(arena->columns) + " x " + std::to_string(arena->rows)
                + " cells of " + std::to_string(cellSize) + " pixels) is larger than "
                + std::to_string(kMaxArenaPanelSide) + " x " + std::to_string(kMaxArenaPanelSide)
                + "; give a smaller cell size, or no pictures");
    }
    // A seed given in the options makes the run repeatable; otherwise the clock reading is used.
    const uint64_t seed = options.value().seed.value_or(RandomGenerator::systemClockReading());
    auto run = std::make_unique<WorldRun>(options.value().parameters, seed, panel);
    // The arena and the pictures choice are handed over before setup() runs.
    if (arena)
        run->world().setArena(std::move(arena));
    run->world().setPictures(pictures);
    if (const Outcome built = run->setup(); !built.isOk())
        return Made::failure(built.message());
    // As trelvane-batch --save keeps them, so that a saved world has the same bytes; a world
    // without pictures is never saved.
    run->setKeepsCounts(pictures == Pictures::MayBeSeen);
    return std::unique_ptr<ModuleWorld>(new ModuleWorld(std::move(run)));
}

namespace {

Result<std::unique_ptr<WorldRun>> restoredRun(Result<SavedWorld> saved, Pictures pictures)
{
    using Made = Result<std::unique_ptr<WorldRun>>;
    if (!saved.isOk())
        return Made::failure(saved.message());
    // A saved arena's world brings its own drawing area.
    const PanelSize panel = saved.value().world.arena
        ? arenaPanelOf(*saved.value().world.arena, saved.value().world.cellSize)
        : PanelSize();
    auto run = std::make_unique<WorldRun>(saved.value().parameters, 0, panel);
    run->world().setPictures(pictures);
    run->restore(saved.takeValue());
    run->setKeepsCounts(pictures == Pictures::MayBeSeen);
    return run;
}

} // namespace

Result<std::unique_ptr<ModuleWorld>> ModuleWorld::fromSaved(std::string_view bytes)
{
    // Saved bytes always restore with pictures that may be seen.
    Result<std::unique_ptr<WorldRun>> run =
        restoredRun(decodeWorld(bytes, PanelSize()), Pictures::MayBeSeen);
    if (!run.isOk())
        return Result<std::unique_ptr<ModuleWorld>>::failure(run.message());
    return std::unique_ptr<ModuleWorld>(new ModuleWorld(run.takeValue()));
}

Result<std::unique_ptr<ModuleWorld>> ModuleWorld::fromFile(
    const std::string &path, Pictures pictures)
{
    Result<std::unique_ptr<WorldRun>> run = restoredRun(readWorldFile(path, PanelSize()), pictures);
    if (!run.isOk())
        return Result<std::unique_ptr<ModuleWorld>>::failure(run.message());
    return std::unique_ptr<ModuleWorld>(new ModuleWorld(run.takeValue()));
}

Result<int64_t> ModuleWorld::step(
    int64_t steps, Deadline deadline, const StepObserver &afterStep, bool mayStop)
{
    World &world = m_run->world();
    int64_t done = 0;
    m_isStopAsked = false;
    while (done < steps) {
        // A step is the last when it completes the count or the deadline has passed; the deadline
        // is checked before the step, so any positive count runs at least one step.
        const bool isLast = done + 1 == steps || std::chrono::steady_clock::now() >= deadline;
        // Positions are recorded before the step, so the drawn agents are those at the start of
        // the last step taken; with mayStop the record is renewed before every step, since any
        // step may then be the last.
        if ((isLast || mayStop) && hasPictures()) {
            m_agentsAsDrawn.resize(world.Agents.size());
            for (size_t i = 0; i < world.Agents.size(); ++i) {
                const TAgent &agent = world.Agents[i];
                TAgent &drawn = m_agentsAsDrawn[i];
                drawn.PixelX = agent.PixelX;
                drawn.PixelY = agent.PixelY;
                drawn.Radius = agent.Radius;
                drawn.Heading = agent.Heading;
            }
            m_isAgentLayerBehind = true;
        }
        const Outcome stepped = m_run->run(1, false, afterStep);
        // Stored before the outcome is checked, so the published count follows the world even
        // after a failing step.
        m_stepCount.store(world.StepCount, std::memory_order_relaxed);
        if (!stepped.isOk())
            return Result<int64_t>::failure(stepped.message());
        ++done;
        // m_isStopAsked, cleared on entry, ends the loop after the step during which it was set.
        if (isLast || m_isStopAsked)
            break;
    }
    return done;
}

Outcome ModuleWorld::checkStepsAllowed(int64_t steps) const
{
    const int64_t stepCount = m_run->world().StepCount;
    // Compared by subtraction so that stepCount + steps cannot overflow; a count up to exactly the
    // limit minus the steps already run is allowed.
    if (steps <= Limits::kMaxStepCount - stepCount)
        return Outcome::ok();
    return Outcome::failure(tooManySteps(std::to_string(steps), stepCount));
}

std::string ModuleWorld::tooManySteps(const std::string &steps, int64_t stepCount)
{
    return steps + " more steps would take the world past " + std::to_string(Limits::kMaxStepCount)
        + " steps, the most that a world runs (it has run " + std::to_string(stepCount) + ")";
}

Outcome ModuleWorld::setParameter(const std::string &option, const std::string &text)
{
    ParameterValues &values = m_run->parameters().values;
    if (option == "--diffuse") {
        // Any text other than "true" turns diffusion off.
        values.diffuseOn = text == "true";
        return Outcome::ok();
    }
    // Other options go through the command-line parser as a two-word argument list and are laid
    // over the current values.
    const Result<BatchOptions> parsed = parseBatchOptions({ option, text });
    if (!parsed.isOk())
        return Outcome::failure(parsed.message());
    values = parametersOver(values, parsed.value());
    return Outcome::ok();
}

void ModuleWorld::paint(int32_t column, int32_t row, bool isWipe)
{
    World &world = m_run->world();
    const bool wasLeftDown = world.LeftDown;
    const bool wasRightDown = world.RightDown;
    // PaintCell is called with the buttons set as a left press to paint or a right press to wipe,
    // and the real button state is restored afterwards.
    world.LeftDown = !isWipe;
    world.RightDown = isWipe;
    // The pixel at the cell's upper left corner rounds to the cell itself.
    world.PaintCell(column * world.CellSize, row * world.CellSize);
    world.LeftDown = wasLeftDown;
    world.RightDown = wasRightDown;
}

void ModuleWorld::drawPicture()
{
    World &world = m_run->world();
    world.drawPendingCells();
    // The agent layer is wiped and redrawn only when a step recorded new positions; otherwise what
    // is drawn stays as it is.
    if (m_isAgentLayerBehind) {
        world.wipeAgentLayer();
        world.drawAgents(m_agentsAsDrawn);
        m_isAgentLayerBehind = false;
    }
}

std::vector<uint8_t> ModuleWorld::pictureRgb(int32_t &width, int32_t &height)
{
    drawPicture();
    const RgbImage picture = m_run->layers().picture();
    width = picture.width();
    height = picture.height();
    std::vector<uint8_t> pixels;
    // Rows run top to bottom at three bytes a pixel with no padding; width and height are returned
    // through the references.
    pixels.reserve(size_t(picture.width()) * size_t(picture.height()) * 3);
    for (int32_t row = 0; row < picture.height(); ++row) {
        for (int32_t column = 0; column < picture.width(); ++column) {
            const Rgb color = RgbImage::colorOf(picture.pixel(column, row));
            pixels.insert(pixels.end(), { color.red, color.green, color.blue });
        }
    }
    return pixels;
}

Result<std::string> ModuleWorld::picturePng()
{
    drawPicture();
    return encodePng(m_run->layers().picture());
}

std::string ModuleWorld::savedBytes()
{
    // The picture is brought up to date before the run's state is encoded.
    drawPicture();
    return encodeWorld(m_run->saved());
}

Outcome ModuleWorld::save(const std::string &path)
{
    return writeWholeFile(path, std::string_view(savedBytes()));
}
