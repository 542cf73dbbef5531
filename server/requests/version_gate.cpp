#include "server/requests/version_gate.h"

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors/c_exception.h"
#include "core/parsers/url_utils.h"
#include "core/system/log_text.h"
#include "core/system/logger.h"
#include "core/system/version.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/text/c_numbers.h"
#include "core/text/code_page.h"
#include "core/time/date_time.h"
#include "server/wire/peer_identity.h"

namespace pelrano {

namespace {

constexpr std::int32_t kErrUpdateRequired = 155;
constexpr std::uint32_t kKnownClientAppSeen = 0x200000;
constexpr std::uint32_t kSettingsUpgraded = 0x400000;
constexpr const char* kOwnPrefix = "pel,";
constexpr double kCheckIntervalSeconds = 3600;
constexpr const char* kVersionsPath = "/download/versions.txt";
constexpr const char* kReportPath = "/download/fail.txt";
constexpr const char* kDownloadPagePath = "/download.html?app=pel";

struct StoreLink {
    const char* code;
    const char* link;
};

// The App Store pages of the client apps; the last row serves every other code.
constexpr StoreLink kStoreLinks[] = {
    {"pip", "https://apps.apple.com/app/pelrano-print/id100000001"},
    {"pad", "https://apps.apple.com/app/pelrano-print-hd/id100000002"},
    {"pan", "https://apps.apple.com/app/pelrano-print-notes/id100000003"},
    {"pcl", "https://apps.apple.com/app/pelrano-clip/id100000004"},
    {nullptr, "https://apps.apple.com/developer/pelrano/id100000000"},
};

std::vector<std::string> splitFields(std::string_view line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        fields.emplace_back(
            line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// The line's version text read as a number, letters "a"/"b" dropped.
double lineVersion(const std::string& text)
{
    UString version(text.c_str());
    normaliseVersionString(version, true);
    return version.toDouble();
}

// Days: 0 (no condition) for an empty text or one without a number.
std::int64_t lineDays(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

UString twoDecimals(double version)
{
    UString text;
    text.appendDouble(version, 2);
    return text;
}

} // namespace

VersionsConnection::VersionsConnection(EventLoop& loop, Versions& owner)
    : HTTPConnection(loop), m_ownerVersions(owner)
{
    setLogger(&m_quietLogger);
    setAutoDelete(true);
}

VersionsConnection::~VersionsConnection()
{
    setLogger(nullptr);
}

void VersionsConnection::destroy()
{
    m_ownerVersions.connectionClosed(this);
}

void VersionsConnection::handleResponse(const UString&, const UString& status, CMIMEHeader& header,
                                        DataSource& body)
{
    if (status == "200")
        m_ownerVersions.versionsReceived(this, header, body);
}

Versions::Versions(Inputs inputs, WarningStarter startWarning)
    : Versions(std::move(inputs), std::move(startWarning), Download())
{
}

Versions::Versions(Inputs inputs, WarningStarter startWarning, Download download)
    : m_inputs(std::move(inputs)), m_startWarning(std::move(startWarning)), m_download(std::move(download))
{
}

Versions::~Versions()
{
    delete m_versionsConnection;
    delete m_reportConnection;
}

double Versions::now() const
{
    return m_download.now ? m_download.now() : nowAbsoluteTime();
}

void Versions::logVerbose(const char* line) const
{
    if (m_download.logVerbose)
        m_download.logVerbose(line);
}

void Versions::scheduleNextCheck()
{
    m_nextCheckTime = now() + kCheckIntervalSeconds;
}

void Versions::checkVersions()
{
    if (m_download.loop == nullptr || m_download.host.isEmpty())
        return;
    if (m_versionsFetched || now() < m_nextCheckTime || m_versionsConnection != nullptr)
        return;
    logCoreLine(UString("Versions"));
    scheduleNextCheck();
    if (startConnection(m_versionsConnection, "https://" + utf8Of(m_download.host) + kVersionsPath))
        logVerbose("Started v connection");
}

bool Versions::startConnection(VersionsConnection*& slot, const std::string& url)
{
    auto* connection = new VersionsConnection(*m_download.loop, *this);
    slot = connection;
    try {
        connection->sendRequest(UString(url.c_str()), nullptr, nullptr);
    } catch (const CException&) {
        // Not even started: nothing is logged, the next attempt comes in its time. A connection
        // that closed on the way has been forgotten and deleted already.
        if (slot != nullptr) {
            slot = nullptr;
            delete connection;
        }
        return false;
    }
    // Null when it failed and closed at once.
    return slot != nullptr;
}

void Versions::versionsReceived(VersionsConnection* connection, CMIMEHeader&, DataSource& body)
{
    if (body.length() == 0 || connection != m_versionsConnection)
        return;
    const UString text(body, 0, -1);
    if (m_inputs.storeVersionsText)
        m_inputs.storeVersionsText(text);
    logCoreLine(UString("Version checked"));
    m_versionsFetched = true;
}

void Versions::connectionClosed(VersionsConnection* connection)
{
    logVerbose("VC closed");
    if (connection == m_versionsConnection)
        m_versionsConnection = nullptr;
    else if (connection == m_reportConnection)
        m_reportConnection = nullptr;
    delete connection;
}

double Versions::ownVersion()
{
    return readCNumber(kProgramVersion);
}

UString Versions::storeLink(const UString& appCode)
{
    for (const StoreLink& row : kStoreLinks) {
        if (row.code == nullptr || appCode == row.code)
            return UString(row.link);
    }
    return UString();
}

UString Versions::ownDownloadLink() const
{
    const UString& host = m_download.host.isEmpty() ? m_download.webHost : m_download.host;
    if (host.isEmpty())
        return UString();
    return UString(("https://" + utf8Of(host) + kDownloadPagePath).c_str());
}

void Versions::checkClientAppVersion(const UString& appCode, double version, const UString& bnm,
                                     bool upperCase, const char* requestType)
{
    const UString text = m_inputs.versionsText ? m_inputs.versionsText() : UString();
    if (text.isEmpty() || appCode.isEmpty() || version == 0) {
        m_recordClientApp = false;
        return;
    }
    const std::string code = std::string(appCode.toMultiByte(kCodePageUTF8)) + ",";
    const std::string bnmText = bnm.toMultiByte(kCodePageUTF8);
    const std::uint32_t flags = m_inputs.settingsFlags ? m_inputs.settingsFlags() : 0;
    const std::int64_t days = m_inputs.daysSinceInstall ? m_inputs.daysSinceInstall() : 0;
    const std::string all = text.toMultiByte(kCodePageUTF8);

    bool stopped = false;
    bool ownLine = false;
    bool refuse = false;
    Report report;
    std::size_t start = 0;
    while (start <= all.size() && !stopped) {
        // Lines end in CR LF, LF or CR.
        std::size_t end = all.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = all.size();
        const std::string_view line = trimmed(std::string_view(all).substr(start, end - start));
        start = end + ((end + 1 < all.size() && all[end] == '\r' && all[end + 1] == '\n') ? 2 : 1);

        const bool own = line.rfind(kOwnPrefix, 0) == 0;
        if (!own && line.rfind(code, 0) != 0)
            continue;
        const std::vector<std::string> fields = splitFields(line);
        const auto field = [&](std::size_t n) { return n < fields.size() ? fields[n] : std::string(); };
        const double limit = lineVersion(field(1));
        const std::string lineFlags = field(2);
        const std::int64_t lineDayCount = lineDays(field(3));
        const double compared = own ? ownVersion() : version;

        const bool below = lineFlags.find('<') != std::string::npos;
        if (below ? !(compared < limit) : compared != limit)
            continue;
        const bool newInstallsOnly = lineFlags.find('n') != std::string::npos;
        if (newInstallsOnly)
            m_recordClientApp = false;
        if (lineFlags.find('j') != std::string::npos && (bnmText.empty() || bnmText[0] != 'a'))
            continue;
        if (lineFlags.find_first_not_of("<bjnw") != std::string::npos)
            continue;
        if (lineDayCount != 0 && (lineDayCount < 0 || lineDayCount > days))
            continue;
        if (newInstallsOnly && (flags & (kKnownClientAppSeen | kSettingsUpgraded)) != 0)
            continue;

        UString logLine(own ? "Pelrano App update required" : "iPhone App update required");
        logLine += " v=";
        logLine += twoDecimals(version);
        logLine += "-";
        logPeerText(logLine.toMultiByte(kCodePageUTF8), bnm);
        report.line = std::string(line);
        report.app = utf8Of(twoDecimals(version)) + "-" + bnmText;
        ownLine = own;
        refuse = lineFlags.find('b') != std::string::npos;
        if (!upperCase)
            stopped = true;
    }
    if (!stopped)
        return;
    if (refuse) {
        m_warningAllowed = true;
        warnAndReport(appCode, ownLine, report, requestType);
        throwAppException(AppException(
            kErrUpdateRequired, AppLanguage::lookup(ownLine ? "UPDATE_PELRANO_APP" : "UPDATE_IPHONE_APP")));
    }
    warnAndReport(appCode, ownLine, report, requestType);
}

void Versions::warnAndReport(const UString& appCode, bool ownApp, const Report& report,
                             const char* requestType)
{
    if (!m_warningAllowed || m_versionWarningPending)
        return;
    m_warningAllowed = false;
    m_versionWarningPending = true;
    if (m_startWarning)
        m_startWarning(ownApp ? ownDownloadLink() : storeLink(appCode), ownApp);
    if (m_reportConnection == nullptr)
        sendReport(report, requestType);
}

void Versions::sendReport(const Report& report, const char* requestType)
{
    if (m_download.loop == nullptr || m_download.host.isEmpty())
        return;
    std::string url = "https://" + utf8Of(m_download.host) + kReportPath;
    url += "?l=" + percentEncode(report.line);
    url += "&app=" + percentEncode(report.app);
    if (requestType != nullptr && requestType[0] != '\0')
        url += std::string("&r=") + percentEncode(requestType);
    url += "&win=" + percentEncode(kProgramVersion);
    startConnection(m_reportConnection, url);
}

} // namespace pelrano
