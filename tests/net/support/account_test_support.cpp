/*
 * Copies a log buffer into a string and gathers alert messages in one static list while a
 * RecordedAlerts object has its hook set.
 */
#include "net/support/account_test_support.h"

#include "core/text/app_hooks.h"

namespace pelrano::test {
namespace {

void recordAlert(const UString& message)
{
    RecordedAlerts::texts().push_back(utf8Of(message));
}

} // namespace

std::string RecordingStatusUI::bytesOfLog(DataBuffer& log)
{
    std::string out(static_cast<std::size_t>(log.length()), '\0');
    if (!out.empty())
        log.read(out.data(), 0, log.length());
    return out;
}

RecordedAlerts::RecordedAlerts()
{
    // The list outlives each object, so messages from an earlier one are cleared first.
    texts().clear();
    setAlertHook(recordAlert);
}

RecordedAlerts::~RecordedAlerts()
{
    setAlertHook(nullptr);
}

std::vector<std::string>& RecordedAlerts::texts()
{
    static std::vector<std::string> recorded;
    return recorded;
}

} // namespace pelrano::test
