#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/sockets/tcpip_server.h"
#include "server/requests/conversation_tally.h"
#include "server/requests/request_manager.h"
#include "settings/admin/server_limits.h"

namespace pelrano {

class ConnectionClock;
class RequestConnection;
class ServingTurns;

// The print server's listening connection for the apps: it listens on the configured port,
// announces the service by DNS-SD and makes one RequestConnection per accepted socket.
//
// Announcement: the service type given (the program's is kServiceType), the server's name from
// the settings as the service name and, for kServiceType only, the TXT entries "plid" (the
// service id) and "model" ("pel"), in this order. Without a type nothing is announced.
//
// Connections: up to the settings' limit of conversations at once (ServerLimits::connections,
// read when the listener is made; negative: none); the next kBusyAllowance peers are told
// "SERVER_BUSY" and closed; peers beyond those are closed unanswered. The listener owns its
// connections; when it is deleted they go to the services' conversation keeper and finish
// there (without one they end with it). One peer address has at most the settings'
// connectionsPerPeer conversations (each address by itself, IPv4 and IPv6 alike,
// peerAddressGroup); a connection beyond that is told "SERVER_BUSY" and closed. One network (an
// IPv6 /64, an IPv4 address by itself) holds at most connectionsNetworkShare of the slots, so
// other networks always have room: a newcomer of a network that holds its share takes the slot
// of its own network's conversation that moved least lately (ConversationTally::yieldingTo).
// When every slot is taken, a newcomer of a network under its share takes the slot of the
// network holding most, as long as that holds more than the newcomer's would after taking (by
// the FairShares rule): of that network the conversation that moved least lately goes (idle,
// trickling or only sending the dropped rest of a refused frame alike; never by its address),
// so that a conversation moving at least as much, a live upload, outlasts any number of
// trickles, and one device with many addresses of its /64 cannot keep the other apps from
// their greeting. When no network yields, the conversation idle the longest that is neither
// inside a frame nor waiting for a held answer goes, unless it is of a lighter network than
// the newcomer's would be.
//
// The passes over the conversations' pipelined backlogs take turns of one ServingTurns, which the
// listener shares with its conversations: its accepts and its new conversations' greetings and
// first requests come between the rounds.
//
// A listening listener counts as connected, so an error of its socket closes it and listens
// again on its port. Failures of startListen reach the caller (kErrBindingSocket the port cannot
// be bound, kErrSystemCall socket or listen failed). Main thread.
class Listener : public TCPIPServer {
public:
    static constexpr const char* kServiceType = "_mervolantix._tcp";
    static constexpr std::int32_t kBusyAllowance = 16;

    // `serviceType` may be null. The services and the logger are not owned.
    Listener(EventLoop& loop, Logger* logger, RequestServices& services, const char* serviceType);
    // Hands the open conversations to the services' keeper.
    ~Listener() override;

    // Stores the port and listens (port 0: the system picks one, see listeningPort).
    void startListen(std::uint16_t port);
    // Makes room for a peer within its share when the slots are full, then accepts it.
    void handleNewServerConnection(int fd) override;
    std::unique_ptr<TCPConnectionImpl> createConnection() override;
    bool isConnected() const override { return isListening(); }
    void closeAfterError(const AppException& error) override;

    // The clock of the connections' inactivity time-out (tests step their own). Not owned.
    void setConnectionClock(ConnectionClock* clock) { m_connectionClock = clock; }

    // The service id: the lowercase MD5 hex of the identity text and the salt "mobsdulaz"; the
    // identity is the machine identifier, or without one the install time (absolute seconds)
    // with one decimal.
    static UString serviceId(const UString& machineId, double installTime);
    // serviceId of this machine and the settings' install time.
    static UString serviceIdOfThisMachine(double installTime);

private:
    // The conversations served (not told "SERVER_BUSY").
    std::int32_t acceptedConversations() const;
    // Closes a conversation so that a newcomer from the address `group` (empty: unknown) gets its
    // slot: first the one the FairShares rule picks (ConversationTally::yieldingTo), else when
    // every slot is taken the one idle the longest with no request under way of a network no
    // lighter than the newcomer's would be. False when none may go.
    bool makeRoomFor(const std::string& group);
    // What one network may hold of the slots (ServerLimits::connectionsNetworkShare).
    std::int32_t networkShare() const;
    RequestConnection* longestIdleFor(const std::string& group);
    // Closes the conversations of the address whose app has already left them
    // (RequestConnection::peerHasLeft).
    void closeDeparted(const std::string& group);

    RequestServices& m_services;
    std::int32_t m_requestLimit;
    std::uint16_t m_port = 0;
    ConnectionClock* m_connectionClock = nullptr;
    // Kept by the conversations themselves, so admitting one costs the same however many are
    // open.
    std::shared_ptr<ConversationTally> m_tally = std::make_shared<ConversationTally>();
    // The turns of the conversations' backlogs, shared with them (they may outlive the listener).
    std::shared_ptr<ServingTurns> m_turns;
    // The memory of the conversations' answers waiting for the network, which they hold to their
    // network's ServerLimits::answerMemoryBytesPerNetwork; shared with them. Only its counts are
    // read: its bounds are those of the frame memory it is part of.
    std::shared_ptr<ArrivingBytes> m_answerMemory = std::make_shared<ArrivingBytes>(
        &ServerLimits::frameMemoryBytes, &ServerLimits::frameMemoryBytesPerPeer,
        &ServerLimits::frameMemoryNetworkShare);
};

} // namespace pelrano
