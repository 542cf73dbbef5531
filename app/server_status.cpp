#include "app/server_status.h"

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_io.h"
#include "core/system/file_utils.h"
#include "core/system/process_identity.h"
#include "core/text/app_language.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// The file is read by the desktop instances of the service's group; nobody else needs it.
constexpr int kStatusFileMode = 0640;

const UString& text(const char* key)
{
    return AppLanguage::lookup(key);
}

// Line n of the content split at LF; false past the last line (a final LF adds none).
bool lineAt(const UString& content, std::int64_t n, UString& line)
{
    std::int64_t start = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t end = content.indexOfChar(u'\n', start, content.length());
        if (end < 0)
            return false;
        start = end + 1;
    }
    if (start >= content.length())
        return false;
    std::int64_t end = content.indexOfChar(u'\n', start, content.length());
    if (end < 0)
        end = content.length();
    // A line ended by CR LF (a file edited by hand) reads as the same line ended by LF.
    if (end > start && content.charAt(end - 1) == u'\r')
        --end;
    content.substring(line, start, end);
    return true;
}

// The value of the first line of `key` in the content; false when there is none.
bool valueOf(const UString& content, const char* key, UString& value)
{
    UString line;
    for (std::int64_t n = 0; lineAt(content, n, line); ++n) {
        const std::int64_t tab = line.indexOfChar(u'\t', 0, line.length());
        if (tab < 0)
            continue;
        UString name;
        line.substring(name, 0, tab);
        if (name != key)
            continue;
        line.substring(value, tab + 1, line.length());
        return true;
    }
    return false;
}

} // namespace

bool ServerStatus::writerGone(const UString& content)
{
    UString value;
    ProcessIdentity writer;
    if (!valueOf(content, "writer", value) ||
        !writer.parse(std::string(value.toMultiByteSafe(kCodePageUTF8))))
        return false;
    return !processIsAlive(writer);
}

ServerStatus::ServerStatus(Environment environment) : m_environment(std::move(environment))
{
}

void ServerStatus::log(const UString& line) const
{
    if (m_environment.log)
        m_environment.log(line);
}

void ServerStatus::refreshServerStatus()
{
    if (m_environment.serviceMode) {
        updateServerStatus();
        return;
    }
    if ((m_environment.hasService && m_environment.hasService()) || isServiceNoticeShown())
        showServiceStatus();
}

bool ServerStatus::isServiceNoticeShown() const
{
    return !m_environment.serviceMode && m_panes != nullptr && m_panes->isServiceNoticeVisible();
}

namespace {

// A key's line of the status file, for a value that is not empty: its line breaks become blanks.
void appendLine(UString& text, const char* key, const UString& value)
{
    if (value.isEmpty())
        return;
    UString line(value);
    line.replaceAll("\r", " ", false);
    line.replaceAll("\n", " ", false);
    text += "\n";
    text += key;
    text += "\t";
    text += line;
}

} // namespace

UString ServerStatus::statusText() const
{
    const char* key = "CHECKING";
    const char* state = "checking";
    if (stopped) {
        key = "STOPPED";
        state = "stopped";
    } else if (listenerRunning) {
        key = "STATUS_RUNNING";
        state = "running";
    } else if (serverStartAttempted == 1) {
        key = "ERROR";
        state = "error";
    }
    UString out("status\t");
    out += text(key);
    out += "\naddress\t";
    out += serverAddress;
    out += "\nport\t";
    out += serverPortText;
    out += "\nstate\t";
    out += state;
    appendLine(out, "error", lastServerError);
    if (listenerRunning)
        appendLine(out, "discovery", m_discoveryNote);
    if (!stopped)
        appendLine(out, "firewall", m_firewallWarning);
    if (m_environment.printingNote && !stopped)
        appendLine(out, "printing", m_environment.printingNote());
    if (!m_environment.writer.empty()) {
        out += "\nwriter\t";
        out += UString(m_environment.writer.c_str());
    }
    return out;
}

void ServerStatus::updateServerStatus()
{
    if (m_environment.serviceMode) {
        const UString current = statusText();
        if (current != lastStatusText)
            writeStatusFile(current);
        return;
    }
    showServiceStatus();
    if (m_panes == nullptr)
        return;
    const auto flag = [this](std::uint32_t mask) {
        return m_environment.testFlag && m_environment.testFlag(mask);
    };
    m_panes->setRelayDisabledNoticeVisible(!flag(PreferencesFlag::proxyEmail) &&
                                           !flag(PreferencesFlag::proxyCloud));
    m_panes->setReceivingDisabledNoticeVisible(!flag(PreferencesFlag::allowClipReceive));
    m_panes->setManualAddress(m_environment.lastManualAddress ? m_environment.lastManualAddress()
                                                              : UString());
}

void ServerStatus::checkDiscovery()
{
    m_discoveryNote = m_environment.discoveryNote ? m_environment.discoveryNote() : UString();
    if (!m_discoveryNote.isEmpty())
        log(m_discoveryNote);
}

void ServerStatus::noteFirewallWarning(const UString& warning)
{
    m_firewallWarning = warning;
    m_firewallWarning.replaceAll("\r\n", " ", false);
    if (m_environment.serviceMode)
        updateServerStatus();
}

void ServerStatus::noteStopped()
{
    if (!m_environment.serviceMode)
        return;
    stopped = true;
    listenerRunning = false;
    serverAddress.clear();
    serverPortText.clear();
    lastServerError.clear();
    updateServerStatus();
}

bool ServerStatus::getStatusFilePath(UString& out) const
{
    UString folder;
    if (!m_environment.serviceDataFolder || !m_environment.serviceDataFolder(folder))
        return false;
    out = folder;
    if (!out.endsWith("/"))
        out += "/";
    out += "status.txt";
    return true;
}

