#pragma once

#include "Result.h"
#include "SampleDesign.h"

#include <cstdint>
#include <string>
#include <vector>

// The sensitivity of one output of a finished sampled sweep to each sampled parameter, as
// `trelvane-sweep analyze` prints and writes it and Python's trelvane.analyze returns it.
struct SensitivityTable {
    SampleMethod method = SampleMethod::Sobol;
    std::string output; // the column of runs.csv analysed, such as "mean_count"
    std::vector<std::string> parameters; // the sampled ones, in the design's order
    // The columns of each parameter's row, such as "S1", "S1_low", "S1_high"; NaN where the
    // outputs cannot give an index.
    std::vector<std::string> columns;
    std::vector<std::vector<double>> values; // one row a parameter
    int64_t combinations = 0;
    int32_t repetitions = 1;
    int32_t resamples = 0;
    // Done runs whose output is empty (a measure undefined in them), and combinations that have
    // no run with a value: the methods leave these out.
    int64_t runsWithoutValue = 0;
    int64_t combinationsWithoutValue = 0;
};

inline constexpr int32_t kDefaultResamples = 1000;

// Reads the folder's kept experiment and runs.csv and computes the indices of the output column
// (mean_count, final_count, or a measure's final_ or mean_ column), averaging each combination's
// repetitions that have a value first. Refused, with the reason, when the sweep has no sampled
// design, has runs that are not done, lacks the column, or no run has a value in it.
Result<SensitivityTable> analyzeSweep(
    const std::string &folder, const std::string &output, int32_t resamples = kDefaultResamples);

// sensitivity.csv's text: output,parameter and the table's columns, a row a parameter; numbers
// in the shortest form that reads back the same, an index that cannot be given left empty.
std::string sensitivityCsv(const SensitivityTable &table);
// The table for a terminal, rounded to three decimals.
std::string sensitivityText(const SensitivityTable &table);
// The file name of the table and its chart: sensitivity.csv and sensitivity.png for mean_count,
// sensitivity-NAME.csv and .png for another output.
std::string sensitivityFileStem(const std::string &output);
