// The compiled part of `import trelvane`: ModuleWorld and the sweep as Python sees them. Only
// conversions live here; trelvane/__init__.py gives them their Python face (keyword arguments,
// properties, pandas tables, pictures in notebooks).

#include "ModuleWorld.h"
#include "SensitivityAnalysis.h"
#include "StopCondition.h"
#include "SweepCall.h"
#include "SweepCommands.h"
#include "SweepOptions.h"
#include "TrailMeasures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace {

// One agent as the state file lists it; the order of the fields is that of its lines.
struct AgentRow {
    int32_t cell_x, cell_y, home_x, home_y, heading, step_x, step_y;
    bool outbound;
};

unsigned long mainThread = 0;
std::atomic<bool> isInterrupted { false };

extern "C" void noteInterrupt(int)
{
    isInterrupted.store(true);
}

// Ctrl+C during a sweep, which runs with Python's lock released to its end. Python's own
// handler only notes a signal for the main thread to act on once it holds the lock again, which
// would be after the whole sweep; so for the time of the sweep the main thread's SIGINT goes to a
// handler of ours, which the sweep reads as the command reads its own. Afterwards Python's
// handler is back and, if the signal came, gets it again, and raises KeyboardInterrupt (or does
// whatever the program made it do). Other threads leave the signal to Python, which handles it
// only in the main thread anyway.
class InterruptWatch {
public:
    InterruptWatch()
    {
        // A signal that came before the work starts is Python's to handle now.
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        m_isWatching = PyThread_get_thread_ident() == mainThread;
        if (m_isWatching) {
            isInterrupted.store(false);
            struct sigaction action = {};
            action.sa_handler = noteInterrupt;
            sigemptyset(&action.sa_mask);
            sigaction(SIGINT, &action, &m_previous);
        }
    }
    ~InterruptWatch() { restore(); }
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    const std::atomic<bool> &flag() const { return m_isWatching ? isInterrupted : m_never; }

    // Gives SIGINT back to Python and lets it act on one that came; needs Python's lock.
    void finish()
    {
        restore();
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }

private:
    void restore()
    {
        if (!m_isWatching)
            return;
        m_isWatching = false;
        sigaction(SIGINT, &m_previous, nullptr);
        if (isInterrupted.exchange(false))
            std::raise(SIGINT);
    }

    bool m_isWatching = false;
    struct sigaction m_previous = {};
    std::atomic<bool> m_never { false };
};

