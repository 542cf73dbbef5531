#include "printing/convert/pdf_page_range.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "printing/convert/sandbox.h"
#include "printing/support/hostile_pdf.h"
#include "printing/support/log_lines.h"
#include "printing/support/numbered_pdf.h"
#include "printing/support/printing_fixture.h"
#include "printing/support/sandbox_guard.h"
#include "printing/support/stepping_wait.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::nestedDictionaries;
using test::pageNumbers;
using test::pdfOf;
using test::RecordingLogger;
using test::TempFolder;
using test::writeNumberedPdf;

// The cutter program of the build, in a folder of the test's, with the logger's lines kept.
struct Cutter {
    explicit Cutter(const TempFolder& folder, std::chrono::seconds timeLimit = std::chrono::seconds(60),
                    std::int64_t memoryLimit = PdfCutSettings().memoryLimit)
        : cutter(settings(timeLimit, memoryLimit), wait, logger, folder.file("work"))
    {
    }
    static PdfCutSettings settings(std::chrono::seconds timeLimit, std::int64_t memoryLimit)
    {
        PdfCutSettings s;
        s.cutter = test::programForSandbox(PELRANO_PDF_CUTTER);
        s.timeLimit = timeLimit;
        s.memoryLimit = memoryLimit;
        return s;
    }
    void cut(UString& path, const PageRange& range) { cutter.cut(path, range); }

    RecordingLogger logger;
    test::SteppingWait wait;
    PdfPageCutter cutter;
};

struct RangeCase {
    const char* name;
    int pages;
    PageRange range;
    std::vector<int> kept;
    const char* logLine;
};

class PdfPageRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PdfPageRangeTest, CutsACopyAndLogsTheRange)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    const RangeCase& c = GetParam();
    TempFolder folder;
    const std::string saved = folder.file("GDoc.pdf");
    writeNumberedPdf(saved, c.pages);
    const std::string before = test::readWholeFile(saved);
    Cutter cutter(folder);
    UString path(saved.c_str());

    cutter.cut(path, c.range);

    EXPECT_EQ(std::string(path.toMultiByte(65001)), folder.file("GDoc-2.pdf"));
    EXPECT_EQ(pageNumbers(path.toMultiByte(65001)), c.kept);
    EXPECT_EQ(cutter.logger.lines, (std::vector<std::string>{c.logLine}));
    EXPECT_EQ(test::readWholeFile(saved), before) << "the saved file is never changed";
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, PdfPageRangeTest,
    ::testing::Values(
        RangeCase{"Middle", 10, {3, 5}, {3, 4, 5}, "Printing PDF using page range from 3 to 5 of 5"},
        RangeCase{"OpenEnd",
                  10,
                  {1, 32767},
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                  "Printing PDF using page range from 1 to 32767 of 10"},
        RangeCase{"LastPageAlone", 10, {10, 10}, {10}, "Printing PDF using page range from 10 to 10 of 10"},
        RangeCase{"FirstPageOnly", 10, {1, 1}, {1}, "Printing PDF using page range from 1 to 1 of 1"},
        RangeCase{
            "StartsPastTheEnd", 10, {12, 15}, {10}, "Printing PDF using page range from 12 to 15 of 10"},
        RangeCase{"OnePageFileFromPageTwo", 1, {2, 2}, {1}, "Printing PDF using page range from 2 to 2 of 1"},
        RangeCase{"EndsPastTheEnd", 4, {2, 9}, {2, 3, 4}, "Printing PDF using page range from 2 to 9 of 4"}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(PdfPageRange, WithoutARangeNothingIsReadOrWritten)
{
    TempFolder folder;
    // Not even a PDF: without a range the file is not opened.
    test::writeWholeFile(folder.file("GDoc.pdf"), "not a pdf");
    for (const PageRange range : {PageRange{0, 0}, PageRange{3, 0}, PageRange{0, 5}, PageRange{-1, 4}}) {
        Cutter cutter(folder);
        UString path(folder.ufile("GDoc.pdf"));
        cutter.cut(path, range);
        EXPECT_EQ(std::string(path.toMultiByte(65001)), folder.file("GDoc.pdf"));
        EXPECT_TRUE(cutter.logger.lines.empty());
        EXPECT_EQ(cutter.wait.served, 0) << "no process was started";
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"GDoc.pdf"}));
}

