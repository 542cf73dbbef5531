// pelrano-auth: checks one system account for the print server, so that the network-facing
// service never needs to read the password database itself. Installed setgid "shadow" beside
// the program (as unix_chkpwd is), it reads one request from its standard input (see
// account_request.h), decides whether its caller may have it checked, keeps the pace of the
// caller's failures, asks PAM, writes one answer line and exits. It links libpam, the request's
// small codec and the pace, nothing of the server.

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "settings/accounts/account_request.h"
#include "settings/accounts/pam_check.h"

#if defined(__SANITIZE_ADDRESS__)
// PAM modules keep memory to the end, and a setgid process cannot be inspected for leaks: the
// sanitizers' builds check this program for faults, not for leaks. A failed undefined-behaviour
// check that traps is reported with its stack, as in every sanitized program.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:handle_sigill=1";
}
#endif

namespace {

using namespace pelrano;

// The request: at most one byte more than the longest there can be, so that too long is seen.
std::string readRequest()
{
    std::string bytes(kMaxAccountRequest + 1, '\0');
    std::size_t length = 0;
    while (length < bytes.size()) {
        const ssize_t n = ::read(STDIN_FILENO, bytes.data() + length, bytes.size() - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    // Shrink without a copy that would keep the password elsewhere.
    ::explicit_bzero(bytes.data() + length, bytes.size() - length);
    bytes.resize(length);
    return bytes;
}

HelperCaller realCaller()
{
    HelperCaller caller;
    caller.uid = ::getuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(caller.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        caller.userName = found->pw_name;
    caller.privileged = ::getegid() != ::getgid() || ::geteuid() != ::getuid();
    return caller;
}

} // namespace

int main(int argc, char**)
{
    ::signal(SIGPIPE, SIG_IGN);
    std::string request = readRequest();
    const AccountAnswer answer =
        argc == 1 ? answerAccountRequest(request, realCaller(), HelperSetup{}) : AccountAnswer::BadRequest;
    wipeString(request);
    const std::string line = accountAnswerText(answer);
    const bool written =
        ::write(STDOUT_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return written ? static_cast<int>(answer) : 1;
}
