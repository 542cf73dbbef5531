#pragma once

#include <cstdint>
#include <vector>

#include "core/text/ustring.h"

namespace pelrano {

// A printer as the start-up status line names it.
struct StartupPrinter {
    UString name;
    bool canFax = false;
};

// What the start-up status line reads of the running program at one step.
struct StartupStatusInputs {
    std::vector<StartupPrinter> printers;
    // The settings' flag word (PreferencesFlag).
    std::uint32_t flags = 0;
    UString sharedFolder;
    // The server's listening address ("192.168.1.5:8080"); empty while it does not listen.
    UString listeningAddress;
};

// One step of the start-up status line, t seconds after it began.
struct StartupStatusStep {
    UString text;
    // 0 to 1: the progress bar's filled part.
    double fraction = 0;
    // The last step: the text is empty (the line hides) and the sequence ends.
    bool finished = false;
};

// The line's text and fraction by t alone (each window holds its lower bound, not its upper):
// "START_STARTING" below 1.0 s; the network to 2.5 s ("START_NETWORK_LISTENING" and the address
// from 1.5 s while the server listens); the printers to 5.0 s, printer i named from
// 3.0 + 2i/n s; the fax printers to 6.5 s (the last fax printer at or after position
// (t - 5.5) x n); file sharing to 7.1 s; remote printing to 8.2 s; clipboard sharing to 9.0 s;
// then the window's hiding. The fraction is t x 0.1 within 0 to 1, 0.55 in the fax window; the
// first step past 11 s finishes. Texts are translations, "^0" replaced by the name or folder.
StartupStatusStep startupStatusStep(double t, const StartupStatusInputs& inputs);

} // namespace pelrano
