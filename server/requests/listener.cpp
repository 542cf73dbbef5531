/*
 * Admission runs in two steps: handleNewServerConnection first tries to free a slot, then
 * createConnection compares the tally with the limit and fixes whether the new conversation is
 * served or told it is busy. Room must therefore be made before the base class takes the socket.
 * The tally, the serving turns and the answer memory are held by shared pointers because
 * conversations handed to the keeper go on using them after the listener is gone.
 */
#include "server/requests/listener.h"

#include <cstring>
#include <optional>

#include "core/errors/c_exception.h"
#include "core/lists/key_value_list.h"
#include "core/system/machine_identifier.h"
#include "core/text/code_page.h"
#include "server/admission/conversation_keeper.h"
#include "server/requests/request_connection.h"
#include "server/requests/serving_turns.h"
#include "settings/accounts/source_group.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

std::int32_t acceptLimit(std::int32_t connectionLimit)
{
    // A limit of 100 lets 116 sockets in, the last 16 just to be told the server is busy. A
    // negative limit stays -1, since adding the allowance would turn "no limit" into 15.
    return connectionLimit < 0 ? -1 : connectionLimit + Listener::kBusyAllowance;
}

} // namespace

Listener::Listener(EventLoop& loop, Logger* logger, RequestServices& services, const char* serviceType)
    : TCPIPServer(loop, logger, acceptLimit(services.settings.serverLimits.connections), serviceType),
      m_services(services), m_requestLimit(services.settings.serverLimits.connections),
      m_turns(std::make_shared<ServingTurns>(loop))
{
    setLogger(logger);
    if (serviceType == nullptr || *serviceType == '\0')
        return;
    setServiceType(serviceType);
    setServiceName(services.settings.getServerName());
    KeyValueList txt;
    if (std::strcmp(serviceType, kServiceType) == 0) {
        txt.put("plid", serviceIdOfThisMachine(services.settings.installTime));
        txt.put("model", "pel");
    }
    setTXTRecord(txt);
}

Listener::~Listener()
{
    if (m_services.conversations != nullptr)
        handOverConnections(*m_services.conversations);
}

UString Listener::serviceId(const UString& machineId, double installTime)
{
    UString identity;
    // The exact text is hashed: without a machine identifier, an install time of 1234.5 gives
    // "1234.5mobsdulaz". Changing the format, the order or the salt changes the "plid" that is
    // announced.
    if (!machineId.isEmpty())
        identity = machineId;
    else
        identity.appendDouble(installTime, 1);
    identity += "mobsdulaz";
    UString id;
    identity.md5Hex(id);
    return id;
}

UString Listener::serviceIdOfThisMachine(double installTime)
{
    UString machineId;
    // Clearing the text makes serviceId fall back to the install time, whatever the failed call
    // left in it.
    if (!machineIdentifier(machineId))
        machineId.clear();
    return serviceId(machineId, installTime);
}

void Listener::startListen(std::uint16_t port)
{
    // Kept because closeAfterError listens again on it. Port 0 is kept as 0, so a restart asks the
    // system for a port afresh.
    m_port = port;
    startListening(port);
}

std::unique_ptr<TCPConnectionImpl> Listener::createConnection()
{
    // With a limit of 10, a newcomer is served while 9 are open and told the server is busy at 10.
    const bool accepted = m_requestLimit < 0 || acceptedConversations() < m_requestLimit;
    auto connection = std::make_unique<RequestConnection>(loop(), m_services, getLogger(), accepted, m_tally);
    connection->setServingTurns(m_turns);
    connection->setAnswerMemory(m_answerMemory);
    if (m_connectionClock != nullptr)
        connection->setClock(*m_connectionClock);
    return connection;
}

