#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/test_files.h"

namespace pelrano::test {

// A private D-Bus system bus (dbus-daemon from its own configuration in a temporary folder, as
// the CUPS fixture runs one) with the scripted firewalld of tests/platform/data/firewalld_peer.py
// on it. Both are stopped by their process ids when the object goes.
class PrivateFirewalld {
public:
    // Starts the bus and the peer with those arguments; waits until the peer owns its name.
    explicit PrivateFirewalld(const std::vector<std::string>& peerArguments);
    ~PrivateFirewalld();
    PrivateFirewalld(const PrivateFirewalld&) = delete;
    PrivateFirewalld& operator=(const PrivateFirewalld&) = delete;

    // Empty when the bus and the peer run; else what went wrong.
    const std::string& failure() const { return m_failure; }
    // The bus's address, for DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& address() const { return m_address; }
    // The calls the peer answered, one line each.
    std::string calls() const;

private:
    pid_t spawn(const std::vector<std::string>& argv, const std::string& output);

    TempFolder m_folder;
    std::string m_address;
    std::string m_failure;
    std::vector<pid_t> m_pids;
};

} // namespace pelrano::test
