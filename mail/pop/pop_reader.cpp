#include "mail/pop/pop_reader.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/char_string.h"
#include "core/text/code_page.h"
#include "core/text/string_list.h"
#include "mail/mime/mime_message.h"
#include "mail/pop/pop_reply_checker.h"
#include "mail/pop/pop_text.h"
#include "net/protocol/protocol_connection.h"
#include "net/sockets/tcp_connection_impl.h"

namespace pelrano {

namespace {

const ResponseTableEntry kPOPGreetingReplies[] = {
    {"+OK", 0, 0, nullptr}, {"-ERR", 1, 0, "READER_SERVER_CONNECT_ERR"}, kResponseTableEnd};
const ResponseTableEntry kPOPUserReplies[] = {
    {"+OK", 0, 0, nullptr}, {"-ERR", 1, 0, "READER_INVALID_USER_ERR"}, kResponseTableEnd};
const ResponseTableEntry kPOPPassReplies[] = {
    {"+OK", 0, 0, nullptr}, {"-ERR", 1, 0, "READER_INVALID_PASSWORD_ERR"}, kResponseTableEnd};
const ResponseTableEntry kPOPAPOPReplies[] = {{"+OK", 0, 0, nullptr},
                                              {"-ERR", 2, 0, "READER_INVALID_USER_OR_PASSWORD_ERR"},
                                              {"warning:", 2, 0, "READER_INVALID_USER_OR_PASSWORD_ERR"},
                                              kResponseTableEnd};
const ResponseTableEntry kPOPStatusReplies[] = {
    {"+OK", 0, 0, nullptr}, {"-ERR", 1, 0, "READER_MSG_STATUS_ERR"}, kResponseTableEnd};
const ResponseTableEntry kPOPLenientReplies[] = {
    {"+OK", 0, 0, nullptr}, {"-ERR", 0, 0, nullptr}, kResponseTableEnd};
const ResponseTableEntry kPOPDeleteReplies[] = {
    {"+OK", 0, 0, nullptr}, {"-ERR", 2, 0, "POP_DELETE_REFUSED"}, kResponseTableEnd};
const ResponseTableEntry kPOPQuitReplies[] = {
    {"+OK", 0, 0, nullptr}, {"-ERR", 1, 0, "READER_GENERAL_ERR"}, kResponseTableEnd};
const ErrorTableEntry kPOPGeneralReplies[] = {{"-ERR", "READER_GENERAL_ERR"}, {nullptr, nullptr}};

std::string popFirstLine(DataSource& response)
{
    const std::int64_t length = response.length();
    std::int64_t end = response.offset("\r\n", 0, length);
    if (end < 0)
        end = length;
    std::string line(static_cast<std::size_t>(end), '\0');
    if (end > 0)
        response.read(line.data(), 0, end);
    return line;
}

// The blank-separated field at index (0 first) of the line, empty when it has fewer.
std::string popField(const std::string& line, int index)
{
    std::size_t at = 0;
    for (int i = 0;; ++i) {
        at = line.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos)
            return std::string();
        const std::size_t end = line.find_first_of(" \t\r\n", at);
        if (i == index)
            return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos)
            return std::string();
        at = end;
    }
}

// Where the header ends (after its empty line), 0 when the data has no empty line after its start.
std::int64_t popHeaderEnd(DataBuffer& data)
{
    const std::int64_t at = data.length() > 0 ? data.offset("\r\n\r\n", 0, data.length()) : -1;
    return at > 0 ? at + 4 : 0;
}

} // namespace

POPReader::POPReader(EventLoop& loop, Logger* statusListener, const char* host, std::uint16_t port,
                     const Options& options)
    : EMailReader(loop, statusListener, kPOPGeneralReplies, host, port, options), m_options(options)
{
}

POPReader::~POPReader() = default;

bool POPReader::isRefusal(const UString& status)
{
    return ::strncasecmp(status.toMultiByteSafe(kCodePageOwn), "-ERR", 4) == 0;
}

void POPReader::getStatusWord(UString& out, const UString& text)
{
    // "+OK" and "-ERR" decide by the line's first word, so a refusal quoting "+OK" stays one;
    // any other line is searched whole ("warning:" may stand anywhere in it).
    const std::string line = text.toMultiByteSafe(kCodePageOwn);
    const std::string word = popField(line, 0);
    if (::strcasecmp(word.c_str(), "+OK") == 0 || ::strcasecmp(word.c_str(), "-ERR") == 0) {
        out.assignBytes(word.data(), static_cast<std::int64_t>(word.size()), 0);
        return;
    }
    out = text;
}

