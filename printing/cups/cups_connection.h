#pragma once

#include <cups/cups.h>

#include "core/text/ustring.h"

namespace pelrano {

// What CupsSpooler's sources share of libcups.

// The connection to the server that the calls of this thread share, kept from call to call and
// opened again when the server closed it (null when the server cannot be connected to). Its
// waits are bounded as CupsSpooler says.
http_t* cupsThreadConnection();

// A connection of its own to the server, for a request that may have to authenticate (a cancel
// the policy may refuse): libcups keeps the credentials it sent on the connection, and every
// later request on it would go as their user. The caller closes it (httpClose). Null when the
// server cannot be connected to within `millis`.
http_t* cupsOwnConnection(int millis);

// A refusal the server wrote before the connection failed (cupsd answers a request larger than it
// takes with 413 and closes while the document is still being written): an HTTP answer other
// than success, or an IPP one whose status is a failure.
struct CupsRefusal {
    bool refused = false;
    // The server's reason; whether it says the server cannot take the job for now.
    UString reason;
    bool unreachable = false;
};
// Reads what the failed connection holds (a bounded amount, waiting a moment for it).
CupsRefusal cupsAnswerLeftOnFailure(http_t* http);

// The job attribute a hand-over's job carries from its creation on: its document name, a mark that
// names no one (every local user may read it), so that a job whose document never arrived whole
// can be found; a job counts as the hand-over's only with the owner its document's jobs go as.
inline constexpr const char* kHandOverAttribute = "pelrano-hand-over";
// Releases the held job as `user` on the thread's kept connection (dropped at its next use should
// libcups have authenticated on it); the status of the answer (IPP_STATUS_ERROR_SERVICE_UNAVAILABLE
// when none came).
ipp_status_t cupsReleaseJob(int jobId, const char* user);

} // namespace pelrano
