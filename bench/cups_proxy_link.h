// A proxy in front of cupsd's socket for the benchmarks (tests/e2e/cups_holding_proxy.py).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/service_run.h"

namespace pelrano::bench {

// A proxy in front of cupsd's socket (tests/e2e/cups_holding_proxy.py) in the given mode and with
// its argument (a rate, a count) and printer; ended when it goes. Its release file is trigger().
class ProxyLink {
public:
    ProxyLink(const std::string& cupsd, const char* mode, int argument, const std::string& printer = "")
        : m_folder(std::filesystem::temp_directory_path() /
                   ("photo-queue-bench-link-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_folder);
        m_socket = (m_folder / "cups.sock").string();
        m_pid = cupslab::spawn(
            {"python3", std::string(PELRANO_BENCH_DIR) + "/../tests/e2e/cups_holding_proxy.py", m_socket,
             cupsd, (m_folder / "release").string(), mode, std::to_string(argument), printer},
            m_folder / "proxy.log");
        m_ready = m_pid > 0 &&
                  e2e::waitFor([&] { return std::filesystem::exists(m_socket); }, std::chrono::seconds(30));
    }
    ~ProxyLink()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    ProxyLink(const ProxyLink&) = delete;
    ProxyLink& operator=(const ProxyLink&) = delete;

    bool ready() const { return m_ready; }
    const std::string& socket() const { return m_socket; }
    // How often the proxy wrote the word ("slowed": a document to the printer went slowly;
    // "dropped": an answer was lost).
    int saw(const std::string& word) const
    {
        const std::string log = fileText((m_folder / "proxy.log").string());
        int count = 0;
        for (std::size_t at = log.find(word); at != std::string::npos; at = log.find(word, at + word.size()))
            ++count;
        return count;
    }
    // Creates the release file: a dropping proxy starts losing answers.
    void trigger() const { std::ofstream((m_folder / "release").string()) << "now\n"; }

private:
    std::filesystem::path m_folder;
    std::string m_socket;
    pid_t m_pid = -1;
    bool m_ready = false;
};

} // namespace pelrano::bench
