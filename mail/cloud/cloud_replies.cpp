#include "mail/cloud/cloud_replies.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/bytes/data_buffer.h"
#include "core/crypto/aes_cipher.h"
#include "core/text/app_exception.h"
#include "core/text/byte_text.h"
#include "core/text/c_numbers.h"
#include "core/text/code_page.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

bool isCloudSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isCloudDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

[[noreturn]] void raiseCloudTooLarge(const char* message, const char* source)
{
    throwAppException(AppException(kErrInvalidFormat, UString(message), source));
}

// The next field of a line at TAB, from `at` (which moves past the TAB); the rest of the line
// for the last field.
std::u16string_view nextCloudField(std::u16string_view line, std::size_t& at)
{
    const std::size_t tab = line.find(u'\t', at);
    const std::size_t end = tab == std::u16string_view::npos ? line.size() : tab;
    const std::u16string_view field = line.substr(at, end - at);
    at = tab == std::u16string_view::npos ? std::u16string_view::npos : tab + 1;
    return field;
}

} // namespace

double readCloudListingTime(std::u16string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && isCloudSpace(field[i]))
        ++i;
    std::string number;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-'))
        number += static_cast<char>(field[i++]);
    bool digits = false;
    for (; i < field.size() && isCloudDigit(field[i]); ++i, digits = true)
        number += static_cast<char>(field[i]);
    if (i < field.size() && field[i] == u'.') {
        number += '.';
        for (++i; i < field.size() && isCloudDigit(field[i]); ++i, digits = true)
            number += static_cast<char>(field[i]);
    }
    if (!digits)
        return 0;
    if (i < field.size() && (field[i] == u'e' || field[i] == u'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < field.size() && (field[j] == u'+' || field[j] == u'-'))
            exponent += static_cast<char>(field[j++]);
        bool exponentDigits = false;
        for (; j < field.size() && isCloudDigit(field[j]); ++j, exponentDigits = true)
            exponent += static_cast<char>(field[j]);
        if (exponentDigits)
            number += exponent;
    }
    return readCNumber(number);
}

std::int64_t readCloudListingSize(std::u16string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && isCloudSpace(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-'))
        negative = field[i++] == u'-';
    constexpr std::int64_t kBound = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < field.size() && isCloudDigit(field[i]); ++i) {
        value = value * 10 + (field[i] - u'0');
        if (value > kBound)
            value = kBound;
    }
    if (negative)
        return -value;
    return value == kBound ? kBound - 1 : value;
}

namespace {

// The pieces in which a listing's body is decoded.
constexpr std::size_t kCloudListingPieceBytes = 64 * 1024;

// Appends the file of one listing line when `keep` wants it; false when the line ends the
// listing.
bool readCloudListingLine(FileDetailsList& files, std::u16string_view line, const CloudListingKeep& keep)
{
    std::size_t at = 0;
    const std::u16string_view name = nextCloudField(line, at);
    if (at == std::u16string_view::npos)
        return false;
    const std::u16string_view kind = nextCloudField(line, at);
    if (kind != u"f")
        return true;
    if (at == std::u16string_view::npos)
        return false;
    const std::u16string_view time = nextCloudField(line, at);
    if (at == std::u16string_view::npos)
        return false;
    const std::int64_t size = readCloudListingSize(nextCloudField(line, at));
    const double modificationTime = readCloudListingTime(time);
    if (keep && !keep(name, size, modificationTime))
        return true;
    UString fileName;
    fileName.assignWide(name.data(), static_cast<std::int64_t>(name.size()));
    files.appendOwned(std::make_unique<FileDetails>(fileName, size, modificationTime));
    return true;
}

} // namespace

CloudListingLines::CloudListingLines(std::int32_t codePage, Line line)
    : m_codePage(codePage), m_line(std::move(line)),
      m_wide(codePage == kCodePageUTF16LE || codePage == kCodePageUTF16BE)
{
}

bool CloudListingLines::endLine(std::u16string_view line)
{
    if (!m_line(line))
        m_ended = true;
    return !m_ended;
}

void CloudListingLines::read(const char* bytes, std::size_t count)
{
    if (m_ended || count == 0)
        return;
    if (m_wide)
        readUnits(reinterpret_cast<const unsigned char*>(bytes), count);
    else
        readBytes(bytes, count);
}

