#pragma once

#include <string>

namespace pelrano::test {

// Whether a program of that name is on the PATH.
bool toolAvailable(const std::string& name);

// Runs a shell command line with `input` on its standard input and returns its standard output
// (binary-safe). The command is a fixed text of the test; never build it from test data.
std::string runTool(const std::string& command, const std::string& input);

} // namespace pelrano::test
