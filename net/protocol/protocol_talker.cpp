#include "net/protocol/protocol_talker.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/system/system_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "net/protocol/completion_checkers.h"
#include "net/protocol/protocol_connection.h"
#include "net/protocol/protocol_server_connection.h"
#include "net/sockets/connection_clock.h"
#include "net/sockets/spool_files.h"
#include "net/sockets/tcp_connection.h"

namespace pelrano {

ProtocolTalker::ProtocolTalker(Logger* statusListener, const ErrorTableEntry* errorTable)
    : m_statusListener(statusListener), m_errorTable(errorTable), m_clock(&systemConnectionClock())
{
    m_networkStat.begin(-1, nowMillis());
    m_networkStat.step = -1;
    m_startTime = m_clock->nowSeconds();
    m_currentResponse.setCacheLimit(kResponseCacheLimit);
    m_completedResponse.setCacheLimit(kResponseCacheLimit);
}

ProtocolTalker::~ProtocolTalker()
{
    m_life.end();
    m_statusListener = nullptr;
    ProtocolTalker::closeConnection();
    dropConnection();
    m_completionChecker.reset();
}

void ProtocolTalker::setClock(ConnectionClock& clock)
{
    m_clock = &clock;
    m_startTime = m_clock->nowSeconds();
    m_networkStat.begin(m_networkStat.step, nowMillis());
}

std::int64_t ProtocolTalker::nowMillis() const
{
    return m_clock->nowMillis();
}

// --- Connection -----------------------------------------------------------------------------

void ProtocolTalker::dropConnection()
{
    // Detached first, so its destruction does not call back into this talker.
    if (auto* client = dynamic_cast<ProtocolConnection*>(m_connection))
        client->detachTalker();
    else if (auto* server = dynamic_cast<ProtocolServerConnection*>(m_connection))
        server->detachTalker();
    m_connection = nullptr;
    m_ownedConnection.reset();
}

void ProtocolTalker::setConnection(std::unique_ptr<TCPConnection> connection)
{
    TCPConnection* raw = connection.get();
    attachConnection(raw);
    m_ownedConnection = std::move(connection);
}

void ProtocolTalker::attachConnection(TCPConnection* connection)
{
    dropConnection();
    m_connection = connection;
    m_connectTime = 0;
    m_connected = false;
    m_responseDataReceived = false;
    m_writeCompleted = false;
    if (m_connection)
        m_connection->setTimeout(m_timeout);
}

void ProtocolTalker::setTimeout(std::int32_t seconds)
{
    m_timeout = seconds;
    if (m_connection)
        m_connection->setTimeout(seconds);
}

bool ProtocolTalker::isConnectionOpen() const
{
    return m_connection != nullptr && m_connection->isConnected();
}

void ProtocolTalker::closeConnection()
{
    if (!isConnectionOpen())
        return;
    m_responsePending = false;
    m_connection->close();
}

void ProtocolTalker::connectionDeleted(TCPConnection* connection)
{
    if (connection != m_connection)
        return;
    m_connection = nullptr;
    if (m_ownedConnection.get() == connection)
        static_cast<void>(m_ownedConnection.release()); // it is being destroyed already
}

void ProtocolTalker::handleConnected()
{
    logLine("(Connected)", "I: ");
    m_connected = true;
    m_connectTime = m_clock->nowSeconds();
    m_responseDataReceived = false;
    m_writeCompleted = false;
    m_responsePending = true;
}

void ProtocolTalker::handleConnectionClosed()
{
    const LifeWatch life = lifeWatch();
    if (life.ended())
        return;
    // A response that runs to the end of its connection is whole now.
    if (m_completionChecker != nullptr && m_completionChecker->isWaitingForClose() && !completedPending()) {
        m_completionChecker->setConnectionClosed(true);
        checkAndProcess(true);
        return;
    }
    if (!awaitingResponse())
        return;
    logLine("Connection Dropped", "E: ");
    if (life.ended())
        return;
    reportStatus(AppLanguage::lookup("ERR_CONNECTION_DROPPED_UNEXPECTEDLY"));
}

void ProtocolTalker::connectionFailed(bool wasConnected, const AppException& error)
{
    const LifeWatch life = lifeWatch();
    setStatus(AppLanguage::lookup(wasConnected ? "ERROR_IN_TCP" : "ERROR_CONNECTING"), false);
    if (life.ended())
        return;
    m_responsePending = false;
    handleError(error);
}

// --- Arming ---------------------------------------------------------------------------------

void ProtocolTalker::clearBuffers()
{
    // Bytes collected since the last complete response are the start of the next one and stay.
    // A spool file that the response being processed shares is let go of, not emptied.
    if (m_completedResponse.isFileShared())
        m_completedResponse.setFile(nullptr);
    m_completedResponse.clear();
    m_completedHeld = false;
}

std::int64_t ProtocolTalker::dropUnprocessed()
{
    const std::int64_t dropped = m_currentResponse.length();
    m_currentResponse.clear();
    freshResponseBuffer();
    return dropped;
}

void ProtocolTalker::setCompletionChecker(std::unique_ptr<DataCompletionChecker> checker)
{
    m_completionChecker = std::move(checker);
}

void ProtocolTalker::setExpectedResponse(const ResponseTableEntry* table, std::int32_t step)
{
    setExpectedTable(table, step);
    setStatisticsStep(step);
}

void ProtocolTalker::expectResponse(std::int32_t step, const ResponseTableEntry* table,
                                    std::unique_ptr<DataCompletionChecker> checker)
{
    setExpectedResponse(table, step);
    if (checker == nullptr)
        checker = std::make_unique<SingleLineCompletionChecker>();
    setCompletionChecker(std::move(checker));
    clearBuffers();
}

// --- Sending --------------------------------------------------------------------------------

void ProtocolTalker::sendCommand(const char* command, const char* argument, std::int32_t step,
                                 const ResponseTableEntry* table,
                                 std::unique_ptr<DataCompletionChecker> checker, const StringList* secrets)
{
    if (step == 2)
        setStatus(AppLanguage::lookup("USER_LOGGING_OUT"), false);
    expectResponse(step, table, std::move(checker));
    // The command goes out as the bytes its builder made (a UTF-8 password stays UTF-8); the log
    // reads the whole line at once, so that a secret decodes as it does on its own and is masked.
    std::string bytes(command);
    if (argument != nullptr)
        bytes += argument;
    m_lastCommand = UString(bytes.c_str());
    maskSecrets(m_lastCommand, secrets);
    logLine(m_lastCommand.text8(), "S: ");
    m_responsePending = true;
    bytes += "\r\n";
    sendBytes(bytes.c_str());
}

void ProtocolTalker::sendData(DataSource& data, std::int32_t step, const ResponseTableEntry* table,
                              std::unique_ptr<DataCompletionChecker> checker, const StringList* secrets)
{
    setExpectedResponse(table, step);
    if (step == 2)
        setStatus(AppLanguage::lookup("USER_LOGGING_OUT"), false);
    if (checker == nullptr)
        checker = std::make_unique<SingleLineCompletionChecker>();
    setCompletionChecker(std::move(checker));
    clearBuffers();
    logSentData(data, secrets);
    sendDataSource(data);
}

void ProtocolTalker::sendRequestData(DataSource& data, std::int32_t step, const ResponseTableEntry* table,
                                     std::unique_ptr<DataCompletionChecker> checker)
{
    expectResponse(step, table, std::move(checker));
    const std::string line = "Sending data. len=" + std::to_string(data.length());
    logLine(line.c_str(), "S: ");
    m_responsePending = true;
    sendDataSource(data);
}

// A write that fails at once closes the connection, which may end a chain and delete the talker
// (a manager's listener deletes its engine in allJobsDone): the senders call this only when the
// talker is still there, since even the call would read a freed object.
void ProtocolTalker::recordWrite(std::int64_t size)
{
    m_networkStat.mark = nowMillis();
    m_networkStat.writeSize = size;
}

void ProtocolTalker::sendBytes(const char* text)
{
    const LifeWatch life = lifeWatch();
    if (!isConnectionOpen())
        throwAppException(AppException(kErrNotConnected, AppLanguage::lookup("NET_ERR_NOT_CONNECTED"), ""));
    m_responseDataReceived = false;
    const auto length = static_cast<std::int64_t>(std::strlen(text));
    m_connection->sendBytes(text, length);
    if (!life.ended())
        recordWrite(length);
}

void ProtocolTalker::sendText(const UString& text)
{
    const LifeWatch life = lifeWatch();
    if (!isConnectionOpen())
        throwAppException(AppException(kErrNotConnected, AppLanguage::lookup("NET_ERR_NOT_CONNECTED"), ""));
    m_responseDataReceived = false;
    const std::int64_t length = text.length();
    m_connection->sendText(text);
    if (!life.ended())
        recordWrite(length);
}

void ProtocolTalker::sendDataSource(DataSource& data)
{
    const LifeWatch life = lifeWatch();
    if (!isConnectionOpen())
        throwAppException(AppException(kErrNotConnected, AppLanguage::lookup("NET_ERR_NOT_CONNECTED"), ""));
    m_responseDataReceived = false;
    const std::int64_t length = data.length();
    DataCollection* handedOver = std::exchange(m_handedOver, nullptr);
    if (handedOver == &data)
        m_connection->sendTakenData(*handedOver);
    else
        m_connection->sendData(data);
    if (!life.ended())
        recordWrite(length);
}

// --- Receiving ------------------------------------------------------------------------------

void ProtocolTalker::appendToResponse(const char* bytes, std::int64_t count)
{
    // Bytes a read put straight into the room behind the response are counted in, not copied.
    std::int64_t room = 0;
    if (count > 0 && bytes == reinterpret_cast<const char*>(m_currentResponse.memoryRoom(room)) &&
        count <= room) {
        m_currentResponse.appendInPlace(count);
        return;
    }
    const std::int64_t limit = responseCacheLimit();
    // Replies a protocol dropped from the front (HTTP's interim ones) still fill the memory: the
    // rest moves down before the memory would pass its limit, which only a spool file may.
    if (!m_currentResponse.hasFile() && m_currentResponse.getStartOffset() > 0 &&
        m_currentResponse.getStartOffset() + m_currentResponse.length() + count >= limit) {
        DataBuffer rest;
        static_cast<void>(m_currentResponse.moveMemoryTo(rest));
        m_currentResponse.takeFrom(rest);
    }
    if (!m_currentResponse.hasFile() && m_currentResponse.length() + count >= limit)
        openSpoolFile(m_currentResponse, "txt");
    else if (m_currentResponse.isEmpty())
        m_currentResponse.setCacheLimit(limit);
    m_currentResponse.appendBytes(bytes, count);
}

void ProtocolTalker::reserveResponse(std::int64_t bytes, std::int64_t awaitedEnd)
{
    if (!m_currentResponse.hasFile() && bytes < responseCacheLimit()) {
        m_currentResponse.reserveCache(bytes);
        m_responseReserved = true;
        m_responseAwaitedEnd = std::min(awaitedEnd, bytes);
    }
}

std::int64_t ProtocolTalker::awaitedResponseBytes()
{
    if (!m_responseReserved)
        return 0;
    return std::max<std::int64_t>(0, m_responseAwaitedEnd - m_currentResponse.length());
}

char* ProtocolTalker::directReadRoom(std::int64_t& room)
{
    room = 0;
    if (!m_responseReserved)
        return nullptr;
    return reinterpret_cast<char*>(m_currentResponse.memoryRoom(room));
}

void ProtocolTalker::freshResponseBuffer()
{
    m_currentResponse.setCacheLimit(responseCacheLimit());
    m_responseReserved = false;
    m_responseAwaitedEnd = 0;
}

void ProtocolTalker::handleData(const char* bytes, std::int32_t count)
{
    const LifeWatch life = lifeWatch();
    std::int64_t now = nowMillis();
    if (!m_responseDataReceived) {
        m_networkStat.serverProcessingDuration = static_cast<std::int32_t>(now - m_networkStat.mark);
        m_networkStat.mark = now;
    }
    m_responsePending = false;
    markDataReceived();
    if (count > 0)
        appendToResponse(bytes, count);
    handleReadProgress(m_currentResponse.length());
    if (life.ended())
        return;
    now = nowMillis();
    m_networkStat.readSize += count;
    m_networkStat.readCount += 1;
    m_networkStat.readDuration += static_cast<std::int32_t>(now - m_networkStat.mark);
    m_networkStat.mark = now;
    checkAndProcess(false);
}

void ProtocolTalker::checkAndProcess(bool atClose)
{
    const LifeWatch life = lifeWatch();
    // Each pass completes and processes one response; bytes left over after it are the start of
    // the next response, tested once the protocol has armed it (and so let go of the completed one).
    for (bool first = true;; first = false) {
        if (!completedPending()) {
            if (!first && m_currentResponse.isEmpty())
                return;
            m_networkStat.mark = nowMillis();
            const bool complete = atClose || isResponseComplete(m_currentResponse);
            const std::int64_t now = nowMillis();
            const auto spent = static_cast<std::int32_t>(now - m_networkStat.mark);
            m_networkStat.completionDurationMax = std::max(m_networkStat.completionDurationMax, spent);
            m_networkStat.completionDuration += spent;
            m_networkStat.mark = now;
            if (!complete)
                return;
            const std::int64_t length =
                m_completionChecker != nullptr ? m_completionChecker->completedLength() : -1;
            m_completedResponse.takeFrom(m_currentResponse);
            freshResponseBuffer();
            if (length >= 0 && length < m_completedResponse.length()) {
                const std::int64_t rest = m_completedResponse.length() - length;
                DataBuffer tail;
                tail.appendDLL(m_completedResponse, length, rest);
                m_completedResponse.setLength(length);
                appendToResponse(reinterpret_cast<const char*>(tail.data()), tail.length());
            }
        } else if (!first) {
            return;
        }
        // Bytes out with processData further up the stack are that call's to finish.
        if (!completedPending() || m_completedHeld)
            return;
        // The protocol gets a view of its own: arming the next response lets go of the talker's.
        // A spooled response is shared, never read into memory (a file download is large).
        if (m_completedResponse.hasFile()) {
            DataFileSource shared(m_completedResponse);
            processData(shared);
        } else {
            // The bytes themselves, not a copy: a message fetched whole is most of the response.
            DataBuffer bytes;
            // Without a file the memory always moves.
            static_cast<void>(m_completedResponse.moveMemoryTo(bytes));
            m_completedHeld = true;
            processData(bytes);
            if (life.ended())
                return;
            // Not armed again: the response stays the completed one (what the protocol left of it).
            if (m_completedHeld)
                m_completedResponse.takeFrom(bytes);
            m_completedHeld = false;
        }
        if (life.ended())
            return;
        atClose = false;
    }
}

bool ProtocolTalker::isResponseComplete(DataSource& data)
{
    return m_completionChecker == nullptr || m_completionChecker->isComplete(data);
}

void ProtocolTalker::processData(DataSource& response)
{
    const LifeWatch life = lifeWatch();
    m_processing = true;
    m_networkStat.mark = nowMillis();
    try {
        processStep(response);
    } catch (const CException& failure) {
        if (life.ended())
            return;
        m_processing = false;
        handleProcessingError(AppException(failure));
        return;
    }
    if (life.ended())
        return;
    m_processing = false;
    closeStatisticsStep();
}

void ProtocolTalker::processStep(DataSource& response)
{
    UString text;
    getResponseText(text, response);
    UString logText;
    responseLogText(logText, text, response);
    logLine(logText.toMultiByteSafe(kCodePageOwn), "R: ");
    UString status;
    getStatusWord(status, text);
    handleResponse(status, response);
}

void ProtocolTalker::getResponseText(UString& out, DataSource& response)
{
    const std::int64_t end = findInSource(response, "\r\n", 0, -1);
    out.assignFromSource(response, 0, end >= 0 ? end : response.length(), 0);
}

void ProtocolTalker::getStatusWord(UString& out, const UString& text)
{
    const std::int64_t space = text.indexOf(" ");
    if (space >= 1) {
        out.assignRange(text, 0, space);
        return;
    }
    const std::int64_t lineEnd = text.indexOf("\r\n");
    if (lineEnd >= 1) {
        out.assignRange(text, 0, lineEnd);
        return;
    }
    out = text;
}

void ProtocolTalker::getTransferSizeText(UString& out)
{
    byteSizeText(out, static_cast<double>(m_currentResponse.length()));
}

namespace {

bool patternMatches(const char* pattern, const UString& status)
{
    if (pattern == nullptr)
        return true;
    const std::string text(pattern);
    const char* statusBytes = status.toMultiByteSafe(kCodePageOwn);
    if (text.size() > 1 && text.back() == '*') {
        const std::string stem = text.substr(0, text.size() - 1);
        if (std::strncmp(statusBytes, stem.c_str(), stem.size()) == 0)
            return true;
    }
    if (text.empty() || *statusBytes == '\0')
        return false;
    const std::string haystack(statusBytes);
    const auto lower = [](std::string s) {
        for (char& c : s)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return s;
    };
    return lower(haystack).find(lower(text)) != std::string::npos;
}

} // namespace

void ProtocolTalker::handleResponse(const UString& status, DataSource& response)
{
    const LifeWatch life = lifeWatch();
    if (m_responseTable == nullptr || life.ended())
        return;
    UString context = "lastCommand=[";
    context += m_lastCommand;
    context += "]\nstatus=[";
    context += status;
    context += "]";
    for (const ResponseTableEntry* entry = m_responseTable;
         !(entry->pattern == nullptr && entry->kind == -1 && entry->reserved == 0); ++entry) {
        if (!patternMatches(entry->pattern, status))
            continue;
        const char* message = entry->messageKey;
        if (entry->pattern == nullptr && message == nullptr && m_errorTable != nullptr) {
            for (const ErrorTableEntry* error = m_errorTable;
                 error->pattern != nullptr || error->messageKey != nullptr; ++error) {
                if (error->pattern != nullptr && patternMatches(error->pattern, status) &&
                    error->pattern[0] != '\0') {
                    message = error->messageKey;
                    break;
                }
            }
        }
        switch (entry->kind) {
        case 0:
            if (m_step == 1)
                setStatus(AppLanguage::lookup("USER_CONNECTED"), false);
            if (life.ended())
                return;
            processResponse(m_step, status, response, false);
            return;
        case 1:
            handleInvalidResponse(status, response, context, message, true);
            return;
        case 2:
            handleInvalidResponse(status, response, context, message, false);
            if (!life.ended())
                processResponse(m_step, status, response, true);
            return;
        default:
            return;
        }
    }
    handleInvalidResponse(status, response, context, "PROT_UNEXPECTED_RESPONSE_ERR", true);
}

// --- Failure paths --------------------------------------------------------------------------

bool ProtocolTalker::fail(const UString& userText, const UString& detail)
{
    const LifeWatch life = lifeWatch();
    if (life.ended())
        return true;
    m_failed = true;
    if (reportFailure(userText, detail))
        return false;
    if (life.ended())
        return true;
    if (!isConnectionOpen())
        return true;
    abort();
    return false;
}

bool ProtocolTalker::reportFailure(const UString& userText, const UString& detail)
{
    const LifeWatch life = lifeWatch();
    if (life.ended())
        return false;
    reportStatus(userText);
    if (life.ended())
        return false;
    notifyStatusListener(detail.toMultiByteSafe(kCodePageOwn));
    return false;
}

void ProtocolTalker::abort()
{
    const LifeWatch life = lifeWatch();
    if (life.ended())
        return;
    m_failed = true;
    const AppException aborted(kErrAborted, UString(), "");
    if (!m_processing) {
        handleProcessingError(aborted);
        if (life.ended())
            throwAppException(aborted);
    }
    throwAppException(aborted);
}

void ProtocolTalker::handleProcessingError(const AppException& error)
{
    const LifeWatch life = lifeWatch();
    if (life.ended())
        return;
    if (m_statusListener != nullptr) {
        UString text = AppLanguage::lookup("ERROR_PROCESSING_PROTOCOL_DATA", true);
        text += ". Step=";
        text += m_step;
        reportErrorWithDetail(text, error);
        if (life.ended())
            return;
    }
    if (m_connection != nullptr)
        closeConnection();
}

// --- Statistics -----------------------------------------------------------------------------

void ProtocolTalker::closeStatisticsStep()
{
    if (m_networkStat.close(nowMillis()))
        reportNetworkStat(m_networkStat);
}

void ProtocolTalker::setStatisticsStep(std::int32_t step)
{
    if (step > 1)
        closeStatisticsStep();
    m_networkStat.begin(step, nowMillis());
}

void ProtocolTalker::handleWriteProgress(std::int64_t written, std::int64_t total)
{
    const std::int64_t now = nowMillis();
    m_networkStat.writeDurationMillis = static_cast<std::int32_t>(now - m_networkStat.mark);
    if (written == total)
        m_networkStat.mark = now;
}

} // namespace pelrano
