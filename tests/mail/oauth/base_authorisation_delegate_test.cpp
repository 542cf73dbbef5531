#include "mail/oauth/base_authorisation_delegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/oauth/imap_reader_auth_delegate.h"
#include "mail/oauth/oauth_requestor.h"
#include "mail/oauth/smtp_oauth_delegate.h"
#include "mail/smtp/smtp_sender.h"
#include "mail/support/oauth_test_support.h"

namespace pelrano {
namespace {

using test::LineRecorder;
using test::OAuthBench;

// A sender that is never connected: it only writes down the tokens its delegate hands it.
class TokenTakingSender : public SMTPSender {
public:
    TokenTakingSender(EventLoop& loop, Logger* log)
        : SMTPSender(loop, log, "smtp.example", 587, false, false, 0, false, false, true, false)
    {
    }
    void tokenReady(const UString& token) override { tokens.push_back(utf8Of(token)); }
    std::vector<std::string> tokens;
};

class BaseAuthorisationDelegateTest : public testing::Test, public OAuthBench {
protected:
    BaseAuthorisationDelegateTest()
    {
        AppLanguage::shared().setLanguage("en-us");
        start(0, 0, "https://localhost:1/token");
    }

    // The delegate's log lines, without the talker's time prefix.
    std::vector<std::string> said() const
    {
        std::vector<std::string> out;
        for (const std::string& line : senderLog.lines)
            for (const char* known :
                 {"Duplicate requestToken while fetch process is active", "Fetching new OAuth token",
                  "Refreshing token", "Clearing refresh token", "Cancelled OAuth by user", "Cancelled OAuth",
                  "Has already asked user for OAuth with dialog", "NewToken cancelled"})
                if (line.find(known) != std::string::npos) {
                    out.push_back(known);
                    break;
                }
        return out;
    }

