#include <cstring>
#include <strings.h>

#include "core/bytes/data_buffer.h"
#include "core/crypto/base64.h"
#include "core/crypto/cram_md5.h"
#include "core/lists/hash_table.h"
#include "core/parsers/json_parser.h"
#include "core/parsers/url_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "core/text/string_list.h"
#include "mail/imap/imap_literal_prefault.h"
#include "mail/imap/imap_reader.h"
#include "mail/imap/imap_reply.h"
#include "mail/imap/imap_reply_checker.h"
#include "mail/imap/imap_reply_tables.h"
#include "mail/imap/imap_text.h"
#include "mail/oauth/imap_reader_auth_delegate.h"
#include "mail/reader/email_reader_job.h"
#include "net/sockets/tcp_connection_impl.h"
#include "net/sockets/tls_binding.h"
#include "settings/authorisation_info.h"
#include "settings/mail_hosts.h"

namespace pelrano {

namespace {

bool containsNoCase(const std::string& text, const char* word)
{
    const std::size_t length = std::strlen(word);
    for (std::size_t i = 0; i + length <= text.size(); ++i) {
        if (::strncasecmp(text.c_str() + i, word, length) == 0)
            return true;
    }
    return false;
}

// A LOGIN argument (RFC 3501 4.3): bare when it is letters and digits only, else a quoted string.
std::string loginArgument(const std::string& text, std::string* escaped)
{
    std::string quoted;
    for (char c : text) {
        if (c == '\\' || c == '"')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    if (escaped != nullptr)
        *escaped = quoted;
    bool bare = !text.empty();
    for (char c : text)
        bare = bare && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    return bare ? text : "\"" + quoted + "\"";
}

} // namespace

IMAPReader::LoginStep IMAPReader::nextLoginStep(LoginStep step)
{
    switch (step) {
    case LoginStep::Start:
        return LoginStep::StartTLS;
    case LoginStep::StartTLS:
        return LoginStep::OAuth;
    case LoginStep::OAuth:
        return LoginStep::CramMD5;
    case LoginStep::CramMD5:
        return LoginStep::Login;
    case LoginStep::Login:
    case LoginStep::Exhausted:
        break;
    }
    return LoginStep::Exhausted;
}

void IMAPReader::login(const char* userName, const char* password)
{
    std::string user = userName != nullptr ? userName : "";
    // Apple's mail servers know their accounts by lower-case names only.
    if (isAppleMailHost(UString(serverHost().c_str()))) {
        for (char& c : user)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    setCredentials(user.c_str(), password);
    m_loginStep = LoginStep::Start;
    m_tokenRequested = false;
    m_currentTag.clear();
    connect(kIMAPConnectReplies, makeReplyChecker("", IMAPReplyChecker::kAnyLine), kGreeting, true);
}

void IMAPReader::handleGreeting(const IMAPReply& reply)
{
    logText("STATUS_connected");
    m_capabilityText += untaggedText(reply);
    if (mentionsOutlookService(UString(m_capabilityText.c_str())) ||
        isOutlookHost(UString(serverHost().c_str())))
        m_microsoftServer = true;
    continueLogin();
}

void IMAPReader::continueLogin()
{
    if (m_loginStep == LoginStep::Start)
        m_loginStep = LoginStep::StartTLS;
    if (m_loginStep == LoginStep::StartTLS) {
        auto* connection = dynamic_cast<TCPConnectionImpl*>(getConnection());
        const bool usingTLS = connection != nullptr && connection->isUsingTLS();
        if (!usingTLS && containsNoCase(m_capabilityText, "STARTTLS")) {
            if (m_options.startTlsAllowed) {
                logText("Enabling TLS");
                sendCommandLine("STARTTLS", kStartTLS, kIMAPLoggedNoReplies);
                return;
            }
            logText("TLS requested but disabled in account settings");
        }
        if (!mayLogInOverConnection()) {
            fail(AppLanguage::lookup("MAIL_SERVER_NO_ENCRYPTION"), UString("No TLS: credentials not sent"));
            return;
        }
        m_loginStep = LoginStep::OAuth;
    }
    if (m_loginStep == LoginStep::OAuth) {
        if (requestOAuthToken())
            return;
        m_loginStep = LoginStep::CramMD5;
    }
    const std::string user = userName().toMultiByteSafe(kCodePageUTF8);
    const std::string secret = password().toMultiByteSafe(kCodePageUTF8);
    if (!user.empty() && !hasEmailAddress(userName(), false))
        logText("Username is not a valid email address");
    if (m_loginStep == LoginStep::CramMD5) {
        if (containsNoCase(m_capabilityText, "CRAM-MD5") && !user.empty() && !secret.empty()) {
            sendCommandLine("AUTHENTICATE CRAM-MD5", kCramMD5, kIMAPContinuationReplies,
                            IMAPReplyChecker::kContinuation);
            return;
        }
        m_loginStep = LoginStep::Login;
    }
    if (m_loginStep == LoginStep::Login) {
        if (containsNoCase(m_capabilityText, "LOGINDISABLED")) {
            logText("LOGIN is disabled using this connection type");
        } else if (user.empty()) {
            logText("LOGIN Username is empty");
        } else if (secret.empty()) {
            logText("LOGIN Password is empty");
        } else {
            sendLoginCommand();
            return;
        }
        m_loginStep = LoginStep::Exhausted;
    }
    UString message = AppLanguage::lookup("NO_MORE_AUTH_OPTIONS");
    if (m_authDelegate != nullptr && m_authDelegate->cancelledByUser())
        message += "\r\nCancelled";
    fail(message, UString("No more auth methods"));
}

bool IMAPReader::requestOAuthToken()
{
    if (m_authDelegate == nullptr && m_oauthHost) {
        AuthorisationInfo record;
        if (setupAuthorisation(record) && m_authDelegateMaker)
            m_authDelegate = m_authDelegateMaker(record, *this);
        if (m_authDelegate == nullptr)
            logText("Unsupported OAuth type");
    }
    if (m_authDelegate == nullptr)
        return false;
    UString line("Requesting OAuth token host=");
    line += m_authDelegate->info.host;
    line += " un=";
    line += m_authDelegate->info.account;
    log(line);
    // The delegate may deliver during the call (a stored token, or none after a failed start);
    // the delivery then goes on with the login itself.
    m_tokenRequested = true;
    const bool waiting = m_authDelegate->requestToken(m_options.interactive);
    if (waiting || !m_tokenRequested)
        return true;
    m_tokenRequested = false;
    return false;
}

void IMAPReader::loginWithToken(const UString& token)
{
    const LifeWatch life = lifeWatch();
    if (!m_tokenRequested || m_loginStep != LoginStep::OAuth)
        return;
    m_tokenRequested = false;
    try {
        if (token.isEmpty()) {
            m_loginStep = LoginStep::CramMD5;
            continueLogin();
            return;
        }
        UString answer;
        xoauth2Response(answer, userName(), token);
        logText("Using OAuth");
        StringList secrets;
        secrets.append(new UString(answer));
        sendCommandLine(std::string("AUTHENTICATE XOAUTH2 ") + answer.toMultiByteSafe(0), kLoginReply,
                        kIMAPContinuationReplies, IMAPReplyChecker::kContinuation, &secrets);
    } catch (const CException& failure) {
        // Called from the delegate, outside the reply handling that would catch this.
        if (!life.ended())
            handleProcessingError(AppException(failure));
    }
}

void IMAPReader::handleOAuthChallenge(const IMAPReply& reply)
{
    // The server's error (RFC 7628 3.2.2): Base64 of a JSON object whose "status" is the
    // HTTP-like verdict on the token; the client ends the exchange with an empty line.
    std::string line = reply.responses().empty() ? std::string() : reply.responses().back().text;
    line.erase(0, line.compare(0, 2, "+ ") == 0 ? 2 : 1);
    UString json;
    base64DecodeCString(json, line.c_str(), 0, nullptr);
    log(json);
    HashTable table;
    JSONParser().parse(table, json);
    UString status;
    table.getString(status, "status");
    if (m_authDelegate->tokenRejected() && (status == "401" || status == "400")) {
        UString text("Refreshing token for error ");
        text += status;
        text += " oAuthErrorCount=";
        text += UString(std::to_string(m_authDelegate->rejectCount()).c_str());
        log(text);
    }
    sendTaggedCommand("", kLoginReply, kIMAPLoggedNoReplies);
}

void IMAPReader::handleError(const AppException& error)
{
    // The failure may drop the reply whose room the worker populates.
    m_literalPrefault->stop();
    if (error.code == kErrTimeout && m_authDelegate != nullptr && m_authDelegate->isFetchActive()) {
        // The user is still in the browser's sign-in: not a failure to show.
        EMailReader::handleError(AppException(kErrAborted, UString(), ""));
        return;
    }
    EMailReader::handleError(error);
}

void IMAPReader::sendLoginCommand()
{
    std::string escapedPassword;
    const std::string argument = loginArgument(userName().toMultiByteSafe(kCodePageUTF8), nullptr) + " " +
                                 loginArgument(password().toMultiByteSafe(kCodePageUTF8), &escapedPassword);
    StringList secrets;
    UString masked;
    masked.assignBytes(escapedPassword.data(), static_cast<std::int64_t>(escapedPassword.size()), 0);
    secrets.append(new UString(masked));
    sendCommandLine("LOGIN " + argument, kLoginReply, kIMAPAnyStatusReplies, 0, &secrets);
}

void IMAPReader::failTLS(const char* detail)
{
    fail(AppLanguage::lookup("ERR_INVALID_CERT"), UString(detail));
}

void IMAPReader::handleStartTlsReply(const UString& status)
{
    if (!status.equalsIgnoreCase("OK")) {
        fail(AppLanguage::lookup("MAIL_SERVER_REFUSED_TLS"), UString("STARTTLS refused"));
        return;
    }
    // Anything that came with or after the server's OK was sent before the secured conversation
    // and could be an injection (RFC 3501 6.2.1): the login ends there.
    if (getResponseBuffer().length() > 0) {
        failTLS("Data received before the TLS handshake");
        return;
    }
    auto* connection = dynamic_cast<TCPConnectionImpl*>(getConnection());
    if (connection == nullptr) {
        failTLS("No connection for TLS");
        return;
    }
    try {
        connection->startTLS();
    } catch (const AppException& failure) {
        // A handshake that fails at once (the server's certificate refused) ends the login.
        failTLS(failure.message.toMultiByteSafe(0));
        return;
    }
    // What the server said before the upgrade no longer counts.
    m_capabilityText.clear();
    sendCommandLine("CAPABILITY", kCapability, kIMAPLoggedNoReplies);
}

void IMAPReader::handleCapabilityReply(const IMAPReply& reply)
{
    const std::string text = untaggedText(reply);
    checkCapabilities(text);
    m_capabilityText += text;
    continueLogin();
}

void IMAPReader::handleCramMD5Challenge(const UString& status, const IMAPReply& reply)
{
    if (!status.equals("+")) {
        m_loginStep = nextLoginStep(m_loginStep);
        continueLogin();
        return;
    }
    std::string line = reply.responses().empty() ? std::string() : reply.responses().back().text;
    const std::size_t blank = line.rfind(' ');
    const std::string encoded = blank == std::string::npos ? line.substr(1) : line.substr(blank + 1);
    UString challenge;
    base64DecodeCString(challenge, encoded.c_str(), 0, nullptr);
    UString answer;
    cramMD5Response(answer, userName(), password(), challenge);
    StringList secrets;
    secrets.append(new UString(answer));
    auto checker = makeReplyChecker(m_currentTag, IMAPReplyChecker::kTagged | IMAPReplyChecker::kBye);
    ProtocolTalker::sendCommand(answer.toMultiByteSafe(0), "", kLoginReply, kIMAPLoggedNoReplies,
                                std::move(checker), &secrets);
}

void IMAPReader::failFatal(const char* key, const UString& status, DataSource& response)
{
    UString detail = getLastCommand();
    handleInvalidResponse(status, response, detail, key, true);
}

void IMAPReader::handleLoginReply(const UString& status, const IMAPReply& reply)
{
    const LifeWatch life = lifeWatch();
    if (status.equals("+") && m_loginStep == LoginStep::OAuth && m_authDelegate != nullptr) {
        handleOAuthChallenge(reply);
        return;
    }
    if (status.equalsIgnoreCase("OK")) {
        sendPostLoginCommands(reply);
        return;
    }
    const std::string last = reply.responses().empty() ? std::string() : reply.responses().back().text;
    const bool tooMany = last.find("Too many simultaneous connections") != std::string::npos;
    if (!tooMany && m_loginStep == LoginStep::OAuth && m_authDelegate != nullptr) {
        // The token was refused: dropped, and asked for again; the delegate's limits end this.
        UString text;
        text.assignBytes(last.data(), static_cast<std::int64_t>(last.size()), 0);
        log(text);
        m_authDelegate->tokenRejected();
        if (!life.ended())
            continueLogin();
        return;
    }
    if (!tooMany) {
        m_loginStep = nextLoginStep(m_loginStep);
        if (m_loginStep != LoginStep::Exhausted) {
            continueLogin();
            return;
        }
    }
    failFatal("READER_INVALID_USER_OR_PASSWORD_ERR", status, reply.data());
}

void IMAPReader::sendPostLoginCommands(const IMAPReply& loginReply)
{
    logText("STATUS_loggedIn");
    // Capabilities announced with the login make a CAPABILITY command unneeded.
    std::string capabilities;
    for (const IMAPResponse& line : loginReply.responses()) {
        if (::strncasecmp(line.text.c_str(), "* CAPABILITY", 12) == 0)
            capabilities = line.text;
    }
    if (capabilities.empty())
        textBetween(capabilities, loginReply.taggedResult(m_currentTag), "[CAPABILITY ", "]");
    std::string text = (m_listTag = nextTag()) + " LIST \"\" \"\"\r\n";
    text += (m_selectTag = nextTag()) + " SELECT INBOX";
    m_capabilityTag.clear();
    if (!capabilities.empty()) {
        checkCapabilities(capabilities);
    } else {
        text += "\r\n" + (m_capabilityTag = nextTag()) + " CAPABILITY";
    }
    m_selectedFolder = UString("INBOX");
    sendTaggedCommand(text, kPostLogin, kIMAPLoggedFailureReplies);
}

void IMAPReader::checkCapabilities(const std::string& text)
{
    getCurrentReaderJob().idleSupportKnown(containsNoCase(text, "IDLE"));
    if (containsNoCase(text, "OAUTH2") && m_options.oauthAllowed)
        m_oauthHost = true;
}

void IMAPReader::handlePostLoginReplies(const IMAPReply& reply)
{
    // Each command's reply: its tagged line and the untagged lines before it.
    struct Entry {
        const IMAPResponse* tagged;
        std::vector<const IMAPResponse*> lines;
    };
    std::vector<Entry> entries;
    std::vector<const IMAPResponse*> pending;
    for (const IMAPResponse& line : reply.responses()) {
        if (line.text.compare(0, 4, "xMev") == 0) {
            entries.push_back(Entry{&line, pending});
            pending.clear();
        } else {
            pending.push_back(&line);
        }
    }
    auto startsWithTag = [](const IMAPResponse& line, const std::string& tag) {
        return !tag.empty() && line.text.size() > tag.size() &&
               line.text.compare(0, tag.size() + 1, tag + " ") == 0;
    };
    for (const Entry& entry : entries) {
        const std::size_t blank = entry.tagged->text.find(' ');
        const std::string rest =
            blank == std::string::npos ? std::string() : entry.tagged->text.substr(blank + 1);
        if (rest.compare(0, 3, "BAD") == 0 || rest.compare(0, 2, "NO") == 0) {
            // Microsoft's service takes a token of a session it no longer serves and then refuses
            // every command: the whole authorisation is dropped, so the next login signs in anew.
            if (m_microsoftServer && m_authDelegate != nullptr &&
                rest.find("User is authenticated but not connected") != std::string::npos)
                m_authDelegate->discardToken(true);
            UString message;
            message.assignBytes(rest.data(), static_cast<std::int64_t>(rest.size()), 0);
            fail(message, AppLanguage::lookup("READER_GENERAL_ERR"));
            return;
        }
    }
    const Entry* select = nullptr;
    for (const Entry& entry : entries) {
        if (startsWithTag(*entry.tagged, m_listTag)) {
            bool listed = false;
            for (const IMAPResponse* line : entry.lines) {
                UString name;
                std::string attributes;
                std::string delimiter;
                // The probe's one line names no folder, only the delimiter.
                parseListLine(line->text, delimiter, name, attributes);
                if (!delimiter.empty()) {
                    m_hierarchyDelimiter = delimiter;
                    listed = true;
                }
            }
            if (!listed && entry.lines.empty())
                m_listWithWildcard = true;
        } else if (startsWithTag(*entry.tagged, m_capabilityTag)) {
            std::string text;
            for (const IMAPResponse* line : entry.lines)
                text += line->text + "\r\n";
            checkCapabilities(text);
        } else if (startsWithTag(*entry.tagged, m_selectTag)) {
            select = &entry;
        }
    }
    if (select != nullptr && !m_listWithWildcard) {
        m_folderSelected = true;
        handleSelectResponse(select->lines, std::string());
        return;
    }
    if (select != nullptr) {
        logText("Using Dovecot fix");
    } else {
        m_selectedFolder = UString();
        logText("Pipelining commands failed");
    }
    sendFallbackCapability();
}

void IMAPReader::sendFallbackCapability()
{
    sendCommandLine("CAPABILITY", kPostLoginCapability, kIMAPLoggedNoReplies);
}

void IMAPReader::handlePostLoginCapabilityReply(const IMAPReply& reply)
{
    checkCapabilities(untaggedText(reply));
    sendCommandLine(m_listWithWildcard ? "LIST \"\" \"%\"" : "LIST \"\" \"\"", kPostLoginList,
                    kIMAPLoggedNoReplies);
}

void IMAPReader::handlePostLoginListReply(const IMAPReply& reply)
{
    for (const IMAPResponse& line : reply.responses()) {
        UString name;
        std::string attributes;
        std::string delimiter;
        parseListLine(line.text, delimiter, name, attributes);
        if (!delimiter.empty() && m_hierarchyDelimiter.empty())
            m_hierarchyDelimiter = delimiter;
    }
    sendCommandLine("SELECT INBOX", kSelect, kIMAPLoggedFailureReplies);
}

} // namespace pelrano
