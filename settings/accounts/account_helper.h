#pragma once

#include <chrono>
#include <string>

#include "settings/accounts/account_request.h"

namespace pelrano {

// The account helper's file name; it is installed beside the program.
inline constexpr const char* kAccountHelperName = "pelrano-auth";

// The helper beside the running program (the folder of /proc/self/exe); empty when that cannot
// be read.
std::string accountHelperBesideProgram();

// What one run of the helper gave.
struct HelperOutcome {
    // The helper's answer; Refused when there was none.
    AccountAnswer answer = AccountAnswer::Refused;
    // Empty when the helper answered; else why not (could not start, timed out, no answer).
    std::string failure;
    // The failure, else the reason of the helper's answer (accountAnswerReason).
    std::string reason() const;
};

// Why the helper refused, in a few words for the log and the printers page; empty for Accepted
// and for Refused (a wrong password, or an unknown, locked or expired account says nothing more).
std::string accountAnswerReason(AccountAnswer answer);

// Starts the helper (posix_spawn, an argument vector, no shell), hands it the request on its
// standard input and waits at most `timeout` for its answer (the server limit
// "account-check-seconds"); a helper still running then is killed. The encoded request is wiped
// once written. Blocking: callers run it on a worker thread.
HelperOutcome runAccountHelper(const std::string& helperPath, const AccountRequest& request,
                               std::chrono::milliseconds timeout);

} // namespace pelrano
