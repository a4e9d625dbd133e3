/*
 * Turns trelvane-sweep's command line into a SweepOptions and builds its help text.
 * parseSweepOptions makes one pass over the arguments that records each option's value and
 * collects the other words as operands. It then picks the command from the first operand and
 * refuses options that command does not take. readCount checks every numeric value and readShard
 * checks the K/N form. The help lists the parameters from sweepParameters(), so it names what the
 * sweep reads.
 */
#include "SweepOptions.h"

#include "Experiment.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>

namespace {

// A whole number from low to high, written in decimal digits only.
std::optional<int32_t> readCount(const std::string &text, int32_t low, int32_t high)
{
    // std::from_chars takes no leading '+' and ignores the locale, so the number reads the same
    // under a decimal-comma locale.
    int32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Refuses an empty text, any sign, an overflow (from_chars reports it as an error), trailing
    // characters and a value outside low..high. For example "12x" stops at 'x', and "-3" is
    // refused even when low is negative.
    if (text.empty() || text[0] == '+' || text[0] == '-' || error != std::errc() || stop != end
        || value < low || value > high)
        return std::nullopt;
    return value;
}

// Shortens the many refusals below, all of which carry a SweepOptions result.
Result<SweepOptions> failure(const std::string &message)
{
    return Result<SweepOptions>::failure(message);
}

// "K/N" with 1 <= K <= N.
bool readShard(const std::string &text, SweepOptions &options)
{
    // Only the first slash splits. In "1/2/3" the count's text is "2/3", which readCount refuses.
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    const auto count = readCount(text.substr(slash + 1), 1, kMost);
    // The index is read only once the count is valid, with the count as its upper bound. "3/2"
    // therefore fails and "2/3" gives shard 2 of 3.
    const auto index = count ? readCount(text.substr(0, slash), 1, *count) : std::nullopt;
    if (!index)
        return false;
    // The options are written only on success, so a refused shard leaves shardIndex and shardCount
    // at 0.
    options.shardIndex = *index;
    options.shardCount = *count;
    return true;
}

} // namespace

