#include "core/system/process_identity.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace pelrano {

namespace {

// The whole text as a decimal number without sign; false for anything else.
bool readDecimal(const std::string& text, std::uint64_t& out)
{
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc() && at == end;
}

// What /proc/<pid>/stat tells of the process: its state letter and start time; false when the
// file cannot be read.
bool readProcessStat(pid_t pid, char& state, std::uint64_t& startTicks)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return false;
    // The command name, in parentheses, may hold blanks and parentheses: the fields go on after
    // the last ')'. The state is field 3, the start time field 22.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int n = 3; n <= 22 && fields >> field; ++n) {
        if (n == 3)
            state = field.empty() ? '?' : field[0];
        if (n == 22) {
            return readDecimal(field, startTicks);
        }
    }
    return false;
}

} // namespace

std::string ProcessIdentity::text() const
{
    return std::to_string(pid) + " " + std::to_string(startTicks);
}

bool ProcessIdentity::parse(const std::string& text)
{
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return false;
    std::uint64_t id = 0;
    std::uint64_t ticks = 0;
    if (!readDecimal(text.substr(0, blank), id) || !readDecimal(text.substr(blank + 1), ticks) || id == 0 ||
        id > 0x7FFFFFFF)
        return false;
    pid = static_cast<pid_t>(id);
    startTicks = ticks;
    return true;
}

ProcessIdentity ownProcessIdentity()
{
    return processIdentityOf(::getpid());
}

ProcessIdentity processIdentityOf(pid_t pid)
{
    ProcessIdentity identity;
    identity.pid = pid;
    char state = '?';
    if (!readProcessStat(pid, state, identity.startTicks))
        identity.startTicks = 0;
    return identity;
}

bool processIsAlive(const ProcessIdentity& process)
{
    if (process.pid <= 0)
        return false;
    char state = '?';
    std::uint64_t startTicks = 0;
    if (!readProcessStat(process.pid, state, startTicks))
        return false;
    return startTicks == process.startTicks && state != 'Z' && state != 'X';
}

} // namespace pelrano
