// Print invitations: the prepared message prefix, one redemption, expiry.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source_dummy.h"
#include "core/text/app_language.h"
#include "printing/support/queue_fixture.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/invitation.h"
#include "support/text_pattern.h"

namespace pelrano::test {
namespace {

class PrintInvitesTest : public QueueFixture {
protected:
    std::string invite(std::int32_t length, UString* id = nullptr, const std::string& peerGroup = "10.0.0.5",
                       bool authenticated = false)
    {
        auto r = request("P1", "later.txt", "");
        r->setCopies(2);
        r->addFormatAttribute(UString("Paper Tray"), UString("Lower"));
        DataCollection out;
        out.appendBytes("stale", 5);
        EXPECT_TRUE(queue->printerList().createPrintInvite(out, *r, length, peerGroup, authenticated));
        if (id != nullptr)
            *id = queue->printerList().invites().newest()->inviteId;
        DataBuffer bytes;
        bytes.appendSource(out);
        return {reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.length())};
    }
};

TEST_F(PrintInvitesTest, PrefixPlusTheAnnouncedBytesIsTheWholeMessage)
{
    UString id;
    const std::string prefix = invite(6, &id);
    EXPECT_TRUE(test::TextPattern("[0-9a-f]{32}").matches(text(id)));

    const std::string message = prefix + "ABCDEF";
    auto total = static_cast<std::uint32_t>(static_cast<unsigned char>(message[0])) << 24 |
                 static_cast<std::uint32_t>(static_cast<unsigned char>(message[1])) << 16 |
                 static_cast<std::uint32_t>(static_cast<unsigned char>(message[2])) << 8 |
                 static_cast<std::uint32_t>(static_cast<unsigned char>(message[3]));
    EXPECT_EQ(total, message.size());
    const auto xmlLength = static_cast<std::size_t>(static_cast<unsigned char>(message[7]));
    EXPECT_EQ(message.size(), 8 + xmlLength + 6);

    EnvelopeFactory factory;
    factory.registerType("iai", [] { return std::make_unique<InviteRequest>(); });
    EnvelopeParser parser(factory, nullptr);
    auto parsed = parser.parseEnvelope(message.data() + 8, static_cast<std::int64_t>(xmlLength));
    auto& received = static_cast<InviteRequest&>(*parsed);
    EXPECT_EQ(text(received.getInviteId()), text(id));

    DataCollection body;
    body.appendBytes("ABCDEF", 6);
    received.setBodyData(body);
    auto printable = queue->printerList().redeemPrintInvite(received);
    ASSERT_NE(printable, nullptr);
    EXPECT_EQ(text(printable->getPrinterName()), "P1");
    EXPECT_EQ(printable->getCopies(), 2);
    EXPECT_EQ(text(printable->getFilename()), "later.txt");
    UString tray;
    EXPECT_TRUE(printable->getFormatAttribute(tray, "Paper Tray"));
    EXPECT_EQ(printable->getBodyData().length(), 6);
    // Once only.
    EXPECT_EQ(queue->printerList().redeemPrintInvite(received), nullptr);
    EXPECT_EQ(queue->printerList().invites().count(), 0);
}

TEST_F(PrintInvitesTest, ZeroLengthGivesTheCompleteMessage)
{
    const std::string prefix = invite(0);
    EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(prefix[3])), prefix.size());
    EXPECT_NE(prefix.find("</header>"), std::string::npos);
    EXPECT_EQ(prefix.substr(prefix.size() - 9), "</header>");
}

TEST_F(PrintInvitesTest, SameMillisecondGivesDistinctIds)
{
    UString a;
    UString b;
    invite(1, &a);
    invite(1, &b);
    EXPECT_NE(text(a), text(b));
}

TEST_F(PrintInvitesTest, UnknownIdGivesNothing)
{
    InviteRequest stranger(UString("12.34"));
    EXPECT_EQ(queue->printerList().redeemPrintInvite(stranger), nullptr);
}

TEST_F(PrintInvitesTest, NegativeLengthFailsWithTheInvitationStored)
{
    EXPECT_THROW(invite(-1), AppException);
    EXPECT_EQ(queue->printerList().invites().count(), 1);
}

