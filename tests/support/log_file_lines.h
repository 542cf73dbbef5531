#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/text_pattern.h"

namespace pelrano::test {

// The lines of a log file as the program writes them (each ends in CR LF), without their ends.
inline std::vector<std::string> splitLogLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the log ends in the middle of a line";
    return lines;
}

// The text of a log line without its time prefix (and thread id, when it has one).
inline std::string logLineText(const std::string& line)
{
    static const TextPattern prefix(R"(^\d{1,2}:\d\d:\d\d (\d+ )?)");
    return prefix.replaceFirst(line, "");
}

// The texts of every line of the log file at `path`.
inline std::vector<std::string> logFileTexts(const std::string& path)
{
    std::vector<std::string> texts;
    for (const std::string& line : splitLogLines(readWholeFile(path)))
        texts.push_back(logLineText(line));
    return texts;
}

} // namespace pelrano::test
