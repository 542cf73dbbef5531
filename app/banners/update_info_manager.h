#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/banners/startup_status.h"
#include "app/banners/update_info_records.h"
#include "app/banners/zip_extract.h"
#include "core/text/ustring.h"

namespace pelrano {

class DataSource;
class EventLoop;
class Preferences;
class UpdateInfoFileConnection;

// The main window's information banners and its start-up status line.
//
// Banners: the content folder (bannerDirectory + "/" + contentFolderName, "content") holds the
// installed archive unpacked: a "config.xml" (UpdateInfoParser) and the pictures of its sheets.
// One sheet shows at a time (showBanner: its link and picture path); the idle step moves on when
// the sheet's duration has passed, at random or in file order, passing over sheets whose rules
// refuse this installation. The content is replaced only whole, by an archive that passed the
// same checks in a folder beside it: the built-in one (resource data/RCDATA/6001) when nothing
// usable is installed, or one downloaded over HTTPS from the maker's web host
// ("/download/updateInfo.zip"; no host, no download) when the settings' nextInfoDownloadTime has
// come: retried an hour after a failed attempt, a day after a refused archive, a week after an
// installed one.
//
// A config.xml is taken when it parses, has a sheet, every sheet's picture is a plain file name
// of an existing file of the folder, and its "event" is the MD5 (lowercase hexadecimal) of the
// file's bytes (after a UTF-8 byte-order mark) with every occurrence of the event text cut out
// and digestText appended: a check of the file's integrity, not of who made it (HTTPS does that).
//
// Times: rotation and the status line on `monotonicSeconds`, the stored download time on
// `wallSeconds` (absolute time). Main thread only; one manager per run, made at start-up, plus
// short-lived ones that check an unpacked archive.
class UpdateInfoManager {
public:
    struct Services {
        // The banner directory; made when missing. May raise.
        std::function<UString()> bannerDirectory;
        // nextInfoDownloadTime, clientAppCodes, clientPlatforms, flags and sharedFolder.
        Preferences* settings = nullptr;
        std::function<double()> monotonicSeconds;
        std::function<double()> wallSeconds;
        // 0 to 32767.
        std::function<int()> random;
        std::function<void(const UString& link, const UString& picturePath)> showBanner;
        std::function<void(const UString& text, double fraction)> showStatus;
        // One line to the main log.
        std::function<void(const UString& line)> logLine;
        // The printer list and the listening address, as the status line names them.
        std::function<std::vector<StartupPrinter>()> printers;
        std::function<UString()> listeningAddress;
        // The seven characters the config digest ends with (settings/admin/banner_digest.h).
        std::string digestText = "pelrano";
        ZipLimits zipLimits;
        // Downloads: none without a loop or a host ("name" or "name:port").
        EventLoop* loop = nullptr;
        UString webHost;
        std::int64_t maxDownloadBytes = std::int64_t{8} << 20;
    };

    static constexpr double kRetrySeconds = 3600;
    static constexpr double kRefusedSeconds = 86400;
    static constexpr double kInstalledSeconds = 604800;
    static constexpr const char* kArchivePath = "/download/updateInfo.zip";
    static constexpr const char* kBuiltInArchive = "data/RCDATA/6001";

    explicit UpdateInfoManager(Services services);
    // Ends a download still running.
    ~UpdateInfoManager();
    UpdateInfoManager(const UpdateInfoManager&) = delete;
    UpdateInfoManager& operator=(const UpdateInfoManager&) = delete;

