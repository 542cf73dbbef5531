#include "app/updater/application_updater.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/updater/package_signature.h"
#include "core/bytes/data_file_io.h"
#include "core/bytes/data_source.h"
#include "core/errors/c_exception.h"
#include "core/system/logger.h"
#include "core/system/version.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {
ApplicationUpdater* g_applicationUpdater = nullptr;
double g_lastUpdateRequestTime = 0;

// The connection failure's line: "ERROR_CHECKING_WEB_SERVER", the message and the code text.
UString connectionFailureText(const AppException& error)
{
    UString text = AppLanguage::lookup("ERROR_CHECKING_WEB_SERVER");
    text += " ";
    text += error.message;
    text += " ";
    text += error.codeText;
    return text;
}

bool isBadFileNameCharacter(char16_t c)
{
    return c < 0x20 || c == 0x7F || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' ||
           c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

// Whether a file name is one of the program's packages: "pelrano*.deb", any case.
bool isOldPackageName(std::string name)
{
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.size() >= 11 && name.compare(0, 7, "pelrano") == 0 &&
           name.compare(name.size() - 4, 4, ".deb") == 0;
}

std::string bytesOfSource(DataSource& source)
{
    std::string bytes(static_cast<std::size_t>(source.length()), '\0');
    if (!bytes.empty())
        source.read(bytes.data(), 0, source.length());
    return bytes;
}
} // namespace

ApplicationUpdater* applicationUpdater()
{
    return g_applicationUpdater;
}

// ---- UpdateConnection

UpdateConnection::UpdateConnection(EventLoop& loop, ApplicationUpdater& updater, bool requested,
                                   std::int64_t maxBytes)
    : CappedHTTPConnection(loop, maxBytes), m_updater(updater), m_requested(requested)
{
    setAutoDelete(true);
}

UpdateConnection::~UpdateConnection()
{
    m_updater.connectionDeleted(this);
}

void UpdateConnection::handleError(const AppException& error)
{
    logError(connectionFailureText(error));
    CappedHTTPConnection::handleError(error);
}

void UpdateConnection::logError(const char* text)
{
    logError(UString(text));
}

void UpdateConnection::logError(const UString& text)
{
    UString line("Updater:");
    line += text;
    TCPConnection::logError(line);
    if (m_requested)
        m_updater.showMessage(line);
}

void UpdateConnection::handleResponse(const UString&, const UString& status, CMIMEHeader&, DataSource& body)
{
    if (status != "200") {
        UString text = AppLanguage::lookup("WEB_SERVER_ERROR");
        text += status;
        logError(text);
        return;
    }
    if (!bodyWithinCap(body)) {
        logError(kTooLargeText);
        return;
    }
    m_updater.responseReceived(this, body);
}

// ---- ApplicationUpdater

ApplicationUpdater::ApplicationUpdater(Environment environment) : m_environment(std::move(environment))
{
    g_applicationUpdater = this;
}

ApplicationUpdater::~ApplicationUpdater()
{
    if (g_applicationUpdater == this)
        g_applicationUpdater = nullptr;
    // Each deletion calls connectionDeleted, which forgets it.
    delete m_listConnection;
    delete m_downloadConnection;
    delete m_closingConnection;
}

double ApplicationUpdater::lastRequestTime()
{
    return g_lastUpdateRequestTime;
}

bool ApplicationUpdater::offerAutoCheck(bool newInstall, bool versionChanged, std::uint32_t& flags,
                                        const std::function<bool(const UString&)>& confirm)
{
    if (newInstall || !versionChanged || (flags & PreferencesFlag::autoUpdate) != 0 || !confirm)
        return false;
    if (confirm(AppLanguage::lookup("TURN_ON_AUTOCHECK")))
        flags |= PreferencesFlag::autoUpdate;
    return true;
}

void ApplicationUpdater::requestCheck()
{
    m_manualCheck = true;
    g_lastUpdateRequestTime = m_environment.now ? m_environment.now() : 0;
}

void ApplicationUpdater::logLine(const UString& line)
{
    if (m_environment.logger != nullptr)
        m_environment.logger->log(line);
}

void ApplicationUpdater::logVerboseLine(const char* line)
{
    if (m_environment.logger != nullptr)
        m_environment.logger->logVerbose(UString(line));
}

void ApplicationUpdater::showMessage(const UString& text)
{
    if (m_environment.appendMessage)
        m_environment.appendMessage(text);
}

void ApplicationUpdater::markChecked()
{
    m_environment.setLastCheckTime(m_environment.now());
}

void ApplicationUpdater::scheduleRetry()
{
    m_environment.setLastCheckTime(m_environment.now() - kCheckInterval + kRetryDelay);
}

