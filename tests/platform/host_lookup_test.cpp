#include "platform/host_lookup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/endpoint.h"
#include "platform/support/loop_helpers.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;

TEST(HostLookup, LocalhostResolvesToTheLoopbackAddressOnTheLoopThread)
{
    EventLoop loop;
    Endpoint endpoint(loop);
    std::optional<HostLookupResult> result;
    int deliveries = 0;
    HostLookup lookup(endpoint, "localhost", AF_INET, [&](const HostLookupResult& r) {
        result = r;
        ++deliveries;
    });
    EXPECT_TRUE(lookup.isPending());
    ASSERT_TRUE(test::stepUntil(loop, [&] { return result.has_value(); }));
    EXPECT_FALSE(lookup.isPending());
    ASSERT_EQ(result->error, 0) << gai_strerror(result->error);
    ASSERT_FALSE(result->addresses.empty());
    const SocketAddress& first = result->addresses.front();
    ASSERT_EQ(first.family(), AF_INET);
    EXPECT_EQ(first.length, sizeof(sockaddr_in));
    EXPECT_EQ(ntohl(reinterpret_cast<const sockaddr_in*>(first.get())->sin_addr.s_addr), INADDR_LOOPBACK);
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(deliveries, 1);
}

// Runs `body` in a child process whose host names come from `hosts` alone: a private mount
// namespace where /etc/nsswitch.conf says "hosts: files" and /etc/hosts is the given text, inside
// a private network namespace with nothing but a loopback that is down, so no look-up reaches a
// resolver of the machine or any network. Returns the child's exit status (77: this system
// cannot make the namespaces) and what it wrote to `report`.
//
// The child is a fresh run of this program (this case alone, told by kChildReport where its report
// goes): a forked copy of a process whose other threads held a lock at the fork (an allocator's,
// the name service's, left by an earlier case's look-up thread) would wait for it for ever. Between
// the fork and the exec it makes only system calls. A child that has not ended in a minute is
// killed.
constexpr const char* kChildReport = "PELRANO_PRIVATE_HOSTS_REPORT";

// Writes the text to the file with system calls alone (between fork and exec).
bool writeBySystemCalls(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

int withPrivateHosts(const std::string& hosts, const std::function<int(std::string& report)>& body,
                     std::string& report)
{
    if (const char* reportFile = std::getenv(kChildReport)) {
        std::string text;
        const int status = body(text);
        test::writeWholeFile(reportFile, text);
        std::_Exit(status);
    }
    const test::TempFolder folder;
    test::writeWholeFile(folder.file("hosts"), hosts);
    test::writeWholeFile(folder.file("nsswitch.conf"), "hosts: files\n");
    const std::string reportFile = folder.file("report");
    test::writeWholeFile(reportFile, "");
    const std::string hostsFile = folder.file("hosts");
    const std::string nsswitchFile = folder.file("nsswitch.conf");
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const std::string uidMap = "0 " + std::to_string(uid) + " 1";
    const std::string gidMap = "0 " + std::to_string(gid) + " 1";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The child runs this case alone and reports through its file, not as a shard of the run.
        if (text.starts_with("GTEST_") || text.starts_with("TEST_PREMATURE_EXIT_FILE="))
            continue;
        environment.emplace_back(text);
    }
    environment.push_back(std::string(kChildReport) + "=" + reportFile);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::vector<char*> argv{program.data(), filter.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        // Without root, a user namespace of its own gives the right to mount.
        if (uid != 0) {
            if (::unshare(CLONE_NEWUSER) != 0)
                ::_exit(77);
            if (!writeBySystemCalls("/proc/self/setgroups", "deny") ||
                !writeBySystemCalls("/proc/self/uid_map", uidMap) ||
                !writeBySystemCalls("/proc/self/gid_map", gidMap))
                ::_exit(77);
        }
        if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        if (::mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nsswitchFile.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(2);
        // The name service cache daemon would answer from the machine's resolvers.
        if (::access("/run/nscd", F_OK) == 0 && ::mount("none", "/run/nscd", "tmpfs", 0, nullptr) != 0)
            ::_exit(3);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(4);
    }
    if (child < 0)
        return -1;
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + 60s;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    if (ended != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        report = "the child did not end within a minute";
        return -1;
    }
    report = test::readWholeFile(reportFile);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == 2 || code == 3 || code == 4)
        report = std::string("the child could not ") + (code == 2   ? "mount the private hosts files"
                                                        : code == 3 ? "hide the name service cache"
                                                                    : "start");
    return code;
}

