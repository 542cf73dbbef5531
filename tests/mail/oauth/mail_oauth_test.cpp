/*
 * Builds MailOAuth over real settings twice, without and with an override file, and reads how far
 * a token request got from its cancel reason. Constructing the object installs the sign-ins and
 * destroying it takes them out again, so each row checks the state inside an inner block and once
 * more after it. Both requests are meant to fail; the reason tells which step stopped them.
 */
#include "mail/oauth/mail_oauth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mail/oauth/oauth_logins.h"
#include "mail/support/oauth_test_support.h"
#include "platform/event_loop.h"
#include "settings/authorisation_manager.h"
#include "settings/preferences.h"
#include "settings/program_folders.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// The program's sign-ins take the client configuration from the settings folder's file when there
// is one (else the built-in one, without client ids), serve the settings' authorisations while
// they live, and start no browser in service mode.
TEST(MailOAuthTest, ServesTheSettingsWithTheConfiguredClients)
{
    Preferences settings;
    EventLoop loop;
    const std::string overridePath =
        utf8Of(settings.programFolders().getSettingsDirectory()) + "/" + MailOAuth::kOverrideFile;
    const AuthorisationInfo account(5, UString("outlook.office365.com"), UString("me@example.test"));
    const struct {
        const char* name;
        bool overrideFile;
        const char* reason;
    } cases[] = {
        {"built-in configuration: no client id", false, "NewToken cancelled: no client configuration"},
        {"the settings folder's clients", true, "NewToken cancelled: no browser to sign in with"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Removed first, so that a file left by an earlier run can't supply a client id to the
        // built-in row.
        std::filesystem::remove(overridePath);
        if (row.overrideFile)
            test::writeWholeFile(overridePath, R"({"providers": {"5": {"client_id": "mine",
                "auth_endpoint": "https://login.example/authorize",
                "token_endpoint": "https://login.example/token"}}})");
        // Drops the holder of the row before, whose cancel reason could otherwise be read as this
        // row's.
        settings.authorisationManager.holders().clear();
        {
            // With a client id found for kind 5 the request gets one step further and stops for
            // want of a browser.
            MailOAuth oauth(settings, loop, nullptr, true);
            EXPECT_NE(OAuthLogins::installed(), nullptr);
            test::HeardDelegate waiting(settings.authorisationManager, account);
            EXPECT_FALSE(settings.authorisationManager.requestNewToken(account, &waiting));
            UString reason;
            EXPECT_TRUE(settings.authorisationManager.getCancelReason(reason, account, 60));
            EXPECT_EQ(utf8Of(reason), row.reason);
        }
        EXPECT_EQ(OAuthLogins::installed(), nullptr);
        test::HeardDelegate late(settings.authorisationManager, account);
        EXPECT_FALSE(settings.authorisationManager.requestNewToken(account, &late));
    }
    std::filesystem::remove(overridePath);
}

} // namespace
} // namespace pelrano
