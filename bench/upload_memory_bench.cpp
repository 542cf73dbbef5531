// The service's memory while it receives one large print body of each format: the app streams the
// document as socat's sender does, and the service's resident memory is read every 10 ms from
// the request's start to its answer (before anything prints). Goal: under 64 MiB above its idle
// size for every format, as each body goes to its queue file as it arrives. Needs root (the
// private CUPS that lists the stopped printer) and python3. Run by hand:
//   build/rel/bench/upload_memory_bench [MiB]        (1024 unless told)
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/service_bench.h"
#include "bench/service_run.h"

namespace {

using namespace pelrano;

constexpr double kGoalMiB = 64;

// A document of `bytes` in the format's own kind of bytes (what the service first looks at is
// right; the rest is filler the format allows).
void writeDocument(const std::string& path, const std::string& format, std::int64_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::string head;
    if (format == "HTML")
        head = "<html><body><p>";
    else if (format == "PDF")
        head = "%PDF-1.4\n%";
    else if (format == "JPEG")
        head = "\xFF\xD8\xFF\xFE";
    const std::string line(1023, 'a');
    out << head;
    for (std::int64_t written = static_cast<std::int64_t>(head.size()); written < bytes; written += 1024)
        out << line << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    if (!bench::cupsBenchCanRun("upload_memory_bench", {"python3"}))
        return 0;
    bench::StoppedQueue queue("benchupload");
    const std::string document = std::filesystem::temp_directory_path().string() + "/pelrano-upload-bench";
    bool met = true;
    for (const auto& [format, name] :
         {std::pair{"JPEG", "photo.jpg"}, std::pair{"PDF", "file.pdf"}, std::pair{"TEXT", "notes.txt"},
          std::pair{"HTML", "page.html"}, std::pair{"DOC", "letter.odt"}}) {
        writeDocument(document, format, mib << 20);
        // A service of its own for each format: what an earlier document costs while it prints
        // is not counted against the next.
        bench::ServiceRun service;
        if (!service.started())
            return 1;
        const double idle = bench::residentMiB(service.pid());
        bench::ResidentPeak sampled(service.pid());
        const std::string out =
            cupslab::run(bench::clientCommand(service.port(), queue.name(), document, 1, 1, name) +
                         " --stream --format " + format);
        const double received = sampled.peak();
        // The document is then made ready to print (the service's part before any converter
        // runs): a few seconds more.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double peak = sampled.stop();
        const bool answered = out.rfind("ok 1", 0) == 0;
        met = met && answered && received - idle < kGoalMiB;
        std::cout << "upload " << format << " " << mib << " MiB: resident " << idle << " MiB idle, peak "
                  << received << " MiB while receiving (+" << received - idle << ", goal < " << kGoalMiB
                  << "), " << peak << " MiB up to 5 s after the answer"
                  << (answered ? "" : ", not answered success: " + out) << std::endl;
        queue.clear();
    }
    std::filesystem::remove(document);
    std::cout << "load average " << cupslab::run("cut -d' ' -f1-3 /proc/loadavg");
    return met ? 0 : 1;
}