void Listener::handleNewServerConnection(int fd)
{
    const std::int32_t share = m_services.settings.serverLimits.connectionsPerPeer;
    // A lambda, not a stored result: closeDeparted can lower the tally between the two checks
    // below.
    const auto full = [this] { return m_requestLimit >= 0 && acceptedConversations() >= m_requestLimit; };
    const UString peerAddress = peerAddressOf(fd);
    const std::string group =
        peerAddress.isEmpty() ? std::string() : peerAddressGroup(peerAddress.toMultiByte(kCodePageUTF8));
    const auto networkFull = [&] {
        return m_requestLimit >= 0 && !group.empty() && m_tally->inNetwork(group) >= networkShare();
    };
    // An app that closed its conversations and comes back at once is not refused for the slots
    // they hold until the loop reads their end.
    if (!group.empty() && (full() || networkFull() || m_tally->inGroup(group) >= share))
        closeDeparted(group);
    // An address already at its own share gets no room made: its newcomer is refused anyway, and
    // another conversation would be closed for nothing.
    if ((full() || networkFull()) && m_tally->inGroup(group) < share)
        makeRoomFor(group);
    TCPIPServer::handleNewServerConnection(fd);
}

std::int32_t Listener::networkShare() const
{
    return m_services.settings.serverLimits.connectionsNetworkShare();
}

void Listener::closeDeparted(const std::string& group)
{
    // A copy, because close() can delete the conversation and so change the tally's own list
    // during the walk.
    const std::vector<RequestConnection*> conversations = m_tally->conversationsOf(group);
    for (RequestConnection* conversation : conversations) {
        // The connection's owner (this listener, or the conversation keeper) deletes it in this call.
        if (conversation->peerHasLeft())
            conversation->close();
    }
}

std::int32_t Listener::acceptedConversations() const
{
    return m_tally->served();
}

RequestConnection* Listener::longestIdleFor(const std::string& group)
{
    RequestConnection* longest = nullptr;
    // Starting below zero lets a conversation idle for 0 seconds be chosen; among equals the first
    // one found stays.
    double longestIdle = -1;
    for (std::int32_t i = 0; i < connectionCount(); ++i) {
        auto* conversation = dynamic_cast<RequestConnection*>(connectionAt(i));
        if (conversation == nullptr || !conversation->accepted() || conversation->requestInFlight())
            continue;
        // An idle conversation of a lighter holder than the newcomer would be keeps its slot.
        if (!group.empty() && !conversation->peerGroup().empty() &&
            !m_tally->mayYieldTo(conversation->peerGroup(), group))
            continue;
        const double idle = conversation->idleSeconds();
        if (idle > longestIdle) {
            longest = conversation;
            longestIdle = idle;
        }
    }
    return longest;
}

bool Listener::makeRoomFor(const std::string& group)
{
    const bool full = m_requestLimit >= 0 && acceptedConversations() >= m_requestLimit;
    RequestConnection* yielding = nullptr;
    const char* why = " for a new one";
    if (!group.empty()) {
        // This can name a conversation while slots are still free, when the newcomer's network has
        // reached its share.
        yielding = m_tally->yieldingTo(group, networkShare(), full);
        if (yielding != nullptr)
            why = checkSourceGroup(yielding->peerGroup()) == checkSourceGroup(group)
                      ? " for a newcomer of its own network"
                      : " for a newcomer of a lighter share";
    }
    // The fallback needs every slot taken, so a network that is merely at its share does not cost
    // another network a conversation.
    if (yielding == nullptr && full)
        yielding = longestIdleFor(group);
    if (yielding == nullptr)
        return false;
    // The line is built and logged before close(), after which `yielding` may be deleted.
    UString line(yielding->requestInFlight() ? "Closing the slow connection of "
                                             : "Closing the idle connection of ");
    line += yielding->getHostName();
    line += why;
    log(line);
    // The connection's owner (this listener, or the conversation keeper) deletes it in this call.
    yielding->close();
    return true;
}

void Listener::closeAfterError(const AppException& error)
{
    // Taken before close(), which can end this listener; m_port may be read for the restart only
    // if it still lives.
    const LifeWatch life = lifeWatch();
    if (!isListening()) {
        TCPIPServer::closeAfterError(error);
        return;
    }
    logException("Listener error", error);
    close();
    if (life.ended())
        return;
    startListen(m_port);
}

} // namespace pelrano
