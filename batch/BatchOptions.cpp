/*
 * Turns the batch program's command-line arguments into BatchOptions through a single table in
 * which each entry holds an option's name, its value's name (none for a flag), its help line and a
 * function that checks the value text and sets one field. parseBatchOptions looks up each argument
 * in that table and takes its value either after '=' or from the next argument. It applies the
 * value and records the name in `given`, then refuses options that nothing would read.
 * parametersOver later uses `given` to lay the command line over a loaded world's parameters. The
 * help text is printed from the same table, followed by the evaporation rates grouped by the loss
 * each one gives.
 */
#include "BatchOptions.h"

#include "MovieFormat.h"
#include "TextConversion.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <type_traits>

namespace {

using Apply = std::function<std::optional<std::string>(BatchOptions &, const std::string &)>;

// One row of the option table; apply returns an error message, or nullopt once it has set its
// field, and a flag's apply receives an empty string.
struct OptionSpec {
    const char *name;
    const char *valueName; // nullptr for a flag
    const char *description;
    Apply apply;
};

// A number written as an optional minus sign and decimal digits. The magnitude of one too long for
// 64 bits stays at the largest 64-bit value, which is out of every 32-bit range.
struct WholeNumber {
    bool isNegative = false;
    // Turns false at the first digit that would carry the value past 2^64 - 1, and the loop reads
    // no further digits after that.
    bool fitsIn64Bits = true;
    uint64_t magnitude = 0;
};

std::optional<WholeNumber> readWholeNumber(const std::string &text)
{
    WholeNumber number;
    number.isNegative = !text.empty() && text[0] == '-';
    const size_t first = number.isNegative ? 1 : 0;
    // Refuses an empty text, a lone "-", a plus sign, spaces and decimal points, so only "-"
    // followed by at least one digit, or digits alone, get through; "-0" passes as a negative
    // zero.
    if (text.size() == first || text.find_first_not_of("0123456789", first) != std::string::npos)
        return std::nullopt;
    constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();
    for (size_t i = first; i < text.size() && number.fitsIn64Bits; ++i) {
        const auto digit = uint64_t(text[i] - '0');
        // With integer division, magnitude * 10 + digit stays within 2^64 - 1 exactly when
        // magnitude <= (2^64 - 1 - digit) / 10, so the test itself never overflows.
        number.fitsIn64Bits = number.magnitude <= (kLargest - digit) / 10;
        number.magnitude = number.fitsIn64Bits ? number.magnitude * 10 + digit : kLargest;
    }
    return number;
}

std::string outOfRange(const std::string &text, const std::string &range)
{
    return "'" + text + "' is out of range (" + range + ")";
}

// The range as the help text gives it. An option without a lower end (the number of agents: zero
// or less gives none) shows only its upper end.
std::string rangeText(std::optional<int32_t> low, int32_t high)
{
    if (!low)
        return "at most " + std::to_string(high);
    return std::to_string(*low) + " to " + std::to_string(high);
}

// A whole number within [low, high]; without a lower end, a number below what 32 bits hold is
// kept as the lowest one, since every number there means the same.
std::optional<std::string> readInteger(
    const std::string &text, std::optional<int32_t> low, int32_t high, int32_t &target)
{
    const std::optional<WholeNumber> number = readWholeNumber(text);
    if (!number)
        return "'" + text + "' is not a whole number";
    // Far outside 32 bits and still exact in an int64, so the comparisons below need no care.
    constexpr uint64_t kBeyondAnyRange = uint64_t(1) << 40;
    // A magnitude that did not fit (kept at 2^64 - 1) becomes 2^40 here as well, so
    // "-99999999999999999999" turns into -2^40 before it is compared.
    const auto magnitude = int64_t(std::min(number->magnitude, kBeyondAnyRange));
    const int64_t value = number->isNegative ? -magnitude : magnitude;
    if (value > high || (low && value < *low))
        return outOfRange(text, rangeText(low, high));
    // Only an option without a lower end can get here with a value below the int32 range, so only
    // such an option is raised to INT32_MIN, e.g. --agents -5000000000 stores INT32_MIN; on any
    // error the target is left unchanged.
    target = int32_t(std::max<int64_t>(value, std::numeric_limits<int32_t>::min()));
    return std::nullopt;
}

// An option sets a field of the options themselves or of the simulation's parameters.
template <typename Owner> Owner &ownerIn(BatchOptions &options)
{
    // Resolved at compile time, so Owner has to be ParameterValues or BatchOptions; any other type
    // would fail to compile on the return in the else branch.
    if constexpr (std::is_same_v<Owner, ParameterValues>)
        return options.parameters;
    else
        return options;
}

template <typename Owner>
Apply integerOption(int32_t Owner::*field, std::optional<int32_t> low, int32_t high)
{
    // The member pointer and both bounds are captured by value, so the Apply stored in the static
    // table holds everything it needs.
    return [=](BatchOptions &options, const std::string &text) {
        return readInteger(text, low, high, ownerIn<Owner>(options).*field);
    };
}

template <typename Owner> Apply flagOption(bool Owner::*field)
{
    // A flag can only be turned on, never off; naming it twice leaves it true and adds its name to
    // `given` twice.
    return [=](BatchOptions &options, const std::string &) {
        ownerIn<Owner>(options).*field = true;
        return std::optional<std::string>();
    };
}

Apply pathOption(std::string BatchOptions::*field)
{
    return [=](BatchOptions &options, const std::string &text) -> std::optional<std::string> {
        // An empty path field means "not given" to the checks in parseBatchOptions, so an empty
        // value is refused here rather than quietly turning the output off.
        if (text.empty())
            return std::string("the file name is empty");
        options.*field = text;
        return std::nullopt;
    };
}

std::optional<std::string> readStopCondition(BatchOptions &options, const std::string &text)
{
    // Any message from the condition's parser is passed back as the option's error.
    Result<StopCondition> condition = StopCondition::parse(text);
    if (!condition.isOk())
        return condition.message();
    options.stopWhen = condition.value();
    return std::nullopt;
}

// The movie's format follows its file's extension, checked before any work.
std::optional<std::string> readMoviePath(BatchOptions &options, const std::string &text)
{
    if (text.empty())
        return std::string("the file name is empty");
    // An extension that names no movie format is refused during parsing, before any file is read
    // or any step is run.
    if (const Result<MovieFormat> format = movieFormatOf(text); !format.isOk())
        return format.message();
    options.moviePath = text;
    return std::nullopt;
}

// Seeds use the whole unsigned 64-bit range, so they do not go through readInteger; "-0" is
// accepted and gives seed 0.
std::optional<std::string> readSeed(BatchOptions &options, const std::string &text)
{
    const std::optional<WholeNumber> number = readWholeNumber(text);
    if (!number)
        return "'" + text + "' is not a whole number";
    if (!number->fitsIn64Bits || (number->isNegative && number->magnitude > 0))
        return outOfRange(text, "0 to 18446744073709551615");
    options.seed = number->magnitude;
    return std::nullopt;
}

// The evaporation rate as the window's scroll bar gives it: hundredths from 0 to 1.
std::optional<std::string> readEvaporation(BatchOptions &options, const std::string &text)
{
    // Worked cases: "0.05" gives 5; ".5" has an empty whole part and gives 50; "-0" gives 0; "5."
    // and "." are not decimal numbers; "1.5" gives 150, which is out of range.
    const bool isNegative = !text.empty() && text[0] == '-';
    const std::string unsignedText = text.substr(isNegative ? 1 : 0);
    const size_t point = unsignedText.find('.');
    const std::string whole = unsignedText.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : unsignedText.substr(point + 1);
    const auto isDigits = [](const std::string &part) {
        return part.find_first_not_of("0123456789") == std::string::npos;
    };
    if ((whole.empty() && fraction.empty()) || !isDigits(whole) || !isDigits(fraction)
        || (point != std::string::npos && fraction.empty()))
        return "'" + text + "' is not a decimal number";
    if (fraction.size() > 2)
        return "'" + text + "' has more than two decimals";
    // Leading zeros aside, a whole part of more than one digit is beyond 1 however long it is.
    const size_t firstNonZero = whole.find_first_not_of('0');
    const std::string significant =
        firstNonZero == std::string::npos ? "" : whole.substr(firstNonZero);
    const int32_t wholePart = significant.empty() ? 0
        : significant.size() > 1                  ? 2
                                                  : significant[0] - '0';
    // A single decimal counts in tenths, so "0.5" gives 50; the fraction has at most two digits,
    // so std::stoi cannot overflow here.
    const int32_t hundredths = fraction.empty() ? 0
        : fraction.size() == 1                  ? 10 * std::stoi(fraction)
                                                : std::stoi(fraction);
    const int32_t percent = wholePart * 100 + hundredths;
    if (percent > 100 || (isNegative && percent > 0))
        return outOfRange(text, "0 to 1");
    options.parameters.evaporationPercent = percent;
    return std::nullopt;
}

std::optional<std::string> readSelection(BatchOptions &options, const std::string &text)
{
    // Only these two exact lowercase words are accepted; each stores a fixed code in
    // selectionMode.
    if (text == "roulette")
        options.parameters.selectionMode = 1;
    else if (text == "hill")
        options.parameters.selectionMode = 2;
    else
        return "'" + text + "' is neither roulette nor hill";
    return std::nullopt;
}

const std::vector<OptionSpec> &optionTable()
{
    // Built on the first call and shared by the parser and the help text; its order is the order
    // of the help lines, and each name appears in it only once.
    static const std::vector<OptionSpec> table {
        { "--steps", "N", "number of steps to run (default 1000)",
            integerOption(&BatchOptions::steps, 0, std::numeric_limits<int32_t>::max()) },
        { "--seed", "S",
            "seed of the run; its k-th reseed uses S + k (default: the clock, printed)", readSeed },
        { "--arena", "FILE",
            "set up on the arena FILE (a TOML file and its PNG map) instead of the default world",
            pathOption(&BatchOptions::arenaPath) },
        { "--cell-size", "N", "cell edge in pixels, 1 to 10 (default 6)",
            integerOption(&ParameterValues::cellSize, Limits::kMinCellSize, Limits::kMaxCellSize) },
        { "--agents", "N", "number of agents, at most 1000000; 0 or less gives none (default 200)",
            integerOption(&ParameterValues::agentCount, std::nullopt, Limits::kMaxAgentCount) },
        { "--knows-center", nullptr, "agents know the center position",
            flagOption(&ParameterValues::agentsKnowCenter) },
        { "--angle", "N", "angle threshold in degrees, 0 to 180 (default 45)",
            integerOption(&ParameterValues::angleThreshold, 0, Limits::kMaxAngle) },
        { "--wiggle", "N", "wiggle threshold in degrees, 0 to 180 (default 25)",
            integerOption(&ParameterValues::wiggleThreshold, 0, Limits::kMaxAngle) },
        { "--strength", "N", "mark strength, 0 to 100 (default 50)",
            integerOption(&ParameterValues::markStrength, 0, Limits::kMaxMarkStrength) },
        { "--evaporation", "R",
            "evaporation rate, 0 to 1 with at most two decimals (default 0.5; see below)",
            readEvaporation },
        { "--sniff", "N", "sniff threshold, 0 to 100 (default 15)",
            integerOption(&ParameterValues::sniffThreshold, 0, Limits::kMaxSniffThreshold) },
        { "--visibility", "N", "visibility threshold, 0 to 255 (default 50)",
            integerOption(
                &ParameterValues::visibilityThreshold, 0, Limits::kMaxVisibilityThreshold) },
        { "--selection", "roulette|hill", "how agents follow the smell (default hill)",
            readSelection },
        { "--diffuse", nullptr, "diffuse the chemicals", flagOption(&ParameterValues::diffuseOn) },
        { "--counts", "FILE", "write step,count for every step as CSV (step: see below)",
            pathOption(&BatchOptions::countsPath) },
        { "--state", "FILE", "write the marks and the agents after the last step",
            pathOption(&BatchOptions::statePath) },
        { "--picture", "FILE", "write the picture after the last step as PNG",
            pathOption(&BatchOptions::picturePath) },
        { "--movie", "FILE", "write a movie: .webp, .gif, .mp4 or .webm (the last two need ffmpeg)",
            readMoviePath },
        { "--movie-every", "K", "movie frames: the start, every K-th step, the last (default 10)",
            integerOption(&BatchOptions::movieEvery, 1, std::numeric_limits<int32_t>::max()) },
        { "--fps", "F", "movie frames per second, 1 to 100 (default 30)",
            integerOption(
                &BatchOptions::movieFramesPerSecond, 1, MovieSettings::kMaxFramesPerSecond) },
        { "--load", "FILE", "go on from a saved world; its parameters apply unless given",
            pathOption(&BatchOptions::loadPath) },
        { "--save", "FILE", "save the world after the last step",
            pathOption(&BatchOptions::savePath) },
        { "--measures", "FILE",
            "write the measures of trail formation after steps as CSV (step: see below)",
            pathOption(&BatchOptions::measuresPath) },
        { "--measure-every", "K",
            "measure every K-th step and the last, 1 to 2147483647 (default 1)",
            integerOption(&BatchOptions::measureEvery, 1, std::numeric_limits<int32_t>::max()) },
        { "--trail-threshold", "M",
            "measures: a trail cell's mark exceeds M, 0 or more (default the visibility)",
            integerOption(&BatchOptions::trailThreshold, 0, std::numeric_limits<int32_t>::max()) },
        { "--layout", "FILE",
            "write the sites in home order, the center block, the star's and tree's lengths",
            pathOption(&BatchOptions::layoutPath) },
        { "--trips", "FILE", "write each home site's round trips over the run as CSV",
            pathOption(&BatchOptions::tripsPath) },
        { "--stop-when", "COND",
            "end at the first step where COND holds, e.g. \"sites_joined >= 10\"; checked "
            "every step, so a network measure in it is computed every step",
            readStopCondition },
        { "--help", nullptr, "print this help and exit", flagOption(&BatchOptions::helpRequested) },
        { "--version", nullptr, "print the version and exit",
            flagOption(&BatchOptions::versionRequested) },
    };
    return table;
}

} // namespace

