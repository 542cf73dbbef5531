#include "core/system/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/bytes/unique_fd.h"
#include "core/errors/system_result.h"

extern char** environ;

namespace pelrano {

namespace {

// A pipe whose ends close with their owners.
struct CommandPipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
    SystemResult open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return SystemResult::lastError();
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
        return SystemResult::success();
    }
};

// How often a run with a stop flag looks at it.
constexpr std::chrono::milliseconds kStopCheck{50};

bool stopAsked(const CommandOptions& options)
{
    return options.stop != nullptr && options.stop->load();
}

bool doneSaid(const CommandOptions& options)
{
    return options.done != nullptr && options.done->load();
}

// The first descriptor the program keeps no copy of: 3 and the passed ones below it.
int firstClosedFd(const CommandOptions& options)
{
    return 3 + static_cast<int>(options.passFds.size());
}

// Copies of the passed descriptors above every number they go to, so that no copy into place
// (3, 4, ...) overwrites one still to be copied. Closed with the run.
SystemResult liftPassedFds(const CommandOptions& options, std::vector<UniqueFd>& lifted)
{
    for (const int fd : options.passFds) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, firstClosedFd(options));
        if (copy < 0)
            return SystemResult::lastError();
        lifted.emplace_back(copy);
    }
    return SystemResult::success();
}

// Sets the published process id (none when options.running is not given).
void publish(const CommandOptions& options, pid_t pid)
{
    if (options.running == nullptr)
        return;
    const std::lock_guard lock(options.running->mutex);
    options.running->pid = pid;
}

// waitpid(WNOHANG) that takes the published id back before the program is reaped: a thread
// that holds the id never sees it pass to another process.
pid_t reapIfEnded(const CommandOptions& options, pid_t child, int& status)
{
    if (options.running == nullptr)
        return ::waitpid(child, &status, WNOHANG);
    const std::lock_guard lock(options.running->mutex);
    const pid_t reaped = ::waitpid(child, &status, WNOHANG);
    if (reaped != 0)
        options.running->pid = 0;
    return reaped;
}

void killAndReap(const CommandOptions& options, pid_t child)
{
    int status = 0;
    publish(options, 0);
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads what the program wrote to its output, kept within maxOutput. False once every holder of
// the output has closed it (or it failed); true when there may be more (nothing now included).
bool readOutput(int output, std::string& text, std::size_t maxOutput)
{
    char buffer[4096];
    const ssize_t n = ::read(output, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    const std::size_t room = maxOutput - std::min(maxOutput, text.size());
    text.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    return true;
}

// The longest wait, after the kill, for the killed program's own processes to end.
constexpr std::chrono::seconds kKilledOutputGrace{10};

// Kills the program and waits until every process that holds its output has ended too: the
// processes a sandbox started end only just after the sandbox, when the kernel takes down their
// namespace, and until then they may still write into the folders the caller removes next. A
// process that escaped the kill and keeps the output open is waited for at most
// kKilledOutputGrace. What they write meanwhile is kept within maxOutput.
void killAndAwaitOutputEnd(const CommandOptions& options, pid_t child, int output, std::string& text,
                           std::size_t maxOutput)
{
    killAndReap(options, child);
    const auto limit = std::chrono::steady_clock::now() + kKilledOutputGrace;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        pollfd watch{output, POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !readOutput(output, text, maxOutput))
            return; // every holder of the output has ended, or the grace is over
    }
}

} // namespace

ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size)
{
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = ::write(fd, data, size);
    const int writeError = errno;
    if (n < 0 && writeError == EPIPE && !alreadyPending) {
        const timespec noWait{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return n;
}

CommandResult runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const CommandOptions& options)
{
    CommandResult result;
    if (argv.empty()) {
        result.spawnError = EINVAL;
        return result;
    }
    CommandPipe output;
    CommandPipe input;
    if (const SystemResult opened = output.open(); !opened.ok()) {
        result.spawnError = opened.error();
        return result;
    }
    if (!options.input.empty()) {
        if (const SystemResult opened = input.open(); !opened.ok()) {
            result.spawnError = opened.error();
            return result;
        }
        // The program's end of the pipe stays blocking; ours must not stall the time-out.
        ::fcntl(input.writeEnd.get(), F_SETFL, O_NONBLOCK);
    }
    std::vector<UniqueFd> lifted;
    if (const SystemResult lifting = liftPassedFds(options, lifted); !lifting.ok()) {
        result.spawnError = lifting.error();
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input.empty())
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, input.readEnd.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, output.writeEnd.get(), 1);
    if (options.joinErrors)
        posix_spawn_file_actions_adddup2(&actions, output.writeEnd.get(), 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (std::size_t i = 0; i < lifted.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, lifted[i].get(), 3 + static_cast<int>(i));
    // A descriptor some library opened without close-on-exec reaches no program.
    posix_spawn_file_actions_addclosefrom_np(&actions, firstClosedFd(options));
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    int error = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its copies: our read end sees the end when it finishes, and it sees the end
    // of its input when we close ours.
    output.writeEnd.reset();
    input.readEnd.reset();
    lifted.clear();
    if (error != 0) {
        result.spawnError = error;
        return result;
    }
    publish(options, child);

    std::size_t written = 0;
    if (options.input.empty())
        input.writeEnd.reset();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        if (stopAsked(options)) {
            result.stopped = true;
            break;
        }
        if (doneSaid(options)) {
            result.finished = true;
            break;
        }
        if (options.stop != nullptr || options.done != nullptr)
            left = std::min(left, kStopCheck);
        std::array<pollfd, 2> watch{pollfd{output.readEnd.get(), POLLIN, 0},
                                    pollfd{input.writeEnd.get(), POLLOUT, 0}};
        const nfds_t count = input.writeEnd.get() >= 0 ? 2 : 1;
        int ready = ::poll(watch.data(), count, static_cast<int>(left.count()));
        if (ready <= 0)
            continue;
        if (count == 2 && watch[1].revents != 0) {
            const ssize_t n = writeWithoutSigpipe(input.writeEnd.get(), options.input.data() + written,
                                                  options.input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // A program that closed its input (EPIPE) ends the input as well.
            if (written == options.input.size() || (n < 0 && errno != EAGAIN && errno != EINTR))
                input.writeEnd.reset();
        }
        if (watch[0].revents == 0)
            continue;
        if (!readOutput(output.readEnd.get(), result.output, options.maxOutput))
            break; // every writer closed: the program has ended (or closed its output)
    }
    input.writeEnd.reset();

    int status = 0;
    if (result.timedOut || result.stopped || result.finished) {
        killAndAwaitOutputEnd(options, child, output.readEnd.get(), result.output, options.maxOutput);
        return result;
    }
    // The output closed; the program may still be finishing, within what is left of the time.
    while (reapIfEnded(options, child, status) == 0) {
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (late || stopAsked(options) || doneSaid(options)) {
            result.timedOut = late;
            result.stopped = !late && stopAsked(options);
            result.finished = !late && !result.stopped;
            killAndReap(options, child);
            return result;
        }
        ::usleep(5000);
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}

} // namespace pelrano
