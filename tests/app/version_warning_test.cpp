// A queued version warning: shown once from the idle pass, the page opened only on OK, the gate
// told when it has closed, even when the alert fails.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/version_warning.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"

namespace pelrano {
namespace {

struct Recorder {
    std::vector<std::string> events;
    bool answer = false;
    bool fail = false;

    VersionWarningInfo::Actions actions()
    {
        VersionWarningInfo::Actions a;
        a.removeChore = [this](CChore*) { events.push_back("removed"); };
        a.showMainWindow = [this] { events.push_back("shown"); };
        a.confirm = [this](const UString& message) {
            events.push_back("alert:" + std::string(message.toMultiByte(kCodePageUTF8)));
            if (fail)
                throw std::runtime_error("no display");
            return answer;
        };
        a.open = [this](const UString& link) {
            events.push_back("open:" + std::string(link.toMultiByte(kCodePageUTF8)));
        };
        a.closed = [this] { events.push_back("closed"); };
        return a;
    }
};

std::string text(const char* key)
{
    return AppLanguage::lookup(key).toMultiByte(kCodePageUTF8);
}

TEST(VersionWarningTest, ShowsTheAppsMessageAndOpensItsPageOnlyOnOK)
{
    struct Case {
        bool ownApp;
        bool ok;
        std::vector<std::string> expected;
    };
    const std::string store = "https://apps.example/pip";
    const Case cases[] = {
        {false, true, {"removed", "shown", "alert:" + text("UPDATE_IPHONE_APP"), "open:" + store, "closed"}},
        {false, false, {"removed", "shown", "alert:" + text("UPDATE_IPHONE_APP"), "closed"}},
        {true, true, {"removed", "shown", "alert:" + text("UPDATE_PELRANO_APP"), "open:" + store, "closed"}},
    };
    for (const Case& row : cases) {
        Recorder recorder;
        recorder.answer = row.ok;
        auto* chore = new VersionWarningInfo(UString(store.c_str()), row.ownApp, recorder.actions());
        std::int32_t sleep = 77;
        chore->RunChore(&sleep); // deletes the chore
        EXPECT_EQ(recorder.events, row.expected);
        EXPECT_EQ(sleep, 77);
    }
}

TEST(VersionWarningTest, AFailingAlertStillEndsTheWarning)
{
    Recorder recorder;
    recorder.fail = true;
    auto* chore = new VersionWarningInfo(UString("https://x.example/"), false, recorder.actions());
    EXPECT_THROW(chore->RunChore(nullptr), std::runtime_error);
    ASSERT_FALSE(recorder.events.empty());
    EXPECT_EQ(recorder.events.back(), "closed") << "another warning may start later";
}

} // namespace
} // namespace pelrano
