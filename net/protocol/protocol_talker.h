#pragma once

#include <cstdint>
#include <memory>

#include "core/bytes/data_file_source.h"
#include "core/text/core_class.h"
#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "net/protocol/completion_checkers.h"
#include "net/protocol/protocol_talker_network_stat.h"

namespace pelrano {

class AppException;
class ConnectionClock;
class DataBuffer;
class DataCollection;
class DataSource;
class Logger;
class StringList;
class TCPConnection;

// One expected answer of a step: what the status word is compared with (null: every status),
// what a match means (0 success, 1 fatal error, 2 error the protocol still processes; other
// kinds match and do nothing) and the translation key of the user message of an error answer.
// A table ends at the entry {null, -1, 0, null} (kResponseTableEnd), which is no catch-all.
struct ResponseTableEntry {
    const char* pattern;
    std::int16_t kind;
    std::int16_t reserved;
    const char* messageKey;
};
inline constexpr ResponseTableEntry kResponseTableEnd{nullptr, -1, 0, nullptr};

// A protocol-wide message for error answers whose status holds the pattern. Ends at {null, null}.
struct ErrorTableEntry {
    const char* pattern;
    const char* messageKey;
};

// The first 2000 and last 2000 bytes of the data (with "\n[...]\n" between when it is longer
// than 2000), then "\n[len=<n>]".
void appendResponseDump(UString& out, DataSource& data);

// The engine of every request-and-response conversation over one TCP connection, client side
// and server side. It sends a request (a command line, a data block or request data), arms the
// expectation of the next response (step number, table of expected answers, completion checker),
// collects the bytes the connection delivers until the checker says the response is whole, and
// then matches the response's status word against the table and dispatches it: processResponse
// for an expected answer, the invalid-response path for an error answer, both for an error the
// protocol wants to see. It logs every line sent and received (secrets masked as "****", control
// characters escaped), reports status and failures to its status listener and times each exchange.
//
// A protocol derives from it and gives processResponse, protocolName and its tables. Step 1 is
// by convention the server's greeting, step 2 the log-out.
//
// Responses: collected in a file-backed buffer (500000 bytes in memory, the rest in a spool
// file). Bytes that arrive after a complete response stay in the collecting buffer as the start
// of the next response; arming the next expectation keeps them, and they are tested against the
// new checker at once (pipelined answers are not lost). A response whose checker waits for the
// connection's end (an HTTP body that runs to close) is completed and processed when it closes.
// A complete response in memory is handed to processResponse as the collecting buffer's own
// block (never copied); a protocol that made room for a large response (reserveResponse) has
// the connection read straight into that room.
//
// Failures: a fatal answer goes to handleInvalidResponse and fail; abort() ends a conversation
// by throwing AppException -1, which is reported nowhere and closes the connection. Writing
// without an open connection raises AppException kErrNotConnected "NET_ERR_NOT_CONNECTED".
//
// Ownership and lifetime: the talker owns its connection and its checker chain; it owns neither
// the status listener nor the tables (constant data that must outlive it). It may be destroyed
// from inside its own callbacks: every path here takes lifeWatch() before calling out (a
// listener, a failure report, a protocol hook) and asks it afterwards, before it touches the
// talker again. The life ends as the first step of the talker's destruction, so calls made while
// it closes its connection see it ended.
//
// Thread: the loop thread of its connection; nothing is locked.
class ProtocolTalker : public CoreClass {
public:
    static constexpr std::int64_t kResponseCacheLimit = 500000;
    static constexpr std::int32_t kDefaultTimeout = 90;
    static constexpr std::int64_t kPreviewLength = 2000;
    static constexpr std::int64_t kShortPreviewLength = 100;
    static constexpr std::int64_t kDumpPart = 2000;
    static constexpr std::int64_t kWholeGreetingLimit = 1000;

    // The listener receives log lines, status texts and failure details (not owned, may be null).
    ProtocolTalker(Logger* statusListener, const ErrorTableEntry* errorTable);
    ~ProtocolTalker() override;
    ProtocolTalker(const ProtocolTalker&) = delete;
    ProtocolTalker& operator=(const ProtocolTalker&) = delete;

    virtual Logger* getStatusListener() { return m_statusListener; }
    // A watch of this talker's life: ended once its destruction has begun.
    LifeWatch lifeWatch() const { return m_life.watch(); }
    // Statistics (see ProtocolTalkerNetworkStat).
    virtual void setStatisticsStep(std::int32_t step);
    virtual void reportNetworkStat(ProtocolTalkerNetworkStat&) {}

    // Connection. setConnection deletes the present one and takes the new one (owned).
    virtual void setConnection(std::unique_ptr<TCPConnection> connection);
    // The same for a connection someone else owns (a server's listed child); it tells the talker
    // connectionDeleted when it goes.
    void attachConnection(TCPConnection* connection);
    virtual void setTimeout(std::int32_t seconds);
    virtual std::int32_t getTimeout() const { return m_timeout; }
    virtual bool isConnected() const { return m_connected; }
    virtual bool hasTraffic() const { return m_connected && (m_responseDataReceived || m_writeCompleted); }
    virtual bool hasResponseData() const { return m_connected && m_responseDataReceived; }
    virtual void clearBuffers();
    // Drops the bytes received after the complete response (the start of the next one); returns
    // how many. The connection asks for it when it turns to TLS.
    std::int64_t dropUnprocessed();

