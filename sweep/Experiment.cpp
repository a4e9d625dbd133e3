/*
 * Reads an experiment file written in TOML into an Experiment, and derives each run of the
 * resulting sweep from it. parseExperiment parses the text and hands the table to
 * ExperimentReader, whose read runs a fixed sequence of steps that fill the Experiment and stop at
 * the first Problem. Every parameter value is tried against the batch runner's own option parser,
 * so a value the runner would refuse is refused at its place in the file. Experiment::run later
 * turns a run index into a combination, a repetition and a seed, and builds its options the same
 * way. sameRunWarnings and nearestName only serve messages.
 */
#include "Experiment.h"

#include "ArenaFile.h"
#include "BatchOptions.h"
#include "Csv.h"
#include "InputFile.h"
#include "TextConversion.h"
#include "TrailMeasures.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <toml++/toml.h>
#include <unordered_set>

namespace {

// A failure while reading, with where it is in the experiment file; line 0 for a message that
// names its own place (a fault in the design file).
struct Problem {
    // Line and column of a toml++ source region's beginning; parseExperiment prints a column of 0
    // as 1.
    uint32_t line = 0;
    uint32_t column = 0;
    std::string message;
};
using Check = std::optional<Problem>;

// Each reading step returns an empty Check on success or the first Problem it meets, built here
// from the start of the node or key at fault, and the caller stops there.
Problem problemAt(const toml::source_region &where, std::string message)
{
    return { where.begin.line, where.begin.column, std::move(message) };
}

// Linear search of sweepParameters by exact name, giving null for anything else, including the
// arena key; callers reach a dereference only after checkKeys has limited the names. The pointer
// stays valid because the list is a function-local static.
const ParameterSpec *specNamed(std::string_view name)
{
    for (const ParameterSpec &spec : sweepParameters()) {
        if (name == spec.name)
            return &spec;
    }
    return nullptr;
}

// The names in sweepParameters' order; nearestName returns the first candidate that a short name
// begins, so this order settles which one is suggested.
std::vector<std::string> parameterNames()
{
    std::vector<std::string> names;
    for (const ParameterSpec &spec : sweepParameters())
        names.emplace_back(spec.name);
    return names;
}

// Adds a suggestion only when nearestName finds one, which it signals with an empty string
// otherwise; for example, what = "key" and name "seeds" against the top-level keys gives "unknown
// key 'seeds'; did you mean 'seed'?", since "seeds" is one edit from "seed".
std::string unknownName(
    std::string_view what, std::string_view name, const std::vector<std::string> &known)
{
    std::string message = "unknown " + std::string(what) + " '" + std::string(name) + "'";
    if (const std::string near = nearestName(name, known); !near.empty())
        message += "; did you mean '" + near + "'?";
    return message;
}

// The options the batch runner would be given for these settings; a flag set to false is left
// out, as its default is off. They are only parsed, never run: a measure setting, which the batch
// runner takes only with --measures, gets a stand-in measures file that nothing writes.
std::vector<std::string> batchArguments(
    const std::vector<std::pair<std::string, std::string>> &settings)
{
    // For example, agents = 50, knows-center = false and trail-threshold = 3 give --agents 50
    // --trail-threshold 3 --measures measures.csv: the false flag is dropped, and the measures
    // option is added once at the end.
    std::vector<std::string> arguments;
    bool isMeasuresNeeded = false;
    for (const auto &[name, text] : settings) {
        const ParameterSpec *spec = specNamed(name);
        // A flag is passed as the bare option, and only when its text is exactly "true"; any other
        // text, well formed or not, produces nothing, which is why batchRefusal checks flags on
        // its own.
        if (spec && spec->kind == ParameterKind::Flag) {
            if (text == "true")
                arguments.push_back("--" + name);
        } else {
            // Every other setting, including a name that has no spec, becomes the option followed
            // by its text as two arguments.
            arguments.push_back("--" + name);
            arguments.push_back(text);
        }
        // One measure setting anywhere among the settings is enough to add --measures after the
        // loop.
        isMeasuresNeeded = isMeasuresNeeded || (spec && spec->isMeasureSetting);
    }
    if (isMeasuresNeeded) {
        arguments.emplace_back("--measures");
        arguments.emplace_back("measures.csv");
    }
    return arguments;
}

// The batch runner's own check of one value, with its message less the option's "--".
std::optional<std::string> batchRefusal(const std::string &name, const std::string &text)
{
    // A flag's text never reaches the runner as a value, so only the two words are accepted here,
    // and the message names the text that was refused.
    const ParameterSpec *spec = specNamed(name);
    if (spec && spec->kind == ParameterKind::Flag)
        return text == "true" || text == "false"
            ? std::nullopt
            : std::optional<std::string>("'" + text + "' is neither true nor false");
    // Parsed alone, so any refusal comes from this one value, or from the --measures pair that a
    // measure setting brings along.
    const Result<BatchOptions> parsed = parseBatchOptions(batchArguments({ { name, text } }));
    if (parsed.isOk())
        return std::nullopt;
    const std::string &message = parsed.message();
    // A message that begins with "--" loses those two characters, so it names the option as the
    // file's key does; any other message is passed on whole.
    return message.rfind("--", 0) == 0 ? message.substr(2) : message;
}

// The shortest text that reads back as the same double: 0.1 as "0.1", so that the batch runner's
// count of decimals sees what the file wrote.
std::string decimalText(double value)
{
    return shortestText(value);
}

// Wording of a node's type for messages such as "expected a whole number, not a string"; every
// type not listed, dates and times among them, falls to the default.
const char *typeName(toml::node_type type)
{
    switch (type) {
    case toml::node_type::string:
        return "a string";
    case toml::node_type::integer:
        return "a whole number";
    case toml::node_type::floating_point:
        return "a decimal number";
    case toml::node_type::boolean:
        return "true or false";
    case toml::node_type::array:
        return "a list";
    case toml::node_type::table:
        return "a table";
    default:
        return "a date or time";
    }
}

// What a parameter of each kind accepts, for the same messages; the empty string after the switch
// is reached only by a value outside the four kinds.
const char *expectedFor(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::WholeNumber:
        return "a whole number";
    case ParameterKind::Decimal:
        return "a number";
    case ParameterKind::Flag:
        return "true or false";
    case ParameterKind::Choice:
        return "a string";
    }
    return "";
}

// One value of a parameter as the batch runner's option text, checked as the runner checks it.
Result<std::string> optionText(const ParameterSpec &spec, const toml::node &node)
{
    // Stays empty when the node's type does not suit the parameter's kind, which becomes the
    // "expected ..., not ..." failure below.
    std::optional<std::string> text;
    // A decimal parameter also takes a whole number written without a point: evaporation = 5 gives
    // the text "5", and a floating value goes through decimalText.
    if (spec.kind == ParameterKind::WholeNumber && node.is_integer())
        text = std::to_string(node.as_integer()->get());
    else if (spec.kind == ParameterKind::Decimal && node.is_integer())
        text = std::to_string(node.as_integer()->get());
    else if (spec.kind == ParameterKind::Decimal && node.is_floating_point())
        text = decimalText(node.as_floating_point()->get());
    else if (spec.kind == ParameterKind::Flag && node.is_boolean())
        text = node.as_boolean()->get() ? "true" : "false";
    else if (spec.kind == ParameterKind::Choice && node.is_string())
        text = node.as_string()->get();
    if (!text) {
        return Result<std::string>::failure(std::string(spec.name) + ": expected "
            + expectedFor(spec.kind) + ", not " + typeName(node.type()));
    }
    // Only a value of the right type reaches the runner's check, so a refusal here is about the
    // value itself, such as one outside its range.
    if (const auto refusal = batchRefusal(spec.name, *text))
        return Result<std::string>::failure(*refusal);
    return *text;
}

// A table's entries in the order the file writes them (toml++ keeps them sorted by name).
std::vector<std::pair<const toml::key *, const toml::node *>> inFileOrder(const toml::table &table)
{
    // The pointers refer into the table, so the result is usable only while the table lives, which
    // read's caller guarantees by keeping the root.
    std::vector<std::pair<const toml::key *, const toml::node *>> entries;
    for (const auto &[key, node] : table)
        entries.emplace_back(&key, &node);
    // Sorting by each key's line, then its column, recovers the order in which they were written,
    // so messages name the earliest fault and variedNames follows the file.
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        const toml::source_position &pa = a.first->source().begin;
        const toml::source_position &pb = b.first->source().begin;
        return std::tie(pa.line, pa.column) < std::tie(pb.line, pb.column);
    });
    return entries;
}

