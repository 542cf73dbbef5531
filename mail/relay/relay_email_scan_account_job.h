#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "mail/reader/email_walk_jobs.h"
#include "mail/relay/relay_payload.h"
#include "mail/relay/relay_scan_memory.h"

namespace pelrano {

class CMIMEMessage;
class ProxyInvite;
class ProxyPrintServerManager;
struct RequestServices;

// What a pass over the relay mail account needs of the relay manager that runs it
// (ProxyPrintServerManager has each of these).
class RelayScanHost {
public:
    virtual ~RelayScanHost() = default;
    // The invitation whose number in decimal is exactly `invitationText`, or null.
    virtual ProxyInvite* findInvite(const UString& invitationText) = 0;
    // A printer-list mail of that invitation was found: true keeps it (a live invitation's),
    // false deletes it.
    virtual bool noteInviteMessage(const UString& invitationText) = 0;
    // Whether invitations offer the printer: listed, neither hidden nor needing authorisation.
    virtual bool offersPrinter(const UString& printerName) = 0;
    // One line of the program's log.
    virtual void log(const UString& line) = 0;
    // The pass is over: it kept `inviteMessages` printer-list mails.
    virtual void mailScanFinished(std::int32_t inviteMessages) = 0;
    // The pass ended while it fetched a job mail (the reader failed on it, or the run was ended):
    // the host may start another pass at once, on a new connection, which passes over that mail
    // and goes on to the others. Called from the job's destruction: it may only arrange that.
    virtual void mailScanInterrupted() {}
};

// One pass over the relay mail account, run by the account's reader after its log-in: the way
// print jobs that the apps leave in that account reach the printers.
//
// The pass walks the listed messages newest first and reads each one's header only. A mail
// that is no relay mail of this server (relay_mail.h: RelayMailHeader::classify with the
// settings' relaySenderNumber) stays untouched; one whose relay fields hold CR, LF or NUL too,
// with one log line until the program restarts. A printer-list mail that the host keeps (a live
// invitation's) is counted and stays; any other printer-list mail is deleted. A job mail is
// fetched whole and handled all or nothing:
//
//   init  the mail is parsed, its raw "Date" kept for the error line
//   fAtt  its "printers.info" attachment is found
//   dec   the payload is deciphered (at most kMaxRelayPayloadBytes of text)
//   proc  it is cut into print-request envelopes (at most kMaxRelayEnvelopes)
//   pars  every envelope is parsed and must be a "print" request
//   ff    every envelope has its document: the n-th attachment not named "printers.info"
//   inv   the mail's invitation (X-Pelrano-JID) exists; its key text is the seq the requests
//         prove they know
//   penv  every request names a printer the invitations offer (RelayScanHost::offersPrinter)
//         and whose print controllers take the document's format
//
// Only then are the requests handed one by one, each with its decoded document, to a request
// manager of the pass's own (the peer check without its password part), all under one batch;
// a refusal or failure there ("ff" decoding, "penv") takes every document of that batch out of
// the queue again. Once all are queued, the batch is completed (compl) and the mail deleted
// (del). The replies of the request manager are dropped: the apps hear nothing back. The
// deciphered payload's digest is then remembered (RelayScanMemory::printedDigests); a later job
// mail with a payload already printed queues nothing, logs one line and is deleted.
//
// A failure logs one line, the translation of "EMAIL_PROXY_ERROR_IN_JOB", the mail's raw date,
// a line feed, the step's label, the error's code and its message number (no message text);
// the mail stays, and after RelayScanMemory::kMaxFailedPasses failed passes it is passed over.
// A whole fetch that the reader's error ended (a mail the reader cannot read) ends the pass, and
// the host hears of it as the job goes (RelayScanHost::mailScanInterrupted) so that it can go on
// at once with a new pass: that pass counts a failed pass of the mail and passes over it, so the mails after
// it still print; a later pass tries it again. A mail passed over, either way, is logged once until restart.
// A mail whose batch completed is remembered until it is gone from the account, and a later pass only deletes
// it again (RelayScanMemory). A header that cannot be parsed is logged once and the mail passed over.
//
// The deletions are reader jobs put right after this job, so they run once the pass is over,
// before the log-out. At the end of a whole pass the host hears the count of printer-list mails
// of live invitations (mailScanFinished); a pass that the reader's error ends reports nothing.
//
// The host, the request services and the codec must outlive the job; the memory is shared with
// the relay manager, which keeps it for the program's run. Main thread.
class ProxyEmailScanAccountJob : public EmailFetchAllHeadersJob {
public:
    ProxyEmailScanAccountJob(RelayScanHost& host, RequestServices& services, const RelayPayloadCodec& codec,
                             std::shared_ptr<RelayScanMemory> memory);
    // The pass of the relay manager, with its payload codec; raises AppException kErrUnexpected
    // when the manager has none (the relays are stopped).
    ProxyEmailScanAccountJob(ProxyPrintServerManager& manager, RequestServices& services,
                             std::shared_ptr<RelayScanMemory> memory);
    ~ProxyEmailScanAccountJob() override;

    std::int32_t requestForMessage(const char* uid, std::int32_t number) override;
    std::int32_t headerFetched(std::int32_t number, const CharString& uid, DataBuffer& header,
                               std::int32_t found) override;
    void completedGetMessage(DataBuffer& mail, std::uint8_t kind) override;
    // Tells the host the count, then hands over to the next job (which deletes this one).
    void complete() override;

    std::int32_t inviteMessageCount() const { return m_inviteMessageCount; }

private:
    ProxyEmailScanAccountJob(std::unique_ptr<RelayScanHost> host, RequestServices& services,
                             const RelayPayloadCodec& codec, std::shared_ptr<RelayScanMemory> memory);
    void handlePrinterListRequest(std::int32_t number, const UString& uid, const UString& invitationText);
    void requestWholeMessage(std::int32_t number, const UString& uid);
    void queueMessageDeletion(std::int32_t number, const UString& uid);
    // Queues and completes the job mail's batch, or refuses a repeat of a printed payload
    // (logged); false after a failure (logged).
    bool printJobMail(DataBuffer& mail);
    // The steps from "pars" to "compl" over the deciphered payload.
    void queueJobMail(const CMIMEMessage& message, DataBuffer& payload, const char*& step);

    // The manager's host, when the job was made for a manager.
    std::unique_ptr<RelayScanHost> m_ownHost;
    RelayScanHost& m_host;
    RequestServices& m_services;
    RelayPayloadCodec m_codec;
    std::shared_ptr<RelayScanMemory> m_memory;
    std::int32_t m_inviteMessageCount = 0;
    // The job mail asked for last: its number (0 or below: known by UID only), UID and
    // Message-ID.
    std::int32_t m_currentNumber = 0;
    UString m_currentUID;
    UString m_currentMessageId;
    // A whole fetch is out and not yet answered (the destructor tells the host).
    bool m_fetching = false;
    // The UIDs this pass walked.
    std::set<std::u16string> m_walkedUIDs;
};

} // namespace pelrano
