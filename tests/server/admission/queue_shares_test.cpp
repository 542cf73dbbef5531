// The shares of the print queue that open conversations hold with documents that cannot print
// until they end: per address and per network, with the last share kept for addresses holding
// none, so that an app kept open never shuts other apps' prints out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/support/request_manager_fixture.h"

namespace pelrano::testing {
namespace {

constexpr std::int64_t kPhotoBytes = 10000;

class QueueSharesTest : public RequestManagerTest {
protected:
    QueueSharesTest()
    {
        // A queue of forty photos: a quarter of it is one address's share, half one network's.
        settings.serverLimits.queueBytes = 40 * kPhotoBytes;
        queue.boundBytes = settings.serverLimits.queueBytes;
    }

    Reply photo(Conversation& conversation)
    {
        auto print = printRequest("Office", m_photo.c_str());
        return request(conversation, *print);
    }

    // Prints photos on the conversation until one is refused (at most `tries`): the answers.
    std::vector<std::string> flood(Conversation& conversation, int tries)
    {
        std::vector<std::string> answers;
        for (int i = 0; i < tries; ++i) {
            const Reply reply = photo(conversation);
            answers.push_back(reply.type == "success" ? "success" : reply.message);
        }
        return answers;
    }

    static std::vector<std::string> expected(int successes, int tries)
    {
        std::vector<std::string> answers(static_cast<std::size_t>(tries), english("SERVER_BUSY"));
        std::fill_n(answers.begin(), successes, "success");
        return answers;
    }

private:
    std::string m_photo = std::string(static_cast<std::size_t>(kPhotoBytes), 'j');
};

// One conversation that queues photos and stays open (a printer list now and then) holds its
// address's share and no more; a fresh address's photo is "success" and prints, and once the
// holder closes, its photos print and its address holds nothing again.
TEST_F(QueueSharesTest, AnOpenConversationHoldsOnlyItsAddressShare)
{
    Conversation holder = open("10.0.0.5");
    EXPECT_EQ(flood(holder, 14), expected(10, 14));
    PrinterListRequest list;
    EXPECT_EQ(request(holder, list).type, "printerList") << "the conversation goes on";
    EXPECT_EQ(queueShares.heldByAddress("10.0.0.5"), 10 * kPhotoBytes);

    Conversation fresh = open("10.0.0.6");
    EXPECT_EQ(photo(fresh).type, "success");
    fresh.manager->reset();
    ASSERT_EQ(queue.printed.size(), 1u) << "the fresh app's photo prints at its close";

    holder.manager->reset();
    EXPECT_EQ(queue.printed.size(), 11u);
    EXPECT_EQ(queueShares.total(), 0) << "every share was given back";
    Conversation again = open("10.0.0.5");
    EXPECT_EQ(photo(again).type, "success");
}

// Many addresses of one IPv6 /64 together hold their network's share; past it an address of that
// network holding nothing has one document of the fresh-address room, then is refused as its
// holding neighbours are; an app of another network is not.
TEST_F(QueueSharesTest, TheAddressesOfOneNetworkShareItsShare)
{
    std::vector<Conversation> holders;
    std::vector<std::string> answers;
    for (int i = 1; i <= 8; ++i) {
        holders.push_back(open(("2001:db8:1:2::" + std::to_string(i)).c_str()));
        for (const std::string& answer : flood(holders.back(), 3))
            answers.push_back(answer);
    }
    std::vector<std::string> shared = expected(20, 21);
    shared.insert(shared.end(), {"success", english("SERVER_BUSY"), english("SERVER_BUSY")});
    EXPECT_EQ(answers, shared) << "half of the queue, twenty photos, and the eighth address's first";
    Conversation otherNetwork = open("2001:db8:1:3::1");
    EXPECT_EQ(photo(otherNetwork).type, "success");
    Conversation ipv4 = open("192.0.2.7");
    EXPECT_EQ(photo(ipv4).type, "success");
}

// Two devices of one /64 keep their conversations open holding half the queue between them: a
// third device of that /64, holding nothing, still prints a photo of up to an address's share.
TEST_F(QueueSharesTest, TwoOpenConversationsLeaveTheirNetworkRoom)
{
    Conversation first = open("2001:db8:1:2::1");
    Conversation second = open("2001:db8:1:2::2");
    EXPECT_EQ(flood(first, 11), expected(10, 11));
    EXPECT_EQ(flood(second, 11), expected(10, 11));
    EXPECT_EQ(queueShares.heldByNetwork("2001:db8:1:2::3"),
              settings.serverLimits.queueBytesPerNetworkShare());
    Conversation third = open("2001:db8:1:2::3");
    EXPECT_EQ(photo(third).type, "success") << "the network's share does not shut its fresh device out";
    third.manager->reset();
    EXPECT_EQ(queue.printed.size(), 1u);
}

// An address holding documents leaves the last share of the queue to addresses that hold none:
// with the queue mostly taken by documents that print, the holder stops short of filling it.
TEST_F(QueueSharesTest, AHolderLeavesTheLastShareToOthers)
{
    queue.filesBytes = 25 * kPhotoBytes;
    Conversation holder = open("10.0.0.5");
    EXPECT_EQ(flood(holder, 6), expected(5, 6)) << "25 + 5 photos and the share of 10 kept make 40";
    for (const char* address : {"10.0.0.6", "10.0.0.7"}) {
        Conversation fresh = open(address);
        EXPECT_EQ(photo(fresh).type, "success") << address;
    }
}

} // namespace
} // namespace pelrano::testing