// Names are compared by exact text; of two unknown keys, the one written first is reported.
Check checkKeys(const toml::table &table, const std::vector<std::string> &known, const char *what)
{
    for (const auto &[key, node] : inFileOrder(table)) {
        if (std::find(known.begin(), known.end(), std::string(key->str())) == known.end())
            return problemAt(key->source(), unknownName(what, std::string(key->str()), known));
    }
    return std::nullopt;
}

// Three outcomes: a table gives its pointer; a missing key gives null and leaves problem empty, so
// the section is optional; any other type sets problem and also gives null. Callers therefore test
// problem before the pointer.
const toml::table *tableAt(const toml::table &root, const char *name, Check &problem)
{
    const toml::node *node = root.get(name);
    if (node && !node->is_table())
        problem = problemAt(node->source(),
            std::string(name) + ": expected a table, not " + typeName(node->type()));
    return node ? node->as_table() : nullptr;
}

// A whole number within [low, high], from a key of a table; unchanged when the key is missing.
template <typename Number>
Check readNumber(
    const toml::table &table, const char *name, int64_t low, int64_t high, Number &target)
{
    // A missing key leaves the target at whatever it held, the Experiment's or SampleSpec's
    // default.
    const toml::node *node = table.get(name);
    if (!node)
        return std::nullopt;
    if (!node->is_integer())
        return problemAt(node->source(),
            std::string(name) + ": expected a whole number, not " + typeName(node->type()));
    const int64_t value = node->as_integer()->get();
    // The range is checked on the 64-bit value before the cast, so low and high must fit Number;
    // repetitions = 0 against low 1 is refused as "0 is out of range (1 to ...)".
    if (value < low || value > high)
        return problemAt(node->source(),
            std::string(name) + ": " + std::to_string(value) + " is out of range ("
                + std::to_string(low) + " to " + std::to_string(high) + ")");
    target = Number(value);
    return std::nullopt;
}

// A span of values, counted but not yet made.
struct Span {
    // Null for a list of values or a list of arenas, whose Span is pushed only to keep m_spans
    // aligned with variedNames; makeSpanValues skips those, and checkRunCount counts them by their
    // list.
    const ParameterSpec *spec = nullptr;
    // Like by, in whole units for a whole-number parameter and in hundredths for a decimal one, as
    // spanUnits returns them.
    int64_t from = 0;
    int64_t by = 0;
    // Number of values, from and the last value included; set only after readSpan has checked the
    // bounds.
    int64_t count = 0;

    // The index-th value. It lies between 'from' and 'to', so it is a 64-bit number; the sum is
    // taken in unsigned arithmetic, which wraps only on the way there.
    int64_t valueAt(int64_t index) const
    {
        // For example, from = 10, by = -3 and index 2: 10 + 2 × (2^64 − 3) wraps to 4, the third
        // value.
        return int64_t(uint64_t(from) + uint64_t(index) * uint64_t(by));
    }
    // A value as the batch runner's option text: whole, or hundredths of a decimal parameter.
    std::string text(int64_t value) const
    {
        // Evaporation's 5 hundredths gives decimalText(0.05); a whole-number parameter's value is
        // printed as it is.
        return spec->kind == ParameterKind::Decimal ? decimalText(double(value) / 100)
                                                    : std::to_string(value);
    }
};

// The key that sets the runs' arena, in [fixed] or [vary], beside the parameters.
constexpr const char *kArenaKey = "arena";

// The keys allowed in [fixed] and [vary]: every parameter plus the arena key. [sample.ranges] and
// a design header are checked against parameterNames alone, so neither accepts an arena.
std::vector<std::string> fixedOrVariedNames()
{
    std::vector<std::string> names = parameterNames();
    names.emplace_back(kArenaKey);
    return names;
}

// Fills one Experiment from a parsed TOML table. Between steps it keeps the spans, the running
// total of arena cells and the region measures still to check, so each reader serves a single
// read.
class ExperimentReader {
public:
    // designFolder resolves the relative paths of arenas and of the design file; designFile, when
    // present, is read in place of the design path the file names; arenaReading says whether arena
    // files are opened or only their paths kept.
    ExperimentReader(Experiment &experiment, std::string designFolder,
        std::optional<std::string> designFile, ArenaReading arenaReading)
        : m_experiment(experiment)
        , m_designFolder(std::move(designFolder))
        , m_designFile(std::move(designFile))
        , m_arenaReading(arenaReading)
    {
    }

    Check read(const toml::table &root)
    {
        // Checked before anything else, so a misspelled section is reported before any key inside
        // it is read.
        static const std::vector<std::string> kTopKeys { "steps", "repetitions", "seed", "fixed",
            "vary", "design", "sample", "record", "stop" };
        if (Check problem = checkKeys(root, kTopKeys, "key"))
            return problem;
        // The order matters: seed and repetitions come first because readSample uses them; [fixed]
        // comes before [vary], the design header and [sample.ranges], which refuse names already
        // fixed; region measures wait for the arenas; the run count is checked before
        // makeSpanValues makes any value; and movie run numbers and the trail threshold's use are
        // checked once the runs and measures are known.
        for (const auto &step :
            std::vector<std::function<Check()>> { [&] { return readTopLevel(root); },
                [&] { return readRecord(root); }, [&] { return readStop(root); },
                [&] { return readFixed(root); }, [&] { return readVaried(root); },
                [&] { return checkRegionMeasures(); }, [&] { return readDesign(root); },
                [&] { return readSample(root); }, [&] { return checkRunCount(root); },
                [&] { return makeSpanValues(); }, [&] { return checkMovieRuns(root); },
                [&] { return checkTrailThresholdRead(root); } }) {
            if (Check problem = step())
                return problem;
        }
        return std::nullopt;
    }

private:
    Check readTopLevel(const toml::table &root)
    {
        if (const toml::node *steps = root.get("steps")) {
            if (!steps->is_integer())
                return problemAt(steps->source(),
                    std::string("steps: expected a whole number, not ") + typeName(steps->type()));
            // steps is checked by passing its text to the batch runner as --steps and keeping the
            // number it parsed, so the file and the runner accept the same values; substr(2) drops
            // the first two characters of the message, which batchRefusal treats as the option's
            // "--".
            const std::string text = std::to_string(steps->as_integer()->get());
            const Result<BatchOptions> parsed = parseBatchOptions({ "--steps", text });
            if (!parsed.isOk())
                return problemAt(steps->source(), parsed.message().substr(2));
            m_experiment.steps = parsed.value().steps;
        }
        if (Check problem =
                readNumber(root, "repetitions", 1, Experiment::kMaxRuns, m_experiment.repetitions))
            return problem;
        // TOML's integers are signed 64-bit numbers, so the seeds it can write end at 2^63 - 1.
        return readNumber(root, "seed", 0, std::numeric_limits<int64_t>::max(), m_experiment.seed);
    }

    Check readRecord(const toml::table &root)
    {
        Check problem;
        const toml::table *record = tableAt(root, "record", problem);
        if (problem || !record)
            return problem;
        // Keys in [record] are checked first, so a misspelled key is named before any value is
        // read.
        if (Check unknown = checkKeys(*record,
                { "every", "pictures", "measures", "movies", "movie-every", "fps", "movie-format",
                    "trips" },
                "key in [record]"))
            return unknown;
        // Movie keys are read first and measures last, since the measures result is returned as
        // the step's own.
        if (Check bad = readMovies(*record))
            return bad;
        if (Check bad = readNumber(
                *record, "every", 1, std::numeric_limits<int32_t>::max(), m_experiment.recordEvery))
            return bad;
        if (const toml::node *pictures = record->get("pictures")) {
            const std::optional<std::string> text = pictures->value<std::string>();
            // The text is read only after is_string succeeds, so a non-string value never
            // dereferences the empty optional.
            if (!pictures->is_string() || (*text != "none" && *text != "last"))
                return problemAt(pictures->source(), "pictures: expected \"none\" or \"last\"");
            m_experiment.isPictureKept = *text == "last";
        }
        if (const toml::node *trips = record->get("trips")) {
            if (!trips->is_boolean())
                return problemAt(trips->source(), "trips: expected true or false");
            m_experiment.isTripsKept = trips->as_boolean()->get();
        }
        // [record] without a measures key leaves the list empty; the count is recorded even then.
        if (const toml::node *measures = record->get("measures"))
            return readMeasures(*measures);
        return std::nullopt;
    }

