/*
 * Keeps the banner content on disk, the rotation of its sheets and the start-up status line going,
 * all driven by repeated calls of idle. Content reaches m_sheets only through loadConfig;
 * installArchive unpacks an archive beside the live folder, has a second manager check it there,
 * swaps it in and then loads it. Downloads run on a separate connection that reports back through
 * archiveReceived and downloadClosed, and nextInfoDownloadTime in the settings decides when
 * another one starts. In the time fields zero has a meaning of its own: no sheet change due, no
 * status line running, or, for the download time, due at once.
 */
#include "app/banners/update_info_manager.h"

#include <set>
#include <string>

#include "app/banners/update_info_file_connection.h"
#include "app/banners/update_info_parser.h"
#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/errors/system_result.h"
#include "core/system/file_tests.h"
#include "core/system/file_utils.h"
#include "core/system/version.h"
#include "core/text/app_exception.h"
#include "core/text/embedded_resource.h"
#include "core/text/string_list.h"
#include "server/wire/envelope.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr const char* kConfigFileName = "config.xml";

UString joinedPath(const UString& folder, const UString& name)
{
    // An empty name gives the folder itself, and a slash is added only where one is needed: "a"
    // and "a/" joined with "b" both give "a/b".
    UString path = folder;
    if (name.isEmpty())
        return path;
    if (path.isEmpty() || path.lastChar() != u'/')
        path += "/";
    path += name;
    return path;
}

