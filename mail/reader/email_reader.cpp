#include "mail/reader/email_reader.h"

#include <string>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/reader/email_reader_job.h"
#include "net/sockets/tls_binding.h"

namespace pelrano {

EMailReader::EMailReader(EventLoop& loop, Logger* statusListener, const ErrorTableEntry* fallbackTable)
    : ProtocolJobManager(loop, statusListener, fallbackTable, true)
{
}

EMailReader::EMailReader(EventLoop& loop, Logger* statusListener, const ErrorTableEntry* fallbackTable,
                         const char* host, std::uint16_t port, const ServerOptions& server)
    : ProtocolJobManager(loop, statusListener, fallbackTable, true), m_host(host != nullptr ? host : "")
{
    setTimeout(kTimeoutSeconds);
    setServer(m_host.c_str(), port, server.useSSL, server.useICS);
}

EMailReader::~EMailReader() = default;

void EMailReader::handleError(const AppException& error)
{
    const std::string text = error.message.toMultiByteSafe(0);
    if (error.code == kTLSCertificateRejected || text.find("error=-9807") != std::string::npos ||
        text.find("certificate verify failed") != std::string::npos) {
        AppException certificate(error);
        certificate.message = AppLanguage::lookup("ERR_INVALID_CERT");
        ProtocolJobManager::handleError(certificate);
        return;
    }
    ProtocolJobManager::handleError(error);
}

void EMailReader::handleConnectionClosed()
{
    const LifeWatch life = lifeWatch();
    if (getResponseBuffer().length() > 0 && !isLoggingOut() && getCurrentJob() != nullptr) {
        logLine("Connection dropped inside a reply", "E: ");
        if (life.ended())
            return;
        reportStatus(AppLanguage::lookup("ERR_CONNECTION_DROPPED_UNEXPECTEDLY"));
        if (life.ended())
            return;
    }
    ProtocolJobManager::handleConnectionClosed();
}

void EMailReader::setCredentials(const char* userName, const char* password)
{
    m_userName = UString(userName);
    m_password = UString(password);
}

EmailReaderJob& EMailReader::getCurrentReaderJob()
{
    auto* job = dynamic_cast<EmailReaderJob*>(&getCurrentJobChecked());
    if (job == nullptr)
        throwAppException(
            AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED"), "getCurrentReaderJob"));
    return *job;
}

void EMailReader::completedDeleteMessage()
{
    getCurrentReaderJob().completedDeleteMessage();
}

void EMailReader::completedMessageCount(std::int32_t count)
{
    getCurrentReaderJob().completedMessageCount(count);
}

void EMailReader::completedMessageStatus(std::int32_t found, std::int32_t hasAttachments,
                                         std::uint8_t flagBits, CStringList* keywords)
{
    getCurrentReaderJob().completedMessageStatus(found, hasAttachments, flagBits, keywords);
}

void EMailReader::completedGetMessage(DataBuffer& mail, std::uint8_t kind)
{
    getCurrentReaderJob().completedGetMessage(mail, kind);
}

void EMailReader::completedGetMessageUID(const char* uid, std::int32_t found)
{
    getCurrentReaderJob().completedGetMessageUID(uid, found);
}

void EMailReader::completedGetHeader(DataBuffer& header, std::int32_t found)
{
    getCurrentReaderJob().completedGetHeader(header, found);
}

void EMailReader::completedMessagesSince(CharString& numbers)
{
    getCurrentReaderJob().completedMessagesSince(numbers);
}

void EMailReader::completedMessageUIDsSince(CharString& uids)
{
    getCurrentReaderJob().completedMessageUIDsSince(uids);
}

void EMailReader::completedMessageUIDs(CharString& uids)
{
    getCurrentReaderJob().completedMessageUIDs(uids);
}

void EMailReader::completedGetAllUIDsAndMessageIds(CKeyValueList& pairs)
{
    getCurrentReaderJob().completedGetAllUIDsAndMessageIds(pairs);
}

void EMailReader::completedFolderList(List<EmailFolderInfo>& folders)
{
    getCurrentReaderJob().completedFolderList(folders);
}

void EMailReader::completedUploadMessage(CharString& uid)
{
    getCurrentReaderJob().completedUploadMessage(uid);
}

void EMailReader::completedMoveMessageUIDsToFolder()
{
    getCurrentReaderJob().completedMoveMessageUIDsToFolder();
}

void EMailReader::completedCopyMessageUIDsToFolder()
{
    getCurrentReaderJob().completedCopyMessageUIDsToFolder();
}

void EMailReader::completedOtherRequest()
{
    getCurrentReaderJob().completedOtherRequest();
}

void EMailReader::completedGetMessageSummaries(List<EMailReaderMessageSummary>* summaries)
{
    getCurrentReaderJob().completedGetMessageSummaries(summaries);
}

void EMailReader::completedCreateFolder()
{
    getCurrentReaderJob().completedCreateFolder();
}

void EMailReader::completedRenameFolder()
{
    getCurrentReaderJob().completedRenameFolder();
}

void EMailReader::completedDeleteFolder()
{
    getCurrentReaderJob().completedDeleteFolder();
}

void EMailReader::completedGetUnreadEmailUIDs(CharString& uids)
{
    getCurrentReaderJob().completedGetUnreadEmailUIDs(uids);
}

void EMailReader::completedSetUnreadEmailUIDs()
{
    getCurrentReaderJob().completedSetUnreadEmailUIDs();
}

void EMailReader::completedGetMessageFlags(List<EMailReaderMessageStatus>* statuses)
{
    getCurrentReaderJob().completedGetMessageFlags(statuses);
}

void EMailReader::completedChangeFlagsByUID()
{
    getCurrentReaderJob().completedChangeFlagsByUID();
}

void EMailReader::completedSearchUIDs(CharString& uids)
{
    getCurrentReaderJob().completedSearchUIDs(uids);
}

void EMailReader::requestGetMessageSummariesByUIDs(CStringList* /*uids*/)
{
    notImplemented("requestGetMessageSummariesByUIDs");
}

void EMailReader::requestGetAllUIDsAndMessageIds()
{
    notImplemented("requestGetAllUIDsAndMessageIds");
}

void EMailReader::requestFolderList(const UString& /*reference*/, const UString& /*pattern*/)
{
    List<EmailFolderInfo> folders(true);
    completedFolderList(folders);
}

void EMailReader::requestChangeFolder(const UString& folder, const UString& /*second*/)
{
    if (folder.equalsIgnoreCase("INBOX")) {
        loggedIn(false);
        return;
    }
    CharString name("requestChangeFolder ");
    name.append(folder.text8());
    notImplemented(name.c_str());
}

void EMailReader::requestCreateFolder(const UString& /*folder*/, const UString& /*second*/)
{
    notImplemented("requestCreateFolder");
}

void EMailReader::requestRenameFolder(const UString& /*oldPath*/, const UString& /*second*/,
                                      const UString& /*newName*/)
{
    notImplemented("requestRenameFolder");
}

void EMailReader::requestDeleteFolder(const UString& /*folder*/, const UString& /*second*/)
{
    notImplemented("requestDeleteFolder");
}

void EMailReader::requestUploadMessage(const UString& /*folder*/, const UString& /*second*/,
                                       DataSource& /*message*/, const CStringList& /*flags*/)
{
    notImplemented("requestUploadMessage");
}

void EMailReader::requestMoveMessageUIDsToFolder(const CStringList& /*uids*/, const UString& /*folder*/,
                                                 const UString& /*third*/)
{
    notImplemented("requestMoveMessageUIDsToFolder");
}

void EMailReader::requestCopyMessageUIDsToFolder(const CStringList& /*uids*/, const UString& /*folder*/,
                                                 const UString& /*third*/)
{
    notImplemented("requestCopyMessageUIDsToFolder");
}

void EMailReader::requestGetUnreadEmailUIDs()
{
    notImplemented("requestGetUnreadEmailUIDs");
}

void EMailReader::requestSetUnreadEmailUIDs(CStringList* /*uids*/, std::int32_t /*unread*/)
{
    notImplemented("requestSetUnreadEmailUIDs");
}

void EMailReader::requestGetFlaggedEmails()
{
    notImplemented("requestGetFlaggedEmails");
}

void EMailReader::requestChangeFlagsByUID(const CharString& /*uidSet*/, const CStringList& /*flagsToRemove*/,
                                          const CStringList& /*flagsToAdd*/)
{
    notImplemented("requestChangeFlagsByUID");
}

void EMailReader::requestGetMessageFlagsByUIDs(CStringList* /*uids*/)
{
    notImplemented("requestGetMessageFlagsByUIDs");
}

void EMailReader::requestSearchUIDs(List<SearchField>& /*criteria*/, std::int32_t /*option*/)
{
    notImplemented("requestSearchUIDs");
}

} // namespace pelrano
