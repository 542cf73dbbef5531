#pragma once

// One private CUPS for a whole test executable: a cups-pdf queue ("labpdf") and an IPP
// Everywhere queue ("labeve") in front of ippeveprinter, each on its own port, socket and
// spool, reached through CUPS_SERVER (a case that needs a second printer adds a cups-pdf queue of
// its own, ExtraPdfQueue). When the machine cannot run them (no cupsd, cups-pdf or
// ippeveprinter, no right to a private mount), skipReason says why; when they are there but do
// not start, startError gives their own error. It keeps any number of jobs, so a stopped queue
// can hold a benchmark's thousand.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>

#include "e2e/peer_status.h"
#include "e2e/service_process.h"

extern char** environ;

namespace pelrano::cupslab {

namespace fs = std::filesystem;

using e2e::freePort;

// Runs a shell command and gives its output and error output together. The tools speak English
// (LC_ALL=C.UTF-8) whatever the test's locale: their words are read ("is running", "Pages:").
inline std::string run(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen(("LC_ALL=C.UTF-8; export LC_ALL; " + command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

inline void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

inline pid_t spawn(const std::vector<std::string>& args, const fs::path& log,
                   const std::vector<std::string>& extraEnv = {})
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e)
        envStore.emplace_back(*e);
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls until `ready` answers true; false when `limit` passed first.
inline bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit = e2e::kPatience)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Debian's stock <Policy default> (job privacy on: other users' job names and owners hidden;
// sending documents to a job only for its owner or an administrator), as the package installs it.
inline std::string stockDefaultPolicy()
{
    std::ifstream in("/usr/share/cups/cupsd.conf.default");
    std::string policy;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        inside = inside || line.find("<Policy default>") != std::string::npos;
        if (inside)
            policy += line + "\n";
        if (inside && line.find("</Policy>") != std::string::npos)
            break;
    }
    return policy;
}

// The private CUPS of the whole run.
class PrivateCups {
public:
    // Why this machine cannot run it (not installed, no root); the cases that need it skip.
    std::string skipReason;
    // Installed, but it did not start: its own error; the cases that need it fail.
    std::string startError;
    fs::path work;
    std::vector<pid_t> pids;
    // The socket its clients name in CUPS_SERVER.
    std::string server;
    // cupsd.conf as start() wrote it, once restartCupsdWith has changed it.
    std::string startedConfig;

