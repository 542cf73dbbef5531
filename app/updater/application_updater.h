#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/updater/capped_connection.h"
#include "app/updater/update_parser.h"
#include "core/text/ustring.h"

namespace pelrano {

class ApplicationUpdater;
class EventLoop;
class Logger;

// One fetch of the updater: the update list, a release's package or its signature. It gives
// the updater's logger its lines, prefixes its error lines with "Updater:" (written as "Error
// Updater:..."; also shown in the main window's message area when the check was asked for),
// hands a "200" answer within its bound to the updater and tells the updater when it goes. It
// deletes itself once closed.
class UpdateConnection : public CappedHTTPConnection {
public:
    UpdateConnection(EventLoop& loop, ApplicationUpdater& updater, bool requested, std::int64_t maxBytes);
    ~UpdateConnection() override;

    // The line "ERROR_CHECKING_WEB_SERVER", the failure's message and code text, then closes.
    void handleError(const AppException& error) override;
    void logError(const char* text) override;
    void logError(const UString& text);
    // Not "200": "WEB_SERVER_ERROR" directly followed by the status; the body is dropped.
    void handleResponse(const UString& url, const UString& status, CMIMEHeader& header,
                        DataSource& body) override;

    bool requested() const { return m_requested; }

private:
    ApplicationUpdater& m_updater;
    bool m_requested;
};

// The program's updater: it decides when an update check is due, fetches the update list from
// the download host, offers the newest later release and installs its signed package.
//
// Schedule: with the settings' autoUpdate flag, a check is due a week (kCheckInterval) after
// the last processed list; a check that does not get as far as processing its list is tried
// again an hour (kRetryDelay) after it started. A requested check (requestCheck) runs at the
// next idle step whatever the flags and fetches the list of all releases ("pelranowinall.txt",
// the automatic one "pelranowin.txt"). Without a download host no automatic check is made, and
// a requested one fails as a connection does.
//
// The release offered is the highest version later than the running one (update_parser.h);
// with autoDownloadUpdate its package is fetched at once, otherwise the update dialog is
// offered. The package (https only, at most maxPackageBytes) is saved with mode 0600 in the
// updates folder, then its detached signature (the package's address + ".sig") is fetched and
// checked against the publisher key "UpdateKey" of the settings folder; a package that fails is
// deleted and logged, nothing is offered. The install question comes only for a verified
// package; its confirmation checks the file again and hands it to the desktop's package
// installer (openFile, which never runs it), and the next idle step quits the program. Without a
// publisher key "Download and Install" opens the release's download page instead (and logs why).
//
// Main thread only. One per desktop run, made by the main document's start-up; none in service
// mode, where no check is ever made.
class ApplicationUpdater {
public:
    static constexpr double kCheckInterval = 604800;
    static constexpr double kRetryDelay = 3600;
    static constexpr const char* kRequestedListPath = "/download/pelranowinall.txt";
    static constexpr const char* kAutomaticListPath = "/download/pelranowin.txt";
    static constexpr const char* kKeyFileName = "UpdateKey";
    static constexpr std::int64_t kMaxSignatureBytes = 4096;

    struct Environment {
        // No loop: nothing is fetched.
        EventLoop* loop = nullptr;
        // The download host, "name" or "name:port", reached over HTTPS; empty: none.
        UString host;
        // Absolute time in seconds.
        std::function<double()> now;
        // The main logger (CHECKING_FOR_UPDATES, the list's lines, the connections' lines).
        Logger* logger = nullptr;
        // The settings' flags and the time of the last check (stored with the settings).
        std::function<bool(std::uint32_t flag)> testFlag;
        std::function<double()> lastCheckTime;
        std::function<void(double)> setLastCheckTime;
        // The folder the package is saved in, and the publisher key's PEM file.
        std::string updatesFolder;
        std::string keyPath;
        std::int64_t maxListBytes = std::int64_t{256} << 10;
        std::int64_t maxPackageBytes = std::int64_t{512} << 20;
        // The main window: its message area, its "Downloading update" notice.
        std::function<void(const UString&)> appendMessage;
        std::function<void(bool)> showDownloadingUpdates;
        // Offers the release summary in the update dialog (at the next idle step).
        std::function<void(const UString& summary)> offerRelease;
        // The install question: the message and the confirm button's title; true to install.
        std::function<bool(const UString& message, const UString& confirmTitle)> confirm;
        // The desktop's openers: a web address, a local file (both shell_helpers.h).
        std::function<bool(const std::string& address)> openPage;
        std::function<bool(const std::string& path)> openFile;
        // Sends the application's quit command.
        std::function<void()> quit;
    };