    Check readStop(const toml::table &root)
    {
        Check problem;
        const toml::table *stop = tableAt(root, "stop", problem);
        if (problem || !stop)
            return problem;
        if (Check unknown = checkKeys(*stop, { "when" }, "key in [stop]"))
            return unknown;
        const toml::node *when = stop->get("when");
        // A [stop] table without when is refused at the table rather than ignored.
        if (!when)
            return problemAt(stop->source(), "[stop]: expected when = \"MEASURE >= NUMBER\"");
        if (!when->is_string())
            return problemAt(when->source(),
                std::string("when: expected a string, not ") + typeName(when->type()));
        // The condition text is parsed by StopCondition itself, and its message is placed at the
        // when value.
        Result<StopCondition> condition = StopCondition::parse(when->as_string()->get());
        if (!condition.isOk())
            return problemAt(when->source(), "when: " + condition.message());
        m_experiment.stopWhen = condition.value();
        return std::nullopt;
    }

    // A name with one of the two prefixes and something after it: "agents_nest" qualifies, while
    // "agents_" alone, 7 characters, does not and is checked as an ordinary measure name.
    static bool isRegionMeasure(const std::string &name)
    {
        return (name.rfind("trail_cells_", 0) == 0 && name.size() > 12)
            || (name.rfind("agents_", 0) == 0 && name.size() > 7);
    }

    // trail_cells_<region> and agents_<region> need an arena with that region; a run in an arena
    // without it leaves the columns empty. "all" takes no region's measures, since the copy of
    // the experiment that a sweep's folder keeps is read without its arenas and must give the
    // same columns.
    Check checkRegionMeasures()
    {
        // Each node is the list element that named the measure, kept by readMeasures so the
        // message can point at it.
        for (const toml::node *element : m_regionMeasures) {
            const std::string name = *element->value<std::string>();
            // With paths only, no layout was read, so no region can be looked up and each name is
            // accepted.
            if (m_arenaReading == ArenaReading::PathsOnly)
                continue;
            // Found when any arena's region names give this measure name; with no arenas at all,
            // any_of is false and the message asks for an arena.
            const bool isFound = std::any_of(m_experiment.arenas.begin(), m_experiment.arenas.end(),
                [&](const ExperimentArena &arena) {
                    const std::vector<std::string> names =
                        regionMeasureNames(arena.layout->regionNames);
                    return std::find(names.begin(), names.end(), name) != names.end();
                });
            if (!isFound)
                return problemAt(element->source(),
                    "measures: '" + name
                        + (m_experiment.hasArena() ? "' names a region that none of the arenas has"
                                                   : "' needs an arena with that region"));
        }
        return std::nullopt;
    }

    // "all", or a list of the measures' names; the count is recorded anyway.
    Check readMeasures(const toml::node &node)
    {
        // The count is taken out of the known names because every run records it, so "all" below
        // means every other measure.
        std::vector<std::string> known = measureNames();
        known.erase(std::find(known.begin(), known.end(), "count"));
        if (node.is_string() && node.as_string()->get() == "all") {
            m_experiment.measures = known;
            return std::nullopt;
        }
        const toml::array *list = node.as_array();
        // A list with no names is refused like any other shape that is neither "all" nor a list.
        if (!list || list->empty())
            return problemAt(node.source(), "measures: expected \"all\" or a list of names");
        for (const toml::node &element : *list) {
            const std::optional<std::string> name = element.value<std::string>();
            // The type is tested before the optional is read, so an element that is not a string
            // never reaches the dereference below.
            if (!element.is_string())
                return problemAt(element.source(),
                    std::string("measures: expected a name, not ") + typeName(element.type()));
            if (*name == "count")
                return problemAt(element.source(), "measures: the count is always recorded");
            // A region's measure is checked once the arenas are read.
            if (isRegionMeasure(*name))
                m_regionMeasures.push_back(&element);
            else if (std::find(known.begin(), known.end(), *name) == known.end())
                return problemAt(element.source(), unknownName("measure", *name, known));
            // A name given twice is refused at its second appearance, region measures included.
            if (std::find(m_experiment.measures.begin(), m_experiment.measures.end(), *name)
                != m_experiment.measures.end())
                return problemAt(element.source(), "measures: '" + *name + "' is named twice");
            m_experiment.measures.push_back(*name);
        }
        return std::nullopt;
    }

    // movies = "none" | "all" | [run numbers], with the frames' step interval, rate and format.
    Check readMovies(const toml::table &record)
    {
        // Interval and rate keep their defaults when absent; each is read even when movies is
        // absent.
        if (Check bad = readNumber(record, "movie-every", 1, std::numeric_limits<int32_t>::max(),
                m_experiment.movieEvery))
            return bad;
        if (Check bad = readNumber(record, "fps", 1, MovieSettings::kMaxFramesPerSecond,
                m_experiment.movieFramesPerSecond))
            return bad;
        if (const toml::node *format = record.get("movie-format")) {
            // A value that is not a string is turned into a failure here, so both cases leave
            // through the single message below.
            const Result<MovieFormat> named = format->is_string()
                ? movieFormatNamed(*format->value<std::string>())
                : Result<MovieFormat>::failure(
                    std::string("expected a string, not ") + typeName(format->type()));
            if (!named.isOk())
                return problemAt(format->source(), "movie-format: " + named.message());
            m_experiment.movieFormat = named.value();
        }
        const toml::node *movies = record.get("movies");
        if (!movies)
            return std::nullopt;
        const std::optional<std::string> text = movies->value<std::string>();
        // Only the words none and all are accepted as text; any other string falls to the list
        // check below and is refused there.
        if (movies->is_string() && (*text == "none" || *text == "all")) {
            m_experiment.movieRuns =
                *text == "all" ? Experiment::MovieRuns::All : Experiment::MovieRuns::None;
            return std::nullopt;
        }
        const toml::array *runs = movies->as_array();
        if (!runs)
            return problemAt(
                movies->source(), "movies: expected \"none\", \"all\" or a list of run numbers");
        for (const toml::node &run : *runs) {
            // Only negatives are refused here; the upper bound depends on the number of runs,
            // which checkMovieRuns tests later.
            if (!run.is_integer() || run.as_integer()->get() < 0)
                return problemAt(run.source(), "movies: a run number is a whole number from 0");
            m_experiment.movieRunList.push_back(run.as_integer()->get());
        }
        // Sorting and removing repeats turns [3, 1, 3] into [1, 3]; isMovieKept's binary_search
        // depends on this order.
        std::sort(m_experiment.movieRunList.begin(), m_experiment.movieRunList.end());
        m_experiment.movieRunList.erase(
            std::unique(m_experiment.movieRunList.begin(), m_experiment.movieRunList.end()),
            m_experiment.movieRunList.end());
        m_experiment.movieRuns = Experiment::MovieRuns::Listed;
        return std::nullopt;
    }

    // A listed run must be one of the experiment's, which is known once its runs are.
    Check checkMovieRuns(const toml::table &root)
    {
        // Walks the file's list rather than movieRunList so the message points at the element at
        // fault; readMovies has already refused every element that is not a whole number, so
        // as_integer is not null here.
        const toml::node *movies = root.at_path("record.movies").node();
        if (!movies || !movies->is_array())
            return std::nullopt;
        for (const toml::node &run : *movies->as_array()) {
            // With 6 runs, the number 6 gives "movies: there is no run 6; the runs are 0 to 5".
            if (run.as_integer()->get() >= m_experiment.runCount())
                return problemAt(run.source(),
                    "movies: there is no run " + std::to_string(run.as_integer()->get())
                        + "; the runs are 0 to " + std::to_string(m_experiment.runCount() - 1));
        }
        return std::nullopt;
    }

    // A trail threshold that nothing reads would label runs that differ in nothing; the batch
    // runner refuses --trail-threshold without --measures alike.
    Check checkTrailThresholdRead(const toml::table &root)
    {
        // Nothing to report when no threshold is set, or when measures or a stop condition read
        // it.
        if (!m_experiment.hasTrailThreshold() || !m_experiment.measures.empty()
            || m_experiment.hasStop())
            return std::nullopt;
        const toml::node *where = nullptr;
        // The first of these places that the file has is named: a threshold from a design header
        // is reported at design.file, and the table's start is used when none is found.
        for (const char *path : { "fixed.trail-threshold", "vary.trail-threshold",
                 "sample.ranges.trail-threshold", "design.file" }) {
            if (!where)
                where = root.at_path(path).node();
        }
        return problemAt(where ? where->source() : root.source(),
            "trail-threshold: only [record] measures and [stop] read it");
    }

