// The answer CupsSpooler looks for on a connection whose write failed: the server may have
// refused the request before it closed.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

#include <cups/cups.h>

#include "framework/text/text_conversion.h"
#include "printing/cups_connection.h"
#include "printing/cups_spooler.h"

namespace pelrano {

namespace {

// The most bytes of an answer looked at after a write failed, and how long it may take to come.
constexpr std::size_t kMostAnswerBytes = 8192;
constexpr int kAnswerLookMillis = 1000;

} // namespace

CupsRefusal cupsAnswerLeftOnFailure(http_t* http)
{
    CupsRefusal refusal;
    if (http == nullptr || httpIsEncrypted(http))
        return refusal;
    const int socket = httpGetFd(http);
    std::string answer;
    while (answer.size() < kMostAnswerBytes) {
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, answer.empty() ? kAnswerLookMillis : 0) <= 0)
            break;
        char buffer[2048];
        const ssize_t n =
            ::recv(socket, buffer, std::min(sizeof buffer, kMostAnswerBytes - answer.size()), MSG_DONTWAIT);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    // "HTTP/1.1 413 Request Entity Too Large"
    const std::size_t lineEnd = answer.find("\r\n");
    if (answer.rfind("HTTP/", 0) != 0 || lineEnd == std::string::npos)
        return refusal;
    const std::string line = answer.substr(0, lineEnd);
    const std::size_t codeAt = line.find(' ');
    if (codeAt == std::string::npos || codeAt + 4 > line.size())
        return refusal;
    int code = 0;
    for (std::size_t i = codeAt + 1; i < codeAt + 4; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return refusal;
        code = code * 10 + (line[i] - '0');
    }
    if (code != HTTP_STATUS_OK && code != HTTP_STATUS_CONTINUE) {
        refusal.refused = true;
        refusal.unreachable = code >= 500;
        const std::string phrase = codeAt + 5 <= line.size() ? line.substr(codeAt + 5) : std::string();
        refusal.reason =
            ustringOfUtf8(phrase.empty() ? httpStatus(static_cast<http_status_t>(code)) : phrase.c_str());
        return refusal;
    }
    // An IPP answer: its status follows the version in the body's first bytes.
    const std::size_t body = answer.find("\r\n\r\n");
    if (body == std::string::npos || answer.size() < body + 8)
        return refusal;
    const auto byte = [&answer](std::size_t at) { return static_cast<unsigned char>(answer[at]); };
    const int status = (byte(body + 6) << 8) | byte(body + 7);
    if (status <= IPP_STATUS_OK_CONFLICTING)
        return refusal;
    refusal.refused = true;
    refusal.unreachable = CupsSpooler::isUnreachableStatus(status);
    refusal.reason = ustringOfUtf8(ippErrorString(static_cast<ipp_status_t>(status)));
    return refusal;
}

} // namespace pelrano
