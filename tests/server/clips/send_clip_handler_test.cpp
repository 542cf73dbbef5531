// The "sendClip" request through a request manager: signed, checked, handed to the clip
// manager, answered "success" or with the refusal.
#include <gtest/gtest.h>

#include "server/clips/clip_manager.h"
#include "server/clips/send_clip_request.h"
#include "server/requests/request_manager.h"
#include "server/support/request_client.h"
#include "server/support/request_services_fixture.h"

namespace pelrano::testing {
namespace {

class SendClipHandlerTest : public ::testing::Test, protected RequestServicesFixture {
protected:
    SendClipHandlerTest()
    {
        settings.flags |= PreferencesFlag::allowClipReceive;
        settings.hiddenWarnings.addIfAbsent("Phone.1\t10.0.0.5");
        ClipManager::Environment environment;
        environment.clipFolder = [this] { return UString(clipFolder.path().c_str()); };
        clips = std::make_unique<ClipManager>(settings, environment);
    }

    Reply sendClip(const char* sender, const char* peer, bool withClips = true)
    {
        if (withClips)
            services.clips = clips.get();
        RequestManager manager(services);
        manager.setPeerAddress(peer);
        RequestClient client{temp.opener()};
        const UString seq = client.read(bytesOf(*manager.createHelloResponse())).at(0).seq.c_str();
        SendClipboardRequest request;
        request.setName(sender);
        ClipboardData clip;
        clip.add(new ClipboardItem("text"))->getData().appendCString("from the phone");
        request.setClipboardData(clip);
        RequestClient::sign(request, seq);
        const std::string frame = writeFrame(request, false, false, PeerFlags(), temp.opener());
        bool finished = false;
        std::string answers;
        for (auto& reply :
             manager.receiveAllData(frame.data(), static_cast<std::int64_t>(frame.size()), finished))
            answers += bytesOf(*reply);
        const std::vector<Reply> replies = client.read(answers);
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Reply() : replies[0];
    }

    test::TempFolder clipFolder;
    std::unique_ptr<ClipManager> clips;
};

TEST_F(SendClipHandlerTest, ATrustedSenderIsAnsweredSuccessAndItsClipIsSaved)
{
    EXPECT_EQ(sendClip("Phone.1", "10.0.0.5").type, "success");
    EXPECT_EQ(clipFolder.names(), (std::vector<std::string>{"Text.txt"}));
}

TEST_F(SendClipHandlerTest, RefusalsAreErrorReplies)
{
    Reply other = sendClip("Phone.1", "10.0.0.9");
    EXPECT_EQ(other.type, "error");
    EXPECT_NE(other.message.find("Sender not trusted"), std::string::npos) << other.message;
    settings.flags &= ~PreferencesFlag::allowClipReceive;
    Reply off = sendClip("Phone.1", "10.0.0.5");
    EXPECT_EQ(off.type, "error");
    EXPECT_EQ(off.status, "155");
    Reply none = sendClip("Phone.1", "10.0.0.5", false);
    EXPECT_EQ(none.type, "error");
    EXPECT_TRUE(clipFolder.names().empty());
}

// With a loop to post to, a clip's files are written on later passes: "success" comes only on
// the pass that wrote the last of them, and the sender's next request waits behind it.
TEST_F(SendClipHandlerTest, SuccessComesOnceTheFilesAreWritten)
{
    std::vector<std::function<void()>> posted;
    ClipManager::Environment environment;
    environment.clipFolder = [this] { return UString(clipFolder.path().c_str()); };
    environment.post = [&posted](std::function<void()> task) { posted.push_back(std::move(task)); };
    clips = std::make_unique<ClipManager>(settings, environment);
    services.clips = clips.get();
    RequestManager manager(services);
    manager.setPeerAddress("10.0.0.5");
    std::string later;
    std::size_t answers = 0;
    manager.setReplySink([&later, &answers](std::unique_ptr<DataSource> frame) {
        if (!frame)
            return;
        later += bytesOf(*frame);
        ++answers;
    });
    RequestClient client{temp.opener()};
    const UString seq = client.read(bytesOf(*manager.createHelloResponse())).at(0).seq.c_str();
    constexpr int kItems = 2000;
    SendClipboardRequest request;
    request.setName("Phone.1");
    ClipboardData clip;
    for (int i = 0; i < kItems; ++i) {
        auto* item = clip.add(new ClipboardItem("public.data"));
        item->name = "same.bin";
        item->getData().appendCString("x");
    }
    request.setClipboardData(clip);
    RequestClient::sign(request, seq);
    SendClipboardRequest second;
    second.setName("Phone.1");
    ClipboardData text;
    text.add(new ClipboardItem("text"))->getData().appendCString("after");
    second.setClipboardData(text);
    RequestClient::sign(second, seq);
    const std::string frames = writeFrame(request, false, false, PeerFlags(), temp.opener()) +
                               writeFrame(second, false, false, PeerFlags(), temp.opener());
    bool finished = false;
    EXPECT_TRUE(
        manager.receiveAllData(frames.data(), static_cast<std::int64_t>(frames.size()), finished).empty());
    EXPECT_TRUE(later.empty());
    ASSERT_EQ(posted.size(), 1U);
    std::vector<std::size_t> filesAtAnswer;
    while (!posted.empty()) {
        const std::function<void()> task = std::move(posted.front());
        posted.erase(posted.begin());
        const std::size_t answersBefore = answers;
        task();
        if (answers > answersBefore)
            filesAtAnswer.push_back(clipFolder.names().size());
    }
    const std::vector<Reply> replies = client.read(later);
    ASSERT_EQ(replies.size(), 2U);
    EXPECT_EQ(replies[0].type, "success");
    EXPECT_EQ(replies[1].type, "success");
    EXPECT_EQ(filesAtAnswer, (std::vector<std::size_t>{kItems, kItems + 1}));
}

} // namespace
} // namespace pelrano::testing
