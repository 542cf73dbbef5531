#pragma once

#include <optional>
#include <string>

#include "core/text/ustring.h"

namespace pelrano {

// What this computer lacks for network discovery: the Avahi service (its systemd unit or its
// program) and the DNS-SD library the program loads.
struct DnssdSetupState {
    bool daemonInstalled = true;
    bool libraryLoads = true;
};

// What a user does on this system to make network discovery work, for the DNS-SD notice's
// "Install" button when no page is set: the text says, in the current language, which of the two
// is missing and the package each comes in with the system's own package manager
// ("DNSSD_INSTALL_HELP" with "DNSSD_MISSING_DAEMON" and "DNSSD_MISSING_LIBRARY"), or, with both
// there, that the service is to be started ("DNSSD_START_HELP"); the commands to run as root go
// apart, one a line, for a field of their own from which they can be copied whole.
//
// `osRelease` is the text of /etc/os-release: its ID and ID_LIKE choose the package manager and
// the package names (Debian and Ubuntu, Fedora and Red Hat, openSUSE, Arch); any other system is
// named Debian's packages, the most common. Main thread (the translation service).
struct DnssdSetupHelp {
    UString text;
    std::string commands;
};
DnssdSetupHelp dnssdSetupHelp(const std::string& osRelease, const DnssdSetupState& state);

// The packages of this system for the service and for the library, and the command that installs
// the missing ones (empty when nothing is missing).
struct DnssdPackages {
    std::string daemon;
    std::string library;
};
DnssdPackages dnssdPackages(const std::string& osRelease);
std::string dnssdInstallCommand(const std::string& osRelease, const DnssdSetupState& state);
inline constexpr const char* kDnssdStartCommand = "systemctl enable --now avahi-daemon";
// The library's file name that the program loads.
inline constexpr const char* kDnssdLibraryFile = "libdns_sd.so.1";

// Whether the Avahi service is installed under `root` ("" for this system): its systemd unit in
// one of systemd's unit folders, or its program in one of the system's program folders.
bool avahiDaemonInstalled(const std::string& root = std::string());

// Where the system describes itself.
inline constexpr const char* kOsReleasePath = "/etc/os-release";
// The system's description at `path`: a few hundred bytes, of which at most the first 64 KiB are
// read; empty when it cannot be read.
std::string readOsRelease(const std::string& path);

// What this system lacks for phones to find the server, asked now (the daemon over the system
// bus); nothing when the library loads and its daemon answers.
std::optional<DnssdSetupState> dnssdMissingNow();
// Why phones cannot find the server and how to mend it, on one line for a log, a status file or a
// terminal: "NOT_ANNOUNCED", then the help's text and its commands ("; " between them).
UString dnssdNotAnnouncedNote(const std::string& osRelease, const DnssdSetupState& state);

} // namespace pelrano
