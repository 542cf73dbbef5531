#include "mail/accounts/email_account_reader.h"

#include <string>

#include "core/parsers/url_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/oauth/oauth_logins.h"
#include "mail/reader/email_reader_job.h"
#include "net/accounts/file_system_accessor.h"
#include "net/protocol/protocol_job_manager.h"
#include "net/sockets/tcp_connection_impl.h"
#include "settings/email_account_info.h"

namespace pelrano {

namespace {

// The server text of an Exchange Web Services account without a server: it passes prepare,
// and the checks then judge it.
constexpr const char* kNoServerText = "<NONE>";

// Whether the engine's connection is secured now (implicit TLS or a completed upgrade). The
// failure is reported before the connection closes, so the state is still there.
bool engineSessionSecured(ProtocolJobManager* engine)
{
    const auto* connection =
        engine != nullptr ? dynamic_cast<TCPConnectionImpl*>(engine->getConnection()) : nullptr;
    return connection != nullptr && connection->isUsingTLS();
}

} // namespace

EmailAccountReader::EmailAccountReader(EventLoop& loop, EmailAccountInfo& account,
                                       std::unique_ptr<NetworkServerStatusUI> statusUI)
    : EmailAccountManager(std::move(statusUI)), m_loop(loop)
{
    setAccount(&account);
}

EmailAccountReader::~EmailAccountReader() = default;

bool EmailAccountReader::checkSettings()
{
    if (account() == nullptr)
        return false;
    const EmailAccountInfo& info = *account();
    UString message;
    if (info.getUserName().isEmpty()) {
        message = AppLanguage::lookup("USERNAME_REQUIRED");
        message += "\r\n";
        message += info.getName();
    } else if (!info.hasCredentials()) {
        message = AppLanguage::lookup("PASSWORD_REQUIRED");
    } else if (info.getProtocol() == EmailAccountInfo::kProtocolOWA) {
        const UString& server = serverText();
        if (server != UString(kNoServerText) && !server.startsWith("http://") &&
            !server.startsWith("https://"))
            message = AppLanguage::lookup("EMAIL_SERVER_INVALID_HTTP");
    } else if (!isValidHostName(serverText().text8())) {
        message = AppLanguage::lookup("EMAIL_SERVER_INVALID");
    }
    if (message.isEmpty())
        return true;
    if (!isQuiet())
        showError(message);
    return false;
}

std::unique_ptr<ProtocolJob> EmailAccountReader::createLoginJob()
{
    const EmailAccountInfo& info = *account();
    return std::make_unique<EmailReaderLoginJob>(info.getUserName().text8(), info.getPassword().text8());
}

ProtocolJob* EmailAccountReader::removeJob(ProtocolJob* job)
{
    return engine() != nullptr ? engine()->removeJob(job) : nullptr;
}

bool EmailAccountReader::runJob(std::unique_ptr<ProtocolJob> job)
{
    if (job == nullptr || account() == nullptr)
        return false;
    const EmailAccountInfo& info = *account();
    if (!info.getName().isEmpty()) {
        UString suffix(" : ");
        suffix += info.getName();
        setMessageSuffix(suffix);
    }
    UString server = info.getServer();
    if (server.isEmpty() && info.getProtocol() == EmailAccountInfo::kProtocolEWS)
        server = kNoServerText;
    if (!prepare(server, *job, false) || !checkSettings())
        return false;
    if (serverText() == UString(kNoServerText))
        setServerText(UString());
    try {
        if (ProtocolJobManager* running = engine()) {
            if (running->getLastJob() != nullptr) {
                running->addJob(std::move(job));
                return true;
            }
            // Ending the old run calls out (its end hooks); the owner may delete the reader there.
            const LifeWatch life = lifeWatch();
            closeManager();
            if (life.ended())
                return false;
        }
        // Owned here until the engine takes it: an engine that cannot be built leaves nothing.
        std::unique_ptr<ProtocolJob> chain = createLoginJob();
        job->appendJob(std::make_unique<LogoutJob>(), false);
        chain->setNext(std::move(job));
        createEngine();
        engine()->setCurrentJob(std::move(chain));
        return true;
    } catch (const AppException&) {
        // The chain went with the stack, or with the engine that had taken it; the engine is the
        // manager's own and is deleted through it when its chain ends. Nothing is shown.
        return false;
    }
}

void EmailAccountReader::createEngine()
{
    const EmailAccountInfo& info = *account();
    const std::string host = info.getServer().text8();
    const bool useSSL = info.getSSL() != 0;
    const bool useICS = info.testOption(EmailAccountInfo::kOptionICS);
    const bool startTlsAllowed = !info.testOption(kOptionNoStartTLS);
    std::unique_ptr<ProtocolJobManager> reader;
    switch (info.getProtocol()) {
    case EmailAccountInfo::kProtocolIMAP: {
        IMAPReader::Options options;
        options.useSSL = useSSL;
        options.useICS = useICS;
        options.startTlsAllowed = startTlsAllowed;
        options.oauthAllowed = !info.testOption(EmailAccountInfo::kOptionDisableOAuth);
        options.interactive = !isQuiet();
        options.replyCap = m_replyLimit;
        reader = makeIMAPReader(host.c_str(), info.getPort(), options);
        auto* imap = dynamic_cast<IMAPReader*>(reader.get());
        if (OAuthLogins* logins = OAuthLogins::installed(); logins != nullptr && imap != nullptr)
            logins->equip(*imap);
        break;
    }
    case EmailAccountInfo::kProtocolPOP: {
        POPReader::Options options;
        options.useSSL = useSSL;
        options.useICS = useICS;
        options.stlsAllowed = startTlsAllowed;
        options.replyCap = m_replyLimit;
        reader = makePOPReader(host.c_str(), info.getPort(), options);
        break;
    }
    default:
        throwAppException(AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED"), ""));
    }
    if (reader != nullptr)
        reader->setPlainLoginAllowed(info.testOption(EmailAccountInfo::kOptionPlainLogin));
    setJobManager(std::move(reader));
}

std::unique_ptr<ProtocolJobManager> EmailAccountReader::makeIMAPReader(const char* host, std::uint16_t port,
                                                                       const IMAPReader::Options& options)
{
    return std::make_unique<IMAPReader>(m_loop, &logger(), host, port, options);
}

std::unique_ptr<ProtocolJobManager> EmailAccountReader::makePOPReader(const char* host, std::uint16_t port,
                                                                      const POPReader::Options& options)
{
    return std::make_unique<POPReader>(m_loop, &logger(), host, port, options);
}

AccountErrorKind EmailAccountReader::classifyError(UString& detail, UString& text, const UString& message,
                                                   DataBuffer& log, const AppException* error, bool connected)
{
    AccountErrorKind kind = EmailAccountManager::classifyError(detail, text, message, log, error, connected);
    const EmailAccountInfo* info = account();
    const std::uint8_t protocol = info != nullptr ? info->getProtocol() : EmailAccountInfo::kProtocolNone;
    if (protocol == EmailAccountInfo::kProtocolEWS || protocol == EmailAccountInfo::kProtocolOWA) {
        const bool ews = protocol == EmailAccountInfo::kProtocolEWS;
        detail = ews ? "ews" : "owa";
        if (kind == kAccountErrorNone)
            kind = ews ? kKindEWS : kKindOWA;
        return kind;
    }
    if ((message.containsIgnoreCase("timed out") && !connected) ||
        message.containsIgnoreCase("domain(12) 8")) {
        const UString& server = serverText();
        if (server.startsWithIgnoreCase("pop.") && protocol != EmailAccountInfo::kProtocolPOP)
            detail = "serverWrongPOP";
        else if (server.startsWithIgnoreCase("imap.") && protocol != EmailAccountInfo::kProtocolIMAP)
            detail = "serverWrongIMAP";
        else if (server.startsWithIgnoreCase("smtp."))
            detail = "serverWrongSMTP";
        else
            detail = "serverWrong";
        text = AppLanguage::lookup("EMAIL_SERVER_WRONG_ERROR");
        return kAccountErrorWrongServer;
    }
    if (kind == kAccountErrorNone)
        kind = kKindGeneral;
    if (detail.isEmpty())
        detail = "general";
    // A plain session whose server offered or demanded STARTTLS: the account wants SSL. A session
    // secured by the upgrade failed for another reason, which stays as classified.
    const bool plainSession = (info == nullptr || info->getSSL() == 0) && !engineSessionSecured(engine());
    if (kind != kAccountErrorCertificate && plainSession &&
        log.containsIgnoreCase("STARTTLS", 0, log.length())) {
        detail = "useSSL";
        kind = kKindUseSSL;
    }
    return kind;
}

void SettingsAccountReader::runCompleted()
{
    EmailAccountReader::runCompleted();
    m_owner.testOutgoingAccount();
}

void SettingsAccountReader::runEndedEarly()
{
    EmailAccountReader::runEndedEarly();
    m_owner.showTestResult(false);
}

} // namespace pelrano
