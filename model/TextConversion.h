#pragma once

#include "Result.h"
#include "Rounding.h"

#include <cstdint>
#include <string>
#include <string_view>

// Whole number from text: leading blanks, an optional sign, decimal digits, nothing after them,
// and a value that fits in 32 bits. The failure message is the one the user sees.
Result<int32_t> parseInteger(std::string_view text);

// The inverse of formatReal: the extended-precision real nearest to the written decimal.
Result<Extended> parseReal(std::string_view text, char decimalSeparator);

// General format with at most 15 significant digits, no trailing zeros (0.5, 0.01, 1, 45).
std::string formatReal(double value, char decimalSeparator);

std::string invalidIntegerMessage(std::string_view text);
