#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "net/accounts/protocol_account_manager.h"
#include "settings/admin/server_limits.h"

namespace pelrano {

class EventLoop;
class Logger;
class NetworkServer;

// The file protocol of a server kind whose client lives in a higher layer (the cloud relay, kind
// 40): made for the record with the run's protocol log. It may raise to refuse the run.
using FileSystemProtocolMaker =
    std::function<std::unique_ptr<ProtocolJobManager>(EventLoop& loop, Logger& log, NetworkServer& server)>;
// Installs the maker of a kind (start-up, main thread, before any run); an empty one removes it.
// Kinds with a built-in protocol keep it.
void registerFileSystemProtocolMaker(std::uint8_t kind, FileSystemProtocolMaker maker);

// The account manager of a stored remote server (settings/network_server.h). runJob checks that
// the record holds what its kind needs (user name, password, address: checkSettings), builds
// the file protocol of its kind (WebDAV for 4, 5, 12 and 24, the HTML folder client for 7, a
// registered maker for the others) and
// runs the caller's chain between a FileSystemLoginJob and a LogoutJob; a job given while a
// chain runs joins it. A kind without a protocol raises AppException kErrUnexpected "Unknown
// server type" out of runJob. Every failed runJob deletes the chain it was given.
//
// The server record is not owned and must outlive the accessor (setServer replaces it). Main
// thread.
class FileSystemAccessor : public ProtocolAccountManager {
public:
    static constexpr std::uint8_t kUncheckedKind = 1;

    FileSystemAccessor(EventLoop& loop, NetworkServer& server,
                       std::unique_ptr<NetworkServerStatusUI> statusUI);
    ~FileSystemAccessor() override;

    bool runJob(std::unique_ptr<ProtocolJob> job) override;
    virtual void setServer(NetworkServer& server) { m_server = &server; }
    virtual NetworkServer& getServer() { return *m_server; }
    // The first missing value shows "USERNAME_REQUIRED", "PASSWORD_REQUIRED" or "INVALID_SERVER"
    // (also in a quiet run) and answers false.
    virtual bool checkSettings();
    virtual void createProtocol();
    // The bound on the WebDAV and web page protocols' replies but a file's download (the
    // administrator's "folder-listing-bytes"); the default's until set.
    void setListingLimit(std::int64_t bytes) { m_listingLimit = bytes; }
    // The bound on their file downloads (the administrator's "file-download-bytes").
    void setDownloadLimit(std::int64_t bytes) { m_downloadLimit = bytes; }

protected:
    EventLoop& loop() { return m_loop; }

private:
    EventLoop& m_loop;
    NetworkServer* m_server;
    std::int64_t m_listingLimit = ServerLimits().folderListingBytes;
    std::int64_t m_downloadLimit = ServerLimits().fileDownloadBytes;
};

// What the settings dialog gives the account test: the test's result, and the test of the
// outgoing mail account that follows a passed one. The dialog implements it.
class AccountTestDialog {
public:
    virtual ~AccountTestDialog() = default;
    virtual void showTestResult(bool passed) = 0;
    virtual void testOutgoingAccount() = 0;
};

// The accessor with which the settings dialog tests a remote server account: a completed run
// shows a passed test, a run that ended early a failed one (as the mail tests do). The dialog is not
// owned and must outlive the accessor.
class SettingsProxyAccessor : public FileSystemAccessor {
public:
    SettingsProxyAccessor(EventLoop& loop, NetworkServer& server,
                          std::unique_ptr<NetworkServerStatusUI> statusUI, AccountTestDialog& owner)
        : FileSystemAccessor(loop, server, std::move(statusUI)), m_owner(owner)
    {
    }
    void runCompleted() override;
    void runEndedEarly() override;

private:
    AccountTestDialog& m_owner;
};

} // namespace pelrano