void CloudListingLines::readUnits(const unsigned char* bytes, std::size_t count)
{
    // Units are taken as they come: a unit decodes by itself (a surrogate pair is two units
    // either way), so a line's units are the same however the pieces cut them.
    const bool little = m_codePage == kCodePageUTF16LE;
    std::size_t i = 0;
    const auto unit = [&](unsigned char first, unsigned char second) {
        const auto c = little ? static_cast<char16_t>(first | (second << 8))
                              : static_cast<char16_t>((first << 8) | second);
        if (c == 0) {
            // A 0 unit ends the text: the line in hand is the last.
            endLine(m_units);
            m_ended = true;
            return false;
        }
        if (c != u'\n') {
            m_units.push_back(c);
            return true;
        }
        const bool more = endLine(m_units);
        m_units.clear();
        return more;
    };
    if (m_halfUnit >= 0) {
        const auto first = static_cast<unsigned char>(m_halfUnit);
        m_halfUnit = -1;
        ++i;
        if (!unit(first, bytes[0]))
            return;
    }
    for (; i + 1 < count; i += 2) {
        if (!unit(bytes[i], bytes[i + 1]))
            return;
    }
    if (i < count)
        m_halfUnit = bytes[i];
}

void CloudListingLines::readBytes(const char* bytes, std::size_t count)
{
    // In UTF-8 (well-formed over the whole body) or one byte per character, a line ends at an LF
    // byte and decodes by itself as it would within the whole. A 0 byte ends the text, as it ends
    // decoded text.
    bool last = false;
    if (const void* zero = std::memchr(bytes, 0, count)) {
        count = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
        last = true;
    }
    std::size_t start = 0;
    while (start < count) {
        const void* lf = std::memchr(bytes + start, '\n', count - start);
        if (lf == nullptr) {
            m_bytes.append(bytes + start, count - start);
            break;
        }
        const auto end = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes);
        std::u16string line;
        if (m_bytes.empty()) {
            line = decodeToWide(bytes + start, static_cast<std::int64_t>(end - start), m_codePage);
        } else {
            m_bytes.append(bytes + start, end - start);
            line = decodeToWide(m_bytes.data(), static_cast<std::int64_t>(m_bytes.size()), m_codePage);
            m_bytes.clear();
        }
        if (!endLine(line))
            return;
        start = end + 1;
    }
    if (last)
        finish();
}

void CloudListingLines::finish()
{
    if (m_ended)
        return;
    if (m_wide) {
        endLine(m_units);
        m_units.clear();
    } else {
        endLine(decodeToWide(m_bytes.data(), static_cast<std::int64_t>(m_bytes.size()), m_codePage));
        m_bytes.clear();
    }
    m_ended = true;
}

void parseCloudListing(FileDetailsList& files, DataBuffer& body, std::int64_t maxBytes,
                       const CloudListingKeep& keep)
{
    if (body.length() > maxBytes)
        raiseCloudTooLarge("Cloud listing too large", "parseCloudListing");
    const char* bytes = reinterpret_cast<const char*>(body.data());
    const std::int64_t length = body.length();
    if (length <= 0)
        return;
    int bomLength = 0;
    int page = kCodePageBytes;
    detectTextEncoding(bytes, length, &bomLength, &page);
    if (page == kCodePageUTF16LE || page == kCodePageUTF16BE) {
        // As the program's text decoding reads UTF-16, a second mark right after the first is
        // dropped too.
        int second = 0;
        detectBOM(bytes + bomLength, length - bomLength, &second, nullptr);
        bomLength += second;
    }
    CloudListingLines lines(
        page, [&](std::u16string_view line) { return readCloudListingLine(files, line, keep); });
    for (std::int64_t at = bomLength; at < length && !lines.ended();) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::int64_t>(length - at, kCloudListingPieceBytes));
        lines.read(bytes + at, piece);
        at += static_cast<std::int64_t>(piece);
    }
    lines.finish();
}

void decipherCloudFile(DataBuffer& plain, DataSource& body, const UString& password, std::int64_t maxBytes)
{
    if (body.length() > maxBytes)
        raiseCloudTooLarge("Cloud file too large", "decipherCloudFile");
    // The plain file is at most the enciphered length: reserved once, the buffer never grows by
    // copying.
    plain.clear();
    plain.ensureCapacity(body.length());
    decryptDataSource(plain, body, utf8Of(password).c_str());
}

FileDetails cloudSendResult(DataBuffer& body)
{
    FileDetails details;
    details.name = UString(body);
    return details;
}

} // namespace pelrano
