#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace pelrano::bench {

// A command line run in a child of its own: its wall time, its peak resident memory and whether
// it ended with status 0.
struct ChildRun {
    double seconds = 0;
    double peakMB = 0;
    bool ok = false;
};

inline ChildRun runChild(const std::string& command)
{
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The figure of a "Vm..." line of /proc/self/status, in bytes.
inline double statusBytes(const char* key)
{
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr)
        return 0;
    char line[256];
    double bytes = 0;
    const std::size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            bytes = static_cast<double>(std::strtoll(line + keyLength + 1, nullptr, 10)) * 1024;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

// One timed piece of work in a child of its own, so that its peak memory is its own: the
// seconds it took and, as peakMB, how far its resident size rose above what it held when the
// work began (the input the set-up made stays out of the figure).
// In the child: setUp() makes the input and hands back the work; the peak resident size is reset
// (/proc/self/clear_refs 5), the work runs once, timed, and the child reports over a pipe.
inline ChildRun runWorkInChild(const std::function<std::function<void()>()>& setUp)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::function<void()> work = setUp();
        // What the set-up freed goes back to the system first, so the work's own memory is what
        // its peak shows, not pages the set-up left to reuse.
        malloc_trim(0);
        FILE* reset = std::fopen("/proc/self/clear_refs", "w");
        if (reset != nullptr) {
            std::fputs("5", reset);
            std::fclose(reset);
        }
        const double before = statusBytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        work();
        ChildRun run;
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.peakMB = (statusBytes("VmHWM") - before) / (1024.0 * 1024.0);
        run.ok = true;
        const ssize_t written = write(fds[1], &run, sizeof run);
        _exit(written == static_cast<ssize_t>(sizeof run) ? 0 : 1);
    }
    close(fds[1]);
    ChildRun run;
    if (pid < 0 || read(fds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run))
        run = ChildRun();
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    run.ok = run.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The best time of `runs` children and the lowest of their peaks.
inline ChildRun bestWorkInChild(const std::function<std::function<void()>()>& setUp, int runs)
{
    ChildRun best;
    for (int i = 0; i < runs; ++i) {
        const ChildRun run = runWorkInChild(setUp);
        if (!run.ok)
            return run;
        if (i == 0 || run.seconds < best.seconds)
            best.seconds = run.seconds;
        if (i == 0 || run.peakMB < best.peakMB)
            best.peakMB = run.peakMB;
        best.ok = true;
    }
    return best;
}

} // namespace pelrano::bench
