/*
 * Loads OAuthClientConfig from its built-in data and from a JSON file, then checks which provider
 * kinds find() returns. A kind counts only with a client id, and unusable input replaces nothing:
 * load falls back to the shipped data, and parse leaves what the object already held.
 */
#include "mail/oauth/oauth_client_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(OAuthClientConfigTest, ShippedFileGivesNoKindAClient)
{
    const OAuthClientConfig shipped = OAuthClientConfig::load(UString());
    for (std::int16_t kind = 0; kind <= 9; ++kind)
        EXPECT_EQ(shipped.find(kind), nullptr) << kind;
}

TEST(OAuthClientConfigTest, SettingsFolderFileOverridesAndKindsNeedAClientId)
{
    test::TempFolder folder;
    const std::string path = folder.path() + "/oauth_clients.json";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // load reads it.
    std::ofstream(path)
        << R"({"landing_page":"https://maker.example/done","providers":{)"
           R"("5":{"client_id":"abc","token_endpoint":"https://t.example/token"},)"
           R"("6":{"client_id":"","token_endpoint":"https://y.example/token"},"x":{"client_id":"q"}}})";
    const OAuthClientConfig config = OAuthClientConfig::load(UString(path.c_str()));
    ASSERT_NE(config.find(5), nullptr);
    EXPECT_EQ(utf8Of(config.find(5)->clientId), "abc");
    EXPECT_EQ(utf8Of(config.find(5)->tokenEndpoint), "https://t.example/token");
    EXPECT_TRUE(config.find(5)->clientSecret.isEmpty());
    EXPECT_EQ(config.find(6), nullptr);
    EXPECT_EQ(utf8Of(config.landingPage), "https://maker.example/done");

    // A file that is not a configuration leaves the shipped one in force.
    std::ofstream(path) << "not json";
    EXPECT_EQ(OAuthClientConfig::load(UString(path.c_str())).find(5), nullptr);
    OAuthClientConfig kept = config;
    // A number where the providers object belongs makes parse return false, and kind 5 is still
    // found afterwards.
    EXPECT_FALSE(kept.parse(UString(R"({"providers":1})")));
    EXPECT_NE(kept.find(5), nullptr);
}

} // namespace
} // namespace pelrano