// A picture named by config.xml must lie in the content folder itself.
bool isPlainFileName(const UString& name)
{
    // The two dot names hold no separator, so the loop below would let them through.
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (std::int64_t i = 0; i < name.length(); ++i) {
        const char16_t c = name.charAt(i);
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool listHolds(const StringList& list, const UString& value)
{
    return list.indexOf(value) >= 0;
}

// The text after the last "/".
UString lastComponent(const UString& path)
{
    const std::string text = utf8Of(path);
    const std::size_t slash = text.rfind('/');
    return UString((slash == std::string::npos ? text : text.substr(slash + 1)).c_str());
}

// The digest config.xml must carry: MD5 of its bytes without the event text, with `digestText`
// appended.
UString configDigest(DataBuffer& file, const UString& event, const std::string& digestText)
{
    DataBuffer text;
    std::int64_t start = 0;
    if (file.length() >= 3 && file.byteAt(0) == 0xEF && file.byteAt(1) == 0xBB && file.byteAt(2) == 0xBF)
        start = 3;
    if (file.length() > start)
        text.appendBytes(file.data() + start, file.length() - start);
    // The event text is the digest itself, which cannot be part of what it is computed from, so it
    // is cut from the copy before hashing. The caller rules out an empty event first.
    const std::string cut = utf8Of(event);
    text.replaceAll(cut.data(), static_cast<std::int64_t>(cut.size()), "", 0);
    text.appendBytes(digestText.data(), static_cast<std::int64_t>(digestText.size()));
    UString digest;
    text.md5Hex(digest);
    return digest;
}

} // namespace

UpdateInfoManager::UpdateInfoManager(Services services) : m_services(std::move(services))
{
}

UpdateInfoManager::~UpdateInfoManager()
{
    if (m_activeUpdateInfoDownload != nullptr) {
        // The connection holds a reference to this manager and calls it when it closes, so it must
        // not outlive it.
        UpdateInfoFileConnection* connection = m_activeUpdateInfoDownload;
        m_activeUpdateInfoDownload = nullptr;
        delete connection;
    }
}

void UpdateInfoManager::logLine(const UString& line) const
{
    if (m_services.logLine)
        m_services.logLine(line);
}

UString UpdateInfoManager::bannerDirectory() const
{
    return m_services.bannerDirectory ? m_services.bannerDirectory() : UString();
}

UString UpdateInfoManager::contentFolderPath() const
{
    return joinedPath(bannerDirectory(), m_contentFolderName);
}

UString UpdateInfoManager::configFilePath() const
{
    return joinedPath(contentFolderPath(), UString(kConfigFileName));
}

UString UpdateInfoManager::sheetPicturePath(const UpdateInfoSheet& sheet) const
{
    return joinedPath(contentFolderPath(), sheet.displayFile);
}

// --- Loading ------------------------------------------------------------------------------------

void UpdateInfoManager::startBanners()
{
    // A failed loadConfig leaves m_sheets as it was, so an empty list further down means that
    // neither the installed nor the built-in content has been loaded. If the installation raises,
    // no sheet is shown in this call.
    try {
        if (!loadConfig())
            installBuiltInArchive();
        // A built-in archive whose config does not load leaves no sheet: loadConfig logged why.
        if (m_sheets.empty())
            static_cast<void>(loadConfig());
        showFirstSheet();
    } catch (const CException& e) {
        const AppException error(e);
        // An aborted operation ends the start of the banners without a log line.
        if (error.code == kErrAborted)
            return;
        UString line;
        appExceptionText(line, error, "Error in upateInfo");
        logLine(line);
    }
}

bool UpdateInfoManager::loadConfig()
{
    DataBuffer file;
    if (!file.loadFromFile(configFilePath()))
        return false;
    // Parsed into a local list: m_sheets is replaced only after every check has passed, so an
    // unusable file leaves the current sheets and their order alone.
    std::vector<UpdateInfoSheet> sheets;
    UpdateInfoParser parser(sheets);
    try {
        parser.parse(file);
    } catch (const CException& e) {
        UString line;
        appExceptionText(line, AppException(e), "Error in upateInfo config parse");
        logLine(line);
        return false;
    }
    if (sheets.empty())
        return false;
    for (const UpdateInfoSheet& sheet : sheets) {
        // The name is tested before the path is built from it, so a name with a separator never
        // gets as far as the file system.
        if (!isPlainFileName(sheet.displayFile) || !fileExists(sheetPicturePath(sheet)))
            return false;
    }
    if (parser.event().isEmpty() ||
        configDigest(file, parser.event(), m_services.digestText) != parser.event())
        return false;
    m_sheets = std::move(sheets);
    m_randomOrder = parser.randomOrder();
    return true;
}

void UpdateInfoManager::installBuiltInArchive()
{
    DataBuffer archive;
    if (const auto bytes = findEmbeddedResource(kBuiltInArchive))
        archive.appendBytes(bytes->data(), static_cast<std::int64_t>(bytes->size()));
    // Set before the installation, so the download is due at once even when the built-in archive
    // is refused or its extraction raises. installArchive leaves the time alone for an archive
    // that was not downloaded.
    if (m_services.settings != nullptr)
        m_services.settings->nextInfoDownloadTime = 0;
    if (!installArchive(archive, false))
        logLine(UString("Built-in information archive not installed"));
}

bool UpdateInfoManager::installArchive(DataSource& archive, bool fromDownload)
{
    const UString directory = bannerDirectory();
    UString tempFolder = contentFolderPath();
    tempFolder += "-tmp";
    // A run that raised while extracting, or whose content failed the check, leaves this folder
    // behind; clearing it keeps old files from mixing with the new ones.
    deleteFolderTree(tempFolder);
    createDirectory(tempFolder);
    const UString zipPath = joinedPath(directory, UString("temp.zip"));
    removeFile(zipPath);
    if (!archive.saveToFileSafely(zipPath, true, 0600)) {
        UString line("Information archive not saved: ");
        line += zipPath;
        line += ": ";
        line += logErrorText(errno).c_str();
        logLine(line);
        deleteFolderTree(tempFolder);
        return false;
    }
    extractZipToFolder(tempFolder, zipPath, nullptr, m_services.zipLimits);
    removeFile(zipPath);

    if (!fileExists(joinedPath(tempFolder, UString(kConfigFileName))) && !liftConfigFolder(tempFolder)) {
        deleteFolderTree(tempFolder);
        return false;
    }
    // The second manager differs only in its folder name, for example "content-tmp", so its
    // loadConfig applies the same tests to the unpacked files without touching this manager's
    // sheets or the live folder.
    UpdateInfoManager check(m_services);
    check.setContentFolderName(lastComponent(tempFolder));
    if (!check.loadConfig())
        return false;
    if (!swapInContent(tempFolder))
        return false;
    // Reached only after the swap. It replaces the one-day delay that archiveReceived set before
    // calling.
    if (fromDownload && m_services.settings != nullptr)
        m_services.settings->nextInfoDownloadTime = m_services.wallSeconds() + kInstalledSeconds;
    // Makes the next idle pass change the sheet at once instead of waiting for the duration of a
    // sheet from the old content.
    m_nextSheetTime = m_services.monotonicSeconds();
    return loadConfig();
}

bool UpdateInfoManager::liftConfigFolder(const UString& folder)
{
    StringList files;
    StringList folders;
    listFolder(files, folders, folder, UString(), true, 0);
    // In name order, so the result does not hang on the order the file system lists them in (a
    // folder still comes before its contents).
    folders.sortAscending(false);
    UString found;
    for (std::int64_t i = 0; i < folders.count(); ++i) {
        const UString& relative = *folders.get(i);
        const UString path = joinedPath(folder, relative);
        if (!fileExists(path))
            continue; // inside a folder deleted before
        if (fileExists(joinedPath(path, UString(kConfigFileName)))) {
            found = relative;
            break;
        }
        // The whole tree goes, and parents come before their contents, so config.xml is found only
        // directly inside a top-level folder: "a/config.xml" counts, while "a/b/config.xml" is
        // deleted along with "a".
        deleteFolderTree(path);
    }
    if (found.isEmpty())
        return false;
    // Only files inside the found folder go up, each under its own name: two of one name, or
    // one whose name the top already holds, leave the archive without a sure content.
    UString prefix = found;
    // The slash keeps a sibling with a longer name out: for the found folder "a", the file
    // "ab/x.png" does not match "a/".
    prefix += "/";
    std::set<std::string> names;
    std::vector<std::pair<UString, UString>> moves;
    for (std::int64_t i = 0; i < files.count(); ++i) {
        const UString& relative = *files.get(i);
        if (relative.indexOf(prefix, 0, prefix.length()) != 0)
            continue;
        const UString name = lastComponent(relative);
        const UString target = joinedPath(folder, name);
        // Subfolders are flattened, so "a/x.png" and "a/sub/x.png" would both become "x.png". All
        // targets are tested before the first copy, so a refusal here has moved nothing.
        if (!names.insert(utf8Of(name)).second || fileExists(target))
            return false;
        moves.emplace_back(joinedPath(folder, relative), target);
    }
    for (const auto& [from, to] : moves) {
        if (!copyFile(from, to))
            return false;
    }
    deleteFolderTree(joinedPath(folder, found));
    return fileExists(joinedPath(folder, UString(kConfigFileName)));
}

bool UpdateInfoManager::swapInContent(const UString& newFolder)
{
    const UString content = contentFolderPath();
    UString away = content;
    away += "-old";
    deleteFolderTree(away);
    const bool hadContent = fileExists(content);
    // The old content is only renamed until the new folder is in place, so a failed second rename
    // can still be undone. The "-old" folder is cleared beforehand to free its name.
    if (hadContent && !renameFolder(content, lastComponent(away)))
        return false;
    // Both folders have the same parent, so giving the new one the plain content name is enough to
    // put it in place.
    if (!renameFolder(newFolder, m_contentFolderName)) {
        if (hadContent && !renameFolder(away, m_contentFolderName)) {
            UString line("Information content not put back: ");
            line += away;
            logLine(line);
        }
        return false;
    }
    deleteFolderTree(away);
    return true;
}

// --- Rules and sheets ---------------------------------------------------------------------------

bool UpdateInfoManager::ruleMatches(const UString& rule) const
{
    UString key;
    UString value;
    // "-device:abc" gives the key "-device" and the value "abc"; the prefix is then split off,
    // leaving "device", and the rule passes when "abc" is not in the list.
    rule.getField(key, u':', 0);
    rule.getField(value, u':', 1);
    if (key.isEmpty())
        return false;
    char16_t prefix = 0;
    const char16_t first = key.charAt(0);
    if (first == u'-' || first == u'+' || first == u'<' || first == u'>') {
        prefix = first;
        key.remove(0, 1);
    }
    // For the keys other than "version" only "-" changes the outcome; "+", "<" and ">" act there
    // like no prefix. Without settings nothing counts as listed, so "app:x" fails and "-app:x"
    // passes.
    const bool wanted = prefix != u'-';
    const Preferences* settings = m_services.settings;
    if (key == "app")
        return (settings != nullptr && listHolds(settings->clientAppCodes, value)) == wanted;
    if (key == "device")
        return (settings != nullptr && listHolds(settings->clientPlatforms, value)) == wanted;
    if (key == "platform")
        return (value == kServerPlatform) == wanted;
    if (key == "version") {
        // Compared as plain numbers, not part by part: 2.10 equals 2.1 and so lies below 2.9.
        const double running = UString(kProgramVersion).toDouble();
        const double asked = value.toDouble();
        switch (prefix) {
        case u'+':
            return running == asked;
        case u'-':
            return running != asked;
        case u'<':
            return running < asked;
        case u'>':
            return running > asked;
        default:
            return true;
        }
    }
    return true;
}

bool UpdateInfoManager::showSheet(const UpdateInfoSheet& sheet, bool force)
{
    UString link;
    bool chosen = false;
    if (force) {
        if (sheet.actions.empty())
            return false;
        // The forced link is taken as it is, even when it is empty or its rules would refuse it.
        link = sheet.actions.front().url;
        chosen = true;
    } else {
        // The first action with a link and no failing rule wins, so the order in the file is the
        // order of preference. An action without rules passes at once.
        for (const UpdateInfoAction& action : sheet.actions) {
            if (action.url.isEmpty())
                continue;
            bool passes = true;
            for (const UString& rule : action.rules) {
                if (!ruleMatches(rule)) {
                    passes = false;
                    break;
                }
            }
            if (passes) {
                link = action.url;
                chosen = true;
                break;
            }
        }
    }
    if (!chosen)
        return false;
    const UString picture = sheetPicturePath(sheet);
    if (!fileExists(picture))
        return false;
    // The shown pair is remembered, so a single sheet that comes round again does not cause a
    // redraw.
    if (link != m_shownUrl || picture != m_shownPicturePath) {
        m_shownUrl = link;
        m_shownPicturePath = picture;
        if (m_services.showBanner)
            m_services.showBanner(link, picture);
    }
    // A sheet of duration 20 shown at 100.0 is due for change at 120.0. With duration 0 the time
    // becomes 0, and idle leaves the sheet standing until newly installed content sets a time
    // again.
    m_nextSheetTime = sheet.duration == 0 ? 0 : m_services.monotonicSeconds() + sheet.duration;
    return true;
}

void UpdateInfoManager::showFirstSheet()
{
    if (m_sheets.empty())
        return;
    // showNextSheet advances before it shows, so -1 makes it begin with sheet 0; in random order
    // the value is overwritten.
    m_currentSheetIndex = -1;
    showNextSheet();
}

bool UpdateInfoManager::showNextSheet()
{
    const auto count = static_cast<std::int32_t>(m_sheets.size());
    if (count == 0)
        return false;
    if (m_randomOrder)
        m_currentSheetIndex = (m_services.random ? m_services.random() : 0) % count;
    else
        ++m_currentSheetIndex;
    // Wraps round after the last sheet, and also catches an index left over from earlier content
    // that had more sheets.
    if (m_currentSheetIndex < 0 || m_currentSheetIndex >= count)
        m_currentSheetIndex = 0;
    // Tries each sheet once, going on in file order even after a random start. With 3 sheets and a
    // start at 1 the order is 1, 2, 0, and then the first sheet by force.
    for (std::int32_t tries = 0;;) {
        if (showSheet(m_sheets[static_cast<std::size_t>(m_currentSheetIndex)], false))
            return true;
        if (++tries == count)
            return showSheet(m_sheets.front(), true);
        if (++m_currentSheetIndex == count)
            m_currentSheetIndex = 0;
    }
}

// --- Download and idle step ---------------------------------------------------------------------

void UpdateInfoManager::downloadArchive()
{
    if (m_activeUpdateInfoDownload != nullptr || m_services.loop == nullptr || m_services.webHost.isEmpty() ||
        m_services.settings == nullptr)
        return;
    // Set before anything can fail, so any failure leaves an hour's pause; with the old time still
    // in place, idle would start again on its next pass.
    m_services.settings->nextInfoDownloadTime = m_services.wallSeconds() + kRetrySeconds;
    auto* connection = new UpdateInfoFileConnection(*m_services.loop, *this, m_services.maxDownloadBytes);
    // Recorded before the request is sent, because a connection that closes during sendRequest
    // comes back through downloadClosed, which must find it here to clear the pointer. The handler
    // below relies on that to avoid deleting it twice.
    m_activeUpdateInfoDownload = connection;
    const std::string url = "https://" + utf8Of(m_services.webHost) + kArchivePath;
    try {
        connection->sendRequest(UString(url.c_str()), nullptr, nullptr);
    } catch (const CException&) {
        // Not even started: the next attempt comes in its time. A connection that closed on
        // the way has been forgotten and deleted already.
        if (m_activeUpdateInfoDownload == connection) {
            m_activeUpdateInfoDownload = nullptr;
            delete connection;
        }
    }
}

void UpdateInfoManager::archiveReceived(const UString& status, DataSource& body)
{
    // An unusable answer keeps the one-hour retry set by downloadArchive. A body of 100 bytes is
    // refused here, one of 101 goes on to the installation.
    if (status != "200" || body.length() <= 100 || m_services.settings == nullptr)
        return;
    // The day's delay is set first, so it stands whether installArchive returns false or raises
    // before setting its own; a completed swap extends it to a week.
    m_services.settings->nextInfoDownloadTime = m_services.wallSeconds() + kRefusedSeconds;
    try {
        if (!installArchive(body, true))
            logLine(UString("Downloaded information archive not installed"));
    } catch (const CException&) {
        // A refused archive is not reported: the next attempt, a day later, records it.
    }
}

void UpdateInfoManager::downloadClosed(UpdateInfoFileConnection* connection)
{
    // The pointer is cleared before the deletion, so that idle can start another download. The
    // caller is the connection itself and must not touch its members afterwards.
    if (connection == m_activeUpdateInfoDownload)
        m_activeUpdateInfoDownload = nullptr;
    delete connection;
}

void UpdateInfoManager::idle()
{
    if (m_startAtIdle) {
        // Cleared first, so the banners are started once even if the start raises.
        m_startAtIdle = false;
        startBanners();
    }
    if (m_statusStartTime != 0)
        updateStartupStatus();
    if (m_services.settings != nullptr) {
        // Read after the banners' start above: a built-in archive installed in this same pass has
        // set the time to 0, and the download follows without waiting for another pass.
        const double due = m_services.settings->nextInfoDownloadTime;
        if (due == 0 || m_services.wallSeconds() > due)
            downloadArchive();
    }
    if (m_nextSheetTime != 0 && m_services.monotonicSeconds() >= m_nextSheetTime)
        showNextSheet();
}

// --- Start-up status line -----------------------------------------------------------------------

void UpdateInfoManager::startStartupStatus()
{
    m_statusStartTime = m_services.monotonicSeconds();
    updateStartupStatus();
}

void UpdateInfoManager::updateStartupStatus()
{
    if (m_statusStartTime == 0)
        return;
    const double t = m_services.monotonicSeconds() - m_statusStartTime;
    try {
        // Collected anew at every step, so a printer list that changes during the sequence shifts
        // the positions from the next step on.
        StartupStatusInputs inputs;
        if (m_services.printers)
            inputs.printers = m_services.printers();
        if (m_services.settings != nullptr) {
            inputs.flags = m_services.settings->flags;
            inputs.sharedFolder = m_services.settings->sharedFolder;
        }
        if (m_services.listeningAddress)
            inputs.listeningAddress = m_services.listeningAddress();
        const StartupStatusStep step = startupStatusStep(t, inputs);
        // Stopped before the last step is shown, so the sequence ends even if showStatus raises.
        // That step still goes out, with its empty text and a full bar.
        if (step.finished)
            m_statusStartTime = 0;
        if (m_services.showStatus)
            m_services.showStatus(step.text, step.fraction);
    } catch (const CException&) {
        UString line("Error in status ");
        line.appendDouble(t, 1);
        logLine(line);
    }
}

} // namespace pelrano