void ApplicationUpdater::idle()
{
    if (m_quitPending) {
        m_quitPending = false;
        if (m_environment.quit)
            m_environment.quit();
        return;
    }
    if (!m_manualCheck) {
        const bool due = m_environment.testFlag(PreferencesFlag::autoUpdate) &&
                         m_environment.now() - m_environment.lastCheckTime() >= kCheckInterval;
        if (!due)
            return;
    }
    if (m_listConnection != nullptr || m_downloadConnection != nullptr)
        return;
    const bool requested = m_manualCheck;
    const bool noHost = m_environment.host.isEmpty() || m_environment.loop == nullptr;
    if (noHost && !requested)
        return;
    logLine(AppLanguage::lookup("CHECKING_FOR_UPDATES"));
    scheduleRetry();
    if (noHost) {
        // A check asked for without a download host fails as a connection that cannot reach its
        // server does.
        UString line("Updater:");
        line += connectionFailureText(AppException(kErrUnexpected, "No download host is set", "idle"));
        UString logged("Error ");
        logged += line;
        logLine(logged);
        if (requested)
            showMessage(line);
        m_manualCheck = false;
        return;
    }
    UString url("https://");
    url += m_environment.host;
    url += requested ? kRequestedListPath : kAutomaticListPath;
    startConnection(m_listConnection, url, requested, m_environment.maxListBytes);
    if (m_listConnection != nullptr)
        logVerboseLine("Started update connection");
}

void ApplicationUpdater::startConnection(UpdateConnection*& slot, const UString& url, bool requested,
                                         std::int64_t maxBytes)
{
    auto* connection = new UpdateConnection(*m_environment.loop, *this, requested, maxBytes);
    connection->setLogger(m_environment.logger);
    slot = connection;
    try {
        connection->sendRequest(url, nullptr, nullptr);
    } catch (const CException& error) {
        // Not even started: reported as a failed connection and released, so the schedule tries
        // again. One that closed on the way has been released already.
        if (slot == connection) {
            connection->logError(connectionFailureText(AppException(error)));
            delete connection;
        }
    }
}

void ApplicationUpdater::connectionDeleted(UpdateConnection* connection)
{
    m_manualCheck = false;
    if (connection == m_listConnection) {
        m_listConnection = nullptr;
    } else if (connection == m_closingConnection) {
        m_closingConnection = nullptr;
    } else if (connection == m_downloadConnection) {
        m_downloadConnection = nullptr;
        if (m_environment.showDownloadingUpdates)
            m_environment.showDownloadingUpdates(false);
        if (!m_packageVerified)
            dropPackage();
    }
}

void ApplicationUpdater::responseReceived(UpdateConnection* connection, DataSource& body)
{
    if (connection != m_downloadConnection) {
        processUpdateList(body);
        return;
    }
    if (m_stage == DownloadStage::Package)
        packageDownloaded(*connection, body);
    else
        signatureDownloaded(*connection, body);
}

void ApplicationUpdater::processUpdateList(DataSource& body)
{
    try {
        logLine(UString("Checking updates file"));
        markChecked();
        std::vector<UpdateInfo> parsed;
        UpdateParser parser(parsed);
        parser.parse(body);
        UpdateSelection selection = selectUpdates(std::move(parsed), UString(kProgramVersion));
        m_releases = std::move(selection.releases);
        m_selected = selection.selected;
        if (m_releases.empty()) {
            const UString upToDate = AppLanguage::lookup("NO_UPDATES_AVAILABLE");
            logLine(upToDate);
            if (m_manualCheck)
                showMessage(upToDate);
            return;
        }
        logLine(UString("Updates available"));
        for (const UpdateInfo& release : m_releases) {
            UString line("Found update v");
            line += release.version;
            logLine(line);
        }
        const UString summary = releaseSummary(m_releases);
        if (m_environment.testFlag(PreferencesFlag::autoDownloadUpdate))
            startInstallerDownload();
        else if (m_environment.offerRelease)
            m_environment.offerRelease(summary);
    } catch (const CException& error) {
        scheduleRetry();
        if (m_environment.logger != nullptr)
            m_environment.logger->logException(AppLanguage::lookup("ERROR_PROCESSING_UPDATE"),
                                               AppException(error));
    }
}

std::string ApplicationUpdater::installerPath() const
{
    if (m_selected >= m_releases.size())
        return {};
    const UpdateInfo& release = m_releases[m_selected];
    UString name(release.url);
    const std::int64_t slash = name.lastIndexOf("/", 0);
    if (slash >= 0)
        name.remove(0, slash + 1);
    UString extension;
    const std::int64_t dot = name.lastIndexOf(".", 0);
    if (dot >= 0) {
        extension = name;
        extension.remove(0, dot + 1);
        name.remove(dot, -1);
    }
    name += "_";
    name += release.version;
    name += ".";
    name += extension;
    std::u16string kept;
    for (std::int64_t i = 0; i < name.length(); ++i) {
        const char16_t c = name.charAt(i);
        if (!isBadFileNameCharacter(c))
            kept.push_back(c);
    }
    UString clean;
    clean += kept.c_str();
    std::string folder = m_environment.updatesFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + utf8Of(clean);
}

