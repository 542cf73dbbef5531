#include "net/support/http_exchange_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "net/support/net_helpers.h"
#include "platform/socket_ops.h"
#include "platform/support/loop_helpers.h"

namespace pelrano::test {

HTTPExchangePeer::HTTPExchangePeer() : m_listen(listenOnLoopback(16))
{
}

int HTTPExchangePeer::port() const
{
    return boundPort(m_listen.get());
}

bool HTTPExchangePeer::nextRequest(EventLoop& loop, std::string& request, bool sameConnection)
{
    if (!sameConnection)
        m_peer.reset();
    request.clear();
    if (!m_peer.valid() && !acceptInto(loop, m_listen.get(), m_peer))
        return false;
    const bool whole = stepUntil(loop, [&] {
        char block[65536];
        ssize_t n;
        while ((n = ::recv(m_peer.get(), block, sizeof block, MSG_DONTWAIT)) > 0)
            request.append(block, static_cast<std::size_t>(n));
        const std::size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        const std::string length = headerValue(request, "Content-Length");
        return request.size() >= end + 4 + std::strtoull(length.c_str(), nullptr, 10);
    });
    if (whole)
        requests.push_back(request);
    return whole;
}

bool HTTPExchangePeer::hasPendingConnection()
{
    const int fd = acceptConnection(m_listen.get(), nullptr);
    if (fd < 0)
        return false;
    m_peer.reset(fd);
    return true;
}

void HTTPExchangePeer::reply(EventLoop& loop, const std::string& bytes, bool keepOpen)
{
    sendAllStepping(loop, m_peer.get(), bytes);
    if (!keepOpen)
        m_peer.reset();
}

std::int64_t HTTPExchangePeer::feed(EventLoop& loop, const std::string& head, const std::string& block,
                                    const std::function<bool()>& stop, std::int64_t maxBytes)
{
    // The bytes go out from a thread of their own, as fast as the client takes them: the loop
    // here only steps the client (a sender on the loop's thread would give it one socket buffer
    // a turn, and gigabytes would take minutes).
    std::atomic<bool> over{false};
    std::atomic<bool> ended{false};
    std::atomic<std::int64_t> sent{0};
    const int fd = m_peer.get();
    std::thread sender([&] {
        std::string first = head;
        std::size_t at = 0;
        while (!over.load() && sent.load() < maxBytes) {
            const std::string& piece = first.empty() ? block : first;
            const ssize_t n = sendWithoutSignal(fd, piece.data() + at, piece.size() - at);
            if (n > 0) {
                sent += n;
                at += static_cast<std::size_t>(n);
                if (at == piece.size()) {
                    at = 0;
                    first.clear();
                }
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                break; // the client closed
            } else {
                pollfd out{fd, POLLOUT, 0};
                ::poll(&out, 1, 5);
            }
        }
        ended = true;
    });
    while (!ended.load() && !stop())
        loop.processStep(std::chrono::milliseconds(5));
    over = true;
    sender.join();
    m_peer.reset();
    return sent.load();
}

void HTTPExchangePeer::reply(EventLoop& loop, const std::string& status, const std::string& fields,
                             const std::string& body)
{
    reply(loop, "HTTP/1.1 " + status + "\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
}

std::string FileProtocolExchange::next()
{
    std::string request;
    EXPECT_TRUE(peer.nextRequest(loop, request))
        << testing::PrintToString(logger.lines) << testing::PrintToString(listener.events);
    return request;
}

bool FileProtocolExchange::done()
{
    return stepUntil(loop,
                     [&] { return !listener.events.empty() && listener.events.back() == "allJobsDone"; });
}

std::int64_t FileProtocolExchange::feedUntilRefused(const std::string& head, const std::string& block,
                                                    std::int64_t maxBytes)
{
    const auto refused = [&] { return logger.hasContaining("The server's reply is larger than allowed"); };
    const std::int64_t sent = peer.feed(loop, head, block, refused, maxBytes);
    // The log's end says where the client stopped.
    const std::size_t shown = std::min<std::size_t>(logger.lines.size(), 12);
    EXPECT_TRUE(stepUntil(loop, refused)) << testing::PrintToString(std::vector<std::string>(
        logger.lines.end() - static_cast<std::ptrdiff_t>(shown), logger.lines.end()));
    logger.lines.clear();
    return sent;
}

std::string requestLine(const std::string& request)
{
    return request.substr(0, request.find("\r\n"));
}

std::string headerValue(const std::string& message, const std::string& name)
{
    const std::string head = "\r\n" + message.substr(0, message.find("\r\n\r\n") + 2);
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const std::size_t colon = head.find(':', at);
        if (colon == std::string::npos)
            break;
        std::string field = head.substr(at, colon - at);
        if (field.size() == name.size() &&
            std::equal(field.begin(), field.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            const std::size_t end = head.find("\r\n", colon);
            std::string value = head.substr(colon + 1, end - colon - 1);
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
    }
    return {};
}

std::string bodyOf(const std::string& message)
{
    const std::size_t end = message.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : message.substr(end + 4);
}

} // namespace pelrano::test
