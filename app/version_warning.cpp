#include "app/version_warning.h"

#include <memory>

#include "core/text/app_language.h"

namespace pelrano {

VersionWarningInfo::VersionWarningInfo(UString link, bool own, Actions actions)
    : updateLink(std::move(link)), ownApp(own ? 1 : 0), m_actions(std::move(actions))
{
}

void VersionWarningInfo::RunChore(std::int32_t*)
{
    // Whatever the alert does, the warning ends here: the gate hears of it and the chore goes.
    const std::unique_ptr<CChore> self = m_actions.takeChore ? m_actions.takeChore(this) : nullptr;
    const Actions& actions = m_actions;
    struct Closed {
        const std::function<void()>& closed;
        ~Closed()
        {
            if (closed)
                closed();
        }
    } closedOnExit{actions.closed};
    if (actions.showMainWindow)
        actions.showMainWindow();
    const UString message = AppLanguage::lookup(ownApp != 0 ? "UPDATE_PELRANO_APP" : "UPDATE_IPHONE_APP");
    if (actions.confirm && actions.confirm(message) && actions.open && !updateLink.isEmpty())
        actions.open(updateLink);
}

} // namespace pelrano
