#include "mail/imap/imap_reply.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/bytes/data_buffer.h"
#include "mail/reader/email_reader_records.h"

namespace pelrano {

namespace {

constexpr std::int64_t kReplyScanChunk = 64 * 1024;

// The byte count of a literal marker that ends the text ("{n}" or "{n+}"), -1 without one.
std::int64_t trailingLiteralCount(const std::string& text)
{
    if (text.empty() || text.back() != '}')
        return -1;
    const std::size_t open = text.rfind('{');
    if (open == std::string::npos)
        return -1;
    std::size_t end = text.size() - 1;
    if (end > open + 1 && text[end - 1] == '+')
        --end;
    if (end == open + 1 || end - open > 19)
        return -1;
    std::int64_t count = 0;
    for (std::size_t i = open + 1; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        count = count * 10 + (text[i] - '0');
    }
    return count;
}

bool startsWithNoCase(const std::string& text, std::size_t at, const char* prefix)
{
    const std::size_t length = std::strlen(prefix);
    return text.size() >= at + length && ::strncasecmp(text.c_str() + at, prefix, length) == 0;
}

void appendQuoted(std::string& out, const std::string& value)
{
    out.push_back('"');
    for (char c : value) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// Reads a FETCH item name: an atom whose "[...]" section (which may hold blanks and
// parentheses) and "<...>" partial range belong to it.
bool readItemName(const std::string& text, std::size_t& position, std::string& name)
{
    name.clear();
    int brackets = 0;
    while (position < text.size()) {
        const char c = text[position];
        if (brackets == 0 && (c == ' ' || c == '(' || c == ')'))
            break;
        if (c == '[')
            ++brackets;
        else if (c == ']' && brackets > 0)
            --brackets;
        name.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
        ++position;
    }
    return !name.empty() && brackets == 0;
}

} // namespace

IMAPReply::IMAPReply(DataSource& data) : m_data(data)
{
    const std::int64_t length = data.length();
    std::vector<char> chunk(
        static_cast<std::size_t>(std::min<std::int64_t>(kReplyScanChunk, std::max<std::int64_t>(length, 1))));
    IMAPResponse current;
    bool afterCR = false;
    std::int64_t position = 0;
    while (position < length) {
        const auto count = std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), length - position);
        data.read(chunk.data(), position, count);
        std::int64_t i = 0;
        for (; i < count; ++i) {
            const char c = chunk[static_cast<std::size_t>(i)];
            if (c == '\n' && afterCR) {
                afterCR = false;
                current.text.pop_back(); // the CR
                const std::int64_t literal = trailingLiteralCount(current.text);
                if (literal >= 0) {
                    const std::int64_t start = position + i + 1;
                    const std::int64_t available =
                        std::max<std::int64_t>(0, std::min(literal, length - start));
                    current.literals.push_back(IMAPLiteral{start, available});
                    position = start + available;
                    i = -1;
                    break;
                }
                m_responses.push_back(std::move(current));
                current = IMAPResponse();
                continue;
            }
            afterCR = c == '\r';
            current.text.push_back(c);
        }
        if (i >= 0)
            position += count;
        else if (position >= length)
            break;
    }
    if (!current.text.empty() || !current.literals.empty())
        m_responses.push_back(std::move(current));
}

const IMAPResponse* IMAPReply::taggedLine(const std::string& tag) const
{
    if (tag.empty())
        return nullptr;
    for (auto it = m_responses.rbegin(); it != m_responses.rend(); ++it) {
        if (it->text.size() > tag.size() && it->text.compare(0, tag.size(), tag) == 0 &&
            it->text[tag.size()] == ' ')
            return &*it;
    }
    return nullptr;
}

std::string IMAPReply::taggedResult(const std::string& tag) const
{
    const IMAPResponse* line = taggedLine(tag);
    return line != nullptr ? line->text.substr(tag.size() + 1) : std::string();
}

