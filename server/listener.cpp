#include "server/listener.h"

#include <cstring>

#include "core/errors/c_exception.h"
#include "core/lists/key_value_list.h"
#include "core/system/machine_identifier.h"
#include "server/conversation_keeper.h"
#include "server/request_connection.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

std::int32_t acceptLimit(std::int32_t connectionLimit)
{
    return connectionLimit < 0 ? -1 : connectionLimit + Listener::kBusyAllowance;
}

} // namespace

Listener::Listener(EventLoop& loop, Logger* logger, RequestServices& services, const char* serviceType)
    : TCPIPServer(loop, logger, acceptLimit(services.settings.serverLimits.connections), serviceType),
      m_services(services), m_requestLimit(services.settings.serverLimits.connections)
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
    if (!machineIdentifier(machineId))
        machineId.clear();
    return serviceId(machineId, installTime);
}

void Listener::startListen(std::uint16_t port)
{
    m_port = port;
    startListening(port);
}

std::unique_ptr<TCPConnectionImpl> Listener::createConnection()
{
    const bool accepted = m_requestLimit < 0 || connectionCount() < m_requestLimit;
    auto connection = std::make_unique<RequestConnection>(
        loop(), m_services, getLogger(), accepted, [this](const UString& peerAddress) {
            // The asking connection is listed (and counted) already.
            return peerConversations(peerAddress) <= m_services.settings.serverLimits.connectionsPerPeer;
        });
    if (m_connectionClock != nullptr)
        connection->setClock(*m_connectionClock);
    return connection;
}

std::int32_t Listener::peerConversations(const UString& peerAddress) const
{
    if (peerAddress.isEmpty())
        return 0;
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < connectionCount(); ++i) {
        const auto* conversation = dynamic_cast<const RequestConnection*>(connectionAt(i));
        if (conversation != nullptr && conversation->accepted() && conversation->getHostName() == peerAddress)
            ++count;
    }
    return count;
}

void Listener::closeAfterError(const AppException& error)
{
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
