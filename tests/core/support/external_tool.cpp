/*
 * Looks up programs through the shell and runs them for tests. Input travels through a temporary
 * file, output comes back through a pipe that is read until it ends.
 */
#include "core/support/external_tool.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "core/support/data_test_support.h"

namespace pelrano::test {

bool toolAvailable(const std::string& name)
{
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string runTool(const std::string& command, const std::string& input)
{
    char inputPath[] = "/tmp/pelrano-tool-input-XXXXXX";
    const int fd = ::mkstemp(inputPath);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    ::close(fd);
    test::writeWholeFile(inputPath, input);
    // popen opened for reading carries just the output, so the input has to come by redirection
    // from the file.
    const std::string line = command + " < " + inputPath;
    FILE* pipe = ::popen(line.c_str(), "r");
    std::string output;
    if (pipe != nullptr) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    // Removed only after pclose has waited for the command, which may read the file until then.
    std::filesystem::remove(inputPath);
    return output;
}

} // namespace pelrano::test
