// The release package's signature check, with key pairs made for the test.
#include <gtest/gtest.h>

#include <string>

#include "app/support/package_signer.h"
#include "app/updater/package_signature.h"
#include "support/test_files.h"

namespace pelrano::test {
namespace {

// The rows share one temporary folder and differ in which package, signature and key file they
// combine. Both the verdict and the reason text are checked, so a package refused for the wrong
// reason fails too.
TEST(PackageSignatureTest, OnlyTheExactPackageSignedByThePublisherPasses)
{
    PackageSigner publisher;
    PackageSigner stranger;
    // An assertion rather than an expectation, because the key files and signatures below are all
    // made from these two pairs.
    ASSERT_TRUE(publisher.ok() && stranger.ok());
    TempFolder folder;
    const std::string package(100000, 'p');
    writeWholeFile(folder.file("pelrano_3.3.deb"), package);
    // The copy keeps the length of 100000 and differs in one byte in the middle, so a check of the
    // size or of the two ends would not notice it.
    std::string changed = package;
    changed[50000] = 'q';
    writeWholeFile(folder.file("changed.deb"), changed);
    writeWholeFile(folder.file("empty.deb"), "");
    writeWholeFile(folder.file("UpdateKey"), publisher.publicKeyPem());
    writeWholeFile(folder.file("StrangerKey"), stranger.publicKeyPem());
    // The frame lines are those of a PEM public key but the body is no key. It must give the same
    // reason as a key file that does not exist.
    writeWholeFile(folder.file("NotAKey"), "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");

    struct Case {
        const char* name;
        std::string package;
        std::string signature;
        std::string key;
        bool passes;
        const char* why;
    };
    const std::string good = publisher.sign(package);
    const Case cases[] = {
        {"good", "pelrano_3.3.deb", good, "UpdateKey", true, ""},
        {"one byte changed", "changed.deb", good, "UpdateKey", false,
         "the signature does not match the package"},
        {"wrong key", "pelrano_3.3.deb", stranger.sign(package), "UpdateKey", false,
         "the signature does not match the package"},
        {"checked with another key", "pelrano_3.3.deb", good, "StrangerKey", false,
         "the signature does not match the package"},
        {"no signature", "pelrano_3.3.deb", "", "UpdateKey", false,
         "the signature is missing or of the wrong length"},
        {"cut signature", "pelrano_3.3.deb", good.substr(0, 63), "UpdateKey", false,
         "the signature is missing or of the wrong length"},
        {"no key", "pelrano_3.3.deb", good, "Missing", false, "no publisher key could be read"},
        {"not a key", "pelrano_3.3.deb", good, "NotAKey", false, "no publisher key could be read"},
        {"no package", "missing.deb", good, "UpdateKey", false, "the package cannot be read"},
        {"a folder", "", good, "UpdateKey", false, "the package cannot be read"},
        {"empty package signed", "empty.deb", publisher.sign(""), "UpdateKey", true, ""},
    };
    for (const Case& c : cases) {
        // A fresh string for each row, so a reason from an earlier refusal cannot reach a row that
        // passes and expects an empty one.
        std::string why;
        EXPECT_EQ(verifyPackageSignature(folder.file(c.package), c.signature, folder.file(c.key), &why),
                  c.passes)
            << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

} // namespace
} // namespace pelrano::test
