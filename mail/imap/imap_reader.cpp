#include "mail/imap/imap_reader.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "core/threads/mev_callback.h"
#include "mail/imap/imap_literal_prefault.h"
#include "mail/imap/imap_reply.h"
#include "mail/imap/imap_reply_checker.h"
#include "mail/imap/imap_reply_tables.h"
#include "mail/oauth/imap_reader_auth_delegate.h"
#include "net/sockets/tcp_connection.h"
#include "net/sockets/tls_binding.h"
#include "settings/authorisation_info.h"
#include "settings/mail_hosts.h"

namespace pelrano {

const ResponseTableEntry kIMAPConnectReplies[] = {
    {"OK", 0, 0, nullptr}, {"NO", 1, 0, "READER_SERVER_CONNECT_ERR"}, kResponseTableEnd};
const ResponseTableEntry kIMAPAnyStatusReplies[] = {
    {"OK", 0, 0, nullptr}, {"NO", 0, 0, nullptr}, {"BAD", 0, 0, nullptr}, kResponseTableEnd};
const ResponseTableEntry kIMAPLoggedFailureReplies[] = {
    {"OK", 0, 0, nullptr}, {"NO", 2, 0, nullptr}, {"BAD", 2, 0, nullptr}, kResponseTableEnd};
const ResponseTableEntry kIMAPContinuationReplies[] = {
    {"OK", 0, 0, nullptr}, {"+", 0, 0, nullptr}, {"NO", 2, 0, "READER_GENERAL_ERR"}, kResponseTableEnd};
const ResponseTableEntry kIMAPLoggedNoReplies[] = {
    {"OK", 0, 0, nullptr}, {"NO", 2, 0, "READER_GENERAL_ERR"}, kResponseTableEnd};
const ResponseTableEntry kIMAPStrictReplies[] = {
    {"OK", 0, 0, nullptr}, {"NO", 1, 0, "READER_GENERAL_ERR"}, kResponseTableEnd};
const ResponseTableEntry kIMAPLogoutReplies[] = {
    {"OK", 0, 0, nullptr}, {"BYE", 0, 0, nullptr}, {"NO", 2, 0, "READER_GENERAL_ERR"}, kResponseTableEnd};
const ErrorTableEntry kIMAPGeneralFailureReplies[] = {{"NO", "READER_GENERAL_ERR"}, {nullptr, nullptr}};

namespace {

constexpr std::int64_t kLastLineWindow = 64 * 1024;

// Literals ending past this offset of a reply make room for the reply, with this much more
// for the rest of its lines.
constexpr std::int64_t kReserveFromBytes = 1024 * 1024;
constexpr std::int64_t kReserveSlack = 64 * 1024;

std::uint32_t seedTagCounter()
{
    const auto millis = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count());
    std::random_device device;
    std::uint32_t counter = millis + (device() & 0x7FFF);
    while (counter < 10000)
        counter = (counter << 8) + (device() & 0x7FFF);
    return counter;
}

} // namespace

IMAPReader::IMAPReader(EventLoop& loop, Logger* statusListener, const char* host, std::uint16_t port,
                       const Options& options)
    : EMailReader(loop, statusListener, kIMAPGeneralFailureReplies, host, port, options), m_options(options),
      m_literalPrefault(std::make_unique<IMAPLiteralPrefault>()), m_tagCounter(seedTagCounter())
{
    m_oauthHost = options.oauthAllowed && isGoogleHost(UString(serverHost().c_str()));
}

bool IMAPReader::setupAuthorisation(AuthorisationInfo& record)
{
    return record.setFor(userName(), UString(serverHost().c_str()), mailProtocolKind());
}

IMAPReader::~IMAPReader()
{
    // Before the response buffer that the worker populates goes.
    m_literalPrefault->stop();
    removeCallbacksOfOwner(this);
    if (m_authDelegate != nullptr)
        m_authDelegate->setOwner(nullptr);
    m_authDelegate.reset();
}

std::string IMAPReader::formatTag(std::uint32_t number)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string digits;
    while (number != 0) {
        digits.insert(digits.begin(), kAlphabet[number % 62]);
        number /= 62;
    }
    while (digits.size() < 3)
        digits.push_back('Z');
    return "xMev" + digits;
}

const std::string& IMAPReader::nextTag()
{
    m_currentTag = formatTag(++m_tagCounter);
    return m_currentTag;
}

