// The "sendClip" request through a request manager: signed, checked, handed to the clip
// manager, answered "success" or with the refusal.
#include <gtest/gtest.h>

#include "server/clips/clip_manager.h"
#include "server/clips/send_clip_request.h"
#include "server/request_manager.h"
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

} // namespace
} // namespace pelrano::testing
