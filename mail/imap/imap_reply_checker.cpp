#include "mail/imap/imap_reply_checker.h"

#include <algorithm>

#include "core/bytes/data_source.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

namespace {

constexpr std::size_t kPrefixKept = 64;
constexpr std::size_t kTailKept = 32;
// The FETCH item that announces a message's size (RFC 3501 7.4.2), upper case, with its blank.
constexpr char kSizeItem[] = "RFC822.SIZE ";
constexpr std::size_t kSizeItemLength = sizeof kSizeItem - 1;
// Digits past this many make a size larger than any bound.
constexpr std::int64_t kSizeDigitsEnd = INT64_MAX / 16;

[[noreturn]] void raiseReplyTooLarge(const char* what)
{
    throwAppException(AppException(kErrInvalidFormat, AppLanguage::lookup("IMAP_REPLY_TOO_LARGE"), what));
}

// The byte count of a literal marker that ends the segment ("{n}" or "{n+}"), -1 without one;
// a count too long for 63 bits counts as -2 (always over any cap).
std::int64_t literalMarkerCount(const std::string& tail)
{
    if (tail.empty() || tail.back() != '}')
        return -1;
    const std::size_t open = tail.rfind('{');
    if (open == std::string::npos)
        return -1;
    std::size_t end = tail.size() - 1;
    if (end > open + 1 && tail[end - 1] == '+')
        --end;
    if (end == open + 1)
        return -1;
    std::int64_t count = 0;
    for (std::size_t i = open + 1; i < end; ++i) {
        const char c = tail[i];
        if (c < '0' || c > '9')
            return -1;
        if (count > (INT64_MAX - 9) / 10)
            return -2;
        count = count * 10 + (c - '0');
    }
    return count;
}

} // namespace

IMAPReplyChecker::IMAPReplyChecker(const std::string& tag, unsigned accept, std::int64_t literalCap,
                                   std::int64_t lineCap)
    : m_tagBlank(tag.empty() ? std::string() : tag + " "), m_accept(accept), m_literalCap(literalCap),
      m_lineCap(lineCap)
{
}

void IMAPReplyChecker::restart()
{
    m_literalLeft = 0;
    m_lineLength = 0;
    m_prefix.clear();
    m_tail.clear();
    m_replyBound = m_replyCap;
    m_sizeMatched = 0;
    m_sizeDigits = -1;
    m_sizeKnown = false;
}

void IMAPReplyChecker::checkLength(std::int64_t length)
{
    if (length > m_replyBound)
        raiseReplyTooLarge("IMAP reply");
}

void IMAPReplyChecker::watchSize(char c, std::int64_t offset)
{
    if (m_sizeDigits >= 0) {
        if (c >= '0' && c <= '9') {
            m_sizeDigits = m_sizeDigits < kSizeDigitsEnd ? m_sizeDigits * 10 + (c - '0') : kSizeDigitsEnd;
            ++m_sizeMatched;
            return;
        }
        sizeAnnounced(offset);
        if (m_sizeKnown)
            return;
    }
    const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (upper == kSizeItem[m_sizeMatched]) {
        if (++m_sizeMatched == kSizeItemLength) {
            m_sizeDigits = 0;
            m_sizeMatched = 0;
        }
        return;
    }
    m_sizeMatched = upper == kSizeItem[0] ? 1 : 0;
}

void IMAPReplyChecker::sizeAnnounced(std::int64_t offset)
{
    // m_sizeMatched counts the digits while they are read.
    const bool digits = m_sizeMatched > 0;
    const std::int64_t size = m_sizeDigits;
    m_sizeDigits = -1;
    m_sizeMatched = 0;
    if (!digits)
        return;
    m_sizeKnown = true;
    if (size <= (m_replyBound - m_lineCap) / 2)
        m_replyBound = 2 * size + m_lineCap;
    // A size announced after the data (a server may send the items in any order) bounds what
    // came before it too.
    if (offset > m_replyBound)
        raiseReplyTooLarge("IMAP reply");
}

std::int64_t IMAPReplyChecker::skipUnread(std::int64_t available)
{
    // Literal data is stepped over without being read.
    const std::int64_t skip = std::min(m_literalLeft, available);
    m_literalLeft -= skip;
    return skip;
}

bool IMAPReplyChecker::scanBytes(const char* bytes, std::int64_t count, std::int64_t offset)
{
    for (std::int64_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n' && m_afterCR) {
            m_afterCR = false;
            m_scanned = offset + i + 1;
            if (lineEnds(m_scanned))
                return true;
            if (m_literalLeft > 0)
                return false; // the caller steps over the literal
            continue;
        }
        if (m_afterCR) {
            // A lone CR is an ordinary byte of the line.
            if (m_prefix.size() < kPrefixKept)
                m_prefix.push_back('\r');
            m_tail.push_back('\r');
        }
        m_afterCR = c == '\r';
        if (!m_afterCR) {
            if (m_prefix.size() < kPrefixKept)
                m_prefix.push_back(c);
            m_tail.push_back(c);
            if (m_watchSize && !m_sizeKnown)
                watchSize(c, offset + i);
        }
        if (m_tail.size() > 2 * kTailKept)
            m_tail.erase(0, m_tail.size() - kTailKept);
        if (++m_lineLength > m_lineCap)
            raiseReplyTooLarge("IMAP line");
    }
    m_scanned = offset + count;
    return false;
}

bool IMAPReplyChecker::lineEnds(std::int64_t endOffset)
{
    if (m_watchSize && !m_sizeKnown) {
        if (m_sizeDigits >= 0)
            sizeAnnounced(endOffset);
        m_sizeMatched = 0;
    }
    const std::int64_t literal = literalMarkerCount(m_tail);
    m_tail.clear();
    if (literal >= 0 || literal == -2) {
        if (literal == -2 || literal > m_literalCap || literal > m_replyBound - endOffset)
            raiseReplyTooLarge("IMAP literal");
        m_literalLeft = literal;
        if (m_literalListener)
            m_literalListener(endOffset + literal);
        return false;
    }
    if (acceptsLine()) {
        markComplete(endOffset);
        return true;
    }
    m_prefix.clear();
    m_lineLength = 0;
    return false;
}

bool IMAPReplyChecker::acceptsLine() const
{
    if ((m_accept & kAnyLine) != 0)
        return true;
    if ((m_accept & kTagged) != 0 && !m_tagBlank.empty() &&
        m_prefix.compare(0, m_tagBlank.size(), m_tagBlank) == 0)
        return true;
    if ((m_accept & kBye) != 0 && m_prefix.compare(0, 5, "* BYE") == 0)
        return true;
    if ((m_accept & kContinuation) != 0 && !m_prefix.empty() && m_prefix[0] == '+')
        return true;
    return (m_accept & kUntagged) != 0 && !m_prefix.empty() && m_prefix[0] == '*';
}

} // namespace pelrano
