#include "mail/pop/pop_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/crypto/digest.h"
#include "core/text/byte_text.h"
#include "core/text/code_page.h"
#include "core/text/ustring.h"
#include "net/http/c_mime_header.h"

namespace pelrano {

namespace {

constexpr std::int64_t kPOPBodyChunk = 256 * 1024;
constexpr std::int64_t kDerivedIdPrefix = 100;

// Copies [from, to) of the chunk to out, dropping the first dot of every LF "..". `previous` is
// the byte before the chunk; `next` the byte after it (0 at the end of the content).
void appendUnstuffed(const char* bytes, std::int64_t count, char previous, char next, DataBuffer& out)
{
    std::int64_t copied = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        if (bytes[i] != '.')
            continue;
        const char before = i > 0 ? bytes[i - 1] : previous;
        const char after = i + 1 < count ? bytes[i + 1] : next;
        if (before == '\n' && after == '.') {
            out.appendBytes(bytes + copied, i - copied);
            copied = i + 1;
        }
    }
    out.appendBytes(bytes + copied, count - copied);
}

std::string lowerHex(const UString& text)
{
    return std::string(text.toMultiByteSafe(kCodePageOwn));
}

} // namespace

void appendPOPReplyBody(DataSource& reply, DataBuffer& out)
{
    std::int64_t length = reply.length();
    if (length >= 3 && reply.byteAt(length - 3) == '.' && reply.byteAt(length - 2) == '\r' &&
        reply.byteAt(length - 1) == '\n')
        length -= 3;
    const std::int64_t crlf = length > 0 ? reply.offset("\r\n", 0, length) : -1;
    std::int64_t at = crlf >= 0 ? crlf + 2 : 0;
    char previous = at > 0 ? static_cast<char>(reply.byteAt(at - 1)) : '\0';
    // The room for all of it at once: growing step by step would hold the old and the new block
    // together while a large message moves.
    if (length > at)
        out.ensureCapacity(out.length() + (length - at));
    std::vector<char> chunk;
    while (at < length) {
        const std::int64_t count = std::min(kPOPBodyChunk, length - at);
        chunk.resize(static_cast<std::size_t>(count));
        reply.read(chunk.data(), at, count);
        const char next = at + count < length ? static_cast<char>(reply.byteAt(at + count)) : '\0';
        appendUnstuffed(chunk.data(), count, previous, next, out);
        previous = chunk.back();
        at += count;
    }
}

std::string popGreetingTimestamp(const std::string& greeting, const std::string& previous)
{
    if (greeting.find('@') == std::string::npos)
        return previous;
    const std::size_t open = greeting.find('<');
    const std::size_t close = greeting.find('>');
    if (open == std::string::npos || close == std::string::npos || close <= open)
        return previous;
    return greeting.substr(open, close - open + 1);
}

std::string apopDigest(const std::string& timestamp, const UString& password)
{
    std::string input = timestamp;
    if (detectUTF8(timestamp.c_str(), static_cast<std::int64_t>(timestamp.size()), nullptr, false)) {
        std::int64_t count = 0;
        const char* bytes = password.toMultiByteSafe(kCodePageUTF8, &count);
        input.append(bytes, static_cast<std::size_t>(count));
    } else {
        for (std::int64_t i = 0; i < password.length(); ++i)
            input.push_back(static_cast<char>(password.charAt(i) & 0xFF));
    }
    UString hex;
    MD5HexOfBytes(hex, input.data(), static_cast<std::int64_t>(input.size()));
    return lowerHex(hex);
}

std::string popDerivedUID(DataSource& message)
{
    CMIMEHeader header;
    header.parseMail(message, 0, message.length());
    for (const char* name : {"Message-ID", "Date"}) {
        if (const CMIMEField* field = header.findField(name);
            field != nullptr && !field->getValue().isEmpty())
            return std::string(field->getValue().toMultiByteSafe(kCodePageOwn));
    }
    const std::int64_t count = std::min(kDerivedIdPrefix, message.length());
    std::string prefix(static_cast<std::size_t>(count), '\0');
    if (count > 0)
        message.read(prefix.data(), 0, count);
    UString hex;
    MD5HexOfBytes(hex, prefix.data(), count);
    return lowerHex(hex);
}

std::string popValidUIDLLines(const std::string& listing, std::int32_t* refused)
{
    constexpr std::int64_t kHighestNumber = 2147483647;
    std::string kept;
    std::int32_t dropped = 0;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        std::size_t stop = end;
        if (stop > start && listing[stop - 1] == '\r')
            --stop;
        if (stop > start) {
            std::int64_t number = 0;
            std::size_t at = start;
            while (at < stop && listing[at] >= '0' && listing[at] <= '9' && number <= kHighestNumber)
                number = number * 10 + (listing[at++] - '0');
            const bool valid = at > start && number >= 1 && number <= kHighestNumber && at + 1 < stop &&
                               listing[at] == ' ' && listing[at + 1] != ' ';
            if (valid)
                kept.append(listing, start, stop - start).append("\r\n");
            else
                ++dropped;
        }
        start = end + 1;
    }
    if (refused != nullptr)
        *refused = dropped;
    return kept;
}

} // namespace pelrano