    // Receiving and dispatch.
    virtual void handleData(const char* bytes, std::int32_t count);
    virtual void processData(DataSource& response);
    virtual void handleProcessingError(const AppException& error);
    virtual void processStep(DataSource& response);
    virtual bool isResponseComplete(DataSource& data);
    virtual DataFileSource& getResponseBuffer() { return m_currentResponse; }
    // The memory behind the response being collected where the connection may read the next
    // bytes straight in (handleData then counts them in without copying), once the protocol has
    // made room for a large response (reserveResponse); room := its size. Null otherwise.
    char* directReadRoom(std::int64_t& room);
    // Bytes of the response surely still to come (up to the end reserveResponse was told of); 0
    // once they came or without a room.
    std::int64_t awaitedResponseBytes();
    virtual void getTransferSizeText(UString& out);
    // The text before the first space (at index 1 or later), else before the first CR LF, else all.
    virtual void getStatusWord(UString& out, const UString& text);
    // The response before its first CR LF (all of it without one), decoded.
    virtual void getResponseText(UString& out, DataSource& response);

    // Connection events (from a ProtocolConnection or ProtocolServerConnection).
    virtual void handleError(const AppException&) {}
    virtual void handleConnectionClosed();
    virtual void handleConnected();
    virtual void handleWriteComplete() { m_writeCompleted = true; }
    virtual void markDataReceived() { m_responseDataReceived = true; }
    virtual void connectionDeleted(TCPConnection* connection);
    // Every timer tick of a server-side connection (ProtocolServerConnection); nothing here.
    virtual void handleTimerTick() {}
    // A socket error on the connection: the "ERROR_IN_TCP" (connected) or "ERROR_CONNECTING"
    // status (not as an error), the pending response forgotten (so the close that follows is not
    // a drop), then handleError.
    void connectionFailed(bool wasConnected, const AppException& error);
    virtual bool awaitingResponse() const { return m_responsePending && m_connected; }
    virtual bool hasConnection() const { return m_connection != nullptr; }
    virtual bool isConnectionOpen() const;
    virtual bool isAborted() const { return m_failed; }
    // Closes an open connection without its close counting as a dropped one.
    virtual void closeConnection();

    // Arming the next response.
    virtual void setCompletionChecker(std::unique_ptr<DataCompletionChecker> checker);
    virtual void setExpectedResponse(const ResponseTableEntry* table, std::int32_t step);
    // The table and step alone, without starting the statistics of a new step.
    void setExpectedTable(const ResponseTableEntry* table, std::int32_t step)
    {
        m_responseTable = table;
        m_step = step;
    }
    // Table, step and checker (null: a SingleLineCompletionChecker); empties the buffers.
    virtual void expectResponse(std::int32_t step, const ResponseTableEntry* table,
                                std::unique_ptr<DataCompletionChecker> checker);

    // Sending. Each raises kErrNotConnected when there is no open connection (after arming and
    // logging).
    virtual void sendRequestData(DataSource& data, std::int32_t step, const ResponseTableEntry* table,
                                 std::unique_ptr<DataCompletionChecker> checker);
    // Sends command + argument + CR LF; the log and lastCommand show every text of `secrets`
    // as "****".
    virtual void sendCommand(const char* command, const char* argument, std::int32_t step,
                             const ResponseTableEntry* table, std::unique_ptr<DataCompletionChecker> checker,
                             const StringList* secrets);
    virtual void sendData(DataSource& data, std::int32_t step, const ResponseTableEntry* table,
                          std::unique_ptr<DataCompletionChecker> checker, const StringList* secrets);
    virtual void logSentData(DataSource& data, const StringList* secrets);
    virtual void sendBytes(const char* text);
    virtual void sendText(const UString& text);
    virtual void sendDataSource(DataSource& data);
    // Marks the talker failed and throws AppException -1 (after handleProcessingError when not
    // inside processData). Does nothing for a destroyed talker.
    virtual void abort();

