// Envelope benchmark: many small enciphered and compressed request frames parsed and answered
// (an enciphered, compressed answer each), the time per frame of 100 and of 10,000 small frames
// sent in one write (flat when no frame costs the bytes after it), then one frame with a large body
// read from a file through the frame reader and written to another file, next to the copiers an
// administrator would reach for in the same run: `cat`, `dd bs=1M` and `socat -b 1048576`, each
// followed by the same sync. The copiers take turns with the reader for several rounds; each prints
// min, median and max MB/s, and the ratio is the reader's median over the strongest copier's.
// Prints frames per second, CPU time per frame, MB/s and the peak resident memory.
//
// Where the work differs: the reader parses the frame's head and writes only its body, fed in reads
// of 1 MiB, the copiers' block size; cat copies the whole file inside the kernel where it
// can (copy_file_range), dd and socat move every byte through user memory, as any reader of a socket
// must. Run by hand; temporary files go to $TMPDIR (else /tmp):
//   build/rel/bench/envelope_bench [frames] [body MiB] [rounds]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/text/app_exception.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/envelope_manager.h"
#include "server/wire/error_response.h"
#include "server/wire/request_envelope.h"
#include "server/wire/response_envelope.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kChunk = 64 * 1024;
// The reads the reader's input arrives in, as large as the copiers' blocks.
constexpr std::int64_t kLargeRead = 1024 * 1024;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Answers every request with an enciphered, compressed "success", or hands its body to a sink.
class BenchManager : public EnvelopeManager {
public:
    using EnvelopeManager::EnvelopeManager;
    std::function<void(EnvelopeCore&)> bodySink;

protected:
    std::unique_ptr<DataSource> processEnvelope(EnvelopeCore& envelope) override
    {
        if (bodySink) {
            bodySink(envelope);
            return nullptr;
        }
        auto answer = std::make_unique<DataBuffer>();
        SuccessResponse reply;
        reply.write(*answer, true, true, {peer(), tempFileOpener()});
        return answer;
    }
    std::unique_ptr<DataSource> processException(const AppException& error) override
    {
        std::fprintf(stderr, "error %s\n", error.codeText.toMultiByte(kCodePageUTF8));
        std::exit(1);
    }
};

void smallFrames(const TempFileOpener& opener, long frames)
{
    EnvelopeFactory factory;
    factory.registerType("bench", [] { return std::make_unique<RequestEnvelope>("bench"); });
    BenchManager manager(factory, opener);
    manager.peer().peerAcceptsCompressed = true;

    RequestEnvelope request("bench");
    request.setCredentials(UString("user"), UString("password"));
    DataBuffer body;
    const std::string text(200, 'b');
    body.appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
    request.setBodyData(body);
    DataBuffer frame;
    request.write(frame, true, true, {manager.peer(), opener});

    std::int64_t answered = 0;
    const double cpuStart = cpuSeconds();
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < frames; ++i) {
        bool finished = false;
        for (auto& answer : manager.receiveData(frame.data(), frame.length(), finished))
            answered += answer->length();
    }
    const double wall = secondsSince(start);
    const double cpu = cpuSeconds() - cpuStart;
    std::printf("small frames: %ld frames of %lld bytes (x+z), answers %lld bytes in all\n", frames,
                static_cast<long long>(frame.length()), static_cast<long long>(answered));
    std::printf("  %.0f frames/s, %.1f us CPU per frame\n", static_cast<double>(frames) / wall,
                cpu * 1e6 / static_cast<double>(frames));
}

// Microseconds per frame for `frames` small plain frames sent in one write and read as a
// connection reads them (up to 4 MiB per read), served a few per pass as the loop serves them.
double pipelinedMicrosPerFrame(const TempFileOpener& opener, long frames)
{
    EnvelopeFactory factory;
    factory.registerType("bench", [] { return std::make_unique<RequestEnvelope>("bench"); });
    BenchManager manager(factory, opener);
    RequestEnvelope request("bench");
    DataBuffer body;
    const std::string text(100, 'p');
    body.appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
    request.setBodyData(body);
    DataBuffer frame;
    request.write(frame, false, false, {manager.peer(), opener});
    std::string all;
    for (long i = 0; i < frames; ++i)
        all.append(reinterpret_cast<const char*>(frame.data()), static_cast<std::size_t>(frame.length()));
    constexpr std::size_t kReadPass = std::size_t{4} << 20;
    long answered = 0;
    const Clock::time_point start = Clock::now();
    for (std::size_t at = 0; at < all.size(); at += kReadPass) {
        const std::size_t n = std::min(kReadPass, all.size() - at);
        bool finished = false;
        answered += static_cast<long>(
            manager.receiveData(all.data() + at, static_cast<std::int64_t>(n), finished).size());
        while (manager.framesWaiting())
            answered += static_cast<long>(manager.receiveData(nullptr, 0, finished).size());
    }
    const double wall = secondsSince(start);
    if (answered != frames)
        std::exit(1);
    return wall * 1e6 / static_cast<double>(frames);
}

void pipelinedFrames(const TempFileOpener& opener)
{
    const double few = pipelinedMicrosPerFrame(opener, 100);
    const double many = pipelinedMicrosPerFrame(opener, 10000);
    std::printf("pipelined frames in one write: %.1f us per frame for 100, %.1f us for 10,000 (ratio %.2f)\n",
                few, many, many / few);
}

