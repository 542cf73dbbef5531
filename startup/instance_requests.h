#pragma once

#include <string>
#include <vector>

#include "startup/instance_channel.h"

namespace pelrano {

class MainDocument;
class MainFrameWindow;
class TrayIcon;
struct PendingOpen;

// The running instance's answers to the requests of the instance channel.
//
// A second instance's start (Launch): the main window comes forward in its normal state; each of
// its arguments is added, in order, as a file to send to a device, and one line is logged:
// "PeerAppLaunch. Adding SendTo files:" followed by CR LF and each file. A start without arguments
// shows the box "Application already running in system tray" (tray icon shown) or "Application
// already running", captioned "Pelrano", and logs "PeerAppLaunch. " and that text. The box does not
// wait: the second instance has its answer at once.
//
// A file to open (OpenFile): the main window comes to the front; a non-empty path becomes the
// pending open (the application opens it at its next idle pass); an empty one restores a minimised
// window.
//
// Thread: the main thread. Lifetime: not beyond the window, document, tray icon and record.
class InstanceRequests {
public:
    InstanceRequests(MainFrameWindow& window, MainDocument& document, const TrayIcon* tray,
                     PendingOpen& pending);

    void handle(const InstanceMessage& message);
    void secondInstance(const std::vector<std::string>& files);
    void openFile(const std::string& path);

private:
    MainFrameWindow& m_window;
    MainDocument& m_document;
    const TrayIcon* m_tray;
    PendingOpen& m_pending;
};

} // namespace pelrano