// The cutter runs under no ceiling of the sandbox's: the limit it sets on itself is the one the
// log names.
TEST(PdfPageRange, TheLogNamesTheCuttersOwnMemoryLimit)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    TempFolder folder;
    writeNumberedPdf(folder.file("GDoc.pdf"), 3);
    test::AllLogLines log;
    Cutter cutter(folder, std::chrono::seconds(60), std::int64_t{512} << 20);
    UString path(folder.ufile("GDoc.pdf"));
    cutter.cut(path, PageRange{2, 2});
    EXPECT_TRUE(log.has("Converter memory bound: 512 MiB of address space, a limit the program sets on "
                        "itself; its /tmp holds at most 128 MiB"))
        << ::testing::PrintToString(log.lines());
}

TEST(PdfPageRange, ADamagedFileIsPrintedUncut)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    TempFolder folder;
    writeNumberedPdf(folder.file("whole.pdf"), 6);
    const std::string whole = test::readWholeFile(folder.file("whole.pdf"));
    const std::vector<std::string> damaged = {
        "",
        "not a pdf at all",
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n",
        "%PDF-1.4\n" + std::string(4000, '\xff'),
        whole.substr(0, whole.size() / 3),
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        test::writeWholeFile(folder.file("GDoc.pdf"), damaged[i]);
        Cutter cutter(folder);
        UString path(folder.ufile("GDoc.pdf"));
        cutter.cut(path, PageRange{2, 3});
        const std::vector<std::string>& lines = cutter.logger.lines;
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(lines[0].rfind("Error in PDF: ", 0), 0U) << lines[0];
        EXPECT_GT(std::stoi(lines[0].substr(14)), 0);
        EXPECT_EQ(std::string(path.toMultiByte(65001)), folder.file("GDoc.pdf"));
        EXPECT_EQ(test::readWholeFile(folder.file("GDoc.pdf")), damaged[i]);
    }
}

TEST(PdfPageRange, EachCutGetsANameOfItsOwn)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    TempFolder folder;
    writeNumberedPdf(folder.file("GDoc.pdf"), 5);
    Cutter cutter(folder);
    UString first(folder.ufile("GDoc.pdf"));
    UString second(folder.ufile("GDoc.pdf"));
    cutter.cut(first, PageRange{1, 2});
    cutter.cut(second, PageRange{4, 5});
    EXPECT_EQ(pageNumbers(first.toMultiByte(65001)), (std::vector<int>{1, 2}));
    EXPECT_EQ(pageNumbers(second.toMultiByte(65001)), (std::vector<int>{4, 5}));
    std::vector<std::string> names = folder.names();
    names.erase(std::remove(names.begin(), names.end(), "work"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"GDoc-2.pdf", "GDoc-3.pdf", "GDoc.pdf"}));
    // Run by root, job folders are made elsewhere (sandboxJobBase).
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sandboxJobBase(folder.file("work")), ec))
        EXPECT_NE(entry.path().filename().string().rfind("cut-", 0), 0U)
            << "the cutter's job folders are gone";
}

