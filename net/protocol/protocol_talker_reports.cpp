// The talker's log lines, status texts and error reports.
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/errors/c_exception.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "core/time/date_text.h"
#include "net/protocol/protocol_talker.h"
#include "net/sockets/connection_clock.h"

namespace pelrano {

namespace {

// Control characters of outside text would forge or break log lines: each becomes "\r", "\n",
// "\t" or "\xNN". With keepLineBreaks, CR and LF stay (texts the program composed in lines).
std::string escapeControls(const char* text, bool keepLineBreaks)
{
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7f) {
            out += *p;
        } else if (keepLineBreaks && (c == '\r' || c == '\n')) {
            out += *p;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

UString textAt(DataSource& data, std::int64_t offset, std::int64_t count)
{
    UString text;
    if (count > 0)
        text.assignFromSource(data, offset, count, 0);
    return text;
}

} // namespace

void appendResponseDump(UString& out, DataSource& data)
{
    const std::int64_t n = data.length();
    const std::int64_t head = std::min(n, ProtocolTalker::kDumpPart);
    out += textAt(data, 0, head);
    const std::int64_t tail = std::min(n - head, ProtocolTalker::kDumpPart);
    if (tail > 0) {
        out += "\n[...]\n";
        out += textAt(data, n - tail, tail);
    }
    out += "\n[len=";
    out += n;
    out += "]";
}

void ProtocolTalker::maskSecrets(UString& text, const StringList* secrets)
{
    if (secrets == nullptr)
        return;
    // A replacement tags the text anew by its characters (Latin-1 when they all fit), which would
    // log a UTF-8 line's other words as Latin-1 bytes: the line keeps the encoding it was sent in.
    const std::int32_t codePage = text.getCodePage();
    for (std::int32_t i = 0; i < secrets->count(); ++i) {
        const UString* secret = secrets->get(i);
        if (secret != nullptr && !secret->isEmpty())
            text.replaceAll(*secret, UString("****"), false);
    }
    if (text.getCodePage() != codePage) {
        const UString masked(text);
        text.assign(masked, codePage);
    }
}

void ProtocolTalker::logLine(const char* text, const char* prefix)
{
    std::string line = escapeControls(prefix, false) + escapeControls(text, false);
    line += "\r\nStep=" + std::to_string(m_step);
    log(UString(line.c_str()));
}

void ProtocolTalker::logText(const char* text)
{
    log(UString(text));
}

void ProtocolTalker::log(const UString& text)
{
    logTimed(text, 1);
}

void ProtocolTalker::logTimed(const UString& text, std::int32_t)
{
    if (m_statusListener == nullptr)
        return;
    UString line;
    durationText(line, m_clock->nowSeconds() - m_startTime, true);
    line += " ";
    line += UString(escapeControls(text.toMultiByteSafe(kCodePageOwn), true).c_str());
    m_statusListener->log(line);
}

void ProtocolTalker::setStatusText(const char* text, bool isError)
{
    setStatus(UString(text), isError);
}

void ProtocolTalker::setStatus(const UString& text, bool isError)
{
    if (m_statusListener == nullptr)
        return;
    if (isError) {
        m_failed = true;
        m_statusListener->logVerbose(
            UString(escapeControls(text.toMultiByteSafe(kCodePageOwn), true).c_str()));
    } else {
        log(text);
    }
}

void ProtocolTalker::reportStatus(const UString& text)
{
    log(text);
    setStatus(text, true);
}

void ProtocolTalker::notifyStatusListener(const char* text)
{
    if (m_statusListener != nullptr)
        m_statusListener->debug(escapeControls(text, true).c_str());
}

void ProtocolTalker::reportErrorText(const UString& text, const AppException& error)
{
    if (error.code == kErrAborted)
        return;
    UString message = text;
    message += "\r\n";
    if (error.messageNumber != 0) {
        message += error.messageNumber;
        message += " ";
    }
    if (error.code != 0)
        message += error.code;
    message += " ";
    message += error.message;
    message += " ";
    message += error.codeText;
    reportStatus(message);
}

void ProtocolTalker::reportErrorWithDetail(const UString& text, const AppException& error)
{
    if (error.code == kErrAborted)
        return;
    UString message = text;
    message += "\r\n";
    message += error.message;
    message += " ";
    message += error.codeText;
    reportStatus(message);
}

void ProtocolTalker::pickErrorLine(UString& out, const UString& text)
{
    const std::int64_t lf = text.indexOf("\n");
    if (lf >= 0)
        out.assignRange(text, 0, lf);
    else
        out = text;
}

void ProtocolTalker::handleInvalidResponse(const UString& status, DataSource& response,
                                           const UString& context, const char* messageKey, bool fatal)
{
    const LifeWatch life = lifeWatch();
    if (life.ended())
        return;
    const char* key = messageKey != nullptr ? messageKey : "PROT_INVALID_RESPONSE";
    UString userMessage = AppLanguage::lookup(key, false, true);
    if (userMessage.isEmpty())
        userMessage = key;
    // The reply is quoted by its head, its tail and its size, in the log and in the failure's
    // detail alike: copied whole, a reply as long as the reply bound would be held and logged
    // several times over.
    UString dump;
    appendResponseDump(dump, response);
    UString line;
    pickErrorLine(line, dump);
    if (!line.isEmpty()) {
        cleanErrorLine(line);
        userMessage += "\r\n";
        userMessage += line;
    }
    UString logged = "   userMsg=\r\n";
    logged += userMessage;
    logged += "\r\n   response=\r\n";
    logged += dump;
    logged += "\r\nstatus=[";
    logged += status;
    logged += "]";
    logLine(logged.toMultiByteSafe(kCodePageOwn), "I: ");
    if (!fatal || life.ended())
        return;
    UString detail = AppLanguage::lookup(key);
    detail += "\r\n";
    detail += context;
    detail += "\r\n";
    detail += dump;
    fail(userMessage, detail);
}

void ProtocolTalker::failWithResponse(const UString& userText, DataSource& response)
{
    UString userMessage = userText;
    UString detail = userText;
    detail += "\r\n";
    detail += m_lastCommand;
    detail += "\r\n";
    if (!response.isEmpty()) {
        // The reply is quoted, never copied: a hostile one may be as long as the reply bound, and
        // the failure text goes into the log and to every listener.
        UString dump;
        appendResponseDump(dump, response);
        userMessage += "\r\n";
        userMessage += dump;
        detail += "\r\n";
        detail += dump;
    }
    fail(userMessage, detail);
}

void ProtocolTalker::responseLogText(UString& out, const UString& text, DataSource& response)
{
    out.clear();
    if (m_step == 1 && response.length() < kWholeGreetingLimit) {
        try {
            out = textAt(response, 0, response.length());
            return;
        } catch (const CException&) {
            out.clear();
        }
    }
    out = UString(text.toMultiByteSafe(kCodePageOwn));
}

void ProtocolTalker::dataPreviewText(UString& out, DataSource& data)
{
    std::int64_t n = std::min(data.length(), kPreviewLength);
    // What goes on from a file (a reply's body after its head) is left out: the line never
    // costs a read of the file.
    if (auto* collection = dynamic_cast<DataCollection*>(&data))
        n = std::min(n, collection->leadingMemoryLength());
    if (n == 0)
        return;
    DataBuffer bytes;
    bytes.appendDLL(data, 0, n);
    try {
        out = textAt(bytes, 0, std::min(n, kShortPreviewLength));
        out = textAt(bytes, 0, n);
    } catch (const CException&) {
        // The shorter form (or what out held) stays: a preview never stops a send.
    }
}

void ProtocolTalker::logSentData(DataSource& data, const StringList* secrets)
{
    m_lastCommand.clear();
    dataPreviewText(m_lastCommand, data);
    maskSecrets(m_lastCommand, secrets);
    logLine(m_lastCommand.toMultiByteSafe(kCodePageOwn), "S: ");
}

} // namespace pelrano
