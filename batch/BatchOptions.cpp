#include "BatchOptions.h"

#include "TextConversion.h"

#include <functional>
#include <limits>
#include <type_traits>

namespace {

using Apply = std::function<std::optional<std::string>(BatchOptions &, const std::string &)>;

struct OptionSpec {
    const char *name;
    const char *valueName; // nullptr for a flag
    const char *description;
    Apply apply;
};

// A whole number of decimal digits with an optional minus sign, within [low, high].
std::optional<std::string> readInteger(
    const std::string &text, int64_t low, int64_t high, int32_t &target)
{
    const bool digitsOnly = !text.empty()
        && text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) == std::string::npos
        && text != "-";
    const Result<int32_t> value = parseInteger(text);
    if (!digitsOnly || !value.isOk())
        return "'" + text + "' is not a whole number";
    if (value.value() < low || value.value() > high) {
        return "'" + text + "' is outside " + std::to_string(low) + " to " + std::to_string(high);
    }
    target = value.value();
    return std::nullopt;
}

// An option sets a field of the options themselves or of the simulation's parameters.
template <typename Owner> Owner &ownerIn(BatchOptions &options)
{
    if constexpr (std::is_same_v<Owner, ParameterValues>)
        return options.parameters;
    else
        return options;
}

template <typename Owner> Apply integerOption(int32_t Owner::*field, int64_t low, int64_t high)
{
    return [=](BatchOptions &options, const std::string &text) {
        return readInteger(text, low, high, ownerIn<Owner>(options).*field);
    };
}

template <typename Owner> Apply flagOption(bool Owner::*field)
{
    return [=](BatchOptions &options, const std::string &) {
        ownerIn<Owner>(options).*field = true;
        return std::optional<std::string>();
    };
}

Apply pathOption(std::string BatchOptions::*field)
{
    return [=](BatchOptions &options, const std::string &text) -> std::optional<std::string> {
        if (text.empty())
            return std::string("the file name is empty");
        options.*field = text;
        return std::nullopt;
    };
}

std::optional<std::string> readSeed(BatchOptions &options, const std::string &text)
{
    uint64_t value = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return "'" + text + "' is not a whole number from 0 to 18446744073709551615";
    for (const char c : text) {
        const auto digit = uint64_t(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return "'" + text + "' is larger than 18446744073709551615";
        value = value * 10 + digit;
    }
    options.seed = value;
    return std::nullopt;
}

// The evaporation rate as the window's scroll bar gives it: hundredths from 0 to 1.
std::optional<std::string> readEvaporation(BatchOptions &options, const std::string &text)
{
    const std::string error =
        "'" + text + "' is not a decimal from 0 to 1 with at most two decimals";
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto isDigits = [](const std::string &part) {
        return part.find_first_not_of("0123456789") == std::string::npos;
    };
    if ((whole.empty() && fraction.empty()) || !isDigits(whole) || !isDigits(fraction)
        || fraction.size() > 2 || whole.size() > 3
        || (point != std::string::npos && fraction.empty()))
        return error;
    const int32_t wholePart = whole.empty() ? 0 : std::stoi(whole);
    const int32_t hundredths = fraction.empty() ? 0
        : fraction.size() == 1                  ? 10 * std::stoi(fraction)
                                                : std::stoi(fraction);
    const int32_t percent = wholePart * 100 + hundredths;
    if (percent > 100)
        return error;
    options.parameters.evaporationPercent = percent;
    return std::nullopt;
}

std::optional<std::string> readSelection(BatchOptions &options, const std::string &text)
{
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
    static const std::vector<OptionSpec> table {
        { "--steps", "N", "number of steps to run (default 1000)",
            integerOption(&BatchOptions::steps, 0, std::numeric_limits<int32_t>::max()) },
        { "--seed", "S",
            "seed of the run; its k-th reseed uses S + k (default: the clock, printed)", readSeed },
        { "--cell-size", "N", "cell edge in pixels, 1 to 10 (default 6)",
            integerOption(&ParameterValues::cellSize, Limits::kMinCellSize, Limits::kMaxCellSize) },
        { "--agents", "N", "number of agents, at most 1000000; 0 or less gives none (default 200)",
            integerOption(&ParameterValues::agentCount, std::numeric_limits<int32_t>::min(),
                Limits::kMaxAgentCount) },
        { "--knows-center", nullptr, "agents know the center position",
            flagOption(&ParameterValues::agentsKnowCenter) },
        { "--angle", "N", "angle threshold in degrees, 0 to 180 (default 45)",
            integerOption(&ParameterValues::angleThreshold, 0, Limits::kMaxAngle) },
        { "--wiggle", "N", "wiggle threshold in degrees, 0 to 180 (default 25)",
            integerOption(&ParameterValues::wiggleThreshold, 0, Limits::kMaxAngle) },
        { "--strength", "N", "mark strength, 0 to 100 (default 50)",
            integerOption(&ParameterValues::markStrength, 0, Limits::kMaxMarkStrength) },
        { "--evaporation", "R", "evaporation rate, 0 to 1 with at most two decimals (default 0.5)",
            readEvaporation },
        { "--sniff", "N", "sniff threshold, 0 to 100 (default 15)",
            integerOption(&ParameterValues::sniffThreshold, 0, Limits::kMaxSniffThreshold) },
        { "--visibility", "N", "visibility threshold, 0 to 255 (default 50)",
            integerOption(
                &ParameterValues::visibilityThreshold, 0, Limits::kMaxVisibilityThreshold) },
        { "--selection", "roulette|hill", "how agents follow the smell (default hill)",
            readSelection },
        { "--diffuse", nullptr, "diffuse the chemicals", flagOption(&ParameterValues::diffuseOn) },
        { "--counts", "FILE", "write step,count for every step as CSV",
            pathOption(&BatchOptions::countsPath) },
        { "--state", "FILE", "write the marks and the agents after the last step",
            pathOption(&BatchOptions::statePath) },
        { "--picture", "FILE", "write the picture after the last step as PNG",
            pathOption(&BatchOptions::picturePath) },
        { "--help", nullptr, "print this help and exit", flagOption(&BatchOptions::helpRequested) },
    };
    return table;
}

} // namespace

Result<BatchOptions> parseBatchOptions(const std::vector<std::string> &arguments)
{
    BatchOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        if (const size_t equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const OptionSpec *spec = nullptr;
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
                value = arguments[++i];
            } else {
                return Result<BatchOptions>::failure(name + ": missing value " + spec->valueName);
            }
        } else if (inlineValue) {
            return Result<BatchOptions>::failure(name + ": takes no value");
        }
        if (const auto error = spec->apply(options, value))
            return Result<BatchOptions>::failure(name + ": " + *error);
    }
    return options;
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
        left.resize(std::max<size_t>(left.size() + 2, 30), ' ');
        text += left + spec.description + "\n";
    }
    return text;
}
