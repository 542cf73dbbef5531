#pragma once

// The print relays: jobs that reach the program through a relay mail account or the cloud relay
// folder. The files of this folder say "relay"; their types keep the older name "Proxy"
// (ProxyPrintServerManager, ProxyInvite, ProxyEmailScanAccountJob...), as the settings file's keys
// and flags do. Neither has to do with the HTTP proxy (settings/system_proxy.cpp).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/text/list.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "mail/relay/relay_payload.h"
#include "server/wire/frame_format.h"
#include "settings/relay_invite.h"

namespace pelrano {

class DataBuffer;
class EmailAccountInfo;
class EmailAccountReader;
class EmailAccountSender;
class EmailSenderJob;
class EventLoop;
class FileSystemAccessor;
class Logger;
class NetworkServer;
class NetworkServerStatusUI;
class Preferences;
class ProtocolAccountManager;
class ProtocolJob;
class RemotePrintDisplay;
class SMTPAccount;

// Drives remote printing through the two print relays: the relay mail account (flag
// proxyEmail) and the cloud relay folder (flag proxyCloud, which wins when both are set).
//
// Each idle step decides whether a check falls due (every proxyCheckMins minutes counted from
// the end of the last check; 0 or less: only checkNow), starts the check of the relay in use
// (a mail scan job on a reader of the relay account, or a folder job and a cloud scan job on a
// cloud accessor), keeps the IDLE watcher of an IMAP relay account polled, and writes the state
// of remote printing into the main window's status line. The scan jobs call back into the
// manager: findInvite and isInviteActive for each job, noteInviteMessage for each printer-list
// message, and checkFinished when the scan ends.
//
// Invitations: the published ones live in the settings' stored invitation list (persisted with
// the settings file; read back inactive); new ones are queued, sent (a printer-list mail, or an
// info file to the cloud relay) and moved to the published list by inviteSent. checkFinished
// keeps them up to date: inactive ones go, expired ones (four hours) are replaced, and a check
// that finds no kept printer-list message publishes a new invitation. After an invitation was
// sent, a check that misses its message shows a notice and makes nothing new; after three such
// checks in a row the published invitations are deactivated, so that the next check publishes
// a new one.
//
// The reader, sender, cloud accessor and watcher are made on first use through the factory
// hooks (tests hand fakes), each with a status sink that routes status and busy marks to the
// display and keeps errors in checkErrorText (checks) or sendErrorText (sends); stop and the
// destructor delete them.
//
// The program makes exactly one manager (the settings object lives below the mail layer, so the
// program owns it and hands it out). Everything here runs on the main thread; the jobs call
// back from the same thread. Code that calls something that may end a run (stop, a job's
// completion) touches nothing of the run afterwards.
class ProxyPrintServerManager {
public:
    // Check cycle constants, in seconds.
    static constexpr double kHoldOffSeconds = 60.0;
    static constexpr double kStartedCheckMinutes = 5.0;
    // Checks in a row that miss the latest invitation's message before the invitations are
    // deactivated.
    static constexpr std::int32_t kMissedChecksBeforeRenewal = 3;
    // New passes one check may start after passes that ended at a mail the reader could not read.
    static constexpr std::int32_t kMaxResumedPasses = 8;
    // The folder of the cloud relay that holds the job and info files.
    static constexpr char kCloudFolderName[] = "Pelrano";

    using StatusSinkPtr = std::unique_ptr<NetworkServerStatusUI>;

    // What the manager is made of. Every object must outlive the manager. The factories make
    // the account managers and jobs; an empty factory makes the real one where the mail layer
    // has it (the reader, sender and accessor), and nothing for the rest (the check or the
    // watcher is then skipped, logged once).
    struct Services {
        EventLoop* loop = nullptr;
        Preferences* settings = nullptr;
        // The program log.
        Logger* logger = nullptr;
        RemotePrintDisplay* display = nullptr;
        // The relay payload codec, asked once at construction; a raise stops the relays (logged).
        std::function<RelayPayloadCodec()> payloadCodec;
        // Temporary files of invitation payloads and queued mails.
        TempFileOpener openTempFile;
        // Saves the settings file (a published invitation is stored at once). Empty: not saved.
        std::function<void()> saveSettings;

