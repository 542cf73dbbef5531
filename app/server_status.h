#pragma once

#include <functional>
#include <string>

#include "core/text/ustring.h"

namespace pelrano {

// The panes of the main window that show the server's state (status, print-remotely and
// transfer tabs). The main window implements it; until it exists a document has none.
class ServerStatusPanes {
public:
    virtual ~ServerStatusPanes() = default;
    virtual void setServerButtonCaption(const UString& caption) = 0;
    // The status text and its colour: red (FF0000) or grey (6E6E6E).
    virtual void setStatus(const UString& text, bool red) = 0;
    virtual void setAddress(const UString& text) = 0;
    virtual void setPort(const UString& text) = 0;
    virtual bool isServiceNoticeVisible() const = 0;
    virtual void setServiceNoticeVisible(bool visible) = 0;
    virtual void setCheckNowVisible(bool visible) = 0;
    virtual bool isProgressPanelVisible() const = 0;
    virtual void hideMessageArea() = 0;
    // Appends a line to the message pane and shows the message area.
    virtual void appendMessage(const UString& text) = 0;
    virtual void setRelayDisabledNoticeVisible(bool visible) = 0;
    virtual void setReceivingDisabledNoticeVisible(bool visible) = 0;
    virtual void setManualAddress(const UString& text) = 0;
    // Paints the pending updates at once.
    virtual void paintNow() = 0;
};

// The state of the program's own print server and how it reaches the users.
//
// In service mode the server's state is described in "status.txt" in the service data folder:
// key, TAB, value lines separated by LF, no line end after the last:
//   status<TAB><translated state>    ("Running", "Error" or "Checking..." in English)
//   address<TAB><IPv4 address>
//   port<TAB><port>
//   state<TAB>running|error|checking|stopped  (the same state, in words that never change
//                                      with the language; readers use it first)
//   error<TAB><last start error>       (only when there is one; CR and LF become spaces)
//   discovery<TAB><why phones cannot find the server, and how to mend it>  (only while the
//                                      server listens unannounced: the discovery service not
//                                      running or not installed; asked at each start)
//   firewall<TAB><the firewall check's warning>  (only when the check found that the firewall
//                                      keeps the phones from the server's port, and the program
//                                      runs; once a run, so the line may come after "running")
//   printing<TAB><why printing waits>  (only when it waits, and the program runs: paused
//                                      without settings, documents waiting for the printing
//                                      system, or the printing system not answering or not
//                                      running)
//   writer<TAB><pid> <start ticks>     (the process that wrote the file, ProcessIdentity: a
//                                      reader asks whether it still runs, since a process
//                                      killed outright leaves "running" behind; writerGone)
// The program's end, by any road that runs its code (a clean stop, a failed start), leaves the
// state "stopped" with the last start error, so no reader takes a program that is gone for one
// that runs.
// The text is UTF-8 without a byte-order mark, in every language. The file is replaced whole (a
// temporary file renamed over it, and the temporary files a killed run left are removed before
// the first write), so a reader never sees half of it; it is written only when the text changed, and waits
// for the disk only at the end ("stopped"), never while the program starts or runs.
//
// On the desktop the status tab shows either the own server or, while the program's service
// is installed, that service: whether it runs and what its status file says.
//
// The main thread only.
class ServerStatus {
public:
    // What the status needs of the program around it; start-up fills it, tests hand fakes.
    struct Environment {
        // Whether the program's service is installed / running (failures logged, answered false).
        std::function<bool()> hasService;
        std::function<bool()> isServiceRunning;
        // The service data folder ("/"-terminated or not); false when it cannot be determined.
        std::function<bool(UString& folder)> serviceDataFolder;
        // Flags and the manual address of the settings (desktop panes).
        std::function<bool(std::uint32_t flag)> testFlag;
        std::function<UString()> lastManualAddress;
        // A log line.
        std::function<void(const UString& line)> log;
        // Why printing waits; empty when it does not.
        std::function<UString()> printingNote;
        // Why phones cannot find the server and how to mend it; empty when they can.
        std::function<UString()> discoveryNote;
        // The writer line's value (ProcessIdentity::text of this process); empty: no such line.
        std::string writer;
        bool serviceMode = false;
    };

    // Whether the status file's text names a writer that no longer runs (the process is gone,
    // is a zombie, or its id now belongs to a process started later). False for a text without
    // a writer line: nothing tells.
    static bool writerGone(const UString& content);

    explicit ServerStatus(Environment environment);

    // Null: no main window (service mode, or before it is built).
    void setPanes(ServerStatusPanes* panes) { m_panes = panes; }

    // Service mode: updateServerStatus. Desktop: showServiceStatus while a service is installed
    // or its notice still shows; otherwise nothing.
    void refreshServerStatus();
    // False in service mode; else whether the service notice shows.
    bool isServiceNoticeShown() const;
    // Service mode: writes the status file when its text changed. Desktop: showServiceStatus
    // and the settings-driven notices of the other tabs.
    void updateServerStatus();
    // The server listens now: asks whether phones can find it (Environment::discoveryNote) and
    // logs why not; the status file says it while the server listens.
    void checkDiscovery();
    // The firewall check found that the firewall blocks the server's port: the status file says
    // so (`warning` on one line) while the program runs, written at once in service mode.
    void noteFirewallWarning(const UString& warning);
    // Service mode: the program ends (its server is gone or never ran): the status file says
    // "stopped" from now on. Nothing on the desktop.
    void noteStopped();
    // Desktop only: fills the status tab from the service (installed: running or not, and its
    // status file) or from the own server.
    void showServiceStatus();

    // The status file's path; false when the service data folder cannot be determined.
    bool getStatusFilePath(UString& out) const;
    // The file's text when it changed since it was last looked at; false otherwise, and when
    // it cannot be read (logged once until it is read again).
    bool readStatusFile(UString& out);
    // Keeps the text as lastStatusText, replaces the file with it, and logs "Updating status"
    // and the text on one line (LF as "|", TAB as "=").
    void writeStatusFile(const UString& text);
    // The status file's text for the current state.
    UString statusText() const;

    // The own server's state, kept by the server's start and stop.
    bool listenerRunning = false;
    bool stopped = false;
    std::int32_t serverStartAttempted = 0;
    std::int32_t serverStartFailed = 0;
    UString serverAddress;
    UString serverPortText;
    UString lastServerError;

    // Service mode: the text last handed to writeStatusFile.
    UString lastStatusText;
    // Desktop: the status file's modification time when it was last looked at; 0: nothing read.
    double statusFileTime = 0;

private:
    void log(const UString& line) const;
    // Reads the status file's lines into the panes; sets `display` and `red` from its state.
    void showStatusFileContent(const UString& content, UString& display, bool& red);

    Environment m_environment;
    ServerStatusPanes* m_panes = nullptr;
    // checkDiscovery's answer at the server's last start.
    UString m_discoveryNote;
    // The firewall check's warning, when it warned.
    UString m_firewallWarning;
    // The service's status file as last read.
    UString m_lastContent;
    bool m_unreadableLogged = false;
    // Whether the first write has removed what a killed run's writes left.
    bool m_leftoversRemoved = false;
};

} // namespace pelrano
