#include "mail/cloud/cloud_account_link.h"

#include <gtest/gtest.h>

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/crypto/aes_cipher.h"
#include "core/crypto/base64.h"
#include "server/wire/envelope_keys.h"

namespace pelrano {
namespace {

const UString kLinkIdentifier("0123456789abcdef0123456789abcdef");
const UString kLinkPassword("Pa55word!Pa55word!Pa55word!Pa55w");

// Reads a link back as the app does: the 4 characters at p out, Base64 padded again, deciphered
// under the key text and those 4 characters. Empty when the link does not read.
std::string readCloudLink(const std::string& link, const std::string& keyText)
{
    const std::string scheme = kCloudAccountLinkScheme;
    if (link.compare(0, scheme.size(), scheme) != 0 || link.size() < scheme.size() + 26)
        return {};
    std::string body = link.substr(scheme.size());
    const std::size_t p = static_cast<std::size_t>(static_cast<unsigned char>(body[1]) % 16 + 6);
    const std::string random = body.substr(p, 4);
    body.erase(p, 4);
    while (body.size() % 4 != 0)
        body += '=';
    DataBuffer cipher;
    base64Decode(cipher, reinterpret_cast<const std::uint8_t*>(body.data()),
                 static_cast<std::int64_t>(body.size()), nullptr);
    std::string plain;
    aesDecryptBytes([&](const std::uint8_t* bytes,
                        std::size_t count) { plain.append(reinterpret_cast<const char*>(bytes), count); },
                    cipher.data(), cipher.length(), (keyText + random).c_str());
    return plain;
}

TEST(CloudAccountLink, MatchesTheReferenceLinksForGivenRandomCharacters)
{
    // Made by an independent Python implementation of the same format (python3-cryptography).
    const struct {
        UString identifier;
        UString password;
        const char* randomPart;
        const char* link;
    } rows[] = {
        {kLinkIdentifier, kLinkPassword, "Qm9i",
         "plcloud://a/jGJ+ut3OUFWJcQm9iQdyndXw1U+TTTWAx0ruS4/soNBJzwws7RGQhi51b4NXoXJ5ug56Dxm7zF/XgAa/"
         "ogVF+sv3Ej71wNBwyZKrJ5EJH/"
         "xsk+I"},
        // Both texts empty: the account text is one TAB, one block, 38 characters.
        {UString(), UString(), "abcd", "plcloud://a/sSWa4R8E8abcddPWWHVWnesCCw"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        const UString link = makeCloudAccountLinkWith(row.identifier, row.password, UString("link key text"),
                                                      UString(row.randomPart));
        EXPECT_EQ(utf8Of(link), row.link);
        EXPECT_EQ(readCloudLink(utf8Of(link), "link key text"),
                  utf8Of(row.identifier) + "\t" + utf8Of(row.password));
    }
}

TEST(CloudAccountLink, DropsOnlyTheBase64PaddingWhateverTheBlockCount)
{
    // Account texts (a TAB and the password) of 1, 2 and 3 cipher blocks: Base64 of 24, 44 and
    // 64 characters with 2, 1 and 0 "=", so the link is 12 + 4 + 22, 43 and 64 characters.
    const struct {
        std::size_t passwordLength;
        std::size_t linkLength;
    } rows[] = {{0, 38}, {14, 38}, {15, 59}, {30, 59}, {31, 80}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.passwordLength);
        const UString password(std::string(row.passwordLength, 'x').c_str());
        const UString link = makeCloudAccountLinkWith(UString(), password, UString("k"), UString("+/09"));
        EXPECT_EQ(link.length(), static_cast<std::int64_t>(row.linkLength));
        EXPECT_FALSE(link.contains("="));
        EXPECT_EQ(readCloudLink(utf8Of(link), "k"), "\t" + std::string(row.passwordLength, 'x'));
    }
}

TEST(CloudAccountLink, FreshLinksDifferInTheirRandomPartAndReadBackUnderTheLinkKey)
{
    const std::string first = utf8Of(makeCloudAccountLink(kLinkIdentifier, kLinkPassword));
    const std::string second = utf8Of(makeCloudAccountLink(kLinkIdentifier, kLinkPassword));
    EXPECT_EQ(first.size(), 123U);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_NE(first, second);
    const std::string keyText = utf8Of(buildEnvelopeKey(4));
    const std::string account = utf8Of(kLinkIdentifier) + "\t" + utf8Of(kLinkPassword);
    EXPECT_EQ(readCloudLink(first, keyText), account);
    EXPECT_EQ(readCloudLink(second, keyText), account);
}

TEST(CloudAccountLink, AccountIdIsEverySecondCharacter)
{
    const struct {
        const char* source;
        const char* id;
    } rows[] = {{"abcdefg", "bdf"},
                {"ab", "b"},
                {"a", ""},
                {"", ""},
                {"0123456789abcdef0123456789abcdef", "13579bdf13579bdf"}};
    for (const auto& row : rows)
        EXPECT_EQ(utf8Of(everySecondCharacter(UString(row.source))), row.id) << row.source;
}

} // namespace
} // namespace pelrano
