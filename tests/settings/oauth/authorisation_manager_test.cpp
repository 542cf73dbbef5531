#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/text_helpers.h"
#include "core/text/app_exception.h"
#include "settings/authorisation_manager.h"
#include "settings/oauth/authorisation_delegate.h"
#include "settings/support/record_bytes.h"

using namespace pelrano;

namespace {

// A delegate that writes down what the manager tells it; it leaves the waiting list when told,
// as the mail delegates do.
class RecordingAuthDelegate : public AuthorisationDelegate {
public:
    RecordingAuthDelegate(AuthorisationManager& manager, const AuthorisationInfo& account)
        : AuthorisationDelegate(manager)
    {
        info = account;
    }
    void tokenReceived(const UString& token) override
    {
        manager().removeDelegate(this);
        heard.push_back("token " + utf8(token));
    }
    void cancelAuthorisation(bool byUser) override
    {
        manager().removeDelegate(this);
        heard.push_back(byUser ? "cancel by user" : "cancel");
    }
    std::vector<std::string> heard;
};

constexpr std::int16_t kOAuthSettingsVersion = 27;

struct AuthorisationManagerTokensTest : ::testing::Test {
    AuthorisationManagerTokensTest()
    {
        manager.setClock([this] { return now; });
    }
    double now = 1000;
    AuthorisationManager manager;
    const AuthorisationInfo gmail{1, UString("imap.gmail.com"), UString("Me@Example.com")};
};

TEST_F(AuthorisationManagerTokensTest, LooksUpAccountsIgnoringCaseButNotKind)
{
    AuthorisationHolder* holder = manager.addHolder(gmail);
    struct Case {
        AuthorisationInfo probe;
        bool found;
    } cases[] = {
        {{1, UString("IMAP.GMAIL.COM"), UString("me@example.com")}, true},
        {{1, UString("imap.gmail.com"), UString("ME@EXAMPLE.COM")}, true},
        {{5, UString("imap.gmail.com"), UString("Me@Example.com")}, false},
        {{1, UString("imap.gmail.org"), UString("Me@Example.com")}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.findHolder(c.probe), c.found ? holder : nullptr) << utf8(c.probe.host);

    // Without a holder every look-up answers empty and 0.
    const AuthorisationInfo other(6, UString("imap.mail.yahoo.com"), UString("x"));
    UString reason("left over");
    EXPECT_TRUE(manager.getAccessToken(other).isEmpty());
    EXPECT_EQ(manager.lastRequestTime(other), 0);
    EXPECT_EQ(manager.lastCancelTime(other), 0);
    EXPECT_FALSE(manager.getCancelReason(reason, other, 10));
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_FALSE(manager.invalidate(other, true, false));
}

TEST_F(AuthorisationManagerTokensTest, KindNamesLeaveUnknownKindsAlone)
{
    const std::pair<std::int16_t, const char*> names[] = {
        {1, "Gmail"},           {2, "Google Cloud Printing"},
        {3, "Google Drive"},    {5, "Outlook"},
        {6, "Yahoo"},           {7, "Office365 EWS"},
        {8, "Gmail Meta Data"}, {0, "before"},
        {4, "before"},          {9, "before"}};
    for (const auto& [kind, name] : names) {
        UString out("before");
        AuthorisationInfo(kind, UString(), UString()).getKindName(out);
        EXPECT_EQ(utf8(out), name) << kind;
    }
}

TEST_F(AuthorisationManagerTokensTest, InvalidateEmptiesAccessOrBothTokens)
{
    AuthorisationHolder* holder = manager.addHolder(gmail);
    holder->setRefreshToken(UString("refresh"));
    EXPECT_FALSE(manager.invalidate(gmail, false, false));
    EXPECT_EQ(utf8(holder->refreshToken()), "refresh");
    holder->setAccessToken(UString("access"));
    EXPECT_TRUE(manager.invalidate(gmail, false, false));
    EXPECT_TRUE(holder->accessToken().isEmpty());
    EXPECT_EQ(utf8(holder->refreshToken()), "refresh");
    EXPECT_TRUE(manager.invalidate(gmail, true, false));
    EXPECT_TRUE(holder->refreshToken().isEmpty());
    EXPECT_EQ(manager.findHolder(gmail), holder);
    EXPECT_FALSE(manager.invalidate(gmail, true, false));
    holder->setAccessToken(UString("again"));
    EXPECT_TRUE(manager.invalidate(gmail, true, true));
    EXPECT_EQ(manager.findHolder(gmail), nullptr);
}

TEST_F(AuthorisationManagerTokensTest, CancelReasonKeepsForItsMaximumAge)
{
    AuthorisationHolder* holder = manager.addHolder(gmail);
    UString out;
    EXPECT_FALSE(manager.getCancelReason(out, gmail, 1.0));
    holder->setCancelReason(UString("NewToken cancelled: !startListener"), now);
    struct Case {
        double age;
        bool given;
    } cases[] = {{0.5, true}, {1.0, true}, {2.0, false}};
    const double setAt = now;
    for (const Case& c : cases) {
        now = setAt + c.age;
        EXPECT_EQ(manager.getCancelReason(out, gmail, 1.0), c.given) << c.age;
        EXPECT_EQ(utf8(out), c.given ? "NewToken cancelled: !startListener" : "") << c.age;
    }
    EXPECT_TRUE(holder->setAccessToken(UString("t")));
    EXPECT_FALSE(holder->setAccessToken(UString("t")));
    EXPECT_TRUE(holder->setAccessToken(UString("T")));
}

TEST_F(AuthorisationManagerTokensTest, StoredTokensReachEachWaitingDelegateOfTheAccountOnce)
{
    RecordingAuthDelegate first(manager, gmail);
    RecordingAuthDelegate second(manager,
                                 AuthorisationInfo(1, UString("IMAP.gmail.com"), UString("me@example.com")));
    RecordingAuthDelegate stranger(manager,
                                   AuthorisationInfo(5, UString("outlook.office365.com"), UString("x")));
    manager.addDelegate(&first);
    manager.addDelegate(&second);
    manager.addDelegate(&first);
    manager.addDelegate(&stranger);

    manager.storeTokens(UString("access-1"), UString("refresh-1"), gmail);
    EXPECT_EQ(first.heard, std::vector<std::string>{"token access-1"});
    EXPECT_EQ(second.heard, std::vector<std::string>{"token access-1"});
    EXPECT_TRUE(stranger.heard.empty());
    EXPECT_TRUE(manager.isWaiting(&stranger));
    EXPECT_FALSE(manager.isWaiting(&first));

    // An empty refresh token keeps the stored one, and the delegates still hear of the access token.
    manager.addDelegate(&first);
    manager.storeTokens(UString("access-2"), UString(), gmail);
    EXPECT_EQ(first.heard.back(), "token access-2");
    EXPECT_EQ(utf8(manager.findHolder(gmail)->refreshToken()), "refresh-1");
    EXPECT_EQ(manager.holders().count(), 1);

    manager.addDelegate(&first);
    manager.cancelAuthorisation(AuthorisationInfo(), false);
    EXPECT_TRUE(manager.isWaiting(&first));
    manager.cancelAuthorisation(gmail, false);
    EXPECT_EQ(first.heard.back(), "cancel");
    EXPECT_FALSE(manager.isWaiting(&first));
}

TEST_F(AuthorisationManagerTokensTest, DestroyedDelegateLeavesTheList)
{
    {
        RecordingAuthDelegate gone(manager, gmail);
        manager.addDelegate(&gone);
    }
    RecordingAuthDelegate kept(manager, gmail);
    manager.addDelegate(&kept);
    manager.storeTokens(UString("a"), UString(), gmail);
    EXPECT_EQ(kept.heard, std::vector<std::string>{"token a"});
}

TEST_F(AuthorisationManagerTokensTest, RequestNewTokenGoesThroughTheRequester)
{
    std::vector<std::string> asked;
    bool answer = true;
    manager.setTokenRequester([&](AuthorisationHolder& holder) {
        asked.push_back(utf8(holder.info().account));
        if (holder.info().host.equals("throws"))
            throw AppException(105, "ERR_UNEXPECTED");
        return answer;
    });
    RecordingAuthDelegate delegate(manager, AuthorisationInfo());

    // Kind 0 is refused before anything is made.
    EXPECT_FALSE(manager.requestNewToken(AuthorisationInfo(0, UString("h"), UString("u")), &delegate));
    EXPECT_EQ(manager.holders().count(), 0);
    EXPECT_FALSE(manager.isWaiting(&delegate));

    EXPECT_TRUE(manager.requestNewToken(gmail, &delegate));
    EXPECT_TRUE(delegate.info.sameAccount(gmail));
    EXPECT_TRUE(manager.isWaiting(&delegate));
    EXPECT_NE(manager.findHolder(gmail), nullptr);
    answer = false;
    EXPECT_FALSE(manager.requestNewToken(gmail, nullptr));
    EXPECT_EQ(manager.holders().count(), 1);
    EXPECT_FALSE(manager.requestNewToken(AuthorisationInfo(1, UString("throws"), UString("t")), nullptr));
    EXPECT_EQ(asked, (std::vector<std::string>{"Me@Example.com", "Me@Example.com", "t"}));

    AuthorisationManager bare;
    EXPECT_FALSE(bare.requestNewToken(gmail, nullptr));
}

TEST_F(AuthorisationManagerTokensTest, ThreeHoldersRoundTripInOrderWithoutTimes)
{
    const char* accounts[] = {"a@x", "b@y", "c@z"};
    for (int i = 0; i < 3; ++i) {
        AuthorisationHolder* holder = manager.addHolder(
            AuthorisationInfo(static_cast<std::int16_t>(i + 1), UString("host"), UString(accounts[i])));
        holder->setAccessToken(UString(("access-" + std::to_string(i)).c_str()));
        holder->setRefreshToken(UString(("refresh-" + std::to_string(i)).c_str()));
        holder->lastRequestTime = 5;
        holder->markCodeReceived(6);
        holder->setCancelReason(UString("r"), 7);
    }
    RecordStream out(kOAuthSettingsVersion);
    out.writeObjectVersion(AuthorisationManager::kStoredVersion);
    manager.write(out);

    AuthorisationManager back;
    auto in = readerOf(bytesOf(out), kOAuthSettingsVersion);
    in->readObjectVersion(AuthorisationManager::kStoredVersion);
    back.read(*in);
    ASSERT_EQ(back.holders().count(), 3);
    for (int i = 0; i < 3; ++i) {
        const AuthorisationHolder* holder = back.holders().get(i);
        EXPECT_EQ(holder->info().kind, i + 1);
        EXPECT_EQ(utf8(holder->info().account), accounts[i]);
        EXPECT_EQ(utf8(holder->accessToken()), "access-" + std::to_string(i));
        EXPECT_EQ(utf8(holder->refreshToken()), "refresh-" + std::to_string(i));
        EXPECT_EQ(holder->lastRequestTime, 0);
        EXPECT_EQ(holder->codeReceivedTime, 0);
        UString reason;
        EXPECT_FALSE(holder->getCancelReason(reason, 1e9, 8));
    }
}

TEST_F(AuthorisationManagerTokensTest, SetForRefusesEveryAccountUnlessASeamAnswers)
{
    AuthorisationInfo info;
    EXPECT_FALSE(info.setFor(UString("me@gmail.com"), UString("imap.gmail.com"), 1));
    EXPECT_TRUE(info.isEmpty());
    AuthorisationInfo::setSetForSeam(
        [](AuthorisationInfo& out, const UString& user, const UString& host, std::int32_t protocol) {
            out = AuthorisationInfo(protocol == 7 ? 5 : 1, host, user);
            return true;
        });
    EXPECT_TRUE(info.setFor(UString("me@outlook.com"), UString("smtp.office365.com"), 7));
    EXPECT_TRUE(
        info.sameAccount(AuthorisationInfo(5, UString("smtp.office365.com"), UString("me@outlook.com"))));
    AuthorisationInfo::setSetForSeam(nullptr);
    AuthorisationInfo other;
    EXPECT_FALSE(other.setFor(UString("me@outlook.com"), UString("smtp.office365.com"), 7));
}

} // namespace
