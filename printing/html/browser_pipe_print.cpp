#include "printing/html/browser_pipe_print.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

#include "core/system/run_command.h"

namespace pelrano {

namespace {

using Status = BrowserPrintOutcome::Status;

int millisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

// The text of message[object][field], cut to what a log line holds.
std::string shortText(const QJsonObject& message, const char* object, const char* field)
{
    return message.value(QLatin1String(object))
        .toObject()
        .value(QLatin1String(field))
        .toString()
        .left(200)
        .toStdString();
}

// One side of the exchange: the commands written, the messages read one by one.
class BrowserPipe {
public:
    BrowserPipe(int toBrowser, int fromBrowser, const BrowserPrintRequest& request)
        : m_out(toBrowser), m_in(fromBrowser), m_request(request)
    {
    }

    // Sends the command `method` with `params` (to the attached page when sessionId is set);
    // its id is returned.
    bool send(const char* method, const QJsonObject& params, const QString& sessionId, int& id)
    {
        id = ++m_lastId;
        QJsonObject command{{QStringLiteral("id"), id},
                            {QStringLiteral("method"), QString::fromLatin1(method)},
                            {QStringLiteral("params"), params}};
        if (!sessionId.isEmpty())
            command.insert(QStringLiteral("sessionId"), sessionId);
        QByteArray text = QJsonDocument(command).toJson(QJsonDocument::Compact);
        text.append('\0');
        qsizetype written = 0;
        while (written < text.size()) {
            const int state = ready(m_out, POLLOUT, "the browser took no command in time");
            if (state < 0)
                return false;
            if (state == 0)
                continue;
            const ssize_t n = writeWithoutSigpipe(m_out, text.constData() + written,
                                                  static_cast<std::size_t>(text.size() - written));
            if (n > 0)
                written += n;
            else if (n < 0 && errno != EINTR && errno != EAGAIN)
                return fail(Status::crashed, "the browser closed its pipe");
        }
        return true;
    }

