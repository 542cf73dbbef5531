#include "server/client/talker.h"

#include <string>

#include "core/text/app_exception.h"
#include "server/client/connection_response_manager.h"

namespace pelrano {

void Talker::handleException(const AppException& error)
{
    m_owner.processException(error);
}

void Talker::connectionClosed()
{
    m_owner.reset();
}

void Talker::dataReceived(const char* bytes, std::int32_t length)
{
    const LifeWatch life = connectionLife();
    bool finished = false;
    std::vector<std::unique_ptr<DataSource>> answers = m_owner.receiveAllData(bytes, length, finished);
    if (life.ended())
        return;
    std::erase(answers, nullptr);
    for (auto& answer : answers) {
        try {
            send(*answer);
        } catch (const CException& failure) {
            const AppException error(failure);
            handleException(error);
            if (life.alive())
                close();
            return;
        }
        if (life.ended())
            return;
    }
    if (answers.empty() && finished)
        close();
}

void Talker::connected()
{
    m_owner.connected();
}

void Talker::writeProgress(std::int64_t written, std::int64_t total)
{
    m_owner.sendProgress(written, total);
}

TCPTalkerConnection::~TCPTalkerConnection()
{
    beginDestruction();
    m_talker = nullptr;
}

void TCPTalkerConnection::handleWriteProgress(std::int64_t written, std::int64_t total)
{
    ClientConnection::handleWriteProgress(written, total);
    if (m_talker != nullptr)
        m_talker->writeProgress(written, total);
}

void TCPTalkerConnection::close()
{
    const LifeWatch life = lifeWatch();
    ClientConnection::close();
    if (m_talker != nullptr && life.alive())
        m_talker->connectionClosed();
}

void TCPTalkerConnection::handleBytesRead(const char* data, std::int32_t length)
{
    if (m_talker != nullptr)
        m_talker->dataReceived(data, length);
}

void TCPTalkerConnection::handleError(const AppException& error)
{
    const LifeWatch life = lifeWatch();
    if (m_talker != nullptr)
        m_talker->handleException(error);
    if (life.alive())
        ClientConnection::handleError(error);
}

void TCPTalkerConnection::handleConnected()
{
    const LifeWatch life = lifeWatch();
    ClientConnection::handleConnected();
    if (m_talker != nullptr && life.alive())
        m_talker->connected();
}

void TalkerTCP::connect(const UString& host, std::uint16_t port)
{
    const std::string text(host.text8());
    m_connection.connectToHost(text.c_str(), port, false);
}

} // namespace pelrano
