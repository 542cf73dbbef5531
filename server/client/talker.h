#pragma once

#include <cstdint>

#include "core/text/core_class.h"
#include "net/sockets/client_connection.h"

namespace pelrano {

class AppException;
class ConnectionResponseManager;
class DataSource;
class Logger;
class UString;

// The transport of one client exchange: it hands the manager what the connection reports
// (bytes, write progress, connection, errors, close) and sends the manager's answers. The
// manager owns it; it points back without owning.
//
// Whatever it calls on the manager may end the manager (a cancel at a progress report, a close
// that resets it), which deletes the talker and its connection: it watches its connection's life
// across such a call and touches nothing of itself once that has ended.
// Main thread.
class Talker : public CoreClass {
public:
    explicit Talker(ConnectionResponseManager& owner) : m_owner(owner) {}
    ~Talker() override = default;
    Talker(const Talker&) = delete;
    Talker& operator=(const Talker&) = delete;

    // The manager's failure handling; its answer is dropped.
    virtual void handleException(const AppException& error);
    // The manager's reset (which ends it).
    virtual void connectionClosed();
    // Hands the bytes to the manager and sends its answers in order; a send that fails is
    // handled as a failure and closes. No answer after a whole envelope closes the connection;
    // an incomplete frame or a failure without an answer leaves it open.
    virtual void dataReceived(const char* bytes, std::int32_t length);
    virtual void connected();
    // Bytes of the current write handed to the socket so far, and its total (64-bit: a write
    // may pass 2 GiB).
    virtual void writeProgress(std::int64_t written, std::int64_t total);

    virtual void send(DataSource& data) = 0;
    virtual void close() = 0;
    virtual bool isConnected() const = 0;
    virtual void connect(const UString& host, std::uint16_t port) = 0;
    virtual void setTimeout(std::int32_t seconds) = 0;
    virtual void setLogger(Logger* logger) = 0;
    virtual Logger* getLogger() const = 0;

protected:
    // The life of the talker's connection, which ends when the talker goes.
    virtual LifeWatch connectionLife() const = 0;
    ConnectionResponseManager& owner() { return m_owner; }

private:
    ConnectionResponseManager& m_owner;
};

class TalkerTCP;

// The TCP connection of a TalkerTCP: its events go to the talker (the trace line and read
// callback of the base are not used); an error reaches the talker before the base closes the
// connection, and a close reaches it after the socket is closed.
class TCPTalkerConnection : public ClientConnection {
public:
    TCPTalkerConnection(EventLoop& loop, TalkerTCP& talker) : ClientConnection(loop), m_talker(&talker) {}
    ~TCPTalkerConnection() override;

    void handleWriteProgress(std::int64_t written, std::int64_t total) override;
    void close() override;
    void handleBytesRead(const char* data, std::int32_t length) override;
    void handleError(const AppException& error) override;
    void handleConnected() override;

private:
    TalkerTCP* m_talker;
};

// The TCP transport: one outgoing connection, held as a member and closed with the talker.
class TalkerTCP : public Talker {
public:
    TalkerTCP(ConnectionResponseManager& owner, EventLoop& loop) : Talker(owner), m_connection(loop, *this) {}
    ~TalkerTCP() override = default;

    void send(DataSource& data) override { m_connection.sendData(data); }
    void close() override { m_connection.close(); }
    bool isConnected() const override { return m_connection.isConnected(); }
    // Connects without TLS; the host in its own code page.
    void connect(const UString& host, std::uint16_t port) override;
    void setTimeout(std::int32_t seconds) override { m_connection.setTimeout(seconds); }
    void setLogger(Logger* logger) override { m_connection.setLogger(logger); }
    Logger* getLogger() const override { return m_connection.getLogger(); }

protected:
    LifeWatch connectionLife() const override { return m_connection.lifeWatch(); }

private:
    TCPTalkerConnection m_connection;
};

} // namespace pelrano
