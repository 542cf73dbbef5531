// Passes a 2 GiB file through a DataFileSource and the streaming compression path (gzip file out,
// then back in) and reports the peak resident memory, which must stay far below the file size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/bytes/data_file_source.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

constexpr std::int64_t kFileSize = std::int64_t{2} << 30;

std::int64_t peakResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A sparse file of kFileSize zero bytes with a marker at each end.
void makeSparseFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0 || ::ftruncate(fd, kFileSize) != 0 || ::pwrite(fd, "head", 4, 0) != 4 ||
        ::pwrite(fd, "tail", 4, kFileSize - 4) != 4)
        std::abort();
    ::close(fd);
}

void BM_TwoGiBFileThroughZip(benchmark::State& state)
{
    char folderTemplate[] = "/tmp/pelrano_core_bench_XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr)
        std::abort();
    const std::string folder = folderTemplate;
    const std::string plain = folder + "/plain.bin";
    const std::string packed = folder + "/packed.gz";
    const std::string restored = folder + "/restored.bin";
    makeSparseFile(plain);

    std::int64_t restoredLength = 0;
    for (auto _ : state) {
        DataFileSource input;
        input.open(UString(plain.c_str()), 0, false, true);
        DataFileSource gz;
        gz.open(UString(packed.c_str()), 1, false, true);
        input.zipTo(gz);

        DataFileSource output;
        output.open(UString(restored.c_str()), 1, false, true);
        output.unzipFrom(gz, kFileSize);
        output.flush();
        restoredLength = output.length();
    }
    state.counters["file_MiB"] = static_cast<double>(kFileSize >> 20);
    state.counters["restored_MiB"] = static_cast<double>(restoredLength >> 20);
    state.counters["peak_rss_MiB"] = static_cast<double>(peakResidentKiB()) / 1024.0;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TwoGiBFileThroughZip)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace pelrano

BENCHMARK_MAIN();
