#pragma once

#include <ctime>
#include <optional>

#include "support/test_files.h"

namespace pelrano::test {

// Sets TZ (and re-reads the zone rules) for a scope; restores the previous value after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : m_zone(std::in_place, "TZ", zone) { ::tzset(); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    ~ScopedTimeZone()
    {
        m_zone.reset();
        ::tzset();
    }

private:
    std::optional<ScopedEnv> m_zone;
};

} // namespace pelrano::test
