// The memory of the converters and of the service around them, in three cases:
//   - a page of four inline 16000 x 16000 PNGs (small on disk, 1 GB each once decoded) rendered
//     by the browser under each memory bound this machine gives (its memory cgroup, and the
//     shared-memory bound of the sandbox without one), beside an ordinary page: how it ends, how
//     long it takes, and the peaks of the browser's process tree (resident memory summed over its
//     processes, and proportional, which counts a shared page once) and of the cgroup;
//   - a 96 MB PDF answered by a stand-in browser in pieces: the peak of the service's own
//     resident memory over what it held before, against the largest piece's message, beside a
//     1 MB one (what any exchange costs: a thread, its stacks);
//   - five HEIC photos of 14000 x 14000 decoded by the pool of four workers under the decode
//     total (1 GiB): how many decoders ran at once, the largest decoder's peak, the service's peak;
//   - one look at a process tree without a cgroup (what the tree holds, read from a fake /proc of
//     10, 100 and 800 processes of 20 threads each): its time per look and per process, which
//     must stay flat as the tree grows.
// The service is this process. Run by hand, as root where the browser's sandbox needs it:
//   build/asan/bench/converter_memory_bench [picture|answer|heic|heic-no-total|look]...
// (heic-no-total decodes the photos as they were before there was a total, for comparison.)
// Under AddressSanitizer, run with ASAN_OPTIONS=quarantine_size_mb=0 so freed memory is not held.
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>

#include "best_seconds.h"
#include "core/text/app_hooks.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/convert/decode_budget.h"
#include "printing/convert/memory_cgroup.h"
#include "printing/convert/process_tree_memory.h"
#include "printing/convert/sandbox.h"
#include "printing/html/browser_pipe_print.h"
#include "printing/html/html_renderer.h"
#include "printing/images/image_decode_pool.h"
#include "support/huge_png.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after `key` in a /proc file of key-value lines, in kB; 0 when there is none.
long kilobytesAfter(const std::string& text, const std::string& key)
{
    const std::size_t at = text.find(key);
    return at == std::string::npos ? 0 : std::atol(text.c_str() + at + key.size());
}

std::map<pid_t, pid_t> parents()
{
    std::map<pid_t, pid_t> parentOf;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = readText(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        parentOf[std::stoi(name)] = parent;
    }
    return parentOf;
}

// The processes below this one, and their resident memory: summed, and proportional.
struct TreeMemory {
    int processes = 0;
    std::set<std::string> names;
    long residentKiB = 0;
    long proportionalKiB = 0;
};

TreeMemory treeMemory(const std::string& only = {})
{
    const std::map<pid_t, pid_t> parentOf = parents();
    const pid_t self = ::getpid();
    TreeMemory tree;
    for (const auto& [pid, parent] : parentOf) {
        pid_t up = parent;
        while (up > 1 && up != self) {
            const auto it = parentOf.find(up);
            up = it == parentOf.end() ? 0 : it->second;
        }
        if (up != self)
            continue;
        const std::string name = readText("/proc/" + std::to_string(pid) + "/comm");
        if (!only.empty() && name.rfind(only, 0) != 0)
            continue;
        const std::string rollup = readText("/proc/" + std::to_string(pid) + "/smaps_rollup");
        ++tree.processes;
        tree.names.insert(name.substr(0, name.find('\n')));
        tree.residentKiB += kilobytesAfter(rollup, "\nRss:");
        tree.proportionalKiB += kilobytesAfter(rollup, "\nPss:");
    }
    return tree;
}

// Starts the service's peak anew, and reads it.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}
long peakKiB()
{
    return kilobytesAfter(readText("/proc/self/status"), "VmHWM:");
}
long residentKiB()
{
    return kilobytesAfter(readText("/proc/self/status"), "VmRSS:");
}

// A wait that samples the tree below this process at each step.
class SamplingWait : public CooperativeWait {
public:
    explicit SamplingWait(std::string only = {}) : m_only(std::move(only)) {}
    double now() override { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }
    void step() override { sample(); }
    void serve() override { sample(); }
    void sample()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const TreeMemory tree = treeMemory(m_only);
        mostResidentKiB = std::max(mostResidentKiB, tree.residentKiB);
        mostProportionalKiB = std::max(mostProportionalKiB, tree.proportionalKiB);
        mostProcesses = std::max(mostProcesses, tree.processes);
    }
    long mostResidentKiB = 0;
    long mostProportionalKiB = 0;
    int mostProcesses = 0;

private:
    std::string m_only;
};

std::vector<std::string> g_log;
std::mutex g_logMutex;

std::string loggedWith(const std::string& part)
{
    std::lock_guard lock(g_logMutex);
    std::string found;
    for (const std::string& line : g_log)
        if (line.find(part) != std::string::npos)
            found = line;
    return found;
}