// Options and operands may come in any order, and a later repeat of an option overwrites the
// earlier value. The first bad argument ends the parse with a message naming it.
Result<SweepOptions> parseSweepOptions(const std::vector<std::string> &arguments)
{
    SweepOptions options;
    std::vector<std::string> operands;
    std::vector<std::string> given; // the options of one command only
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        bool hasInlineValue = false;
        // Only an argument beginning with "--" splits at its first '='. "--jobs=4" gives name
        // "--jobs" and value "4", while "-q=1" stays whole and is refused below as an unknown
        // option.
        if (const size_t equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasInlineValue = true;
        }
        const bool takesValue = name == "--out" || name == "--jobs" || name == "--shard"
            || name == "--measure" || name == "--format" || name == "--bootstrap"
            || name == "--seed" || name == "--smooth" || name == "--band" || name == "--output"
            || name == "--resamples";
        // A separate value is the next argument whatever it looks like, so "--out --jobs" names a
        // folder "--jobs".
        if (takesValue && !hasInlineValue) {
            if (i + 1 == arguments.size())
                return failure(name + ": missing value");
            value = arguments[++i];
        } else if (!takesValue && hasInlineValue) {
            return failure(name + ": takes no value");
        }
        // Help and version return at once. Arguments after them are not read, but an earlier bad
        // one has already been refused.
        if (name == "--help" || name == "-h") {
            options.command = SweepOptions::Command::Help;
            return options;
        } else if (name == "--version") {
            options.command = SweepOptions::Command::Version;
            return options;
        } else if (name == "--out") {
            if (value.empty())
                return failure("--out: the folder name is empty");
            options.directory = value;
        } else if (name == "--jobs") {
            // The defaults 0 for jobs and shardCount can never come from these options, so the
            // command checks below treat a nonzero value as "given".
            const auto jobs = readCount(value, 1, SweepOptions::kMaxJobs);
            if (!jobs)
                return failure("--jobs: '" + value + "' is not a whole number from 1 to "
                    + std::to_string(SweepOptions::kMaxJobs));
            options.jobs = *jobs;
        } else if (name == "--shard") {
            if (!readShard(value, options))
                return failure("--shard: '" + value + "' is not K/N with 1 <= K <= N");
        } else if (name == "--measure") {
            if (value.empty())
                return failure("--measure: the measure's name is empty");
            options.measure = value;
        } else if (name == "--output") {
            if (value.empty())
                return failure("--output: the column's name is empty");
            options.output = value;
            // Only command-specific options enter given. --out, --jobs, --shard, --measure and
            // --quiet are checked per command further down instead.
            given.push_back(name);
        } else if (name == "--resamples") {
            const auto resamples = readCount(value, 10, 1000000);
            if (!resamples)
                return failure(
                    "--resamples: '" + value + "' is not a whole number from 10 to 1000000");
            options.resamples = *resamples;
            given.push_back(name);
        } else if (name == "--format") {
            if (value != "md" && value != "csv")
                return failure("--format: '" + value + "' is neither md nor csv");
            options.tableFormat = value == "md" ? SweepOptions::TableFormat::Markdown
                                                : SweepOptions::TableFormat::Csv;
            given.push_back(name);
        } else if (name == "--bootstrap") {
            const auto resamples = readCount(value, 100, 1000000);
            if (!resamples)
                return failure(
                    "--bootstrap: '" + value + "' is not a whole number from 100 to 1000000");
            options.bootstrapResamples = *resamples;
            given.push_back(name);
        } else if (name == "--seed") {
            const auto seed = readCount(value, 0, std::numeric_limits<int32_t>::max());
            if (!seed)
                return failure(
                    "--seed: '" + value + "' is not a whole number from 0 to 2147483647");
            // The seed is limited to int32_t's range and then widened.
            options.bootstrapSeed = uint64_t(*seed);
            given.push_back(name);
        } else if (name == "--smooth") {
            const auto steps = readCount(value, 1, 1000000);
            if (!steps)
                return failure("--smooth: '" + value + "' is not a whole number from 1 to 1000000");
            options.smoothSteps = *steps;
            given.push_back(name);
        } else if (name == "--band") {
            if (value != "ci" && value != "sd")
                return failure("--band: '" + value + "' is neither ci nor sd");
            options.isDeviationBand = value == "sd";
            given.push_back(name);
        } else if (name == "--quiet" || name == "-q") {
            options.isQuiet = true;
        } else if (name.size() > 1 && name[0] == '-') {
            return failure("unknown option '" + arguments[i] + "'");
        } else {
            operands.push_back(arguments[i]);
        }
    }

    // Returns a message for the first collected option outside the command's allowed list, or
    // nothing when all are allowed.
    const auto refuseOthers =
        [&](const std::string &command,
            const std::vector<std::string> &allowed) -> std::optional<std::string> {
        for (const std::string &option : given) {
            if (std::find(allowed.begin(), allowed.end(), option) == allowed.end())
                return option + ": " + command + " does not take it";
        }
        return std::nullopt;
    };
    const std::string command = operands.empty() ? "" : operands[0];
    // A sweep, merge or check gets an empty allowed list, so any command-specific option refuses
    // them, e.g. "trelvane-sweep exp.toml --out d --smooth 3".
    if (const auto wrong = refuseOthers(command,
            command == "table" ? std::vector<std::string> { "--format", "--bootstrap", "--seed" }
                : command == "plot"    ? std::vector<std::string> { "--smooth", "--band" }
                : command == "analyze" ? std::vector<std::string> { "--output", "--resamples" }
                                       : std::vector<std::string> {}))
        return failure(*wrong);
    if (command == "table") {
        options.command = SweepOptions::Command::Table;
        if (operands.size() != 2)
            return failure("table: give exactly one folder");
        // --out cannot be empty, so a non-empty directory here means --out was given.
        if (options.jobs != 0 || options.shardCount != 0 || !options.directory.empty())
            return failure("table: takes no --out, --jobs or --shard");
        // Without --bootstrap bootstrapResamples stays 0, because --bootstrap takes at least 100,
        // so a lone --seed would have no effect.
        if (std::find(given.begin(), given.end(), "--seed") != given.end()
            && options.bootstrapResamples == 0)
            return failure("--seed: only --bootstrap reads it");
        // The folder operand fills the same field as --out, which has just been refused.
        options.directory = operands[1];
        return options;
    }
    if (!operands.empty() && operands[0] == "analyze") {
        options.command = SweepOptions::Command::Analyze;
        if (operands.size() != 2)
            return failure("analyze: give exactly one folder");
        // Unlike table and plot, analyze also refuses --measure; its column comes from --output.
        if (options.jobs != 0 || options.shardCount != 0 || !options.directory.empty()
            || !options.measure.empty())
            return failure("analyze: takes no --out, --jobs, --shard or --measure");
        options.directory = operands[1];
        return options;
    }
    if (!operands.empty() && (operands[0] == "merge" || operands[0] == "plot")) {
        options.command =
            operands[0] == "merge" ? SweepOptions::Command::Merge : SweepOptions::Command::Plot;
        if (operands.size() != 2)
            return failure(operands[0] + ": give exactly one folder");
        if (options.jobs != 0 || options.shardCount != 0 || !options.directory.empty())
            return failure(operands[0] + ": takes no --out, --jobs or --shard");
        options.directory = operands[1];
        // Merge refuses --measure, and plot keeps it as the counts.csv column to draw.
        if (!options.measure.empty() && options.command != SweepOptions::Command::Plot)
            return failure("--measure: only plot and table take it");
        return options;
    }
    // Past the folder commands only check and a sweep remain, and neither takes --measure.
    if (!options.measure.empty())
        return failure("--measure: only plot and table take it");
    if (!operands.empty() && operands[0] == "check") {
        options.command = SweepOptions::Command::Check;
        if (operands.size() != 2)
            return failure("check: give exactly one experiment file");
        options.experimentPath = operands[1];
        return options;
    }
    // Two files give, for example, "give one experiment file, not b.toml", naming the second
    // operand.
    if (operands.size() != 1)
        return failure(operands.empty() ? "no experiment file given"
                                        : "give one experiment file, not " + operands[1]);
    // Unlike the folder commands, a sweep takes its folder only from --out and never from an
    // operand.
    if (options.directory.empty())
        return failure("--out DIR is needed: the folder for the results");
    options.experimentPath = operands[0];
    return options;
}

