/*
 * Reads a stop condition's text into terms, checks them against a step's measures, and says which
 * tallies the terms read. A Reader walks the text with one index. parse reads a measure name, a
 * comparison sign and a number, then either the end or "and" before the next term. A failure names
 * the character, counted from 1, where reading stopped. holds needs every term to be true.
 */
#include "StopCondition.h"

#include "TextConversion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace {

// Longer signs first, so that ">=" is not read as ">".
constexpr std::array<std::pair<std::string_view, StopCondition::Comparison>, 7> kComparisons { {
    { ">=", StopCondition::Comparison::GreaterOrEqual },
    { "<=", StopCondition::Comparison::LessOrEqual },
    { "==", StopCondition::Comparison::Equal },
    { "!=", StopCondition::Comparison::NotEqual },
    { ">", StopCondition::Comparison::Greater },
    { "<", StopCondition::Comparison::Less },
    { "=", StopCondition::Comparison::Equal },
} };

// Letters, digits and underscores form a measure name. They also mark a number that runs straight
// into a name, such as "10and".
bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Reads the text left to right; `at` is the index of the next character.
class Reader {
public:
    explicit Reader(const std::string &text)
        : m_text(text)
    {
    }
    void skipSpaces()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    bool atEnd()
    {
        skipSpaces();
        return m_at == m_text.size();
    }
    std::string word()
    {
        skipSpaces();
        const size_t start = m_at;
        while (m_at < m_text.size() && isNameCharacter(m_text[m_at]))
            ++m_at;
        return m_text.substr(start, m_at - start);
    }
    // The text from here to the next space, for a message.
    std::string nextToken()
    {
        skipSpaces();
        size_t end = m_at;
        while (end < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[end])))
            ++end;
        return m_text.substr(m_at, end - m_at);
    }
    // Counted from 1 for messages: index 0 is character 1.
    size_t place() const { return m_at + 1; }
    void skip(size_t count) { m_at += count; }
    std::string_view rest() const { return std::string_view(m_text).substr(m_at); }

private:
    // Only a reference: the reader must not outlive the text it reads.
    const std::string &m_text;
    size_t m_at = 0;
};

// An empty token means the reader has reached the end of the text.
std::string shown(const std::string &token)
{
    return token.empty() ? "the end" : "'" + token + "'";
}

} // namespace

Result<StopCondition> StopCondition::parse(const std::string &text)
{
    // Every failure message starts with its place, as in "at character 5: ...".
    const auto failure = [](size_t place, const std::string &reason) {
        return Result<StopCondition>::failure(
            "at character " + std::to_string(place) + ": " + reason);
    };
    StopCondition condition;
    // The whole text is kept as given, for text().
    condition.m_text = text;
    Reader reader(text);
    const std::vector<std::string> &names = measureNames();
    do {
        reader.skipSpaces();
        const size_t namePlace = reader.place();
        const std::string name = reader.word();
        if (name.empty())
            return failure(namePlace, "expected a measure, found " + shown(reader.nextToken()));
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            std::string list;
            for (const std::string &known : names)
                list += (list.empty() ? "" : ", ") + known;
            return failure(namePlace, "unknown measure '" + name + "'; the measures are " + list);
        }
        reader.skipSpaces();
        const size_t signPlace = reader.place();
        // The first entry that starts the rest wins. "=>" therefore matches "=", and then fails at
        // '>' where the number should be.
        const auto sign = std::find_if(kComparisons.begin(), kComparisons.end(),
            [&](const auto &entry) { return reader.rest().starts_with(entry.first); });
        if (sign == kComparisons.end())
            return failure(signPlace,
                "expected a comparison (<, <=, ==, !=, >=, >) after '" + name + "', found "
                    + shown(reader.nextToken()));
        reader.skip(sign->first.size());
        reader.skipSpaces();
        const size_t numberPlace = reader.place();
        const std::string_view rest = reader.rest();
        const size_t length = numberPrefixLength(rest);
        const std::optional<double> read = fileNumber(rest.substr(0, length));
        // A number is refused if it reads as infinite or NaN, or if a name character follows it at
        // once.
        if (!read || !std::isfinite(*read)
            || (length < rest.size() && isNameCharacter(rest[length])))
            return failure(numberPlace,
                "expected a number after '" + std::string(sign->first) + "', found "
                    + shown(reader.nextToken()));
        const double number = *read;
        reader.skip(length);
        condition.m_terms.push_back({ name, sign->second, number });
        // atEnd skips trailing spaces, so spaces after the last number still end the condition.
        if (reader.atEnd())
            return condition;
        reader.skipSpaces();
        const size_t joinPlace = reader.place();
        // The token is read before word() consumes anything, so the message shows the whole wrong
        // token. A trailing "and" with nothing after it fails on the next pass, which finds the
        // end where a measure should be.
        const std::string found = reader.nextToken();
        if (reader.word() != "and")
            return failure(
                joinPlace, "expected 'and' or the end after a comparison, found " + shown(found));
    } while (true);
}

bool StopCondition::holds(const TrailMeasures &measures) const
{
    for (const Term &term : m_terms) {
        // A measure with no value, such as a mean when no round trip has ended, becomes NaN, and
        // every comparison with NaN is false. Only != needs its own test, since NaN != x would be
        // true.
        const double value = measureValue(measures, term.measure).value_or(std::nan(""));
        bool holds = false;
        switch (term.comparison) {
        case Comparison::Less:
            holds = value < term.number;
            break;
        case Comparison::LessOrEqual:
            holds = value <= term.number;
            break;
        case Comparison::Equal:
            holds = value == term.number;
            break;
        case Comparison::NotEqual:
            holds = !std::isnan(value) && value != term.number;
            break;
        case Comparison::GreaterOrEqual:
            holds = value >= term.number;
            break;
        case Comparison::Greater:
            holds = value > term.number;
            break;
        }
        if (!holds)
            return false;
    }
    // A condition with no terms never holds, so such a run never stops early.
    return !m_terms.empty();
}

bool StopCondition::needsNetwork() const
{
    return std::any_of(m_terms.begin(), m_terms.end(),
        [](const Term &term) { return isNetworkMeasure(term.measure); });
}

bool StopCondition::needsMarks() const
{
    return std::any_of(m_terms.begin(), m_terms.end(), [](const Term &term) {
        // Only these two measures come from the trail-cell and mark-total tallies.
        return term.measure == "trail_cells" || term.measure == "mark_total";
    });
}