// A name the hosts file gives resolves to its address; one it lacks reports the look-up's error
// (EAI_NONAME), asked of nothing but that file.
TEST(HostLookup, UnknownNameReportsTheLookUpError)
{
    std::string report;
    const int status = withPrivateHosts(
        "127.0.0.42 printer.pelrano.test\n",
        [](std::string& out) {
            EventLoop loop;
            Endpoint endpoint(loop);
            std::optional<HostLookupResult> known;
            std::optional<HostLookupResult> unknown;
            HostLookup first(endpoint, "printer.pelrano.test", AF_INET,
                             [&](const HostLookupResult& r) { known = r; });
            HostLookup second(endpoint, "no-such-host.invalid", AF_INET,
                              [&](const HostLookupResult& r) { unknown = r; });
            if (!test::stepUntil(loop, [&] { return known.has_value() && unknown.has_value(); })) {
                out = "no result came";
                return 1;
            }
            if (known->error != 0 || known->addresses.empty() ||
                ntohl(
                    reinterpret_cast<const sockaddr_in*>(known->addresses.front().get())->sin_addr.s_addr) !=
                    0x7f00002a) {
                out = std::string("the listed name did not resolve to 127.0.0.42: ") +
                      gai_strerror(known->error);
                return 1;
            }
            out = std::to_string(unknown->error) + " " + std::to_string(unknown->addresses.size());
            return 0;
        },
        report);
    if (status == 77)
        GTEST_SKIP() << "this system cannot make a private mount and network namespace";
    ASSERT_EQ(status, 0) << report;
    EXPECT_EQ(report, std::to_string(EAI_NONAME) + " 0") << "the error and the number of addresses";
}

// Cancelling means no delivery, also when the result is already queued for the loop.
TEST(HostLookup, CancelledLookUpIsNeverDelivered)
{
    enum class Cancel { ByCancel, ByDestroyingTheLookUp, ByDestroyingTheEndpoint };
    for (Cancel how : {Cancel::ByCancel, Cancel::ByDestroyingTheLookUp, Cancel::ByDestroyingTheEndpoint}) {
        SCOPED_TRACE(static_cast<int>(how));
        EventLoop loop;
        auto endpoint = std::make_unique<Endpoint>(loop);
        bool delivered = false;
        const std::vector<int> before = test::threadIds();
        auto lookup = std::make_unique<HostLookup>(*endpoint, "localhost", AF_UNSPEC,
                                                   [&](const HostLookupResult&) { delivered = true; });
        // The look-up's thread queues the result before it ends.
        ASSERT_TRUE(test::waitForThreadsToEnd(test::threadsStartedSince(before)));
        switch (how) {
        case Cancel::ByCancel:
            lookup->cancel();
            EXPECT_FALSE(lookup->isPending());
            break;
        case Cancel::ByDestroyingTheLookUp:
            lookup.reset();
            break;
        case Cancel::ByDestroyingTheEndpoint:
            endpoint.reset();
            EXPECT_FALSE(lookup->isPending());
            break;
        }
        ASSERT_TRUE(test::stepUntilIdle(loop)); // the queued result is taken and dropped
        EXPECT_FALSE(delivered);
        lookup.reset();
    }
}

// The loop may end while a look-up thread is still busy; its late result goes nowhere.
TEST(HostLookup, LoopMayEndBeforeTheLookUpThread)
{
    auto loop = std::make_unique<EventLoop>();
    std::vector<int> lookupThread;
    {
        Endpoint endpoint(*loop);
        const std::vector<int> before = test::threadIds();
        HostLookup lookup(endpoint, "localhost", AF_UNSPEC, [](const HostLookupResult&) { FAIL(); });
        lookupThread = test::threadsStartedSince(before);
    }
    loop.reset();
    EXPECT_TRUE(test::waitForThreadsToEnd(lookupThread)) << "its result went to the closed queue";
}

} // namespace
} // namespace pelrano
