#pragma once

// An app that finds the service as it starts: it connects the moment the port takes a
// connection, reads the hello and asks for the printer list at once, as the apps do. The
// start-up benchmark times it; the end-to-end tests check what it is answered.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "server/wire/printer_list_envelopes.h"

namespace pelrano::testing {

struct AppAtStart {
    using Clock = std::chrono::steady_clock;
    // Seconds from the start until the first byte of the hello, and until the whole printer
    // list; -1 for what did not come.
    double hello = -1;
    double printerList = -1;
    // The printers the list named.
    std::vector<PrinterTransfer> printers;
};

// A connection to the loopback port as soon as it takes one (tried every 200 us from `start`
// on, while `running` answers true and a minute has not passed); -1 when none came.
int connectOnceListening(AppAtStart::Clock::time_point start, std::uint16_t port,
                         const std::function<bool()>& running);

// Connects as connectOnceListening does, then holds the conversation above.
AppAtStart appAtStart(AppAtStart::Clock::time_point start, std::uint16_t port,
                      const std::function<bool()>& running);

} // namespace pelrano::testing