    // `stockPolicy`: Debian's stock default policy with basic authentication, instead of one that
    // lets anyone do anything and see everything. Only the run's default instance (`becomeDefault`)
    // sets CUPS_SERVER for the process; the others are reached by their `server`. `socket`, when
    // given, is where cupsd listens instead of its own folder: a client may name it before cupsd
    // is there.
    void start(bool stockPolicy = false, bool becomeDefault = true, const std::string& socket = {})
    {
        for (const char* tool : {"cupsd", "lpadmin", "ippeveprinter", "dbus-daemon", "unshare", "pdfinfo"}) {
            if (run(std::string("command -v ") + tool).empty()) {
                skipReason = std::string(tool) + " is not installed";
                return;
            }
        }
        if (!fs::exists("/etc/cups/cups-pdf.conf") || !fs::exists("/usr/lib/cups/backend/cups-pdf")) {
            skipReason = "cups-pdf is not installed";
            return;
        }
        if (geteuid() != 0) {
            skipReason = "a private cups-pdf configuration needs a private mount (root)";
            return;
        }
        char pattern[] = "/tmp/pelrano-cups-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            startError = "no temporary folder";
            return;
        }
        work = pattern;
        chmod(work.c_str(), 0755); // the filters run as user lp
        for (const char* d : {"etc/ppd", "spool/tmp", "cache", "state", "log", "out", "eve", "eveout"})
            fs::create_directories(work / d);
        // cups-pdf writes the jobs of users it does not know (the job owner) as its anonymous
        // user, root here, which can read its own spool file.
        const std::string w = work.string();
        const int port = freePort();
        const int evePort = freePort();
        server = socket.empty() ? w + "/state/cups.sock" : socket;
        writeFile(work / "cups-files.conf",
                  "ServerRoot " + w + "/etc\nRequestRoot " + w + "/spool\nTempDir " + w +
                      "/spool/tmp\nCacheDir " + w + "/cache\nStateDir " + w + "/state\nAccessLog " + w +
                      "/log/access_log\nErrorLog " + w + "/log/error_log\nPageLog " + w +
                      "/log/page_log\nFileDevice Yes\nSystemGroup root\n");
        const std::string policy = stockPolicy
                                       ? stockDefaultPolicy()
                                       : "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues "
                                         "none\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                         "</Policy>\n";
        if (policy.empty()) {
            startError = "no stock cupsd.conf to take the default policy from";
            return;
        }
        writeFile(
            work / "etc/cupsd.conf",
            "LogLevel info\nErrorPolicy abort-job\nMaxJobs 0\nListen 127.0.0.1:" + std::to_string(port) +
                "\nListen " + server + "\nBrowsing No\nBrowseLocalProtocols none\nDefaultAuthType " +
                (stockPolicy ? "Basic" : "None") +
                "\nWebInterface No\n<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n  Allow from "
                "@LOCAL\n</Location>\n" +
                policy);
        writeFile(work / "cups-pdf.conf", "Out " + w + "/out\nAnonDirName " + w + "/out\nSpool " + w +
                                              "/spool/cups-pdf\nGrp root\nAnonUser root\n");
        if (becomeDefault) {
            setenv("CUPS_SERVER", server.c_str(), 1);
            cupsSetServer(server.c_str());
        }
        const std::string client = "CUPS_SERVER='" + server + "' ";
        if (!startCupsd()) {
            startError = "cupsd did not start: " + run("cat '" + w + "/log/cupsd.out'");
            return;
        }
        writeFile(
            work / "dbus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>system</type>"
            "<listen>unix:path=" +
                w +
                "/dbus.sock</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow receive_sender=\"*\"/></policy></busconfig>\n");
        // The bus binds its socket before it serves: it is there once it answers a call. A bus
        // that never does is why ippeveprinter could not start its DNS-SD.
        const pid_t bus =
            spawn({"dbus-daemon", "--config-file=" + w + "/dbus.conf", "--nofork", "--nopidfile"},
                  work / "log/dbus.out");
        pids.push_back(bus);
        const std::string busAddress = "unix:path=" + w + "/dbus.sock";
        const auto busAnswers = [&] {
            return run("dbus-send --bus=" + busAddress +
                       " --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null; "
                       "echo rc=$?")
                       .find("rc=0") != std::string::npos;
        };
        bool busEnded = false;
        if (!waitFor([&] { return (busEnded = ::waitpid(bus, nullptr, WNOHANG) == bus) || busAnswers(); }) ||
            busEnded) {
            if (busEnded)
                pids.back() = -1;
            startError = std::string("the private D-Bus ") + (busEnded ? "ended" : "did not answer") + ": " +
                         run("cat '" + w + "/log/dbus.out'");
            return;
        }
        writeFile(work / "evecmd.sh", "#!/bin/sh\nn=$(basename \"$1\")\nenv | grep -E '^IPP_' | sort > '" +
                                          w + "/eveout/'\"$n.env\"\ncp \"$1\" '" + w + "/eveout/'\"$n\"\n");
        chmod((work / "evecmd.sh").c_str(), 0755);
        const std::string eve = "ipp://localhost:" + std::to_string(evePort) + "/ipp/print";
        // ippeveprinter, up once it answers; -1 when it ended first (its reason in its log) or
        // never answered (then stopped).
        const auto startEve = [&]() -> pid_t {
            const pid_t printer = spawn({"ippeveprinter",
                                         "-p",
                                         std::to_string(evePort),
                                         "-n",
                                         "localhost",
                                         "-d",
                                         w + "/eve",
                                         "-r",
                                         "off",
                                         "-2",
                                         "-s",
                                         "10,10",
                                         "-M",
                                         "Lab",
                                         "-m",
                                         "EvePrinter",
                                         "-f",
                                         "application/pdf,image/jpeg,image/pwg-raster",
                                         "-c",
                                         w + "/evecmd.sh",
                                         "LabEve"},
                                        work / "log/eve.out", {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress});
            bool ended = false;
            const bool up = waitFor([&] {
                if (::waitpid(printer, nullptr, WNOHANG) == printer)
                    return ended = true;
                return run("ipptool -q " + eve + " get-printer-attributes.test; echo rc=$?").find("rc=0") !=
                       std::string::npos;
            });
            if (ended)
                return -1;
            if (!up) {
                kill(printer, SIGTERM);
                awaitExit(printer);
                return -1;
            }
            return printer;
        };
        // A start that failed (its DNS-SD refused on a loaded machine) is tried once more.
        pid_t printer = startEve();
        if (printer < 0)
            printer = startEve();
        if (printer < 0) {
            startError = "ippeveprinter did not start, twice (the private D-Bus " +
                         std::string(busAnswers() ? "answers" : "does not answer") +
                         "): " + run("cat '" + w + "/log/eve.out'");
            return;
        }
        pids.push_back(printer);
        run(client + "lpadmin -p labpdf -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
        run(client + "lpadmin -p labeve -E -v " + eve + " -m everywhere");
        if (run(client + "lpstat -v").find("labeve") == std::string::npos) {
            startError = "the queues could not be added: " + run(client + "lpstat -v");
            return;
        }
        // cupsd makes the IPP Everywhere queue's PPD from the printer's answer after lpadmin has
        // returned; its options (duplex, trays) are known once the file holds them.
        const std::string ppd = w + "/etc/ppd/labeve.ppd";
        if (!waitFor([&] { return run("grep -c 'OpenUI \\*Duplex' '" + ppd + "'").find('1') == 0; })) {
            startError =
                "the IPP Everywhere queue got no PPD with its options: " + run("ls -l '" + w + "/etc/ppd'");
            return;
        }
    }

