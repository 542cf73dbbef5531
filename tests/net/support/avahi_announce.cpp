#include "net/support/avahi_announce.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "platform/support/loop_helpers.h"
#include "support/test_files.h"

namespace pelrano::test {

std::string announcementControlFolder()
{
    const char* dir = std::getenv("PELRANO_AVAHI_HELPER_DIR");
    return dir != nullptr ? std::string(dir) : std::string();
}

void serveAnnouncedUntilAsked(EventLoop& loop, const std::string& control, std::int32_t port,
                              const std::function<void()>& close, const RecordingLogger& logger)
{
    writeWholeFile(control + "/port", std::to_string(port));
    EXPECT_TRUE(stepUntil(
        loop, [&] { return fileExists(control + "/stop"); }, std::chrono::minutes(3)));
    close();
    writeWholeFile(control + "/closed", "");
    stepUntil(
        loop, [&] { return fileExists(control + "/exit"); }, std::chrono::minutes(3));
    for (const std::string& line : logger.lines)
        std::cout << line << "\n";
}

int runAnnouncementScript(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = {"bash", PELRANO_ANNOUNCE_SCRIPT};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace pelrano::test