void IMAPReply::copyLiteral(DataBuffer& out, const IMAPLiteral& literal) const
{
    if (literal.length <= 0)
        return;
    // Sized once: a buffer grown piece by piece would hold the old and the new block at once.
    out.ensureCapacity(out.length() + literal.length);
    out.appendDLL(m_data, literal.offset, literal.length);
}

void IMAPReply::takeLiteral(DataBuffer& out, const IMAPLiteral& literal) const
{
    out.clear();
    auto* buffer = dynamic_cast<DataBuffer*>(&m_data);
    if (buffer == nullptr || literal.length <= 0) {
        copyLiteral(out, literal);
        return;
    }
    out.takeFrom(*buffer);
    out.setLength(literal.offset + literal.length);
    out.dropFront(literal.offset);
}

std::string IMAPReply::literalText(const IMAPLiteral& literal) const
{
    std::string out(static_cast<std::size_t>(literal.length), '\0');
    if (literal.length > 0)
        m_data.read(out.data(), literal.offset, literal.length);
    return out;
}

const IMAPFetchItem* IMAPFetch::find(const char* name) const
{
    for (const IMAPFetchItem& item : items) {
        if (::strcasecmp(item.name.c_str(), name) == 0)
            return &item;
    }
    return nullptr;
}

void IMAPTokens::skipBlanks()
{
    while (m_position < m_text.size() && m_text[m_position] == ' ')
        ++m_position;
}

bool IMAPTokens::readToken(std::string& out, bool* isNil)
{
    out.clear();
    if (isNil != nullptr)
        *isNil = false;
    skipBlanks();
    if (atEnd())
        return false;
    if (m_text[m_position] == '"') {
        for (std::size_t i = m_position + 1; i < m_text.size(); ++i) {
            const char c = m_text[i];
            if (c == '\\' && i + 1 < m_text.size()) {
                out.push_back(m_text[++i]);
            } else if (c == '"') {
                m_position = i + 1;
                skipBlanks();
                return true;
            } else {
                out.push_back(c);
            }
        }
        return false;
    }
    while (m_position < m_text.size() && m_text[m_position] != ' ' && m_text[m_position] != '(' &&
           m_text[m_position] != ')')
        out.push_back(m_text[m_position++]);
    if (out.empty())
        return false;
    if (isNil != nullptr)
        *isNil = ::strcasecmp(out.c_str(), "NIL") == 0;
    skipBlanks();
    return true;
}

bool IMAPTokens::readList(std::string& out)
{
    out.clear();
    skipBlanks();
    if (peek() != '(')
        return false;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = m_position; i < m_text.size(); ++i) {
        const char c = m_text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            out.assign(m_text, m_position + 1, i - m_position - 1);
            m_position = i + 1;
            skipBlanks();
            return true;
        }
    }
    return false;
}

namespace {

// A FETCH value list's text with its literals turned into quoted strings, consuming literals
// from `next` on; false when it does not close.
bool readFetchList(const IMAPReply& reply, const IMAPResponse& response, std::size_t& position,
                   std::size_t& nextLiteral, std::string& out)
{
    out.clear();
    const std::string& text = response.text;
    int depth = 0;
    for (std::size_t i = position; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
            out.append(text, start, i - start + 1);
            continue;
        }
        if (c == '{') {
            const std::size_t close = text.find('}', i);
            if (close != std::string::npos && nextLiteral < response.literals.size() &&
                trailingLiteralCount(text.substr(i, close - i + 1)) >= 0) {
                appendQuoted(out, reply.literalText(response.literals[nextLiteral++]));
                i = close;
                continue;
            }
        }
        if (c == '(')
            ++depth;
        if (c == ')' && --depth == 0) {
            position = i + 1;
            if (!out.empty() && out.front() == '(')
                out.erase(0, 1);
            return true;
        }
        out.push_back(c);
    }
    return false;
}