// Hostile documents as phones have sent them: deep nesting, page trees that loop, page counts
// far beyond the file, an object stream that inflates a thousandfold, no page at all,
// cross-reference sections that point at each other. Each has one outcome within the time and memory limits:
// cut, printed uncut (the library refuses it as not valid PDF), or failed with the limit it hit; and the next
// document is cut as usual.
TEST(PdfPageRange, HostileDocumentsEndAsExpectedAndTheNextDocumentIsCut)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    constexpr int kUncut = 0;
    constexpr int kCut = 1;
    struct Hostile {
        const char* name;
        std::string pdf;
        int outcome;        // kUncut, kCut or the AppException code
        bool timed = false; // ends on the time limit; every other case is given time to spare
    };
    const std::vector<Hostile> corpus = {
        {"nested 500 left open", nestedDictionaries(500, false), kUncut},
        // Keeps the library busy far beyond any limit.
        {"nested 3000", nestedDictionaries(3000), kErrTimeout, true},
        // Overflows the cutter's stack.
        {"nested 30000", nestedDictionaries(30000), kErrExternalPrint},
        {"page tree loop",
         pdfOf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
                "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 4 0 R] /Count 2 >>", page}),
         kUncut},
        {"kid is its own tree", pdfOf({catalog, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>", page}),
         kUncut},
        // The count is not believed: the one page there is gets printed.
        {"count 2e9", pdfOf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 2000000000 >>", page}), kCut},
        {"object stream of 2 GiB",
         test::pdfWithObjectStreams({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Extra 4 0 R >>",
                                     "", test::objectStreamBomb(4, 2048)},
                                    {0, 0, 0, 5, 0}),
         kErrExternalPrint},
        {"no pages", pdfOf({catalog, "<< /Type /Pages /Kids [] /Count 0 >>"}), kErrExternalPrint},
        // Each section is read once: the page there is gets printed.
        {"cross-reference sections in a ring", test::crossReferenceRing(), kCut},
    };
    TempFolder folder;
    writeNumberedPdf(folder.file("good.pdf"), 4);
    // A loaded machine may be slow to reach the memory limit; only the case meant to run out of time
    // gets a short limit, so every other outcome is the one its document earns.
    Cutter quick(folder, std::chrono::seconds(5), std::int64_t{256} << 20);
    Cutter patient(folder, std::chrono::seconds(300), std::int64_t{256} << 20);
    for (const Hostile& h : corpus) {
        SCOPED_TRACE(h.name);
        Cutter& cutter = h.timed ? quick : patient;
        test::writeWholeFile(folder.file("hostile.pdf"), h.pdf);
        cutter.logger.lines.clear();
        UString path(folder.ufile("hostile.pdf"));
        int outcome = kCut;
        try {
            cutter.cut(path, PageRange{2, 3});
            if (std::string(path.toMultiByte(65001)) == folder.file("hostile.pdf"))
                outcome = kUncut;
        } catch (const AppException& e) {
            outcome = e.code;
        }
        EXPECT_EQ(outcome, h.outcome);
        ASSERT_FALSE(cutter.logger.lines.empty());
        if (h.outcome == kCut) {
            EXPECT_EQ(pageNumbers(path.toMultiByte(65001)).size(), 1U);
        } else {
            EXPECT_EQ(cutter.logger.lines.back().rfind("Error in PDF: ", 0), 0U)
                << cutter.logger.lines.back();
        }

        UString good(folder.ufile("good.pdf"));
        cutter.cut(good, PageRange{2, 3});
        EXPECT_EQ(pageNumbers(good.toMultiByte(65001)), (std::vector<int>{2, 3}));
    }
}

// Pages take the attributes they lack from the page-tree nodes above them; the cut keeps them
// when the nodes between the pages and the top are left behind.
TEST(PdfPageRange, KeptPagesKeepWhatTheyInherit)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    auto leaf = [](int parent, const char* own) {
        return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R " + own + " >>";
    };
    TempFolder folder;
    test::writeWholeFile(
        folder.file("GDoc.pdf"),
        pdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 /MediaBox [0 0 300 200] >>",
               "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /MediaBox [0 0 102 200] >>",
               "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 2 /MediaBox [0 0 103 200] >>",
               leaf(3, "/MediaBox [0 0 101 200]"), leaf(3, ""), leaf(4, ""),
               leaf(4, "/MediaBox [0 0 104 200]")}));
    for (const PageRange range : {PageRange{2, 3}, PageRange{1, 4}, PageRange{3, 3}}) {
        Cutter cutter(folder);
        UString path(folder.ufile("GDoc.pdf"));
        cutter.cut(path, range);
        std::vector<int> expected;
        for (int n = range.first; n <= range.last; ++n)
            expected.push_back(n);
        EXPECT_EQ(pageNumbers(path.toMultiByte(65001)), expected) << range.first << "-" << range.last;
    }
}