void POPReader::sendLine(const std::string& line, std::int32_t step, const ResponseTableEntry* table,
                         bool multiLine, const std::string& secret)
{
    StringList secrets;
    if (!secret.empty())
        secrets.append(new UString(secret.c_str()));
    auto checker = std::make_unique<POPReplyChecker>(multiLine, m_options.replyCap);
    ProtocolTalker::sendCommand(line.c_str(), "", step, table, std::move(checker),
                                secret.empty() ? nullptr : &secrets);
}

// --- Login ----------------------------------------------------------------------------------

void POPReader::login(const char* userName, const char* password)
{
    setCredentials(userName, password);
    m_authStage = 4;
    connectAndGreet();
}

void POPReader::connectAndGreet()
{
    connect(kPOPGreetingReplies, std::make_unique<POPReplyChecker>(false, m_options.replyCap), kGreeting,
            true);
}

void POPReader::handleGreeting(DataSource& response)
{
    m_apopTimestamp = popGreetingTimestamp(popFirstLine(response), m_apopTimestamp);
    nextAuthenticationMethod();
}

void POPReader::nextAuthenticationMethod()
{
    // STLS is asked on every plain connection where it is allowed, the one made again after a
    // refused APOP included: credentials never go in the clear on an account that asks for TLS.
    const auto* connection = dynamic_cast<TCPConnectionImpl*>(getConnection());
    const bool secured = m_options.useSSL || (connection != nullptr && connection->isUsingTLS());
    if (!secured && m_options.stlsAllowed && !m_stlsRefused) {
        sendLine("STLS", kSTLS, kPOPLenientReplies, false);
        return;
    }
    if (!mayLogInOverConnection()) {
        fail(AppLanguage::lookup("MAIL_SERVER_NO_ENCRYPTION"), UString("No TLS: credentials not sent"));
        return;
    }
    if (m_authStage > 2)
        m_authStage = 2;
    if (m_authStage == 2) {
        if (!m_apopTimestamp.empty()) {
            sendAPOP();
            return;
        }
        m_authStage = 1;
    }
    if (m_authStage == 1) {
        sendLine("USER " + std::string(userName().toMultiByteSafe(kCodePageUTF8)), kUser, kPOPUserReplies,
                 false);
        return;
    }
    fail(UString("No more auth methods"), UString());
}

void POPReader::sendAPOP()
{
    const std::string user = userName().toMultiByteSafe(kCodePageUTF8);
    const std::string argument = user + " " + apopDigest(m_apopTimestamp, password());
    sendLine("APOP " + argument, kAPOP, kPOPAPOPReplies, false, argument);
}

void POPReader::handleSTLSReply()
{
    // Bytes that came after the +OK were sent before the secured conversation and could be an
    // injection (RFC 2595 4): the login ends there.
    if (getResponseBuffer().length() > 0) {
        fail(AppLanguage::lookup("ERR_INVALID_CERT"), UString("Data received before the TLS handshake"));
        return;
    }
    auto* connection = dynamic_cast<TCPConnectionImpl*>(getConnection());
    if (connection == nullptr) {
        fail(AppLanguage::lookup("ERR_INVALID_CERT"), UString("No connection for TLS"));
        return;
    }
    try {
        connection->startTLS();
    } catch (const AppException& failure) {
        fail(AppLanguage::lookup("ERR_INVALID_CERT"), failure.message);
        return;
    }
    // The answer comes only after a handshake that verified the server; the credentials wait for it.
    sendLine("CAPA", kCapabilities, kPOPLenientReplies, true);
}

void POPReader::logout()
{
    setLoggingOut(true);
    sendLine("QUIT", kQuit, kPOPQuitReplies, false);
}

// --- Requests -------------------------------------------------------------------------------

void POPReader::requestMessagesSince(std::int32_t /*days*/)
{
    notImplemented("requestMessagesSince");
}

void POPReader::requestMessageUIDsSince(std::int32_t /*days*/)
{
    notImplemented("requestMessageUIDsSince");
}

void POPReader::requestGetHeaderByUID(const UString& /*uid*/)
{
    notImplemented("requestGetHeaderByUID");
}

void POPReader::requestGetMessageByUID(const UString& /*uid*/, std::uint8_t /*mode*/)
{
    notImplemented("requestGetMessageByUID");
}

void POPReader::requestMessageStatusByUID(const UString& /*uid*/)
{
    notImplemented("requestMessageStatusByUID");
}

void POPReader::requestDeleteMessageByUID(const CStringList& /*uids*/)
{
    notImplemented("requestDeleteMessageByUID");
}