// --help and --version are ordinary flags that only set their fields, so the parse goes on after
// them and a later bad argument still makes it fail.
Result<BatchOptions> parseBatchOptions(const std::vector<std::string> &arguments)
{
    BatchOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        // Only an argument that starts with "--" is split, at its first '=': "--arena=a=b.toml"
        // gives the value "a=b.toml", while "x=1" is kept whole and fails as unknown.
        if (const size_t equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const OptionSpec *spec = nullptr;
        // There is no break, but because the names are unique the last match is also the only one.
        for (const OptionSpec &candidate : optionTable()) {
            if (name == candidate.name)
                spec = &candidate;
        }
        if (spec == nullptr)
            return Result<BatchOptions>::failure("unknown option '" + arguments[i] + "'");
        std::string value;
        if (spec->valueName != nullptr) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken as the value even when it starts with "--", so
                // "--arena --steps" sets arenaPath to "--steps".
                value = arguments[++i];
            } else {
                return Result<BatchOptions>::failure(name + ": missing value " + spec->valueName);
            }
        } else if (inlineValue) {
            return Result<BatchOptions>::failure(name + ": takes no value");
        }
        if (const auto error = spec->apply(options, value))
            return Result<BatchOptions>::failure(name + ": " + *error);
        // Recorded only after a successful apply; when an option is repeated, the later value is
        // the one that stays.
        options.given.push_back(name);
    }
    // These checks run after every argument has been read, so "--measure-every 5 --measures m.csv"
    // passes whatever order the options come in.
    if (options.measuresPath.empty()
        && std::find(options.given.begin(), options.given.end(), "--measure-every")
            != options.given.end())
        return Result<BatchOptions>::failure("--measure-every: only --measures reads it");
    if (options.measuresPath.empty()
        && std::find(options.given.begin(), options.given.end(), "--trail-threshold")
            != options.given.end())
        return Result<BatchOptions>::failure("--trail-threshold: only --measures reads it");
    for (const char *movieOnly : { "--movie-every", "--fps" }) {
        if (options.moviePath.empty()
            && std::find(options.given.begin(), options.given.end(), movieOnly)
                != options.given.end())
            return Result<BatchOptions>::failure(
                std::string(movieOnly) + ": only a movie reads it, and --movie is not given");
    }
    // A loaded world was set up already; what only a setup reads cannot change it.
    if (!options.loadPath.empty()) {
        // --seed is refused too, since a loaded world does not start from a new seed.
        for (const char *setupOnly :
            { "--arena", "--cell-size", "--agents", "--knows-center", "--seed" }) {
            if (std::find(options.given.begin(), options.given.end(), setupOnly)
                != options.given.end())
                return Result<BatchOptions>::failure(std::string(setupOnly)
                    + ": only a new setup reads it, and --load goes on from a saved world");
        }
    }
    return options;
}

