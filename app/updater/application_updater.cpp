#include "app/updater/application_updater.h"

#include "core/time/date_time.h"

namespace pelrano {

namespace {
ApplicationUpdater* g_applicationUpdater = nullptr;
double g_lastUpdateRequestTime = 0;
} // namespace

ApplicationUpdater* applicationUpdater()
{
    return g_applicationUpdater;
}

ApplicationUpdater::ApplicationUpdater()
{
    g_applicationUpdater = this;
}

ApplicationUpdater::~ApplicationUpdater()
{
    if (g_applicationUpdater == this)
        g_applicationUpdater = nullptr;
}

double ApplicationUpdater::lastRequestTime()
{
    return g_lastUpdateRequestTime;
}

void ApplicationUpdater::requestCheck()
{
    m_manualCheck = true;
    g_lastUpdateRequestTime = nowAbsoluteTime();
}

} // namespace pelrano
