#include "mail/smtp/smtp_sender.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/smtp/smtp_address.h"
#include "mail/smtp/smtp_reader_auth_delegate.h"
#include "mail/smtp/smtp_replies.h"
#include "net/protocol/completion_checkers.h"
#include "net/sockets/local_address.h"
#include "net/sockets/tcp_connection_impl.h"
#include "net/sockets/tls_binding.h"
#include "settings/mail_hosts.h"

namespace pelrano {

namespace {

// The markers of an EHLO reply that advertises authentication.
constexpr const char* kAuthMarkers[] = {"AUTH LOGIN", "AUTH=LOGIN", "AUTH PLAIN", "AUTH=PLAIN",
                                        "250-AUTH",   "XOAUTH2",    "CRAM-MD5"};

} // namespace

SMTPSender::SMTPSender(EventLoop& loop, Logger* statusListener, const char* host, std::int32_t port,
                       bool useSSL, bool icsFlag, std::uint8_t tlsModeOption, bool disablePipelining,
                       bool skipCramMD5, bool oauthAllowed, bool forceTokenRequest)
    : EMailSender(loop, statusListener, smtpReplyKeys), m_disablePipelining(disablePipelining),
      m_skipCramMD5(skipCramMD5), m_tlsModeOption(tlsModeOption), m_oauthAllowed(oauthAllowed),
      m_forceTokenRequest(forceTokenRequest)
{
    setServer(host, port, useSSL, icsFlag);
    std::string line = "tlsModeOption=" + std::to_string(m_tlsModeOption);
    line += useSSL ? " (implicit TLS)" : " (STARTTLS when offered)";
    line += std::string(" disablePipelining=") + (m_disablePipelining ? "TRUE" : "FALSE");
    logText(line.c_str());
}

SMTPSender::~SMTPSender()
{
    if (m_authDelegate != nullptr)
        m_authDelegate->detachSender();
    m_authDelegate.reset();
}

void SMTPSender::setAuthDelegate(std::unique_ptr<SMTPReaderAuthDelegate> delegate)
{
    if (m_authDelegate != nullptr)
        m_authDelegate->detachSender();
    m_authDelegate = std::move(delegate);
}

bool SMTPSender::isUsingTLS() const
{
    const auto* connection = dynamic_cast<const TCPConnectionImpl*>(getConnection());
    return connection != nullptr && connection->isUsingTLS();
}

void SMTPSender::beginSession(const UString& user, const UString& password, const UString& sender)
{
    checkEnvelopeText(sender, false);
    m_senderAddress = sender;
    m_heloDomain = "[";
    m_heloDomain += getLocalIPAddress();
    m_heloDomain += "]";
    m_authLevel = 5;
    m_userName.assign(user, kCodePageUTF8);
    m_password.assign(password, kCodePageUTF8);
    m_tlsStarted = false;
    m_tlsPending = false;
    m_capabilities.clear();
    m_pipelining = false;
    m_tokenRequested = false;
    m_oauthAttempts = 0;
    connect(smtpGreetingReplies, nullptr, kSMTPGreeting, true);
}

// --- Sending and receiving ------------------------------------------------------------------

void SMTPSender::sendCommand(const char* command, const char* argument, std::int32_t step,
                             const ResponseTableEntry* table, std::unique_ptr<DataCompletionChecker> checker,
                             const StringList* secrets)
{
    const LifeWatch life = lifeWatch();
    m_replyLineLength = 0;
    EMailSender::sendCommand(command, argument, step, table, std::move(checker), secrets);
    if (!life.ended())
        commandSent(step);
}

void SMTPSender::handleData(const char* bytes, std::int32_t count)
{
    // A server that writes each reply of a pipelined batch on its own (Nagle on its side) holds
    // the second until the first is acknowledged: a delayed acknowledgement here stalls every
    // batch. Quick acknowledgements end when the kernel decides, so they are asked again after
    // each read.
    setSocketOption(TCP_QUICKACK);
    // A server that never ends its line or its reply would fill the memory and the disk.
    const void* lastLF = nullptr;
    for (const char* p = bytes; p < bytes + count;) {
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(bytes + count - p));
        if (lf == nullptr)
            break;
        lastLF = lf;
        p = static_cast<const char*>(lf) + 1;
    }
    if (lastLF != nullptr)
        m_replyLineLength = bytes + count - (static_cast<const char*>(lastLF) + 1);
    else
        m_replyLineLength += count;
    if (m_replyLineLength > kMaxReplyLine || getResponseBuffer().length() + count > kMaxReply) {
        UString line = "E: reply over the limit (line ";
        line.appendLongLong(m_replyLineLength);
        line += " bytes)";
        logText(line.text8());
        throwAppException(
            AppException(kErrUnexpected, AppLanguage::lookup("SMTP_REPLY_TOO_LONG"), "handleData"));
    }
    EMailSender::handleData(bytes, count);
}

