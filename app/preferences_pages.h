#pragma once

namespace pelrano {

class CPane;
class CPanorama;
class PreferencesDialog;

// The builders of the settings dialog's six pages, called in this order by the dialog's window
// template once the pages and their tab rows exist. Each is given the dialog, its page (below
// the page's tab row, at the top 20 pixels) and the window's content pane; it makes its page's
// controls, stores in the dialog the members that loading, saving and the commands use, sets
// their commands and next handlers, and reads no setting. A page whose builder has no controls
// yet stays empty. Main thread.
void buildGeneralPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);
void buildImagesPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);
void buildAdvancedPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);
void buildSharingPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);
void buildPrintRemotelyPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);
void buildAppsPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);

} // namespace pelrano
