// A queued version warning: shown once from the idle pass, the page opened only on OK, the gate
// told when it has closed, even when the alert fails.
#include <gtest/gtest.h>

#include <memory>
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
    // The chore, held as the application holds it until the chore takes itself back.
    std::unique_ptr<CChore> chore;

    VersionWarningInfo::Actions actions()
    {
        VersionWarningInfo::Actions a;
        a.takeChore = [this](CChore* taken) {
            events.push_back(taken == chore.get() ? "taken" : "taken another");
            return std::move(chore);
        };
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
        {false, true, {"taken", "shown", "alert:" + text("UPDATE_IPHONE_APP"), "open:" + store, "closed"}},
        {false, false, {"taken", "shown", "alert:" + text("UPDATE_IPHONE_APP"), "closed"}},
        {true, true, {"taken", "shown", "alert:" + text("UPDATE_PELRANO_APP"), "open:" + store, "closed"}},
    };
    for (const Case& row : cases) {
        Recorder recorder;
        recorder.answer = row.ok;
        recorder.chore =
            std::make_unique<VersionWarningInfo>(UString(store.c_str()), row.ownApp, recorder.actions());
        std::int32_t sleep = 77;
        recorder.chore->RunChore(&sleep); // takes the chore back, which goes at the run's end
        EXPECT_EQ(recorder.chore, nullptr);
        EXPECT_EQ(recorder.events, row.expected);
        EXPECT_EQ(sleep, 77);
    }
}

TEST(VersionWarningTest, AFailingAlertStillEndsTheWarning)
{
    Recorder recorder;
    recorder.fail = true;
    recorder.chore =
        std::make_unique<VersionWarningInfo>(UString("https://x.example/"), false, recorder.actions());
    EXPECT_THROW(recorder.chore->RunChore(nullptr), std::runtime_error);
    EXPECT_EQ(recorder.chore, nullptr);
    ASSERT_FALSE(recorder.events.empty());
    EXPECT_EQ(recorder.events.back(), "closed") << "another warning may start later";
}

} // namespace
} // namespace pelrano
