#include "printing/convert/pdf_page_range.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "printing/convert/sandbox.h"
#include "printing/support/hostile_pdf.h"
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