// Starts from the saved values and overwrites only the step parameters named in `given`; cell
// size, agent count and knows-center always come from the saved world.
ParameterValues parametersOver(const ParameterValues &saved, const BatchOptions &options)
{
    // The options a step reads, and the fields they set.
    static const std::pair<const char *, int32_t ParameterValues::*> kNumbers[] = {
        { "--angle", &ParameterValues::angleThreshold },
        { "--wiggle", &ParameterValues::wiggleThreshold },
        { "--strength", &ParameterValues::markStrength },
        { "--evaporation", &ParameterValues::evaporationPercent },
        { "--sniff", &ParameterValues::sniffThreshold },
        { "--visibility", &ParameterValues::visibilityThreshold },
        { "--selection", &ParameterValues::selectionMode },
    };
    const auto isGiven = [&](const char *name) {
        return std::find(options.given.begin(), options.given.end(), name) != options.given.end();
    };
    ParameterValues values = saved;
    // Each name is searched for in `given`, and a match copies the parsed value, which was stored
    // in options.parameters while parsing.
    for (const auto &[name, field] : kNumbers) {
        if (isGiven(name))
            values.*field = options.parameters.*field;
    }
    // A saved world with diffusion on keeps it on, because the flag can only switch diffusion on.
    if (isGiven("--diffuse"))
        values.diffuseOn = true;
    return values;
}

