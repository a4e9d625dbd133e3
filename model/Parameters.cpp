/*
 * Turns evaporation settings in hundredths into rates and losses through the same text the
 * window's read-out uses. It also maps settings that run the same world onto one of them.
 */
#include "Parameters.h"

#include "TextConversion.h"

#include <algorithm>

Extended evaporationRateOfPercent(int32_t percent)
{
    // The text of a whole number of hundredths always reads back.
    return parseReal(formatReal(double(Extended(percent) / 100), '.'), '.').value();
}

int32_t evaporationLoss(Extended rate)
{
    return static_cast<int32_t>(roundHalfEven(rate * 10));
}

ParameterValues sameRunParameters(const ParameterValues &values)
{
    ParameterValues same = values;
    same.agentCount = std::max(0, values.agentCount);
    const int32_t percent = values.evaporationPercent;
    if (!values.diffuseOn && percent >= 0 && percent <= 100) {
        const int32_t loss = evaporationLossOfPercent(percent);
        int32_t lowest = percent;
        // Walks down while the loss stays the same, so each percentage becomes the lowest one
        // sharing its loss; if 15 to 25 share one loss, 20 becomes 15.
        while (lowest > 0 && evaporationLossOfPercent(lowest - 1) == loss)
            --lowest;
        same.evaporationPercent = lowest;
    }
    return same;
}

Result<Extended> FixedParameterSource::evaporationRate()
{
    if (values.evaporationPercent != m_parsedPercent) {
        m_parsedRate = evaporationRateOfPercent(values.evaporationPercent);
        m_parsedPercent = values.evaporationPercent;
    }
    return m_parsedRate;
}