    // cupsd: the first process of `pids` (unshare and sh exec it). True once it answers.
    bool startCupsd()
    {
        const std::string w = work.string();
        const pid_t cupsd =
            spawn({"unshare", "-m", "--propagation", "private", "sh", "-c",
                   "mount --bind '" + w + "/cups-pdf.conf' /etc/cups/cups-pdf.conf && exec cupsd -f -c '" +
                       w + "/etc/cupsd.conf' -s '" + w + "/cups-files.conf'"},
                  work / "log/cupsd.out");
        if (pids.empty())
            pids.push_back(cupsd);
        else
            pids[0] = cupsd;
        // A cupsd that ends (a refused configuration, a failed mount) is not waited for.
        bool ended = false;
        const bool answered = waitFor([&] {
            if (::waitpid(cupsd, nullptr, WNOHANG) == cupsd) {
                ended = true;
                return true;
            }
            const std::string state = run("CUPS_SERVER='" + server + "' lpstat -r");
            return state.find("is running") != std::string::npos && state.find("not") == std::string::npos;
        });
        if (ended)
            pids[0] = -1;
        return answered && !ended;
    }
    // Ends cupsd as a restart would (its jobs and queues stay on disk).
    void stopCupsd()
    {
        if (pids.empty() || pids[0] <= 0)
            return;
        kill(pids[0], SIGTERM);
        awaitExit(pids[0]);
        pids[0] = -1;
    }
    pid_t cupsdPid() const { return pids.empty() ? -1 : pids[0]; }
    // Restarts cupsd with `directives` after its configuration as started ("": as started). True
    // once it answers.
    bool restartCupsdWith(const std::string& directives)
    {
        const fs::path conf = work / "etc/cupsd.conf";
        if (startedConfig.empty()) {
            std::ifstream in(conf);
            startedConfig.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        writeFile(conf, startedConfig + directives);
        stopCupsd();
        return startCupsd();
    }
    // The job's state (IPP_JSTATE_...) on the default server; 0 when it has no such job.
    static int jobState(int jobId)
    {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        int state = 0;
        for (int i = 0; i < count; ++i)
            state = jobs[i].id == jobId ? static_cast<int>(jobs[i].state) : state;
        cupsFreeJobs(count, jobs);
        return state;
    }

    // The jobs that have not come out yet (pending, held or printing), a line each as lpstat -o
    // lists them; empty once every job sent has come out.
    // The jobs that may still come out (waiting or printing), one "<id> <title>" a line. A job
    // that CUPS stopped (its filter refused a damaged document, as a case may send on purpose)
    // or holds prints nothing by itself and is not listed.
    std::string jobsLeft() const
    {
        http_t* http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
        if (http == nullptr)
            return "cupsd at " + server + " does not answer\n";
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
        std::string left =
            count < 0 ? std::string("the job list failed: ") + cupsLastErrorString() + "\n" : "";
        for (int i = 0; i < count; ++i) {
            if (jobs[i].state == IPP_JSTATE_PENDING || jobs[i].state == IPP_JSTATE_PROCESSING)
                left += std::to_string(jobs[i].id) + " " + (jobs[i].title ? jobs[i].title : "") + "\n";
        }
        cupsFreeJobs(count, jobs);
        httpClose(http);
        return left;
    }
    // Waits until every job sent so far that can come out has, so that a case that counts what
    // comes out starts after what earlier cases sent. False after kPatience, with the jobs still
    // there in `left`.
    bool awaitNoJobs(std::string& left) const
    {
        return waitFor([&] { return (left = jobsLeft()).empty(); });
    }

    void stop()
    {
        for (pid_t pid : pids) {
            if (pid > 0)
                kill(pid, SIGTERM);
        }
        for (pid_t pid : pids) {
            if (pid > 0)
                awaitExit(pid);
        }
        pids.clear();
        if (!work.empty() && getenv("KEEP_CUPS_E2E") == nullptr)
            fs::remove_all(work);
    }

private:
    // Reaps a child told to end once it has exited; one that has not after kPatience is killed,
    // with a word on standard error, so that a hung service never hangs the test program.
    static void awaitExit(pid_t pid)
    {
        if (waitFor([pid] { return waitpid(pid, nullptr, WNOHANG) != 0; }))
            return;
        std::fprintf(stderr, "process %d did not end on SIGTERM; killed\n", static_cast<int>(pid));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// The executable's one private CUPS, started on first use and stopped when the process ends.
inline PrivateCups& sharedCups()
{
    static PrivateCups* cups = [] {
        auto* started = new PrivateCups;
        started->start();
        std::atexit([] { sharedCups().stop(); });
        return started;
    }();
    return *cups;
}

// A second private CUPS for the whole run with Debian's stock default policy (job privacy on),
// reached by its `server` only.
inline PrivateCups& stockPolicyCups()
{
    static PrivateCups* cups = [] {
        auto* started = new PrivateCups;
        started->start(true, false);
        std::atexit([] { stockPolicyCups().stop(); });
        return started;
    }();
    return *cups;
}

// One more cups-pdf queue on a running private CUPS, for a case that needs a second printer: added
// when made, removed with its jobs when it goes, so that the cases that share the cupsd see only
// the queues that start() made. Its PDFs go to the same folder as the first queue's (cups-pdf
// names each after its job's title).
class ExtraPdfQueue {
public:
    ExtraPdfQueue(const PrivateCups& cups, std::string name)
        : m_client("CUPS_SERVER='" + cups.server + "' "), m_name(std::move(name))
    {
        const std::string out =
            run(m_client + "lpadmin -p " + m_name + " -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
        const std::string state = run(m_client + "lpstat -p " + m_name);
        m_added = state.find("printer " + m_name + " is idle") != std::string::npos;
        if (!m_added)
            m_why = "the queue " + m_name + " could not be added: " + out + state;
    }
    ~ExtraPdfQueue()
    {
        if (m_added)
            run(m_client + "cancel -a -x " + m_name + "; " + m_client + "lpadmin -x " + m_name);
    }
    ExtraPdfQueue(const ExtraPdfQueue&) = delete;
    ExtraPdfQueue& operator=(const ExtraPdfQueue&) = delete;

    bool added() const { return m_added; }
    // Why it was not added: lpadmin's and lpstat's words.
    const std::string& why() const { return m_why; }
    const std::string& name() const { return m_name; }

private:
    std::string m_client;
    std::string m_name;
    bool m_added = false;
    std::string m_why;
};

// The newest job of the queue, or of every queue when `queue` is null, on the default server (the
// shared one, through CUPS_SERVER); 0 when it has none.
inline int newestJob(const char* queue)
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
    int newest = 0;
    for (int i = 0; i < count; ++i)
        newest = std::max(newest, jobs[i].id);
    cupsFreeJobs(count, jobs);
    return newest;
}

} // namespace pelrano::cupslab
