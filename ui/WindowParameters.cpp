/*
 * Reads the simulation's parameters from the form's controls whenever one is asked for. Sliders,
 * scroll bars, check boxes and radio buttons are read directly, and the setup fields are parsed on
 * each call. The four read-out labels go through parsed(), whose cache for each label keeps the
 * last text, separator and result. Reals follow the locale's decimal separator, with a point as
 * the fallback.
 */
#include "WindowParameters.h"

#include "TForm1.h"
#include "TextConversion.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QScrollBar>

char decimalSeparator()
{
    const QString separator = QLocale().decimalPoint();
    // A comma gives ','; a separator longer than one character, or one outside ASCII, gives '.'.
    if (separator.size() == 1 && separator.at(0).unicode() < 0x80)
        return char(separator.at(0).unicode());
    return '.';
}

QString formattedReal(double value)
{
    return QString::fromStdString(formatReal(value, decimalSeparator()));
}

std::string textOf(const QString &text)
{
    return text.toStdString();
}

template <typename T, typename Parse>
Result<T> WindowParameters::parsed(
    ParsedReadOut<T> &cache, const QString &text, char separator, Parse parse)
{
    // An empty cache always parses; the integer read-outs pass separator 0, so for them only the
    // text decides.
    if (!cache.result || cache.separator != separator || cache.text != text) {
        cache.result = parse(textOf(text));
        cache.text = text;
        cache.separator = separator;
    }
    return *cache.result;
}

Result<int32_t> WindowParameters::cellSize()
{
    // An arena's cells are as large as fit the drawing area, whatever the field says.
    if (m_form.hasArena())
        return TForm1::arenaCellSize(*m_form.world().arena());
    return parseInteger(textOf(m_form.Edit_size->text()));
}

Result<int32_t> WindowParameters::agentCount()
{
    return parseInteger(textOf(m_form.Edit_anzAg->text()));
}

bool WindowParameters::agentsKnowCenter()
{
    return m_form.CB_mCent->isChecked();
}

int32_t WindowParameters::angleThreshold()
{
    return m_form.TrB_thresh->value();
}

int32_t WindowParameters::wiggleThreshold()
{
    return m_form.SB_wiggle->value();
}

Result<int32_t> WindowParameters::markStrength()
{
    return parsed(m_markStrength, m_form.Lbl_strenght->text(), 0, parseInteger);
}

Result<int32_t> WindowParameters::sniffThreshold()
{
    return parsed(m_sniffThreshold, m_form.Lbl_sniff->text(), 0, parseInteger);
}

Result<Extended> WindowParameters::evaporationRate()
{
    const char separator = decimalSeparator();
    return parsed(m_evaporationRate, m_form.Lbl_evapo->text(), separator,
        [separator](std::string_view text) { return parseReal(text, separator); });
}

Result<int32_t> WindowParameters::visibilityThreshold()
{
    return parsed(m_visibilityThreshold, m_form.Lbl_visible->text(), 0, parseInteger);
}

int32_t WindowParameters::selectionMode()
{
    // A checked roulette button gives 1 and hill gives 2; with neither checked the result is 0.
    if (m_form.rb_rulette->isChecked())
        return 1;
    if (m_form.rb_hill->isChecked())
        return 2;
    return 0;
}

bool WindowParameters::diffuseOn()
{
    return m_form.CB_diffuse->isChecked();
}
