#pragma once

#include "Parameters.h"

#include <QString>

#include <optional>
#include <string>

class TForm1;

// The simulation's parameters, read from the window's controls at the moment the simulation
// asks: the angles from their scroll bars, four values back from the texts of their read-outs,
// the rest from the check boxes, the radio buttons and the setup fields.
class WindowParameters : public ParameterSource {
public:
    explicit WindowParameters(const TForm1 &form)
        : m_form(form)
    {
    }

    Result<int32_t> cellSize() override;
    Result<int32_t> agentCount() override;
    bool agentsKnowCenter() override;
    int32_t angleThreshold() override;
    int32_t wiggleThreshold() override;
    Result<int32_t> markStrength() override;
    Result<int32_t> sniffThreshold() override;
    Result<Extended> evaporationRate() override;
    Result<int32_t> visibilityThreshold() override;
    int32_t selectionMode() override;
    bool diffuseOn() override;

private:
    // A read-out's text as last parsed. A step reads four of them, and a fast run makes tens of
    // thousands of steps a second, so a text is parsed again only when it or the separator changed.
    template <typename T> struct ParsedReadOut {
        QString text;
        char separator = 0;
        std::optional<Result<T>> result;
    };
    template <typename T, typename Parse>
    Result<T> parsed(ParsedReadOut<T> &cache, const QString &text, char separator, Parse parse);

    const TForm1 &m_form;
    ParsedReadOut<int32_t> m_markStrength;
    ParsedReadOut<int32_t> m_sniffThreshold;
    ParsedReadOut<Extended> m_evaporationRate;
    ParsedReadOut<int32_t> m_visibilityThreshold;
};

// The decimal separator of the user's number settings, for writing the read-outs and for
// reading them back. A separator outside ASCII cannot pass through the conversions, which work
// on single bytes; the point stands in for it.
char decimalSeparator();
// A real in the read-outs' format: at most 15 significant digits, no trailing zeros.
QString formattedReal(double value);
std::string textOf(const QString &text);
