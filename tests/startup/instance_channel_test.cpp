#include "startup/instance_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "core/text/app_exception.h"
#include "platform/event_loop.h"
#include "startup/instance_listener.h"
#include "support/patience.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempFolder;

using Kind = InstanceMessage::Kind;
using State = InstanceMessageReader::State;

// The header of a request with any kind and length.
std::string header(char kind, std::uint32_t length)
{
    std::string bytes = "PLRN";
    bytes += kind;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((length >> shift) & 0xFF);
    return bytes;
}

TEST(InstanceMessage, RoundTripsWholeAndByteByByte)
{
    const InstanceMessage cases[] = {
        {Kind::Launch, {"plain.txt", "/tmp/with blank/file name.pdf", "\"quoted\""}},
        {Kind::Launch, {}},
        {Kind::Launch, {"", "after empty"}},
        {Kind::OpenFile, {"/home/u/Documents/a b.txt"}},
        {Kind::OpenFile, {""}},
    };
    for (const InstanceMessage& message : cases) {
        std::string bytes = encodeInstanceMessage(message);
        InstanceMessageReader whole;
        ASSERT_EQ(whole.feed(bytes.data(), bytes.size()), State::Complete);
        InstanceMessageReader trickled;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(trickled.feed(&bytes[i], 1), i + 1 == bytes.size() ? State::Complete : State::NeedMore);
        for (const InstanceMessageReader* reader : {&whole, &trickled}) {
            EXPECT_EQ(reader->message().kind, message.kind);
            EXPECT_EQ(reader->message().items, message.items);
        }
    }
}

TEST(InstanceMessage, MalformedRequestsAreInvalid)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"wrong magic", "PLRX" + header(1, 0).substr(4)},
        {"unknown kind", header(3, 0)},
        {"kind zero", header(0, 0)},
        {"length above the bound, refused at the header", header(1, kMaxInstancePayload + 1)},
        {"huge length", header(2, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        InstanceMessageReader reader;
        EXPECT_EQ(reader.feed(c.bytes.data(), c.bytes.size()), State::Invalid) << c.what;
        EXPECT_EQ(reader.feed("more", 4), State::Invalid) << c.what;
    }
    InstanceMessageReader atBound;
    std::string full = header(2, kMaxInstancePayload) + std::string(kMaxInstancePayload, 'x');
    EXPECT_EQ(atBound.feed(full.data(), full.size()), State::Complete);
}

TEST(InstanceMessage, OverLongLaunchCarriesNoArguments)
{
    std::vector<std::string> fits = {std::string(kMaxInstancePayload - 2, 'a'), "b"};
    EXPECT_EQ(launchMessage(fits).items, fits);
    std::vector<std::string> tooLong = {std::string(kMaxInstancePayload - 1, 'a'), "b"};
    EXPECT_TRUE(launchMessage(tooLong).items.empty());
    EXPECT_THROW(encodeInstanceMessage({Kind::Launch, tooLong}), AppException);
}

// The running instance has its own working folder: the sender's relative paths travel absolute.
TEST(InstanceMessage, RelativeArgumentsAreResolvedAgainstTheSendersFolder)
{
    const std::vector<std::string> arguments = {"plain.txt", "sub/b c.pdf", "/tmp/abs.txt", "", "../up.txt"};
    EXPECT_EQ(launchMessage(arguments, "/home/u/work/").items,
              (std::vector<std::string>{"/home/u/work/plain.txt", "/home/u/work/sub/b c.pdf", "/tmp/abs.txt",
                                        "", "/home/u/work/../up.txt"}));
    EXPECT_EQ(launchMessage(arguments).items, arguments) << "no folder: as given";
    const std::vector<std::string> fitsOnlyUnresolved = {std::string(kMaxInstancePayload - 2, 'a')};
    EXPECT_TRUE(launchMessage(fitsOnlyUnresolved, "/folder/").items.empty())
        << "the bound holds for the resolved paths";
}

TEST(InstanceChannel, FolderIsThePrivateRuntimeFolder)
{
    TempFolder runtime;
    ASSERT_EQ(::chmod(runtime.dir().c_str(), 0700), 0);
    {
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.dir().c_str());
        EXPECT_EQ(instanceChannelFolder(), runtime.dir());
    }
    ASSERT_EQ(::chmod(runtime.dir().c_str(), 0755), 0);
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.dir().c_str());
    std::string fallback = instanceChannelFolder();
    EXPECT_EQ(fallback, "/tmp/pelrano-" + std::to_string(::geteuid()) + "/")
        << "a folder others may enter is passed over";
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InstanceChannel, OneLockHolderAtATime)
{
    TempFolder folder;
    auto first = InstanceLock::tryAcquire(folder.dir());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(InstanceLock::tryAcquire(folder.dir()), nullptr);
    first.reset();
    EXPECT_NE(InstanceLock::tryAcquire(folder.dir()), nullptr);
}

