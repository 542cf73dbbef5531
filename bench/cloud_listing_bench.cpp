// The memory and time of reading one large cloud relay listing: a listing of job-file lines as
// the relay service writes them (64 MiB unless given), all of them this server's (relay number
// 4242), in memory as the reply's body, read as the relay scan reads it: each file offered to the
// scan's entries while the listing is read (RelayCloudScanEntries), none kept as a FileDetails.
// With "whole", every file is kept as a FileDetails instead, as a job that takes the listing whole
// gets it. Prints the entries, the seconds, and the peak resident memory that the reading added,
// against the listing's size (goal: about twice the listing at most, the listing itself not
// counted). One way per run: memory that the C library kept from a first way would hide the
// second's. Run by hand: build/rel/bench/cloud_listing_bench [mebibytes] [whole]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/best_seconds.h"
#include "core/bytes/data_buffer.h"
#include "core/system/file_details.h"
#include "mail/cloud/cloud_replies.h"
#include "mail/relay/relay_cloud_scan_entries.h"

namespace {

using namespace pelrano;

// The named figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

// The peak resident figure starts again from what is resident now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main(int argc, char** argv)
{
    const long mebibytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 64;
    const bool whole = argc > 2 && std::string_view(argv[2]) == "whole";
    const std::int64_t bytes = std::int64_t{mebibytes} << 20;
    DataBuffer body;
    body.ensureCapacity(bytes + 256);
    std::int64_t lines = 0;
    for (; body.length() < bytes; ++lines) {
        const std::string line = "/Pelrano/Pelrano Job (8000000" + std::to_string(lines) +
                                 ".5) [AAAQkgAXg0w=].mevpl\tf\t800000000.5\t" + std::to_string(1000 + lines) +
                                 "\n";
        body.appendBytes(line.data(), static_cast<std::int64_t>(line.size()));
    }
    resetPeak();
    const long before = statusKiB("VmRSS");
    std::size_t entries = 0;
    const double seconds = bestSeconds(
        [&] {
            FileDetailsList files;
            if (whole) {
                parseCloudListing(files, body, bytes + 256);
                entries = static_cast<std::size_t>(files.count());
                return;
            }
            RelayCloudScanEntries scan;
            parseCloudListing(files, body, bytes + 256, [&](std::u16string_view name, std::int64_t, double) {
                scan.offer(name, 4242);
                return false;
            });
            entries = scan.count();
        },
        1);
    const long added = statusKiB("VmHWM") - before;
    const double listingMiB = static_cast<double>(body.length()) / (1024.0 * 1024.0);
    std::printf("cloud listing of %.1f MiB, %s: %zu entries (%lld lines) read in %.2f s; peak resident added "
                "%.1f MiB = %.2f times the listing (goal: about 2 at most)\n",
                listingMiB, whole ? "kept whole" : "as the relay scan keeps it", entries,
                static_cast<long long>(lines), seconds, static_cast<double>(added) / 1024.0,
                static_cast<double>(added) / 1024.0 / listingMiB);
    return 0;
}
