// pelrano-pdf-cut: cuts a received PDF to a page range in a process of its own, so that a
// hostile document can exhaust, hang or crash only this process. The program runs it inside
// its sandbox (printing/sandbox.h) under a time limit; the address-space limit is set here,
// before the document is opened.
//
//   pelrano-pdf-cut <address-space bytes> <first page> <last page> <input> <output>
//
// Deletes the pages after the last and then those before the first (a first page past the end
// keeps the last page alone) and writes the rest to the output. Answers on standard output, one
// line: "pages <count after the cut at the last page>" with status 0; "pdf-error <code>" with
// status 2 when the PDF library refuses the document; "out of memory" with status 3; a usage
// line with status 64.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <podofo.h>

namespace {

constexpr int kPdfError = 2;
constexpr int kOutOfMemory = 3;
constexpr int kUsage = 64;

bool limitAddressSpace(const char* text)
{
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || bytes == 0)
        return false;
    const rlimit space{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    const rlimit noCore{0, 0};
    return ::setrlimit(RLIMIT_AS, &space) == 0 && ::setrlimit(RLIMIT_CORE, &noCore) == 0;
}

int pageNumber(const char* text)
{
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6 || !limitAddressSpace(argv[1])) {
        std::puts("usage: pelrano-pdf-cut <address-space bytes> <first> <last> <input> <output>");
        return kUsage;
    }
    const int first = pageNumber(argv[2]);
    const int last = pageNumber(argv[3]);
    if (first < 1 || last < 1) {
        std::puts("usage: pages count from 1");
        return kUsage;
    }
    PoDoFo::PdfError::EnableLogging(false);
    PoDoFo::PdfError::EnableDebug(false);
    try {
        PoDoFo::PdfMemDocument document;
        document.Load(argv[4]);
        const int pages = document.GetPageCount();
        if (last < pages)
            document.DeletePages(last, pages - last);
        const int kept = document.GetPageCount();
        // A first page past the end would ask the library to delete every page: the last one
        // is kept instead.
        const int before = std::min(first - 1, std::max(kept - 1, 0));
        if (before > 0)
            document.DeletePages(0, before);
        document.Write(argv[5]);
        std::printf("pages %d\n", kept);
        return 0;
    } catch (const PoDoFo::PdfError& e) {
        std::printf("pdf-error %u\n", static_cast<unsigned>(static_cast<std::uint16_t>(e.GetError())));
        return kPdfError;
    } catch (const std::bad_alloc&) {
        std::puts("out of memory");
        return kOutOfMemory;
    }
}
