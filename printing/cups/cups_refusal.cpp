// How CupsSpooler fails a call: the answer it looks for on a connection whose write failed (the
// server may have refused the request before it closed), the failures it counts as the printing
// system being unreachable, and the cancel of a job its failure left without its document.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <cups/cups.h>

#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "framework/text/text_conversion.h"
#include "printing/cups/cups_connection.h"
#include "printing/cups/cups_spooler.h"

namespace pelrano {

namespace {

// The most bytes of an answer looked at after a write failed, and how long it may take to come.
constexpr std::size_t kMostAnswerBytes = 8192;
constexpr int kAnswerLookMillis = 1000;

// How long a failed call's check of the server's connection may take.
constexpr int kProbeMillis = 5000;
// How long the look whether the server is back waits for its connection.
constexpr int kBackLookMillis = 1000;

// The reason a call gives when no printing system takes its connection.
constexpr const char* kNotRunningText = "the printing system (CUPS) is not running";

// Cancels a job whose caller has given up or whose document could not be sent, on a connection
// of its own: the thread's usual one may be in the middle of a request. Whether the server took
// the cancel (or answered that the job can be cancelled no more: it ended).
bool cancelGivenUpJob(const char* printer, int jobId)
{
    http_t* http = cupsOwnConnection(30000);
    if (http == nullptr)
        return false;
    const ipp_status_t status = cupsCancelJob2(http, printer, jobId, 0);
    httpClose(http);
    return status <= IPP_STATUS_OK_CONFLICTING || status == IPP_STATUS_ERROR_NOT_POSSIBLE;
}

// The reason of a connection that failed with the errno.
UString lostConnectionText(int error)
{
    UString text("the printing system gave no answer (");
    if (error == ETIMEDOUT)
        text += "no answer in time";
    else if (error == EPIPE || error == ECONNRESET || error == 0)
        text += "the connection was closed";
    else
        text += std::strerror(error);
    text += ")";
    return text;
}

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

bool CupsSpooler::isUnreachableStatus(int status)
{
    switch (status) {
    case IPP_STATUS_ERROR_INTERNAL: // libcups's report of a connection lost mid-request
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_DEVICE:
    case IPP_STATUS_ERROR_TEMPORARY:
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_BUSY:
        return true;
    default:
        return false;
    }
}

bool CupsSpooler::isLostAnswerStatus(int status)
{
    // libcups's report of a connection lost mid-request, and of one it could not make or that
    // timed out.
    return status == IPP_STATUS_ERROR_INTERNAL || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

CupsSpooler::Failure CupsSpooler::noteFailure()
{
    // Whether the server answers a connection at all tells a server that is not running from one
    // that answered with a failure: libcups reports a destination it could not ask for as one
    // that does not exist, and a refused connection like a server that is busy.
    const bool unreachable = isUnreachableStatus(cupsLastError());
    http_t* http = cupsOwnConnection(kProbeMillis);
    if (http == nullptr) {
        ++m_notRunning;
        ++m_unreachable;
        return Failure::notRunning;
    }
    httpClose(http);
    if (!unreachable)
        return Failure::refused;
    ++m_unreachable;
    return Failure::unreachable;
}

bool CupsSpooler::answers()
{
    http_t* http = cupsOwnConnection(kBackLookMillis);
    if (http == nullptr)
        return false;
    httpClose(http);
    return true;
}

void CupsSpooler::raiseSpoolError(const char* step)
{
    raiseSpoolError(step, nullptr, 0, UString());
}

void CupsSpooler::raiseSpoolError(const char* step, const char* printer, int jobId,
                                  const UString& documentName)
{
    const UString reason = noteFailure() == Failure::notRunning ? UString(kNotRunningText)
                                                                : ustringOfUtf8(cupsLastErrorString());
    UString message(step);
    message.append(UString(": "));
    message.append(reason);
    if (jobId > 0)
        cancelLeftJob(printer, jobId, documentName);
    throwAppException(AppException(kErrExternalPrint, message, "CupsSpooler"));
}

void CupsSpooler::raiseGivenUp(const char* printer, int jobId, const UString& documentName)
{
    if (jobId > 0)
        cancelLeftJob(printer, jobId, documentName);
    throwAppException(AppException(kErrExternalPrint, "The job was given up", "CupsSpooler"));
}

void CupsSpooler::cancelLeftJob(const char* printer, int jobId, const UString& documentName)
{
    if (cancelGivenUpJob(printer, jobId))
        return;
    // A server restarting, or one that refused: the job stays, held and without its document. A
    // named hand-over is asked for by its name before its document goes again, and that question
    // cancels the job by the id its start recorded; the job is named in the log either way.
    if (!documentName.isEmpty())
        keepUnanswered(documentName);
    const char* reason = cupsLastErrorString();
    logCoreLine("A job left without its document could not be cancelled yet, job " + std::to_string(jobId) +
                ": " + (reason != nullptr ? reason : "no answer") +
                (documentName.isEmpty() ? "; the printing system keeps it" : "; it is asked for again"));
}

void CupsSpooler::raiseRefused(const char* step, const char* printer, int jobId, const SpoolJob& job,
                               const UString& reason, bool unreachable)
{
    // The answer tells that the job's document did not arrive: the job is cancelled, and the
    // document is not asked for by its name unless the cancel failed.
    if (unreachable)
        ++m_unreachable;
    cancelLeftJob(printer, jobId, job.documentName);
    UString message(step);
    message += ": ";
    message += reason;
    throwAppException(AppException(kErrExternalPrint, message, "CupsSpooler"));
}

void CupsSpooler::raiseNoAnswer(const char* step, const char* printer, int jobId, const SpoolJob& job,
                                int error)
{
    ++m_unreachable;
    // The job may hold the whole document (only the answer was lost) or none of it: a named
    // hand-over is asked for by its name before it goes again, and that question cancels a job
    // whose document did not arrive whole. One without a name is cancelled now, as far as the
    // printing system can be reached.
    if (!job.documentName.isEmpty())
        keepUnanswered(job.documentName);
    else if (jobId > 0)
        cancelLeftJob(printer, jobId, job.documentName);
    UString message(step);
    message += ": ";
    message += lostConnectionText(error);
    throwAppException(AppException(kErrExternalPrint, message, "CupsSpooler"));
}

} // namespace pelrano