void POPReader::requestMessageUIDs()
{
    sendLine("UIDL", kUIDAll, kPOPLenientReplies, true);
}

void POPReader::requestMessageCount()
{
    sendLine("STAT", kStat, kPOPStatusReplies, false);
}

void POPReader::sendRetrieve(std::int32_t number, std::int32_t step)
{
    m_messageCache.clear();
    m_messageCacheNumber = number;
    sendLine("RETR " + std::to_string(number), step, kPOPStatusReplies, true);
}

void POPReader::sendHeaderFetch(std::int32_t number, std::int32_t topStep, std::int32_t retrieveStep)
{
    if (!m_topUsable) {
        sendRetrieve(number, retrieveStep);
        return;
    }
    m_headerCache.clear();
    m_headerCacheNumber = number;
    sendLine("TOP " + std::to_string(number) + " 0", topStep, kPOPLenientReplies, true);
}

void POPReader::requestGetHeader(std::int32_t number)
{
    if (number == m_messageCacheNumber && m_messageCache.length() > 0) {
        if (const std::int64_t end = popHeaderEnd(m_messageCache); end > 0) {
            DataBuffer header;
            header.appendBytes(m_messageCache.data(), end);
            completedGetHeader(header, kHoldsHeader);
            return;
        }
    } else if (number == m_headerCacheNumber && m_headerCache.length() > 0) {
        completedGetHeader(m_headerCache, kHoldsHeader);
        return;
    }
    m_headerRequestNumber = number;
    sendHeaderFetch(number, kHeader, kHeader);
}

void POPReader::requestGetMessage(std::int32_t number, std::uint8_t /*mode*/)
{
    if (number == m_messageCacheNumber && m_messageCache.length() > 0) {
        completedGetMessage(m_messageCache, kHoldsHeaderAndBody);
        return;
    }
    sendRetrieve(number, kRetrieve);
}

void POPReader::requestGetMessageUID(std::int32_t number)
{
    if (m_deleted.count(number) != 0) {
        completedGetMessageUID("", 1);
        return;
    }
    m_idRequestNumber = number;
    sendLine("UIDL " + std::to_string(number), kUIDOne, kPOPLenientReplies, false);
}

void POPReader::requestMessageStatus(std::int32_t number)
{
    if (number == m_messageCacheNumber && m_messageCache.length() > 0) {
        deliverStatus(m_messageCache);
        return;
    }
    if (number == m_headerCacheNumber && m_headerCache.length() > 0) {
        deliverStatus(m_headerCache);
        return;
    }
    m_statusRequestNumber = number;
    sendHeaderFetch(number, kStatusTop, kStatusRetrieve);
}

void POPReader::requestDeleteMessage(std::int32_t number)
{
    m_deleted.insert(number);
    m_deleteRequestNumber = number;
    sendLine("DELE " + std::to_string(number), kDelete, kPOPDeleteReplies, false);
}

// --- Replies --------------------------------------------------------------------------------