void IMAPReader::sendTaggedCommand(const std::string& text, std::int32_t code,
                                   const ResponseTableEntry* table, unsigned accept,
                                   const StringList* secrets)
{
    auto checker =
        makeReplyChecker(m_currentTag, IMAPReplyChecker::kTagged | IMAPReplyChecker::kBye | accept);
    // Every fetch of one message asks for its size and may be no larger than the size the server
    // gives for it.
    if (code == kWholeMessage || code == kBodyPart || code == kHeaderOnly || code == kHeader)
        checker->boundByAnnouncedSize();
    // A large literal (a message fetched whole) gets its room at once: the reply does not move
    // block by block while it grows, and the room's pages are brought in ahead of the reads.
    checker->setLiteralListener([this](std::int64_t end) {
        if (end >= kReserveFromBytes)
            reserveLiteral(end);
    });
    if (code == kLogout)
        setStatus(AppLanguage::lookup("USER_LOGGING_OUT"), false);
    ProtocolTalker::sendCommand(text.c_str(), "", code, table, std::move(checker), secrets);
}

void IMAPReader::sendCommandLine(const std::string& command, std::int32_t code,
                                 const ResponseTableEntry* table, unsigned accept, const StringList* secrets)
{
    const std::string line = nextTag() + " " + command;
    sendTaggedCommand(line, code, table, accept, secrets);
}

void IMAPReader::reserveLiteral(std::int64_t end)
{
    // Making room may move the reply's memory.
    m_literalPrefault->stop();
    reserveResponse(end + kReserveSlack, end);
    std::int64_t room = 0;
    char* next = directReadRoom(room);
    const std::int64_t arrived = getResponseBuffer().length();
    if (next == nullptr || end <= arrived)
        return;
    m_prefaultFrom = arrived;
    m_prefaultEnd = end;
    m_literalPrefault->start(next, std::min(room, end - arrived));
}

void IMAPReader::handleReadProgress(std::int64_t received)
{
    if (m_literalPrefault->running()) {
        // Near the literal's end the worker is stopped: a later read may grow the reply past
        // its room, which moves it (one read hands on at most kReadPassLimit bytes that are not
        // in the room already).
        if (received >= m_prefaultEnd - TCPConnection::kReadPassLimit)
            m_literalPrefault->stop();
        else
            m_literalPrefault->advance(received - m_prefaultFrom);
    }
    EMailReader::handleReadProgress(received);
}

void IMAPReader::logout()
{
    setLoggingOut(true);
    std::string text = nextTag() + " CLOSE\r\n";
    text += nextTag() + " LOGOUT";
    sendTaggedCommand(text, kLogout, kIMAPLogoutReplies);
    setResponsePending(false);
}

void IMAPReader::getResponseText(UString& out, DataSource& response)
{
    // The reply ends with its deciding line (tagged, "* BYE", "+" or the greeting): the status is
    // there, whatever came before it.
    const std::int64_t length = response.length();
    const std::int64_t from = length > kLastLineWindow ? length - kLastLineWindow : 0;
    std::string tail(static_cast<std::size_t>(length - from), '\0');
    if (!tail.empty())
        response.read(tail.data(), from, length - from);
    if (tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "\r\n") == 0)
        tail.resize(tail.size() - 2);
    const std::size_t lineStart = tail.rfind("\r\n");
    const std::string line = lineStart == std::string::npos ? tail : tail.substr(lineStart + 2);
    out.assignBytes(line.data(), static_cast<std::int64_t>(line.size()), 0);
}

void IMAPReader::getStatusWord(UString& out, const UString& text)
{
    const std::string line = text.toMultiByteSafe(0);
    if (!line.empty() && line[0] == '+') {
        out = UString("+");
        return;
    }
    // While idling any untagged line is a batch of its own (RFC 2177).
    if (getStep() == kIdleData && !line.empty() && line[0] == '*' && line.compare(0, 5, "* BYE") != 0) {
        out = UString("*");
        return;
    }
    // The second word: "<tag> OK ...", "* BYE ...", "* OK ..." (a greeting).
    const std::size_t blank = line.find(' ');
    std::string word;
    if (blank != std::string::npos) {
        const std::size_t end = line.find(' ', blank + 1);
        word = line.substr(blank + 1, end == std::string::npos ? std::string::npos : end - blank - 1);
    }
    out.assignBytes(word.data(), static_cast<std::int64_t>(word.size()), 0);
}