    Check readFixed(const toml::table &root)
    {
        Check problem;
        const toml::table *fixed = tableAt(root, "fixed", problem);
        if (problem || !fixed)
            return problem;
        // After this check, every key other than the arena key names a parameter, so specNamed
        // below never returns null.
        if (Check unknown = checkKeys(*fixed, fixedOrVariedNames(), "parameter"))
            return unknown;
        for (const auto &[key, node] : inFileOrder(*fixed)) {
            // The arena is read from its file and goes into arenas, never into fixed.
            if (key->str() == kArenaKey) {
                if (Check bad = readArena(*node))
                    return bad;
                continue;
            }
            const Result<std::string> text = optionText(*specNamed(std::string(key->str())), *node);
            if (!text.isOk())
                return problemAt(node->source(), text.message());
            // Kept as the name and the runner's text, in file order; run starts each run's
            // settings from this list.
            m_experiment.fixed.emplace_back(std::string(key->str()), text.value());
        }
        return std::nullopt;
    }

    Check checkNotFixed(const std::string &name, const toml::source_region &where)
    {
        // When [vary] reaches its arena key, an arena already read can only be the fixed one,
        // since TOML refuses a key repeated in one table.
        if (name == kArenaKey && m_experiment.hasArena())
            return problemAt(where, name + " is both fixed and varied");
        for (const auto &[fixedName, text] : m_experiment.fixed) {
            if (fixedName == name)
                return problemAt(where, name + " is both fixed and varied");
        }
        return std::nullopt;
    }

    Check readVaried(const toml::table &root)
    {
        Check problem;
        const toml::table *vary = tableAt(root, "vary", problem);
        if (problem || !vary)
            return problem;
        if (Check unknown = checkKeys(*vary, fixedOrVariedNames(), "parameter"))
            return unknown;
        // Each varied parameter appends one entry to variedNames, variedValues and m_spans
        // together, keeping the three aligned by index.
        for (const auto &[key, node] : inFileOrder(*vary)) {
            if (Check both = checkNotFixed(std::string(key->str()), key->source()))
                return both;
            if (key->str() == kArenaKey) {
                if (Check bad = readArenaList(*node))
                    return bad;
                continue;
            }
            const ParameterSpec &spec = *specNamed(std::string(key->str()));
            std::vector<std::string> values;
            Span span;
            // A table is read as a span and anything else must be a list; a span's values stay
            // empty until makeSpanValues.
            if (Check bad = node->is_table() ? readSpan(spec, *node->as_table(), span)
                                             : readList(spec, *node, values))
                return bad;
            m_experiment.variedNames.push_back(std::string(key->str()));
            m_experiment.variedValues.push_back(std::move(values));
            m_spans.push_back(span);
        }
        return std::nullopt;
    }

    // One arena file, named relative to the experiment file's folder, read and checked now, so
    // that a bad one refuses the experiment before anything is written.
    Check readArena(const toml::node &node)
    {
        if (!node.is_string())
            return problemAt(node.source(),
                std::string("arena: expected the path of an arena file, not ")
                    + typeName(node.type()));
        // The layout stays null until a file is read or shared.
        ExperimentArena arena { node.as_string()->get(), nullptr };
        if (arena.path.empty())
            return problemAt(node.source(), "arena: the path is empty");
        const auto same = std::find_if(m_experiment.arenas.begin(), m_experiment.arenas.end(),
            [&](const ExperimentArena &read) { return read.path == arena.path; });
        // A path already met shares its layout and is not added to the cell total again.
        if (same != m_experiment.arenas.end()) {
            arena.layout = same->layout;
        } else if (m_arenaReading == ArenaReading::Read) {
            // Joined to the experiment's folder; as std::filesystem's operator/ does, an absolute
            // path replaces the folder.
            const std::string path = (std::filesystem::path(m_designFolder) / arena.path).string();
            Result<Layout> read = readArenaFile(path);
            if (!read.isOk())
                return problemAt(node.source(), "arena: " + read.message());
            // Every arena is held for the whole sweep, so their sum is bounded, not only each.
            m_arenaCells += read.value().cellCount();
            if (m_arenaCells > Experiment::kMaxArenaCells)
                return problemAt(node.source(),
                    "arena: the experiment's arenas hold more than "
                        + std::to_string(Experiment::kMaxArenaCells)
                        + " cells together; compare fewer or smaller arenas in one experiment");
            arena.layout = std::make_shared<const Layout>(read.takeValue());
        }
        m_experiment.arenas.push_back(std::move(arena));
        return std::nullopt;
    }

    // arena = ["a.toml", "b.toml"]: the runs compare the arenas as the values of a parameter.
    Check readArenaList(const toml::node &node)
    {
        const toml::array *list = node.as_array();
        if (!list)
            return problemAt(node.source(),
                std::string("arena: expected a list of arena files, not ") + typeName(node.type()));
        if (list->empty())
            return problemAt(node.source(), "arena: the list is empty");
        std::vector<std::string> paths;
        // Each element goes through readArena, so a path listed twice is pushed to arenas twice
        // but shares one layout.
        for (const toml::node &element : *list) {
            if (Check bad = readArena(element))
                return bad;
            // The path of the arena that readArena has just pushed.
            paths.push_back(m_experiment.arenas.back().path);
        }
        m_experiment.variedNames.emplace_back(kArenaKey);
        m_experiment.variedValues.push_back(std::move(paths));
        // A default Span, with no spec, keeps m_spans aligned with variedNames.
        m_spans.emplace_back();
        return std::nullopt;
    }

    // The values of the spans, now that their number is known to be within the limit.
    Check makeSpanValues()
    {
        for (size_t i = 0; i < m_spans.size(); ++i) {
            const Span &span = m_spans[i];
            if (!span.spec)
                continue;
            std::vector<std::string> &values = m_experiment.variedValues[i];
            // count was checked against kMaxRuns in readSpan, so this reservation is bounded.
            values.reserve(size_t(span.count));
            for (int64_t k = 0; k < span.count; ++k)
                values.push_back(span.text(span.valueAt(k)));
        }
        return std::nullopt;
    }

    static Check readList(
        const ParameterSpec &spec, const toml::node &node, std::vector<std::string> &values)
    {
        const toml::array *list = node.as_array();
        if (!list) {
            return problemAt(node.source(),
                std::string(spec.name) + ": expected a list of values or { from, to, by }, not "
                    + typeName(node.type()));
        }
        if (list->empty())
            return problemAt(node.source(), std::string(spec.name) + ": the list is empty");
        // Each element is checked on its own and refused at its own place; the values keep the
        // order written.
        for (const toml::node &element : *list) {
            const Result<std::string> text = optionText(spec, element);
            if (!text.isOk())
                return problemAt(element.source(), text.message());
            values.push_back(text.value());
        }
        return std::nullopt;
    }