const char* statusText(HtmlRendering::Status status)
{
    switch (status) {
    case HtmlRendering::Status::rendered:
        return "printed";
    case HtmlRendering::Status::missingProgram:
        return "missing program";
    case HtmlRendering::Status::failed:
        return "failed";
    case HtmlRendering::Status::timedOut:
        return "timed out";
    case HtmlRendering::Status::crashed:
        return "crashed";
    case HtmlRendering::Status::tooLarge:
        return "too large";
    }
    return "?";
}

void renderOnce(const char* name, const std::string& page, bool cgroup, const std::string& enter)
{
    const std::unique_ptr<QTemporaryDir> job = newSandboxJobFolder("/tmp/converter-memory-bench", "job");
    std::ofstream(job->path().toStdString() + "/page.html") << page;
    HtmlRendererSettings settings;
    settings.memoryCgroup = cgroup;
    settings.cgroupEnter = enter;
    SamplingWait wait;
    HtmlRenderer renderer(settings, wait);
    {
        std::lock_guard lock(g_logMutex);
        g_log.clear();
    }
    resetPeak();
    const long before = residentKiB();
    const auto start = Clock::now();
    const HtmlRendering rendering = renderer.renderPage(job->path().toStdString(), "page.html");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-8s %-7s %-10s %5.1f s  tree peak %5ld MiB resident summed, %5ld MiB proportional; "
                "service +%ld MiB\n",
                name, cgroup ? "cgroup" : "sandbox", statusText(rendering.status), seconds,
                wait.mostResidentKiB >> 10, wait.mostProportionalKiB >> 10, (peakKiB() - before) >> 10);
    std::printf("         %s\n", loggedWith("Converter memory bound:").c_str());
    const std::string outcome = loggedWith("Converter memory:");
    if (!outcome.empty())
        std::printf("         %s\n", outcome.c_str());
}

void pictureCase(const std::string& enter)
{
    const std::string picture = QByteArray::fromStdString(test::hugeBlankPng(16000)).toBase64().toStdString();
    std::string page = "<!DOCTYPE html><html><body>";
    for (int i = 0; i < 4; ++i)
        page += "<img style=\"width:300px\" src=\"data:image/png;base64," + picture + "\">";
    page += "</body></html>";
    const std::string plain =
        "<!DOCTYPE html><html><body>" + std::string(200 * 40, 'x') + "<p>An ordinary page.</p></body></html>";
    std::printf("picture page: %zu bytes of HTML, four 16000 x 16000 pictures; ceiling 1024 MiB\n",
                page.size());
    for (const bool cgroup : {true, false}) {
        if (cgroup && !converterCgroupPlace()) {
            std::printf("(no memory cgroup on this machine)\n");
            continue;
        }
        renderOnce("plain", plain, cgroup, enter);
        renderOnce("pictures", page, cgroup, enter);
    }
}

// The service's peak over what it held before, for a PDF of `bytes` answered in pieces.
void answerCase(const std::string& fakeSandbox, std::int64_t bytes)
{
    const std::unique_ptr<QTemporaryDir> job = newSandboxJobFolder("/tmp/converter-memory-bench", "job");
    HtmlRendererSettings settings;
    settings.sandbox = fakeSandbox;
    settings.browser = "/bin/sh";
    settings.unprivilegedUser = false;
    settings.memoryCgroup = false;
    ::setenv("FAKE_SANDBOX", "large", 1);
    ::setenv("FAKE_PDF_BYTES", std::to_string(bytes).c_str(), 1);
    SamplingWait wait;
    HtmlRenderer renderer(settings, wait);
    resetPeak();
    const long before = residentKiB();
    const auto start = Clock::now();
    const HtmlRendering rendering = renderer.renderPage(job->path().toStdString(), "page.html");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::error_code ec;
    const auto written = std::filesystem::file_size(rendering.pdfPath, ec);
    const long pieceMessageKiB = (kBrowserPdfPieceBytes * 4 / 3) >> 10;
    std::printf("%lld MiB answer: %s, %ju bytes written, %.1f s; service %ld MiB before, peak +%ld KiB "
                "(largest piece's message %ld KiB, 2x: %ld KiB)\n",
                static_cast<long long>(bytes >> 20), statusText(rendering.status),
                static_cast<std::uintmax_t>(ec ? 0 : written), seconds, before >> 10, peakKiB() - before,
                pieceMessageKiB, 2 * pieceMessageKiB);
    if (rendering.status != HtmlRendering::Status::rendered)
        std::printf("              %s\n", rendering.detail.substr(0, 400).c_str());
}