// A thread's hold on a world for one call; another thread's call meanwhile is refused, since it
// would meet a half-done step.
class Hold {
public:
    explicit Hold(ModuleWorld &world)
        : m_world(world)
    {
        if (!world.tryTake())
            throw std::runtime_error("the world is busy: another thread is stepping it");
    }
    ~Hold() { m_world.release(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    ModuleWorld &m_world;
};

template <typename T> T valueOrThrow(Result<T> result)
{
    if (!result.isOk())
        throw py::value_error(result.message());
    return result.takeValue();
}

[[noreturn]] void raiseOSError(const std::string &message)
{
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

Pictures picturesOf(bool hasPictures)
{
    return hasPictures ? Pictures::MayBeSeen : Pictures::NeverSeen;
}

// A file that cannot be read is an OSError; one that is not a sound world, a ValueError.
std::unique_ptr<ModuleWorld> worldFromFile(const std::string &path, bool hasPictures)
{
    Result<std::unique_ptr<ModuleWorld>> made =
        ModuleWorld::fromFile(path, picturesOf(hasPictures));
    if (!made.isOk() && made.message().rfind("cannot read ", 0) == 0)
        raiseOSError(made.message());
    return valueOrThrow(std::move(made));
}

void checkOnGrid(const World &world, int32_t column, int32_t row)
{
    if (column < 0 || column >= world.GridCols)
        throw py::index_error("column " + std::to_string(column) + " is outside the grid (0 to "
            + std::to_string(world.GridCols - 1) + ")");
    if (row < 0 || row >= world.GridRows)
        throw py::index_error("row " + std::to_string(row) + " is outside the grid (0 to "
            + std::to_string(world.GridRows - 1) + ")");
}

// The marks as they are stored, row by row, without a copy. The array holds the Python world, so
// the storage lives as long as the array does; the grid is never reallocated after the setup.
py::array marksView(const py::object &self)
{
    const World &world = self.cast<ModuleWorld &>().world();
    const auto columns = py::ssize_t(world.GridCols);
    py::array view(py::dtype::of<int32_t>(), { py::ssize_t(world.GridRows), columns },
        { columns * py::ssize_t(sizeof(int32_t)), py::ssize_t(sizeof(int32_t)) },
        world.Cells.Mark.data(), self);
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return view;
}

void setMarks(ModuleWorld &world, const py::array_t<int32_t, py::array::c_style> &marks)
{
    Hold hold(world);
    const World &grid = world.world();
    if (marks.ndim() != 2 || marks.shape(0) != grid.GridRows || marks.shape(1) != grid.GridCols)
        throw py::value_error("marks must have the grid's shape");
    std::memcpy(grid.Cells.Mark.data(), marks.data(), grid.Cells.size() * sizeof(int32_t));
}

py::array_t<AgentRow> agentRows(ModuleWorld &world)
{
    Hold hold(world);
    const std::vector<TAgent> &agents = world.world().Agents;
    py::array_t<AgentRow> rows(py::ssize_t(agents.size()));
    AgentRow *row = rows.mutable_data();
    for (const TAgent &agent : agents) {
        *row++ = { agent.CellX, agent.CellY, agent.HomeX, agent.HomeY, agent.Heading, agent.StepX,
            agent.StepY, agent.Outbound };
    }
    return rows;
}

// What draws or saves a world needs the drawing state that a world without pictures never kept.
void checkHasPictures(const ModuleWorld &world, const char *what)
{
    if (!world.hasPictures())
        throw std::runtime_error(std::string(what)
            + ": this world was made with pictures=False and keeps no picture; make it with "
              "pictures=True (the default) to draw, save, pickle or copy it");
}

py::array_t<uint8_t> picture(ModuleWorld &world)
{
    Hold hold(world);
    checkHasPictures(world, "picture");
    int32_t width = 0;
    int32_t height = 0;
    const std::vector<uint8_t> pixels = world.pictureRgb(width, height);
    py::array_t<uint8_t> array(
        std::vector<py::ssize_t> { py::ssize_t(height), py::ssize_t(width), 3 });
    std::memcpy(array.mutable_data(), pixels.data(), pixels.size());
    return array;
}

// How long steps run with Python's lock released before it is taken back for a moment, so that
// Python acts on a signal: Ctrl+C stops a long call within about this time. Taking the lock
// back costs no system call, unlike any way of being told of the signal at once.
constexpr std::chrono::milliseconds kSignalInterval { 50 };

// Runs the steps with Python's lock released, a share of kSignalInterval at a time; a signal
// handler that raises (Ctrl+C's KeyboardInterrupt) stops them between two steps.
// An observer that stops the world (a stop condition) sets *isStopped to end them there.
void stepReleased(ModuleWorld &world, int64_t steps,
    const ModuleWorld::StepObserver &afterStep = {}, const bool *isStopped = nullptr)
{
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
    int64_t done = 0;
    while (done < steps && !(isStopped && *isStopped)) {
        std::optional<Result<int64_t>> ran;
        {
            py::gil_scoped_release unlocked;
            ran.emplace(world.step(steps - done, std::chrono::steady_clock::now() + kSignalInterval,
                afterStep, isStopped != nullptr));
        }
        done += valueOrThrow(std::move(*ran));
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
}

// A whole number from Python: an int, or anything that stands for one (a numpy integer), but
// neither a bool nor a float, which would be a mistake. Gives nothing for a number above int64_t;
// one below it gives the least int64_t, which every caller refuses as negative anyway.
std::optional<int64_t> wholeArgument(py::handle value, const std::string &name)
{
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        throw py::type_error(
            name + " must be a whole number, not " + py::repr(value).cast<std::string>());
    const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number)
        throw py::error_already_set();
    int overflow = 0;
    const long long whole = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow > 0)
        return std::nullopt;
    if (overflow < 0)
        return std::numeric_limits<int64_t>::min();
    return int64_t(whole);
}

// A number of steps for the world, checked as far as it can be without holding the world.
int64_t stepsArgument(const ModuleWorld &world, py::handle value, const std::string &name)
{
    const std::optional<int64_t> steps = wholeArgument(value, name);
    if (!steps)
        throw py::value_error(name + ": "
            + ModuleWorld::tooManySteps(py::str(value).cast<std::string>(), world.stepCount()));
    if (*steps < 0)
        throw py::value_error(
            name + " must be 0 or more, not " + py::str(value).cast<std::string>());
    return *steps;
}

// Refused before the first step; see ModuleWorld::checkStepsAllowed. Needs the world's hold.
void checkStepsAllowed(const ModuleWorld &world, const std::string &name, int64_t steps)
{
    if (const Outcome allowed = world.checkStepsAllowed(steps); !allowed.isOk())
        throw py::value_error(name + ": " + allowed.message());
}

void step(ModuleWorld &world, py::handle n)
{
    const int64_t steps = stepsArgument(world, n, "n");
    Hold hold(world);
    checkStepsAllowed(world, "n", steps);
    stepReleased(world, steps);
}

// The measures a run may add to its table: every one of the measures file but the count, which
// the table has anyway.
std::vector<std::string> tableMeasures()
{
    std::vector<std::string> names = measureNames();
    names.erase(std::find(names.begin(), names.end(), "count"));
    return names;
}

void checkMeasureNames(const std::vector<std::string> &names, const Layout &layout)
{
    std::vector<std::string> known = tableMeasures();
    for (const std::string &name : regionMeasureNames(layout.regionNames))
        known.push_back(name);
    for (auto name = names.begin(); name != names.end(); ++name) {
        if (*name == "count")
            throw py::value_error("the count is always in the table; name only measures");
        if (std::find(known.begin(), known.end(), *name) == known.end()) {
            std::string list;
            for (const std::string &knownName : known)
                list += (list.empty() ? "" : ", ") + knownName;
            throw py::value_error("unknown measure '" + *name + "'; the measures are " + list);
        }
        if (std::find(names.begin(), name, *name) != name)
            throw py::value_error("measure '" + *name + "' is named twice");
    }
}

// A column of the measures by name: whole numbers as int64, as pandas reads the batch runner's
// file; the ratios and the mean round trip, the measures with decimals, as float64, NaN where
// the file's field is empty.
py::array measureColumn(const std::vector<TrailMeasures> &rows, const std::string &name)
{
    const auto size = py::ssize_t(rows.size());
    if (name == "directness" || name == "detour" || name == "round_trip_steps") {
        py::array_t<double> column(size);
        double *value = column.mutable_data();
        for (const TrailMeasures &row : rows)
            *value++ = *measureValue(row, name);
        return column;
    }
    py::array_t<int64_t> column(size);
    int64_t *value = column.mutable_data();
    for (const TrailMeasures &row : rows)
        *value++ = int64_t(measureValue(row, name).value_or(0));
    return column;
}

// Steps, and the table of the recorded steps: every every-th step since the setup (the steps
// whose number plus one it divides) and the call's last step, as trelvane-batch --measures
// --measure-every records them. One array a column: step, count, then the named measures. The
// network search runs only when a measure needs it, since it costs about as much as a step.
// With a stop condition the run ends after the first step where it holds (checked at every
// step), which is then recorded as its last; the dict's "_stopped_at" says which, or None.
py::dict run(ModuleWorld &world, py::handle stepsValue, py::handle everyValue,
    const std::vector<std::string> &measures, std::optional<int32_t> trailThreshold,
    const std::string &stopWhen)
{
    if (trailThreshold && *trailThreshold < 0)
        throw py::value_error(
            "trail_threshold must be 0 or more, not " + std::to_string(*trailThreshold));
    const int64_t steps = stepsArgument(world, stepsValue, "steps");
    // Beyond int64_t, an interval records the call's last step alone, as the largest one does.
    const int64_t every =
        wholeArgument(everyValue, "every").value_or(std::numeric_limits<int64_t>::max());
    if (every < 1)
        throw py::value_error(
            "every must be 1 or more, not " + py::str(everyValue).cast<std::string>());
    checkMeasureNames(measures, world.world().layout());
    StopCondition stop;
    if (!stopWhen.empty()) {
        Result<StopCondition> parsed = StopCondition::parse(stopWhen);
        if (!parsed.isOk())
            throw py::value_error("stop_when: " + parsed.message());
        stop = parsed.value();
    }
    Hold hold(world);
    checkStepsAllowed(world, "steps", steps);
    std::vector<int64_t> stepColumn;
    std::vector<int32_t> countColumn;
    std::vector<TrailMeasures> measured; // only with measures, which take some 80 bytes a row
    // Reserved up to a million rows: a run meant to be stopped by Ctrl+C may ask for any number.
    const auto rows = size_t(std::min<int64_t>(steps / every + 1, 1 << 20));
    stepColumn.reserve(rows);
    countColumn.reserve(rows);
    if (!measures.empty())
        measured.reserve(rows);
    NetworkMeasurer network;
    NetworkMeasurer *const wantedNetwork =
        std::any_of(measures.begin(), measures.end(), isNetworkMeasure) ? &network : nullptr;
    // No overflow: the steps were allowed, so the sum is at most the most steps a world runs.
    const int64_t lastStep = world.stepCount() + steps - 1;
    const auto isMeasured = [&](int64_t step) {
        return !measures.empty() && ((step + 1) % every == 0 || step == lastStep);
    };
    // A measured step tallies its trail cells and mark total in its own passes; the others, and
    // the steps of step(), skip that work, unless the stop condition reads them at every step.
    // The world counts events from its setup on; the call's first row counts those since the
    // call began.
    const bool isEveryStepTallied = stop.needsMarks();
    NetworkMeasurer stopNetwork;
    world.world().restartEventInterval();
    world.world().setMarksTallied(isEveryStepTallied || isMeasured(world.stepCount()));
    std::optional<int64_t> stoppedAt;
    bool isStopped = false;
    stepReleased(
        world, steps,
        [&](int64_t step, int32_t count) {
            world.world().setMarksTallied(isEveryStepTallied || isMeasured(step + 1));
            const bool isStopStep = !stop.isEmpty()
                && stop.holds(
                    measureWorld(world.world(), stop.needsNetwork() ? &stopNetwork : nullptr,
                        trailThreshold, stop.needsMarks()));
            if ((step + 1) % every == 0 || step == lastStep || isStopStep) {
                stepColumn.push_back(step);
                countColumn.push_back(count);
                if (!measures.empty())
                    measured.push_back(measureWorld(world.world(), wantedNetwork, trailThreshold));
                world.world().restartEventInterval();
            }
            if (isStopStep) {
                stoppedAt = step;
                isStopped = true;
                world.stopAfterThisStep();
            }
            return Outcome::ok();
        },
        stop.isEmpty() ? nullptr : &isStopped);
    world.world().setMarksTallied(false);
    py::dict table;
    table["step"] = py::array_t<int64_t>(py::ssize_t(stepColumn.size()), stepColumn.data());
    table["count"] = py::array_t<int32_t>(py::ssize_t(countColumn.size()), countColumn.data());
    for (const std::string &name : measures)
        table[py::str(name)] = measureColumn(measured, name);
    table["_stopped_at"] = stoppedAt ? py::object(py::int_(*stoppedAt)) : py::object(py::none());
    return table;
}

py::dict parameterDict(const ParameterValues &values)
{
    py::dict dict;
    dict["cell_size"] = values.cellSize;
    dict["agents"] = values.agentCount;
    dict["knows_center"] = values.agentsKnowCenter;
    dict["angle"] = values.angleThreshold;
    dict["wiggle"] = values.wiggleThreshold;
    dict["strength"] = values.markStrength;
    dict["evaporation"] = values.evaporationPercent / 100.0;
    dict["sniff"] = values.sniffThreshold;
    dict["visibility"] = values.visibilityThreshold;
    dict["selection"] = values.selectionMode == 1 ? "roulette" : "hill";
    dict["diffuse"] = values.diffuseOn;
    return dict;
}

// An array that Python may read but not write: the layout is the world's, changed only by the
// engine.
py::array readOnly(py::array array)
{
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
}

// One of the layout's cell arrays, (rows, columns), as Python's dtype T; an empty array (a
// layout without walls or regions) gives zeros.
template <typename T> py::array layoutCells(const Layout &layout, const std::vector<uint8_t> &cells)
{
    py::array_t<T> array({ py::ssize_t(layout.rows), py::ssize_t(layout.columns) });
    T *value = array.mutable_data();
    for (size_t i = 0; i < layout.cellCount(); ++i)
        value[i] = T(cells.empty() ? 0 : cells[i]);
    return readOnly(array);
}

py::array layoutHomes(const Layout &layout)
{
    py::array_t<int32_t> array({ py::ssize_t(layout.homes.size()), py::ssize_t(2) });
    int32_t *value = array.mutable_data();
    for (const GridPosition home : layout.homes) {
        *value++ = home.column;
        *value++ = home.row;
    }
    return readOnly(array);
}

std::vector<std::pair<int32_t, int32_t>> sites(const World &world)
{
    std::vector<std::pair<int32_t, int32_t>> found;
    for (int32_t row = 0; row < world.GridRows; ++row) {
        for (int32_t column = 0; column < world.GridCols; ++column) {
            if (world.cell(column, row).IsSite)
                found.emplace_back(column, row);
        }
    }
    return found;
}

// Whether the Python object holds a world yet. pybind11 ignores a second __init__ without a word,
// which would leave a caller believing in a new world; the package asks this first to refuse it.
// Reads pybind11's own record of the instance, so no world is touched, and none need exist.
bool isSetUp(py::handle self)
{
    auto *instance = reinterpret_cast<py::detail::instance *>(self.ptr());
    return instance->get_value_and_holder(py::detail::get_type_info(typeid(ModuleWorld)))
        .holder_constructed();
}

py::tuple sweep(const std::string &experimentPath, const std::string &directory, int32_t jobs)
{
    InterruptWatch watch;
    SweepEnd end;
    {
        py::gil_scoped_release unlocked;
        end = runSweepQuietly(experimentPath, directory, jobs, watch.flag());
    }
    watch.finish();
    return py::make_tuple(end.status, end.messages);
}

std::unique_ptr<ModuleWorld> newWorld(
    const std::vector<std::string> &arguments, bool hasPictures, std::optional<std::string> arena)
{
    Result<std::unique_ptr<ModuleWorld>> made =
        ModuleWorld::create(arguments, picturesOf(hasPictures), arena);
    // An arena file that cannot be read is an OSError, as a saved world's is.
    if (!made.isOk() && arena && made.message().rfind("cannot read ", 0) == 0)
        raiseOSError(made.message());
    return valueOrThrow(std::move(made));
}

// The layout's properties, read-only arrays made anew at each reading.
template <typename Class> void defineLayout(Class &worldClass)
{
    worldClass
        .def_property_readonly(
            "walls",
            [](const ModuleWorld &world) {
                const Layout &layout = world.world().layout();
                return layoutCells<bool>(layout, layout.walls);
            },
            "Which cells are wall, a read-only bool array (rows, columns); none in the default "
            "world.")
        .def_property_readonly(
            "goals",
            [](const ModuleWorld &world) {
                const Layout &layout = world.world().layout();
                return layoutCells<bool>(layout, layout.goals);
            },
            "Which cells are goals, a read-only bool array (rows, columns): the center block of "
            "the default world, the green cells of an arena.")
        .def_property_readonly(
            "homes", [](const ModuleWorld &world) { return layoutHomes(world.world().layout()); },
            "The homes as a read-only int32 array (homes, 2) of (column, row), in home order: "
            "agent i lives at home i mod the number of homes. A cell may be listed twice.")
        .def_property_readonly(
            "regions",
            [](const ModuleWorld &world) {
                const Layout &layout = world.world().layout();
                return layoutCells<uint8_t>(layout, layout.regions);
            },
            "The region of each cell, a read-only uint8 array (rows, columns): 0 for none, k for "
            "region_names[k - 1].")
        .def_property_readonly(
            "region_names",
            [](const ModuleWorld &world) { return world.world().layout().regionNames; },
            "The names of the arena's regions, in the order of their numbers in regions.")
        .def_property_readonly(
            "wraps", [](const ModuleWorld &world) { return world.world().layout().wraps; },
            "Whether the grid's edges wrap; False for an arena whose outside is wall.")
        .def_property_readonly(
            "arena",
            [](const ModuleWorld &world) -> std::optional<std::string> {
                if (!world.world().arena())
                    return std::nullopt;
                return world.world().arena()->name;
            },
            "The arena's name, or None for the default world.");
}

} // namespace

PYBIND11_MODULE(_trelvane, module)
{
    module.doc() = "The compiled part of trelvane; use the trelvane package.";
    mainThread =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    PYBIND11_NUMPY_DTYPE(
        AgentRow, cell_x, cell_y, home_x, home_y, heading, step_x, step_y, outbound);
    module.attr("VERSION") = TRELVANE_VERSION;
    module.attr("DEFAULTS") = parameterDict(ParameterValues());
    module.attr("MEASURES") = tableMeasures();
    module.attr("PICTURE_SHAPE") = py::make_tuple(PanelSize().height, PanelSize().width, 3);
    module.attr("MAX_STEP_COUNT") = Limits::kMaxStepCount;
    module.attr("MAX_JOBS") = SweepOptions::kMaxJobs;
    module.attr("SWEEP_DONE") = kExitDone;
    module.attr("SWEEP_SOME_FAILED") = kExitSomeFailed;
    module.attr("SWEEP_REFUSED") = kExitRefused;
    module.attr("SWEEP_INTERRUPTED") = kExitInterrupted;

    py::class_<ModuleWorld> worldClass(module, "World");
    defineLayout(worldClass);
    worldClass
        .def(py::init(&newWorld), py::arg("arguments"), py::arg("pictures") = true,
            py::arg("arena") = py::none())
        .def(py::init([](const py::bytes &saved) {
            const std::string_view bytes(saved);
            auto made = ModuleWorld::fromSaved(bytes);
            if (!made.isOk())
                throw py::value_error("the saved world " + made.message());
            return made.takeValue();
        }),
            py::kw_only(), py::arg("saved"))
        .def(py::init(&worldFromFile), py::kw_only(), py::arg("path"), py::arg("pictures") = true)
        .def("_is_set_up", &isSetUp)
        .def_property_readonly("pictures", &ModuleWorld::hasPictures,
            "Whether the world keeps its picture: False for a world made with pictures=False, "
            "which steps faster but is never drawn or saved.")
        .def("_count_if_free",
            [](ModuleWorld &world) -> std::optional<int32_t> {
                if (!world.tryTake())
                    return std::nullopt;
                const int32_t count = world.world().lastMarkedCellCount();
                world.release();
                return count;
            })
        .def("step", &step, py::arg("n") = 1,
            "Runs n steps with Python's lock released, so other threads go on meanwhile. Ctrl+C "
            "stops them between two steps, within about 50 ms, and raises KeyboardInterrupt; the "
            "world then stands where it stopped, consistent, and steps on as if it never had. n is "
            "a whole number, 0 or more; steps that would take the world past MAX_STEP_COUNT are "
            "refused (ValueError) before the first.")
        .def("_run", &run, py::arg("steps"), py::arg("every"), py::arg("measures"),
            py::arg("trail_threshold"), py::arg("stop_when") = "")
        .def("_check_steps",
            [](ModuleWorld &world, const std::string &name, py::handle value) {
                const int64_t steps = stepsArgument(world, value, name);
                Hold hold(world);
                checkStepsAllowed(world, name, steps);
            })
        .def_property_readonly("_parameters",
            [](const ModuleWorld &world) { return parameterDict(world.parameters()); })
        .def("_set_parameter",
            [](ModuleWorld &world, const std::string &option, const std::string &text) {
                Hold hold(world);
                if (const Outcome set = world.setParameter(option, text); !set.isOk())
                    throw py::value_error(set.message());
            })
        .def_property_readonly("seed", &ModuleWorld::seed,
            "The seed the world was set up from, or None for a loaded world that a plain new "
            "setup of the window made.")
        .def_property_readonly("step_count", &ModuleWorld::stepCount,
            "The steps run since the setup (readable while another thread steps the world).")
        .def_property_readonly(
            "count",
            [](ModuleWorld &world) {
                Hold hold(world);
                return world.world().lastMarkedCellCount();
            },
            "The count of cells whose mark is above the visibility threshold at the last step, "
            "as the chart shows it (0 before the first step).")
        .def_property_readonly(
            "grid_shape",
            [](const ModuleWorld &world) {
                return py::make_tuple(world.world().GridRows, world.world().GridCols);
            },
            "(rows, columns) of the grid: the shape of marks.")
        .def_property_readonly(
            "sites", [](const ModuleWorld &world) { return sites(world.world()); },
            "The site cells as (column, row), row by row, each once: two sites drawn onto one cell "
            "are one here (site_cells keeps both, in home order).")
        .def_property_readonly(
            "site_cells",
            [](const ModuleWorld &world) {
                std::vector<std::pair<int32_t, int32_t>> cells;
                for (const GridPosition site : homeSites(world.world()))
                    cells.emplace_back(site.column, site.row);
                return cells;
            },
            "The ten home sites as (column, row) in home order, two sites on one cell twice: "
            "agent i lives on site i mod 10. With fewer than ten agents, the site cells where no "
            "agent lives follow in row order, once each. An arena's homes in its order. The sites "
            "the network measures count.")
        .def_property_readonly("_region_measures",
            [](const ModuleWorld &world) {
                return regionMeasureNames(world.world().layout().regionNames);
            })
        .def_property_readonly("_layout",
            [](const ModuleWorld &world) {
                const LayoutMeasures layout = layoutMeasuresOf(world.world());
                return py::make_tuple(
                    layout.starLength, layout.treeLength, layout.sitesJoinedAtSetup);
            })
        .def_property_readonly(
            "center",
            [](const ModuleWorld &world) {
                const GridPosition center = world.world().centerCell();
                return py::make_tuple(center.column, center.row);
            },
            "(column, row) of the middle cell of the 5 x 5 center block.")
        .def_property_readonly("marks", &marksView,
            "The marks as an int32 array (rows, columns): a read-only view onto the engine's own "
            "storage, no copy, that follows the steps and keeps the world alive. set_marks "
            "changes them.")
        .def("_set_marks", &setMarks)
        .def_property_readonly("agents", &agentRows,
            "The agents in list order, a structured array (a copy) with the fields of "
            "trelvane-batch --state: cell_x, cell_y, home_x, home_y, heading (degrees), step_x, "
            "step_y, outbound.")
        .def("picture", &picture,
            "The picture as a (404, 404, 3) uint8 RGB array: the pixels of trelvane-batch "
            "--picture after the same steps.")
        .def("_picture_png",
            [](ModuleWorld &world) {
                Hold hold(world);
                checkHasPictures(world, "picture");
                return py::bytes(valueOrThrow(world.picturePng()));
            })
        .def("_paint",
            [](ModuleWorld &world, int32_t column, int32_t row, bool isWipe) {
                Hold hold(world);
                checkOnGrid(world.world(), column, row);
                world.paint(column, row, isWipe);
            })
        .def("_saved_bytes",
            [](ModuleWorld &world) {
                Hold hold(world);
                checkHasPictures(world, "pickle or copy");
                std::string bytes;
                {
                    py::gil_scoped_release unlocked;
                    bytes = world.savedBytes();
                }
                return py::bytes(bytes);
            })
        .def("_save", [](ModuleWorld &world, const std::string &path) {
            Hold hold(world);
            checkHasPictures(world, "save");
            Outcome saved = Outcome::ok();
            {
                py::gil_scoped_release unlocked;
                saved = world.save(path);
            }
            if (!saved.isOk())
                raiseOSError(saved.message());
        });

    module.def("_sweep", &sweep, py::arg("experiment"), py::arg("out"), py::arg("jobs"));
    module.def(
        "_analyze",
        [](const std::string &folder, const std::string &output, int32_t resamples) {
            Result<SensitivityTable> table = Result<SensitivityTable>::failure("");
            {
                py::gil_scoped_release unlocked;
                table = analyzeSweep(folder, output, resamples);
            }
            if (!table.isOk())
                throw py::value_error(table.message());
            py::dict columns;
            columns["output"] =
                std::vector<std::string>(table.value().parameters.size(), table.value().output);
            columns["parameter"] = table.value().parameters;
            for (size_t c = 0; c < table.value().columns.size(); ++c) {
                std::vector<double> values;
                for (const std::vector<double> &row : table.value().values)
                    values.push_back(row[c]);
                columns[py::str(table.value().columns[c])] = values;
            }
            return py::make_tuple(sampleMethodName(table.value().method), columns,
                table.value().runsWithoutValue, table.value().combinationsWithoutValue);
        },
        py::arg("folder"), py::arg("output"), py::arg("resamples"));
    module.def(
        "_sweep_table",
        [](const std::string &directory, const std::string &measure, int32_t resamples,
            uint64_t seed) {
            const SweepTable table = sweepTableQuietly(directory, measure, resamples, seed);
            return py::make_tuple(table.status, table.csv, table.messages);
        },
        py::arg("directory"), py::arg("measure"), py::arg("resamples"), py::arg("seed"));
}