void SMTPSender::getStatusWord(UString& out, const UString& text)
{
    std::int64_t digits = 0;
    while (digits < text.length() && text.charAt(digits) >= u'0' && text.charAt(digits) <= u'9')
        ++digits;
    out.assignRange(text, 0, digits);
}

void SMTPSender::cleanErrorLine(UString& line)
{
    const std::int64_t space = line.indexOf(" ");
    if (space < 0)
        line.clear();
    else
        line.remove(0, space + 1);
}

void SMTPSender::pickErrorLine(UString& out, const UString& text)
{
    // In a pipelined batch the line to show is the refusal, not the first 250 before it.
    if (getStep() == kSMTPPipelinedBatch) {
        StringList lines;
        text.splitInto(lines, u'\n');
        for (std::int32_t i = 0; i < lines.count(); ++i) {
            UString line = *lines.get(i);
            line.trim();
            if (!line.isEmpty() && line.indexOf("250") != 0 && line.indexOf("354") != 0) {
                out = line;
                return;
            }
        }
    }
    EMailSender::pickErrorLine(out, text);
}

void SMTPSender::processResponse(std::int32_t step, const UString& status, DataSource& response,
                                 bool /*failed*/)
{
    switch (step) {
    case kSMTPGreeting:
        handleGreeting();
        return;
    case kSMTPQuit:
        closeConnection();
        return;
    case kSMTPEhlo:
        handleEhloReply(status, response);
        return;
    case kSMTPHelo: {
        UString text;
        text.assignFromSource(response, 0, response.length(), 0);
        if (!m_disablePipelining && text.indexOfIgnoreCase("PIPELINING", 0, -1) >= 0)
            m_pipelining = true;
        loggedIn(true);
        return;
    }
    case kSMTPStartTLS:
        handleStartTLSReply(status, response);
        return;
    case kSMTPAuthResult:
        handleAuthResult(status, response);
        return;
    case kSMTPAuthLogin:
        handleLoginPrompt(status, response);
        return;
    case kSMTPAuthCramMD5:
        answerCramChallenge(response);
        return;
    case kSMTPAuthXOAuth2:
        handleXOAuth2Reply(status, response);
        return;
    case kSMTPMailFrom:
    case kSMTPRcptTo:
        handleEnvelopeReply();
        return;
    case kSMTPData:
        sendMessageData();
        return;
    case kSMTPEndOfData:
        messageSent();
        return;
    case kSMTPPipelinedBatch:
        handleBatchReply(response);
        return;
    case kSMTPReset:
        resetDone();
        return;
    default:
        throwAppException(AppException(kErrUnexpected, "processResponse", "processResponse"));
    }
}

// --- Session --------------------------------------------------------------------------------

void SMTPSender::sendEhlo()
{
    UString argument = " ";
    argument += m_heloDomain;
    sendCommand("EHLO", argument.text8(), kSMTPEhlo, smtpEhloReplies,
                std::make_unique<FindDifferentLastLineCompletionChecker>("250-"), nullptr);
}

