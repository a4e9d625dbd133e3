#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// CSV as RFC 4180 writes it: fields with a comma, a quote or a line break are quoted, quotes
// doubled. Only messages ever need quoting; numbers and names never do.
std::string csvField(std::string_view text);
std::string csvRow(const std::vector<std::string> &fields); // ends with "\n"

// The fields of one line without its line break, or nothing when its quotes do not close.
std::optional<std::vector<std::string>> splitCsvLine(std::string_view line);
