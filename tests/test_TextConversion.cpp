/*
 * Checks text conversions: integer parsing against a table of accepted and rejected strings, real
 * formatting for every evaporation read-out and for whole numbers, and real parsing that must read
 * each read-out back exactly and reject text with the wrong or a doubled separator. Each table
 * runs as a value-parameterized suite whose test names come from the rows' name fields.
 */
#include "TextConversion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the integer table; expected is compared only when accepted is true, so rejected rows
// carry 0.
struct IntegerCase {
    const char *name;
    const char *text;
    bool accepted;
    int32_t expected;
};
const IntegerCase kIntegerCases[] = {
    { "plain", "200", true, 200 },
    { "leading_blanks", "  42", true, 42 },
    { "plus_sign", "+7", true, 7 },
    { "minus_sign", "-3", true, -3 },
    { "leading_zeros", "007", true, 7 },
    { "largest", "2147483647", true, 2147483647 },
    { "smallest", "-2147483648", true, INT32_MIN },
    { "empty", "", false, 0 },
    { "only_blanks", "   ", false, 0 },
    { "only_sign", "-", false, 0 },
    { "letters", "abc", false, 0 },
    { "digits_then_letter", "12a", false, 0 },
    { "trailing_blank", "12 ", false, 0 },
    { "blank_after_sign", "- 5", false, 0 },
    { "decimal_point", "1.5", false, 0 },
    { "exponent", "1e3", false, 0 },
    { "one_past_largest", "2147483648", false, 0 },
    { "one_below_smallest", "-2147483649", false, 0 },
    { "far_too_long", "99999999999999999999999", false, 0 },
};
// Prints only the row's name, so a failing case is reported by name rather than as raw bytes.
void PrintTo(const IntegerCase &c, std::ostream *os)
{
    *os << c.name;
}
class IntegerConversion : public testing::TestWithParam<IntegerCase> { };

TEST_P(IntegerConversion, AcceptsOnlyDecimalWholeNumbersThatFit)
{
    const IntegerCase &c = GetParam();
    const Result<int32_t> result = parseInteger(c.text);
    // ASSERT rather than EXPECT, so value() or message() is never read from the wrong kind of
    // result.
    ASSERT_EQ(result.isOk(), c.accepted);
    if (c.accepted)
        EXPECT_EQ(result.value(), c.expected);
    else
        EXPECT_EQ(result.message(),
            std::string(1, '\'').append(c.text).append("' is not a valid integer value."));
}
// The lambda names each instance after its row, so row names must stay unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IntegerConversion, testing::ValuesIn(kIntegerCases),
    [](const testing::TestParamInfo<IntegerCase> &row) { return row.param.name; });

// The decimal that the evaporation read-out shows for a scroll position 0..100: no trailing
// zeros, no exponent.
std::string positionText(int32_t position, char separator)
{
    if (position == 0)
        return "0";
    if (position == 100)
        return "1";
    // Tens digit always follows the separator; the units digit only when non-zero: 5 gives "0.05",
    // 50 gives "0.5", 37 gives "0.37".
    std::string text = "0";
    text += separator;
    text += char('0' + position / 10);
    if (position % 10 != 0)
        text += char('0' + position % 10);
    return text;
}

TEST(RealConversion, EveryEvaporationReadOutFormatsAsItsPlainDecimal)
{
    for (int32_t position = 0; position <= 100; ++position) {
        // The rate is divided as Extended and then narrowed to double before formatting.
        const double rate = double(Extended(position) / 100);
        EXPECT_EQ(formatReal(rate, '.'), positionText(position, '.')) << position;
        EXPECT_EQ(formatReal(rate, ','), positionText(position, ',')) << position;
    }
}

TEST(RealConversion, WholeNumbersFormatWithoutDecimals)
{
    EXPECT_EQ(formatReal(0, '.'), "0");
    EXPECT_EQ(formatReal(15, '.'), "15");
    EXPECT_EQ(formatReal(255, ','), "255");
}

TEST(RealConversion, ReadingBackGivesTheExtendedRealNearestTheDecimal)
{
    // The evaporation amount is Round(rate * 10), and the rates 0.05, 0.15, ... sit on the
    // rounding boundary: only the extended real nearest to the decimal gives the right amount.
    for (int32_t position = 0; position <= 100; ++position) {
        for (const char separator : { '.', ',' }) {
            const Result<Extended> rate = parseReal(positionText(position, separator), separator);
            ASSERT_TRUE(rate.isOk()) << position;
            // Exact equality: a parse one unit in the last place away from Extended(position) /
            // 100 fails here.
            EXPECT_EQ(rate.value(), Extended(position) / 100) << position;
        }
    }
}

struct RealCase {
    const char *name;
    const char *text;
    char separator;
    bool accepted;
    long double expected;
};
const RealCase kRealCases[] = {
    { "whole", "1", '.', true, 1.0L },
    { "signed", "-0.25", '.', true, -0.25L },
    { "comma_separator", "0,5", ',', true, 0.5L },
    { "point_when_comma_expected", "0.5", ',', false, 0 },
    { "empty", "", '.', false, 0 },
    { "letters", "abc", '.', false, 0 },
    { "trailing_letter", "0.5x", '.', false, 0 },
    { "two_separators", "0.5.1", '.', false, 0 },
    { "separator_alone", ".", '.', false, 0 },
};
void PrintTo(const RealCase &c, std::ostream *os)
{
    *os << c.name;
}
class RealConversionCases : public testing::TestWithParam<RealCase> { };

TEST_P(RealConversionCases, AcceptsOnlyDecimalsWithTheGivenSeparator)
{
    const RealCase &c = GetParam();
    const Result<Extended> result = parseReal(c.text, c.separator);
    ASSERT_EQ(result.isOk(), c.accepted);
    if (c.accepted)
        EXPECT_EQ(result.value(), c.expected);
    else
        EXPECT_FALSE(result.message().empty());
}
INSTANTIATE_TEST_SUITE_P(Cases, RealConversionCases, testing::ValuesIn(kRealCases),
    [](const testing::TestParamInfo<RealCase> &row) { return row.param.name; });

} // namespace