TEST_F(PrintInvitesTest, InvitationExpiresAfterMoreThanAnHourEvenWhilePrinting)
{
    controller->outcome = ScriptedController::Outcome::keepRunning;
    queueOne("P1", "busy");
    queue->printerList().addCompletedBatch(1);
    queue->step().processQueue();
    ASSERT_NE(queue->step().currentDocument, nullptr);
    UString id;
    invite(3, &id);
    clock.advanceMillis(3600000);
    queue->step().processQueue();
    ASSERT_NE(queue->printerList().findInvite(id), nullptr);
    clock.advanceMillis(1);
    queue->step().processQueue();
    EXPECT_EQ(queue->printerList().findInvite(id), nullptr);
}

// Thousands of invitations asked for in a row by many apps: the store keeps to the settings'
// bound and refuses the rest with "SERVER_BUSY", storing nothing; a redeemed one makes room
// again, and every stored one is found by its id.
TEST_F(PrintInvitesTest, InvitationsBeyondTheBoundAreRefused)
{
    preferences->serverLimits.printInvitations = 100;
    preferences->serverLimits.printInvitationsUnauthenticated = 100;
    std::vector<UString> ids;
    std::int32_t refused = 0;
    for (int i = 0; i < 3000; ++i) {
        UString id;
        try {
            invite(1, &id, "10.0.1." + std::to_string(i % 20));
            ids.push_back(id);
        } catch (const AppException& error) {
            EXPECT_EQ(error.code, kErrRefusedRequest);
            EXPECT_EQ(text(error.message), text(AppLanguage::lookup("SERVER_BUSY")));
            ++refused;
        }
    }
    EXPECT_EQ(queue->printerList().invites().count(), 100);
    EXPECT_EQ(refused, 2900);
    for (const UString& id : ids)
        ASSERT_NE(queue->printerList().findInvite(id), nullptr);
    InviteRequest redeem(ids.front());
    ASSERT_NE(queue->printerList().redeemPrintInvite(redeem), nullptr);
    UString again;
    invite(1, &again, "10.0.1.0");
    EXPECT_NE(queue->printerList().findInvite(again), nullptr);
    EXPECT_THROW(invite(1, nullptr, "10.0.1.1"), AppException);
}

// One app cannot take every invitation: each peer group holds a sixteenth of the bound (at least
// eight), the others keep theirs; a redeemed or expired invitation gives its app room again.
TEST_F(PrintInvitesTest, EachPeerHoldsAShareOfTheInvitations)
{
    const std::pair<std::int32_t, std::int32_t> shares[] = {{1000, 62}, {100, 8}, {4, 8}, {1'000'000, 62500}};
    for (const auto& [bound, share] : shares)
        EXPECT_EQ(PrintInvites::peerShare(bound), share) << bound;

    const auto fill = [this](const std::string& peer) {
        std::vector<UString> ids;
        for (int i = 0; i < 100; ++i) {
            UString id;
            try {
                invite(1, &id, peer);
                ids.push_back(id);
            } catch (const AppException& error) {
                EXPECT_EQ(error.code, kErrRefusedRequest);
                EXPECT_EQ(text(error.message), text(AppLanguage::lookup("SERVER_BUSY")));
            }
        }
        return ids;
    };
    const std::vector<UString> greedy = fill("2001:db8:1:2::/64");
    EXPECT_EQ(greedy.size(), 62u);
    EXPECT_EQ(fill("10.0.0.9").size(), 62u) << "another app keeps its share";
    EXPECT_EQ(queue->printerList().invites().count(), 124);

    InviteRequest redeem(greedy.front());
    ASSERT_NE(queue->printerList().redeemPrintInvite(redeem), nullptr);
    EXPECT_EQ(fill("2001:db8:1:2::/64").size(), 1u) << "the redeemed one made room";
    clock.advanceMillis(3600001);
    queue->step().processQueue();
    EXPECT_EQ(queue->printerList().invites().count(), 0);
    EXPECT_EQ(fill("2001:db8:1:2::/64").size(), 62u) << "the expired ones too";
}

