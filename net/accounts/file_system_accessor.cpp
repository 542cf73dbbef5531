#include "net/accounts/file_system_accessor.h"

#include <map>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/files/http_client_protocol.h"
#include "net/files/webdav_protocol.h"
#include "net/protocol/file_system_jobs.h"
#include "settings/network_server.h"

namespace pelrano {
namespace {

struct AccountNeeds {
    bool userName;
    bool password;
    bool address;
};

// What checkSettings asks of a kind; kinds not listed need all three.
AccountNeeds accountNeeds(std::uint8_t kind)
{
    switch (kind) {
    case 2:
    case 3:
    case 7:
    case 14:
        return {false, false, true};
    case 8:
    case 23:
    case 30:
    case 35:
    case 37:
        return {false, false, false};
    case 13:
    case 36:
        return {true, false, false};
    case 40:
        return {true, true, false};
    default:
        return {true, true, true};
    }
}

// The ICS flag of a WebDAV server's connection.
constexpr std::uint32_t kICSFlag = 2;

std::map<std::uint8_t, FileSystemProtocolMaker>& registeredProtocolMakers()
{
    static std::map<std::uint8_t, FileSystemProtocolMaker> makers;
    return makers;
}

} // namespace

void registerFileSystemProtocolMaker(std::uint8_t kind, FileSystemProtocolMaker maker)
{
    if (maker)
        registeredProtocolMakers()[kind] = std::move(maker);
    else
        registeredProtocolMakers().erase(kind);
}

FileSystemAccessor::FileSystemAccessor(EventLoop& loop, NetworkServer& server,
                                       std::unique_ptr<NetworkServerStatusUI> statusUI)
    : ProtocolAccountManager(std::move(statusUI)), m_loop(loop), m_server(&server)
{
}

FileSystemAccessor::~FileSystemAccessor() = default;

bool FileSystemAccessor::checkSettings()
{
    const AccountNeeds needs = accountNeeds(m_server->getKind());
    const char* missing = nullptr;
    if (needs.userName && m_server->getUserName().isEmpty())
        missing = "USERNAME_REQUIRED";
    else if (needs.password && m_server->getToken().isEmpty())
        missing = "PASSWORD_REQUIRED";
    else if (needs.address && m_server->getAddress().isEmpty())
        missing = "INVALID_SERVER";
    if (missing == nullptr)
        return true;
    showError(AppLanguage::lookup(missing));
    return false;
}

bool FileSystemAccessor::runJob(std::unique_ptr<ProtocolJob> job)
{
    if (job == nullptr)
        return false;
    if (m_server->getKind() != kUncheckedKind &&
        (!checkSettings() || !prepare(m_server->getAddress(), *job, false)))
        return false;
    if (ProtocolJobManager* running = engine()) {
        if (running->getLastJob() != nullptr) {
            running->addJob(std::move(job));
            return true;
        }
        closeManager();
    }
    auto chain = std::make_unique<FileSystemLoginJob>(m_server->getUserName(), m_server->getToken());
    job->getLastJob(false)->setNext(std::make_unique<LogoutJob>());
    chain->setNext(std::move(job));
    createProtocol();
    engine()->setCurrentJob(std::move(chain));
    return true;
}

void FileSystemAccessor::createProtocol()
{
    std::unique_ptr<ProtocolJobManager> protocol;
    switch (m_server->getKind()) {
    case 4:
    case 5:
    case 12:
    case 24: {
        auto dav = std::make_unique<WebDAVProtocol>(m_loop, &logger(), m_server->getAddress(),
                                                    m_server->hasFlag(kICSFlag));
        dav->setListingLimit(m_listingLimit);
        dav->setDownloadLimit(m_downloadLimit);
        protocol = std::move(dav);
        break;
    }
    case 7: {
        auto pages = std::make_unique<HTTPClientProtocol>(m_loop, &logger(), m_server->getAddress());
        pages->setListingLimit(m_listingLimit);
        pages->setDownloadLimit(m_downloadLimit);
        protocol = std::move(pages);
        break;
    }
    default: {
        const auto maker = registeredProtocolMakers().find(m_server->getKind());
        if (maker == registeredProtocolMakers().end())
            throwAppException(AppException(kErrUnexpected, "Unknown server type", ""));
        protocol = maker->second(m_loop, logger(), *m_server);
    }
    }
    setJobManager(std::move(protocol));
}

void SettingsProxyAccessor::runCompleted()
{
    FileSystemAccessor::runCompleted();
    m_owner.showTestResult(true);
}

void SettingsProxyAccessor::runEndedEarly()
{
    FileSystemAccessor::runEndedEarly();
    m_owner.showTestResult(false);
}

} // namespace pelrano
