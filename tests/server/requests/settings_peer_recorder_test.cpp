// The running program's record of the apps that passed the peer check: each app code and
// platform once, in the settings, kept by the settings file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/code_page.h"
#include "server/requests/settings_peer_recorder.h"
#include "server/support/request_client.h"
#include "server/support/request_services_fixture.h"
#include "server/wire/printer_list_envelopes.h"
#include "support/test_files.h"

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
        ASSERT_TRUE(settings.save());
    }
    Preferences reloaded;
    ASSERT_EQ(reloaded.load(), 1);
    EXPECT_EQ(stringListTexts(reloaded.clientAppCodes), (std::vector<std::string>{"tu4", "pel"}));
    EXPECT_EQ(stringListTexts(reloaded.clientPlatforms), (std::vector<std::string>{"Windows"}));
}

UString repeated(const std::string& head, std::size_t length)
{
    std::string text = head;
    text.resize(length, 'x');
    return UString(text.c_str());
}

// Thousands of peers each naming a new, long platform: the list keeps the newest texts within
// the count, each cut to the characters allowed, and the settings file stays small.
TEST(SettingsPeerRecorderTest, ManyLongDistinctTextsStayWithinTheLimits)
{
    test::TempFolder home;
    const test::ScopedEnv configHome("XDG_CONFIG_HOME", home.path().c_str());
    {
        RequestServicesFixture server;
        Preferences& settings = server.settings;
        SettingsPeerRecorder recorder(settings);
        for (int i = 0; i < 3000; ++i) {
            // Every text is far past the characters allowed; one in a hundred, and the newest,
            // 100 KiB long.
            const bool huge = i % 100 == 0 || i >= 2990;
            const UString platform =
                repeated("platform " + std::to_string(i) + " ", huge ? 100 * 1024 : 2048);
            recorder.platformSeen(platform);
            recorder.platformSeen(platform);
            recorder.appCodeSeen(repeated("c" + std::to_string(i), 70));
        }
        const std::vector<std::string> platforms = stringListTexts(settings.clientPlatforms);
        ASSERT_EQ(platforms.size(), 256U);
        EXPECT_EQ(platforms.front(), utf8Of(repeated("platform 2744 ", 64)));
        EXPECT_EQ(platforms.back(), utf8Of(repeated("platform 2999 ", 64)));
        const std::vector<std::string> codes = stringListTexts(settings.clientAppCodes);
        ASSERT_EQ(codes.size(), 256U);
        EXPECT_EQ(codes.back(), utf8Of(repeated("c2999", 64)));
        ASSERT_TRUE(settings.save());
        UString path;
        ASSERT_NE(settings.getFilePath(path), 0);
        EXPECT_LT(test::fileSize(utf8Of(path)), 100 * 1024);
    }
    Preferences reloaded;
    ASSERT_EQ(reloaded.load(), 1);
    EXPECT_EQ(reloaded.clientPlatforms.count(), 256);
}

// Lists from an older settings file: cut, repeats dropped, newest kept, and the administrator's
// bounds followed.
TEST(SettingsPeerRecorderTest, LoadedListsAreBroughtWithinTheBounds)
{
    struct Case {
        std::vector<std::string> loaded;
        int characters;
        int entries;
        std::vector<std::string> kept;
    };
    const std::string emoji = "\xF0\x9F\x98\x80"; // one character, two UTF-16 units
    const Case cases[] = {
        {{"iOS", "Android", "iOS"}, 64, 256, {"iOS", "Android"}},
        {{"a", "b", "c", "d"}, 64, 2, {"c", "d"}},
        {{"Windows 11", "Windows 10"}, 7, 256, {"Windows"}},
        {{"ab" + emoji, "ab"}, 3, 256, {"ab"}},
        {{"", "x"}, 64, 256, {"x"}},
    };
    for (const Case& c : cases) {
        RequestServicesFixture server;
        Preferences& settings = server.settings;
        settings.serverLimits.seenAppCharacters = c.characters;
        settings.serverLimits.seenAppEntries = c.entries;
        for (const std::string& text : c.loaded)
            settings.clientPlatforms.add(UString(text.c_str()));
        SettingsPeerRecorder recorder(settings);
        EXPECT_EQ(stringListTexts(settings.clientPlatforms), c.kept) << c.loaded.front();
        recorder.platformSeen(UString(c.kept.back().c_str()));
        EXPECT_EQ(stringListTexts(settings.clientPlatforms), c.kept) << c.loaded.front();
    }
}

} // namespace
} // namespace pelrano::testing