void POPReader::processResponse(std::int32_t step, const UString& status, DataSource& response, bool refused)
{
    switch (step) {
    case kGreeting:
        handleGreeting(response);
        return;
    case kQuit:
        continueCurrentJob();
        return;
    case kSTLS:
        if (isRefusal(status)) {
            // No TLS on offer: the ladder goes on only where a login in clear is allowed.
            m_stlsRefused = true;
            nextAuthenticationMethod();
            return;
        }
        handleSTLSReply();
        return;
    case kCapabilities:
        nextAuthenticationMethod();
        return;
    case kAPOP:
        if (!refused) {
            loggedIn(true);
            return;
        }
        // One new connection, on which the ladder goes on with USER. The old one is let go
        // first, so that its closing does not end the job.
        m_authStage = 1;
        setConnection(std::make_unique<ProtocolConnection>(loop(), this, getStatusListener()));
        setTimeout(kTimeoutSeconds);
        connectAndGreet();
        return;
    case kUser:
        sendLine("PASS " + std::string(password().toMultiByteSafe(kCodePageUTF8)), kPass, kPOPPassReplies,
                 false, password().toMultiByteSafe(kCodePageUTF8));
        return;
    case kPass:
        loggedIn(true);
        return;
    case kDelete:
        if (refused) {
            // The message is still on the server: it must not count as handled.
            m_deleted.erase(m_deleteRequestNumber);
            failWithResponse(AppLanguage::lookup("POP_DELETE_REFUSED"), response);
            return;
        }
        completedDeleteMessage();
        return;
    case kStat: {
        const std::string count = popField(popFirstLine(response), 1);
        completedMessageCount(static_cast<std::int32_t>(std::strtol(count.c_str(), nullptr, 10)));
        return;
    }
    case kRetrieve:
        appendPOPReplyBody(response, m_messageCache);
        completedGetMessage(m_messageCache, kHoldsHeaderAndBody);
        return;
    case kUIDOne:
        handleOneUIDReply(status, response);
        return;
    case kUIDAll: {
        if (isRefusal(status)) {
            failWithResponse(UString("Error fetching all ids"), response);
            return;
        }
        DataBuffer lines;
        appendPOPReplyBody(response, lines);
        std::int32_t refusedLines = 0;
        const std::string valid =
            popValidUIDLLines(lines.length() > 0 ? std::string(reinterpret_cast<const char*>(lines.data()),
                                                               static_cast<std::size_t>(lines.length()))
                                                 : std::string(),
                              &refusedLines);
        if (refusedLines > 0) {
            // A number past 32 bits would otherwise name another message.
            const std::string line = "UIDL lines refused as malformed: " + std::to_string(refusedLines);
            logText(line.c_str());
        }
        CharString text;
        text.assign(valid.c_str(), 0, static_cast<std::int32_t>(valid.size()));
        completedMessageUIDs(text);
        return;
    }
    case kHeader:
        handleHeaderReply(status, response);
        return;
    case kIdTop:
    case kStatusTop: {
        const std::int32_t number = step == kIdTop ? m_idRequestNumber : m_statusRequestNumber;
        if (isRefusal(status)) {
            m_topUsable = false;
            sendRetrieve(number, step == kIdTop ? kIdRetrieve : kStatusRetrieve);
            return;
        }
        appendPOPReplyBody(response, m_headerCache);
        if (step == kIdTop)
            deliverDerivedUID(m_headerCache);
        else
            deliverStatus(m_headerCache);
        return;
    }
    case kIdRetrieve:
    case kStatusRetrieve:
        appendPOPReplyBody(response, m_messageCache);
        if (step == kIdRetrieve)
            deliverDerivedUID(m_messageCache);
        else
            deliverStatus(m_messageCache);
        return;
    default:
        throwAppException(AppException(kErrUnexpected, UString("processResponse"), "POPReader"));
    }
}

void POPReader::handleHeaderReply(const UString& status, DataSource& response)
{
    if (isRefusal(status)) {
        // Only TOP is judged leniently: the server has none, RETR serves from now on.
        m_topUsable = false;
        sendRetrieve(m_headerRequestNumber, kHeader);
        return;
    }
    // The reply fills the cache of the command that was sent; a header that came with its body
    // says so, so that the caller need not fetch the message again.
    const bool byTop = m_topUsable;
    DataBuffer& target = byTop ? m_headerCache : m_messageCache;
    appendPOPReplyBody(response, target);
    const std::int64_t end = popHeaderEnd(target);
    const bool withBody = end > 0 && target.length() - end > 20;
    completedGetHeader(target, withBody ? kHoldsHeaderAndBody : kHoldsHeader);
}

void POPReader::handleOneUIDReply(const UString& status, DataSource& response)
{
    if (!isRefusal(status)) {
        const std::string uid = popField(popFirstLine(response), 2);
        completedGetMessageUID(uid.c_str(), 1);
        return;
    }
    // No UIDL with a number: the id is made from the message.
    if (m_idRequestNumber == m_messageCacheNumber && m_messageCache.length() > 0) {
        deliverDerivedUID(m_messageCache);
        return;
    }
    if (m_idRequestNumber == m_headerCacheNumber && m_headerCache.length() > 0) {
        deliverDerivedUID(m_headerCache);
        return;
    }
    sendHeaderFetch(m_idRequestNumber, kIdTop, kIdRetrieve);
}

void POPReader::deliverDerivedUID(DataSource& message)
{
    const std::string uid = popDerivedUID(message);
    completedGetMessageUID(uid.c_str(), 1);
}

void POPReader::deliverStatus(DataSource& message)
{
    CMIMEMessage parsed(message);
    const CMIMEHeader& header = parsed.getHeader();
    std::int32_t withAttachments = 0;
    if (header.contentTypeContains("multipart/") && !header.isMultipartAlternative() &&
        header.contentTypeContains("boundary"))
        withAttachments = 1;
    else
        withAttachments = parsed.hasAttachment(false) ? 1 : 0;
    completedMessageStatus(1, withAttachments, 0, nullptr);
}

} // namespace pelrano
