// The running program's record of the apps that passed the peer check: each app code and
// platform once, in the settings, kept by the settings file.
#include <gtest/gtest.h>

#include "core/text/code_page.h"
#include "server/printer_list.h"
#include "server/settings_peer_recorder.h"
#include "server/support/request_client.h"
#include "server/support/request_services_fixture.h"

namespace pelrano::testing {
namespace {

// A printer list request from another app than the program itself.
class AppListRequest : public PrinterListRequest {
public:
    explicit AppListRequest(const char* model) : m_model(model) {}
    void writeElements(DataSource& out, const PeerFlags& peer) override
    {
        PrinterListRequest::writeElements(out, peer);
        if (m_model != nullptr)
            writeString(out, "model", UString(m_model), peer);
    }

private:
    const char* m_model;
};

std::vector<std::string> stringListTexts(const StringList& list)
{
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < list.count(); ++i)
        out.push_back(list.get(i)->toMultiByte(kCodePageUTF8));
    return out;
}

TEST(SettingsPeerRecorderTest, AppsThatPassTheCheckAreRecordedOnceAndKeptByTheSettingsFile)
{
    test::TempFolder home;
    const test::ScopedEnv configHome("XDG_CONFIG_HOME", home.path().c_str());
    {
        RequestServicesFixture server;
        TestTempFiles& temp = server.temp;
        Preferences& settings = server.settings;
        SettingsPeerRecorder recorder(settings);
        RequestManager manager(server.services);
        RequestClient client(temp.opener());
        const UString seq(client.read(bytesOf(*manager.createHelloResponse())).at(0).seq.c_str());
        const auto ask = [&](const char* model) {
            AppListRequest list(model);
            RequestClient::sign(list, seq, UString(), model);
            bool finished = false;
            const std::string frame = writeFrame(list, false, false, PeerFlags(), temp.opener());
            std::string answers;
            setPeerRecorder(&recorder);
            for (auto& answer :
                 manager.receiveData(frame.data(), static_cast<std::int64_t>(frame.size()), finished))
                answers += bytesOf(*answer);
            setPeerRecorder(nullptr);
            return client.read(answers).at(0).type;
        };
        EXPECT_EQ(ask("tu4/3.0"), "printerList");
        EXPECT_EQ(ask(nullptr), "printerList");
        EXPECT_EQ(ask("tu4/3.1"), "printerList");
        EXPECT_EQ(stringListTexts(settings.clientAppCodes), (std::vector<std::string>{"tu4", "pel"}));
        EXPECT_EQ(stringListTexts(settings.clientPlatforms), (std::vector<std::string>{"Windows"}));
        ASSERT_NE(settings.save(), 0);
    }
    Preferences reloaded;
    ASSERT_EQ(reloaded.load(), 1);
    EXPECT_EQ(stringListTexts(reloaded.clientAppCodes), (std::vector<std::string>{"tu4", "pel"}));
    EXPECT_EQ(stringListTexts(reloaded.clientPlatforms), (std::vector<std::string>{"Windows"}));
}

} // namespace
} // namespace pelrano::testing