void SMTPSender::handleGreeting()
{
    sendEhlo();
}

bool SMTPSender::capabilityOffered(const char* keyword) const
{
    StringList lines;
    m_capabilities.splitInto(lines, u'\n');
    for (std::int32_t i = 0; i < lines.count(); ++i) {
        UString line = *lines.get(i);
        line.trim();
        if (line.length() < 4)
            continue;
        line.remove(0, 4);
        const std::int64_t space = line.indexOf(" ");
        if (space >= 0)
            line.truncate(space);
        if (line.length() == static_cast<std::int64_t>(std::strlen(keyword)) &&
            line.indexOfIgnoreCase(keyword, 0, -1) == 0)
            return true;
    }
    return false;
}

void SMTPSender::handleEhloReply(const UString& status, DataSource& response)
{
    m_capabilities.assignFromSource(response, 0, response.length(), 0);
    UString line = "capabilities=";
    line += m_capabilities;
    log(line);
    // A reply over TLS: the handshake and its verification are done.
    m_tlsPending = false;
    m_pipelining = !m_disablePipelining && m_capabilities.indexOfIgnoreCase("PIPELINING", 0, -1) >= 0;
    if (status != "250" && status != "530" && status != "504") {
        UString argument = " ";
        argument += m_heloDomain;
        sendCommand("HELO", argument.text8(), kSMTPHelo, smtpHeloReplies,
                    std::make_unique<FindDifferentLastLineCompletionChecker>("250-"), nullptr);
        return;
    }
    if (!m_tlsStarted && !isUsingTLS() && capabilityOffered("STARTTLS")) {
        sendCommand("STARTTLS", nullptr, kSMTPStartTLS, smtpStartTLSReplies, nullptr, nullptr);
        return;
    }
    bool authOffered = false;
    for (const char* marker : kAuthMarkers)
        authOffered = authOffered || m_capabilities.indexOfIgnoreCase(marker, 0, -1) >= 0;
    if (authOffered && m_userName.isEmpty()) {
        logText("Warning: AUTH supported.No username supplied for outgoing email server");
        loggedIn(true);
        return;
    }
    if (authOffered) {
        if (!mayLogInOverConnection()) {
            logText("E: No TLS offered: credentials not sent");
            failWith(AppException(kErrSSL, AppLanguage::lookup("MAIL_SERVER_NO_ENCRYPTION"), "AUTH"), true);
            return;
        }
        authenticate();
        return;
    }
    // Credentials go only to a server that asks for them.
    if (!m_userName.isEmpty())
        logText("[Auth not requested]");
    loggedIn(true);
}

void SMTPSender::handleStartTLSReply(const UString& status, DataSource& response)
{
    if (status != "220") {
        logText("E: STARTTLS refused");
        failWith(AppException(kErrSSL, AppLanguage::lookup("MAIL_SERVER_REFUSED_TLS"), "STARTTLS"), false);
    }
    auto* connection = dynamic_cast<TCPConnectionImpl*>(getConnection());
    if (connection == nullptr)
        failTLS("no connection");
    // Whatever the server sent after its go-ahead came before the handshake: an attacker's
    // injection (RFC 3207 section 6), never part of the secured conversation.
    const std::int64_t lineEnd = response.offset("\r\n", 0, -1);
    if (getResponseBuffer().length() > 0 || lineEnd + 2 != response.length())
        failTLS("bytes received before the TLS handshake");
    m_tlsStarted = true;
    m_tlsPending = true;
    std::int64_t dropped = 0;
    try {
        dropped = connection->startTLS();
    } catch (const CException& failure) {
        // The handshake can fail at once (the certificate refused while it opens).
        const std::string detail = utf8Of(AppException(failure).message);
        failTLS(detail.c_str());
    }
    if (dropped > 0)
        failTLS("bytes received before the TLS handshake");
    m_capabilities.clear();
    m_pipelining = false;
    sendEhlo();
}

