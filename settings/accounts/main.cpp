// pelrano-auth: checks one system account for the print server, so that the network-facing
// service never needs to read the password database itself. Installed setgid "shadow" beside
// the program (as unix_chkpwd is), it reads one request from its standard input (see
// account_request.h), asks PAM, writes one answer line and exits. It links libpam and the
// request's small codec, nothing of the server.

#include <grp.h>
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
// sanitizers' builds check this program for faults, not for leaks.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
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
    caller.groups.push_back(::getgid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        if (got > 0)
            caller.groups.insert(caller.groups.end(), groups.begin(), groups.begin() + got);
    }
    return caller;
}

long serviceGroupId()
{
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrnam_r(kAccountCheckGroup, &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr)
        return static_cast<long>(found->gr_gid);
    return -1;
}

} // namespace

int main(int argc, char**)
{
    ::signal(SIGPIPE, SIG_IGN);
    std::string request = readRequest();
    const AccountAnswer answer =
        argc == 1 ? answerAccountRequest(request, realCaller(), serviceGroupId()) : AccountAnswer::BadRequest;
    wipeString(request);
    const std::string line = accountAnswerText(answer);
    const bool written =
        ::write(STDOUT_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return written ? static_cast<int>(answer) : 1;
}
