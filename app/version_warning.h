#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/text/ustring.h"
#include "framework/loop/c_chore.h"

namespace pelrano {

// One warning of the version gate, shown from the application's idle pass after the request that
// started it has been answered: the main window comes to the front, an alert says which app needs
// updating and, when the user confirms, the app's update page opens. The chore takes itself off the
// idle list, tells the gate that the warning has closed and goes at the run's end. Main thread.
class VersionWarningInfo : public CChore {
public:
    struct Actions {
        // Takes the chore off the application's idle list and hands it back from the application
        // that owned it.
        std::function<std::unique_ptr<CChore>(CChore*)> takeChore;
        std::function<void()> showMainWindow;
        // Shows the message with OK and Cancel; true when OK closed it.
        std::function<bool(const UString& message)> confirm;
        std::function<void(const UString& link)> open;
        // The gate may start another warning.
        std::function<void()> closed;
    };

    VersionWarningInfo(UString updateLink, bool ownApp, Actions actions);

    // The sleep is left as it is.
    void RunChore(std::int32_t* sleep) override;

    const UString updateLink;
    const int ownApp;

private:
    Actions m_actions;
};

} // namespace pelrano