namespace {

// The parameters an experiment names, from the sweep's own list so that the help cannot drift
// from what it reads; lines of at most 80 characters.
std::string parameterHelp()
{
    std::ostringstream text;
    text << "Parameters, named in [fixed], [vary], a design's header or [sample.ranges],\n"
            "as trelvane-batch's options without \"--\":\n ";
    // The line of names opens with one space, hence column 1. Each name adds a space and its own
    // length.
    size_t column = 1;
    for (const ParameterSpec &spec : sweepParameters()) {
        // A name that would pass column 80 starts a new line. At column 75 a 5-letter name would
        // reach 81 and wraps, while a 4-letter one ends exactly at 80.
        if (column + 1 + std::strlen(spec.name) > 80) {
            text << "\n ";
            column = 1;
        }
        text << ' ' << spec.name;
        column += 1 + std::strlen(spec.name);
    }
    text << "\n  trail-threshold is the mark a trail cell exceeds for the measures, as\n"
            "  trelvane-batch --trail-threshold (default: each run's visibility threshold);\n"
            "  runs.csv has its column only when the experiment names it.\n";
    return text.str();
}

} // namespace

// The fixed usage text, then the parameter list, then the exit statuses, which match main's 128
// plus the signal for an interrupt.
std::string sweepHelpText()
{
    return "Usage: trelvane-sweep EXPERIMENT.toml --out DIR [--jobs N] [--shard K/N] [--quiet]\n"
           "  or:  trelvane-sweep merge DIR\n"
           "  or:  trelvane-sweep plot DIR [--measure NAME] [--smooth K] [--band ci|sd]\n"
           "  or:  trelvane-sweep table DIR [--measure NAME] [--format md|csv]\n"
           "                              [--bootstrap N [--seed S]]\n"
           "  or:  trelvane-sweep check EXPERIMENT.toml\n"
           "  or:  trelvane-sweep analyze DIR [--output NAME] [--resamples N]\n"
           "Runs every combination of the parameters that an experiment file names, each\n"
           "repeated with its own seed, as trelvane-batch would run them, and writes the\n"
           "results as CSV tables and a summary chart into DIR. Running the same command again\n"
           "resumes a sweep that was stopped.\n"
           "\n"
           "Options:\n"
           "  --out DIR             folder for the results (created when missing)\n"
           "  --jobs N              worlds run at once (default: one per core)\n"
           "  --shard K/N           run only shard K of N, into DIR/shard-K\n"
           "  -q, --quiet           print no progress\n"
           "  -h, --help            print this help and exit\n"
           "  --version             print the version and exit\n"
           "\n"
           "Commands:\n"
           "  merge DIR             join the finished shards in DIR into one result\n"
           "  plot DIR              draw DIR/summary.png again from the CSV files\n"
           "  plot DIR --measure NAME\n"
           "                        draw DIR/summary-NAME.png of a recorded measure\n"
           "  plot ... --smooth K   draw each run's moving mean over K recorded steps\n"
           "  plot ... --band sd    band of one standard deviation instead of the 95%\n"
           "                        confidence interval of the mean\n"
           "  table DIR             per combination: n, mean, sd and 95% confidence\n"
           "                        interval (t) of the runs' mean_count in runs.csv\n"
           "  table ... --measure NAME\n"
           "                        of mean_NAME, or of a runs.csv column such as\n"
           "                        final_sites_joined or stopped_at\n"
           "  table ... --format csv\n"
           "                        CSV instead of a Markdown table\n"
           "  table ... --bootstrap N [--seed S]\n"
           "                        percentile bootstrap interval of N resamples (seed S,\n"
           "                        default 1) instead of the t interval\n"
           "  check EXPERIMENT.toml read the experiment and say how many runs it has\n"
           "  analyze DIR           the sensitivity of a sampled sweep's output to each\n"
           "                        parameter (Sobol' indices, Morris's effects, or for a\n"
           "                        Latin hypercube regression coefficients): prints them\n"
           "                        and writes DIR/sensitivity.csv and .png\n"
           "  analyze DIR --output NAME\n"
           "                        of another column of runs.csv (final_count, or a\n"
           "                        measure's final_ or mean_ column): sensitivity-NAME.*\n"
           "  analyze DIR --resamples N\n"
           "                        bootstrap resamples of the 95% intervals (default 1000)\n"
           "\n"
        + parameterHelp()
        + "\n"
          "Exit status: 0 when every run is done, 1 when some runs failed, 2 for a bad\n"
          "experiment file, option or output, 130 when interrupted.\n"
          "The experiment file's format and the outputs are described in sweeps.md, in the\n"
          "source's docs/ and, installed, in /usr/share/doc/trelvane.\n";
}
