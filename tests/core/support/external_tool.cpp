#include "core/support/external_tool.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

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
    writeTextFile(inputPath, input);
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
    std::filesystem::remove(inputPath);
    return output;
}

TempFolder::TempFolder()
{
    std::filesystem::create_directories(PELRANO_TEST_OUTPUT_DIR);
    std::string pattern = std::string(PELRANO_TEST_OUTPUT_DIR) + "/tmp-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Give back permissions a test took away, so the folder can go.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_path, ignored);
}

void writeTextFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace pelrano::test
