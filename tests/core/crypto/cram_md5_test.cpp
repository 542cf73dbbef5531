/*
 * Checks the CRAM-MD5 answer, which is the Base64 form of the user name, a space and the keyed MD5
 * digest in lower-case hex, against published vectors.
 */
#include <gtest/gtest.h>

#include "core/crypto/base64.h"
#include "core/crypto/cram_md5.h"

namespace pelrano {
namespace {

TEST(CramMD5Test, AnswersTheRfc2195Example)
{
    UString out;
    cramMD5Response(out, UString("tim"), UString("tanstaaftanstaaf"),
                    UString("<1896.697170952@postoffice.reston.mci.net>"));
    EXPECT_EQ(out.text(), u"dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    UString plain;
    base64DecodeText(plain, out, 0, nullptr);
    EXPECT_EQ(plain.text(), u"tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(CramMD5Test, KeysLongerThanABlockAreHashedFirst)
{
    // RFC 2202 test case 6: an 80-byte key.
    UString out, plain;
    // HMAC-MD5 works on 64-byte blocks, so this key is first replaced by its own 16-byte digest.
    cramMD5Response(out, UString("u"), UString(std::string(80, '\xAA').c_str(), 80),
                    UString("Test Using Larger Than Block-Size Key - Hash Key First"));
    base64DecodeText(plain, out, 0, nullptr);
    EXPECT_EQ(plain.text(), u"u 6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
}

} // namespace
} // namespace pelrano
