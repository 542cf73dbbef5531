#include "settings/accounts/account_helper.h"

#include <unistd.h>

#include <array>
#include <cstring>

#include "core/system/run_command.h"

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
