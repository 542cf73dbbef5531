#include "net/accounts/network_server_status_ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_hooks.h"
#include "framework/views/c_title_pane.h"
#include "net/support/account_test_support.h"
#include "net/support/net_helpers.h"

namespace pelrano {
namespace {

TEST(NetworkServerStatusUI, ProgressShowsEachModesTextOnce)
{
    std::vector<std::string> events;
    test::RecordingStatusUI sink(events);
    sink.writeProgress(1, 10);
    sink.readProgress(1, 10);
    sink.setReceivingText("Receiving");
    sink.readProgress(5, 10);
    sink.writeProgress(2, 10);
    sink.readProgress(6, 0);
    EXPECT_EQ(events, std::vector<std::string>({"status:Receiving", "status:Receiving"}));
    EXPECT_EQ(sink.mode(), NetworkServerStatusUI::kModeReceiving);
}

TEST(EmailAccountManagerStatusUISettings, DrivesTheStatusFieldAndLogsTheProtocolLog)
{
    std::vector<std::string> lines;
    setLogLineHook([&](std::string_view line, bool) { lines.emplace_back(line); });
    CTextPane field(nullptr, nullptr, 200, 20, 0, 0, SizingMode::fixed, SizingMode::fixed);
    test::RecordingLogger applicationLog;
    {
        EmailAccountManagerStatusUISettings sink(field, applicationLog);
        sink.setBusy(true);
        EXPECT_TRUE(field.IsVisible());
        sink.showStatus("Connecting...");
        UString shown;
        field.GetText(shown);
        EXPECT_EQ(utf8Of(shown), "Connecting...");
        DataBuffer log;
        log.appendBytes("S: GET /\nR: HTTP/1.1 401", 25);
        sink.showError("Invalid username or password", "", log);
        EXPECT_EQ(applicationLog.lines, std::vector<std::string>({"S: GET /\nR: HTTP/1.1 401"}));
        sink.setBusy(false);
        EXPECT_FALSE(field.IsVisible());
        sink.setBusy(true);
    }
    // The sink hides the field when it goes.
    EXPECT_FALSE(field.IsVisible());
    setLogLineHook({});
    // Without an application the alert becomes a log line.
    bool alerted = false;
    for (const std::string& line : lines)
        alerted = alerted || line.find("Invalid username or password") != std::string::npos;
    EXPECT_TRUE(alerted);
}

} // namespace
} // namespace pelrano
