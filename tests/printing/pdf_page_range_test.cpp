#include "printing/pdf_page_range.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printing/support/numbered_pdf.h"
#include "printing/support/printing_fixture.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::pageNumbers;
using test::RecordingLogger;
using test::TempFolder;
using test::writeNumberedPdf;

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
    const RangeCase& c = GetParam();
    TempFolder folder;
    const std::string saved = folder.file("GDoc.pdf");
    writeNumberedPdf(saved, c.pages);
    const std::string before = test::readWholeFile(saved);
    RecordingLogger logger;
    UString path(saved.c_str());

    printPdfPageRange(path, c.range, logger);

    EXPECT_EQ(std::string(path.toMultiByte(65001)), folder.file("GDoc-2.pdf"));
    EXPECT_EQ(pageNumbers(path.toMultiByte(65001)), c.kept);
    EXPECT_EQ(logger.lines, (std::vector<std::string>{c.logLine}));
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
        RecordingLogger logger;
        UString path(folder.ufile("GDoc.pdf"));
        printPdfPageRange(path, range, logger);
        EXPECT_EQ(std::string(path.toMultiByte(65001)), folder.file("GDoc.pdf"));
        EXPECT_TRUE(logger.lines.empty());
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"GDoc.pdf"}));
}

TEST(PdfPageRange, ADamagedFileIsPrintedUncut)
{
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
        RecordingLogger logger;
        UString path(folder.ufile("GDoc.pdf"));
        printPdfPageRange(path, PageRange{2, 3}, logger);
        ASSERT_EQ(logger.lines.size(), 1U);
        EXPECT_EQ(logger.lines[0].rfind("Error in PDF: ", 0), 0U) << logger.lines[0];
        EXPECT_GT(std::stoi(logger.lines[0].substr(14)), 0);
        EXPECT_EQ(std::string(path.toMultiByte(65001)), folder.file("GDoc.pdf"));
        EXPECT_EQ(test::readWholeFile(folder.file("GDoc.pdf")), damaged[i]);
    }
}

TEST(PdfPageRange, EachCutGetsANameOfItsOwn)
{
    TempFolder folder;
    writeNumberedPdf(folder.file("GDoc.pdf"), 5);
    RecordingLogger logger;
    UString first(folder.ufile("GDoc.pdf"));
    UString second(folder.ufile("GDoc.pdf"));
    printPdfPageRange(first, PageRange{1, 2}, logger);
    printPdfPageRange(second, PageRange{4, 5}, logger);
    EXPECT_EQ(pageNumbers(first.toMultiByte(65001)), (std::vector<int>{1, 2}));
    EXPECT_EQ(pageNumbers(second.toMultiByte(65001)), (std::vector<int>{4, 5}));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"GDoc-2.pdf", "GDoc-3.pdf", "GDoc.pdf"}));
}

} // namespace
} // namespace pelrano
