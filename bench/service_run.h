#pragma once

// The real program as the benchmarks run it: the service (pelrano -s) in a private home whose
// settings name a port of its own, with the private CUPS of the run (e2e/private_cups.h), and
// readers of its memory and descriptors from /proc.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_sandbox.h"
#include "bench/ratio_line.h"
#include "bench/service_bench.h"
#include "core/text/ustring.h"
#include "e2e/private_cups.h"
#include "e2e/program_run.h"
#include "settings/admin/server_limits.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"
#include "settings/user_access.h"
#include "support/test_files.h"

namespace pelrano::bench {

// Whether a bench that prints into the private CUPS can run here: the CUPS of the run started and
// each named tool is installed. Says why not, under the bench's name, when it cannot; a CUPS that
// is installed but did not start ends the bench with its error.
inline bool cupsBenchCanRun(const char* bench, std::initializer_list<const char*> tools)
{
    cupslab::PrivateCups& cups = cupslab::sharedCups();
    if (!cups.startError.empty()) {
        std::cout << bench << ": " << cups.startError << std::endl;
        std::exit(1);
    }
    if (!cups.skipReason.empty()) {
        std::cout << bench << ": cannot run here: " << cups.skipReason << "\n";
        return false;
    }
    for (const char* tool : tools) {
        if (cupslab::run(std::string("command -v ") + tool).empty()) {
            std::cout << bench << ": cannot run here: " << tool
                      << " is not installed (scripts/deps.sh installs it)\n";
            return false;
        }
    }
    return true;
}

// The process's peak resident memory in MiB; 0 when it cannot be read.
inline double peakResidentMiB(pid_t pid)
{
    const std::string text = processStatusLine(pid, "VmHWM:");
    return static_cast<double>(std::atol(text.c_str())) / 1024.0;
}

inline std::size_t openDescriptors(pid_t pid)
{
    std::size_t n = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++n;
    return n;
}

// How many jobs the CUPS queue holds that have not completed.
inline int heldJobs(const std::string& queue)
{
    return std::atoi(cupslab::run("lpstat -o " + queue + " | wc -l").c_str());
}

// A stopped cups-pdf queue of the run's private CUPS: it takes jobs and keeps them. Removed with
// its jobs at the end.
class StoppedQueue {
public:
    explicit StoppedQueue(std::string name) : m_name(std::move(name))
    {
        cupslab::run("lpadmin -p " + m_name + " -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
        cupslab::run("cupsdisable " + m_name);
    }
    ~StoppedQueue()
    {
        clear();
        cupslab::run("lpadmin -x " + m_name);
    }
    StoppedQueue(const StoppedQueue&) = delete;
    StoppedQueue& operator=(const StoppedQueue&) = delete;

    const std::string& name() const { return m_name; }
    void clear() const { cupslab::run("cancel -a -x " + m_name); }

private:
    std::string m_name;
};

// Settings of a service whose printer `secureQueue` needs authorisation, checked against a user
// list of one user, with `limits` as its server-limits.txt in its settings folder (none when empty).
inline void authoriseByUserList(Preferences& settings, const std::string& settingsFolder,
                                const std::string& limits, const std::string& secureQueue, const char* user,
                                const char* password)
{
    if (!limits.empty()) {
        std::filesystem::create_directories(settingsFolder);
        std::ofstream(std::filesystem::path(settingsFolder) / ServerLimits::kFileName) << limits;
    }
    settings.authorisationType = Preferences::kAuthoriseUserList;
    settings.userList.append(new UserAccess(user, password));
    settings.getPrinterSettings(secureQueue.c_str())->setFlag(PrinterSettings::kNeedsAuthentication, 1);
}

// Keeps the log of a service that did not come up (its sandbox goes with the bench) as a file of
// the temporary folder, and prints its path and the log's last lines: the cause is in them.
inline void keepLogOfFailedStart(const std::string& log)
{
    const std::string text = test::readWholeFile(log);
    const char* base = std::getenv("TMPDIR");
    const std::string kept = std::string(base != nullptr && *base == '/' ? base : "/tmp") +
                             "/pelrano-bench-failed-start-" + std::to_string(::getpid()) + "-" +
                             std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) +
                             ".txt";
    test::writeWholeFile(kept, text);
    // Its last 30 lines; a last line's own end does not count.
    std::size_t from = text.size();
    if (from > 0 && text[from - 1] == '\n')
        --from;
    for (int lines = 0; lines < 30 && from > 0; ++lines) {
        const std::size_t end = text.rfind('\n', from - 1);
        from = end == std::string::npos ? 0 : end;
    }
    std::cout << "its log (kept as " << kept << ") ends:\n"
              << (text.empty() ? "(empty)\n" : text.substr(from == 0 ? 0 : from + 1)) << std::flush;
}

// The service in a private home, its settings written first (`configure` may change them, and
// may write more files into the settings folder it is given). started() is false, with the
// reason printed, when it did not come up within a minute.
class ServiceRun {
public:
    using Configure = std::function<void(Preferences& settings, const std::string& settingsFolder)>;

