#pragma once

#include <cstdint>

#include "net/sockets/tcp_connection_impl.h"
#include "server/request_manager.h"

namespace pelrano {

// The server's end of one TCP connection from an app. It owns the conversation's request
// manager: on opening it sends the manager's hello reply, it hands every chunk it reads to the
// manager and sends whatever reply frames come back (also those that come later, after a
// printer authorisation), and when it closes it resets the manager, which completes the
// conversation's print batch. Refusals and failures of a request are answered by the manager
// with an error reply; the connection stays open for the next frame.
//
// A connection made beyond the listener's limit (accepted clear) serves nothing: it answers at
// once with the error reply "SERVER_BUSY" instead of the hello and closes once that is sent.
//
// Idle connections close after the inactivity time-out (60 s, on the connection's clock).
// Ownership: the listener that accepted it owns it and deletes it when it closes. Main thread.
class RequestConnection : public TCPConnectionImpl {
public:
    RequestConnection(EventLoop& loop, RequestServices& services, Logger* logger, bool accepted);
    ~RequestConnection() override;

    // Takes the socket, then queues the hello (or the busy reply).
    void handleNewServerConnection(int fd) override;
    void handleBytesRead(const char* data, std::int32_t length) override;
    // Completes the batch, then closes (the listener may delete the connection in this call).
    void close() override;

    RequestManager& manager() { return m_manager; }
    bool accepted() const { return m_accepted; }

private:
    void sendFrame(DataSource& frame);

    RequestManager m_manager;
    bool m_accepted;
    bool m_managerReset = false;
};

} // namespace pelrano