    // The next message; false when the exchange is over (outcome() says why).
    bool next(QJsonObject& message)
    {
        for (;;) {
            const std::size_t end = m_buffer.find('\0', m_scanned);
            if (end != std::string::npos) {
                QJsonParseError error{};
                const QJsonDocument document = QJsonDocument::fromJson(
                    QByteArray::fromRawData(m_buffer.data(), static_cast<qsizetype>(end)), &error);
                m_buffer.erase(0, end + 1);
                m_scanned = 0;
                if (!document.isObject())
                    return fail(Status::failed, "the browser sent what is no message");
                message = document.object();
                return true;
            }
            m_scanned = m_buffer.size();
            if (static_cast<std::int64_t>(m_buffer.size()) > m_request.maxMessageBytes)
                return fail(Status::tooLarge, "a message of the browser passed " +
                                                  std::to_string(m_request.maxMessageBytes) +
                                                  " bytes (html-render-pdf-bytes)");
            const int state = ready(m_in, POLLIN, "the browser did not answer in time");
            if (state < 0)
                return false;
            if (state == 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::read(m_in, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return fail(Status::crashed, "the browser closed its pipe");
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Reads up to the answer to command `id`, handing each event before it to `onEvent` (which
    // may end the exchange by returning false). An error answer ends the exchange as failed.
    template <typename OnEvent> bool answer(int id, QJsonObject& result, OnEvent onEvent)
    {
        QJsonObject message;
        while (next(message)) {
            const QString method = message.value(QStringLiteral("method")).toString();
            if (method == QStringLiteral("Inspector.targetCrashed") ||
                method == QStringLiteral("Target.targetCrashed"))
                return fail(Status::crashed, "the page's renderer crashed or ran out of memory");
            // The only session is the page's: once it is gone no answer about the page comes.
            if (method == QStringLiteral("Inspector.detached") ||
                method == QStringLiteral("Target.detachedFromTarget"))
                return fail(Status::failed, "the browser ended the page's session: " +
                                                shortText(message, "params", "reason"));
            if (!method.isEmpty()) {
                if (!onEvent(message))
                    return true;
                continue;
            }
            if (message.value(QStringLiteral("id")).toInt(-1) != id)
                continue;
            if (message.contains(QStringLiteral("error")))
                return fail(Status::failed, "the browser refused: " + shortText(message, "error", "message"));
            result = message.value(QStringLiteral("result")).toObject();
            return true;
        }
        return false;
    }

    // Sends a command and reads its answer, events before it ignored.
    bool call(const char* method, const QJsonObject& params, const QString& sessionId, QJsonObject& result)
    {
        int id = 0;
        return send(method, params, sessionId, id) &&
               answer(id, result, [](const QJsonObject&) { return true; });
    }

    bool fail(Status status, std::string detail)
    {
        m_outcome.status = status;
        m_outcome.detail = std::move(detail);
        return false;
    }
    BrowserPrintOutcome& outcome() { return m_outcome; }

private:
    // Waits until `fd` is ready for `events`, at most up to the deadline: 1 ready, 0 not yet (a
    // signal, ask again), -1 the deadline passed (the exchange has then failed as timed out, `late`
    // saying how).
    int ready(int fd, short events, const char* late)
    {
        pollfd watch{fd, events, 0};
        const int left = millisecondsLeft(m_request.deadline);
        if (left == 0) {
            fail(Status::timedOut, late);
            return -1;
        }
        return ::poll(&watch, 1, left) > 0 ? 1 : 0;
    }

    int m_out;
    int m_in;
    const BrowserPrintRequest& m_request;
    std::string m_buffer;
    // How far m_buffer is known to hold no NUL: each byte is looked at once.
    std::size_t m_scanned = 0;
    int m_lastId = 0;
    BrowserPrintOutcome m_outcome;
};

} // namespace

BrowserPrintOutcome printOverBrowserPipe(int toBrowser, int fromBrowser, const BrowserPrintRequest& request)
{
    BrowserPipe pipe(toBrowser, fromBrowser, request);
    const QString none;
    QJsonObject result;
    if (!pipe.call("Target.createTarget", {{QStringLiteral("url"), QStringLiteral("about:blank")}}, none,
                   result))
        return pipe.outcome();
    const QString target = result.value(QStringLiteral("targetId")).toString();
    if (!pipe.call("Target.attachToTarget",
                   {{QStringLiteral("targetId"), target}, {QStringLiteral("flatten"), true}}, none, result))
        return pipe.outcome();
    const QString session = result.value(QStringLiteral("sessionId")).toString();
    if (session.isEmpty()) {
        pipe.fail(Status::failed, "the browser gave no page session");
        return pipe.outcome();
    }
    if (!pipe.call("Page.enable", {}, session, result) || !pipe.call("Inspector.enable", {}, session, result))
        return pipe.outcome();
    // The load event may come before or after the navigation's answer.
    bool loaded = false;
    const auto seeLoad = [&](const QJsonObject& event) {
        if (event.value(QStringLiteral("method")).toString() == QStringLiteral("Page.loadEventFired") &&
            event.value(QStringLiteral("sessionId")).toString() == session)
            loaded = true;
        return true;
    };
    int id = 0;
    if (!pipe.send("Page.navigate", {{QStringLiteral("url"), QString::fromStdString(request.url)}}, session,
                   id) ||
        !pipe.answer(id, result, seeLoad))
        return pipe.outcome();
    // No command has id 0: the events are read until the load's ends the wait.
    if (!loaded && !pipe.answer(0, result, [&](const QJsonObject& event) {
            seeLoad(event);
            return !loaded;
        }))
        return pipe.outcome();
    QJsonObject print{{QStringLiteral("printBackground"), true},
                      {QStringLiteral("preferCSSPageSize"), true},
                      {QStringLiteral("displayHeaderFooter"), false}};
    if (request.paperWidthInches > 0 && request.paperHeightInches > 0) {
        print.insert(QStringLiteral("paperWidth"), request.paperWidthInches);
        print.insert(QStringLiteral("paperHeight"), request.paperHeightInches);
    }
    if (!pipe.call("Page.printToPDF", print, session, result))
        return pipe.outcome();
    BrowserPrintOutcome& outcome = pipe.outcome();
    const QByteArray pdf = QByteArray::fromBase64(result.value(QStringLiteral("data")).toString().toLatin1());
    result = {};
    if (pdf.isEmpty()) {
        pipe.fail(Status::failed, "the browser gave an empty PDF");
        return outcome;
    }
    outcome.status = Status::printed;
    outcome.pdf.assign(pdf.constData(), static_cast<std::size_t>(pdf.size()));
    return outcome;
}

} // namespace pelrano