// A plain frame whose body is `bodyBytes` bytes, written to a file.
void writeLargeFrame(const std::string& path, const TempFileOpener& opener, std::int64_t bodyBytes)
{
    RequestEnvelope request("bench");
    PeerFlags peer;
    DataBuffer head;
    request.write(head, false, false, {peer, opener});
    // Patch the length word for the body that follows the XML part.
    const std::int64_t total = head.length() + bodyBytes;
    head.writeInt32At(static_cast<std::int32_t>(total), 0);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), head.length());
    std::vector<char> chunk(static_cast<std::size_t>(kChunk));
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 31 + 7);
    for (std::int64_t left = bodyBytes; left > 0; left -= kChunk)
        out.write(chunk.data(), std::min(left, kChunk));
}

// The shell command copies into `to`; the file is then synced. Wall seconds of both.
double commandToFile(const std::string& copy, const std::string& to)
{
    const Clock::time_point start = Clock::now();
    const std::string command = copy + " && sync -f '" + to + "'";
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    return secondsSince(start);
}

double readerToFile(const TempFileOpener& opener, const std::string& from, const std::string& to)
{
    EnvelopeFactory factory;
    factory.registerType("bench", [] { return std::make_unique<RequestEnvelope>("bench"); });
    BenchManager manager(factory, opener);
    bool saved = false;
    // As a handler keeps a body: in a file of its own, handed over by rename where it can be.
    manager.bodySink = [&](EnvelopeCore& envelope) { saved = envelope.saveBodyToFile(UString(to.c_str())); };
    const Clock::time_point start = Clock::now();
    std::FILE* input = std::fopen(from.c_str(), "rb");
    std::vector<char> chunk(static_cast<std::size_t>(kLargeRead));
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), input);
        if (n == 0)
            break;
        bool finished = false;
        manager.receiveData(chunk.data(), static_cast<std::int64_t>(n), finished);
    }
    std::fclose(input);
    if (std::system(("sync -f '" + to + "'").c_str()) != 0 || !saved)
        std::exit(1);
    return secondsSince(start);
}

// One side's timings over the rounds, in seconds.
struct Timings {
    std::string name;
    std::vector<double> seconds;

    double at(double share) const
    {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1))];
    }
    void print(double mb) const
    {
        std::printf("  %-24s MB/s min %.1f, median %.1f, max %.1f\n", name.c_str(), mb / at(1.0),
                    mb / at(0.5), mb / at(0.0));
    }
};

void largeBody(const TempFileOpener& opener, const std::string& dir, std::int64_t mebibytes, int rounds)
{
    const std::int64_t bodyBytes = mebibytes << 20;
    const std::string input = dir + "/frame.bin";
    const std::string output = dir + "/body.bin";
    writeLargeFrame(input, opener, bodyBytes);
    // `sync -f` syncs the whole file system: the input's own writing must not count for the first copy.
    if (std::system(("sync -f '" + input + "'").c_str()) != 0)
        std::exit(1);
    const bool haveSocat = std::system("command -v socat > /dev/null 2>&1") == 0;
    std::vector<std::pair<std::string, std::string>> copiers = {
        {"cat", "cat '" + input + "' > '" + output + "'"},
        {"dd bs=1M", "dd if='" + input + "' of='" + output + "' bs=1M status=none"},
    };
    if (haveSocat)
        copiers.emplace_back("socat -b 1048576",
                             "socat -u -b 1048576 'OPEN:" + input + "' 'OPEN:" + output + ",creat,trunc'");
    Timings reader{"frame reader", {}};
    std::vector<Timings> peers;
    for (const auto& copier : copiers)
        peers.push_back({copier.first, {}});
    const long residentBefore = peakResidentKiB();
    bool same = true;
    // The sides take turns, and the first of a round changes from round to round.
    for (int round = 0; round < rounds; ++round) {
        const std::size_t sides = copiers.size() + 1;
        for (std::size_t k = 0; k < sides; ++k) {
            const std::size_t side = (k + static_cast<std::size_t>(round)) % sides;
            if (side == copiers.size()) {
                reader.seconds.push_back(readerToFile(opener, input, output));
                same = same && std::filesystem::file_size(output) == static_cast<std::uintmax_t>(bodyBytes);
            } else {
                peers[side].seconds.push_back(commandToFile(copiers[side].second, output));
            }
            std::filesystem::remove(output);
        }
    }
    std::filesystem::remove(input);
    const double mb = static_cast<double>(bodyBytes) / 1e6;
    std::printf("large body: %lld MiB through the frame reader into a file, %d rounds%s%s\n",
                static_cast<long long>(mebibytes), rounds, same ? "" : " (WRONG SIZE)",
                haveSocat ? "" : " (no socat here)");
    reader.print(mb);
    const Timings* strongest = &peers.front();
    for (const Timings& peer : peers) {
        peer.print(mb);
        if (peer.at(0.5) < strongest->at(0.5))
            strongest = &peer;
    }
    std::printf("  ratio reader/%s (the strongest copier), medians: %.2f\n", strongest->name.c_str(),
                strongest->at(0.5) / reader.at(0.5));
    std::printf("  peak resident %.1f MiB (before the large body %.1f MiB)\n",
                static_cast<double>(peakResidentKiB()) / 1024, static_cast<double>(residentBefore) / 1024);
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3)
        std::printf("  load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char** argv)
{
    const long frames = argc > 1 ? std::atol(argv[1]) : 100000;
    const std::int64_t mebibytes = argc > 2 ? std::atoll(argv[2]) : 1024;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/envelope_bench.XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr)
        return 1;
    auto counter = std::make_shared<int>(0);
    const TempFileOpener opener = [dir, counter](DataFileSource& source) {
        const std::string path = dir + "/buffer-" + std::to_string(++*counter) + ".txt";
        source.open(UString(path.c_str()), 1, true, true);
    };
    smallFrames(opener, frames);
    pipelinedFrames(opener);
    if (mebibytes > 0)
        largeBody(opener, dir, mebibytes, rounds);
    std::filesystem::remove_all(dir);
    return 0;
}