bool ApplicationUpdater::hasPublisherKey() const
{
    return !m_environment.keyPath.empty() && ::access(m_environment.keyPath.c_str(), R_OK) == 0;
}

void ApplicationUpdater::openUpdatePage()
{
    if (m_selected >= m_releases.size())
        return;
    const UString& url = m_releases[m_selected].url;
    if (!CappedHTTPConnection::isHttpsAddress(url)) {
        logLine(UString("Updater: the download page is not an https address"));
        return;
    }
    if (m_environment.openPage)
        m_environment.openPage(utf8Of(url));
}

void ApplicationUpdater::removeOldPackages()
{
    std::error_code error;
    std::filesystem::directory_iterator entries(m_environment.updatesFolder, error);
    if (error)
        return;
    for (const std::filesystem::directory_entry& entry : entries) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored) &&
            isOldPackageName(entry.path().filename().string()))
            std::filesystem::remove(entry.path(), ignored);
    }
}

void ApplicationUpdater::startInstallerDownload()
{
    if (m_downloadConnection != nullptr || m_selected >= m_releases.size() || m_environment.loop == nullptr)
        return;
    if (!hasPublisherKey()) {
        logLine(
            UString("Updater: no publisher key (UpdateKey in the settings folder) to check a package with: "
                    "opening the download page instead"));
        openUpdatePage();
        return;
    }
    removeOldPackages();
    std::error_code ignored;
    std::filesystem::create_directories(m_environment.updatesFolder, ignored);
    m_packagePath = installerPath();
    m_signature.clear();
    m_packageVerified = false;
    m_stage = DownloadStage::Package;
    startConnection(m_downloadConnection, m_releases[m_selected].url, false, m_environment.maxPackageBytes);
    if (m_downloadConnection != nullptr && m_environment.showDownloadingUpdates)
        m_environment.showDownloadingUpdates(true);
}

void ApplicationUpdater::packageDownloaded(UpdateConnection& connection, DataSource& body)
{
    const SystemResult saved = fileio::replaceFileAtomically(
        m_packagePath,
        [&body](int fd) {
            constexpr std::int64_t kBlock = 1 << 20;
            std::string block;
            const std::int64_t length = body.length();
            for (std::int64_t at = 0; at < length; at += kBlock) {
                const std::int64_t count = std::min(kBlock, length - at);
                block.resize(static_cast<std::size_t>(count));
                body.read(block.data(), at, count);
                if (const SystemResult written = fileio::writeAll(fd, block.data(), count); !written.ok())
                    return written;
            }
            return SystemResult::success();
        },
        0600);
    if (!saved.ok()) {
        connection.logError("The package could not be saved");
        return;
    }
    // The signature comes next, on a connection of its own; this one goes when it has closed.
    UString signatureURL(m_releases[m_selected].url);
    signatureURL += ".sig";
    m_stage = DownloadStage::Signature;
    m_closingConnection = std::exchange(m_downloadConnection, nullptr);
    startConnection(m_downloadConnection, signatureURL, false, kMaxSignatureBytes);
    if (m_downloadConnection == nullptr) {
        dropPackage();
        if (m_environment.showDownloadingUpdates)
            m_environment.showDownloadingUpdates(false);
    }
}

void ApplicationUpdater::signatureDownloaded(UpdateConnection& connection, DataSource& body)
{
    m_signature = bytesOfSource(body);
    std::string why;
    if (!verifyPackageSignature(m_packagePath, m_signature, m_environment.keyPath, &why)) {
        dropPackage();
        UString line("The package failed its signature check: ");
        line += UString(why.c_str());
        connection.logError(line);
        return;
    }
    m_packageVerified = true;
    confirmInstall();
}

void ApplicationUpdater::confirmInstall()
{
    if (m_environment.confirm &&
        m_environment.confirm(AppLanguage::lookup("CONFIRM_RUN_INSTALLER"), AppLanguage::lookup("INSTALL")))
        runInstaller();
}

void ApplicationUpdater::runInstaller()
{
    // The file may have changed since it was checked: it is checked again right before it goes.
    std::string why;
    if (!verifyPackageSignature(m_packagePath, m_signature, m_environment.keyPath, &why)) {
        dropPackage();
        UString line("Error Updater:The package failed its signature check: ");
        line += UString(why.c_str());
        logLine(line);
        return;
    }
    if (m_environment.openFile)
        m_environment.openFile(m_packagePath);
    m_quitPending = true;
}

void ApplicationUpdater::dropPackage()
{
    if (m_packagePath.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(m_packagePath, ignored);
    m_packageVerified = false;
}

} // namespace pelrano
