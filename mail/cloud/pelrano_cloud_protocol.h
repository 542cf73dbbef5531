#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/system/logger.h"
#include "mail/cloud/cloud_request.h"
#include "net/accounts/file_system_accessor.h"
#include "net/files/http_file_system_protocol.h"
#include "settings/admin/server_limits.h"

namespace pelrano {

class CloudRelayActions;
class NetworkServer;
class ProtocolConstants;

// Where the cloud relay service is and what its requests are signed with. The program takes it
// from the protocol constants (cloudRelayServiceFromConstants): the host, port 443 unless the
// host text names one ("host:port"), TLS on and verified. Tests may point it at a plain loopback
// peer. None of it is ever logged.
struct CloudRelayService {
    UString host;
    std::int32_t port = 443;
    bool tls = true;
    UString requestAddress;
    UString signatureText;
    double timeFactor = 0;
    // The help page on remote printing that the login-failed text names; empty (the default):
    // the text names none.
    UString helpAddress;
    // The bounds on a listing's and a fetched file's reply body (the server limits
    // "cloud-listing-bytes" and "cloud-file-bytes").
    std::int64_t maxListingBytes = ServerLimits().cloudListingBytes;
    std::int64_t maxFileBytes = ServerLimits().cloudFileBytes;
};

// The service of the constants in force, with the reply bounds of the server limits. Without a
// host (or a request address) it raises AppException kErrUnexpected naming the missing constant,
// so that a cloud relay run fails at once.
CloudRelayService cloudRelayServiceFromConstants(const ProtocolConstants& constants,
                                                 const ServerLimits& limits = ServerLimits());

// The protocol log of a cloud relay run: every line goes on with the service's host and request
// address written "****" (they are secrets of the service, never logged). Null target: nothing.
class CloudMaskedLog : public Logger {
public:
    CloudMaskedLog(Logger* target, const CloudRelayService& service);
    void log(const UString& text) override;
    void logVerbose(const UString& text) override;
    Logger* target() const { return m_target; }

private:
    UString masked(const UString& text) const;

    Logger* m_target;
    std::vector<UString> m_secrets;
};

// Holds the masked log ahead of the protocol's HTTP part, which logs from its construction on.
struct CloudMaskedLogHolder {
    CloudMaskedLogHolder(Logger* target, const CloudRelayService& service) : m_maskedLog(target, service) {}
    CloudMaskedLog m_maskedLog;
};

// The file protocol of the cloud relay service (server kind 40): a folder per relay account in
// which the apps leave job files and the server its info files. Every file request is one HTTPS
// POST (cloud_request.h) whose reply carries its result in the field "Importance" (100 success)
// and, at times, the service's commands in "Pragma" (cloud_relay_actions.h), which act first:
// after "disableAccount" nothing of the reply is completed and the protocol may be gone.
//
// Results other than 100: 101 fails the request with the login-failed text; above 101 fails it
// with "PLCloud Server error:<n>"; below 100 (a missing or unreadable field reads 0) shows that
// text as the status and switches the relays off. Switching off stops the relay manager, which
// deletes the protocols it runs; a protocol that outlives it (another owner's run) ends its run
// quietly as cancelled. Replies refused by the HTTP
// status table fail through the framework ("Page not found" for 404).
//
// Login exchanges nothing: it keeps the user name and pass phrase, makes the pass digest (MD5 of
// pass phrase and request address) and reports the login. A sent file is enciphered under the
// pass phrase, a fetched one deciphered. A listing completes with its files and no folders (the
// relay folder's subfolders are of no use: cloud_replies.h); each file is offered to the current
// job's keepListedFile as the listing is read, and only those it keeps are listed. Reply bodies are bounded
// before they are kept: a listing by the service's maxListingBytes, a file by its maxFileBytes (the announced
// length checked first), any other by kMaxCloudOtherReplyBytes. Renames, updates, tests for an
// item and moves raise kErrNotImplementedOperation "NOT_IMPLEMENTED". The log shows "sendData"
// for every request written, and "****" for the service's host and request address.
//
// Lifetime: one job run of its accessor. Thread: the loop's thread of the connection; a
// completion or disableRelays may delete it.
class PelranoCloudProtocol : private CloudMaskedLogHolder, public HTTPFileSystemProtocol {
public:
    static constexpr std::int64_t kMaxCloudOtherReplyBytes = std::int64_t{1} << 20;

