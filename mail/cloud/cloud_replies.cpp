#include "mail/cloud/cloud_replies.h"

#include <limits>
#include <string>
#include <string_view>

#include "core/bytes/data_buffer.h"
#include "core/crypto/aes_cipher.h"
#include "core/text/app_exception.h"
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

// The fields of one line at TAB.
std::vector<std::u16string_view> cloudFields(std::u16string_view line)
{
    std::vector<std::u16string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find(u'\t', start);
        if (tab == std::u16string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

} // namespace

double readCloudListingTime(const std::u16string& field)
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
    return std::strtod(number.c_str(), nullptr);
}

std::int64_t readCloudListingSize(const std::u16string& field)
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

void parseCloudListing(FileDetailsList& files, StringList& folders, DataBuffer& body, std::int64_t maxBytes)
{
    if (body.length() > maxBytes)
        raiseCloudTooLarge("Cloud listing too large", "parseCloudListing");
    const UString text(body);
    const std::u16string_view all(text.text());
    std::size_t start = 0;
    for (bool last = false; !last;) {
        std::size_t end = all.find(u'\n', start);
        last = end == std::u16string_view::npos;
        if (last)
            end = all.size();
        const std::vector<std::u16string_view> fields = cloudFields(all.substr(start, end - start));
        start = end + 1;
        if (fields.size() < 2)
            return;
        const std::u16string nameText(fields[0]);
        const UString name(nameText.c_str());
        if (fields[1] != u"f") {
            folders.append(name);
            continue;
        }
        if (fields.size() < 4)
            return;
        files.appendOwned(std::make_unique<FileDetails>(name, readCloudListingSize(std::u16string(fields[3])),
                                                        readCloudListingTime(std::u16string(fields[2]))));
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
