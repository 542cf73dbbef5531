#pragma once

#include <string>

namespace pelrano::test {

// Whether a program of that name is on the PATH.
bool toolAvailable(const std::string& name);

// Runs a shell command line with `input` on its standard input and returns its standard output
// (binary-safe). The command is a fixed text of the test; never build it from test data.
std::string runTool(const std::string& command, const std::string& input);

// A fresh private folder under the test output directory, deleted with its contents at destruction.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::string& path() const { return m_path; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

// Writes a whole file (creating or truncating it); reads a whole file ("" when missing).
void writeTextFile(const std::string& path, const std::string& content);
std::string readTextFile(const std::string& path);

} // namespace pelrano::test