    // Status, logs and reports.
    virtual void setStatusText(const char* text, bool isError);
    virtual void setStatus(const UString& text, bool isError);
    // The first kPreviewLength bytes as text; of a collection only those its leading memory
    // parts hold (a file part is not read for a log line).
    virtual void dataPreviewText(UString& out, DataSource& data);
    virtual void responseLogText(UString& out, const UString& text, DataSource& response);
    // prefix + text (control characters escaped) + CR LF + "Step=" + step.
    virtual void logLine(const char* text, const char* prefix);
    virtual void logText(const char* text);
    virtual void log(const UString& text);
    virtual void logTimed(const UString& text, std::int32_t flag);
    virtual void reportStatus(const UString& text);
    virtual void reportErrorText(const UString& text, const AppException& error);
    virtual void reportErrorWithDetail(const UString& text, const AppException& error);
    virtual void notifyStatusListener(const char* text);
    virtual void handleResponse(const UString& status, DataSource& response);
    virtual void cleanErrorLine(UString&) {}
    virtual void pickErrorLine(UString& out, const UString& text);
    virtual void handleInvalidResponse(const UString& status, DataSource& response, const UString& context,
                                       const char* messageKey, bool fatal);
    // Returns true when the failure was dealt with (the talker then does not abort).
    virtual bool reportFailure(const UString& userText, const UString& detail);
    virtual void failWithResponse(const UString& userText, DataSource& response);
    // Marks the talker failed and reports; unless a subclass dealt with it, aborts while the
    // connection is open (which throws). True when the talker is gone or was not connected.
    virtual bool fail(const UString& userText, const UString& detail);

    virtual void processResponse(std::int32_t step, const UString& status, DataSource& response,
                                 bool failed) = 0;
    virtual const char* protocolName() = 0;
    virtual void handleWriteProgress(std::int64_t written, std::int64_t total);
    virtual void handleReadProgress(std::int64_t) {}

    // The clock of statistics and log times (not owned; must outlive the talker).
    void setClock(ConnectionClock& clock);
    std::int32_t getStep() const { return m_step; }
    const UString& getLastCommand() const { return m_lastCommand; }
    void setLastCommand(const UString& text) { m_lastCommand = text; }
    TCPConnection* getConnection() const { return m_connection; }
    const ProtocolTalkerNetworkStat& networkStat() const { return m_networkStat; }
    void setConnected(bool on) { m_connected = on; }
    void setResponsePending(bool on) { m_responsePending = on; }
    DataCompletionChecker* getCompletionChecker() const { return m_completionChecker.get(); }

protected:
    // Tests the collected bytes and processes a whole response.
    void checkAndProcess(bool atClose);
    // The caller gives `data` up: the next sendDataSource of exactly this collection moves its
    // parts into the connection's write queue (TCPConnection::sendTakenData) instead of copying
    // them, and leaves it empty. The mark holds for that one send; dropHandOver clears it (for a
    // send that failed before it got there).
    void handOverNextSend(DataCollection& data) { m_handedOver = &data; }
    void dropHandOver() { m_handedOver = nullptr; }
    std::int64_t nowMillis() const;
    void closeStatisticsStep();
    // Appends to the collecting buffer, which moves to a spool file past responseCacheLimit().
    void appendToResponse(const char* bytes, std::int64_t count);
    // How many bytes of a response are collected in memory before it moves to a spool file. A
    // protocol that reads a large response into memory anyway (its bounds checked by its
    // completion checker) raises it, saving the file's write and read back.
    virtual std::int64_t responseCacheLimit() const { return kResponseCacheLimit; }
    // Makes room for a response of `bytes` bytes in memory when it stays under that limit (a
    // length the protocol has read in the response itself); the connection then reads into it.
    // `awaitedEnd`: the length the response will surely reach before the server waits for us
    // (the end of an announced literal), 0 when not known; it lets the socket wake the loop
    // less often while the bytes stream in.
    void reserveResponse(std::int64_t bytes, std::int64_t awaitedEnd = 0);

private:
    // Every occurrence of each non-empty secret becomes "****" (case-sensitive, in list order);
    // the text keeps its encoding tag.
    static void maskSecrets(UString& text, const StringList* secrets);
    void recordWrite(std::int64_t size);
    void freshResponseBuffer();
    void dropConnection();
    // A completed response waits for the protocol to arm the next one (its bytes may be out with
    // the protocol meanwhile).
    bool completedPending() { return m_completedHeld || !m_completedResponse.isEmpty(); }

    ProtocolTalkerNetworkStat m_networkStat;
    LifeToken m_life;
    Logger* m_statusListener;
    bool m_connected = false;
    bool m_failed = false;
    double m_connectTime = 0;
    bool m_responseDataReceived = false;
    bool m_writeCompleted = false;
    bool m_processing = false;
    std::int32_t m_step = 0;
    const ResponseTableEntry* m_responseTable = nullptr;
    std::unique_ptr<DataCompletionChecker> m_completionChecker;
    DataFileSource m_currentResponse;
    DataFileSource m_completedResponse;
    // The completed response's bytes are with processData and the next response is not armed.
    bool m_completedHeld = false;
    // The protocol made room for the response being collected (reads may go straight into it).
    bool m_responseReserved = false;
    std::int64_t m_responseAwaitedEnd = 0;
    double m_startTime = 0;
    const ErrorTableEntry* m_errorTable;
    TCPConnection* m_connection = nullptr;
    std::unique_ptr<TCPConnection> m_ownedConnection;
    std::int32_t m_timeout = kDefaultTimeout;
    UString m_lastCommand;
    bool m_responsePending = false;
    ConnectionClock* m_clock;
    DataCollection* m_handedOver = nullptr;
};

} // namespace pelrano
