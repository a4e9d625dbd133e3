#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

// The C locale set to one with a decimal comma while this object lives, as Qt sets the user's
// and a Python caller may: printf and strtod then write and read "0,5". The locale is made by the
// build (localedef, from Debian's locales) into the folder that TRELVANE_COMMA_LOCALE_DIR names.
class CommaLocale {
public:
    CommaLocale()
        : m_before(std::setlocale(LC_ALL, nullptr))
    {
        ::setenv("LOCPATH", TRELVANE_COMMA_LOCALE_DIR, 1);
        m_isSet = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() { std::setlocale(LC_ALL, m_before.c_str()); }
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;

    // Whether the locale is in force and writes a comma.
    bool isSet() const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        return m_isSet && std::string(text) == "0,5";
    }

private:
    std::string m_before;
    bool m_isSet = false;
};
