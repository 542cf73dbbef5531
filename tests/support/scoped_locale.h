#pragma once

#include <clocale>
#include <string>

namespace pelrano::test {

// Sets one category of the C library's locale for a scope and puts the previous one back at its
// end, the way Qt sets it from the environment when a German, French or Russian user starts the
// program. `ok()` is false when the locale is not installed (scripts/deps.sh generates de_DE,
// fr_FR, ru_RU and zh_CN): a case asserts it, so a missing locale fails rather than passes unseen.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name, int category = LC_NUMERIC) : m_category(category)
    {
        const char* previous = std::setlocale(category, nullptr);
        m_previous = previous != nullptr ? previous : "C";
        m_ok = std::setlocale(category, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(m_category, m_previous.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool ok() const { return m_ok; }

private:
    int m_category;
    std::string m_previous;
    bool m_ok = false;
};

// The locales whose decimal separator is a comma that the tests run under.
inline constexpr const char* kCommaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"};

// What machine-read numbers and dates are checked under: the C locale, a German user's whole
// locale, and Russian day and month names alone.
struct LocaleSetting {
    int category;
    const char* name;
};
inline constexpr LocaleSetting kMachineFormLocales[] = {
    {LC_ALL, "C"}, {LC_ALL, "de_DE.UTF-8"}, {LC_TIME, "ru_RU.UTF-8"}, {LC_ALL, "ru_RU.UTF-8"}};

} // namespace pelrano::test