// Every stream of the PDF file decoded, and every object as text, in one string: what a
// reader of the file can find in it. Empty when the file cannot be read.
std::string decodedContent(const std::string& path)
{
    std::string all;
    PoDoFo::PdfError::EnableLogging(false);
    try {
        PoDoFo::PdfMemDocument document;
        document.Load(path.c_str());
        for (PoDoFo::PdfObject* object : document.GetObjects()) {
            std::string text;
            object->ToString(text);
            all += text;
            if (!object->HasStream())
                continue;
            char* bytes = nullptr;
            PoDoFo::pdf_long length = 0;
            object->GetStream()->GetFilteredCopy(&bytes, &length);
            all.append(bytes, static_cast<std::size_t>(length));
            PoDoFo::podofo_free(bytes);
        }
    } catch (const PoDoFo::PdfError&) {
        all.clear();
    }
    return all;
}

std::string deflated(const std::string& text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
             static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

// Five pages, each with its own text (page 5's compressed) and picture, and links between the
// pages that a cut leaves behind: an outline item and a link to page 5, and a form field whose
// widgets stand on pages 2 and 5. A cut to pages 2 to 3 holds the text and pictures of those
// pages only.
TEST(PdfPageRange, TheCutCopyHoldsNothingOfThePagesLeftOut)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    // Objects: 1 catalog, 2 page tree, 3-7 pages, 8-12 contents, 13-17 pictures, 18 outline
    // root, 19 outline item, 20 field, 21-22 widgets with 23-24 their appearances, 25 font.
    auto stream = [](const std::string& dictionary, const std::string& bytes) {
        return "<< " + dictionary + " /Length " + std::to_string(bytes.size()) + " >>\nstream\n" + bytes +
               "\nendstream";
    };
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 18 0 R /AcroForm << /Fields [20 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>"};
    for (int page = 1; page <= 5; ++page) {
        std::string annotations;
        if (page == 2)
            annotations =
                " /Annots [21 0 R << /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [7 0 R /Fit] >>]";
        if (page == 5)
            annotations = " /Annots [22 0 R]";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(100 + page) +
                          " 200] /Contents " + std::to_string(7 + page) +
                          " 0 R /Resources << /Font << /F1 25 0 R >> /XObject << /Im " +
                          std::to_string(12 + page) + " 0 R >> >>" + annotations + " >>");
    }
    for (int page = 1; page <= 5; ++page) {
        const std::string text =
            "BT /F1 12 Tf 10 10 Td (text of page " + std::to_string(page) + ") Tj ET /Im Do";
        objects.push_back(page == 5 ? stream("/Filter /FlateDecode", deflated(text)) : stream("", text));
    }
    for (int page = 1; page <= 5; ++page)
        objects.push_back(stream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8",
                                 "pic" + std::to_string(page)));
    objects.push_back("<< /Type /Outlines /First 19 0 R /Last 19 0 R /Count 1 >>");
    objects.push_back("<< /Title (outline of page 5) /Parent 18 0 R /Dest [7 0 R /Fit] >>");
    objects.push_back("<< /FT /Tx /T (field) /Kids [21 0 R 22 0 R] >>");
    objects.push_back(
        "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /P 4 0 R /Rect [0 0 50 20] /AP << /N 23 0 R >> >>");
    objects.push_back(
        "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /P 7 0 R /Rect [0 0 50 20] /AP << /N 24 0 R >> >>");
    objects.push_back(
        stream("/Type /XObject /Subtype /Form /BBox [0 0 50 20]", "BT (field on page 2) Tj ET"));
    objects.push_back(
        stream("/Type /XObject /Subtype /Form /BBox [0 0 50 20]", "BT (field on page 5) Tj ET"));
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");

    TempFolder folder;
    test::writeWholeFile(folder.file("GDoc.pdf"), pdfOf(objects));
    Cutter cutter(folder);
    UString path(folder.ufile("GDoc.pdf"));
    cutter.cut(path, PageRange{2, 3});
    const std::string cut = path.toMultiByte(65001);
    ASSERT_NE(cut, folder.file("GDoc.pdf"));
    EXPECT_EQ(pageNumbers(cut), (std::vector<int>{2, 3}));
    const std::string content = decodedContent(cut);
    for (const char* kept : {"text of page 2", "text of page 3", "pic2", "pic3", "field on page 2"})
        EXPECT_NE(content.find(kept), std::string::npos) << kept;
    for (const char* gone : {"text of page 1", "text of page 4", "text of page 5", "pic1", "pic4", "pic5",
                             "outline of page 5", "field on page 5"})
        EXPECT_EQ(content.find(gone), std::string::npos) << gone;
}