    // { from = A, to = B, by = C }: A, A + C, ... up to B, in whole numbers or, for a decimal
    // parameter, in hundredths, so that 0.1 + 0.1 + 0.1 lands on 0.3 exactly. Only counted and
    // checked here; its values are made once the experiment's number of runs is known to be
    // within the limit.
    static Check readSpan(const ParameterSpec &spec, const toml::table &span, Span &counted)
    {
        const std::string name = spec.name;
        // A span counts in numbers, so flags and choices must be listed one by one.
        if (spec.kind != ParameterKind::WholeNumber && spec.kind != ParameterKind::Decimal)
            return problemAt(span.source(), name + ": { from, to, by } needs numbers; give a list");
        if (Check unknown = checkKeys(span, { "from", "to", "by" }, "key in a span"))
            return unknown;
        // from, to and by in the units spanUnits returns, filled in the order of keys.
        int64_t ends[3] = {};
        const char *keys[3] = { "from", "to", "by" };
        for (int i = 0; i < 3; ++i) {
            const toml::node *node = span.get(keys[i]);
            if (!node)
                return problemAt(span.source(), name + ": '" + keys[i] + "' is missing");
            // Only the third key, by, is read as a step.
            const Result<int64_t> value = spanUnits(spec, *node, i == 2);
            if (!value.isOk())
                return problemAt(node->source(), name + "." + keys[i] + ": " + value.message());
            ends[i] = value.value();
        }
        const auto [from, to, by] = std::tuple(ends[0], ends[1], ends[2]);
        const toml::source_region &byAt = span.get("by")->source();
        if (by == 0)
            return problemAt(byAt, name + ".by: a step of 0 never reaches 'to'");
        // A step whose sign moves away from 'to' would never reach it; for example, from 5 to 1
        // with by = 2 is refused.
        if ((to > from && by < 0) || (to < from && by > 0))
            return problemAt(byAt, name + ".by: a step of this sign goes away from 'to'");
        // spec is set now so that text can print the first value for the runner's check.
        counted = Span { &spec, from, by, 0 };
        // The first value is checked before counting, so a span starting out of range is refused
        // before its count is known.
        if (const auto refusal = batchRefusal(name, counted.text(from)))
            return problemAt(span.source(), *refusal);
        // In unsigned arithmetic, where the distance between any two 64-bit ends and the size of
        // any step (even -2^63) fit without overflow.
        const uint64_t distance =
            to >= from ? uint64_t(to) - uint64_t(from) : uint64_t(from) - uint64_t(to);
        // The step's size as an unsigned number, which holds even the size of -2^63.
        const uint64_t stepSize = by > 0 ? uint64_t(by) : uint64_t(0) - uint64_t(by);
        // Example: from 1 to 10 by 4 gives a distance of 9 and 9 / 4 = 2 values after the first,
        // so count is 3 and the values are 1, 5 and 9; 'to' is left out when the step does not
        // divide the distance. Testing the quotient before adding 1 keeps count at most kMaxRuns.
        if (distance / stepSize >= uint64_t(Experiment::kMaxRuns))
            return problemAt(byAt, name + ": more than 10000000 values");
        counted.count = int64_t(distance / stepSize) + 1;
        // The values run from 'from' to the last one without a turn, and every parameter's range
        // is one interval, so both ends in range put every value in range.
        const int64_t last = counted.valueAt(counted.count - 1);
        if (const auto refusal = batchRefusal(name, counted.text(last)))
            return problemAt(span.source(), *refusal);
        return std::nullopt;
    }

    // A span's end or step in its units: the number itself, or hundredths of a decimal one.
    static Result<int64_t> spanUnits(const ParameterSpec &spec, const toml::node &node, bool isStep)
    {
        // A whole-number span takes integers only and returns them unchanged.
        if (spec.kind == ParameterKind::WholeNumber) {
            if (!node.is_integer())
                return Result<int64_t>::failure(
                    std::string("expected a whole number, not ") + typeName(node.type()));
            return node.as_integer()->get();
        }
        // value<double> accepts both integers and floating values; booleans and strings are
        // refused explicitly.
        std::optional<double> number = node.value<double>();
        if (!number || node.is_boolean() || node.is_string())
            return Result<int64_t>::failure(
                std::string("expected a number, not ") + typeName(node.type()));
        // A step may go downward; its size is checked as a rate would be.
        const double size = isStep ? std::abs(*number) : *number;
        // The runner parses the number as it would the option, and the hundredths come back from
        // evaporationPercent, the field of the only Decimal parameter in sweepParameters; for
        // example, 0.05 returns 5.
        const Result<BatchOptions> parsed =
            parseBatchOptions({ "--" + std::string(spec.name), decimalText(size) });
        if (!parsed.isOk())
            return Result<int64_t>::failure(
                parsed.message().substr(parsed.message().find(": ") + 2));
        const int64_t hundredths = parsed.value().parameters.evaporationPercent;
        // The sign removed for the step is restored: by = -0.1 gives -10.
        return *number < 0 ? -hundredths : hundredths;
    }

    Check readDesign(const toml::table &root)
    {
        Check problem;
        const toml::table *design = tableAt(root, "design", problem);
        if (problem || !design)
            return problem;
        if (Check unknown = checkKeys(*design, { "file" }, "key in [design]"))
            return unknown;
        const toml::node *file = design->get("file");
        // A missing file key is reported at the table, and a value that is not a string at the
        // value.
        if (!file || !file->is_string())
            return problemAt(
                file ? file->source() : design->source(), "design: expected file = \"NAME.csv\"");
        // A design supplies every varied column, so [vary] alongside it is refused.
        if (root.get("vary"))
            return problemAt(design->source(), "give either [vary] or [design], not both");
        m_experiment.isDesign = true;
        m_experiment.designPath = file->as_string()->get();
        // When the reader was given a design file, that file is read in place of the joined path;
        // designPath still keeps the name that was written.
        const std::filesystem::path path = m_designFile
            ? std::filesystem::path(*m_designFile)
            : std::filesystem::path(m_designFolder) / m_experiment.designPath;
        // Read with a size limit, so an oversized or unreadable file fails here, at the file key.
        Result<std::string> text = readInputFile(path.string(), Experiment::kMaxDesignBytes);
        if (!text.isOk())
            return problemAt(file->source(), "design: " + text.message());
        // The text is kept as it was read, beside the rows parsed from it.
        m_experiment.designText = text.takeValue();
        if (std::optional<std::string> bad = readDesignRows(m_experiment.designText, path.string()))
            return Problem { 0, 0, *bad };
        return std::nullopt;
    }

    // A sampled design: its rows are made here, from the ranges and the experiment's seed, and
    // then serve as a design file's rows would, kept as design.csv in the sweep's folder.
    Check readSample(const toml::table &root)
    {
        Check problem;
        const toml::table *sample = tableAt(root, "sample", problem);
        if (problem || !sample)
            return problem;
        if (Check unknown =
                checkKeys(*sample, { "method", "samples", "levels", "ranges" }, "key in [sample]"))
            return unknown;
        // readDesign runs first and has already refused [vary] together with [design]; this
        // refuses [sample] together with either.
        if (root.get("vary") || root.get("design"))
            return problemAt(sample->source(), "give one of [vary], [design] and [sample]");
        SampleSpec spec;
        if (Check bad = readSampleMethod(*sample, spec))
            return bad;
        const toml::node *samples = sample->get("samples");
        // Checked here because readNumber leaves a missing key unchanged.
        if (!samples)
            return problemAt(sample->source(), "sample: expected samples = N");
        if (Check bad = readNumber(*sample, "samples", 2, Experiment::kMaxRuns, spec.samples))
            return bad;
        // Only a power of two has no bit in common with the number one below it: 8 & 7 = 0 passes,
        // while 12 & 11 = 8 is refused.
        if (spec.method == SampleMethod::Sobol && (spec.samples & (spec.samples - 1)) != 0)
            return problemAt(samples->source(),
                "samples: " + std::to_string(spec.samples)
                    + " is not a power of two, which the Sobol' sequence's balance needs");
        if (const toml::node *levels = sample->get("levels")) {
            // Levels is refused for the other methods rather than ignored.
            if (spec.method != SampleMethod::Morris)
                return problemAt(levels->source(), "levels: only method = \"morris\" reads it");
            if (Check bad = readNumber(*sample, "levels", 2, 100, spec.levels))
                return bad;
            // For example, levels = 5 is refused and levels = 4 is accepted.
            if (spec.levels % 2 != 0)
                return problemAt(levels->source(),
                    "levels: " + std::to_string(spec.levels)
                        + " is odd; Morris's steps of levels / (2 (levels - 1)) need an even "
                          "number");
        }
        if (Check bad = readSampleRanges(*sample, spec))
            return bad;
        // The quotient kMaxRuns / repetitions is compared rather than a product, so the test
        // cannot overflow.
        const int64_t combinations = sampleCombinationCount(spec);
        if (combinations > Experiment::kMaxRuns / m_experiment.repetitions)
            return problemAt(samples->source(),
                "more than 10000000 runs (" + std::to_string(combinations)
                    + " combinations times repetitions)");
        // The rows are made before checkRunCount, which then multiplies their number by
        // repetitions.
        makeSampleRows(spec);
        m_experiment.sample = std::move(spec);
        return std::nullopt;
    }

    static Check readSampleMethod(const toml::table &sample, SampleSpec &spec)
    {
        const toml::node *method = sample.get("method");
        const std::optional<std::string> name =
            method ? method->value<std::string>() : std::nullopt;
        // A missing method, a method that is not a string and an unknown name all fall through to
        // the single message below.
        for (SampleMethod known :
            { SampleMethod::LatinHypercube, SampleMethod::Sobol, SampleMethod::Morris }) {
            if (method && method->is_string() && *name == sampleMethodName(known)) {
                spec.method = known;
                return std::nullopt;
            }
        }
        return problemAt(method ? method->source() : sample.source(),
            "sample: expected method = \"lhs\", \"sobol\" or \"morris\"");
    }

