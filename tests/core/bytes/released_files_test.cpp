#include "core/bytes/released_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace pelrano {
namespace {

namespace fs = std::filesystem;

// The paths that the process's open descriptors name ("... (deleted)" for removed files).
std::vector<std::string> openPaths()
{
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error)
            paths.push_back(target.string());
    }
    return paths;
}

bool anyOpenUnder(const std::string& folder)
{
    for (const std::string& path : openPaths()) {
        if (path.rfind(folder, 0) == 0)
            return true;
    }
    return false;
}

// Removed files handed over from several threads at once, far more than may wait, synced or
// not, are all closed; none stays open, and an empty descriptor is passed over.
TEST(ReleasedFilesTest, EveryRemovedFileHandedOverIsClosed)
{
    char pattern[] = "/tmp/pelrano-released-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string block(256 * 1024, 'x');
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&folder, &block, t] {
            for (std::size_t i = 0; i < kMaxWaitingReleases; ++i) {
                const std::string path = folder + "/f" + std::to_string(t) + "-" + std::to_string(i);
                UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
                ASSERT_TRUE(fd.valid());
                ASSERT_EQ(::write(fd.get(), block.data(), block.size()), static_cast<ssize_t>(block.size()));
                ASSERT_EQ(::unlink(path.c_str()), 0);
                releaseRemovedFile(std::move(fd), i % 2 == 0 ? RemovedData::Synced : RemovedData::Unsynced);
                releaseRemovedFile(UniqueFd(), RemovedData::Synced);
            }
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (anyOpenUnder(folder) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(anyOpenUnder(folder));
    fs::remove_all(folder);
}

// A removal through the folder's descriptor or by path takes the name away and leaves no
// descriptor of the file open; a name that is not there is refused with its errno.
TEST(ReleasedFilesTest, RemoveAndReleaseTakesTheNameAndClosesTheFile)
{
    char pattern[] = "/tmp/pelrano-released-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folderFd.valid());
    for (const char* name : {"a", "b"}) {
        UniqueFd fd(::open((folder + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.valid());
    }
    EXPECT_TRUE(removeAndRelease(folderFd.get(), "a", RemovedData::Synced).ok());
    EXPECT_TRUE(removeAndRelease(AT_FDCWD, folder + "/b", RemovedData::Unsynced).ok());
    EXPECT_EQ(removeAndRelease(folderFd.get(), "a", RemovedData::Synced).error(), ENOENT);
    EXPECT_FALSE(fs::exists(folder + "/a"));
    EXPECT_FALSE(fs::exists(folder + "/b"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (anyOpenUnder(folder + "/") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(anyOpenUnder(folder + "/"));
    fs::remove_all(folder);
}

} // namespace
} // namespace pelrano
