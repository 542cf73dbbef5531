#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/support/text_helpers.h"
#include "mail/cloud/cloud_relay_actions.h"

namespace pelrano::test {

// Records what the cloud relay service's commands and results did ("disable", "alert <text>",
// "check"), on a clock the test steps.
class RecordingCloudActions : public CloudRelayActions {
public:
    void disableRelays() override
    {
        events.push_back("disable");
        if (onDisable)
            onDisable();
    }
    void showAlert(const UString& text) override { events.push_back("alert " + utf8(text)); }
    double lastUpdateCheckRequestTime() override { return lastCheck; }
    void requestUpdateCheck() override
    {
        lastCheck = clock;
        events.push_back("check");
    }
    void setCheckMinutes(std::int16_t value) override { minutes = value; }
    std::int32_t checkMinutes() override { return minutes; }
    double now() override { return clock; }

    std::vector<std::string> events;
    double clock = 1000000;
    double lastCheck = 0;
    std::int32_t minutes = 15;
    // What stopping the relay manager does (deleting the protocol it runs).
    std::function<void()> onDisable;
};

} // namespace pelrano::test