    Check readSampleRanges(const toml::table &sample, SampleSpec &spec)
    {
        Check problem;
        const toml::table *ranges = tableAt(sample, "ranges", problem);
        if (problem)
            return problem;
        // Sampling without any range would sample nothing, so an empty table is refused as if it
        // were missing.
        if (!ranges || ranges->empty())
            return problemAt(sample.source(),
                "sample: expected [sample.ranges] with a range for each sampled parameter");
        // Checked against parameter names alone, so an arena cannot be sampled.
        if (Check unknown = checkKeys(*ranges, parameterNames(), "parameter"))
            return unknown;
        for (const auto &[key, node] : inFileOrder(*ranges)) {
            const std::string name(key->str());
            // A sampled parameter may not also be fixed; its key is named in the message.
            for (const auto &[fixedName, text] : m_experiment.fixed) {
                if (fixedName == name)
                    return problemAt(
                        key->source(), name + " is both in [fixed] and in [sample.ranges]");
            }
            const ParameterSpec &parameter = *specNamed(name);
            if (parameter.kind != ParameterKind::WholeNumber
                && parameter.kind != ParameterKind::Decimal)
                return problemAt(key->source(),
                    name + ": only numbers can be sampled; vary it in a [vary] experiment");
            const toml::table *range = node->as_table();
            // Both ends are required before the table's keys are checked for unknown names.
            if (!range || !range->get("from") || !range->get("to"))
                return problemAt(node->source(), name + ": expected { from = A, to = B }");
            if (Check unknown = checkKeys(*range, { "from", "to" }, "key of a range"))
                return unknown;
            // from and to start at 0 and are filled below; the last field is set from whether the
            // parameter is Decimal.
            SampleRange sampled { name, 0, 0, parameter.kind == ParameterKind::Decimal };
            for (const auto &[end, value] :
                { std::pair { "from", &sampled.from }, std::pair { "to", &sampled.to } }) {
                const toml::node &bound = *range->get(end);
                // Each end goes through optionText, so the runner's limits for the parameter apply
                // to both ends.
                const Result<std::string> text = optionText(parameter, bound);
                if (!text.isOk()) {
                    // The batch runner's message names the parameter; the place names the end.
                    std::string message = text.message();
                    if (message.rfind(name + ": ", 0) == 0)
                        message.erase(0, name.size() + 2);
                    return problemAt(bound.source(), name + "." + end + ": " + message);
                }
                *value = bound.is_integer() ? double(bound.as_integer()->get())
                                            : bound.as_floating_point()->get();
            }
            // Equal ends are refused too: from = 0.5 with to = 0.5 fails this test.
            if (!(sampled.from < sampled.to))
                return problemAt(node->source(),
                    name + ": from must be less than to (" + decimalText(sampled.from)
                        + " >= " + decimalText(sampled.to) + ")");
            spec.ranges.push_back(std::move(sampled));
        }
        return std::nullopt;
    }

    void makeSampleRows(const SampleSpec &spec)
    {
        m_experiment.isDesign = true;
        // One column per range in file order, so point[i] below belongs to ranges[i].
        for (const SampleRange &range : spec.ranges)
            m_experiment.variedNames.push_back(range.name);
        // The header line comes first, then one csvRow per point, so designText reads back as a
        // design file would.
        std::string text = csvRow(m_experiment.variedNames);
        // unitDesign is given the experiment's seed, so the same seed gives the same rows.
        for (const std::vector<double> &point : unitDesign(spec, m_experiment.seed)) {
            std::vector<std::string> row;
            row.reserve(point.size());
            for (size_t i = 0; i < point.size(); ++i)
                row.push_back(sampledValueText(spec.ranges[i], point[i]));
            text += csvRow(row);
            m_experiment.designRows.push_back(std::move(row));
        }
        m_experiment.designText = std::move(text);
    }

    // The design's rows; a failure names the file, line and column of the fault.
    std::optional<std::string> readDesignRows(
        const std::string &text, const std::string &designName)
    {
        // Formats the place the way parseExperiment formats places in the experiment file, for
        // example "d.csv:4:7: message".
        const auto at = [&](size_t line, size_t column, const std::string &message) {
            return designName + ":" + std::to_string(line) + ":" + std::to_string(column) + ": "
                + message;
        };
        std::istringstream lines(text);
        std::string line;
        size_t lineNumber = 0;
        std::vector<size_t> columnStarts;
        // getline splits at newlines only; a carriage return left at the end of a line is removed
        // by splitCsvLine.
        while (std::getline(lines, line)) {
            ++lineNumber;
            // Blank lines are skipped but still counted, so reported line numbers match the file.
            if (line.empty() || line == "\r")
                continue;
            const std::optional<std::vector<std::string>> fields = splitCsvLine(line);
            if (!fields)
                return at(lineNumber, 1, "a quote is not closed");
            columnStarts = fieldStarts(line);
            // variedNames stays empty until the first non-blank line, which is therefore read as
            // the header.
            if (m_experiment.variedNames.empty()) {
                if (auto bad = readDesignHeader(*fields, columnStarts, lineNumber, at))
                    return bad;
                continue;
            }
            // Every row must have exactly as many fields as the header names columns.
            if (fields->size() != m_experiment.variedNames.size())
                return at(lineNumber, 1,
                    std::to_string(fields->size()) + " fields, but the header names "
                        + std::to_string(m_experiment.variedNames.size()));
            for (size_t i = 0; i < fields->size(); ++i) {
                // Each field is checked under its column's name and refused at the column where
                // the field starts.
                if (const auto refusal = batchRefusal(m_experiment.variedNames[i], (*fields)[i]))
                    return at(lineNumber, columnStarts[i], *refusal);
            }
            m_experiment.designRows.push_back(*fields);
            // Refused on the row that goes past the limit, before any more rows are read.
            if (int64_t(m_experiment.designRows.size()) > Experiment::kMaxRuns)
                return at(lineNumber, 1, "more than 10000000 rows");
        }
        if (m_experiment.variedNames.empty())
            return at(1, 1, "the file is empty");
        // lineNumber here is the last line read, where the missing rows would have started.
        if (m_experiment.designRows.empty())
            return at(lineNumber, 1, "no rows after the header");
        return std::nullopt;
    }

    template <typename At>
    std::optional<std::string> readDesignHeader(const std::vector<std::string> &names,
        const std::vector<size_t> &columnStarts, size_t lineNumber, const At &at)
    {
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string &name = names[i];
            // Named by its place, not its text: a file that is no design at all (a system file
            // named by an experiment from elsewhere) must not have its first line printed.
            if (!specNamed(name)) {
                std::string message =
                    "column " + std::to_string(i + 1) + " of the header is not a parameter's name";
                if (const std::string near = nearestName(name, parameterNames()); !near.empty())
                    message += "; did you mean '" + near + "'?";
                return at(lineNumber, columnStarts[i], message);
            }
            // Only earlier columns are counted, so the second appearance of a name is the one
            // reported.
            if (std::count(names.begin(), names.begin() + long(i), name) > 0)
                return at(lineNumber, columnStarts[i], "column '" + name + "' appears twice");
            // An empty region is passed since only the message is used; the place comes from the
            // header's column.
            if (Check both = checkNotFixed(name, {}))
                return at(lineNumber, columnStarts[i], both->message);
        }
        // Once set, variedNames turns each later line into a row.
        m_experiment.variedNames = names;
        return std::nullopt;
    }

    // The column, from 1, at which each field of a line starts.
    static std::vector<size_t> fieldStarts(const std::string &line)
    {
        // For "a,bc,d", the starts are 1, 3 and 6: a comma at index i begins the next field at
        // column i + 2.
        std::vector<size_t> starts { 1 };
        bool isQuoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            // A doubled quote toggles twice and leaves the state unchanged, as splitCsvLine reads
            // it.
            if (line[i] == '"')
                isQuoted = !isQuoted;
            else if (line[i] == ',' && !isQuoted)
                starts.push_back(i + 2);
        }
        return starts;
    }

    Check checkRunCount(const toml::table &root)
    {
        // Counted with a cap, so that no product of list lengths can overflow.
        int64_t runs = m_experiment.repetitions;
        for (size_t i = 0; i < m_spans.size(); ++i) {
            // A span's counted values, or a list's length; both appear in the same order as
            // variedNames.
            const int64_t count =
                m_spans[i].spec ? m_spans[i].count : int64_t(m_experiment.variedValues[i].size());
            // With repetitions 10 and lists of 1000 and 5000 values, runs becomes 10000 and then
            // the smaller of 50,000,000 and kMaxRuns + 1, so no product is formed from a value
            // above the cap.
            runs = std::min(runs * count, Experiment::kMaxRuns + 1);
        }
        // Designs, sampled ones included, multiply by their rows, since neither [vary] nor spans
        // can come with them.
        if (m_experiment.isDesign)
            runs =
                std::min(runs * int64_t(m_experiment.designRows.size()), Experiment::kMaxRuns + 1);
        if (runs > Experiment::kMaxRuns) {
            // At the first varied parameter, or at the design file's name.
            const toml::node *where =
                root.at_path(m_experiment.isDesign ? "design.file" : "vary").node();
            // A [vary] table is replaced by its first entry in file order; a design's file value
            // is a string and stays as it is; a sampled design has no design.file, so the place
            // falls back to the file's start.
            if (const toml::table *vary = where ? where->as_table() : nullptr;
                vary && !vary->empty())
                where = inFileOrder(*vary).front().second;
            return problemAt(where ? where->source() : root.source(),
                "more than 10000000 runs (combinations times repetitions)");
        }
        return std::nullopt;
    }

    // The caller owns the Experiment and must keep it alive for as long as the reader is used.
    Experiment &m_experiment;
    // One per varied parameter, in the order of variedNames; a list's has no spec.
    std::vector<Span> m_spans;
    // Folder against which the arena paths and a named design file are resolved.
    std::string m_designFolder;
    std::optional<std::string> m_designFile;
    ArenaReading m_arenaReading;
    // Counts each distinct arena path once, since a repeated path shares its layout.
    size_t m_arenaCells = 0; // of the arenas read
    // Pointers into the parsed table; they are valid only while read's root is.
    std::vector<const toml::node *> m_regionMeasures; // the names in [record] measures
};

} // namespace

