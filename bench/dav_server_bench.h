#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_bench.h"

extern char** environ;

namespace pelrano::bench {

// What the benchmarks against the private nginx of the end-to-end tests share (the target defines
// PELRANO_DAV_SERVER, the path of tests/e2e/dav_server.sh).

inline bool loopbackPortAccepts(int port)
{
    const int fd = connectLoopbackPort(port);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// nginx in a fresh folder under /tmp: the WebDAV folder folder()/w/dav under /dav/ and the web
// pages of folder()/w/site under /site/, both behind Basic labuser/labpass1. Stopped by its PID,
// and the folder removed, when the object goes (nothing is started when nginx is not installed).
class BenchNginx {
public:
    BenchNginx() : m_port(freePort())
    {
        char folder[] = "/tmp/pelrano-nginx-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr || std::system("command -v nginx >/dev/null 2>&1") != 0)
            return;
        m_folder = folder;
        ::chmod(folder, 0755);
        const std::string served = m_folder + "/w";
        const std::string portText = std::to_string(m_port);
        std::vector<char*> args{const_cast<char*>("/bin/bash"),      const_cast<char*>(PELRANO_DAV_SERVER),
                                const_cast<char*>("nginx"),          const_cast<char*>(served.c_str()),
                                const_cast<char*>(portText.c_str()), nullptr};
        if (::posix_spawn(&m_pid, "/bin/bash", nullptr, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        for (int i = 0; m_pid > 0 && i < 250 && !loopbackPortAccepts(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~BenchNginx()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!m_folder.empty())
            std::system(("rm -rf '" + m_folder + "'").c_str());
    }
    BenchNginx(const BenchNginx&) = delete;
    BenchNginx& operator=(const BenchNginx&) = delete;

    bool serving() const { return m_pid > 0 && loopbackPortAccepts(m_port); }
    // The scratch folder; its w/dav and w/site are served.
    const std::string& folder() const { return m_folder; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    int m_port;
    std::string m_folder;
    pid_t m_pid = -1;
};

// Writes a file of the given number of MiB of a varying pattern, a MiB at a time.
inline void writePatternFile(const std::string& path, int mebibytes)
{
    std::ofstream file(path, std::ios::binary);
    std::string block(1024 * 1024, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7 + i / 4093);
    for (int i = 0; i < mebibytes; ++i)
        file << block;
}

// Runs curl as labuser with the given arguments (quoted by the caller) and returns what it wrote
// for `-w '%{VARIABLE}'` read as a number of bytes per second, in MB/s; a negative value when curl
// failed. The dirty pages of what ran before are written out first.
inline double curlSpeed(const std::string& arguments, const char* variable)
{
    ::sync();
    const std::string command =
        "curl -sf -u labuser:labpass1 -w '%{" + std::string(variable) + "}' " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    char speed[64] = {};
    const bool read = pipe != nullptr && std::fgets(speed, sizeof speed, pipe) != nullptr;
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    return read && status == 0 ? std::atof(speed) / 1e6 : -1;
}

} // namespace pelrano::bench
