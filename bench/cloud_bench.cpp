// The cloud relay's fetched job file: a 50 MB file of 10 documents, gzip and then enciphered under
// the account's pass phrase as the relay service stores it, deciphered by the cloud protocol and
// inflated into a temporary file as the folder scan does, each in a process of its own, next to
// `openssl enc -d -aes-128-cbc | gunzip` on the same file in the same run: MB/s and peak resident
// memory of each. Then listings of 1,000 and 10,000 entries read (ten times the entries may take
// at most 11 times the time). Goals: within 1.5 times the tools' time, peak resident under 2.5
// times the file.
// Run by hand: build/default/bench/cloud_bench [megabytes, default 50].
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/best_seconds.h"
#include "bench/child_run.h"
#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/crypto/aes_cipher.h"
#include "core/crypto/digest.h"
#include "core/text/string_list.h"
#include "mail/cloud/cloud_replies.h"
#include "settings/admin/server_limits.h"

namespace pelrano {
namespace {

constexpr char kBenchPassPhrase[] = "bench pass phrase";
constexpr int kDocuments = 10;

std::string bigEndianLength(std::size_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The inflated job file: a header block, then the documents. Like PDF files, each is mostly
// compressed streams (bytes gzip cannot shrink) with some page text between them.
std::string makeInflatedJob(std::size_t megabytes)
{
    const std::string header(2000, 'h');
    std::string out = bigEndianLength(header.size()) + header + bigEndianLength(kDocuments);
    const std::size_t each = megabytes * 1000 * 1000 / kDocuments;
    std::uint32_t state = 4711;
    for (int d = 0; d < kDocuments; ++d) {
        out += bigEndianLength(each);
        std::string doc;
        doc.reserve(each + 64);
        while (doc.size() < each) {
            for (int i = 0; i < 900; ++i) {
                state = state * 1103515245u + 12345u;
                doc += static_cast<char>(state >> 24);
            }
            doc += "BT /F1 12 Tf 72 " + std::to_string(state % 700) + " Td (page text) Tj ET\n";
        }
        doc.resize(each);
        out += doc;
    }
    return out;
}

// Ours: decipher as the cloud protocol does, inflate into a temporary file as the scan does.
int readOurs(const char* path)
{
    DataBuffer body;
    if (!body.loadFromFile(UString(path)))
        return 1;
    DataBuffer gzip;
    decipherCloudFile(gzip, body, kBenchPassPhrase, ServerLimits().cloudFileBytes);
    body.reset(true);
    DataFileSource inflated;
    inflated.open(UString((std::string(path) + ".inflated").c_str()), 1, true, true);
    inflated.unzipFrom(static_cast<DataSource&>(gzip), true);
    gzip.reset(true);
    std::printf("%lld bytes\n", static_cast<long long>(inflated.length()));
    return 0;
}

// The stored file: the inflated job gzip-compressed, then enciphered.
int makeStoredJob(const char* path, std::size_t megabytes)
{
    DataBuffer inflated;
    const std::string job = makeInflatedJob(megabytes);
    inflated.appendBytes(job.data(), static_cast<std::int64_t>(job.size()));
    DataBuffer gzip;
    inflated.gzipTo(gzip);
    inflated.reset(true);
    DataBuffer stored;
    encryptDataSource(stored, gzip, kBenchPassPhrase);
    return stored.saveToFile(UString(path)) ? 0 : 1;
}

using Run = bench::ChildRun;
using bench::runChild;

double listingSeconds(int entries)
{
    std::string text;
    for (int i = 0; i < entries; ++i)
        text += "/Pelrano/Pelrano Job (8000000" + std::to_string(i) +
                ".5) [AAAQkgAXg0w=].mevpl\tf\t800000000.5\t" + std::to_string(1000 + i) + "\n";
    return bestSeconds([&] {
        DataBuffer body;
        body.appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
        FileDetailsList files;
        StringList folders;
        parseCloudListing(files, folders, body, ServerLimits().cloudListingBytes);
    });
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    if (argc == 3 && std::string(argv[1]) == "--ours")
        return readOurs(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--make")
        return makeStoredJob(argv[2], std::strtoul(argv[3], nullptr, 10));
    const std::string megabytes = argc > 1 ? argv[1] : "50";
    // The file is made in a process of its own, so that the measured children start small.
    char path[] = "/tmp/pelrano-cloud-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 1;
    close(fd);
    const std::string self = argv[0];
    if (!runChild("'" + self + "' --make " + path + " " + megabytes).ok)
        return 1;
    struct stat info {};
    stat(path, &info);
    const double mb = static_cast<double>(info.st_size) / 1e6;
    UString keyHex;
    MD5HexOfBytes(keyHex, kBenchPassPhrase, static_cast<std::int64_t>(sizeof(kBenchPassPhrase) - 1));

    const Run ours = runChild("'" + self + "' --ours " + path + " >/dev/null");
    const Run tools = runChild(std::string("openssl enc -d -aes-128-cbc -K ") + keyHex.text8() +
                               " -iv 00000000000000000000000000000000 -in " + path + " | gunzip > /dev/null");
    unlink(path);
    std::printf("stored job file %.1f MB of %d documents\n", mb, kDocuments);
    std::printf("ours            %7.1f MB/s  peak %7.1f MB%s\n", mb / ours.seconds, ours.peakMB,
                ours.ok ? "" : "  (failed)");
    std::printf("openssl|gunzip  %7.1f MB/s  peak %7.1f MB%s\n", mb / tools.seconds, tools.peakMB,
                tools.ok ? "" : "  (failed)");
    std::printf("time / tools %.2f (goal <= 1.5)   peak / file %.2f (goal < 2.5)\n",
                ours.seconds / tools.seconds, ours.peakMB / mb);
    const double thousand = listingSeconds(1000);
    const double tenThousand = listingSeconds(10000);
    std::printf("listing of 1,000 entries %.4f s, of 10,000 %.4f s: ratio %.2f (goal <= 11)\n", thousand,
                tenThousand, tenThousand / thousand);
    return 0;
}
