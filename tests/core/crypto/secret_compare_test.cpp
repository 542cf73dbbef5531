#include <gtest/gtest.h>

#include <string>

#include "core/crypto/secret_compare.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

struct SecretPair {
    const char* what;
    std::u16string left;
    std::u16string right;
    bool same;
};

// Long enough that the texts live on the heap, where a read past the shorter one is reported.
const std::u16string kLong = u"correct-horse-battery-staple-0123456789";

TEST(SecretCompareTest, EqualOnlyWhenEveryCharacterAndTheLengthMatch)
{
    const SecretPair rows[] = {
        {"equal", u"s3cret", u"s3cret", true},
        {"equal long", kLong, kLong, true},
        {"both empty", u"", u"", true},
        {"first character differs", u"s3cret", u"x3cret", false},
        {"last character differs", u"s3cret", u"s3crex", false},
        {"last character of a long text differs", kLong, kLong.substr(0, kLong.size() - 1) + u"X", false},
        {"case differs", u"Secret", u"secret", false},
        {"a prefix of the other", u"s3cr", u"s3cret", false},
        {"a long prefix of the other", kLong.substr(0, 20), kLong, false},
        {"one character longer", kLong, kLong + u"!", false},
        {"different lengths and content", u"abc", u"zyxwvutsrqponmlkjihgfedcba", false},
        {"empty against one character", u"", u"a", false},
        {"empty against a long text", u"", kLong, false},
        {"non-ASCII equal", u"p\u00e4ssw\u00f6rd\u4e2d\u6587", u"p\u00e4ssw\u00f6rd\u4e2d\u6587", true},
        {"non-ASCII against its plain look-alike", u"p\u00e4ssw\u00f6rd", u"passw\u00f6rd", false},
        // Same low byte, different high byte: a compare of bytes rather than characters, or of
        // half the bytes, misses it.
        {"differs only in the high byte of the last character", u"abcd\u0141", u"abcdA", false},
        {"surrogate pair differs in its low half", u"x\U0001F600", u"x\U0001F601", false},
        {"non-ASCII prefix", u"\u00e4\u00f6", u"\u00e4\u00f6\u00fc", false},
    };
    for (const SecretPair& row : rows) {
        // Both orders: the compare must not depend on which text is the reference.
        EXPECT_EQ(sameSecretText(UString(row.left), UString(row.right)), row.same) << row.what;
        EXPECT_EQ(sameSecretText(UString(row.right), UString(row.left)), row.same)
            << row.what << " (swapped)";
    }
}

TEST(SecretCompareTest, CountsEveryComparison)
{
    const std::int64_t before = secretComparisonCount();
    static_cast<void>(sameSecretText(UString("a"), UString("a")));
    static_cast<void>(sameSecretText(UString("a"), UString("ab")));
    EXPECT_EQ(secretComparisonCount() - before, 2);
}

} // namespace
} // namespace pelrano
