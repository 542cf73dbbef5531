#include "app/preferences_pages.h"

namespace pelrano {

// The pages' controls come with their own builders; until then each page holds only its tab
// row.
void buildGeneralPage(PreferencesDialog&, CPane&, CPanorama&)
{
}
void buildImagesPage(PreferencesDialog&, CPane&, CPanorama&)
{
}
void buildAdvancedPage(PreferencesDialog&, CPane&, CPanorama&)
{
}
void buildSharingPage(PreferencesDialog&, CPane&, CPanorama&)
{
}
void buildPrintRemotelyPage(PreferencesDialog&, CPane&, CPanorama&)
{
}
void buildAppsPage(PreferencesDialog&, CPane&, CPanorama&)
{
}

} // namespace pelrano
