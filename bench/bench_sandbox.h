#pragma once

// The private home of a service that a bench starts, and the port it is given.

#include <cstdint>
#include <functional>
#include <string>

#include "bench/service_bench.h"
#include "e2e/program_run.h"
#include "settings/preferences.h"

namespace pelrano::bench {

// The sandbox of a service that a bench starts. Its service listens only on the port the bench
// gives it (servicePort), never on the server's first ports, so it takes no part in the
// end-to-end tests' lock on those: a test that holds them all holds it for minutes, and a bench
// must not wait behind it.
class BenchSandbox : public e2e::Sandbox {
public:
    BenchSandbox() : e2e::Sandbox(e2e::Sandbox::Ports::own) {}
};

// A loopback port for the service a bench is about to start, held for it until the bench ends:
// no other reservation of the machine is given it, and no outgoing connection or bind to port 0
// ever is (see test::reserveLoopbackPort). Take one per start.
inline std::uint16_t servicePort()
{
    return static_cast<std::uint16_t>(e2e::freePort());
}

// writeServiceSettings with a new servicePort(): that port, or 0 when the settings could not be
// written.
inline std::uint16_t writeSettingsOnOwnPort(const std::string& stateFolder,
                                            const std::function<void(Preferences&)>& adjust = {})
{
    const std::uint16_t port = servicePort();
    return writeServiceSettings(stateFolder, port, adjust) ? port : 0;
}

} // namespace pelrano::bench
