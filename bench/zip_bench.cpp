// Unpacking a 20 MB, 500-entry zip archive with the banner loader's extraction, next to Python's
// zipfile.extractall of the same archive (its interpreter start included), in the same run. Prints
// the time of each and the ratio extraction / Python:
//   build/default/bench/zip_bench [rounds]
// (needs python3).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/banners/zip_extract.h"
#include "core/text/ustring.h"

namespace {

namespace fs = std::filesystem;

// Half of each entry compresses well, half hardly at all, as pictures and texts mixed do.
constexpr const char* kMakeArchive = R"PY(
import random, sys, zipfile
rng = random.Random(61)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as zf:
    for i in range(500):
        size = 40000
        text = (b"banner text line %d " % i) * (size // 40)
        noise = rng.randbytes(size - len(text))
        zf.writestr("updateInfo/folder%d/entry%d.bin" % (i % 10, i), text + noise)
)PY";

constexpr const char* kExtractAll = R"PY(
import sys, zipfile
zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])
)PY";

int runPython(const char* script, const std::string& arguments)
{
    const fs::path file = fs::temp_directory_path() / "zip_bench_script.py";
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr)
        return -1;
    std::fputs(script, out);
    std::fclose(out);
    return std::system(("python3 '" + file.string() + "' " + arguments).c_str());
}

template <typename Run> double seconds(Run run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace pelrano;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path root = fs::temp_directory_path() / ("zip_bench_" + std::to_string(::getpid()));
    fs::create_directories(root);
    const fs::path archive = root / "bench.zip";
    if (runPython(kMakeArchive, "'" + archive.string() + "'") != 0) {
        std::fprintf(stderr, "python3 could not make the archive\n");
        return 1;
    }
    ZipLimits limits;
    limits.maxUnpackedBytes = std::int64_t{1} << 30;
    double ours = 0;
    double python = 0;
    for (int round = 0; round < rounds; ++round) {
        const fs::path target = root / "ours";
        fs::remove_all(target);
        fs::create_directories(target);
        ours += seconds(
            [&] { extractZipToFolder(UString(target.c_str()), UString(archive.c_str()), nullptr, limits); });
        const fs::path theirs = root / "python";
        fs::remove_all(theirs);
        python +=
            seconds([&] { runPython(kExtractAll, "'" + archive.string() + "' '" + theirs.string() + "'"); });
    }
    std::printf("%d rounds of a %.1f MB archive, 20.0 MB in 500 entries unpacked (seconds per round)\n",
                rounds, static_cast<double>(fs::file_size(archive)) / 1e6);
    std::printf("extractZipToFolder %8.3f  zipfile.extractall %8.3f  ratio %6.2f\n", ours / rounds,
                python / rounds, ours / python);
    fs::remove_all(root);
    return 0;
}