const std::vector<ParameterSpec> &sweepParameters()
{
    // The two values of each spec's third field, which the rest of this code reads as
    // isMeasureSetting: trail-threshold is the only measure setting.
    constexpr bool kWorld = false;
    constexpr bool kMeasures = true;
    // Built once; its order is the order of parameter suggestions and of the fields in
    // sameRunWarnings' grouping key.
    static const std::vector<ParameterSpec> parameters {
        { "cell-size", ParameterKind::WholeNumber, kWorld },
        { "agents", ParameterKind::WholeNumber, kWorld },
        { "knows-center", ParameterKind::Flag, kWorld },
        { "angle", ParameterKind::WholeNumber, kWorld },
        { "wiggle", ParameterKind::WholeNumber, kWorld },
        { "strength", ParameterKind::WholeNumber, kWorld },
        { "evaporation", ParameterKind::Decimal, kWorld },
        { "sniff", ParameterKind::WholeNumber, kWorld },
        { "visibility", ParameterKind::WholeNumber, kWorld },
        { "selection", ParameterKind::Choice, kWorld },
        { "diffuse", ParameterKind::Flag, kWorld },
        { "trail-threshold", ParameterKind::WholeNumber, kMeasures },
    };
    return parameters;
}

std::string parameterText(const ParameterValues &values, std::string_view name)
{
    // Inverse of the runner's parsing for a parameter: evaporationPercent 5 gives
    // decimalText(0.05), selectionMode 1 gives roulette and any other mode hill, and an unknown
    // name, trail-threshold included, gives an empty string.
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    if (name == "cell-size")
        return std::to_string(values.cellSize);
    if (name == "agents")
        return std::to_string(values.agentCount);
    if (name == "knows-center")
        return flag(values.agentsKnowCenter);
    if (name == "angle")
        return std::to_string(values.angleThreshold);
    if (name == "wiggle")
        return std::to_string(values.wiggleThreshold);
    if (name == "strength")
        return std::to_string(values.markStrength);
    if (name == "evaporation")
        return decimalText(values.evaporationPercent / 100.0);
    if (name == "sniff")
        return std::to_string(values.sniffThreshold);
    if (name == "visibility")
        return std::to_string(values.visibilityThreshold);
    if (name == "selection")
        return values.selectionMode == 1 ? "roulette" : "hill";
    if (name == "diffuse")
        return flag(values.diffuseOn);
    return "";
}

std::string parameterText(const RunSpec &run, std::string_view name)
{
    // Empty when the run has no threshold, the same as an unknown name.
    if (name == "trail-threshold")
        return run.trailThreshold ? std::to_string(*run.trailThreshold) : "";
    return parameterText(run.parameters, name);
}

uint64_t splitMix64(uint64_t x)
{
    // A fixed 64-bit mixing function: an additive constant, then two xor-shift-and-multiply rounds
    // and a final xor-shift, all in wrapping unsigned arithmetic.
    uint64_t z = x + 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

uint64_t runSeed(uint64_t experimentSeed, int64_t runIndex)
{
    // The experiment seed is mixed, xored with the run index and mixed again, so a run's seed
    // depends only on those two values, not on the order in which runs are done or on which are
    // done.
    return splitMix64(splitMix64(experimentSeed) ^ uint64_t(runIndex));
}

bool Experiment::isMovieKept(int64_t run) const
{
    // Listed runs depend on movieRunList being sorted and free of repeats, as readMovies leaves
    // it.
    return movieRuns == MovieRuns::All
        || (movieRuns == MovieRuns::Listed
            && std::binary_search(movieRunList.begin(), movieRunList.end(), run));
}

int64_t Experiment::combinationCount() const
{
    if (isDesign)
        return int64_t(designRows.size());
    // Product of the list lengths, 1 when nothing varies; checkRunCount has already kept it within
    // kMaxRuns.
    int64_t count = 1;
    for (const auto &values : variedValues)
        count *= int64_t(values.size());
    return count;
}

std::vector<std::string> Experiment::combinationValues(int64_t combination) const
{
    if (isDesign)
        return designRows[size_t(combination)];
    std::vector<std::string> values(variedValues.size());
    // Mixed radix with the last parameter changing fastest: with lists of 2 and 3 values,
    // combination 4 gives 4 % 3 = 1 for the second and then 1 % 2 = 1 for the first, so both take
    // their second value.
    for (size_t i = variedValues.size(); i-- > 0;) {
        const auto size = int64_t(variedValues[i].size());
        values[i] = variedValues[i][size_t(combination % size)];
        combination /= size;
    }
    return values;
}

RunSpec Experiment::run(int64_t index) const
{
    RunSpec spec;
    spec.index = index;
    // Repetitions of one combination are consecutive: with 3 repetitions, index 7 is combination
    // 2, repetition 1.
    spec.combination = index / repetitions;
    spec.repetition = int32_t(index % repetitions);
    spec.seed = runSeed(seed, index);
    const std::vector<std::string> values = combinationValues(spec.combination);
    // Fixed settings come first and varied ones are appended; no name can be both, since
    // checkNotFixed refused that on reading.
    std::vector<std::pair<std::string, std::string>> settings = fixed;
    // A fixed arena is the only one; a varied one is the combination's value (a path listed
    // twice names the same file, so the first of them serves).
    size_t arenaIndex = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        // The arena is chosen by its index in arenas rather than passed to the runner as an
        // option.
        if (variedNames[i] == kArenaKey)
            arenaIndex =
                size_t(std::find_if(arenas.begin(), arenas.end(), [&](const ExperimentArena &a) {
                    return a.path == values[i];
                }) - arenas.begin());
        else
            settings.emplace_back(variedNames[i], values[i]);
    }
    // Every value was checked on reading, so the batch runner takes them.
    const BatchOptions options = parseBatchOptions(batchArguments(settings)).value();
    spec.parameters = options.parameters;
    // A negative threshold from the runner means none was given, and the optional stays empty.
    if (options.trailThreshold >= 0)
        spec.trailThreshold = options.trailThreshold;
    // With no arena, the run's arena and layout keep their defaults.
    if (hasArena()) {
        spec.arena = arenas[arenaIndex].path;
        spec.layout = arenas[arenaIndex].layout;
    }
    // The texts are rebuilt from the parsed options rather than copied from the file, and an arena
    // column shows its path.
    for (const std::string &name : variedNames)
        spec.variedValues.push_back(name == kArenaKey ? spec.arena : parameterText(spec, name));
    return spec;
}

