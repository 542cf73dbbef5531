/*
 * Drives the client's TLS over loopback against TlsPeer and against the openssl command's own
 * server. In a typical exchange a TrustScope names the authority to believe, the client connects
 * and sends without waiting for the handshake, and the loop is stepped until enough bytes or an
 * error arrive. Waiting for either one lets a failed handshake end the wait at once with its error
 * text. The client is closed before peer.finish(), and what the peer saw is read after that.
 */
#include "net/sockets/tls_binding.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "net/support/net_helpers.h"
#include "net/support/tls_peer.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using test::RecordingClient;
using test::RecordingLogger;
using test::TlsPeer;

using test::TrustScope;

class TLSBindingTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::testCertificates().ok) << "the openssl command made no certificates";
    }

    // The pattern repeats every 26 bytes, which does not divide a full TLS record of 16384 bytes:
    // the second record starts with 'e' (16384 = 26 * 630 + 4), not 'a'. A lost or swapped record
    // therefore shows in a comparison.
    std::string payload(std::size_t size)
    {
        std::string bytes(size, 'a');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        return bytes;
    }

    std::string errorText(const RecordingClient& client)
    {
        std::string all;
        for (const AppException& e : client.record.errors)
            all += std::string(e.message.text8()) + " [" + e.codeText.text8() + "]\n";
        return all;
    }

    EventLoop loop;
    RecordingLogger logger;
};

TEST_F(TLSBindingTest, VerifiedExchangeLargerThanOneRecordWithSNI)
{
    TrustScope trust(test::testCertificates().caFile);
    TlsPeer peer;
    RecordingClient client(loop);
    client.setLogger(&logger);
    client.connectToHost("localhost", static_cast<std::uint16_t>(peer.port()), true);
    // 102400 bytes need at least seven records of at most 16384 bytes each.
    const std::string sent = payload(100 * 1024);
    client.sendBytes(sent.data(), static_cast<std::int64_t>(sent.size()));
    ASSERT_TRUE(test::stepUntil(
        loop, [&] { return client.record.received.size() >= sent.size() || !client.record.errors.empty(); }));
    EXPECT_TRUE(client.record.errors.empty()) << errorText(client);
    EXPECT_TRUE(client.record.received == sent);
    EXPECT_TRUE(client.isUsingTLS());
    EXPECT_TRUE(logger.has("Using SSL"));
    client.close();
    peer.finish();
    EXPECT_EQ(peer.serverName(), "localhost");
}