    // Becomes the program-wide updater.
    explicit ApplicationUpdater(Environment environment);
    // Deletes the connections still open.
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
    // After a version change (settings written by another version, not a new install), a desktop
    // start offers automatic update checks when they are off: `confirm` asks the text of
    // "TURN_ON_AUTOCHECK", and a yes sets the flag autoUpdate (0x800) in `flags`; the next save
    // of the settings keeps it. True when it asked.
    static bool offerAutoCheck(bool newInstall, bool versionChanged, std::uint32_t& flags,
                               const std::function<bool(const UString&)>& confirm);
    bool checkRequested() const { return m_manualCheck; }

    // The idle step: the pending quit, else a check when one is due and nothing runs.
    void idle();
    // The update dialog's buttons: the offered release's download page (https only), and its
    // package's download (or, without a publisher key, the download page).
    void openUpdatePage();
    void startInstallerDownload();

    // The offered release's package file: its address's last segment with "_" and the version
    // before the extension, less every character a file name should not hold, in the updates
    // folder. Empty without an offered release.
    std::string installerPath() const;

    // What the connections report.
    void responseReceived(UpdateConnection* connection, DataSource& body);
    void connectionDeleted(UpdateConnection* connection);
    void logLine(const UString& line);
    void logVerboseLine(const char* line);
    void showMessage(const UString& text);

    const std::vector<UpdateInfo>& releases() const { return m_releases; }
    std::size_t selectedRelease() const { return m_selected; }
    bool checking() const { return m_listConnection != nullptr; }
    bool downloading() const { return m_downloadConnection != nullptr; }
    bool quitPending() const { return m_quitPending; }

    // The list's processing: the releases kept, the dialog offered or the package fetched, or
    // "This application is up to date". Raises nothing.
    void processUpdateList(DataSource& body);

private:
    enum class DownloadStage { Package, Signature };

    void markChecked();
    void scheduleRetry();
    // A GET through a new connection kept in `slot`; a request that raises at once is logged
    // as a failed connection and releases it.
    void startConnection(UpdateConnection*& slot, const UString& url, bool requested, std::int64_t maxBytes);
    void removeOldPackages();
    void packageDownloaded(UpdateConnection& connection, DataSource& body);
    void signatureDownloaded(UpdateConnection& connection, DataSource& body);
    void confirmInstall();
    void runInstaller();
    bool hasPublisherKey() const;
    void dropPackage();

    Environment m_environment;
    UpdateConnection* m_listConnection = nullptr;
    UpdateConnection* m_downloadConnection = nullptr;
    // The package's connection while it closes, after the signature's has taken its place.
    UpdateConnection* m_closingConnection = nullptr;
    DownloadStage m_stage = DownloadStage::Package;
    bool m_manualCheck = false;
    std::vector<UpdateInfo> m_releases;
    std::size_t m_selected = 0;
    bool m_quitPending = false;
    // The package being fetched or offered, and its signature once fetched and checked.
    std::string m_packagePath;
    std::string m_signature;
    bool m_packageVerified = false;
};

// The program-wide updater, or null (service mode, before the start-up made it, after it went).
ApplicationUpdater* applicationUpdater();

} // namespace pelrano