bool Experiment::hasTrailThreshold() const
{
    // Names from [vary], a design header and [sample.ranges] all land in variedNames, so these two
    // searches cover every way to set the threshold.
    const auto isIt = [](const std::string &name) { return name == "trail-threshold"; };
    return std::any_of(variedNames.begin(), variedNames.end(), isIt)
        || std::any_of(
            fixed.begin(), fixed.end(), [&](const auto &set) { return isIt(set.first); });
}

Result<Experiment> parseExperiment(std::string_view text, const std::string &sourceName,
    const std::string &folder, const std::optional<std::string> &designFile,
    ArenaReading arenaReading)
{
    // Formats a place as "source:line:column: message", the same shape readDesignRows uses for the
    // design file.
    const auto failure = [&](uint32_t line, uint32_t column, const std::string &message) {
        return Result<Experiment>::failure(sourceName + ":" + std::to_string(line) + ":"
            + std::to_string(column) + ": " + message);
    };
    toml::table root;
    // toml::parse reports malformed text by throwing parse_error, which is turned into a failure
    // at the position toml++ gives.
    try {
        root = toml::parse(text, sourceName);
    } catch (const toml::parse_error &error) {
        return failure(error.source().begin.line, error.source().begin.column,
            std::string(error.description()));
    }
    Experiment experiment;
    ExperimentReader reader(experiment, folder, designFile, arenaReading);
    // The Experiment is returned only when every step succeeded; on failure its partly filled
    // state is dropped.
    if (const Check problem = reader.read(root)) {
        if (problem->line == 0)
            return Result<Experiment>::failure(problem->message);
        return failure(problem->line, std::max<uint32_t>(problem->column, 1), problem->message);
    }
    return experiment;
}

namespace {

// Each value once, in the order the experiment first gives it.
std::vector<std::string> distinctValues(const Experiment &experiment, size_t parameter)
{
    std::vector<std::string> values;
    std::unordered_set<std::string> seen;
    const auto add = [&](const std::string &value) {
        // insert's second member is true only the first time a value is seen, which keeps
        // first-appearance order.
        if (seen.insert(value).second)
            values.push_back(value);
    };
    if (experiment.isDesign) {
        for (const std::vector<std::string> &row : experiment.designRows)
            add(row[parameter]);
    } else {
        for (const std::string &value : experiment.variedValues[parameter])
            add(value);
    }
    return values;
}

// "0, 0.04 and 0.05"; past eight values, how many more.
std::string valueList(const std::vector<std::string> &values)
{
    constexpr size_t kMostNamed = 8;
    std::string list;
    // Eight or fewer values are all named: a, b and c gives "a, b and c". With ten values, seven
    // are named, followed by "and 3 more".
    const size_t named = values.size() > kMostNamed ? kMostNamed - 1 : values.size();
    for (size_t i = 0; i < named; ++i)
        list += (i == 0 ? "" : i + 1 == values.size() ? " and " : ", ") + values[i];
    if (named < values.size())
        list += " and " + std::to_string(values.size() - named) + " more";
    return list;
}

// Why the values of one group run the same world.
std::string sameRunReason(const std::string &name, const ParameterValues &same)
{
    // The loss evaporationLossOfPercent gives for the group's shared evaporation, which is why
    // several rates can make the same runs.
    if (name == "evaporation")
        return "without diffusion a step takes "
            + std::to_string(evaporationLossOfPercent(same.evaporationPercent))
            + " from the marks at each (10 x rate, rounded half to even)";
    if (name == "agents")
        return "0 agents or fewer make none";
    return "the model treats them alike";
}

} // namespace

std::vector<std::string> sameRunWarnings(const Experiment &experiment)
{
    // The rule reads diffusion besides the value itself, so each diffusion setting that the
    // experiment runs is tried.
    const auto diffuseAt = std::find(
        experiment.variedNames.begin(), experiment.variedNames.end(), std::string("diffuse"));
    // Each diffusion setting the experiment runs is tried, because the same values may run alike
    // with one setting and differently with the other.
    std::vector<std::string> diffuseSettings;
    if (diffuseAt != experiment.variedNames.end()) {
        diffuseSettings =
            distinctValues(experiment, size_t(diffuseAt - experiment.variedNames.begin()));
    } else {
        // Without a varied diffuse, one setting is tried: the fixed value if there is one,
        // otherwise false.
        diffuseSettings.emplace_back("false");
        for (const auto &[name, text] : experiment.fixed) {
            if (name == "diffuse")
                diffuseSettings.front() = text;
        }
    }
    std::vector<std::string> warnings;
    for (size_t parameter = 0; parameter < experiment.variedNames.size(); ++parameter) {
        const std::string &name = experiment.variedNames[parameter];
        // A measure setting runs the same world at every value by design: its values differ in
        // what the measures count. Arenas differ in what the runs.csv column cannot show.
        if (name == "diffuse" || name == kArenaKey || specNamed(name)->isMeasureSetting)
            continue;
        // Each distinct value is tested once, in the order the experiment first gives it.
        const std::vector<std::string> values = distinctValues(experiment, parameter);
        for (const std::string &diffuse : diffuseSettings) {
            // Values by what they run, in the order of their first value.
            std::map<std::string, size_t> groupOf;
            std::vector<std::pair<ParameterValues, std::vector<std::string>>> groups;
            for (const std::string &value : values) {
                // Each value is judged with only the fixed settings, this diffusion setting and
                // itself; the other varied parameters are left out.
                std::vector<std::pair<std::string, std::string>> settings = experiment.fixed;
                settings.emplace_back("diffuse", diffuse);
                settings.emplace_back(name, value);
                const Result<BatchOptions> parsed = parseBatchOptions(batchArguments(settings));
                // A combination the runner refuses forms no group and is skipped.
                if (!parsed.isOk())
                    continue;
                // Values whose reduced parameters print the same across every parameter fall into
                // one group.
                const ParameterValues same = sameRunParameters(parsed.value().parameters);
                std::string key;
                for (const ParameterSpec &spec : sweepParameters())
                    key += parameterText(same, spec.name) + ",";
                // emplace returns the index already stored when the key was seen before, so each
                // value joins the group of the first value that ran the same world.
                const auto [at, isNew] = groupOf.emplace(key, groups.size());
                if (isNew)
                    groups.push_back({ same, {} });
                groups[at->second].second.push_back(value);
            }
            // A sampled design draws many values close together on purpose: one line says how
            // many different runs they make, rather than a group of values per line.
            if (experiment.sample && groups.size() < values.size()) {
                // There is always such a group: fewer groups than values means that at least one
                // group holds two values.
                const auto alike = std::find_if(groups.begin(), groups.end(),
                    [](const auto &group) { return group.second.size() > 1; });
                const std::string warning = name + ": the design's " + std::to_string(values.size())
                    + " values run " + std::to_string(groups.size())
                    + " different worlds: " + sameRunReason(name, alike->first);
                // The same summary reached under each diffusion setting is reported once.
                if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end())
                    warnings.push_back(warning);
                continue;
            }
            for (const auto &[same, group] : groups) {
                // A value that runs a world of its own is not reported.
                if (group.size() < 2)
                    continue;
                const std::string warning = name + " " + valueList(group)
                    + " give the same runs: " + sameRunReason(name, same);
                // Agents alike with and without diffusion are said once.
                if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end())
                    warnings.push_back(warning);
            }
        }
    }
    return warnings;
}

std::string nearestName(std::string_view name, const std::vector<std::string> &candidates)
{
    // Edit distance (insertions, deletions, substitutions); near enough is a third of the name.
    const auto distance = [](std::string_view a, std::string_view b) {
        // Edit distance kept in one row: diagonal holds the previous row's entry at j − 1 before
        // it is overwritten, and above saves the entry at j for the next column.
        std::vector<size_t> row(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t above = row[j];
                row[j] =
                    std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1]) });
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    // A name cut short is meant as the one it starts ("evap" for "evaporation").
    if (name.size() >= 3) {
        for (const std::string &candidate : candidates) {
            // The first candidate in list order that begins with the name wins; names under 3
            // characters skip this rule, so a single letter never expands.
            if (candidate.rfind(name, 0) == 0)
                return candidate;
        }
    }
    std::string best;
    // A distance up to max(2, size / 3) is accepted: a 5-character name allows 2 edits, a
    // 12-character one 4.
    size_t bestDistance = std::max<size_t>(2, name.size() / 3) + 1;
    for (const std::string &candidate : candidates) {
        // The strict comparison keeps the earliest of equally near candidates.
        if (const size_t d = distance(name, candidate); d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    // Empty when nothing is near enough, which callers take to mean no suggestion.
    return best;
}