// Groups that filled the store cannot keep a new app out: one address group (a /24 or a /64)
// keeps to its share, a crowd of unauthenticated groups to theirs together, and then a new app
// of another group still gets an invitation: one that proved a secret from the rest of the store,
// one that proved none in place of the oldest invitation of the group holding the most. Each
// group of the crowd, taking places that way, keeps some of its own.
TEST_F(PrintInvitesTest, ANewAppGetsAnInvitationAfterOthersFilledTheStore)
{
    const PrintInvites& invites = queue->printerList().invites();
    const auto fill = [this](const std::string& group, int tries) {
        std::vector<UString> ids;
        for (int i = 0; i < tries; ++i) {
            UString id;
            try {
                invite(1, &id, group);
                ids.push_back(id);
            } catch (const AppException& error) {
                EXPECT_EQ(error.code, kErrRefusedRequest);
            }
        }
        return ids;
    };
    const auto crowdGroup = [](const char* pattern, int n) {
        char name[64];
        std::snprintf(name, sizeof name, pattern, n);
        return std::string(name);
    };
    struct Case {
        const char* greedy;
        const char* crowd;
        bool newcomerAuthenticated;
    };
    for (const Case& row :
         {Case{"192.0.2.0/24", "198.51.%d.0/24", false}, Case{"2001:db8:1:2::/64", "2001:db8:%d::/64", false},
          Case{"192.0.2.0/24", "2001:db8:%d::/64", true}}) {
        SCOPED_TRACE(row.greedy);
        queue->printerList().expireInvites(1e300, 0);
        ASSERT_EQ(invites.count(), 0);
        EXPECT_EQ(fill(row.greedy, 200).size(), 62u) << "one group keeps to its share";
        for (int group = 0; group < 40; ++group)
            fill(crowdGroup(row.crowd, group), 100);
        EXPECT_EQ(invites.count(), 750) << "the unauthenticated share is full";
        EXPECT_LE(invites.countOf(row.greedy), 62);

        UString newcomer;
        invite(1, &newcomer, "100.64.0.0/24", row.newcomerAuthenticated);
        EXPECT_NE(invites.find(newcomer), nullptr) << "the innocent gets in";
        EXPECT_EQ(invites.count(), row.newcomerAuthenticated ? 751 : 750);
        for (int group = 0; group < 40; ++group)
            EXPECT_GE(invites.countOf(crowdGroup(row.crowd, group)), 1) << group;
    }
}

// A device holding many addresses of one IPv6 /64 counts as one network: when the store is full,
// a newcomer takes its place from that network's heaviest address, not from an IPv4 app that
// holds more than any one of those addresses but less than the network.
TEST_F(PrintInvitesTest, ANewcomerTakesItsPlaceFromTheHeaviestNetwork)
{
    preferences->serverLimits.printInvitations = 40;
    preferences->serverLimits.printInvitationsUnauthenticated = 40;
    // One network may hold more than half here: the full store's rule is what this case shows.
    preferences->serverLimits.printInvitationsPerNetwork = 40;
    const PrintInvites& invites = queue->printerList().invites();
    const std::vector<std::pair<std::string, int>> holders = {
        {"2001:db8:1:2::1", 6}, {"2001:db8:1:2::2", 6}, {"2001:db8:1:2::3", 6}, {"2001:db8:1:2::4", 6},
        {"2001:db8:1:2::5", 6}, {"192.0.2.1", 7},       {"192.0.2.2", 3}};
    for (const auto& [group, count] : holders) {
        for (int i = 0; i < count; ++i)
            invite(1, nullptr, group);
    }
    ASSERT_EQ(invites.count(), 40);
    const auto networkHolds = [&] {
        int held = 0;
        for (int i = 1; i <= 5; ++i)
            held += invites.countOf("2001:db8:1:2::" + std::to_string(i));
        return held;
    };
    for (const char* newcomer : {"192.0.2.9", "2001:db8:9::1"}) {
        SCOPED_TRACE(newcomer);
        UString id;
        invite(1, &id, newcomer);
        EXPECT_NE(invites.find(id), nullptr) << "the newcomer gets in";
        EXPECT_EQ(invites.count(), 40);
        EXPECT_EQ(invites.countOf("192.0.2.1"), 7) << "the IPv4 app keeps its invitations";
    }
    EXPECT_EQ(networkHolds(), 28) << "the /64 gave both places";
    UString own;
    invite(1, &own, "2001:db8:1:2::6");
    EXPECT_NE(invites.find(own), nullptr) << "a new address of the /64 takes from its own heaviest";
    EXPECT_EQ(networkHolds(), 27);
    EXPECT_EQ(invites.countOf("2001:db8:1:2::6"), 1);
}

