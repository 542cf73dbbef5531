#include "settings/accounts/account_helper.h"

#include <unistd.h>

#include <array>
#include <cstring>

#include "core/system/run_command.h"
#include "settings/accounts/pam_check.h"

namespace pelrano {

std::string accountHelperBesideProgram()
{
    std::array<char, 4096> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    std::string program(path.data(), static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    if (slash == std::string::npos)
        return {};
    return program.substr(0, slash + 1) + kAccountHelperName;
}

std::string accountAnswerReason(AccountAnswer answer)
{
    const std::string helper = kAccountHelperName;
    switch (answer) {
    case AccountAnswer::Accepted:
    case AccountAnswer::Refused:
        return {};
    case AccountAnswer::BadRequest:
        return helper + " could not read the request";
    case AccountAnswer::NoService:
        return helper + " cannot start the PAM service \"pelrano\" (run: sudo pelrano --install-service)";
    case AccountAnswer::NotAllowed:
        return "this user may check only its own account (the administrator allows more in " +
               std::string(kAccountCheckersFile) + ")";
    case AccountAnswer::SystemAccount:
        return "root and system accounts may not print";
    case AccountAnswer::Paced:
        return "too many failed checks of late, try again in a minute";
    case AccountAnswer::NoRight:
        return helper + " lacks its right to check other accounts (run: sudo pelrano --install-service)";
    case AccountAnswer::NoPaceState:
        return helper + " cannot keep its pace in " + kAccountPaceFolder +
               " (run: sudo pelrano --install-service)";
    }
    return helper + " gave no answer";
}

std::string HelperOutcome::reason() const
{
    return failure.empty() ? accountAnswerReason(answer) : failure;
}

HelperOutcome runAccountHelper(const std::string& helperPath, const AccountRequest& request,
                               std::chrono::milliseconds timeout)
{
    HelperOutcome outcome;
    if (helperPath.empty()) {
        outcome.failure = std::string("cannot find ") + kAccountHelperName;
        return outcome;
    }
    std::string bytes = encodeAccountRequest(request);
    CommandOptions options;
    options.input = bytes;
    options.joinErrors = false;
    const CommandResult result = runCommand({helperPath}, timeout, options);
    wipeString(bytes);
    if (result.spawnError != 0)
        outcome.failure =
            std::string("cannot run ") + kAccountHelperName + ": " + std::strerror(result.spawnError);
    else if (result.timedOut)
        outcome.failure = std::string(kAccountHelperName) + " did not answer in time";
    else if (!parseAccountAnswer(result.output, outcome.answer))
        outcome.failure = std::string(kAccountHelperName) + " gave no answer";
    return outcome;
}

} // namespace pelrano