// The openssl command's own server, reversing each line it receives, on a port it chose.
class OpenSSLServer {
public:
    // Starts the command and reads its output until it names its port. If a step fails, the port
    // stays 0, which the test checks.
    OpenSSLServer()
    {
        const test::TestCertificates& c = test::testCertificates();
        int out[2];
        // The flag closes both pipe ends in the child at exec; the copy made on descriptor 1 does
        // not inherit it and stays open as the child's output.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"openssl",  "s_server", "-accept", "127.0.0.1:0",
                                         "-cert",    c.certFile, "-key",    c.keyFile,
                                         "-naccept", "1",        "-rev"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // A failed spawn leaves the value of m_pid unspecified, so it goes back to -1, which the
        // read loop and the destructor test for.
        if (posix_spawnp(&m_pid, "openssl", &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string text;
        pollfd ready{out[0], POLLIN, 0};
        while (m_pid > 0 && text.find('\n', text.find("ACCEPT")) == std::string::npos &&
               ::poll(&ready, 1, 10000) == 1) {
            char buffer[256];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            // The parent has closed its own write end, so read gives 0 once the command has ended.
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t at = text.find("ACCEPT 127.0.0.1:");
        if (at != std::string::npos)
            m_port = std::atoi(text.c_str() + at + 17);
        m_output = out[0];
    }
    ~OpenSSLServer()
    {
        // The check matters: kill with -1 would signal every process this user may signal. waitpid
        // then collects the ended child.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            ::close(m_output);
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    int m_port = 0;
};

TEST_F(TLSBindingTest, ExchangeWithTheOpenSSLServer)
{
    TrustScope trust(test::testCertificates().caFile);
    OpenSSLServer server;
    ASSERT_NE(server.port(), 0) << "openssl s_server did not start";
    RecordingClient client(loop);
    client.connectToHost("localhost", static_cast<std::uint16_t>(server.port()), true);
    std::string sent;
    std::string expected;
    // The 400 lines come to 19490 bytes, more than the 16384 that one record holds.
    for (int i = 0; i < 400; ++i) {
        std::string line = "line " + std::to_string(i) + " of a request larger than one TLS record";
        sent += line + "\n";
        std::reverse(line.begin(), line.end());
        expected += line + "\n";
    }
    client.sendText(sent.c_str());
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        return client.record.received.size() >= expected.size() || !client.record.errors.empty();
    }));
    EXPECT_TRUE(client.record.errors.empty()) << errorText(client);
    EXPECT_TRUE(client.record.received == expected);
}

TEST_F(TLSBindingTest, CertificateCheckFailuresEndTheConnection)
{
    struct Case {
        const char* name;
        const char* host;
        bool otherAuthority;
    };
    // Each case breaks one thing only: first the authority is trusted but the name does not match,
    // then the name matches but the authority is not trusted.
    const Case cases[] = {
        {"wrong host name", "127.0.0.1", false},
        {"untrusted authority", "localhost", true},
    };
    for (const Case& c : cases) {
        TrustScope trust(c.otherAuthority ? test::testCertificates().otherCaFile
                                          : test::testCertificates().caFile);
        TlsPeer peer;
        RecordingClient client(loop);
        client.connectToHost(c.host, static_cast<std::uint16_t>(peer.port()), true);
        client.sendText("never readable by the peer");
        ASSERT_TRUE(test::stepUntil(loop, [&] { return !client.record.errors.empty(); })) << c.name;
        EXPECT_NE(errorText(client).find("certificate verify failed"), std::string::npos)
            << c.name << ": " << errorText(client);
        EXPECT_TRUE(client.record.received.empty()) << c.name;
        EXPECT_FALSE(client.isConnected()) << c.name;
        peer.finish();
        // The client gives up before its last handshake message, so the peer cannot complete the
        // handshake.
        EXPECT_FALSE(peer.handshakeDone()) << c.name;
    }
}

TEST_F(TLSBindingTest, PlainConnectionUpgradesAfterStartTLS)
{
    TrustScope trust(test::testCertificates().caFile);
    TlsPeer peer(true);
    RecordingClient client(loop);
    client.connectToHost("localhost", static_cast<std::uint16_t>(peer.port()), false);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return client.record.received == "220 ready\r\n"; }));
    client.sendText("STARTTLS\r\n");
    // The greeting is 11 bytes long and still in received, so a larger size means that the answer
    // is coming in.
    ASSERT_TRUE(test::stepUntil(loop, [&] { return client.record.received.size() > 11; }));
    ASSERT_EQ(client.record.received, "220 ready\r\n220 go ahead\r\n");
    client.record.received.clear();
    client.startTLS();
    const std::string sent = payload(40 * 1024);
    client.sendBytes(sent.data(), static_cast<std::int64_t>(sent.size()));
    ASSERT_TRUE(test::stepUntil(
        loop, [&] { return client.record.received.size() >= sent.size() || !client.record.errors.empty(); }));
    EXPECT_TRUE(client.record.errors.empty()) << errorText(client);
    EXPECT_TRUE(client.record.received == sent);
    client.close();
    peer.finish();
    EXPECT_TRUE(peer.handshakeDone());
    EXPECT_EQ(peer.serverName(), "localhost");
}