bool parseOneFetch(const IMAPReply& reply, const IMAPResponse& response, IMAPFetch& fetch)
{
    const std::string& text = response.text;
    if (text.size() < 2 || text[0] != '*' || text[1] != ' ')
        return false;
    std::size_t position = 2;
    std::size_t digitsEnd = position;
    while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9')
        ++digitsEnd;
    if (digitsEnd == position || !startsWithNoCase(text, digitsEnd, " FETCH ("))
        return false;
    fetch.number = std::strtoll(text.c_str() + position, nullptr, 10);
    position = digitsEnd + 8;
    std::size_t nextLiteral = 0;
    for (;;) {
        while (position < text.size() && text[position] == ' ')
            ++position;
        if (position >= text.size())
            return false;
        if (text[position] == ')')
            return true;
        IMAPFetchItem item;
        if (!readItemName(text, position, item.name))
            return false;
        while (position < text.size() && text[position] == ' ')
            ++position;
        if (position >= text.size())
            return false;
        const char c = text[position];
        if (c == '(') {
            item.kind = IMAPFetchItem::Kind::List;
            if (!readFetchList(reply, response, position, nextLiteral, item.text))
                return false;
        } else if (c == '{') {
            const std::size_t close = text.find('}', position);
            if (close == std::string::npos || nextLiteral >= response.literals.size())
                return false;
            item.kind = IMAPFetchItem::Kind::Literal;
            item.literal = response.literals[nextLiteral++];
            position = close + 1;
        } else {
            IMAPTokens tokens(text, position);
            bool nil = false;
            const bool quoted = c == '"';
            if (!tokens.readToken(item.text, &nil))
                return false;
            item.kind = nil && !quoted ? IMAPFetchItem::Kind::Nil
                                       : (quoted ? IMAPFetchItem::Kind::Quoted : IMAPFetchItem::Kind::Atom);
            position = tokens.position();
        }
        fetch.items.push_back(std::move(item));
    }
}

} // namespace

std::vector<IMAPFetch> parseFetchResponses(const IMAPReply& reply)
{
    std::vector<IMAPFetch> out;
    for (const IMAPResponse& response : reply.responses()) {
        IMAPFetch fetch;
        if (parseOneFetch(reply, response, fetch))
            out.push_back(std::move(fetch));
    }
    return out;
}

std::string parseSearchNumbers(const IMAPReply& reply)
{
    std::string out;
    for (const IMAPResponse& response : reply.responses()) {
        if (!startsWithNoCase(response.text, 0, "* SEARCH"))
            continue;
        IMAPTokens tokens(response.text, 8);
        std::string number;
        while (tokens.readToken(number)) {
            if (number.front() == '(')
                break;
            if (number.find_first_not_of("0123456789") != std::string::npos)
                continue;
            if (!out.empty())
                out.push_back(' ');
            out += number;
        }
    }
    return out;
}

std::string untaggedText(const IMAPReply& reply)
{
    std::string out;
    for (const IMAPResponse& response : reply.responses()) {
        if (response.text.empty() || response.text[0] != '*')
            continue;
        if (!out.empty())
            out += "\r\n";
        out += response.text;
    }
    return out;
}

void readFetchFlags(const std::string& text, std::uint8_t& bits, CStringList& keywords)
{
    IMAPTokens tokens(text);
    std::string word;
    while (tokens.readToken(word)) {
        // A flag is an atom: a quoted word that is empty or holds a blank names no flag the
        // server could be asked about, so it is passed over (the others still count).
        if (word.empty() || word.find_first_of(" \t\r\n") != std::string::npos)
            continue;
        if (::strcasecmp(word.c_str(), "\\Seen") == 0)
            bits |= EMailReaderMessageStatus::kSeen;
        else if (::strcasecmp(word.c_str(), "\\Draft") == 0)
            bits |= EMailReaderMessageStatus::kDraft;
        else if (::strcasecmp(word.c_str(), "\\Flagged") == 0)
            bits |= EMailReaderMessageStatus::kFlagged;
        else if (word[0] != '\\' || ::strcasecmp(word.c_str(), "\\Answered") == 0)
            keywords.append(word.c_str());
    }
}

} // namespace pelrano