TEST(InstanceChannel, TooLongSocketPathIsRefused)
{
    EXPECT_THROW(instanceSocketPath("/" + std::string(120, 'x') + "/"), AppException);
}

TEST(InstanceChannel, NobodyListening)
{
    // With no socket there is nobody to wait for: the answer comes at once, not at the time-out.
    TempFolder folder;
    auto handOver = std::async(std::launch::async, [dir = folder.dir()] {
        return handOverToRunningInstance(dir, launchMessage({"a"}), std::chrono::hours(1));
    });
    ASSERT_EQ(handOver.wait_for(test::kPatience), std::future_status::ready)
        << "waited for an answer although no socket exists";
    EXPECT_EQ(handOver.get(), HandOverResult::NoAnswer);
}

// Waits until a connection is pending on the listening Unix socket bound to `path`, in this
// process: the socket is found by its inode (/proc/net/unix) among the open descriptors.
bool connectionPendingOn(const std::string& path)
{
    std::ifstream table("/proc/net/unix");
    std::string inode;
    for (std::string line; inode.empty() && std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, node, bound;
        fields >> slot >> references >> protocol >> flags >> type >> state >> node >> bound;
        if (bound == path && flags == "00010000") // listening
            inode = node;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() != "socket:[" + inode + "]")
            continue;
        pollfd listening{std::stoi(entry.path().filename().string()), POLLIN, 0};
        return ::poll(&listening, 1, 10000) == 1;
    }
    return false;
}

// A listener served by a loop on the test thread, and clients on other threads.
class InstanceListenerTest : public ::testing::Test {
protected:
    bool stepUntil(const std::function<bool()>& done)
    {
        auto limit = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            m_loop.processStep(20ms);
        }
        return true;
    }

    // A delivered request is carried out once the listener has read the sender's confirmation:
    // the loop goes on until then.
    HandOverResult handOverAndServe(const InstanceMessage& message)
    {
        const std::size_t before = m_received.size();
        auto result = std::async(std::launch::async,
                                 [&] { return handOverToRunningInstance(m_folder.dir(), message, 5s); });
        EXPECT_TRUE(stepUntil([&] { return result.wait_for(0s) == std::future_status::ready; }));
        const HandOverResult answer = result.get();
        if (answer == HandOverResult::Delivered) {
            EXPECT_TRUE(stepUntil([&] { return m_received.size() > before; }));
        }
        return answer;
    }

    // Sends raw bytes and answers the byte that came back, or nothing when the listener closed.
    std::optional<char> sendRaw(const std::string& bytes)
    {
        auto answer = std::async(std::launch::async, [&]() -> std::optional<char> {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, m_listener.socketPath().c_str());
            std::optional<char> got;
            char c = 0;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0 && ::recv(fd, &c, 1, 0) == 1)
                got = c;
            ::close(fd);
            return got;
        });
        EXPECT_TRUE(stepUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
        return answer.get();
    }

    TempFolder m_folder;
    EventLoop m_loop;
    InstanceListener m_listener{m_folder.dir()};
    std::vector<InstanceMessage> m_received;
    std::vector<std::int64_t> m_refusedUsers;
};

TEST_F(InstanceListenerTest, DeliversLaunchAndOpenRequests)
{
    m_listener.start(m_loop, [this](const InstanceMessage& m) { m_received.push_back(m); });
    EXPECT_EQ(handOverAndServe(launchMessage({"plain.txt", "/tmp/a b.txt"})), HandOverResult::Delivered);
    EXPECT_EQ(handOverAndServe(launchMessage({})), HandOverResult::Delivered);
    EXPECT_EQ(handOverAndServe({Kind::OpenFile, {"/tmp/c.txt"}}), HandOverResult::Delivered);
    ASSERT_EQ(m_received.size(), 3u);
    EXPECT_EQ(m_received[0].items, (std::vector<std::string>{"plain.txt", "/tmp/a b.txt"}));
    EXPECT_TRUE(m_received[1].items.empty());
    EXPECT_EQ(m_received[2].kind, Kind::OpenFile);
    EXPECT_EQ(m_received[2].items, std::vector<std::string>{"/tmp/c.txt"});
}

