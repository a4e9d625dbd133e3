#include "Parameters.h"

#include "TextConversion.h"

Result<Extended> FixedParameterSource::evaporationRate()
{
    // The window writes the scroll bar's position / 100 into its read-out and reads that back.
    return parseReal(formatReal(double(Extended(values.evaporationPercent) / 100), '.'), '.');
}
