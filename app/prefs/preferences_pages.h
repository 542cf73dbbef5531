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
// yet stays empty. They live in app/prefs/, one file a page. Main thread.
//
// General: the font sizes (5-50), the language popup (menu 1000), the contact notes box, the
// default margins cross and the server name (at most 32766 characters).
// Images: the orientation radios (group 1), the print size, the scaling (1.0-1000.0, one
// decimal), the image margins cross and the fill-page box.
// Advanced: twelve boxes, the port field (no range of its own) and CHECK_NOW; commands 3011
// (service), 3017 (update checks) and 3016 (CHECK_NOW).
// Sharing: the password group, the file sharing box (3018), CHOOSE (3006) and the folder text,
// the delete and clipboard boxes (3015) and RESET_WARNINGS (3023), centred.
// Print Remotely: the remote printing box (3010) and the pane it shows: the relay notice, the
// kind popup (menu 1001), the check interval (1-1000, not required), TEST (3007), the address,
// password and status rows, DELETE_ACCOUNT (3008) and SHARE_ACCOUNT (3009), the WebDAV address
// and the mail servers' pane with its ports (empty or 0-65535) and boxes (3012-3014).
// Apps: the explanation, the helper applications' table (AppsTable) in its framed scroll pane,
// the file type field, ADD (3021, to the dialog) and REMOVE (3022, to the table), disabled
// until a row is selected.
void buildGeneralPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);
void buildImagesPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);
void buildAdvancedPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);
void buildSharingPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);
void buildPrintRemotelyPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);
void buildAppsPage(PreferencesDialog& dialog, CPane& page, CPanorama& content);

} // namespace pelrano
