/*
 * Checks the byte form of an account request and the one-line answer to it. Two small builders put
 * a request together from a version byte, a checks byte and three length-prefixed fields. One test
 * holds the encoder to those bytes, and two feed whole, damaged and cut versions of them to the
 * decoder. The last test turns answers into text and back, then tries output that is no answer.
 */
#include "settings/accounts/account_request.h"

#include <gtest/gtest.h>

#include <string>

namespace pelrano {
namespace {

// Puts a two-byte length, high byte first, before the bytes: "anna" becomes 00 04 and its four
// letters. The length has to fit 16 bits, since higher bits are dropped here.
std::string field(const std::string& bytes)
{
    return std::string{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size() & 0xFF)} + bytes;
}

// A request's bytes put together by hand, so that the decoder is not checked against itself.
std::string requestBytes(const std::string& service, const std::string& user, const std::string& password,
                         char checks = 3, char version = 1)
{
    // The braces matter: with parentheses this would be the string constructor that repeats one
    // character `version` times.
    return std::string{version, checks} + field(service) + field(user) + field(password);
}

TEST(AccountRequest, EncodesTheFormTheHelperReads)
{
    // `checks` is left at its default, so the match below also needs that default to encode as 3.
    AccountRequest request;
    request.service = "pelrano";
    request.userName = "anna";
    request.password = "pw";
    EXPECT_EQ(encodeAccountRequest(request), requestBytes("pelrano", "anna", "pw"));
}

TEST(AccountRequest, DecodesGoodRequestsAndRefusesBadOnes)
{
    // 27 bytes: 2 of header, then 2+7, 2+4 and 2+8 for the fields. The cuts below count on this:
    // 10 off the end drops the whole password field, while keeping 2+9+6+1 = 18 leaves one byte of
    // its length.
    const std::string good = requestBytes("pelrano", "anna", "right-pw");
    // Every field at its limit is still accepted, but one byte more gives TooLong, where the
    // shorter `good` with a byte added gives ExtraBytes.
    const std::string longest =
        requestBytes(std::string(kMaxPamServiceName, 's'), std::string(kMaxAccountUserName, 'u'),
                     std::string(kMaxAccountPassword, 'p'));
    const struct {
        const char* name;
        // A string with its own size, because some rows hold NUL bytes; those give their length
        // explicitly, or the literal would end at the NUL.
        std::string bytes;
        RequestError error;
    } cases[] = {
        {"good", good, RequestError::None},
        {"password check only", requestBytes("pelrano", "anna", "pw", 1), RequestError::None},
        {"every field at its limit", longest, RequestError::None},
        {"empty input", "", RequestError::Truncated},
        {"only the version", "\x01", RequestError::Truncated},
        {"no password field", good.substr(0, good.size() - 10), RequestError::Truncated},
        {"password shorter than said", good.substr(0, good.size() - 1), RequestError::Truncated},
        {"half a length", good.substr(0, 2 + 9 + 6 + 1), RequestError::Truncated},
        {"one byte after the password", good + "x", RequestError::ExtraBytes},
        {"a second request after the first", good + good, RequestError::ExtraBytes},
        {"service name too long", requestBytes(std::string(kMaxPamServiceName + 1, 's'), "anna", "pw"),
         RequestError::TooLong},
        {"user name too long", requestBytes("pelrano", std::string(kMaxAccountUserName + 1, 'u'), "pw"),
         RequestError::TooLong},
        {"password too long", requestBytes("pelrano", "anna", std::string(kMaxAccountPassword + 1, 'p')),
         RequestError::TooLong},
        {"whole request too long", longest + "x", RequestError::TooLong},
        {"length over the rest", std::string("\x01\x03\xff\xff", 4), RequestError::TooLong},
        {"unknown version", requestBytes("pelrano", "anna", "pw", 3, 2), RequestError::BadVersion},
        {"no check", requestBytes("pelrano", "anna", "pw", 0), RequestError::BadChecks},
        {"unknown check", requestBytes("pelrano", "anna", "pw", 7), RequestError::BadChecks},
        {"service as a path", requestBytes("../shadow", "anna", "pw"), RequestError::BadField},
        {"empty service", requestBytes("", "anna", "pw"), RequestError::BadField},
        {"NUL in the password", requestBytes("pelrano", "anna", std::string("right-pw\0x", 10)),
         RequestError::BadField},
        {"NUL in the user name", requestBytes("pelrano", std::string("anna\0root", 9), "pw"),
         RequestError::BadField},
    };
    for (const auto& c : cases) {
        AccountRequest request;
        // Filled beforehand, so a refusal passes only if the decoder clears the old password as
        // well as storing no new one.
        request.password = "left over";
        EXPECT_EQ(decodeAccountRequest(c.bytes, request), c.error) << c.name;
        if (c.error != RequestError::None) {
            EXPECT_TRUE(request.password.empty()) << c.name << ": no password is kept";
        }
    }
    AccountRequest request;
    ASSERT_EQ(decodeAccountRequest(good, request), RequestError::None);
    EXPECT_EQ(request.service, "pelrano");
    EXPECT_EQ(request.userName, "anna");
    EXPECT_EQ(request.password, "right-pw");
    EXPECT_EQ(request.checks, kCheckPassword | kCheckValidity);
}

// Every cut of a good request is refused, none is read past its end (the sanitizers watch).
TEST(AccountRequest, EveryPrefixOfARequestIsRefused)
{
    const std::string good = requestBytes("pelrano", "anna", "right-pw");
    // Stops at 26 of the 27 bytes, as the full length is the one that decodes.
    for (std::size_t length = 0; length < good.size(); ++length) {
        AccountRequest request;
        const std::string cut = good.substr(0, length);
        EXPECT_NE(decodeAccountRequest(cut, request), RequestError::None) << length;
    }
}

TEST(AccountRequest, AnswerLines)
{
    for (auto answer : {AccountAnswer::Accepted, AccountAnswer::Refused, AccountAnswer::BadRequest,
                        AccountAnswer::NoService, AccountAnswer::NotAllowed, AccountAnswer::NoPaceState}) {
        AccountAnswer read = AccountAnswer::Accepted;
        ASSERT_TRUE(parseAccountAnswer(accountAnswerText(answer), read));
        EXPECT_EQ(read, answer);
    }
    EXPECT_EQ(accountAnswerText(AccountAnswer::Accepted), "0\n");
    // Starts as something other than Accepted, so a failed parse that still wrote Accepted, whose
    // text is "0\n", would show at the end.
    AccountAnswer read = AccountAnswer::Refused;
    // Near misses of a good line: the newline missing, a second line, an unknown number, a doubled
    // digit, and text a crashed program might print.
    for (const char* output : {"", "0", "0\n0\n", "9\n", "x\n", "00\n", "AddressSanitizer: ...\n"})
        EXPECT_FALSE(parseAccountAnswer(output, read)) << output;
    EXPECT_EQ(read, AccountAnswer::Refused) << "left as it was";
}

} // namespace
} // namespace pelrano