std::string evaporationRatesText()
{
    // The groups of rates of one loss, from the model's own rule, so that this text cannot drift
    // from what a run does.
    std::vector<std::string> groups;
    // The loop goes through the percents 0 to 100 in consecutive runs that give the same loss; the
    // next run starts at last + 1, so every percent falls in exactly one group.
    for (int32_t first = 0; first <= 100;) {
        const int32_t loss = evaporationLossOfPercent(first);
        int32_t last = first;
        // Only neighbouring percents are grouped, so a loss that comes back after a different one
        // starts a new group.
        while (last < 100 && evaporationLossOfPercent(last + 1) == loss)
            ++last;
        // The first and last rate of the group are shown as fractions, first / 100.0, written the
        // way shortestText writes them.
        std::string group = "takes " + std::to_string(loss) + ": " + shortestText(first / 100.0);
        if (last > first)
            group += " to " + shortestText(last / 100.0);
        groups.push_back(group);
        first = last + 1;
    }
    std::string text = "\nWithout --diffuse a step takes 10 x R from the marks, rounded half to "
                       "even, so the\nrates of each group below run the same world:\n";
    // Three columns filled from the top down with ceil(n / 3) rows; with 8 groups there are 3
    // rows, row 0 holding groups 0, 3 and 6, and row 2 only 2 and 5.
    const size_t rows = (groups.size() + 2) / 3;
    for (size_t row = 0; row < rows; ++row) {
        std::string line;
        for (size_t i = row; i < groups.size(); i += rows) {
            std::string cell = "  " + groups[i];
            // Every cell except the last one in its line is padded to 26 characters, or gets at
            // least one space, so no line ends in spaces.
            if (i + rows < groups.size())
                cell.resize(std::max<size_t>(cell.size() + 1, 26), ' ');
            line += cell;
        }
        text += line + "\n";
    }
    return text + "With --diffuse every rate differs, since the rate also damps the spreading.\n";
}

std::string batchHelpText()
{
    std::string text = "Usage: trelvane-batch [options]\n"
                       "Runs Setup and then a number of steps without a window, exactly as the "
                       "window would.\n\nOptions:\n";
    for (const OptionSpec &spec : optionTable()) {
        std::string left = std::string("  ") + spec.name;
        if (spec.valueName != nullptr)
            left += std::string(" ") + spec.valueName;
        // Pads the name and value column to 30 characters and keeps at least two spaces after a
        // longer one; "  --trail-threshold M" has 21 characters and is padded to 30.
        left.resize(std::max<size_t>(left.size() + 2, 30), ' ');
        text += left + spec.description + "\n";
    }
    text +=
        "\nThe step of a row in --counts and --measures is the step's index from 0: row 49 is\n"
        "the world after the 50th step, which the window's \"timesteps\" shows as 50. So\n"
        "--measure-every 10 records the indexes 9, 19, 29, ... (the 10th, 20th, 30th ... steps).\n";
    // The rate groups come after the notes on steps, at the end of the help text.
    return text + evaporationRatesText();
}
