// Refused printer authorisations are answered after one pause, however soon the check answered: a
// wrong password checked at once, a check of the account service that answered late or soon (then
// the pause is the longest the check may take). Accepted ones, checks not run ("Server busy") and
// other conversations go on meanwhile.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/admission/refusal_pause.h"
#include "server/support/request_manager_fixture.h"

namespace pelrano::testing {
namespace {

class RefusalPauseTest : public RequestManagerTest {
protected:
    RefusalPauseTest()
    {
        checkNow = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        services.refusals = &pause;
    }

    void advance(std::chrono::milliseconds by)
    {
        *checkNow += by;
        pause.answerDue();
    }

    // Sends a "pAuth" and answers how long its reply took, stepping the clock 100 ms at a time.
    std::chrono::milliseconds answerTime(Conversation& conversation, const char* user, const char* password,
                                         const std::function<void()>& meanwhile = {})
    {
        PrintAuthRequest auth;
        auth.setBatch(batch.c_str());
        auth.setCredentials(user, password);
        RequestClient::sign(auth, conversation.seq);
        const std::size_t before = conversation.later.size();
        if (!send(conversation, frames(auth)).empty())
            return std::chrono::milliseconds(0);
        std::chrono::milliseconds waited(0);
        while (conversation.later.size() == before && waited < std::chrono::seconds(30)) {
            if (meanwhile)
                meanwhile();
            advance(std::chrono::milliseconds(100));
            waited += std::chrono::milliseconds(100);
        }
        EXPECT_EQ(client.read(conversation.later.back()).at(0).type, "npAuth");
        return waited;
    }