        std::function<std::unique_ptr<EmailAccountReader>(EmailAccountInfo& account, StatusSinkPtr sink)>
            makeReader;
        std::function<std::unique_ptr<EmailAccountSender>(SMTPAccount& account, StatusSinkPtr sink)>
            makeSender;
        std::function<std::unique_ptr<FileSystemAccessor>(NetworkServer& server, StatusSinkPtr sink)>
            makeCloudAccessor;
        // The mail relay's scan job (one per check) and the cloud relay's.
        std::function<std::unique_ptr<ProtocolJob>(ProxyPrintServerManager& manager)> makeMailScanJob;
        std::function<std::unique_ptr<ProtocolJob>(ProxyPrintServerManager& manager)> makeCloudScanJob;
        // The folder job put before the cloud scan: creates the folder, asking first when
        // checkFirst. Empty: CreateDirectoryJob.
        std::function<std::unique_ptr<ProtocolJob>(const UString& path, bool checkFirst)> makeCloudFolderJob;
        // The IDLE watcher of the relay account and its step (called on every automatic idle
        // step while the watcher conditions hold).
        std::function<std::unique_ptr<ProtocolAccountManager>(ProxyPrintServerManager& manager)> makeIdler;
        std::function<void(ProtocolAccountManager& idler)> pollIdler;
    };

    explicit ProxyPrintServerManager(Services services);
    virtual ~ProxyPrintServerManager();
    ProxyPrintServerManager(const ProxyPrintServerManager&) = delete;
    ProxyPrintServerManager& operator=(const ProxyPrintServerManager&) = delete;

    // --- Check cycle -----------------------------------------------------------------------
    // One step of the check cycle; the idle task calls it on every pass.
    void idle();
    // Starts a check unless one is refused (both sessions busy, or within the hold-off).
    void checkNow();
    // Ends all relay activity: the published invitations become inactive, the watcher, reader,
    // sender and cloud accessor are deleted (a running session ends with them), and the next
    // automatic check falls due at once.
    void stop();
    // True ends the hold-off; false starts a 60 s hold-off in which every check is refused.
    void resetCheckTimer(bool now);
    // Puts the text into the status line, unless a kept error text takes its place.
    void showStatus(const UString& text);
    // The text the status line was last given (what the main window shows).
    const UString& statusText() const { return m_statusText; }
    // One line to the program log.
    void log(const UString& text);
    // One check of the mail relay or of the cloud relay; checkNow calls them.
    void checkMailRelay();
    void checkCloudRelay();

    // --- What the scan and sender jobs call ----------------------------------------------------
    // The end of a scan: found is the number of printer-list messages (or info files) kept.
    void checkFinished(std::int32_t found);
    // The mail scan job's end (checkFinished with its count of kept printer-list mails).
    void mailScanFinished(std::int32_t found) { checkFinished(found); }
    // The mail scan job's pass ended at a mail the reader could not read: once that run has
    // ended, the same check goes on with a new pass on a new connection, at most
    // kMaxResumedPasses times per check (logged once past it). Nothing when the reader is gone or
    // going (stop, the destructor), also when it went before the new pass was due.
    void resumeMailScan();
    // For each printer-list message or info file found: true keeps it, false deletes it. Marks
    // the latest invitation seen when the id is its.
    bool noteInviteMessage(const UString& idText);
    // The published invitation of that id text (exact), or null. Owned by the list: valid until
    // the next checkFinished or stop.
    ProxyInvite* findInvite(const UString& idText);
    // Whether the invitation is active (its time stamp set); by id text: a published invitation
    // of that id exists and is active.
    static bool isInviteActive(const ProxyInvite& invite) { return invite.created() != 0.0; }
    bool isInviteActive(const UString& idText);
    // Whether invitations offer the printer: it is in the printer manager's list and its
    // settings neither hide it nor ask for authentication. A job for any other printer is
    // refused.
    bool offersPrinter(const UString& printerName);
    bool hasInvite(const UString& idText);
    bool hasInviteKey(const UString& keyText);
    // After each sent invitation mail or uploaded invitation file: the first queued invitation
    // is published (and the settings saved); the latest invitation is no longer seen.
    void inviteSent();
    // Brings the next automatic check forward to within a minute.
    void checkSoon();

