#include "server/support/app_at_start.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "core/bytes/unique_fd.h"
#include "server/support/request_client.h"
#include "server/support/server_test_support.h"
#include "server/wire/peer_flags.h"

namespace pelrano::testing {

namespace {

using Clock = AppAtStart::Clock;

// Connects to the loopback port; -1 when nothing listens yet.
int connectTo(std::uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return s;
    ::close(s);
    return -1;
}

// Reads one whole frame (its four length bytes first); empty when the peer closed or a minute
// passed first. `firstByte`, when given, is called as the first byte arrives.
std::string readFrame(int s, const std::function<void()>& firstByte = {})
{
    timeval patience{60, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string frame;
    std::size_t length = 4;
    char chunk[4096];
    while (frame.size() < length) {
        const ssize_t got = ::recv(s, chunk, std::min(sizeof chunk, length - frame.size()), 0);
        if (got <= 0)
            return {};
        if (frame.empty() && firstByte)
            firstByte();
        frame.append(chunk, static_cast<std::size_t>(got));
        if (frame.size() == 4) {
            const auto byte = [&frame](int i) { return std::size_t{static_cast<unsigned char>(frame[i])}; };
            length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
            if (length < 4)
                return {};
        }
    }
    return frame;
}

bool sendAll(int s, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int connectOnceListening(Clock::time_point start, std::uint16_t port, const std::function<bool()>& running)
{
    const auto limit = start + std::chrono::minutes(1);
    while (Clock::now() < limit && running()) {
        const int connection = connectTo(port);
        if (connection >= 0)
            return connection;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

AppAtStart appAtStart(Clock::time_point start, std::uint16_t port, const std::function<bool()>& running)
{
    AppAtStart wait;
    const int s = connectOnceListening(start, port, running);
    if (s < 0)
        return wait;
    const UniqueFd owner(s);
    const auto since = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    const std::string hello = readFrame(s, [&] { wait.hello = since(); });
    TestTempFiles files;
    RequestClient client(files.opener());
    const std::vector<Reply> greeting = client.read(hello);
    if (greeting.size() != 1 || greeting[0].type != "hello")
        return wait;
    PrinterListRequest list;
    RequestClient::sign(list, UString(greeting[0].seq.c_str()));
    if (!sendAll(s, writeFrame(list, false, false, PeerFlags(), files.opener())))
        return wait;
    const std::vector<Reply> replies = client.read(readFrame(s));
    if (replies.size() == 1 && replies[0].type == "printerList") {
        wait.printerList = since();
        wait.printers = replies[0].printers;
    }
    return wait;
}

} // namespace pelrano::testing
