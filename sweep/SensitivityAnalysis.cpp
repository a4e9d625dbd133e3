/*
 * Turns a finished sampled sweep into sensitivity indices of one output column and renders them.
 * analyzeSweep reads the kept experiment, gets each run's value from runs.csv through runOutputs,
 * and averages each combination's repetitions. It then passes those means to the estimator that
 * matches the design's method (Sobol', Morris or regression) and fills a SensitivityTable with one
 * row of values per sampled parameter, in the column order it sets. sensitivityCsv and
 * sensitivityText only read that table, so the column layout chosen in analyzeSweep is what their
 * indexing relies on.
 */
#include "SensitivityAnalysis.h"

#include "Csv.h"
#include "Experiment.h"
#include "InputFile.h"
#include "Sensitivity.h"
#include "SweepFolder.h"
#include "TextConversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A read cap of 2 GiB (2 << 30 bytes) for runs.csv.
constexpr size_t kMaxRunsTableBytes = size_t(2) << 30;

bool isOutputColumn(const std::string &name)
{
    // Names of six characters or fewer fail the prefix test, so a bare "final_" is rejected and so
    // is "mean_x". "mean_ab" passes.
    return name == "mean_count" || name == "final_count"
        || (name.size() > 6 && (name.rfind("final_", 0) == 0 || name.rfind("mean_", 0) == 0));
}