void SMTPSender::failTLS(const char* detail)
{
    std::string line = std::string("E: TLS failed: ") + detail;
    logText(line.c_str());
    m_tlsPending = false;
    UString message = AppLanguage::lookup("ERR_INVALID_CERT");
    message += " (";
    message += detail;
    message += ")";
    failWith(AppException(kTLSCertificateRejected, message, "STARTTLS"), false);
}

void SMTPSender::failWith(const AppException& error, bool sendQuit)
{
    const LifeWatch life = lifeWatch();
    handleError(error);
    if (life.ended())
        throwAppException(AppException(kErrAborted, UString(), "failWith"));
    if (sendQuit) {
        abort();
    } else {
        setLoggingOut(true);
        EMailSender::abort();
    }
    throwAppException(AppException(kErrAborted, UString(), "failWith"));
}

// --- Ending ---------------------------------------------------------------------------------

std::int32_t SMTPSender::logout()
{
    const LifeWatch life = lifeWatch();
    stopData();
    setLoggingOut(true);
    if (isConnectionOpen() && !m_tlsPending) {
        static const ResponseTableEntry anyReply[] = {{nullptr, 0, 0, nullptr}, kResponseTableEnd};
        sendCommand("QUIT", nullptr, kSMTPQuit, anyReply, nullptr, nullptr);
        if (!life.ended())
            setResponsePending(false);
    }
    return 0;
}

void SMTPSender::abort()
{
    const LifeWatch life = lifeWatch();
    logout();
    if (life.ended())
        throwAppException(AppException(kErrAborted, UString(), "abort"));
    EMailSender::abort();
}

void SMTPSender::setSocketOption(int option)
{
    if (const auto* connection = dynamic_cast<const TCPConnectionImpl*>(getConnection());
        connection != nullptr && connection->socket() >= 0) {
        const int on = 1;
        ::setsockopt(connection->socket(), IPPROTO_TCP, option, &on, sizeof on);
    }
}

void SMTPSender::handleConnected()
{
    setSocketOption(TCP_NODELAY);
    setSocketOption(TCP_QUICKACK);
    EMailSender::handleConnected();
}

void SMTPSender::handleConnectionClosed()
{
    stopData();
    EMailSender::handleConnectionClosed();
}

void SMTPSender::handleError(const AppException& error)
{
    const LifeWatch life = lifeWatch();
    stopData();
    AppException passed = error;
    if (m_tlsPending && error.code == kErrTimeout) {
        // The server did not finish the handshake: its own text says so, no certificate is to blame.
        m_tlsPending = false;
    } else if (m_tlsPending) {
        // The handshake after STARTTLS failed (or its verification did).
        UString message = AppLanguage::lookup("ERR_INVALID_CERT");
        message += "\r\n";
        message += error.message;
        passed = AppException(kTLSCertificateRejected, message, "STARTTLS");
        m_tlsPending = false;
    } else if (error.code == kErrTimeout && m_authDelegate != nullptr && m_authDelegate->isFetchActive()) {
        // The user is still in the browser's authorisation: not a failure to show.
        passed = AppException(kErrAborted, UString(), "handleError");
    }
    if (ProtocolJob* job = getCurrentJob()) {
        job->handleFailure(passed.message, passed.codeText);
        if (life.ended())
            return;
    }
    EMailSender::handleError(passed);
}

void SMTPSender::handleInvalidResponse(const UString& status, DataSource& response, const UString& context,
                                       const char* messageKey, bool fatal)
{
    // Yahoo's servers may refuse the envelope with 450 when the OAuth token of the session has
    // gone stale: the delegate drops that token, so that the next log-in fetches a fresh one.
    if (status == "450" && m_authDelegate != nullptr &&
        (getStep() == kSMTPMailFrom || getStep() == kSMTPPipelinedBatch) && isYahooHost(getHost()))
        m_authDelegate->tokenRejected();
    if (fatal)
        stopData();
    EMailSender::handleInvalidResponse(status, response, context, messageKey, fatal);
}

} // namespace pelrano
