#include "app/preferences_pages.h"

namespace pelrano {

// These pages' controls come with their own builders; until then each holds only its tab row.
void buildPrintRemotelyPage(PreferencesDialog&, CPane&, CPanorama&)
{
}
void buildAppsPage(PreferencesDialog&, CPane&, CPanorama&)
{
}

} // namespace pelrano
