// pelrano-pdf-cut: cuts a received PDF to a page range in a process of its own, so that a
// hostile document can exhaust, hang or crash only this process. The program runs it inside
// its sandbox (printing/sandbox.h) under a time limit; the address-space limit is set here,
// before the document is opened.
//
//   pelrano-pdf-cut <address-space bytes> <first page> <last page> <input> <output>
//
// Keeps the pages from the first to the last (a first page past the end keeps the last page
// alone) and writes them to the output. Answers on standard output, one line: "pages <count up
// to the last page>" with status 0; "pdf-error <code>" with status 2 when the PDF library
// refuses the document or its page tree is not a tree; "out of memory" with status 3; "no pages"
// with status 4 when the document has no page to keep; a usage line with status 64.
//
// The pages are found by one walk down the page tree that stops at the last page wanted, and the
// kept pages become the kids of one new page-tree node: the cut costs time linear in the pages
// walked, whatever the document's length. Pages that are not kept stay in the file as objects
// nothing refers to.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include <podofo.h>

namespace {

using PoDoFo::PdfArray;
using PoDoFo::PdfName;
using PoDoFo::PdfObject;

constexpr int kPdfError = 2;
constexpr int kOutOfMemory = 3;
constexpr int kNoPages = 4;
constexpr int kUsage = 64;

// The attributes a page takes from the page-tree nodes above it when it has none of its own.
const std::array<const char*, 4> kInherited = {"Resources", "MediaBox", "CropBox", "Rotate"};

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

// The file's bytes; the library's own error for a file that cannot be read.
std::vector<char> wholeFile(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        throw PoDoFo::PdfError(PoDoFo::ePdfError_FileNotFound, __FILE__, __LINE__, path);
    std::vector<char> bytes;
    char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw PoDoFo::PdfError(PoDoFo::ePdfError_InvalidDeviceOperation, __FILE__, __LINE__, path);
    return bytes;
}

// A page-tree node on the walk's way down: its kids still to visit and what its pages inherit.
struct Node {
    const PdfArray* kids = nullptr;
    std::size_t next = 0;
    std::array<const PdfObject*, kInherited.size()> inherited{};
};

// The node's inherited attributes: its own where it has them, else its parent's.
void inherit(Node& node, const PdfObject& object, const Node* parent)
{
    for (std::size_t i = 0; i < kInherited.size(); ++i) {
        const PdfObject* own = object.GetDictionary().GetKey(PdfName(kInherited[i]));
        node.inherited[i] = own ? own : parent ? parent->inherited[i] : nullptr;
    }
}

// The first `wanted` pages of the document in page order, each given the attributes it inherits.
// Every node is visited at most once: a node reached a second time means the tree loops, which
// the library's own error for a broken file reports.
std::vector<PdfObject*> firstPages(PoDoFo::PdfMemDocument& document, int wanted)
{
    std::vector<PdfObject*> pages;
    PdfObject* catalog = document.GetCatalog();
    PdfObject* root =
        catalog && catalog->IsDictionary() ? catalog->GetIndirectKey(PdfName("Pages")) : nullptr;
    if (!root || !root->IsDictionary())
        return pages;
    std::unordered_set<const PdfObject*> seen{root};
    std::vector<Node> path;
    auto enter = [&](PdfObject* object) {
        PdfObject* kids = object->GetIndirectKey(PdfName("Kids"));
        const bool isPage = object->GetDictionary().GetKeyAsName(PdfName("Type")) == PdfName("Page");
        if (isPage || !kids || !kids->IsArray()) {
            for (std::size_t i = 0; i < kInherited.size(); ++i) {
                const PdfObject* above = path.empty() ? nullptr : path.back().inherited[i];
                if (above && !object->GetDictionary().HasKey(PdfName(kInherited[i])))
                    object->GetDictionary().AddKey(PdfName(kInherited[i]), *above);
            }
            pages.push_back(object);
            return;
        }
        Node node;
        node.kids = &kids->GetArray();
        inherit(node, *object, path.empty() ? nullptr : &path.back());
        path.push_back(node);
    };
    enter(root);
    while (!path.empty() && static_cast<int>(pages.size()) < wanted) {
        Node& node = path.back();
        if (node.next == node.kids->size()) {
            path.pop_back();
            continue;
        }
        const PdfObject& kid = (*node.kids)[node.next++];
        PdfObject* object = kid.IsReference() ? document.GetObjects().GetObject(kid.GetReference()) : nullptr;
        if (!object || !object->IsDictionary())
            continue;
        if (!seen.insert(object).second)
            throw PoDoFo::PdfError(PoDoFo::ePdfError_BrokenFile, __FILE__, __LINE__, "the page tree loops");
        enter(object);
    }
    return pages;
}

// Makes the kept pages the document's only pages, in order, under one new page-tree node.
void keepPages(PoDoFo::PdfMemDocument& document, const std::vector<PdfObject*>& kept)
{
    PdfObject* tree = document.GetObjects().CreateObject("Pages");
    PdfArray kids;
    for (PdfObject* page : kept) {
        kids.push_back(page->Reference());
        page->GetDictionary().AddKey(PdfName("Parent"), tree->Reference());
    }
    tree->GetDictionary().AddKey(PdfName("Kids"), kids);
    tree->GetDictionary().AddKey(PdfName("Count"), static_cast<PoDoFo::pdf_int64>(kept.size()));
    document.GetCatalog()->GetDictionary().AddKey(PdfName("Pages"), tree->Reference());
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
        // Read from memory: the library reads a file through many small seeks, one system
        // call each. The bytes stay until the document goes, which reads them as it needs them.
        const std::vector<char> bytes = wholeFile(argv[4]);
        PoDoFo::PdfMemDocument document;
        document.LoadFromBuffer(bytes.data(), static_cast<long>(bytes.size()));
        const std::vector<PdfObject*> pages = firstPages(document, last);
        const int count = static_cast<int>(pages.size());
        if (count == 0) {
            std::puts("no pages");
            return kNoPages;
        }
        // A first page past the end keeps the last page alone.
        const int from = std::min(first, count) - 1;
        keepPages(document, std::vector<PdfObject*>(pages.begin() + from, pages.end()));
        document.Write(argv[5]);
        std::printf("pages %d\n", count);
        return 0;
    } catch (const PoDoFo::PdfError& e) {
        // The library turns a failed allocation into an error of its own.
        if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) {
            std::puts("out of memory");
            return kOutOfMemory;
        }
        std::printf("pdf-error %u\n", static_cast<unsigned>(static_cast<std::uint16_t>(e.GetError())));
        return kPdfError;
    } catch (const std::bad_alloc&) {
        std::puts("out of memory");
        return kOutOfMemory;
    }
}
