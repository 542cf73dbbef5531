#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/ustring.h"

namespace pelrano {

// The client-app version gate: the lines of the versions text decide, per request, whether the
// app (or this program itself) is too old for the other side. An applying line is always
// logged; it then warns the user at the PC or, with flag "b", also refuses the request with
// AppException 155 (the translated "UPDATE_IPHONE_APP", or "UPDATE_PELRANO_APP" for a line
// about the program itself, "pel,").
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
// Main thread only; one gate per run, made at start-up.
class Versions {
public:
    // What the gate reads of the settings, each asked for afresh per request.
    struct Inputs {
        std::function<UString()> versionsText;
        std::function<std::uint32_t()> settingsFlags;
        std::function<std::int32_t()> daysSinceInstall;
    };
    // Starts one warning at the PC: the page to open (the app's store page, or the program's
    // own download page when ownApp) and which app it is about. Empty: nothing is shown.
    using WarningStarter = std::function<void(const UString& updateLink, bool ownApp)>;

    Versions(Inputs inputs, WarningStarter startWarning);

    // The gate for one request: app code and version (from "model"), the "bnm" text, whether
    // the version text ends in an upper-case letter (such a client is only logged, never
    // warned or refused) and the request type. Raises 155 when refused; returns normally
    // otherwise. An empty text, app code or a version of 0 check nothing and clear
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
    static UString ownDownloadLink();

private:
    void warnAndReport(const UString& appCode, bool ownApp);

    Inputs m_inputs;
    WarningStarter m_startWarning;
    bool m_warningAllowed = true;
    bool m_versionWarningPending = false;
    bool m_recordClientApp = true;
};

} // namespace pelrano