    explicit ServiceRun(const Configure& configure = {})
    {
        m_state = m_box.root() + "/state/";
        if (const char* server = std::getenv("CUPS_SERVER"))
            m_box.env()["CUPS_SERVER"] = server;
        m_box.env()["STATE_DIRECTORY"] = m_state;
        {
            PreferencesContext context;
            context.serviceMode = true;
            context.folders.serviceMode = true;
            context.folders.startupDataFolder = UString(m_state.c_str());
            Preferences settings(std::move(context));
            if (configure)
                configure(settings, settings.settingsFolder().text8());
            // Taken after what `configure` wrote, right before the start.
            m_port = servicePort();
            settings.serverPort = m_port;
            if (!settings.save()) {
                std::cout << "the settings could not be written\n";
                return;
            }
        }
        start();
    }
    ~ServiceRun()
    {
        if (m_program) {
            m_program->signal(SIGTERM);
            m_program->wait(std::chrono::seconds(60));
        }
    }
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    bool started() const { return m_program != nullptr; }
    // Kills the service with SIGKILL (no shutdown of its own: what it had in hand stays as it
    // was on disk and in CUPS) and waits until it has gone.
    void kill()
    {
        if (!m_program)
            return;
        m_program->signal(SIGKILL);
        m_program->wait(std::chrono::seconds(60));
        m_program.reset();
    }
    // Starts the service again on the same state folder and port, as after a crash; false, with
    // the reason printed, when it does not come up within a minute.
    bool restart()
    {
        kill();
        ++m_starts;
        start();
        return started();
    }
    pid_t pid() const { return m_program->pid(); }
    std::uint16_t port() const { return m_port; }
    const std::string& root() const { return m_box.root(); }
    // The folder of the service's settings and queue.
    const std::string& state() const { return m_state; }

private:
    void start()
    {
        m_program = std::make_unique<e2e::Process>(
            std::vector<std::string>{PELRANO_PROGRAM, "-s"}, m_box.env(),
            m_box.root() + "/service" + (m_starts > 0 ? "-" + std::to_string(m_starts) : ""));
        if (!e2e::waitFor([&] { return e2e::connectsTo(m_port) || !m_program->running(); },
                          std::chrono::seconds(60)) ||
            !m_program->running()) {
            std::cout << "the program did not start: " << m_program->err() << "\n";
            keepLogOfFailedStart(m_state + "logService.txt");
            m_program.reset();
        }
    }

    BenchSandbox m_box;
    std::string m_state;
    int m_starts = 0;
    std::uint16_t m_port = 0;
    std::unique_ptr<e2e::Process> m_program;
};

// The process's resident size now, in MiB.
inline double residentMiB(pid_t pid)
{
    return static_cast<double>(std::atol(processStatusLine(pid, "VmRSS:").c_str())) / 1024.0;
}

// The highest resident size of a process, read every 10 ms from construction until stop().
class ResidentPeak {
public:
    explicit ResidentPeak(pid_t pid) : m_pid(pid), m_peak(residentMiB(pid))
    {
        m_sampler = std::thread([this] {
            while (!m_done) {
                m_peak = std::max(m_peak.load(), residentMiB(m_pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~ResidentPeak() { stop(); }
    ResidentPeak(const ResidentPeak&) = delete;
    ResidentPeak& operator=(const ResidentPeak&) = delete;

    double peak() const { return m_peak; }
    // Ends the sampling; the peak stays.
    double stop()
    {
        m_done = true;
        if (m_sampler.joinable())
            m_sampler.join();
        return m_peak;
    }

private:
    pid_t m_pid;
    std::atomic<double> m_peak;
    std::atomic<bool> m_done{false};
    std::thread m_sampler;
};

// The command line of the apps' side of the request benchmark (request_bench_client.py).
inline std::string clientCommand(std::uint16_t port, const std::string& printer, const std::string& document,
                                 int count, int parallel, const std::string& name = "bench.jpg")
{
    return "python3 '" + std::string(PELRANO_BENCH_DIR) + "/request_bench_client.py' --constants '" +
           PELRANO_ENVELOPE_CONSTANTS + "' --port " + std::to_string(port) + " --printer " + printer +
           " --file '" + document + "' --count " + std::to_string(count) + " --parallel " +
           std::to_string(parallel) + " --name '" + name + "'";
}

// Seconds from the start of one app's printer-list request (the tests' reference client) to its
// answer; `answered` says whether the answer listed printers.
inline double printerListSeconds(std::uint16_t port, bool& answered)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string out = cupslab::run(
        "python3 '" + std::string(PELRANO_BENCH_DIR) + "/../tests/e2e/send_print.py' --constants '" +
        PELRANO_ENVELOPE_CONSTANTS + "' --port " + std::to_string(port) + " --list");
    answered = out.find("\"printers\": [\"") != std::string::npos;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a file holds now (the service's log); empty when it cannot be read.
inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace pelrano::bench
