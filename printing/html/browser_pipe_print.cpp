#include "printing/html/browser_pipe_print.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

#include "core/bytes/data_file_io.h"
#include "core/crypto/base64.h"
#include "core/system/run_command.h"

namespace pelrano {

namespace {

using Status = BrowserPrintOutcome::Status;

// What one read from the browser takes at most, and the room a piece's message needs beyond its
// base64 (the rest of the message and the next read).
constexpr std::size_t kReadBytes = 65536;
constexpr std::int64_t kPieceSlack = 2 * static_cast<std::int64_t>(kReadBytes);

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

    // The next message; false when the exchange is over (outcome() says why). With a `pdfAnswer`
    // id, the text of the "data" field is kept out of the parsing (the message is parsed
    // without it), and when the message is the answer of that id, its base64 is decoded into
    // pdfOut.
    bool next(QJsonObject& message, int pdfAnswer = -1)
    {
        for (;;) {
            const std::size_t end = m_buffer.find('\0', m_scanned);
            if (end != std::string::npos) {
                QJsonParseError error{};
                std::size_t from = 0;
                std::size_t to = 0;
                QByteArray text = QByteArray::fromRawData(m_buffer.data(), static_cast<qsizetype>(end));
                if (pdfAnswer >= 0 && findPdfField(end, from, to)) {
                    text = QByteArray(m_buffer.data(), static_cast<qsizetype>(from));
                    text.append(m_buffer.data() + to, static_cast<qsizetype>(end - to));
                }
                const QJsonDocument document = QJsonDocument::fromJson(text, &error);
                text = {};
                if (!document.isObject()) {
                    m_buffer.erase(0, end + 1);
                    m_scanned = 0;
                    return fail(Status::failed, "the browser sent what is no message");
                }
                message = document.object();
                m_pieceBase64 = 0;
                const bool piece = to > from && message.value(QStringLiteral("id")).toInt(-1) == pdfAnswer &&
                                   !message.contains(QStringLiteral("error"));
                const bool written = !piece || writePdfPiece(from, to);
                m_buffer.erase(0, end + 1);
                m_scanned = 0;
                return written;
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
            char chunk[kReadBytes];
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
    // With `pdf` set, the answer's PDF piece goes to pdfOut as next() says.
    template <typename OnEvent> bool answer(int id, QJsonObject& result, OnEvent onEvent, bool pdf = false)
    {
        QJsonObject message;
        while (next(message, pdf ? id : -1)) {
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

    // Reads the browser's stream `handle` to its end, piece by piece, into pdfOut, and closes it.
    bool readPdfStream(const QString& handle, const QString& sessionId)
    {
        // Room for one piece's message and a read beyond it, made once: a buffer that grew by
        // doubling would hold its old and new storage at once.
        m_buffer.reserve(static_cast<std::size_t>(
            std::min(m_request.maxMessageBytes, (m_request.pieceBytes + 2) / 3 * 4 + kPieceSlack)));
        for (;;) {
            int id = 0;
            QJsonObject piece;
            if (!send("IO.read",
                      {{QStringLiteral("handle"), handle},
                       {QStringLiteral("size"), static_cast<double>(m_request.pieceBytes)}},
                      sessionId, id) ||
                !answer(
                    id, piece, [](const QJsonObject&) { return true; }, true))
                return false;
            if (m_pieceBase64 > 0 && !piece.value(QStringLiteral("base64Encoded")).toBool())
                return fail(Status::failed, "the browser sent the PDF not in base64");
            if (piece.value(QStringLiteral("eof")).toBool())
                break;
        }
        QJsonObject closed;
        return call("IO.close", {{QStringLiteral("handle"), handle}}, sessionId, closed);
    }

    std::int64_t pdfBytes() const { return m_pdfBytes; }

    bool fail(Status status, std::string detail)
    {
        m_outcome.status = status;
        m_outcome.detail = std::move(detail);
        return false;
    }
    BrowserPrintOutcome& outcome() { return m_outcome; }

private:
    // Where the text of the first "data" field of the message that ends at `end` in the buffer
    // lies: [from, to). False when it has none.
    bool findPdfField(std::size_t end, std::size_t& from, std::size_t& to) const
    {
        static constexpr std::string_view kField = "\"data\":\"";
        const std::size_t field = std::string_view(m_buffer.data(), end).find(kField);
        if (field == std::string_view::npos)
            return false;
        from = field + kField.size();
        to = std::string_view(m_buffer.data(), end).find('"', from);
        return to != std::string_view::npos;
    }

    // Writes the base64 at [from, to) of the buffer, decoded, to pdfOut.
    bool writePdfPiece(std::size_t from, std::size_t to)
    {
        const std::int64_t length = static_cast<std::int64_t>(to - from);
        m_pdfBase64 += length;
        if (m_pdfBase64 > m_request.maxMessageBytes)
            return fail(Status::tooLarge, "the browser's PDF passed " +
                                              std::to_string(m_request.maxMessageBytes) +
                                              " bytes in base64 (html-render-pdf-bytes)");
        // Each piece is base64 of its own, padded at its end: it is decoded in blocks of whole
        // groups, of which only the last may hold padding.
        constexpr std::int64_t kBlock = 64 * 1024;
        std::uint8_t decoded[kBlock / 4 * 3 + 4];
        for (std::int64_t at = 0; at < length; at += kBlock) {
            const auto* text = reinterpret_cast<const std::uint8_t*>(m_buffer.data() + from + at);
            const std::int64_t count = std::min(kBlock, length - at);
            if (std::find(text, text + count, '\\') != text + count)
                return fail(Status::failed, "the browser sent what is no message");
            const std::int64_t n =
                base64DecodeInto(decoded, static_cast<std::int64_t>(sizeof decoded), text, count, nullptr);
            if (const SystemResult written = fileio::writeAll(m_request.pdfOut, decoded, n); !written.ok())
                return fail(Status::failed, "the PDF could not be written: " + written.message());
            m_pdfBytes += n;
        }
        m_pieceBase64 = length;
        return true;
    }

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
    // The PDF's base64 read so far and in the last piece, and its bytes written.
    std::int64_t m_pdfBase64 = 0;
    std::int64_t m_pieceBase64 = 0;
    std::int64_t m_pdfBytes = 0;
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
                      {QStringLiteral("displayHeaderFooter"), false},
                      {QStringLiteral("transferMode"), QStringLiteral("ReturnAsStream")}};
    if (request.paperWidthInches > 0 && request.paperHeightInches > 0) {
        print.insert(QStringLiteral("paperWidth"), request.paperWidthInches);
        print.insert(QStringLiteral("paperHeight"), request.paperHeightInches);
    }
    if (!pipe.call("Page.printToPDF", print, session, result))
        return pipe.outcome();
    const QString stream = result.value(QStringLiteral("stream")).toString();
    if (stream.isEmpty()) {
        pipe.fail(Status::failed, "the browser gave no PDF stream");
        return pipe.outcome();
    }
    if (!pipe.readPdfStream(stream, session))
        return pipe.outcome();
    BrowserPrintOutcome& outcome = pipe.outcome();
    outcome.pdfBytes = pipe.pdfBytes();
    if (outcome.pdfBytes == 0) {
        pipe.fail(Status::failed, "the browser gave an empty PDF");
        return outcome;
    }
    outcome.status = Status::printed;
    return outcome;
}

} // namespace pelrano
