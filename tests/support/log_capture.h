#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The program's log lines, for the tests of every library.
namespace pelrano::test {

// Collects the program's log lines (UTF-8) while it lives, those a log writes while verbose logging is
// off; the log hook is unset afterwards.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<std::string>& lines() const;
    // Lines starting with the prefix.
    std::size_t count(const std::string& prefix) const;
};

} // namespace pelrano::test
