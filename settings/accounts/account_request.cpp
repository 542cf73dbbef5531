/*
 * Packs a request into bytes, unpacks it again with every length checked, and does the same for
 * the one-digit answer. The encoder leaves judging the fields to the decoder, which stops at the
 * first error and leaves no password behind on any path but success. Passwords are overwritten
 * before their string is emptied, at a failed decode as well as in the destructor.
 */
#include "settings/accounts/account_request.h"

#include <cstring>

namespace pelrano {

namespace {

// The length and the bytes appended must agree, so a field of 70000 bytes is cut to 65535; that is
// still over every limit, and the decoder refuses it.
void appendField(std::string& out, const std::string& field)
{
    const auto length = static_cast<std::uint16_t>(field.size() > 0xFFFF ? 0xFFFF : field.size());
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out.append(field.data(), length);
}

// Reads one field at `at`; the error, or None with `at` past it.
RequestError readField(std::string_view bytes, std::size_t& at, std::size_t limit, std::string& field)
{
    // The subtraction cannot wrap: `at` starts at 2, after the size was checked, and moves only
    // over bytes known to be there.
    if (bytes.size() - at < 2)
        return RequestError::Truncated;
    // Without the unsigned casts a byte from 0x80 up could turn negative; 0x01 0x2C reads as 300.
    const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) << 8) |
                               static_cast<unsigned char>(bytes[at + 1]);
    at += 2;
    if (length > limit)
        return RequestError::TooLong;
    if (bytes.size() - at < length)
        return RequestError::Truncated;
    field.assign(bytes.data() + at, length);
    at += length;
    return RequestError::None;
}

} // namespace

AccountRequest::~AccountRequest()
{
    wipeString(password);
}

void wipeString(std::string& bytes)
{
    ::explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

bool isPlainServiceName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxPamServiceName || name.front() == '.')
        return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '.' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

std::string encodeAccountRequest(const AccountRequest& request)
{
    std::string out;
    // Room for the longest valid request up front: growing while fields are appended would leave a
    // copy of the password in freed memory.
    out.reserve(kMaxAccountRequest);
    out += static_cast<char>(kAccountRequestVersion);
    out += static_cast<char>(request.checks);
    appendField(out, request.service);
    appendField(out, request.userName);
    appendField(out, request.password);
    return out;
}

RequestError decodeAccountRequest(std::string_view bytes, AccountRequest& request)
{
    // Comes before the first return, so that a reused request does not keep its earlier password
    // when the new bytes are refused.
    wipeString(request.password);
    if (bytes.size() > kMaxAccountRequest)
        return RequestError::TooLong;
    if (bytes.size() < 2)
        return RequestError::Truncated;
    if (static_cast<std::uint8_t>(bytes[0]) != kAccountRequestVersion)
        return RequestError::BadVersion;
    const auto checks = static_cast<std::uint8_t>(bytes[1]);
    // 1, 2 and 3 pass; 0 asks for nothing, and 4 sets an unknown bit.
    if (checks == 0 || (checks & ~(kCheckPassword | kCheckValidity)) != 0)
        return RequestError::BadChecks;
    request.checks = checks;
    std::size_t at = 2;
    RequestError error = readField(bytes, at, kMaxPamServiceName, request.service);
    if (error == RequestError::None)
        error = readField(bytes, at, kMaxAccountUserName, request.userName);
    if (error == RequestError::None)
        error = readField(bytes, at, kMaxAccountPassword, request.password);
    if (error == RequestError::None && at != bytes.size())
        error = RequestError::ExtraBytes;
    // A NUL would end the text early for whoever reads it as a C string, so that a different name
    // or password would be checked.
    const auto hasNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    if (error == RequestError::None &&
        (!isPlainServiceName(request.service) || hasNul(request.userName) || hasNul(request.password)))
        error = RequestError::BadField;
    if (error != RequestError::None)
        wipeString(request.password);
    return error;
}

std::string accountAnswerText(AccountAnswer answer)
{
    return std::string(1, static_cast<char>('0' + static_cast<int>(answer))) + "\n";
}

bool parseAccountAnswer(std::string_view output, AccountAnswer& answer)
{
    // "8" with its line end is the last answer taken; "9", a missing line end or further bytes
    // leave `answer` untouched.
    if (output.size() != 2 || output[1] != '\n' || output[0] < '0' ||
        output[0] > '0' + static_cast<int>(kLastAccountAnswer))
        return false;
    answer = static_cast<AccountAnswer>(output[0] - '0');
    return true;
}

} // namespace pelrano
