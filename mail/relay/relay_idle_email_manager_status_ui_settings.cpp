#include "mail/relay/relay_idle_email_manager_status_ui_settings.h"

#include "core/bytes/data_buffer.h"
#include "core/system/logger.h"

namespace pelrano {

void ProxyIdleEmailManagerStatusUISettings::showError(const UString& /*text*/, const UString& /*detail*/,
                                                      DataBuffer& log)
{
    DataBuffer entry;
    static constexpr char kHeading[] = "Proxy Idler error\n";
    entry.appendBytes(kHeading, sizeof kHeading - 1);
    entry.appendSource(log);
    m_applicationLog.log(entry);
}

} // namespace pelrano