TEST_F(InstanceListenerTest, ASecondInstanceWaitsForAFirstThatIsStillStarting)
{
    auto result = std::async(std::launch::async, [&] {
        return handOverToRunningInstance(m_folder.dir(), launchMessage({"early.txt"}), 5s);
    });
    ASSERT_TRUE(connectionPendingOn(m_listener.socketPath())) << "bound, not yet served";
    m_listener.start(m_loop, [this](const InstanceMessage& m) { m_received.push_back(m); });
    ASSERT_TRUE(stepUntil([&] { return result.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(result.get(), HandOverResult::Delivered);
    ASSERT_TRUE(stepUntil([&] { return !m_received.empty(); }));
    ASSERT_EQ(m_received.size(), 1u);
}

TEST_F(InstanceListenerTest, MalformedAndSilentPeersAreAnsweredR)
{
    m_listener.start(
        m_loop, [this](const InstanceMessage& m) { m_received.push_back(m); }, {}, 300ms);
    EXPECT_EQ(sendRaw("GET / HTTP/1.0\r\n\r\n"), std::optional<char>('R'));
    EXPECT_EQ(sendRaw(header(1, kMaxInstancePayload + 1)), std::optional<char>('R'));
    EXPECT_EQ(sendRaw(header(1, 10) + "short"), std::optional<char>('R'))
        << "a request never finished times out";
    EXPECT_TRUE(m_received.empty());
    EXPECT_EQ(handOverAndServe(launchMessage({"after"})), HandOverResult::Delivered)
        << "the listener goes on";
}

TEST_F(InstanceListenerTest, HandlerFailureReachesTheLoop)
{
    m_listener.start(m_loop, [](const InstanceMessage&) {
        throwAppException(AppException(kErrUnexpected, "handler failed"));
    });
    auto result = std::async(std::launch::async, [&] {
        return handOverToRunningInstance(m_folder.dir(), launchMessage({"x"}), 5s);
    });
    bool raised = false;
    auto limit = std::chrono::steady_clock::now() + 10s;
    while ((!raised || result.wait_for(0s) != std::future_status::ready) &&
           std::chrono::steady_clock::now() < limit) {
        try {
            m_loop.processStep(20ms);
        } catch (const AppException& e) {
            raised = true;
        }
    }
    EXPECT_EQ(result.get(), HandOverResult::Delivered) << "taken and confirmed before it was carried out";
    EXPECT_TRUE(raised);
}

// A running instance too busy to answer in time: the sender gives up and says so, and the request
// it left in the socket is not carried out when the instance comes back to its loop.
TEST_F(InstanceListenerTest, ARequestWhoseSenderGaveUpIsNotCarriedOut)
{
    m_listener.start(m_loop, [this](const InstanceMessage& m) { m_received.push_back(m); });
    EXPECT_EQ(handOverToRunningInstance(m_folder.dir(), launchMessage({"late.txt"}), 200ms),
              HandOverResult::NoAnswer);
    EXPECT_EQ(handOverAndServe(launchMessage({"after.txt"})), HandOverResult::Delivered);
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].items, std::vector<std::string>{"after.txt"});
}

// A peer that takes the answer and ends without its confirmation has nothing done.
TEST_F(InstanceListenerTest, OnlyTheConfirmationCarriesARequestOut)
{
    m_listener.start(m_loop, [this](const InstanceMessage& m) { m_received.push_back(m); });
    EXPECT_EQ(sendRaw(encodeInstanceMessage(launchMessage({"unconfirmed.txt"}))), std::optional<char>('A'));
    EXPECT_EQ(handOverAndServe(launchMessage({"after.txt"})), HandOverResult::Delivered);
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].items, std::vector<std::string>{"after.txt"});
}

TEST_F(InstanceListenerTest, PeerOfAnotherUserIsRefusedUnread)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "simulating another user's peer needs root";
    // Let the other user reach the socket: only the peer check stands in its way.
    ASSERT_EQ(::chmod(m_folder.dir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(m_listener.socketPath().c_str(), 0777), 0);
    m_listener.start(
        m_loop, [this](const InstanceMessage& m) { m_received.push_back(m); },
        [this](std::int64_t uid) { m_refusedUsers.push_back(uid); });

    std::string request = encodeInstanceMessage(launchMessage({"/etc/shadow"}));
    std::string path = m_listener.socketPath();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit status: 0 refused without an answer, 1 answered, 2 could not take part.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char c;
        ::_exit(::recv(fd, &c, 1, 0) == 1 ? 1 : 0);
    }
    int status = -1;
    ASSERT_TRUE(stepUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(m_received.empty());
    EXPECT_EQ(m_refusedUsers, std::vector<std::int64_t>{65534});
}

} // namespace
} // namespace pelrano
