#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/text/ustring.h"
#include "net/http/http_connection.h"

namespace pelrano {

class EventLoop;
class Versions;

// The HTTPS client of the version gate: one fetch of the versions list or one failure report. It
// writes nothing to the log and hands a "200" answer to its gate. It deletes itself as every
// self-deleting connection does, once closed for good (not for a redirect it follows), through its
// gate, which forgets it first.
class VersionsConnection : public HTTPConnection {
public:
    VersionsConnection(EventLoop& loop, Versions& owner);
    ~VersionsConnection() override;

    void destroy() override;
    void handleResponse(const UString& url, const UString& status, CMIMEHeader& header,
                        DataSource& body) override;

private:
    Versions& m_ownerVersions;
    NullLogger m_quietLogger;
};

// The client-app version gate: the lines of the versions text decide, per request, whether the
// app (or this program itself) is too old for the other side. An applying line is always
// logged; it then warns the user at the PC or, with flag "b", also refuses the request with
// AppException kErrRefusedRequest (the translated "UPDATE_IPHONE_APP", or "UPDATE_PELRANO_APP"
// for a line about the program itself, "pel,").
//
// A line: app code, version text, flags, days (fields split at ","; missing fields empty; the
// line trimmed). It takes part for a client when it starts with the client's app code and ","
// or with "pel,". Flags: "<" the compared version is below the line's (else: equal to it), "b"
// refuse, "j" only for a "bnm" starting with "a", "n" new installations only (settings flags
// 0x200000 and 0x400000 clear; meeting its version condition clears recordClientApp), "w" no
// effect, any other character: never applies. Days: 0/empty/no number none; N > 0 from the
// N-th whole day after installation; below 0 never. The compared version is the client's, for
// a "pel," line the program's own version read without normalisation (3.2).
//
// With a download host (settings/versions_host.h) the gate also fetches a fresh versions text once
// per run over HTTPS ("/download/versions.txt"; a failed fetch is tried again an hour after it
// started) and sends a failure report with every warning it starts ("/download/fail.txt"). Without
// one, neither happens and the text the settings hold serves.
//
// Main thread only; one gate per run, made at start-up.
class Versions {
public:
    // What the gate reads of the settings, each asked for afresh per request.
    struct Inputs {
        std::function<UString()> versionsText;
        std::function<std::uint32_t()> settingsFlags;
        std::function<std::int32_t()> daysSinceInstall;
        // Replaces the settings' versions text by a fetched one (the settings file keeps it from
        // its next save).
        std::function<void(const UString&)> storeVersionsText;
    };
    // Where and how the versions text is fetched and reports are sent. No loop or an empty host:
    // nothing is fetched or sent.
    struct Download {
        EventLoop* loop = nullptr;
        // "name" or "name:port", reached over HTTPS.
        UString host;
        // Writes a verbose line (only while verbose logging is on); unset: none.
        std::function<void(const char*)> logVerbose;
        // The current absolute time in seconds; unset: the system clock.
        std::function<double()> now;
        // The maker's web host of the administrator's web pages, whose download page a warning
        // opens when no download host is set; empty: none.
        UString webHost;
    };
    // Starts one warning at the PC: the page to open (the app's store page, or the program's
    // own download page when ownApp) and which app it is about. Empty: nothing is shown.
    using WarningStarter = std::function<void(const UString& updateLink, bool ownApp)>;

    Versions(Inputs inputs, WarningStarter startWarning);
    Versions(Inputs inputs, WarningStarter startWarning, Download download);
    // Deletes the connections still running.
    ~Versions();
    Versions(const Versions&) = delete;
    Versions& operator=(const Versions&) = delete;

    // The idle step of the fetch, on every pass of the queue's idle task: starts a fetch when one
    // is due (none fetched yet in this run, none running, the hour since the last start over).
    void checkVersions();
    // The next fetch is due an hour from now.
    void scheduleNextCheck();
    // A "200" answer of one of the gate's connections: the fetch's non-empty body replaces the
    // versions text and ends the fetching for the run; a report's answer is ignored.
    void versionsReceived(VersionsConnection* connection, CMIMEHeader& header, DataSource& body);
    // Forgets and deletes a closed connection.
    void connectionClosed(VersionsConnection* connection);
    bool versionsFetched() const { return m_versionsFetched; }
    bool fetchRunning() const { return m_versionsConnection != nullptr; }
    bool reportRunning() const { return m_reportConnection != nullptr; }

    // The gate for one request: app code and version (from "model"), the "bnm" text, whether
    // the version text ends in an upper-case letter (such a client is only logged, never
    // warned or refused) and the request type. Raises kErrRefusedRequest when refused; returns
    // normally otherwise. An empty text, app code or a version of 0 check nothing and clear
    // recordClientApp.
    void checkClientAppVersion(const UString& appCode, double version, const UString& bnm, bool upperCase,
                               const char* requestType);

    // Cleared for the rest of the run by the gate; the peer check records the client only while
    // it is set.
    bool recordClientApp() const { return m_recordClientApp; }
    // The warning shown has been closed: another warning may start.
    void warningClosed() { m_versionWarningPending = false; }
    bool warningPending() const { return m_versionWarningPending; }

    // The version the program compares itself with, read as a plain number.
    static double ownVersion();
    // The page a warning opens for a client app (the default store page for an unknown code).
    static UString storeLink(const UString& appCode);
    // The program's own download page: on the download host when one is set, else on the web
    // host; empty without either.
    UString ownDownloadLink() const;

private:
    // The two report values: the applying line, and the client's version with two decimals, "-"
    // and its "bnm" text.
    struct Report {
        std::string line;
        std::string app;
    };
    void warnAndReport(const UString& appCode, bool ownApp, const Report& report, const char* requestType);
    void sendReport(const Report& report, const char* requestType);
    // A GET through a new connection kept in `slot`; false (and no connection) when it could not
    // even start.
    bool startConnection(VersionsConnection*& slot, const std::string& url);
    double now() const;
    void logVerbose(const char* line) const;

    Inputs m_inputs;
    WarningStarter m_startWarning;
    Download m_download;
    VersionsConnection* m_versionsConnection = nullptr;
    VersionsConnection* m_reportConnection = nullptr;
    double m_nextCheckTime = 0;
    bool m_versionsFetched = false;
    bool m_warningAllowed = true;
    bool m_versionWarningPending = false;
    bool m_recordClientApp = true;
};

} // namespace pelrano
