#include "mail/cloud/cloud_replies.h"

#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/bytes/data_buffer.h"
#include "core/crypto/aes_cipher.h"
#include "core/text/app_exception.h"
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

// Appends the file of one listing line; false when the line ends the listing.
bool readCloudListingLine(FileDetailsList& files, std::u16string_view line)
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
    const std::u16string_view size = nextCloudField(line, at);
    UString fileName;
    fileName.assignWide(name.data(), static_cast<std::int64_t>(name.size()));
    files.appendOwned(
        std::make_unique<FileDetails>(fileName, readCloudListingSize(size), readCloudListingTime(time)));
    return true;
}

// Calls read with each line of the text, up to the last or until read answers false.
template <typename Read> void forEachCloudLine(std::u16string_view all, Read read)
{
    std::size_t start = 0;
    for (bool last = false; !last;) {
        std::size_t end = all.find(u'\n', start);
        last = end == std::u16string_view::npos;
        if (last)
            end = all.size();
        if (!read(all.substr(start, end - start)))
            return;
        start = end + 1;
    }
}

} // namespace

void parseCloudListing(FileDetailsList& files, DataBuffer& body, std::int64_t maxBytes)
{
    if (body.length() > maxBytes)
        raiseCloudTooLarge("Cloud listing too large", "parseCloudListing");
    const auto read = [&](std::u16string_view line) { return readCloudListingLine(files, line); };
    const char* bytes = reinterpret_cast<const char*>(body.data());
    std::int64_t length = body.length();
    if (length <= 0)
        return;
    int bomLength = 0;
    int page = kCodePageBytes;
    detectTextEncoding(bytes, length, &bomLength, &page);
    if (page != kCodePageUTF8 && page != kCodePageBytes) {
        // A listing in UTF-16: its line ends are not single bytes, it is decoded whole.
        const UString text(body);
        forEachCloudLine(std::u16string_view(text.text()), read);
        return;
    }
    // In UTF-8 (well-formed over the whole body) or one byte per character, a line ends at an LF
    // byte and decodes by itself as it would within the whole: one line at a time is decoded, and
    // the listing never lies in memory a second time in two-byte units. A 0 byte ends the text,
    // as it ends decoded text.
    if (const void* zero = std::memchr(bytes, 0, static_cast<std::size_t>(length)))
        length = static_cast<const char*>(zero) - bytes;
    for (std::int64_t start = bomLength; start <= length;) {
        const void* lf = std::memchr(bytes + start, '\n', static_cast<std::size_t>(length - start));
        const std::int64_t end = lf != nullptr ? static_cast<const char*>(lf) - bytes : length;
        const std::u16string line = decodeToWide(bytes + start, end - start, page);
        if (!read(std::u16string_view(line)) || lf == nullptr)
            return;
        start = end + 1;
    }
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
