#pragma once

namespace pelrano {

// The program's updater: it decides when an update check is due, fetches the update list from
// the download host, offers the newest later release and installs its signed package.
//
// Main thread only. One per desktop run, made by the main document's start-up; none in service
// mode, where no check is ever made.
class ApplicationUpdater {
public:
    ApplicationUpdater();
    virtual ~ApplicationUpdater();
    ApplicationUpdater(const ApplicationUpdater&) = delete;
    ApplicationUpdater& operator=(const ApplicationUpdater&) = delete;

    // Asks for a check that the next idle step makes (the tray's "Check for updates", the
    // settings dialog's "Check now"): it fetches the list of all releases, and its failures are
    // also shown in the main window's message area. A request while a check or a download runs
    // is absorbed into it. Records the time of the request (lastRequestTime).
    void requestCheck();
    // Absolute time in seconds of the latest requestCheck in this run; 0 before any.
    static double lastRequestTime();
    bool checkRequested() const { return m_manualCheck; }

private:
    bool m_manualCheck = false;
};

// The program-wide updater, or null (service mode, before the start-up made it, after it went).
ApplicationUpdater* applicationUpdater();

} // namespace pelrano
