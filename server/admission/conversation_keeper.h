#pragma once

#include "net/sockets/tcpip_server.h"

namespace pelrano {

// Keeps the conversations of listeners that have gone (a port change, a restart of the
// server) until each closes by itself: it never listens and accepts nothing. Made once by
// start-up beside the request services; the conversations it holds end with it. Main thread.
class ConversationKeeper : public TCPIPServer {
public:
    ConversationKeeper(EventLoop& loop, Logger* logger);

    std::unique_ptr<TCPConnectionImpl> createConnection() override { return nullptr; }
};

} // namespace pelrano