// A finite number as the tables write it.
std::optional<double> numberIn(std::string_view text)
{
    const std::optional<double> value = fileNumber(text);
    // Whatever fileNumber parses is narrowed to finite values, so "inf" or "nan" text counts as
    // not a number.
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// Each run's value of the output column, from runs.csv, NaN where the field is empty (a measure
// undefined in the run, such as directness without a network); every run of the experiment must
// be there and done.
Result<std::vector<double>> runOutputs(
    const std::string &path, const std::string &output, int64_t runCount)
{
    using Failure = Result<std::vector<double>>;
    // The path is checked with checkTableFile before any bytes are read, and its message is passed
    // on unchanged.
    if (const Outcome regular = checkTableFile(path); !regular.isOk())
        return Failure::failure(regular.message());
    const Result<std::string> text = readInputFile(path, kMaxRunsTableBytes);
    if (!text.isOk())
        return Failure::failure(text.message());
    std::istringstream lines(text.value());
    std::string line;
    if (!std::getline(lines, line))
        return Failure::failure(path + ": the table is empty; has the sweep run?");
    const std::optional<std::vector<std::string>> header = splitCsvLine(line);
    // Linear search in which the first matching name wins. When the header line did not split,
    // every lookup is empty, so the run/status test below reports it and the later uses of header
    // are never reached with no header.
    const auto columnOf = [&](const std::string &name) -> std::optional<size_t> {
        for (size_t i = 0; header && i < header->size(); ++i) {
            if ((*header)[i] == name)
                return i;
        }
        return std::nullopt;
    };
    const std::optional<size_t> runColumn = columnOf("run");
    const std::optional<size_t> statusColumn = columnOf("status");
    const std::optional<size_t> outputColumn = columnOf(output);
    if (!runColumn || !statusColumn)
        return Failure::failure(path + ":1: not a sweep's runs table (no run or status column)");
    // The column must both exist and look like an output. The error lists the output columns the
    // header does have, separated by commas.
    if (!outputColumn || !isOutputColumn(output)) {
        std::string known;
        for (const std::string &name : *header) {
            if (isOutputColumn(name))
                known += (known.empty() ? "" : ", ") + name;
        }
        return Failure::failure(
            "--output: runs.csv has no output column '" + output + "'; it has " + known);
    }
    // Runs start as NaN and unseen, so a run whose field is empty stays NaN. isSeen catches both
    // duplicate and absent runs.
    std::vector<double> values(size_t(runCount), std::numeric_limits<double>::quiet_NaN());
    std::vector<bool> isSeen(size_t(runCount), false);
    for (size_t lineNumber = 2; std::getline(lines, line); ++lineNumber) {
        const auto at = [&](const std::string &message) {
            return Failure::failure(path + ":" + std::to_string(lineNumber) + ": " + message);
        };
        const std::optional<std::vector<std::string>> fields = splitCsvLine(line);
        if (!fields || fields->size() != header->size())
            return at("a cut or damaged row");
        const std::optional<double> run = numberIn((*fields)[*runColumn]);
        // The run field must be a whole number in [0, runCount). With 12 runs, "12", "-1" and
        // "3.5" are all refused.
        if (!run || *run < 0 || *run >= double(runCount) || *run != std::floor(*run))
            return at("no run of this experiment");
        const auto index = size_t(*run);
        if (isSeen[index])
            return at("run " + std::to_string(index) + " is listed twice");
        isSeen[index] = true;
        // Only the exact status "done" is accepted, so any other status stops the analysis rather
        // than leaving a gap in the design.
        if ((*fields)[*statusColumn] != "done")
            return at("run " + std::to_string(index)
                + " failed; indices need every run, so run it again or leave it out of the "
                  "design");
        const std::string &field = (*fields)[*outputColumn];
        const std::optional<double> value = numberIn(field);
        // An empty field is a legitimately undefined measure and becomes NaN. Any other text that
        // is not a finite number is an error.
        if (!value && !field.empty())
            return at("run " + std::to_string(index) + ": '" + field + "' is not a finite number");
        values[index] = value.value_or(std::numeric_limits<double>::quiet_NaN());
    }
    // Missing runs are checked only after every row has been read, so the message can give the
    // total count and the lowest missing index.
    const auto missing = std::count(isSeen.begin(), isSeen.end(), false);
    if (missing > 0) {
        const auto first = std::find(isSeen.begin(), isSeen.end(), false) - isSeen.begin();
        return Failure::failure(path + ": " + std::to_string(missing) + " of "
            + std::to_string(runCount) + " runs are not finished (the first is run "
            + std::to_string(first) + "); the sweep's own command resumes them");
    }
    return values;
}

// NaN becomes an empty CSV field. to_chars with no format writes the shortest text that parses
// back to the same double, which fits easily in 64 bytes.
std::string shortest(double value)
{
    if (std::isnan(value))
        return "";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Fixed three decimals for the terminal, with "-" standing for an index that cannot be given.
std::string rounded(double value)
{
    if (std::isnan(value))
        return "-";
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

} // namespace

Result<SensitivityTable> analyzeSweep(
    const std::string &folder, const std::string &output, int32_t resamples)
{
    using Failure = Result<SensitivityTable>;
    ExperimentSource source;
    const Result<Experiment> read = readKeptExperiment(folder, source);
    if (!read.isOk())
        return Failure::failure(read.message());
    const Experiment &experiment = read.value();
    // Only sweeps whose experiment carries a sample spec can be analysed, because the estimators
    // need the design's structure.
    if (!experiment.sample)
        return Failure::failure(folder
            + ": the sweep has no sampled design; analyze reads sweeps whose experiment has a "
              "[sample] table");
    const SampleSpec &spec = *experiment.sample;
    const Result<std::vector<double>> runs =
        runOutputs((fs::path(folder) / "runs.csv").string(), output, experiment.runCount());
    if (!runs.isOk())
        return Failure::failure(runs.message());

    // Each combination's mean over its repetitions.
    SensitivityTable table;
    table.method = spec.method;
    table.output = output;
    table.combinations = experiment.combinationCount();
    table.repetitions = experiment.repetitions;
    // Latin hypercube is fitted by regression without a bootstrap, so it records zero resamples
    // whatever was asked for.
    table.resamples = spec.method == SampleMethod::LatinHypercube ? 0 : resamples;
    // Each combination's mean over its runs that have a value, as `table` takes it; NaN when
    // none has, which each method then leaves out.
    std::vector<double> outputs(size_t(table.combinations), 0.0);
    std::vector<int32_t> counted(size_t(table.combinations), 0);
    // Runs of one combination are consecutive. With 3 repetitions, runs 0–2 feed combination 0 and
    // runs 3–5 feed combination 1. NaN runs are counted but add nothing.
    for (size_t run = 0; run < runs.value().size(); ++run) {
        const double value = runs.value()[run];
        if (std::isnan(value)) {
            ++table.runsWithoutValue;
            continue;
        }
        outputs[run / size_t(experiment.repetitions)] += value;
        ++counted[run / size_t(experiment.repetitions)];
    }
    // Only runs with a value are averaged. Values 2, NaN and 4 give (2 + 4) / 2 = 3. A combination
    // with none becomes NaN and is counted as without a value.
    for (size_t combination = 0; combination < outputs.size(); ++combination) {
        outputs[combination] = counted[combination] > 0
            ? outputs[combination] / double(counted[combination])
            : std::numeric_limits<double>::quiet_NaN();
        table.combinationsWithoutValue += counted[combination] == 0 ? 1 : 0;
    }
    // Stops when every combination is NaN, because no estimator could give anything.
    if (table.combinationsWithoutValue == table.combinations)
        return Failure::failure(folder + ": no run has a value of " + output);
    for (const SampleRange &range : spec.ranges)
        table.parameters.push_back(range.name);

    const int dimensions = int(spec.ranges.size());
    switch (spec.method) {
    case SampleMethod::Sobol:
        table.columns = { "S1", "S1_low", "S1_high", "ST", "ST_low", "ST_high" };
        // Each row is laid out in the same order as the six columns set above, which
        // sensitivityText indexes as v[0]..v[5].
        for (const SobolIndex &index :
            sobolIndices(outputs, dimensions, resamples, experiment.seed))
            table.values.push_back(
                { index.firstOrder, index.firstOrderInterval.low, index.firstOrderInterval.high,
                    index.total, index.totalInterval.low, index.totalInterval.high });
        break;
    case SampleMethod::Morris:
        table.columns = { "mu_star", "mu_star_low", "mu_star_high", "mu", "sigma" };
        // The unit design is rebuilt from the spec and the experiment's seed, which is also the
        // seed the bootstrap uses, so a repeat analysis gives the same intervals.
        for (const MorrisIndex &index :
            morrisIndices(unitDesign(spec, experiment.seed), outputs, resamples, experiment.seed))
            table.values.push_back({ index.muStar, index.muStarInterval.low,
                index.muStarInterval.high, index.mu, index.sigma });
        break;
    case SampleMethod::LatinHypercube: {
        // The parameters' values as run, rounding included.
        std::vector<std::vector<double>> inputs;
        for (const std::vector<std::string> &row : experiment.designRows) {
            std::vector<double> values;
            for (const std::string &text : row)
                values.push_back(numberIn(text).value_or(0.0));
            inputs.push_back(std::move(values));
        }
        const Regression fit = standardisedRegression(inputs, outputs);
        table.columns = { "src", "r_squared" };
        // rSquared is repeated in every parameter's row so the table stays rectangular.
        // sensitivityText reads it from row 0, column 1.
        for (double coefficient : fit.coefficients)
            table.values.push_back({ coefficient, fit.rSquared });
        break;
    }
    }
    return table;
}

std::string sensitivityCsv(const SensitivityTable &table)
{
    std::vector<std::string> header { "output", "parameter" };
    header.insert(header.end(), table.columns.begin(), table.columns.end());
    std::string text = csvRow(header);
    // values[i] is read as the row of parameters[i], so both vectors must have one entry per
    // parameter.
    for (size_t i = 0; i < table.parameters.size(); ++i) {
        std::vector<std::string> row { table.output, table.parameters[i] };
        for (double value : table.values[i])
            row.push_back(shortest(value));
        text += csvRow(row);
    }
    return text;
}

std::string sensitivityText(const SensitivityTable &table)
{
    std::ostringstream out;
    const std::string per = " combinations";
    switch (table.method) {
    case SampleMethod::Sobol:
        out << "Sobol' indices of " << table.output << " (" << table.combinations << per
            << ", 95% intervals from " << table.resamples << " bootstrap resamples)\n";
        break;
    case SampleMethod::Morris:
        out << "Morris's elementary effects on " << table.output << " (" << table.combinations
            << per << ", mu*'s 95% interval from " << table.resamples
            << " bootstrap resamples; effects per whole range of each parameter)\n";
        break;
    case SampleMethod::LatinHypercube:
        out << "Standardised regression coefficients of " << table.output << " ("
            << table.combinations << per
            << "); R^2 = " << rounded(table.values.empty() ? NAN : table.values[0][1])
            << ", valid only as far as the response is linear (R^2 near 1)\n";
        break;
    }
    if (table.runsWithoutValue > 0) {
        out << table.output << " is empty in " << table.runsWithoutValue << " of "
            << table.combinations * table.repetitions
            << " runs: a combination's output is the mean of its runs that have it";
        if (table.combinationsWithoutValue > 0)
            out << "; combinations without any (" << table.combinationsWithoutValue << ") leave "
                << (table.method == SampleMethod::Sobol           ? "out their base samples"
                           : table.method == SampleMethod::Morris ? "out their elementary effects"
                                                                  : "the fit");
        out << "\n";
    }
    // The name column is at least 9 wide, the length of "parameter", so the heading always fits.
    size_t width = 9;
    for (const std::string &name : table.parameters)
        width = std::max(width, name.size());
    // Pads to size but always leaves at least two spaces. ("abc", 12) gives 12 characters, while
    // an 11-character text with size 12 gives 13.
    const auto padded = [](std::string text, size_t size) {
        text.resize(std::max(text.size() + 2, size), ' ');
        return text;
    };
    const auto interval = [&](double value, double low, double high) {
        return rounded(value) + " [" + rounded(low) + ", " + rounded(high) + "]";
    };
    out << padded("parameter", width + 2);
    if (table.method == SampleMethod::Sobol)
        out << padded("S1 [95% interval]", 26) << "ST [95% interval]\n";
    else if (table.method == SampleMethod::Morris)
        out << padded("mu* [95% interval]", 26) << padded("mu", 12) << "sigma\n";
    else
        out << "coefficient\n";
    for (size_t i = 0; i < table.parameters.size(); ++i) {
        const std::vector<double> &v = table.values[i];
        out << padded(table.parameters[i], width + 2);
        // Indices follow the column order analyzeSweep set for each method: Sobol' S1 triple then
        // ST triple, Morris mu* triple then mu and sigma, regression src alone.
        if (table.method == SampleMethod::Sobol)
            out << padded(interval(v[0], v[1], v[2]), 26) << interval(v[3], v[4], v[5]);
        else if (table.method == SampleMethod::Morris)
            out << padded(interval(v[0], v[1], v[2]), 26) << padded(rounded(v[3]), 12)
                << rounded(v[4]);
        else
            out << rounded(v[0]);
        out << "\n";
    }
    return out.str();
}

std::string sensitivityFileStem(const std::string &output)
{
    // Only mean_count gets the bare stem. final_count gives "sensitivity-final_count".
    return output == "mean_count" ? "sensitivity" : "sensitivity-" + output;
}
