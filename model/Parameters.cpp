#include "Parameters.h"

#include "TextConversion.h"

Result<Extended> FixedParameterSource::evaporationRate()
{
    // The window writes the scroll bar's position / 100 into its read-out and reads that back.
    if (values.evaporationPercent != m_parsedPercent) {
        m_parsedRate =
            parseReal(formatReal(double(Extended(values.evaporationPercent) / 100), '.'), '.');
        m_parsedPercent = values.evaporationPercent;
    }
    return m_parsedRate;
}
