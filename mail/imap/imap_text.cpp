/*
 * Converts between IMAP wire text and the client's own values: folder names, dates, flags and
 * quoted strings. parseListLine and encodeFolderName are the two directions of one mapping, and
 * the delimiter that the first reports is what the second needs to get back to the server's name.
 * No function keeps state between calls.
 */
#include "mail/imap/imap_text.h"

#include <cstring>

#include "core/mime/mailbox_name.h"
#include "core/text/code_page.h"

namespace pelrano {

bool textBetween(std::string& out, const std::string& text, const char* open, const char* close)
{
    // Cleared before text is read, so out must not be the same string as text.
    out.clear();
    const std::size_t start = text.find(open);
    if (start == std::string::npos)
        return false;
    // The search for the end starts behind the opening marker, so both markers may be the same,
    // such as two double quotes.
    const std::size_t from = start + std::strlen(open);
    const std::size_t end = text.find(close, from);
    if (end == std::string::npos || end == from)
        return false;
    out.assign(text, from, end - from);
    return true;
}

std::string formatIMAPDate(std::time_t time)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm fields{};
    localtime_r(&time, &fields);
    // The month is held within the table, whatever localtime_r left in fields. For 5 March 2024
    // tm_mon is 2 and tm_year 124, which prints "05-Mar-2024".
    const int month = fields.tm_mon >= 0 && fields.tm_mon < 12 ? fields.tm_mon : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%s-%d", fields.tm_mday, kMonths[month], fields.tm_year + 1900);
    return text;
}

std::string sinceCriterion(std::int32_t days, std::time_t now)
{
    // The cast comes before the multiplication, so a 64-bit time_t does not overflow where 32 bits
    // would, from 24856 days on.
    return "NOT DELETED SINCE " + formatIMAPDate(now - static_cast<std::time_t>(days) * 86400);
}

namespace {

std::string trimBlanks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Reads a quoted string (escapes undone) or an atom from position on.
std::string readListWord(const std::string& text, std::size_t& position)
{
    while (position < text.size() && text[position] == ' ')
        ++position;
    std::string out;
    if (position < text.size() && text[position] == '"') {
        for (++position; position < text.size() && text[position] != '"'; ++position) {
            if (text[position] == '\\' && position + 1 < text.size())
                ++position;
            out.push_back(text[position]);
        }
        // Steps over the closing quote. When that quote is missing, position ends one past the
        // size, which is why parseListLine limits it before calling substr.
        ++position;
        return out;
    }
    while (position < text.size() && text[position] != ' ')
        out.push_back(text[position++]);
    return out;
}

} // namespace

bool parseListLine(const std::string& line, std::string& delimiter, UString& name, std::string& attributes)
{
    delimiter.clear();
    name = UString();
    attributes.clear();
    const std::string text = trimBlanks(line);
    const std::size_t open = text.find('(');
    // Searching from the opening parenthesis on keeps the length taken below from going negative.
    const std::size_t close = text.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return false;
    attributes.assign(text, open + 1, close - open - 1);
    std::size_t position = close + 1;
    delimiter = readListWord(text, position);
    // The whole rest of the line is the name, so an unquoted name with blanks in it stays
    // complete.
    std::string raw = trimBlanks(text.substr(std::min(position, text.size())));
    if (!raw.empty() && raw.front() == '"') {
        std::size_t quoted = 0;
        raw = readListWord(raw, quoted);
    }
    // On this failure delimiter and attributes may already be filled, while name is still empty.
    if (raw.empty() || delimiter.empty())
        return false;
    // With "." as the delimiter, "INBOX.Work" becomes "INBOX/Work". The loop relies on the
    // delimiter not being empty, as checked above: an empty one would be found at the same place
    // without end. This runs on the encoded name, so characters that appear only through decoding
    // are not taken for delimiters.
    if (delimiter != "/" && delimiter != "NIL") {
        std::string joined;
        for (std::size_t at = 0;;) {
            const std::size_t next = raw.find(delimiter, at);
            joined.append(raw, at, next == std::string::npos ? std::string::npos : next - at);
            if (next == std::string::npos)
                break;
            joined.push_back('/');
            at = next + delimiter.size();
        }
        raw = joined;
    }
    name.assignBytes(raw.data(), static_cast<std::int64_t>(raw.size()), 0);
    decodeMailboxName(name, 0);
    return true;
}

std::string encodeFolderName(const UString& path, const std::string& delimiter)
{
    const std::string separator = delimiter.empty() || delimiter == "NIL" ? "/" : delimiter;
    std::string out;
    if (path.isEmpty())
        return out;
    const std::string utf8 = path.toMultiByteSafe(kCodePageUTF8);
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = utf8.find('/', at);
        std::string level = utf8.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        // Empty levels are dropped: with "." as the separator, "/Work//2024/" becomes "Work.2024",
        // and a path of slashes alone gives an empty name. Each level is encoded by itself, so the
        // separator goes out unencoded.
        if (!level.empty()) {
            UString piece;
            piece.assignBytes(level.data(), static_cast<std::int64_t>(level.size()), kCodePageUTF8);
            if (separator == ".")
                piece.replaceAll(u".", u"\uFF0E", false);
            encodeMailboxName(piece, 1);
            if (!out.empty())
                out += separator;
            out += piece.toMultiByteSafe(0);
        }
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    return out;
}

bool isIMAPFlagWord(const std::string& word)
{
    const std::size_t start = !word.empty() && word[0] == '\\' ? 1 : 0;
    // Rejects the empty word and a lone backslash.
    if (word.size() <= start)
        return false;
    for (std::size_t i = start; i < word.size(); ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        // A backslash is accepted in first place only: "\Seen" passes, "a\b" and "\*" do not.
        if (c <= 0x20 || c >= 0x7F || std::strchr("(){%*\"\\]", c) != nullptr)
            return false;
    }
    return true;
}

// The text a"b\c becomes "a\"b\\c". CR, LF and NUL pass through unchanged, so a caller has to deal
// with them first, as appendSearchValue does.
std::string quoteIMAPString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

} // namespace pelrano