// A valid document whose cut needs more memory than the cutter may take is never printed whole:
// wherever the ceiling falls against the document's size, it is cut or fails with the limit it
// hit. A kept page that alone holds more than the ceiling always fails.
TEST(PdfPageRange, AValidDocumentPastTheMemoryCeilingIsCutOrFailsNeverPrintedUncut)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    constexpr std::size_t kMiB = 1 << 20;
    std::string big(16 * kMiB, '\0');
    std::uint32_t seed = 7;
    for (char& c : big) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    const std::string small = "BT /F1 12 Tf 10 10 Td (kept) Tj ET";
    auto twoPages = [](const std::string& first, const std::string& second) {
        return pdfOf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 101 200] /Contents 5 0 R >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 102 200] /Contents 6 0 R >>",
             "<< /Length " + std::to_string(first.size()) + " >>\nstream\n" + first + "\nendstream",
             "<< /Length " + std::to_string(second.size()) + " >>\nstream\n" + second + "\nendstream"});
    };
    TempFolder folder;
    test::writeWholeFile(folder.file("left-out.pdf"), twoPages(small, big));
    test::writeWholeFile(folder.file("kept.pdf"), twoPages(big, small));
    for (std::int64_t mebibytes = 8; mebibytes <= 112; mebibytes += 8) {
        for (const char* name : {"left-out.pdf", "kept.pdf"}) {
            SCOPED_TRACE(std::string(name) + " under " + std::to_string(mebibytes) + " MiB");
            Cutter cutter(folder, std::chrono::seconds(300), mebibytes * static_cast<std::int64_t>(kMiB));
            UString path(folder.ufile(name));
            try {
                cutter.cut(path, PageRange{1, 1});
                ASSERT_NE(std::string(path.toMultiByte(65001)), folder.file(name)) << "printed uncut";
                EXPECT_EQ(pageNumbers(path.toMultiByte(65001)), (std::vector<int>{1}));
                EXPECT_FALSE(name == std::string("kept.pdf") && mebibytes <= 16) << "cut past the ceiling";
                std::filesystem::remove(path.toMultiByte(65001));
            } catch (const AppException& e) {
                EXPECT_EQ(e.code, kErrExternalPrint);
                ASSERT_FALSE(cutter.logger.lines.empty());
                EXPECT_EQ(cutter.logger.lines.back().rfind("Error in PDF: ", 0), 0U);
                EXPECT_FALSE(cutter.logger.lines.back() == "Error in PDF: 3") << "no code: a reason";
            }
        }
    }
}

TEST(PdfPageRange, ACutterThatCannotRunOrIsKilledFailsTheCut)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    TempFolder folder;
    struct Case {
        const char* name;
        std::string cutter;
        std::int64_t memory;
        std::int32_t code;
    };
    // /bin/false stands for a cutter that ends without an answer; with one byte of address
    // space the cutter cannot grow its stack or heap and dies.
    test::writeWholeFile(folder.file("GDoc.pdf"), nestedDictionaries(500));
    for (const Case& c :
         {Case{"missing", "/nonexistent/pelrano-pdf-cut", 1 << 30, kErrUnexpected},
          Case{"no answer", "/bin/false", 1 << 30, kErrExternalPrint},
          Case{"no memory", test::programForSandbox(PELRANO_PDF_CUTTER), 1, kErrExternalPrint}}) {
        SCOPED_TRACE(c.name);
        RecordingLogger logger;
        test::SteppingWait wait;
        PdfCutSettings settings;
        settings.cutter = c.cutter;
        settings.memoryLimit = c.memory;
        PdfPageCutter cutter(settings, wait, logger, folder.file("work"));
        UString path(folder.ufile("GDoc.pdf"));
        try {
            cutter.cut(path, PageRange{1, 2});
            ADD_FAILURE() << "cut";
        } catch (const AppException& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(std::string(e.message.toMultiByte(65001)).rfind("Error in PDF: ", 0), 0U);
        }
        EXPECT_EQ(std::string(path.toMultiByte(65001)), folder.file("GDoc.pdf"));
    }
}

} // namespace
} // namespace pelrano