    // --- Invitation upkeep -----------------------------------------------------------------------
    bool expireInvites();
    void deactivateInvites();
    void removeInactiveInvites();
    bool hasActiveInvite() const;
    bool hasInactiveInvite() const;
    // Send every queued invitation by mail, or to the cloud relay (the cloud relay's sending is
    // built beside its scan job).
    void sendMailInvites();
    void sendCloudInvites();
    // The enciphered printer-list payload of the invitation (relay payload text): the "pei"
    // envelope with the invitation's key text as seq and the printers that are neither hidden
    // nor need authentication. Raises what writing or enciphering raises; AppException
    // kErrUnexpected when the relays have no payload codec.
    void buildPrinterListData(DataBuffer& out, ProxyInvite& invite);
    // One invitation mail (the printer-list relay mail) queued on the job.
    void addInviteMessage(EmailSenderJob& job, ProxyInvite& invite);
    // The job put at the end of an invitation chain: checkSoon when it is reached.
    std::unique_ptr<ProtocolJob> makeSendCompletedJob();

    // --- State, for the jobs and for tests -------------------------------------------------------
    List<ProxyInvite>& invites();
    List<ProxyInvite>& queuedInvites() { return m_queuedInvites; }
    const StringList& newInviteIds() const { return m_newInviteIds; }
    bool newInviteSeen() const { return m_newInviteSeen != 0; }
    std::int32_t missedChecks() const { return m_missedChecks; }
    const UString& checkErrorText() const { return m_checkErrorText; }
    const UString& sendErrorText() const { return m_sendErrorText; }
    UString& checkErrorText() { return m_checkErrorText; }
    UString& sendErrorText() { return m_sendErrorText; }
    double lastCheckTime() const { return m_lastCheckTime; }
    void setLastCheckTime(double time) { m_lastCheckTime = time; }
    double holdOffTime() const { return m_holdOffTime; }
    // Absolute time now, by the settings' clock.
    double now() const;
    Preferences& settings() { return *m_services.settings; }
    EventLoop* loop() const { return m_services.loop; }
    const TempFileOpener& openTempFile() const { return m_services.openTempFile; }
    // The relay payload codec, or null when the relays are stopped for the want of one.
    const RelayPayloadCodec* payloadCodec() const { return m_codec ? &*m_codec : nullptr; }
    EmailAccountReader* reader() const { return m_reader.get(); }
    EmailAccountSender* sender() const { return m_sender.get(); }
    FileSystemAccessor* cloudAccessor() const { return m_cloudAccessor.get(); }
    ProtocolAccountManager* idler() const { return m_idler.get(); }
    // The cloud accessor, made when missing with a status sink keeping errors in `errorText`
    // (checkErrorText or sendErrorText); null when no accessor can be made.
    FileSystemAccessor* ensureCloudAccessor(UString& errorText);
    // A status sink of this manager keeping errors in `errorText`.
    StatusSinkPtr makeStatusSink(UString& errorText);

private:
    bool isBusy(ProtocolAccountManager* manager) const;
    bool anyBusy() const;
    void runIdler();
    void logOnce(bool& logged, const char* line);

    Services m_services;
    std::optional<RelayPayloadCodec> m_codec;
    List<ProxyInvite> m_queuedInvites;
    StringList m_newInviteIds;
    std::int32_t m_newInviteSeen = 0;
    std::int32_t m_missedChecks = 0;
    UString m_sendErrorText;
    UString m_checkErrorText;
    UString m_statusText;
    double m_lastCheckTime = 0;
    double m_holdOffTime = 0;
    std::unique_ptr<ProtocolAccountManager> m_idler;
    std::unique_ptr<EmailAccountReader> m_reader;
    std::unique_ptr<EmailAccountSender> m_sender;
    std::unique_ptr<FileSystemAccessor> m_cloudAccessor;
    bool m_noScanJobLogged = false;
    bool m_noIdlerLogged = false;
    bool m_noCodecLogged = false;
    std::int32_t m_resumedPasses = 0;
    LifeToken m_life;

public:
    // Lets code that called out into the manager find out whether it still exists.
    LifeWatch lifeWatch() const { return m_life.watch(); }
};

} // namespace pelrano
