#pragma once

#include "Result.h"
#include "Rounding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Whole number from text: leading blanks, an optional sign, decimal digits, nothing after them,
// and a value that fits in 32 bits. The failure message is the one the user sees.
Result<int32_t> parseInteger(std::string_view text);

// The inverse of formatReal: the extended-precision real nearest to the written decimal.
Result<Extended> parseReal(std::string_view text, char decimalSeparator);

// General format with at most 15 significant digits, no trailing zeros (0.5, 0.01, 1, 45).
std::string formatReal(double value, char decimalSeparator);

// Numbers in the files the programs write, the same whatever the locale (the window's Qt and a
// Python caller may set one with a decimal comma, which printf and strtod follow): the shortest
// text that reads back as the same double ("0.1", "12.5"), and a fixed count of decimals, rounded
// half to even as printf rounds ("0.0312").
std::string shortestText(double value);
std::string fixedText(double value, int decimals);
// The number such a text holds, read as written whatever the locale; nothing when the whole text
// is not one.
std::optional<double> fileNumber(std::string_view text);
// The length of the decimal number that text starts with ([-] digits [. digits] [e [+-] digits]),
// 0 when it starts with none.
size_t numberPrefixLength(std::string_view text);

std::string invalidIntegerMessage(std::string_view text);
