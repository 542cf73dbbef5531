// The service while it prints texts whose one line is a run of zero-width characters (U+200B,
// the soft hyphen U+00AD, U+200D: no break opportunity, no width): for lines of 1,000, 10,000 and
// 100,000 characters of each kind, an app sends the text to a stopped queue while another app
// asks for the printer list again and again until the print has ended, each list timed from its
// start to its answer; the service's resident memory is read every 10 ms meanwhile. Prints the
// worst answer, the peak memory above the idle size and the print's time for each line. Goals:
// every list answered within a second, and the print's time growing with the line's length, not
// its square. Needs root (the private CUPS that lists the stopped printer) and python3. Run by hand:
//   build/rel/bench/zero_width_text_bench [characters...]   (1000 10000 100000 unless told)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/service_bench.h"
#include "bench/service_run.h"

namespace {

using namespace pelrano;

constexpr double kGoalListSeconds = 1;

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<long> lengths;
    for (int i = 1; i < argc; ++i)
        lengths.push_back(std::atol(argv[i]));
    if (lengths.empty())
        lengths = {1000, 10000, 100000};
    if (!bench::cupsBenchCanRun("zero_width_text_bench", {"python3"}))
        return 0;
    bench::StoppedQueue queue("benchzw");
    bench::ServiceRun service;
    if (!service.started())
        return 1;
    const std::string log = service.state() + "logService.txt";
    const std::string document =
        std::filesystem::temp_directory_path().string() + "/pelrano-zero-width-bench.txt";
    bool answered = false;
    // The first list waits for the printers to be read; the second is the idle figure.
    bench::printerListSeconds(service.port(), answered);
    const double idleList = bench::printerListSeconds(service.port(), answered);
    std::cout << "printer list idle: " << idleList << " s" << std::endl;

    struct Kind {
        const char* name;
        const char* utf8;
    };
    bool met = true;
    for (const Kind kind :
         {Kind{"U+200B", "\xE2\x80\x8B"}, Kind{"U+00AD", "\xC2\xAD"}, Kind{"U+200D", "\xE2\x80\x8D"}}) {
        for (const long length : lengths) {
            {
                std::ofstream out(document, std::ios::binary);
                out << "\xEF\xBB\xBF";
                for (long i = 0; i < length; ++i)
                    out << kind.utf8;
                out << "\n";
            }
            const std::string before = bench::fileText(log);
            const std::size_t ends =
                countOf(before, "Finished print job") + countOf(before, "docProcessedWithError");
            const double idle = bench::residentMiB(service.pid());
            bench::ResidentPeak sampled(service.pid());
            const auto sent = std::chrono::steady_clock::now();
            const std::string out =
                cupslab::run(bench::clientCommand(service.port(), queue.name(), document, 1, 1, "zero.txt") +
                             " --stream --format TEXT");
            // Apps ask until the print has ended (at least once).
            double worst = 0;
            int asked = 0;
            bool allAnswered = true;
            bool ended = false;
            const auto limit = sent + std::chrono::minutes(30);
            do {
                bool listed = false;
                worst = std::max(worst, bench::printerListSeconds(service.port(), listed));
                allAnswered = allAnswered && listed;
                ++asked;
                const std::string text = bench::fileText(log);
                ended = countOf(text, "Finished print job") + countOf(text, "docProcessedWithError") > ends;
            } while (!ended && std::chrono::steady_clock::now() < limit);
            const double printSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
            const double peak = sampled.stop();
            const bool ok = ended && allAnswered && worst < kGoalListSeconds;
            met = met && ok;
            std::cout << kind.name << " x " << length << ": worst printer list " << worst << " s of " << asked
                      << " (goal < " << kGoalListSeconds << " s)"
                      << (allAnswered ? "" : ", some not answered") << "; resident " << idle
                      << " MiB idle, peak " << peak << " MiB (+" << peak - idle << "); printed in "
                      << printSeconds << " s" << (ended ? "" : ", not ended")
                      << (out.rfind("ok 1", 0) == 0 ? "" : ", request answered: " + out) << std::endl;
        }
    }
    std::filesystem::remove(document);
    queue.clear();
    std::cout << "load average " << cupslab::run("cut -d' ' -f1-3 /proc/loadavg");
    return met ? 0 : 1;
}
