/*
 * Gathers log lines through the one hook that setLogLineHook sets: the constructor's hook copies
 * each line into a vector under a mutex, and readers get copies made under the same mutex.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/app_hooks.h"

namespace pelrano::test {

// Every line of the program's log, verbose ones too, from any thread, while it lives.
class AllLogLines {
public:
    AllLogLines()
    {
        setLogLineHook([this](std::string_view line, bool) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~AllLogLines() { setLogLineHook({}); }
    AllLogLines(const AllLogLines&) = delete;
    AllLogLines& operator=(const AllLogLines&) = delete;

    std::vector<std::string> lines()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool has(const std::string& line)
    {
        // Searches a copy without holding the lock; lines() takes the non-recursive mutex itself,
        // so locking here as well would deadlock.
        const std::vector<std::string> all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace pelrano::test