    RefusalPause pause{[this] { return *checkNow; },
                       [this](std::chrono::milliseconds wait) { wakes.push_back(wait); }};
    std::vector<std::chrono::milliseconds> wakes;
    std::string batch;
};

TEST_F(RefusalPauseTest, EveryRefusalIsAnsweredAfterTheSamePause)
{
    Conversation first = open("10.0.0.9");
    const Reply needed = print(first, "Secure");
    ASSERT_EQ(needed.type, "npAuth") << "empty credentials are answered at once";
    batch = needed.batch;

    // Checked at once against the user list, refused: held for the pause, never less.
    Conversation guesser = open("10.0.0.5");
    EXPECT_EQ(answerTime(guesser, "anna", "wrong"), RefusalPause::kPause);
    ASSERT_FALSE(wakes.empty());
    EXPECT_EQ(wakes.front(), RefusalPause::kPause) << "the loop's timer is asked for the pause";

    // Paced unrun: the account has spent its failures, so the next guesses are not checked; they
    // are answered "Server busy" at once, not held.
    for (int i = 0; i < 10; ++i) {
        Conversation other = open(("10.0.1." + std::to_string(i)).c_str());
        answerTime(other, "anna", "wrong");
    }
    ASSERT_GT(
        log.count("Printer authorisation, type=0, result=Busy - too many failed checks of this account"), 0u);
    Conversation paced = open("10.0.2.1");
    EXPECT_EQ(printAuth(paced, batch, "anna", "wrong").message, english("SERVER_BUSY"));
    EXPECT_EQ(pause.held(), 0u);

    // While a checked refusal waits, another conversation is served.
    settings.userList.append(new UserAccess("bert", "pw-bert"));
    Conversation bertsGuesser = open("10.0.2.2");
    int served = 0;
    EXPECT_EQ(answerTime(bertsGuesser, "bert", "wrong",
                         [&] {
                             Conversation office = open("10.0.3.1");
                             served += print(office, "Office").type == "success" ? 1 : 0;
                         }),
              RefusalPause::kPause);
    EXPECT_EQ(served, static_cast<int>(RefusalPause::kPause / std::chrono::milliseconds(100)));

    // The account service: a check refused unrun, one answered soon and one answered late (PAM
    // under load) all go out at the same moment, the longest the check may take and a little more
    // after the request, so the late one does not tell that it was checked.
    settings.authorisationType = Preferences::kAuthoriseComputerAccount;
    settings.serverLimits.accountCheckSeconds = 6;
    std::function<void(bool)> pending;
    std::chrono::milliseconds after(0);
    services.authorise = [&](const UString&, const UString&, std::function<void(bool)> done) {
        if (after == std::chrono::milliseconds(0))
            done(false);
        else
            pending = std::move(done);
    };
    for (const auto answered :
         {std::chrono::milliseconds(0), std::chrono::milliseconds(800), std::chrono::milliseconds(5200)}) {
        after = answered;
        Conversation checked = open("10.0.4.1");
        std::chrono::milliseconds stepped(0);
        EXPECT_EQ(answerTime(checked, "bert", "wrong",
                             [&] {
                                 stepped += std::chrono::milliseconds(100);
                                 if (stepped == after && pending)
                                     std::exchange(pending, nullptr)(false);
                             }),
                  std::chrono::seconds(6) + RefusalPause::kPastCheck)
            << answered.count();
    }
    settings.authorisationType = Preferences::kAuthoriseUserList;

    // A right password is not held.
    services.authorise = [](const UString&, const UString&, std::function<void(bool)> done) { done(true); };
    Conversation owner = open("10.0.5.1");
    EXPECT_EQ(printAuth(owner, batch, "anna", "pw-anna").type, "success");
    EXPECT_EQ(pause.held(), 0u);
}

// Compressed prints whose refusals wait behind the pause hold what they inflated to until they
// are answered: the temporary folder stays within the bytes the frames may hold, the prints past
// it are told the server is busy, and the room comes back with the answers.
TEST_F(RefusalPauseTest, CompressedPrintsBehindThePauseKeepTheTemporaryFolderWithinItsBound)
{
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    settings.serverLimits.arrivingBytesPerPeer = 16 * kMiB;
    settings.serverLimits.arrivingBytes = 40 * kMiB;
    PeerFlags compressing;
    compressing.peerAcceptsCompressed = true;
    const std::string busyText = AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8);
    std::vector<Conversation> guessers;
    guessers.reserve(16);
    int held = 0;
    int busy = 0;
    std::int64_t mostOnDisk = 0;
    for (int i = 0; i < 16; ++i) {
        // Kept in place: its answers that come later go to where it stays.
        Conversation& guesser = guessers.emplace_back(open(("10.0.7." + std::to_string(i % 4)).c_str()));
        guesser.manager->setReplySink([later = &guesser.later](std::unique_ptr<DataSource> frame) {
            if (frame)
                later->push_back(bytesOf(*frame));
        });
        auto photo = printRequest("Secure");
        DataBuffer body;
        body.appendBytes(std::string(static_cast<std::size_t>(6 * kMiB), 'j').data(), 6 * kMiB);
        photo->setBodyData(body);
        photo->setCredentials("anna", "wrong");
        RequestClient::sign(*photo, guesser.seq);
        const std::string frame = writeFrame(*photo, true, false, compressing, temp.opener());
        ASSERT_LT(frame.size(), 100000u) << "sent compressed";
        const std::vector<Reply> replies = send(guesser, frame);
        if (replies.empty()) {
            ++held;
        } else {
            EXPECT_EQ(replies[0].status, busyText);
            ++busy;
        }
        mostOnDisk = std::max(mostOnDisk, temp.fileBytes());
    }
    EXPECT_GT(held, 0);
    EXPECT_GT(busy, 0);
    EXPECT_LE(mostOnDisk, settings.serverLimits.arrivingBytes);
    EXPECT_LE(arriving.peak(), settings.serverLimits.arrivingBytes);
    advance(RefusalPause::kPause);
    int answered = 0;
    for (Conversation& guesser : guessers) {
        if (guesser.later.empty())
            continue;
        ++answered;
        EXPECT_EQ(client.read(guesser.later.back()).at(0).type, "npAuth");
    }
    EXPECT_EQ(answered, held);
    EXPECT_EQ(arriving.total(), 0) << "the answers gave the room back";
}

// The pause's own timer, as the loop runs it: one timer, set again by each ask, that fires once
// the clock reaches it. An answer due before every one held moves the timer earlier, so it goes
// out at its own time rather than with the later ones.
TEST(RefusalPause, AnAnswerDueBeforeThoseHeldMovesTheTimerEarlier)
{
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    auto now = start;
    std::optional<std::chrono::steady_clock::time_point> timer;
    RefusalPause pause([&] { return now; }, [&](milliseconds wait) { timer = now + wait; });
    std::vector<std::pair<std::string, milliseconds>> answered;
    const auto answer = [&](const char* name) {
        return [&answered, &now, start, name] {
            answered.emplace_back(name, std::chrono::duration_cast<milliseconds>(now - start));
        };
    };
    // Fires the timer, as the loop would, until nothing is held.
    const auto runTimer = [&] {
        while (timer && pause.held() > 0) {
            now = *std::exchange(timer, std::nullopt);
            pause.answerDue();
        }
    };

    // A check of the account service that may take 10 s is held for 11 s; a user-list refusal
    // asked a moment later is due after the plain pause, long before it.
    pause.answerAfterPause(start, milliseconds(10000), answer("account"));
    pause.answerAfterPause(start + milliseconds(100), milliseconds(0), answer("user list"));
    // And one due between them, asked last: the timer stays on the earliest.
    pause.answerAfterPause(start + milliseconds(200), milliseconds(4000), answer("middle"));
    ASSERT_EQ(pause.held(), 3u);
    runTimer();
    const milliseconds userList = milliseconds(100) + RefusalPause::kPause;
    const milliseconds middle = milliseconds(200) + RefusalPause::pauseFor(milliseconds(4000));
    const milliseconds account = RefusalPause::pauseFor(milliseconds(10000));
    EXPECT_EQ(answered, (std::vector<std::pair<std::string, milliseconds>>{
                            {"user list", userList}, {"middle", middle}, {"account", account}}));
    EXPECT_EQ(pause.held(), 0u);
}

// A conversation that goes while its refusal is held is not answered, and nothing of it is
// touched.
TEST_F(RefusalPauseTest, AConversationThatGoesDropsItsHeldRefusal)
{
    Conversation first = open("10.0.0.9");
    batch = print(first, "Secure").batch;
    Conversation gone = open("10.0.0.5");
    PrintAuthRequest auth;
    auth.setBatch(batch.c_str());
    auth.setCredentials("anna", "wrong");
    RequestClient::sign(auth, gone.seq);
    EXPECT_TRUE(send(gone, frames(auth)).empty());
    EXPECT_EQ(pause.held(), 1u);
    gone.manager.reset();
    advance(RefusalPause::kPause);
    EXPECT_EQ(pause.held(), 0u);
    EXPECT_TRUE(gone.later.empty());
}

} // namespace
} // namespace pelrano::testing
