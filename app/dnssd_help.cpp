/*
 * Turns the text of os-release and the setup state into advice for the user. The ID fields pick a
 * row with the install command and package names, and the translated help is filled in from it, in
 * several lines or in one. An empty install command means that both parts are there, which
 * switches text and commands to starting the service. The functions that probe the system supply
 * the inputs.
 */
#include "app/dnssd_help.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/text/app_language.h"
#include "net/sockets/dnssd_binding.h"

namespace pelrano {

namespace {

// The value of `NAME=value` in os-release's shell-like lines, quotes taken off; empty when absent.
std::string releaseField(const std::string& osRelease, const std::string& name)
{
    std::istringstream lines(osRelease);
    std::string line;
    while (std::getline(lines, line)) {
        // The name must start the line and be followed by "=": a search for ID thus passes over
        // both VERSION_ID= and ID_LIKE=.
        if (line.rfind(name + "=", 0) != 0)
            continue;
        std::string value = line.substr(name.size() + 1);
        // Quotes go only as a matching pair; the size check keeps a lone quote character from
        // counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

// Compares whole blank-separated words, so "opensuse-leap" does not match "opensuse"; such a
// system is recognised through its ID_LIKE words instead.
bool namesSystem(const std::string& ids, const char* id)
{
    std::istringstream words(ids);
    std::string word;
    while (words >> word) {
        if (word == id)
            return true;
    }
    return false;
}

struct PackageManager {
    const char* install;
    const char* daemon;
    const char* library;
};

PackageManager packageManagerOf(const std::string& osRelease)
{
    // ID and ID_LIKE are searched as one list, so a derived system gets the row of its parent. The
    // tests below run in order and the first match wins.
    const std::string ids = releaseField(osRelease, "ID") + " " + releaseField(osRelease, "ID_LIKE");
    if (namesSystem(ids, "fedora") || namesSystem(ids, "rhel") || namesSystem(ids, "centos"))
        return {"dnf install", "avahi", "avahi-compat-libdns_sd"};
    if (namesSystem(ids, "suse") || namesSystem(ids, "opensuse"))
        return {"zypper install", "avahi", "libdns_sd"};
    if (namesSystem(ids, "arch"))
        return {"pacman -S", "avahi", "avahi"};
    return {"apt install", "avahi-daemon", "libavahi-compat-libdnssd1"};
}

// Fills ^0 first and ^1 second, so a "^1" inside `first` would be replaced too. A text without ^1
// is unaffected by the empty default.
UString withParameters(const char* key, const std::string& first, const std::string& second = std::string())
{
    UString text = AppLanguage::lookup(key);
    text.replaceAll("^0", UString(first.c_str()), false);
    text.replaceAll("^1", UString(second.c_str()), false);
    return text;
}

} // namespace

DnssdPackages dnssdPackages(const std::string& osRelease)
{
    const PackageManager manager = packageManagerOf(osRelease);
    return {manager.daemon, manager.library};
}

std::string dnssdInstallCommand(const std::string& osRelease, const DnssdSetupState& state)
{
    const PackageManager manager = packageManagerOf(osRelease);
    std::string packages;
    if (!state.daemonInstalled)
        packages = manager.daemon;
    // Where one package holds both parts it is named once: on Arch with both missing, `packages`
    // is already "avahi" and equals the library's package, giving "pacman -S avahi". On Debian the
    // two names differ and are joined by a blank.
    if (!state.libraryLoads && packages != manager.library)
        packages += (packages.empty() ? "" : " ") + std::string(manager.library);
    if (packages.empty())
        return {};
    return std::string(manager.install) + " " + packages;
}

namespace {

// The help's text, its parts of what is missing one a line, or, for one line of a log or a
// terminal, joined by "; " and ended as the language ends a sentence ("." or, in the languages
// that write it, "。"): the text goes on with the next sentence after it.
UString setupHelpText(const std::string& osRelease, const DnssdSetupState& state, bool oneLine)
{
    if (dnssdInstallCommand(osRelease, state).empty())
        return AppLanguage::lookup("DNSSD_START_HELP");
    const DnssdPackages packages = dnssdPackages(osRelease);
    UString missing;
    if (!state.daemonInstalled)
        missing = withParameters("DNSSD_MISSING_DAEMON", packages.daemon);
    if (!state.libraryLoads) {
        if (!missing.isEmpty())
            missing += oneLine ? "; " : "\n";
        missing += withParameters("DNSSD_MISSING_LIBRARY", kDnssdLibraryFile, packages.library);
    }
    UString text = AppLanguage::lookup("DNSSD_INSTALL_HELP");
    // The full stop is chosen by looking for "。" in the translated help itself, so no list of
    // languages is needed. It has to be added before ^0 is replaced, while `missing` is still a
    // separate text.
    if (oneLine)
        missing += UString(text.indexOfChar(u'\u3002', 0, text.length()) >= 0 ? u"\u3002" : u".");
    text.replaceAll("^0", missing, false);
    return text;
}

} // namespace

DnssdSetupHelp dnssdSetupHelp(const std::string& osRelease, const DnssdSetupState& state)
{
    DnssdSetupHelp help;
    help.text = setupHelpText(osRelease, state, false);
    const std::string install = dnssdInstallCommand(osRelease, state);
    // The start command is always included, after the install line if there is one, since the
    // service can only be enabled once its package is there.
    help.commands = install.empty() ? std::string(kDnssdStartCommand) : install + "\n" + kDnssdStartCommand;
    return help;
}

bool avahiDaemonInstalled(const std::string& root)
{
    static const char* const kPlaces[] = {
        "/etc/systemd/system/avahi-daemon.service",
        "/usr/lib/systemd/system/avahi-daemon.service",
        "/lib/systemd/system/avahi-daemon.service",
        "/usr/sbin/avahi-daemon",
        "/sbin/avahi-daemon",
        "/usr/bin/avahi-daemon",
    };
    for (const char* place : kPlaces) {
        // With the error_code overload a path that cannot be examined counts as absent instead of
        // throwing.
        std::error_code error;
        if (std::filesystem::exists(root + place, error))
            return true;
    }
    return false;
}

std::string readOsRelease(const std::string& path)
{
    constexpr std::size_t kOsReleaseBudget = 64 * 1024;
    std::string osRelease(kOsReleaseBudget, '\0');
    std::ifstream file(path, std::ios::binary);
    file.read(osRelease.data(), static_cast<std::streamsize>(osRelease.size()));
    // A file shorter than the buffer makes read() set the stream's fail state, so success is
    // judged by gcount() alone. It cuts the zero-filled rest off, and it is 0 when the file did
    // not open, which leaves an empty string.
    osRelease.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return osRelease;
}

std::optional<DnssdSetupState> dnssdMissingNow()
{
    DnssdSetupState state;
    state.libraryLoads = loadDnssd();
    // The daemon is asked only once the library has loaded. If it is installed but silent, the
    // returned state has both flags true, which yields the advice to start the service.
    if (state.libraryLoads && dnssdDaemonAnswers())
        return std::nullopt;
    state.daemonInstalled = avahiDaemonInstalled();
    return state;
}

UString dnssdNotAnnouncedNote(const std::string& osRelease, const DnssdSetupState& state)
{
    const DnssdSetupHelp help = dnssdSetupHelp(osRelease, state);
    UString note = AppLanguage::lookup("NOT_ANNOUNCED");
    note += " ";
    // The text's line breaks (CR LF as the tables hold them) become single blanks.
    UString text = setupHelpText(osRelease, state, true);
    // CR LF must go first; replacing the single characters first would leave two blanks for each
    // line break.
    text.replaceAll("\r\n", " ", false);
    text.replaceAll("\n", " ", false);
    text.replaceAll("\r", " ", false);
    note += text;
    std::string commands = help.commands;
    // Stepping by 2 continues behind the inserted "; ". Two command lines "A\nB" become "A; B".
    for (std::size_t at = 0; (at = commands.find('\n', at)) != std::string::npos; at += 2)
        commands.replace(at, 1, "; ");
    note += " ";
    note += UString(commands.c_str());
    return note;
}

} // namespace pelrano