// `budget`: the program's decode total; without, the decodings as they ran before there was one.
void heicCase(const std::string& decoder, bool budget)
{
    const std::string folder = "/tmp/converter-memory-bench";
    const std::string photo = folder + "/large.heic";
    std::filesystem::create_directories(folder);
    if (!std::filesystem::exists(photo)) {
        const std::string command = "cd " + folder +
                                    " && convert -size 14000x14000 gradient:orange-navy -depth 8 large.png "
                                    "2>/dev/null && heif-enc -q 30 -o large.heic large.png >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !std::filesystem::exists(photo)) {
            std::printf("five HEICs: cannot make the photo (convert and heif-enc)\n");
            return;
        }
    }
    const std::string stored = readText(photo);
    HeicDecodeSettings heic;
    heic.decoder = decoder;
    heic.workFolder = folder + "/heic";
    heic.budget = budget ? &pictureDecodeBudget() : nullptr;
    pictureDecodeBudget().setTotal(std::int64_t{1} << 30);
    SamplingWait wait("pelrano-heic-de");
    resetPeak();
    const long before = residentKiB();
    const auto start = Clock::now();
    long mostDecoderKiB = 0;
    int mostDecoders = 0;
    {
        ImageDecodePool pool(4, heic);
        const QSize limit(2000, 2000);
        const auto key = [](int i) { return ImageDecodePool::Key{u"/queue/bench.q", i}; };
        for (int i = 1; i <= 4; ++i)
            pool.start(key(i), QByteArray(stored.data(), static_cast<qsizetype>(stored.size())), limit);
        std::atomic<bool> done{false};
        std::thread sampler([&] {
            while (!done) {
                const TreeMemory tree = treeMemory("pelrano-heic-de");
                mostDecoders = std::max(mostDecoders, tree.processes);
                mostDecoderKiB = std::max(mostDecoderKiB, tree.residentKiB);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        for (int i = 1; i <= 5; ++i) {
            if (i == 5)
                pool.start(key(5), QByteArray(stored.data(), static_cast<qsizetype>(stored.size())), limit);
            try {
                pool.take(key(i), limit, wait);
            } catch (const std::exception&) {
                std::printf("photo %d failed\n", i);
            }
        }
        done = true;
        sampler.join();
    }
    std::printf(
        "five HEICs of 14000 x 14000 (%zu bytes each), %s: %.1f s; decoders at once at most %d, their "
        "peak together %ld MiB (total %lld MiB, most taken %lld MiB); service peak +%ld MiB\n",
        stored.size(), budget ? "decode total" : "no total",
        std::chrono::duration<double>(Clock::now() - start).count(), mostDecoders, mostDecoderKiB >> 10,
        static_cast<long long>(pictureDecodeBudget().total() >> 20),
        static_cast<long long>(pictureDecodeBudget().peakInUse() >> 20), (peakKiB() - before) >> 10);
}

} // namespace

// A fake /proc of `processes` processes, each the child of the one before it in a binary tree,
// with 20 threads each (the last thread of a parent names its children, as a launcher thread
// would); one look at it from the root.
void lookCase(int processes)
{
    QTemporaryDir proc;
    constexpr int kThreads = 20;
    for (int pid = 1; pid <= processes; ++pid) {
        const std::string folder = proc.path().toStdString() + "/" + std::to_string(pid);
        std::string children;
        for (int child = 2 * pid; child <= std::min(processes, 2 * pid + 1); ++child)
            children += std::to_string(child) + " ";
        for (int thread = 0; thread < kThreads; ++thread) {
            const std::string task = folder + "/task/" + std::to_string(pid * 100 + thread);
            std::filesystem::create_directories(task);
            std::ofstream(task + "/children") << (thread == kThreads - 1 ? children : std::string());
        }
        std::ofstream(folder + "/status") << "Name:\tx\nRssAnon:\t  10240 kB\nRssShmem:\t 2048 kB\n";
    }
    ProcessTreeMemory seen;
    const double seconds =
        bestSeconds([&] { seen = readProcessTreeMemory(proc.path().toStdString(), 1, 0); }, 9);
    std::printf("look at %d processes (%d threads): %.3f ms, %.2f us per process, %d seen, %lld MiB\n",
                processes, processes * kThreads, seconds * 1e3, seconds * 1e6 / processes, seen.processes,
                static_cast<long long>(seen.total() >> 20));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setLogLineHook([](std::string_view line, bool) {
        std::lock_guard lock(g_logMutex);
        g_log.emplace_back(line);
    });
    std::set<std::string> cases;
    for (int i = 1; i < argc; ++i)
        cases.insert(argv[i]);
    const auto wanted = [&](const char* name) { return cases.empty() || cases.count(name) > 0; };
    // Small answers first: the first exchange's one-time costs, then what any exchange costs
    // whatever the PDF's size.
    if (wanted("answer")) {
        answerCase(PELRANO_FAKE_SANDBOX, std::int64_t{1} << 20);
        answerCase(PELRANO_FAKE_SANDBOX, std::int64_t{1} << 20);
        answerCase(PELRANO_FAKE_SANDBOX, std::int64_t{96} << 20);
    }
    if (wanted("picture"))
        pictureCase(PELRANO_CGROUP_ENTER);
    if (wanted("heic"))
        heicCase(PELRANO_HEIC_DECODER, true);
    if (cases.count("heic-no-total") > 0)
        heicCase(PELRANO_HEIC_DECODER, false);
    if (wanted("look")) {
        for (const int processes : {10, 100, 800})
            lookCase(processes);
    }
    return 0;
}
