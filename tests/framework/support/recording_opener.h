#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/patience.h"

namespace pelrano::test {

// A recording xdg-open first on PATH while it lives: every run appends each of its arguments,
// followed by "|" and a newline, to the record file. PATH is restored when it goes.
class RecordingOpener {
public:
    // The opener goes into `folder`/bin, the record is `folder`/opened.txt.
    explicit RecordingOpener(const std::string& folder) : m_record(folder + "/opened.txt")
    {
        const std::string bin = folder + "/bin";
        ::mkdir(bin.c_str(), 0700);
        const std::string opener = bin + "/xdg-open";
        std::ofstream(opener, std::ios::binary)
            << "#!/bin/sh\nprintf '%s|\\n' \"$@\" >> \"" + m_record + "\"\n";
        ::chmod(opener.c_str(), 0755);
        const char* path = std::getenv("PATH");
        m_savedPath = path != nullptr ? path : "";
        ::setenv("PATH", (bin + ":" + m_savedPath).c_str(), 1);
    }
    ~RecordingOpener() { ::setenv("PATH", m_savedPath.c_str(), 1); }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // The record as it is now.
    std::string text() const
    {
        std::ifstream file(m_record, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The record once `count` arguments are in it (the program does not wait for the opener), or
    // what is there after kPatience.
    std::string recorded(std::size_t count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::string record = text();
        while (static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n')) < count &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            record = text();
        }
        return record;
    }
    // The same with its lines in sorted order: openers started together may record in any order.
    std::string recordedInAnyOrder(std::size_t count) const
    {
        std::istringstream record(recorded(count));
        std::vector<std::string> lines;
        for (std::string line; std::getline(record, line);)
            lines.push_back(line + "\n");
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (const std::string& line : lines)
            sorted += line;
        return sorted;
    }
    const std::string& recordPath() const { return m_record; }
    const std::string& savedPath() const { return m_savedPath; }

private:
    std::string m_record;
    std::string m_savedPath;
};

} // namespace pelrano::test
