#include "net/http/http_text.h"

#include <cctype>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source.h"
#include "core/crypto/digest.h"
#include "core/parsers/url_utils.h"
#include "core/text/code_page.h"
#include "net/protocol/completion_checkers.h"

namespace pelrano {

UString textFromBytes(const std::string& bytes)
{
    DataBuffer buffer;
    buffer.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    UString text;
    if (!bytes.empty())
        text.assignFromBuffer(buffer, 0, buffer.length(), kCodePageBytes);
    return text;
}

std::string bytesOf(DataSource& data, std::int64_t from, std::int64_t count)
{
    if (count <= 0)
        return {};
    std::string bytes(static_cast<std::size_t>(count), '\0');
    data.read(bytes.data(), from, count);
    return bytes;
}

std::int64_t findIn(DataSource& data, const char* text, std::int64_t from, bool ignoreCase)
{
    if (from < 0 || from >= data.length())
        return -1;
    return findInSource(data, text, from, -1, ignoreCase);
}

std::int64_t chunkSize(std::string_view line)
{
    constexpr std::size_t kMaxDigits = 15;
    line = line.substr(0, line.find(';'));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.size() > kMaxDigits)
        return -1;
    std::int64_t size = 0;
    for (const char c : line) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
            return -1;
        size = size * 16 + (c <= '9' ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return size;
}

URLComponents splitURLComponents(const UString& url)
{
    URLComponents parts;
    parseURL(url, parts.host, parts.port, parts.path, parts.query, parts.folder, parts.secure);
    return parts;
}

bool redirectKeepsCookies(const URLComponents& from, const URLComponents& to)
{
    return from.host.equalsIgnoreCase(to.host) && !(from.secure && !to.secure);
}

bool redirectKeepsCredentials(const URLComponents& from, const URLComponents& to)
{
    return redirectKeepsCookies(from, to) && from.port == to.port;
}

std::string md5Hex(const std::string& bytes)
{
    UString out;
    MD5HexOfBytes(out, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return out.text8();
}

} // namespace pelrano