bool ServerStatus::readStatusFile(UString& out)
{
    UString path;
    if (!getStatusFilePath(path))
        return false;
    const double time = fileModificationTime(path);
    if (time == statusFileTime)
        return false;
    statusFileTime = time;
    DataBuffer buffer;
    if (!buffer.loadFromFile(path)) {
        // A file this user may not read (not in the service's group) counts as missing; saying
        // so once is enough, the idle task asks again every pass.
        if (time != 0 && !m_unreadableLogged) {
            m_unreadableLogged = true;
            UString line("Couldn't read the status file ");
            line += path;
            log(line);
        }
        return false;
    }
    m_unreadableLogged = false;
    out.assignFromBuffer(buffer, 0, buffer.length(), 0);
    return true;
}

void ServerStatus::writeStatusFile(const UString& content)
{
    lastStatusText = content;
    // UTF-8 whatever the language, without a byte-order mark: the readers (the desktop, scripts)
    // take the bytes as they are.
    std::int64_t length = 0;
    const char* utf8 = content.toMultiByteSafe(kCodePageUTF8, &length);
    const std::string bytes(utf8, static_cast<std::size_t>(length));
    // While the program runs the file describes it to the desktop instances, which read it
    // whole or not at all either way; waiting for the disk would hold up the start (the file is
    // written before and as the server opens) and every change after. The end's "stopped" is
    // synced: it is what the file must still say after the system goes down.
    const fileio::FileSync sync = stopped ? fileio::FileSync::ToDisk : fileio::FileSync::ReadersOnly;
    UString path;
    const bool havePath = getStatusFilePath(path);
    if (havePath && !m_leftoversRemoved) {
        // The service is the file's one writer (a second one is refused), so a temporary file
        // of a replacement found before its first write was left by a run that was killed.
        m_leftoversRemoved = true;
        fileio::removeReplaceLeftovers(fileio::filePathOf(path), {}, [this](const std::string& left) {
            UString line("Removed the temporary file of an interrupted status write: ");
            line += UString(left.c_str());
            log(line);
        });
    }
    if (havePath &&
        !fileio::replaceFileWithBytes(fileio::filePathOf(path), bytes, kStatusFileMode, sync).ok()) {
        UString line("Couldn't write the status file ");
        line += path;
        log(line);
    }
    log(UString("Updating status"));
    UString oneLine(content);
    oneLine.replaceAll("\n", "|", false);
    oneLine.replaceAll("\t", "=", false);
    log(oneLine);
}

void ServerStatus::showStatusFileContent(const UString& content, UString& display, bool& red)
{
    m_panes->hideMessageArea();
    UString state;
    UString line;
    for (std::int64_t n = 0; lineAt(content, n, line); ++n) {
        if (line.isEmpty())
            continue;
        UString key;
        UString value;
        const std::int64_t tab = line.indexOfChar(u'\t', 0, line.length());
        if (tab < 0) {
            key = line;
        } else {
            line.substring(key, 0, tab);
            std::int64_t end = line.indexOfChar(u'\t', tab + 1, line.length());
            if (end < 0)
                end = line.length();
            line.substring(value, tab + 1, end);
        }
        if (key == "status") {
            display = value;
            red = value != text("STATUS_RUNNING");
        } else if (key == "address") {
            m_panes->setAddress(value);
        } else if (key == "port") {
            m_panes->setPort(value);
        } else if (key == "state") {
            state = value;
        } else if (key == "error" && !value.isEmpty()) {
            m_panes->appendMessage(value);
        }
    }
    // The language-neutral state decides the colour when the writer gave it: a service that
    // runs in another language than this desktop still shows grey.
    if (!state.isEmpty())
        red = state != "running";
}

void ServerStatus::showServiceStatus()
{
    if (m_environment.serviceMode || m_panes == nullptr)
        return;
    UString display;
    bool red = false;
    if (m_environment.hasService && m_environment.hasService()) {
        m_panes->setServiceNoticeVisible(true);
        m_panes->setCheckNowVisible(false);
        if (m_environment.isServiceRunning && m_environment.isServiceRunning()) {
            m_panes->setServerButtonCaption(text("STOP"));
            if (statusFileTime == 0)
                display = text("STARTED");
            UString content;
            if (readStatusFile(content)) {
                m_lastContent = content;
                showStatusFileContent(content, display, red);
            }
            // A service killed outright leaves its last state behind, "running" too: the file
            // no longer changes, so its writer is asked for at every look.
            if (writerGone(m_lastContent)) {
                display = text("STOPPED");
                red = true;
                m_panes->setAddress(UString());
                m_panes->setPort(UString());
            }
        } else {
            m_panes->setServerButtonCaption(text("START"));
            display = text("STOPPED");
            red = true;
            m_panes->setAddress(UString());
            m_panes->setPort(UString());
            statusFileTime = 0;
            m_lastContent.clear();
        }
    } else {
        m_panes->setServiceNoticeVisible(false);
        m_panes->setCheckNowVisible(true);
        if (listenerRunning) {
            m_panes->setServerButtonCaption(text("STOP"));
            display = text(m_panes->isProgressPanelVisible() ? "PREPARING" : "STATUS_RUNNING");
        } else {
            m_panes->setServerButtonCaption(text("START"));
            display = text(serverStartFailed == 1 ? "ERROR" : "STOPPED");
            red = true;
        }
    }
    if (!display.isEmpty())
        m_panes->setStatus(display, red);
    m_panes->paintNow();
}

} // namespace pelrano