    PelranoCloudProtocol(EventLoop& loop, Logger* log, CloudRelayService service, CloudRelayActions& actions);
    ~PelranoCloudProtocol() override;

    const char* protocolName() override { return "Pelrano Cloud"; }
    void handleData(const char* bytes, std::int32_t count) override;
    void handleConnected() override;
    void dataPreviewText(UString& out, DataSource& data) override;
    void requestLogin(const char* userName, const char* password) override;
    void requestDirectoryListing(const UString& path) override;
    void requestGetFile(const UString& path, DataSource* target) override;
    void requestSendFile(const UString& path, DataCollection& data, std::int64_t value) override;
    void requestCreateDirectory(const UString& path) override;
    void requestDeleteDirectory(const UString& path) override;
    void requestDeleteFile(const UString& path) override;
    void requestRenameDirectory(const UString& path, const UString& newName) override;
    void requestRenameFile(const UString& path, const UString& newName) override;

    // What the next request is made of (the proxy's host when the connection goes through one).
    CloudRequestContext requestContext() const;
    const UString& accountUser() const { return m_accountUser; }
    const UString& passPhrase() const { return m_passPhrase; }
    const UString& passDigest() const { return m_passDigest; }
    const UString& requestAddress() const { return m_requestAddress; }

protected:
    bool processFileResponse(std::int32_t step, const UString& status, DataSource& response) override;
    // Hands the built request to the HTTP engine (tests capture it here).
    virtual void sendCloudRequest(std::unique_ptr<HTTPRequest> request);

private:
    void sendAction(std::int32_t step, const UString& path);
    // Completes the request of the step with the reply; raises kErrUnexpected "processResponse"
    // for a step no request uses.
    void completeStep(std::int32_t step, const CMIMEHeader& header, DataSource& response);
    void reportServerError(std::int32_t code);
    // Ends the run of a protocol that switching the relays off left alive (raises the
    // cancellation).
    void endRunAfterRelaysOff();

    CloudRelayService m_service;
    CloudRelayActions& m_actions;
    UString m_accountUser;
    UString m_passPhrase;
    UString m_passDigest;
    UString m_requestAddress;
};

// Makes the cloud relay's protocol for kind-40 records (FileSystemAccessor), with the service of
// the constants in force at each run and the reply bounds of `limits` (read now). `actions` must
// outlive every run.
// The help page's path on the maker's web host.
constexpr const char* kCloudRelayHelpPath = "/assistant/index.html#remotePrint";
void registerCloudRelayProtocol(CloudRelayActions& actions, const ServerLimits& limits = ServerLimits(),
                                const UString& helpAddress = UString());

// What the removal of a cloud relay account ended with: whether the service deleted it, and
// otherwise why not (the first error of the run, or the missing account value). Runs once.
using CloudAccountDeleted = std::function<void(bool deleted, const UString& reason)>;

// The accessor that removes a cloud relay account: it runs one DeleteDirectoryJob and is deleted
// (by the loop, right after) once its run has ended, however it ended. Errors of the run go to
// its protocol log only.
class DeletePelranoCloudAccountAccessor : public FileSystemAccessor {
public:
    DeletePelranoCloudAccountAccessor(EventLoop& loop, std::unique_ptr<NetworkServer> server,
                                      CloudAccountDeleted done);
    ~DeletePelranoCloudAccountAccessor() override;

    void runCompleted() override;
    void runEndedEarly() override;
    void showError(const UString& text) override;
    void reportError(const UString& message, const AppException* error) override;
    // The outcome once the run could not start (nothing was sent).
    void refused();

private:
    void finish(bool deleted);

    std::unique_ptr<NetworkServer> m_ownServer;
    CloudAccountDeleted m_done;
    UString m_reason;
    bool m_disposing = false;
};

// Asks the service to delete the account's whole folder "/": one "deleteDir" request on a copy of
// the record. A record without user name or pass phrase shows the accessor's alert and sends
// nothing. Raises nothing; `done` (may be empty) hears the outcome once, from the loop or at once
// when nothing could be sent.
void deleteCloudAccount(EventLoop& loop, const NetworkServer& server, CloudAccountDeleted done = {});

} // namespace pelrano