void IMAPReader::pickErrorLine(UString& out, const UString& text)
{
    // The tagged line carries the server's words about the failure.
    if (!m_currentTag.empty()) {
        const std::string all = text.toMultiByteSafe(0);
        std::size_t at = all.rfind("\n" + m_currentTag + " ");
        if (at != std::string::npos || all.compare(0, m_currentTag.size() + 1, m_currentTag + " ") == 0) {
            at = at == std::string::npos ? 0 : at + 1;
            const std::size_t end = all.find_first_of("\r\n", at);
            const std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            out.assignBytes(line.data(), static_cast<std::int64_t>(line.size()), 0);
            return;
        }
    }
    ProtocolTalker::pickErrorLine(out, text);
}

void IMAPReader::cleanErrorLine(UString& line)
{
    if (m_currentTag.empty())
        return;
    for (const char* status : {" BAD ", " NO ", " OK "}) {
        const std::string prefix = m_currentTag + status;
        line.replaceAll(prefix.c_str(), "", false);
    }
}

void IMAPReader::handleConnectionClosed()
{
    m_literalPrefault->stop();
    // A token that comes after this is for a login that has ended.
    m_tokenRequested = false;
    EMailReader::handleConnectionClosed();
}

std::int64_t IMAPReader::responseCacheLimit() const
{
    return std::min(m_options.literalCap + IMAPReplyChecker::kDefaultLineCap,
                    m_options.replyCap + TCPConnection::kReadPassLimit);
}

std::unique_ptr<IMAPReplyChecker> IMAPReader::makeReplyChecker(const std::string& tag, unsigned accept) const
{
    auto checker = std::make_unique<IMAPReplyChecker>(tag, accept, m_options.literalCap);
    checker->setReplyCap(m_options.replyCap);
    return checker;
}

void IMAPReader::processResponse(std::int32_t code, const UString& status, DataSource& response,
                                 bool /*failed*/)
{
    if (TCPConnection* connection = getConnection(); connection != nullptr && getTimeout() < kTimeoutSeconds)
        setTimeout(kTimeoutSeconds);
    if (code == kLogout) {
        continueCurrentJob();
        return;
    }
    if (code == kDeleteDone) {
        completedDeleteMessage();
        return;
    }
    if (code == kDeleteChunk) {
        sendNextDeleteChunk();
        return;
    }
    if (code == kSummaries) {
        handleSummariesResponse(status, response);
        return;
    }
    if (processMoreResponse(code, status, response))
        return;
    const IMAPReply reply(response);
    switch (code) {
    case kGreeting:
        handleGreeting(reply);
        return;
    case kLoginReply:
        handleLoginReply(status, reply);
        return;
    case kPostLogin:
        handlePostLoginReplies(reply);
        return;
    case kSelect: {
        std::vector<const IMAPResponse*> lines;
        for (const IMAPResponse& line : reply.responses())
            lines.push_back(&line);
        handleSelectResponse(lines, reply.taggedResult(m_currentTag));
        return;
    }
    case kHeader:
        handleGetHeaderResponse(reply);
        return;
    case kMessagesSince:
    case kUIDsSince:
    case kAllUIDs: {
        CharString numbers(parseSearchNumbers(reply).c_str());
        if (code == kMessagesSince)
            completedMessagesSince(numbers);
        else if (code == kUIDsSince)
            completedMessageUIDsSince(numbers);
        else
            completedMessageUIDs(numbers);
        return;
    }
    case kWholeMessage:
        handleWholeMessageResponse(status, reply);
        return;
    case kBodyStructure:
        handleBodyStructureResponse(status, reply);
        return;
    case kBodyPart:
        handleBodyPartResponse(status, reply, true);
        return;
    case kHeaderOnly:
        handleBodyPartResponse(status, reply, false);
        return;
    case kMessageUID:
        handleGetMessageUIDResponse(reply);
        return;
    case kMessageStatus:
        handleMessageStatusResponse(reply);
        return;
    case kCapability:
        handleCapabilityReply(reply);
        return;
    case kPostLoginCapability:
        handlePostLoginCapabilityReply(reply);
        return;
    case kPostLoginList:
        handlePostLoginListReply(reply);
        return;
    case kStartTLS:
        handleStartTlsReply(status);
        return;
    case kCramMD5:
        handleCramMD5Challenge(status, reply);
        return;
    default:
        throwAppException(AppException(kErrUnexpected, "processResponse", "processResponse"));
    }
}

} // namespace pelrano