// An invitation a conversation uses is never deleted for room, however full its group: a new app
// is refused while every other one is in use, and takes the place of the oldest unused one once
// one is no longer used. Uses add up: the invitation is free once each has ended.
TEST_F(PrintInvitesTest, AnInvitationInUseIsNeverDisplaced)
{
    preferences->serverLimits.printInvitations = 8; // 6 for apps that proved no secret
    const PrintInvites& invites = queue->printerList().invites();
    std::vector<UString> ids(6);
    for (UString& id : ids) {
        invite(1, &id, "192.0.2.7");
        queue->printerList().useInvite(id, true);
    }
    queue->printerList().useInvite(ids[2], true);
    EXPECT_THROW(invite(1, nullptr, "198.51.100.1"), AppException) << "every one is in use";
    queue->printerList().useInvite(ids[2], false);
    EXPECT_THROW(invite(1, nullptr, "198.51.100.1"), AppException) << "still used once";
    queue->printerList().useInvite(ids[2], false);
    queue->printerList().useInvite(ids[2], false); // one use too many changes nothing
    queue->printerList().useInvite(ids[4], false);
    UString newcomer;
    invite(1, &newcomer, "198.51.100.1");
    EXPECT_EQ(invites.find(ids[2]), nullptr) << "the oldest no longer used";
    for (const std::size_t kept : {0, 1, 3, 4, 5})
        EXPECT_NE(invites.find(ids[kept]), nullptr) << kept;
    EXPECT_EQ(invites.unauthenticatedCount(), 6);
}

// The addresses of one network hold at most its share (half of print-invitations, at least one
// address's share) together: past it a new address of the network takes the place of the oldest
// unused invitation of its network's address holding most, never another network's nor one in
// use; with every one of its own in use it is refused while the store has room for others.
TEST_F(PrintInvitesTest, ANetworkAtItsShareTakesThePlaceOfItsOwnOldestUnusedInvitation)
{
    const struct {
        std::int32_t total;
        std::int32_t perNetwork;
        std::int32_t share;
    } bounds[] = {{1000, 0, 500}, {10, 0, 8}, {1000, 300, 300}};
    for (const auto& row : bounds) {
        ServerLimits limits;
        limits.printInvitations = row.total;
        limits.printInvitationsPerNetwork = row.perNetwork;
        EXPECT_EQ(PrintInvites::boundsOf(limits).perNetwork, row.share) << row.total << " " << row.perNetwork;
    }

    preferences->serverLimits.printInvitations = 40; // 8 per address, 20 per network
    preferences->serverLimits.printInvitationsUnauthenticated = 40;
    const PrintInvites& invites = queue->printerList().invites();
    std::map<std::string, std::vector<UString>> ids;
    const auto store = [&](const std::string& group) {
        UString id;
        invite(1, &id, group);
        ids[group].push_back(id);
    };
    for (int i = 0; i < 5; ++i) {
        for (const char* group : {"2001:db8:1:2::1", "2001:db8:1:2::2", "2001:db8:1:2::3", "2001:db8:1:2::4"})
            store(group);
    }
    store("192.0.2.1");
    queue->printerList().useInvite(ids["2001:db8:1:2::2"][0], true);
    queue->printerList().useInvite(ids["2001:db8:1:2::1"][0], true);
    ASSERT_EQ(invites.countOfNetwork("2001:db8:1:2::/64"), 20);

    store("2001:db8:1:2::9");
    EXPECT_EQ(invites.countOfNetwork("2001:db8:1:2::/64"), 20);
    EXPECT_EQ(invites.find(ids["2001:db8:1:2::3"][0]), nullptr) << "the oldest unused of the heaviest";
    EXPECT_EQ(invites.count(), 21);
    EXPECT_EQ(invites.countOf("192.0.2.1"), 1) << "never another network's";

    for (auto& [group, held] : ids) {
        for (const UString& id : held)
            queue->printerList().useInvite(id, true);
    }
    EXPECT_THROW(invite(1, nullptr, "2001:db8:1:2::a"), AppException) << "every one of its own in use";
    EXPECT_EQ(invites.count(), 21);
    store("2001:db8:7::1");
    EXPECT_EQ(invites.count(), 22) << "another network has room";
}

} // namespace
} // namespace pelrano::test