TEST_F(TLSBindingTest, BytesWaitingInTheClearAreDroppedByTheUpgrade)
{
    TrustScope trust(test::testCertificates().caFile);
    TlsPeer peer(true, "250 injected\r\n");
    RecordingLogger log;
    RecordingClient client(loop);
    client.setLogger(&log);
    client.connectToHost("localhost", static_cast<std::uint16_t>(peer.port()), false);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return client.record.received == "220 ready\r\n"; }));
    client.sendText("STARTTLS\r\n");
    // The go-ahead and the injected reply wait unread in the socket when the upgrade starts.
    pollfd readable{client.socket(), POLLIN, 0};
    // poll looks at the socket without reading it and without stepping the loop, so the client has
    // not taken these bytes before startTLS().
    ASSERT_EQ(::poll(&readable, 1, 10000), 1);
    client.startTLS();
    client.sendText("after\r\n");
    // 18 is the greeting's 11 bytes plus 7 for "after" with its line end; a clear-text reply that
    // slipped through would stand between them.
    ASSERT_TRUE(test::stepUntil(
        loop, [&] { return client.record.received.size() >= 18 || !client.record.errors.empty(); }));
    EXPECT_TRUE(client.record.errors.empty()) << errorText(client);
    EXPECT_EQ(client.record.received, "220 ready\r\nafter\r\n");
    EXPECT_TRUE(log.hasContaining("bytes received before TLS"));
    client.close();
    peer.finish();
    EXPECT_TRUE(peer.handshakeDone());
}

TEST_F(TLSBindingTest, OpenSSLAndZlibAreLinkedFromTheSystem)
{
    // Linked at build time, resolved by the system's loader: their code lies in the system's
    // library files, never in one beside the program, and nothing loads them by name.
    const auto fileOf = [](const void* code) {
        Dl_info info{};
        return ::dladdr(code, &info) != 0 && info.dli_fname != nullptr ? std::string(info.dli_fname) : "";
    };
    // readlink writes no terminating zero; the zeroed array and the spared last byte supply it.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string folder(self);
    folder.resize(folder.rfind('/') + 1);
    for (const auto& [name, file] :
         {std::pair{"libssl", fileOf(reinterpret_cast<const void*>(&SSL_new))},
          std::pair{"libcrypto", fileOf(reinterpret_cast<const void*>(&ERR_clear_error))},
          std::pair{"libz", fileOf(reinterpret_cast<const void*>(&inflate))}}) {
        EXPECT_NE(file.find(std::string("/") + name + ".so"), std::string::npos) << file;
        // rfind from position 0 can match only at the start, so a result of 0 means that the path
        // begins with the folder.
        EXPECT_NE(file.rfind(folder, 0), 0u) << name << " from the program's folder: " << file;
    }

    // Broken stand-ins beside the program (zlib under the TLS libraries' names) change nothing.
    const std::string zlibFile = fileOf(reinterpret_cast<const void*>(&inflate));
    const std::vector<std::string> standIns = {folder + "libssl.so.3", folder + "libcrypto.so.3"};
    for (const std::string& path : standIns)
        std::filesystem::copy_file(zlibFile, path, std::filesystem::copy_options::overwrite_existing);
    // Removes the copies on each way out of the test, a failed ASSERT included. It refers to
    // standIns, which is declared earlier and so outlives it.
    struct Remove {
        const std::vector<std::string>& paths;
        ~Remove()
        {
            for (const std::string& path : paths)
                std::filesystem::remove(path);
        }
    } remove{standIns};
    TrustScope trust(test::testCertificates().caFile);
    TlsPeer peer;
    RecordingClient client(loop);
    client.connectToHost("localhost", static_cast<std::uint16_t>(peer.port()), true);
    client.sendText("linked\r\n");
    ASSERT_TRUE(test::stepUntil(
        loop, [&] { return client.record.received.size() >= 8 || !client.record.errors.empty(); }));
    EXPECT_TRUE(client.record.errors.empty()) << errorText(client);
    EXPECT_EQ(client.record.received, "linked\r\n");
    client.close();
    peer.finish();
    // Read after the exchange, so that a library loaded during it and still mapped is listed.
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    // Other tests of this program load fakes of their own from the folder; only the stand-ins matter here.
    for (const std::string& path : standIns)
        EXPECT_EQ(mapped.find(path), std::string::npos) << path << " was loaded";
}

} // namespace
} // namespace pelrano
