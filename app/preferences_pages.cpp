#include "app/preferences_pages.h"

namespace pelrano {

// This page's controls come with their own builders; until then it holds only its tab row.
void buildPrintRemotelyPage(PreferencesDialog&, CPane&, CPanorama&)
{
}

} // namespace pelrano
