// The memory and time of reading one large cloud relay listing: a listing of job-file lines as
// the relay service writes them (64 MiB unless given), in memory as the reply's body, read into
// the files its check is given. Prints the entries, the seconds, and the peak resident memory that
// the reading added, against the listing's size (goal: about twice the listing at most, the
// listing itself not counted). Run by hand: build/default/bench/cloud_listing_bench [mebibytes]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/best_seconds.h"
#include "core/bytes/data_buffer.h"
#include "core/system/file_details.h"
#include "mail/cloud/cloud_replies.h"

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
    std::int32_t entries = 0;
    const double seconds = bestSeconds(
        [&] {
            FileDetailsList files;
            parseCloudListing(files, body, bytes + 256);
            entries = files.count();
        },
        1);
    const long added = statusKiB("VmHWM") - before;
    const double listingMiB = static_cast<double>(body.length()) / (1024.0 * 1024.0);
    std::printf("cloud listing of %.1f MiB: %d entries (%lld lines) read in %.2f s; peak resident added "
                "%.1f MiB = %.2f times the listing (goal: about 2 at most)\n",
                listingMiB, entries, static_cast<long long>(lines), seconds,
                static_cast<double>(added) / 1024.0, static_cast<double>(added) / 1024.0 / listingMiB);
    return 0;
}
