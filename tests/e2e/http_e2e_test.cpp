// The HTTP client against a scripted Python server, and the HTTP server against curl, all on
// 127.0.0.1. Every peer is started by the test and stopped by its process id.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_exception.h"
#include "core/data_buffer.h"
#include "core/digest.h"
#include "net/c_mime_header.h"
#include "net/http_connection.h"
#include "net/support/recording_http_connection.h"
#include "net/http_response.h"
#include "net/http_server.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"

extern char** environ;

namespace pelrano {
namespace {

std::string sha256Of(const std::string& bytes)
{
    SHA256Bytes digest{};
    SHA256Digest(digest, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    UString hex;
    return sha256DigestToHex(hex, digest).text8();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process whose standard output goes to a file; killed and reaped when destroyed.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& outputPath) : m_output(outputPath)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Steps the loop until the child ends; its exit code (-1 when it did not end).
    int wait(EventLoop& loop)
    {
        int status = 0;
        test::stepUntil(loop, [&] { return m_done || (m_done = ::waitpid(m_pid, &status, WNOHANG) == m_pid); },
                        std::chrono::seconds(60));
        return m_done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const { return readFile(m_output); }

private:
    pid_t m_pid = -1;
    bool m_done = false;
    std::string m_output;
};

std::string tempPath(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/pelrano-http-e2e-" + std::to_string(::getpid()) + "-" + name;
}

using test::RecordingHTTPConnection;
using Answer = test::HTTPAnswer;

class HTTPClientE2E : public testing::Test {
protected:
    void SetUp() override
    {
        peer = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", PELRANO_HTTP_PEER}, tempPath("peer"));
        ASSERT_TRUE(test::stepUntil(loop, [&] { return peer->output().find('\n') != std::string::npos; }));
        port = std::stoi(peer->output());
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    Answer fetch(const std::string& path, const std::function<void(HTTPConnection&)>& prepare = {})
    {
        RecordingHTTPConnection client(loop);
        if (prepare)
            prepare(client);
        client.sendRequest(UString(url(path).c_str()), nullptr, nullptr);
        test::stepUntil(loop, [&] { return !client.answers.empty() || !client.errors.empty(); }, std::chrono::seconds(30));
        lastErrors = client.errors;
        return client.answers.empty() ? Answer{} : client.answers[0];
    }

    std::string curl(const std::vector<std::string>& options, const std::string& path)
    {
        std::vector<std::string> argv{"curl", "-s"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(url(path));
        Child child(argv, tempPath("curl"));
        EXPECT_EQ(child.wait(loop), 0);
        return child.output();
    }

    EventLoop loop;
    std::unique_ptr<Child> peer;
    int port = 0;
    std::vector<AppException> lastErrors;
};

TEST_F(HTTPClientE2E, BodiesEqualCurlsWhateverTheirFraming)
{
    for (const char* path : {"/cl", "/chunked", "/gzip", "/close"}) {
        SCOPED_TRACE(path);
        const Answer answer = fetch(path);
        EXPECT_EQ(answer.status, "200");
        EXPECT_TRUE(answer.noError);
        EXPECT_EQ(answer.body.size(), 1024u * 1024u);
        EXPECT_EQ(sha256Of(answer.body), sha256Of(curl({"--compressed"}, path)));
    }
}

TEST_F(HTTPClientE2E, ATruncatedBodyIsAnError)
{
    const Answer answer = fetch("/truncated");
    EXPECT_FALSE(answer.noError);
    EXPECT_TRUE(answer.body.empty());
}

TEST_F(HTTPClientE2E, RedirectsCarryCookiesOnTheSameHostOnlyAndLoopsEnd)
{
    const Answer chain = fetch("/r1");
    EXPECT_EQ(chain.status, "200");
    EXPECT_EQ(chain.body, "cookie=a=1");
    EXPECT_EQ(chain.url, url("/final"));

    const Answer cross = fetch("/cross", [](HTTPConnection& client) {
        client.setBasicAuth("u", "secret");
        client.setCookie("c=3");
    });
    EXPECT_EQ(cross.body, "cookie= auth=");

    const Answer loopAnswer = fetch("/loop1");
    EXPECT_TRUE(loopAnswer.status.empty());
    ASSERT_FALSE(lastErrors.empty());
    EXPECT_EQ(lastErrors[0].code, kErrRepeatRedirect);
}

TEST_F(HTTPClientE2E, BasicCredentialsAreAccepted)
{
    EXPECT_EQ(fetch("/basic").status, "401");
    const Answer answer = fetch("/basic", [](HTTPConnection& client) { client.setBasicAuth("u", "secret"); });
    EXPECT_EQ(answer.status, "200");
    EXPECT_EQ(answer.body, "welcome");
}

constexpr ResponseTableEntry kRequests[] = {{"GET", 0, 0, nullptr}, {"POST", 0, 0, nullptr}, kResponseTableEnd};

class FileTalker : public HTTPServerTalker {
public:
    FileTalker(EventLoop& loop, HTTPServerState* state) : HTTPServerTalker(loop, nullptr, kRequests, state, "POST GET") {}
    bool processRequest(UString&, UString& path, DataSource&) override
    {
        auto reply = std::make_unique<HTTPResponse>();
        reply->statusCode = "200";
        reply->reasonText = "OK";
        DataBuffer text;
        text.appendCString(("you asked for " + std::string(path.text8())).c_str());
        getHTTPProtocol().appendResponseBody(*reply, text);
        sendHTTPResponse(std::move(reply), false, nullptr);
        return true;
    }
};

class FileServer : public HTTPServer {
public:
    explicit FileServer(EventLoop& loop) : HTTPServer(loop, nullptr, 3, nullptr, nullptr) { setListenAddress(INADDR_LOOPBACK); }
    std::unique_ptr<HTTPServerTalker> createTalker() override
    {
        return std::make_unique<FileTalker>(loop(), getServerState());
    }
};

class HTTPServerE2E : public testing::Test {
protected:
    void SetUp() override
    {
        server.setCredentials("u", "secret", "pelrano");
        server.startListening(0);
        ASSERT_NE(server.listeningPort(), 0);
    }

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(server.listeningPort()) + path;
    }

    // curl's exit code; its output (with -v, its trace as well) in `output`.
    int curl(std::vector<std::string> options, std::string& output)
    {
        std::vector<std::string> argv{"curl", "-s", "--max-time", "20"};
        argv.insert(argv.end(), options.begin(), options.end());
        Child child(argv, tempPath("curl"));
        const int code = child.wait(loop);
        output = child.output();
        return code;
    }

    EventLoop loop;
    FileServer server{loop};
};

TEST_F(HTTPServerE2E, CurlGetsInWithDigestOrBasicAndNotWithWrongCredentials)
{
    std::string out;
    EXPECT_EQ(curl({"--digest", "-u", "u:secret", url("/a%20b")}, out), 0);
    EXPECT_EQ(out, "you asked for /a b");
    EXPECT_EQ(curl({"--basic", "-u", "u:secret", url("/b")}, out), 0);
    EXPECT_EQ(out, "you asked for /b");
    EXPECT_EQ(curl({"--digest", "-u", "u:wrong", "-o", "/dev/null", "-w", "%{http_code}", url("/c")}, out), 0);
    EXPECT_EQ(out, "401");
    EXPECT_EQ(curl({"--basic", "-u", "u:wrong", "-o", "/dev/null", "-w", "%{http_code}", url("/c")}, out), 0);
    EXPECT_EQ(out, "401");
}

TEST_F(HTTPServerE2E, AReplayedDigestAnswerIsRefused)
{
    // curl's own Digest answer, taken from its trace and sent again as it was.
    std::string trace;
    curl({"-v", "--stderr", "-", "--digest", "-u", "u:secret", url("/once")}, trace);
    const std::size_t at = trace.find("> Authorization: Digest ");
    ASSERT_NE(at, std::string::npos) << trace;
    std::string field = trace.substr(at + 2, trace.find('\n', at) - at - 2);
    if (!field.empty() && field.back() == '\r')
        field.pop_back();
    std::string out;
    EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", "-H", field, url("/once")}, out), 0);
    EXPECT_EQ(out, "401");
}

TEST_F(HTTPServerE2E, KeepAliveReusesTheConnection)
{
    std::string trace;
    EXPECT_EQ(curl({"-v", "--stderr", "-", "--basic", "-u", "u:secret", url("/1"), url("/2")}, trace), 0);
    EXPECT_NE(trace.find("you asked for /1"), std::string::npos);
    EXPECT_NE(trace.find("you asked for /2"), std::string::npos);
    EXPECT_NE(trace.find("Re-using existing connection"), std::string::npos) << trace;
}

TEST_F(HTTPServerE2E, AFourthConnectionIsRefusedAtTheLimitOfThree)
{
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.listeningPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        held.push_back(fd);
    }
    ASSERT_TRUE(test::stepUntil(loop, [&] { return server.connectionCount() == 3; }));
    std::string out;
    EXPECT_NE(curl({"--basic", "-u", "u:secret", url("/fourth")}, out), 0);
    EXPECT_TRUE(out.empty());
    for (int fd : held)
        ::close(fd);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return server.connectionCount() == 0; }));
    EXPECT_EQ(curl({"--basic", "-u", "u:secret", url("/again")}, out), 0);
    EXPECT_EQ(out, "you asked for /again");
}

} // namespace
} // namespace pelrano
