// The crypto library's system configuration waits for the first TLS session: a digest before it
// (the settings file at start-up) does not read it, and the session still gets the system's TLS
// defaults from it. Each case runs in a fresh process, since the library sets itself up once.
#include <gtest/gtest.h>

#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/crypto/crypto_setup.h"
#include "core/crypto/digest.h"
#include "core/text/ustring.h"
#include "net/sockets/tls_binding.h"

namespace pelrano {
namespace {

// A configuration whose effects can be seen: it activates the legacy provider beside the default
// one, and raises the TLS floor to 1.3.
constexpr const char* kConfiguration = "openssl_conf = init\n"
                                       "[init]\n"
                                       "providers = providers\n"
                                       "ssl_conf = ssl\n"
                                       "[providers]\n"
                                       "default = active\n"
                                       "legacy = active\n"
                                       "[active]\n"
                                       "activate = 1\n"
                                       "[ssl]\n"
                                       "system_default = tls\n"
                                       "[tls]\n"
                                       "MinProtocol = TLSv1.3\n";

// What the child process saw, as its exit code: 0 when all held, else the first step that failed.
int digestThenSession(bool deferred)
{
    if (deferred)
        deferCryptoConfiguration();
    UString md5;
    MD5HexOfUString(md5, UString("pass phrase"));
    if (std::string(md5.text8()).size() != 32)
        return 1;
    if (deferred && OSSL_PROVIDER_available(nullptr, "legacy") == 1)
        return 2; // the digest read the configuration
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0)
        return 3;
    std::unique_ptr<TLSSession> session = openTLS(pair[0], UString("localhost"), nullptr);
    if (!session)
        return 4;
    if (OSSL_PROVIDER_available(nullptr, "legacy") != 1)
        return 5; // the session did not read the configuration
    if (SSL_CTX_get_min_proto_version(static_cast<SSL_CTX*>(session->context())) != TLS1_3_VERSION)
        return 6; // the system's TLS defaults were lost
    closeTLS(session);
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}

class CryptoConfigurationTest : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A folder of this test process, which its death tests' children (running this again)
        // share: the cases run in parallel shards, and one file for all let a child read the file
        // another process was writing.
        const char* inherited = std::getenv(kFolderVariable);
        m_folder = inherited != nullptr
                       ? std::string(inherited)
                       : testing::TempDir() + "/crypto-configuration-" + std::to_string(::getpid());
        ::setenv(kFolderVariable, m_folder.c_str(), 1);
        std::filesystem::create_directories(m_folder);
        const std::string file = m_folder + "/openssl.cnf";
        std::ofstream(file) << kConfiguration;
        ::setenv("OPENSSL_CONF", file.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("OPENSSL_CONF");
        ::unsetenv(kFolderVariable);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    static constexpr const char* kFolderVariable = "PELRANO_TEST_CRYPTO_FOLDER";
    std::string m_folder;
};

TEST_F(CryptoConfigurationTest, DeferredConfigurationIsReadByTheFirstSessionNotByADigest)
{
    EXPECT_EXIT(std::_Exit(digestThenSession(true)), testing::ExitedWithCode(0), "");
}

TEST_F(CryptoConfigurationTest, WithoutDeferralTheSessionHasTheConfigurationAsBefore)
{
    EXPECT_EXIT(std::_Exit(digestThenSession(false)), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pelrano
