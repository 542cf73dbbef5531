// The authentication of SMTPSender: XOAUTH2, CRAM-MD5, PLAIN and LOGIN in that order of
// preference, each when the account and the server allow it, falling back after a refusal.
#include <string>

#include "core/crypto/base64.h"
#include "core/crypto/cram_md5.h"
#include "core/lists/hash_table.h"
#include "core/parsers/json_parser.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/smtp/smtp_reader_auth_delegate.h"
#include "mail/smtp/smtp_replies.h"
#include "mail/smtp/smtp_sender.h"

namespace pelrano {

namespace {

UString base64OfBytes(const std::string& bytes)
{
    UString out;
    return base64EncodeBytes(out, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             static_cast<std::int64_t>(bytes.size()), nullptr);
}

// The first line of a reply, without its line end.
UString firstReplyLine(DataSource& response)
{
    const std::int64_t end = response.offset("\r\n", 0, -1);
    UString line;
    line.assignFromSource(response, 0, end >= 0 ? end : response.length(), 0);
    return line;
}

// The space-separated field of the reply's first line (0 is the code), Base64-decoded as 8-bit
// text; `last` takes the last field instead.
UString decodedReplyField(DataSource& response, std::int64_t field, bool last)
{
    const UString line = firstReplyLine(response);
    UString encoded;
    if (last)
        line.getLastField(encoded, u' ');
    else
        line.getField(encoded, u' ', field);
    UString decoded;
    return base64DecodeText(decoded, encoded, kCodePageNoDetect, nullptr);
}

} // namespace

void SMTPSender::authenticate()
{
    const LifeWatch life = lifeWatch();
    if (m_userName.isEmpty())
        throwAppException(
            AppException(kErrUnexpected, "No username supplied for outgoing email server", "authenticate"));
    if (m_authLevel == 5)
        m_authLevel = 4;
    if (m_authLevel == 4) {
        if (m_oauthAllowed && m_authDelegate == nullptr)
            logText("Unsupported OAuth type");
        if (m_oauthAllowed && m_authDelegate != nullptr && m_oauthAttempts < kMaxOAuthAttempts) {
            UString line = "Requesting OAuth token host=";
            line += m_authDelegate->host();
            line += " un=";
            line += m_authDelegate->userName();
            log(line);
            m_tokenRequested = true;
            if (m_authDelegate->requestToken(m_forceTokenRequest))
                return; // the token comes through tokenReady, perhaps already has
            if (life.ended() || !m_tokenRequested)
                return;
            m_tokenRequested = false;
        }
        m_authLevel = 3;
    }
    if (m_authLevel == 3) {
        if (!m_skipCramMD5 && m_capabilities.indexOfIgnoreCase("CRAM-MD5", 0, -1) >= 0) {
            sendCommand("AUTH CRAM-MD5", nullptr, kSMTPAuthCramMD5, smtpAuthReplies, nullptr, nullptr);
            return;
        }
        m_authLevel = 2;
    }
    if (m_authLevel == 2) {
        if (m_capabilities.indexOfIgnoreCase("PLAIN", 0, -1) >= 0) {
            const std::string user = utf8Of(m_userName);
            const UString text = base64OfBytes(user + '\0' + user + '\0' + utf8Of(m_password));
            StringList secrets;
            secrets.add(text);
            sendCommand("AUTH PLAIN ", text.text8(), kSMTPAuthResult, smtpAuthReplies, nullptr, &secrets);
            return;
        }
        m_authLevel = 1;
    }
    if (m_authLevel == 1) {
        m_loginAnswers = 0;
        sendCommand("AUTH LOGIN", nullptr, kSMTPAuthLogin, smtpAuthReplies, nullptr, nullptr);
        return;
    }
    throwAppException(AppException(kErrUnexpected, "No more authentication methods", "authenticate"));
}

void SMTPSender::handleAuthResult(const UString& status, DataSource& /*response*/)
{
    if (status == "235") {
        loggedIn(true);
        return;
    }
    --m_authLevel;
    if (m_authLevel <= 0)
        failWith(AppException(kErrMailLogin, AppLanguage::lookup("READER_INVALID_USER_OR_PASSWORD_ERR"),
                              "handleAuthResult"),
                 true);
    UString line = "Status = ";
    line += status;
    line += ". Trying next auth, authLevel=";
    line += m_authLevel;
    log(line);
    authenticate();
}

void SMTPSender::handleLoginPrompt(const UString& status, DataSource& response)
{
    if (status != "334") {
        handleAuthResult(status, response);
        return;
    }
    // The prompts' wording differs between servers ("Username:", "User Name", "Password\0"):
    // the first asks for the user name, the second for the password, whatever they say.
    const std::int32_t answer = m_loginAnswers++;
    if (answer == 0) {
        const UString text = base64OfBytes(utf8Of(m_userName));
        sendCommand(text.text8(), nullptr, kSMTPAuthLogin, smtpAuthReplies, nullptr, nullptr);
    } else if (answer == 1) {
        const UString text = base64OfBytes(utf8Of(m_password));
        StringList secrets;
        secrets.add(text);
        sendCommand(text.text8(), nullptr, kSMTPAuthLogin, smtpAuthReplies, nullptr, &secrets);
    } else {
        handleAuthResult(status, response);
    }
}

void SMTPSender::answerCramChallenge(DataSource& response)
{
    UString status;
    getStatusWord(status, firstReplyLine(response));
    // A refused AUTH CRAM-MD5 gets no answer: the next mechanism follows.
    if (status != "334") {
        handleAuthResult(status, response);
        return;
    }
    const UString challenge = decodedReplyField(response, 0, true);
    UString answer;
    cramMD5Response(answer, m_userName, m_password, challenge);
    sendCommand(answer.text8(), nullptr, kSMTPAuthResult, smtpAuthReplies, nullptr, nullptr);
}

void SMTPSender::tokenReady(const UString& token)
{
    const LifeWatch life = lifeWatch();
    if (!m_tokenRequested)
        return;
    m_tokenRequested = false;
    try {
        sendXOAuth2(token);
    } catch (const CException& failure) {
        if (!life.ended())
            handleProcessingError(AppException(failure));
    }
}

void SMTPSender::sendXOAuth2(const UString& token)
{
    if (token.isEmpty()) {
        --m_authLevel;
        authenticate();
        return;
    }
    ++m_oauthAttempts;
    UString encoded;
    xoauth2Response(encoded, m_userName, token);
    logText("Using OAuth");
    StringList secrets;
    secrets.add(encoded);
    sendCommand("AUTH XOAUTH2 ", encoded.text8(), kSMTPAuthXOAuth2, smtpAuthReplies, nullptr, &secrets);
}

void SMTPSender::handleXOAuth2Reply(const UString& status, DataSource& response)
{
    const LifeWatch life = lifeWatch();
    if (status == "334") {
        // The server's error challenge: a JSON text with the HTTP-like status of the token.
        const UString json = decodedReplyField(response, 1, false);
        log(json);
        HashTable table;
        JSONParser().parse(table, json);
        UString tokenStatus;
        table.getString(tokenStatus, "status");
        if (m_authDelegate != nullptr && m_authDelegate->rejectedTokenCount() == 1 && tokenStatus == "401") {
            logText("Refreshing token for 401");
            m_authDelegate->tokenRejected();
            if (!life.ended())
                authenticate();
            return;
        }
        sendCommand("", nullptr, kSMTPAuthXOAuth2, smtpAuthReplies, nullptr, nullptr);
        return;
    }
    if (status == "535") {
        log(firstReplyLine(response));
        if (m_authDelegate != nullptr)
            m_authDelegate->tokenRejected();
        if (!life.ended())
            authenticate();
        return;
    }
    handleAuthResult(status, response);
}

} // namespace pelrano
