#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/support/net_helpers.h"
#include "platform/event_loop.h"

namespace pelrano::test {

// The two sides of net/data/avahi_announce.sh, which starts a private avahi-daemon in a network
// namespace of its own and runs a test program's helper case inside it.

// The control folder the script hands its helper case (PELRANO_AVAHI_HELPER_DIR); empty when
// the case runs outside the script, which then skips it.
std::string announcementControlFolder();

// The helper side, once its listener listens announced on `port`: writes the port, runs the
// loop until the script asks for the close, closes the listener through `close`, reports that,
// and runs the loop until told to exit; then prints the logger's lines for the script's log.
// Each wait gives up after 30 s; a first wait that did not end fails the test.
void serveAnnouncedUntilAsked(EventLoop& loop, const std::string& control, std::int32_t port,
                              const std::function<void()>& close, const RecordingLogger& logger);

// Runs the script with `arguments` (the test program, its helper case and what avahi-browse
// must show) and answers its exit status: 0 passed, 77 cannot run here (no root or no
// avahi-daemon), else failed. -1 when it could not be started or did not exit.
int runAnnouncementScript(const std::vector<std::string>& arguments);

} // namespace pelrano::test