    // Once at start-up: loads the installed content, else installs the built-in archive (and
    // loads again when that left no sheet); then shows the first sheet. A failure is logged
    // ("Error in upateInfo: ...") and the start goes on.
    void startBanners();
    // The service's start: startBanners waits for the first idle pass, when the server has opened
    // and greeted the apps that were waiting for it (the service shows no banner; its unpacking of
    // the built-in archive into an empty folder syncs every file it writes).
    void startBannersAtFirstIdle() { m_startAtIdle = true; }
    // Reads, parses and checks the content folder's config.xml; on success the sheets and the
    // order are replaced (index and times stay). False, and nothing changed, otherwise (a parse
    // failure is logged "Error in upateInfo config parse: ...").
    [[nodiscard]] bool loadConfig();
    // The built-in archive, with the next download due at once.
    void installBuiltInArchive();
    // Unpacks the archive into contentFolderName + "-tmp" (through "temp.zip" in the banner
    // directory), lifts the files of the one folder holding config.xml to its top when it is not
    // there already, checks it as loadConfig does, and only then swaps it in for the content
    // folder (the old content renamed away, the new renamed in, the old deleted; a failed rename
    // puts the old back). Then the next sheet is due at once, a downloaded archive's next
    // download in a week, and the content is loaded. False when the archive holds no usable
    // content (the old stays); raises the extraction's AppException (kErrZip,
    // kErrArchivePassword, kErrCantCreateDirectory).
    [[nodiscard]] bool installArchive(DataSource& archive, bool fromDownload);

    UString contentFolderPath() const;
    UString configFilePath() const;
    UString sheetPicturePath(const UpdateInfoSheet& sheet) const;

    // The start-up status line: starts it (its first step at once) and runs one step of it
    // (startupStatusStep) while it runs. A failure of a step is logged ("Error in status 1.2")
    // and the next pass tries again.
    void startStartupStatus();
    void updateStartupStatus();

    // One rule: [prefix] key [":" value [":" ...]]. "app" and "device": the value is (prefix
    // "-": is not) among the settings' clientAppCodes / clientPlatforms; "platform": the value is
    // (not) the server's own platform; "version": the program's version, read as a number,
    // compared with the value's ("+" equal, "-" different, "<" less, ">" greater, none: passes).
    // Any other key passes; a rule with an empty key before its prefix (":x", "") fails.
    bool ruleMatches(const UString& rule) const;
    // Shows the sheet when one of its actions has a link and passing rules (force: its first
    // action, unchecked; a sheet without actions is never shown) and its picture exists; redraws
    // only what changed; the next change is due after its duration (0: none). False, and
    // nothing changed, when it may not be shown.
    bool showSheet(const UpdateInfoSheet& sheet, bool force);

    // Rotation: the first acceptable sheet from the top (or a random start), and the next one
    // after the current (the first sheet by force when none is acceptable).
    void showFirstSheet();
    bool showNextSheet();
    // Starts the banner download unless one runs or there is no host; the next attempt is due
    // in an hour.
    void downloadArchive();
    // The banner step of every idle pass: the banners' start when it waits for it, a status step
    // while the line runs, the download when due (strictly after its time), the next sheet when
    // due.
    void idle();

    // The download's answer and its end, from the connection.
    void archiveReceived(const UString& status, DataSource& body);
    void downloadClosed(UpdateInfoFileConnection* connection);

    const std::vector<UpdateInfoSheet>& sheets() const { return m_sheets; }
    bool randomOrder() const { return m_randomOrder; }
    std::int32_t currentSheetIndex() const { return m_currentSheetIndex; }
    double nextSheetTime() const { return m_nextSheetTime; }
    double statusStartTime() const { return m_statusStartTime; }
    const UString& shownUrl() const { return m_shownUrl; }
    const UString& shownPicturePath() const { return m_shownPicturePath; }
    const UString& contentFolderName() const { return m_contentFolderName; }
    void setContentFolderName(const UString& name) { m_contentFolderName = name; }
    UpdateInfoFileConnection* activeUpdateInfoDownload() const { return m_activeUpdateInfoDownload; }

private:
    UString bannerDirectory() const;
    // Lifts the files of the first folder holding config.xml to the top of `folder`; false when
    // there is none, or when two files would take one name.
    bool liftConfigFolder(const UString& folder);
    bool swapInContent(const UString& newFolder);
    void logLine(const UString& line) const;

    Services m_services;
    std::int32_t m_currentSheetIndex = 0;
    double m_nextSheetTime = 0;
    bool m_randomOrder = false;
    std::vector<UpdateInfoSheet> m_sheets;
    UString m_contentFolderName{"content"};
    double m_statusStartTime = 0;
    bool m_startAtIdle = false;
    UString m_shownUrl;
    UString m_shownPicturePath;
    UpdateInfoFileConnection* m_activeUpdateInfoDownload = nullptr;
};

} // namespace pelrano