    const AuthorisationInfo outlook{5, UString("smtp.office365.com"), UString("me@example.com")};
    LineRecorder senderLog;
    TokenTakingSender sender{loop, &senderLog};
};

TEST_F(BaseAuthorisationDelegateTest, StoredTokenIsHandedOutAtOnce)
{
    manager.addHolder(outlook)->setAccessToken(UString("stored"));
    SMTPOAuthDelegate delegate(manager, *requestors, outlook, &sender);
    EXPECT_TRUE(delegate.requestToken(false));
    EXPECT_EQ(sender.tokens, std::vector<std::string>{"stored"});
    EXPECT_TRUE(browser.addresses.empty());
    EXPECT_EQ(delegate.fetchCount(), 0);

    // A refused token other than the stored one changes nothing; the stored one is dropped.
    manager.findHolder(outlook)->setAccessToken(UString("newer"));
    EXPECT_FALSE(delegate.tokenRejected());
    EXPECT_EQ(delegate.rejectedTokenCount(), 0);
    manager.findHolder(outlook)->setAccessToken(UString("stored"));
    EXPECT_TRUE(delegate.tokenRejected());
    EXPECT_EQ(delegate.rejectedTokenCount(), 1);
    EXPECT_TRUE(manager.getAccessToken(outlook).isEmpty());
    EXPECT_EQ(said(), std::vector<std::string>{"Refreshing token"});
}

TEST_F(BaseAuthorisationDelegateTest, StartedRequestsAreBoundedAndDropTokensStepByStep)
{
    int started = 0;
    manager.setTokenRequester([&](AuthorisationHolder&) {
        ++started;
        return true;
    });
    manager.addHolder(outlook)->setRefreshToken(UString("R"));
    SMTPOAuthDelegate delegate(manager, *requestors, outlook, &sender);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(delegate.requestToken(true)) << i;
    EXPECT_FALSE(delegate.requestToken(true));
    EXPECT_EQ(started, 4);
    EXPECT_EQ(said(), (std::vector<std::string>{"Fetching new OAuth token", "Refreshing token",
                                                "Fetching new OAuth token", "Clearing refresh token",
                                                "Fetching new OAuth token", "Clearing refresh token",
                                                "Fetching new OAuth token"}));
    EXPECT_TRUE(manager.findHolder(outlook)->refreshToken().isEmpty());
    EXPECT_TRUE(sender.tokens.empty());
}

TEST_F(BaseAuthorisationDelegateTest, DuplicateRequestWaitsForTheRunningSignIn)
{
    SMTPOAuthDelegate first(manager, *requestors, outlook, &sender);
    TokenTakingSender otherSender(loop, &senderLog);
    IMAPReaderAuthDelegate second(manager, *requestors, outlook, &otherSender,
                                  [&](const UString& token) { otherSender.tokens.push_back(utf8Of(token)); });
    EXPECT_TRUE(first.requestToken(true));
    EXPECT_TRUE(first.isFetchActive());
    EXPECT_TRUE(second.requestToken(true));
    EXPECT_EQ(browser.addresses.size(), 1u);
    EXPECT_EQ(said(), (std::vector<std::string>{"Fetching new OAuth token",
                                                "Duplicate requestToken while fetch process is active"}));
    manager.storeTokens(UString("T"), UString("R"), outlook);
    EXPECT_EQ(sender.tokens, std::vector<std::string>{"T"});
    EXPECT_EQ(otherSender.tokens, std::vector<std::string>{"T"});
    EXPECT_FALSE(manager.isWaiting(&first));
}

TEST_F(BaseAuthorisationDelegateTest, CancellationsGiveAnEmptyTokenAndByUserStopsAsking)
{
    SMTPOAuthDelegate delegate(manager, *requestors, outlook, &sender);
    delegate.cancelAuthorisation(false);
    EXPECT_EQ(sender.tokens, std::vector<std::string>{""});
    EXPECT_TRUE(delegate.mayAsk());
    EXPECT_EQ(delegate.rejectCount(), 1);
    delegate.cancelAuthorisation(true);
    EXPECT_TRUE(delegate.cancelledByUser());
    EXPECT_FALSE(delegate.mayAsk());
    EXPECT_EQ(said(), (std::vector<std::string>{"Cancelled OAuth", "Cancelled OAuth by user"}));
    manager.addHolder(outlook)->setAccessToken(UString("stored"));
    EXPECT_FALSE(delegate.requestToken(true));

    // Without its sender the delegate hands out nothing and hears nothing.
    SMTPOAuthDelegate detached(manager, *requestors, outlook, &sender);
    detached.detachSender();
    EXPECT_FALSE(detached.requestToken(true));
    detached.cancelAuthorisation(false);
    EXPECT_EQ(sender.tokens.size(), 2u);
}

TEST_F(BaseAuthorisationDelegateTest, ASignInSinceTheDelegateWasMadeIsNotRepeated)
{
    SMTPOAuthDelegate older(manager, *requestors, outlook, &sender);
    now += 1;
    ASSERT_TRUE(requestors->requestFor(*manager.holderFor(outlook)));
    requestors->discard(requestors->find(outlook));
    EXPECT_FALSE(older.requestToken(true));
    EXPECT_EQ(said().back(), "Has already asked user for OAuth with dialog");

    now += 1;
    SMTPOAuthDelegate newer(manager, *requestors, outlook, &sender);
    EXPECT_TRUE(newer.requestToken(true));
    EXPECT_EQ(browser.addresses.size(), 2u);

    // A request that cannot start leaves its reason in the log and gives up.
    browser.answer = false;
    requestors->discard(requestors->find(outlook));
    now += 1;
    SMTPOAuthDelegate refused(manager, *requestors, outlook, &sender);
    EXPECT_FALSE(refused.requestToken(true));
    EXPECT_EQ(said().back(), "NewToken cancelled");
    EXPECT_FALSE(refused.mayAsk());
}

} // namespace
} // namespace pelrano
