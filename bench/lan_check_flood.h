#pragma once

// The check flood of the LAN shares benchmark: one device of the LAN's IPv6 /64 floods the
// printer authorisation with fresh user names from fresh addresses while the directory takes
// seconds to answer each check, and a new device of another network prints meanwhile.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/service_run.h"

namespace pelrano::bench {

namespace checkflood {

constexpr const char* kCheckUser = "anna";
constexpr const char* kCheckPassword = "pw-anna";
constexpr const char* kBindFormat = "uid=<USER>,dc=bench";
constexpr const char* kDirectoryDelay = "3";
constexpr int kFloodConversations = 300;
// Room for the flood's conversations at once, all of one network, and the innocents'.
constexpr const char* kFloodLimits = "connections 1024\nconnections-per-network 600\n";

// The port the directory wrote once it listens; 0 when it did not within ten seconds.
inline std::uint16_t directoryPort(const std::string& portFile, e2e::Process& directory)
{
    if (!e2e::waitFor([&] { return std::filesystem::exists(portFile) || !directory.running(); },
                      std::chrono::seconds(10)))
        return 0;
    std::ifstream in(portFile);
    int port = 0;
    in >> port;
    return static_cast<std::uint16_t>(port);
}

// The number after `key` in the peers' line; -1 when it is not there.
inline double numberAfter(const std::string& line, const std::string& key)
{
    const std::size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + key.size());
}

} // namespace checkflood

struct CheckFlood {
    // Whether the flood ran (the directory and the service started, the peers answered).
    bool ran = false;
    // The new device's longest try, from its connection to its answer, in seconds.
    double worstSeconds = -1;
    // Whether every try of the new device got in.
    bool allIn = false;
};

// Starts a directory on loopback that answers each bind 3 s after it came (slow_ldap.py) and the
// service (pelrano -s, with the private CUPS of the run) checking the users of `secureQueue`, a
// printer that needs authorisation, against it. 300 conversations of the /64 `lan` ("2001:db8:1:2")
// print there again and again for `seconds`, each time from a fresh address with a fresh user
// name and a wrong password, while a new device of the user's from the LAN's IPv4 (a new address
// and run id each time) prints with her right password once a second after the first 5 s. Prints
// one line, "lan shares, check flood (...): ...", with the new device's tries and its worst answer
// time (the goal: each try in within its 20 s wait in the line of checks). Run it inside the
// bench's network namespace, whose loopback holds an address of `lan` with the /64 routed to it
// (lan_shares_bench's enterLan), with room for 1,024 descriptors besides the service's.
inline CheckFlood runLanCheckFlood(const std::string& lan, const std::string& secureQueue, double seconds)
{
    CheckFlood result;
    BenchSandbox box;
    const std::string portFile = box.root() + "/directory-port";
    std::string bindName = checkflood::kBindFormat;
    bindName.replace(bindName.find("<USER>"), 6, checkflood::kCheckUser);
    e2e::Process directory({"python3", std::string(PELRANO_BENCH_DIR) + "/slow_ldap.py", "--port-file",
                            portFile, "--bind-name", bindName, "--password", checkflood::kCheckPassword,
                            "--delay", checkflood::kDirectoryDelay},
                           box.env(), box.root() + "/directory");
    const std::uint16_t ldapPort = checkflood::directoryPort(portFile, directory);
    if (ldapPort == 0) {
        std::cout << "lan shares, check flood: the directory did not start: " << directory.err() << std::endl;
        return result;
    }
    ServiceRun service([&](Preferences& settings, const std::string& folder) {
        std::filesystem::create_directories(folder);
        std::ofstream(std::filesystem::path(folder) / ServerLimits::kFileName) << checkflood::kFloodLimits;
        settings.authorisationType = Preferences::kAuthoriseLDAP;
        settings.ldapServer.setAddress(UString("127.0.0.1"));
        settings.ldapServer.setPort(ldapPort);
        settings.ldapServer.setRealm(UString(checkflood::kBindFormat));
        settings.ldapServer.setKind(27);
        settings.getPrinterSettings(secureQueue.c_str())->setFlag(PrinterSettings::kNeedsAuthentication, 1);
    });
    if (!service.started())
        return result;
    const std::string command =
        "python3 '" + std::string(PELRANO_BENCH_DIR) + "/lan_check_flood_client.py' --constants '" +
        PELRANO_ENVELOPE_CONSTANTS + "' --port " + std::to_string(service.port()) + " --lan " + lan +
        " --secure " + secureQueue + " --user " + checkflood::kCheckUser + " --password " +
        checkflood::kCheckPassword + " --threads " + std::to_string(checkflood::kFloodConversations) +
        " --limit " + std::to_string(static_cast<int>(seconds));
    const std::string loadBefore = loadAverage();
    std::string out = cupslab::run(command);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    std::cout << "lan shares, check flood (" << checkflood::kFloodConversations
              << " conversations of one /64, a fresh address and user name each print, a directory answering "
                 "each bind after "
              << checkflood::kDirectoryDelay << " s): " << out << "; load " << loadBefore << " at the start, "
              << loadAverage() << " at the end; peak resident " << peakResidentMiB(service.pid()) << " MiB"
              << std::endl;
    result.ran = out.find("new IPv4 device") != std::string::npos;
    result.worstSeconds = checkflood::numberAfter(out, "tries in, worst ");
    int in = 0;
    int tries = 0;
    const std::size_t device = out.find("new IPv4 device ");
    result.allIn = device != std::string::npos &&
                   std::sscanf(out.c_str() + device, "new IPv4 device %d of %d", &in, &tries) == 2 &&
                   in > 0 && in == tries;
    return result;
}

} // namespace pelrano::bench
