#include "TextConversion.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

// Built by appending: g++ 12 gives a false -Wrestrict warning for "'" + std::string(...).
static std::string quoted(std::string_view text, std::string_view after)
{
    std::string message(1, '\'');
    message.append(text).append("' ").append(after);
    return message;
}

std::string invalidIntegerMessage(std::string_view text)
{
    return quoted(text, "is not a valid integer value.");
}

static std::string invalidRealMessage(std::string_view text)
{
    return quoted(text, "is not a valid floating point value.");
}

Result<int32_t> parseInteger(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size())
        return Result<int32_t>::failure(invalidIntegerMessage(text));
    int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return Result<int32_t>::failure(invalidIntegerMessage(text));
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return Result<int32_t>::failure(invalidIntegerMessage(text));
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max())
        return Result<int32_t>::failure(invalidIntegerMessage(text));
    return static_cast<int32_t>(value);
}

Result<Extended> parseReal(std::string_view text, char decimalSeparator)
{
    // Trim blanks, then accept [sign] digits [separator digits] [e [sign] digits] and hand it,
    // with '.' as the separator, to the correctly rounding from_chars.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    std::string plain;
    size_t pos = begin;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
        if (text[pos] == '-')
            plain += '-';
        ++pos;
    }
    size_t digits = 0;
    bool seenSeparator = false;
    for (; pos < end; ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9') {
            plain += c;
            ++digits;
        } else if (c == decimalSeparator && !seenSeparator) {
            plain += '.';
            seenSeparator = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return Result<Extended>::failure(invalidRealMessage(text));
    if (pos < end && (text[pos] == 'e' || text[pos] == 'E')) {
        plain += 'e';
        ++pos;
        if (pos < end && (text[pos] == '+' || text[pos] == '-'))
            plain += text[pos++];
        size_t exponentDigits = 0;
        for (; pos < end && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++exponentDigits)
            plain += text[pos];
        if (exponentDigits == 0)
            return Result<Extended>::failure(invalidRealMessage(text));
    }
    if (pos != end)
        return Result<Extended>::failure(invalidRealMessage(text));
#if defined(__cpp_lib_to_chars)
    Extended value = 0;
    const auto [last, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || last != plain.data() + plain.size())
        return Result<Extended>::failure(invalidRealMessage(text));
    return value;
#else
    // WebAssembly's C++ library has no from_chars for reals; its strtold rounds correctly too, and
    // its C locale is the only one, with '.' as the separator.
    errno = 0;
    char *last = nullptr;
    const Extended value = std::strtold(plain.c_str(), &last);
    if (errno == ERANGE || last != plain.data() + plain.size())
        return Result<Extended>::failure(invalidRealMessage(text));
    return value;
#endif
}

std::string formatReal(double value, char decimalSeparator)
{
    // to_chars ignores the C locale, which Qt sets from the user's environment.
    char buffer[64];
#if defined(__cpp_lib_to_chars)
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
#else
    // The same digits as to_chars' general format, which is defined as printf's %g.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text(buffer);
#endif
    for (char &c : text) {
        if (c == '.')
            c = decimalSeparator;
    }
    return text;
}

std::string shortestText(double value)
{
    char buffer[64];
#if defined(__cpp_lib_to_chars)
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
#else
    // WebAssembly's C++ library has no to_chars for reals: the fewest digits that read back as
    // the same double, through the only locale there is, the C one.
    for (int digits = 1; digits < 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        if (std::strtod(buffer, nullptr) == value)
            return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
#endif
}

std::string fixedText(double value, int decimals)
{
    // Room for the 309 digits of the largest double before its point, and the decimals.
    char buffer[400];
#if defined(__cpp_lib_to_chars)
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : shortestText(value);
#else
    const int written = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return written > 0 && size_t(written) < sizeof buffer ? std::string(buffer)
                                                          : shortestText(value);
#endif
}

std::optional<double> fileNumber(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
#if defined(__cpp_lib_to_chars)
    double value = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || last != text.data() + text.size())
        return std::nullopt;
    return value;
#else
    // strtod also takes what from_chars does not: leading spaces and a plus sign, refused here.
    if (text.front() == ' ' || text.front() == '+' || text.front() == '\t')
        return std::nullopt;
    const std::string copy(text);
    errno = 0;
    char *last = nullptr;
    const double value = std::strtod(copy.c_str(), &last);
    if (errno == ERANGE || last != copy.data() + copy.size())
        return std::nullopt;
    return value;
#endif
}

size_t numberPrefixLength(std::string_view text)
{
    // [-] digits [. digits] [e [+-] digits], with digits on at least one side of the point.
    size_t at = 0;
    const auto digits = [&] {
        const size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at - start;
    };
    if (at < text.size() && text[at] == '-')
        ++at;
    size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0)
        return 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        const size_t mark = at++;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (digits() == 0)
            at = mark;
    }
    return at;
}
