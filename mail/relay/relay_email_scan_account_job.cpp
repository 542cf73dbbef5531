#include "mail/relay/relay_email_scan_account_job.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/errors/system_result.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/mime/mime_message.h"
#include "mail/reader/email_reader.h"
#include "mail/relay/relay_mail.h"
#include "mail/relay/relay_print_server_manager.h"
#include "server/requests/print_queue_access.h"
#include "server/requests/request_manager.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/print_request.h"
#include "settings/preferences.h"
#include "settings/relay_invite.h"

namespace pelrano {

namespace {

[[noreturn]] void raiseRelayJob(std::int32_t code, const char* message)
{
    throwAppException(AppException(code, UString(message), "ProxyEmailScanAccountJob"));
}

RelayScanMemory::MailKey relayMailKey(const UString& uid, const UString& messageId)
{
    return {uid.text(), messageId.text()};
}

// The relay manager as the pass's host.
class RelayManagerScanHost : public RelayScanHost {
public:
    explicit RelayManagerScanHost(ProxyPrintServerManager& manager) : m_manager(manager) {}
    ProxyInvite* findInvite(const UString& invitationText) override
    {
        return m_manager.findInvite(invitationText);
    }
    bool noteInviteMessage(const UString& invitationText) override
    {
        return m_manager.noteInviteMessage(invitationText);
    }
    bool offersPrinter(const UString& printerName) override { return m_manager.offersPrinter(printerName); }
    void log(const UString& line) override { m_manager.log(line); }
    void mailScanFinished(std::int32_t inviteMessages) override
    {
        m_manager.mailScanFinished(inviteMessages);
    }
    void mailScanInterrupted() override { m_manager.resumeMailScan(); }

private:
    ProxyPrintServerManager& m_manager;
};

const RelayPayloadCodec& managerCodec(const ProxyPrintServerManager& manager)
{
    const RelayPayloadCodec* codec = manager.payloadCodec();
    if (codec == nullptr)
        throwAppException(
            AppException(kErrUnexpected, UString("Relay payload codec missing"), "ProxyEmailScanAccountJob"));
    return *codec;
}

// One print request of a job mail, checked and waiting for its document.
struct RelayPrintItem {
    std::unique_ptr<EnvelopeCore> envelope;
    const CMIMEMessage* document = nullptr;
};

} // namespace

ProxyEmailScanAccountJob::ProxyEmailScanAccountJob(RelayScanHost& host, RequestServices& services,
                                                   const RelayPayloadCodec& codec,
                                                   std::shared_ptr<RelayScanMemory> memory)
    : EmailFetchAllHeadersJob(nullptr, UString()), m_host(host), m_services(services), m_codec(codec),
      m_memory(std::move(memory))
{
}

ProxyEmailScanAccountJob::ProxyEmailScanAccountJob(std::unique_ptr<RelayScanHost> host,
                                                   RequestServices& services, const RelayPayloadCodec& codec,
                                                   std::shared_ptr<RelayScanMemory> memory)
    : ProxyEmailScanAccountJob(*host, services, codec, std::move(memory))
{
    m_ownHost = std::move(host);
}

ProxyEmailScanAccountJob::ProxyEmailScanAccountJob(ProxyPrintServerManager& manager,
                                                   RequestServices& services,
                                                   std::shared_ptr<RelayScanMemory> memory)
    : ProxyEmailScanAccountJob(std::make_unique<RelayManagerScanHost>(manager), services,
                               managerCodec(manager), std::move(memory))
{
}

ProxyEmailScanAccountJob::~ProxyEmailScanAccountJob()
{
    // The chain ended while a whole fetch was out: the reader failed on the mail (a reply past its
    // bounds, a connection the server ended) or its run was ended.
    if (!m_fetching)
        return;
    try {
        m_host.mailScanInterrupted();
    } catch (...) {
        // Nothing may leave a destructor; the next check goes on all the same.
    }
}

std::int32_t ProxyEmailScanAccountJob::requestForMessage(const char* uid, std::int32_t number)
{
    if (uid != nullptr && *uid != '\0')
        m_walkedUIDs.insert(UString(uid).text());
    return EmailFetchAllHeadersJob::requestForMessage(uid, number);
}

std::int32_t ProxyEmailScanAccountJob::headerFetched(std::int32_t number, const CharString& uidText,
                                                     DataBuffer& header, std::int32_t /*found*/)
{
    const UString uid(uidText.c_str());
    std::unique_ptr<RelayMailHeader> head;
    try {
        head = std::make_unique<RelayMailHeader>(header);
    } catch (const CException& error) {
        // One mail with a head past the parser's limits must not stop every later pass.
        if (m_memory->shouldReportRefusal(relayMailKey(uid, UString()))) {
            const AppException failure(error);
            UString line("Relay mail header not readable, left in the account: ");
            line += failure.message;
            m_host.log(line);
        }
        return 1;
    }
    const UString messageId = head->fieldValue("Message-ID");
    switch (head->classify(m_services.settings.relaySenderNumber)) {
    case RelayMailKind::NotRelay:
    case RelayMailKind::OtherServer:
    case RelayMailKind::UnknownType:
        return 1;
    case RelayMailKind::Refused:
        if (m_memory->shouldReportRefusal(relayMailKey(uid, messageId)))
            m_host.log(
                UString("Relay mail refused (a relay field holds a line break or NUL), left in the account"));
        return 1;
    case RelayMailKind::PrinterList:
        handlePrinterListRequest(number, uid, head->invitationText());
        return 1;
    case RelayMailKind::Job:
        break;
    }
    const RelayScanMemory::MailKey key = relayMailKey(uid, messageId);
    if (m_memory->isCompleted(key)) {
        // Printed already; its deletion did not take: delete it again, never print it again.
        queueMessageDeletion(number, uid);
        return 1;
    }
    if (m_memory->takeInterruptedFetch(key)) {
        // The reader could not read it in the pass before: this pass goes on without it.
        m_memory->passFailed(key);
        if (m_memory->shouldReportSkip(key))
            m_host.log(UString("Relay job mail could not be read; passed over, it stays in the account"));
        return 1;
    }
    if (m_memory->isGivenUp(key)) {
        if (m_memory->shouldReportSkip(key)) {
            UString line("Relay job mail passed over after failing ");
            line += RelayScanMemory::kMaxFailedPasses;
            line += " times; it stays in the account";
            m_host.log(line);
        }
        return 1;
    }
    m_currentMessageId = messageId;
    m_memory->fetchStarted(key);
    requestWholeMessage(number, uid);
    return 0;
}

void ProxyEmailScanAccountJob::handlePrinterListRequest(std::int32_t number, const UString& uid,
                                                        const UString& invitationText)
{
    if (m_host.noteInviteMessage(invitationText)) {
        ++m_inviteMessageCount;
        return;
    }
    queueMessageDeletion(number, uid);
}

void ProxyEmailScanAccountJob::requestWholeMessage(std::int32_t number, const UString& uid)
{
    m_currentNumber = number;
    m_currentUID = uid;
    m_fetching = true;
    if (number > 0)
        reader()->requestGetMessage(number, EMailReader::kMessageWhole);
    else
        reader()->requestGetMessageByUID(m_currentUID, EMailReader::kMessageWhole);
}

void ProxyEmailScanAccountJob::queueMessageDeletion(std::int32_t number, const UString& uid)
{
    std::unique_ptr<EmailDeleteJob> deletion;
    if (number >= 1) {
        deletion = std::make_unique<EmailDeleteJob>(number, UString());
    } else {
        deletion = std::make_unique<EmailDeleteJob>(UString());
        deletion->addUID(uid);
    }
    insertAfter(std::move(deletion));
}

void ProxyEmailScanAccountJob::completedGetMessage(DataBuffer& mail, std::uint8_t /*kind*/)
{
    const RelayScanMemory::MailKey key = relayMailKey(m_currentUID, m_currentMessageId);
    m_fetching = false;
    m_memory->fetchEnded(key);
    if (mail.length() > 0) {
        if (printJobMail(mail)) {
            // A repeat of a printed payload is deleted too: it must never print.
            m_memory->batchCompleted(key);
            queueMessageDeletion(m_currentNumber, m_currentUID);
        } else {
            m_memory->passFailed(key);
        }
    }
    // Last: the walk's end completes (and deletes) the job.
    nextMessage();
}

void ProxyEmailScanAccountJob::complete()
{
    // A whole pass: what it did not find has gone from the account.
    m_memory->forgetAllBut(m_walkedUIDs);
    m_host.mailScanFinished(m_inviteMessageCount);
    EmailFetchAllHeadersJob::complete();
}

bool ProxyEmailScanAccountJob::printJobMail(DataBuffer& mail)
{
    UString date;
    const char* step = "init";
    try {
        CMIMEMessage message(mail);
        // The parsed tree holds its own copy of every leaf: the reader's bytes may go.
        mail.clear();
        message.getHeader().getDecodedField(date, "Date", false);
        step = "fAtt";
        if (findRelayPayloadPart(message) == nullptr)
            raiseRelayJob(kErrInvalidFormat, "Invalid format");
        step = "dec";
        DataBuffer payload;
        decipherRelayPayload(payload, message, m_codec);
        RelayPrintedDigests& printed = m_memory->printedDigests();
        const std::string digest = RelayPrintedDigests::digestOf(payload.data(), payload.length());
        if (printed.contains(digest)) {
            UString line(
                "Relay job mail refused: its print requests were printed before (a repeat); deleted: ");
            line += date;
            m_host.log(line);
            return true;
        }
        step = "proc";
        queueJobMail(message, payload, step);
        // Unrecorded, a copy of this mail sent again would print again after a restart: say so.
        if (!printed.add(digest)) {
            UString line("Relay job mail printed, but the record of printed mails could not be saved: ");
            line += logErrorText(errno).c_str();
            m_host.log(line);
        }
        return true;
    } catch (const CException& error) {
        const AppException failure(error);
        UString line = AppLanguage::lookup("EMAIL_PROXY_ERROR_IN_JOB");
        line += date;
        line += "\n";
        line += step;
        line += " ";
        line += failure.codeText;
        line += " ";
        line += error.messageNumber;
        m_host.log(line);
        return false;
    }
}

void ProxyEmailScanAccountJob::queueJobMail(const CMIMEMessage& message, DataBuffer& payload,
                                            const char*& step)
{
    const std::vector<RelayEnvelopeSpan> spans = splitRelayEnvelopes(payload);
    RequestManager requests(m_services);
    std::vector<RelayPrintItem> items;
    items.reserve(spans.size());
    // Everything is checked before the first request is queued.
    for (std::size_t i = 0; i < spans.size(); ++i) {
        step = "pars";
        EnvelopeParser parser(RequestManager::requestFactory(), &requests.peer());
        RelayPrintItem item;
        item.envelope = parser.parseEnvelope(payload.data() + spans[i].offset, spans[i].length);
        if (item.envelope->getType() != "print")
            raiseRelayJob(kErrInvalidFormat, "Invalid format2");
        step = "ff";
        item.document = findRelayDocumentPart(message, static_cast<std::int32_t>(i + 1));
        if (item.document == nullptr)
            raiseRelayJob(kErrInvalidFormat, "Invalid format3");
        if (i == 0) {
            step = "inv";
            RelayMailHeader head(message.getHeader());
            ProxyInvite* invite = m_host.findInvite(head.invitationText());
            if (invite == nullptr)
                raiseRelayJob(kErrRequestNotFound, "Req not found");
            requests.setHelloSeq(invite->randomBytesText());
            // The invitation is the job's source: its authorisation checks share one pace.
            requests.setCheckSource(std::string("relay ") + head.invitationText().toMultiByte(kCodePageUTF8));
        }
        step = "penv";
        const auto& request = dynamic_cast<const PrintRequest&>(*item.envelope);
        if (!m_host.offersPrinter(request.getPrinterName()) ||
            !m_services.queue.canPrintDocument(request.getPrinterName(), request))
            throwAppException(AppException(kErrPrinterByName, AppLanguage::lookup("ERR_NO_PRINTER")));
        items.push_back(std::move(item));
    }
    payload.clear();

    const std::int32_t batch = requests.batchNumber();
    try {
        DataBuffer document;
        for (RelayPrintItem& item : items) {
            step = "ff";
            item.document->getDecodedBody(document);
            item.envelope->getBodyData().appendSource(document);
            document.clear();
            step = "penv";
            requests.processRequest(*item.envelope, false);
            step = "elop";
            item.envelope.reset();
        }
        step = "penv";
        // A request the handler answered with a refusal queued nothing.
        if (m_services.queue.getBatchDocuments(batch).size() != items.size())
            raiseRelayJob(kErrPrinterByName, "Print request refused");
    } catch (...) {
        m_services.queue.removeBatchDocuments(batch);
        throw;
    }
    step = "compl";
    requests.completeBatch();
    step = "del";
}

} // namespace pelrano
