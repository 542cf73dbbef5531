// The description of a remote server: its printers, its chosen printer and its print options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "server/client/pelrano_server.h"
#include "server/support/format_lists.h"

namespace pelrano::testing {
namespace {

std::vector<std::string> namesOf(const PrinterServer& server)
{
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < server.getPrinterCount(); ++i)
        names.push_back(utf8Of(server.getPrinter(i).name));
    return names;
}

TEST(PrinterServerTest, MergeKeepsKnownPrintersAddsNewOnesAndRemovesTheRest)
{
    PelranoServer server("10.0.0.5", 8080, UString(), nullptr);
    server.mergePrinterNames({UString("Laser"), UString("Ink~1"), UString("Old")});
    PrinterInfo& laser = *server.findPrinterByName(UString("Laser"));
    laser.userName = "user";
    laser.password = "secret";
    laser.setLastUsed(42);
    laser.setFlag(PrinterInfo::kMarkFlag, true);

    server.mergePrinterList({{UString("New"), 0}, {UString("Laser"), 0x6}, {UString("Ink~1"), 0}});
    EXPECT_EQ(namesOf(server), (std::vector<std::string>{"Laser", "Ink~1", "New"}));
    EXPECT_EQ(server.findPrinterByName(UString("Laser")), &laser);
    EXPECT_TRUE(laser.hasFlag(PrinterInfo::kNeedsAuthFlag));
    EXPECT_TRUE(laser.hasFlag(PrinterInfo::kCanSavePasswordFlag));
    EXPECT_TRUE(laser.hasFlag(PrinterInfo::kMarkFlag));

    // Flags 0 clear both bits; the record, its mark, time and credentials stay.
    server.mergePrinterList({{UString("Laser"), 0}, {UString("Ink~1"), 0}, {UString("New"), 0}});
    EXPECT_EQ(laser.flags, PrinterInfo::kMarkFlag);
    EXPECT_EQ(laser.getLastUsed(), 42);
    EXPECT_EQ(utf8Of(laser.userName), "user");
    EXPECT_EQ(utf8Of(laser.password), "secret");
    EXPECT_TRUE(server.anyPrinterFlagged());
    EXPECT_TRUE(server.anyPrinterUnflagged());

    // A name listed twice gives two records; an empty list leaves none.
    server.mergePrinterList({{UString("Laser"), 0}, {UString("Laser"), 0x2}});
    EXPECT_EQ(namesOf(server), (std::vector<std::string>{"Laser", "Laser"}));
    EXPECT_FALSE(server.getPrinter(0).hasFlag(PrinterInfo::kNeedsAuthFlag));
    EXPECT_TRUE(server.getPrinter(1).hasFlag(PrinterInfo::kNeedsAuthFlag));
    server.mergePrinterList({});
    EXPECT_EQ(server.getPrinterCount(), 0);
}

TEST(PrinterServerTest, DisplayNamesAndTheCurrentPrinterFallBack)
{
    PelranoServer server("10.0.0.5", 8080, UString(), nullptr);
    EXPECT_EQ(server.getCurrentPrinter(), nullptr);
    EXPECT_TRUE(server.getCurrentPrinterDisplayName().isEmpty());
    server.mergePrinterNames({UString("Office~HP 4"), UString("~Hidden"), UString("Plain")});
    EXPECT_EQ(utf8Of(server.getPrinterDisplayName(0)), "Office");
    EXPECT_EQ(utf8Of(server.getPrinterDisplayName(1)), "~Hidden");
    EXPECT_EQ(utf8Of(server.getPrinterDisplayName(2)), "Plain");
    EXPECT_EQ(server.findPrinterByDisplayName(UString("Office")), &server.getPrinter(0));
    try {
        server.getPrinter(3);
        FAIL() << "index 3 of 3";
    } catch (const AppException& error) {
        EXPECT_EQ(utf8Of(error.codeText), "100");
    }

    // The chosen printer, then the first once the chosen one is gone.
    server.setDefaultEntry(UString("Plain"));
    EXPECT_EQ(utf8Of(server.getCurrentPrinterDisplayName()), "Plain");
    server.mergePrinterNames({UString("Office~HP 4"), UString("~Hidden")});
    EXPECT_EQ(server.getCurrentPrinter(), &server.getPrinter(0));
    server.setDefaultEntry(UString());
    EXPECT_TRUE(server.getDefaultEntry().isEmpty());
}

TEST(PrinterServerTest, SelectionsKeepTheFiftyLatest)
{
    PelranoServer server("10.0.0.5", 8080, UString(), nullptr);
    for (int i = 0; i < 60; ++i)
        server.selections().put(("key" + std::to_string(i)).c_str(), "v");
    server.setDefaultEntry(UString("Laser"));
    ASSERT_EQ(server.selections().count(), 50);
    EXPECT_EQ(utf8Of(server.selections().keyAt(0)), "key11");
    EXPECT_EQ(utf8Of(server.selections().keyAt(49)), "*");
}

TEST(PrinterServerTest, CopiesCarryNoCredentialsAndUpdatesKeepTheNewerTimes)
{
    PelranoServer own("10.0.0.5", 8080, UString(), nullptr);
    own.mergePrinterList({{UString("Laser"), 0x6}, {UString("Ink"), 0}});
    own.findPrinterByName(UString("Laser"))->userName = "user";
    own.findPrinterByName(UString("Laser"))->password = "secret";
    own.findPrinterByName(UString("Laser"))->setLastUsed(200);
    own.findPrinterByName(UString("Ink"))->setLastUsed(50);
    own.setDefaultEntry(UString("Ink"));

    const std::unique_ptr<PrinterServer> copy = own.clone();
    EXPECT_EQ(namesOf(*copy), namesOf(own));
    EXPECT_TRUE(copy->findPrinterByName(UString("Laser"))->userName.isEmpty());
    EXPECT_TRUE(copy->findPrinterByName(UString("Laser"))->password.isEmpty());
    EXPECT_TRUE(copy->findPrinterByName(UString("Laser"))->hasFlag(0x6));

    PelranoServer newer("10.0.0.5", 8080, UString("Lab"), nullptr);
    newer.mergePrinterList({{UString("Laser"), 0}, {UString("Ink"), 0}, {UString("Extra"), 0}});
    newer.findPrinterByName(UString("Laser"))->setLastUsed(100);
    newer.findPrinterByName(UString("Ink"))->setLastUsed(300);
    newer.setDefaultEntry(UString("Extra"));
    own.updateFrom(newer);
    EXPECT_EQ(namesOf(own), (std::vector<std::string>{"Laser", "Ink", "Extra"}));
    EXPECT_EQ(own.findPrinterByName(UString("Laser"))->getLastUsed(), 200);
    EXPECT_EQ(newer.findPrinterByName(UString("Laser"))->getLastUsed(), 200);
    EXPECT_EQ(own.findPrinterByName(UString("Ink"))->getLastUsed(), 300);
    EXPECT_TRUE(own.findPrinterByName(UString("Laser"))->hasFlag(0x6));
    EXPECT_TRUE(own.findPrinterByName(UString("Laser"))->userName.isEmpty());
    EXPECT_EQ(utf8Of(own.getDefaultEntry()), "Ink");
    EXPECT_EQ(utf8Of(own.getPath()), "Lab");
}

TEST(PrinterServerTest, StatusAndQuality)
{
    PelranoServer server("10.0.0.5", 8080, UString(), nullptr);
    EXPECT_FALSE(server.hasStatus());
    EXPECT_FALSE(server.isStatusOK());
    server.setStatus(AppLanguage::lookup("PRINTER_STATUS_OK"), 0, UString());
    EXPECT_TRUE(server.isStatusOK());
    server.setStatus(AppLanguage::lookup("PRINTER_STATUS_OK"), 3, UString());
    EXPECT_FALSE(server.isStatusOK());
    EXPECT_EQ(server.getQualityRank(), 5);
    EXPECT_EQ(server.getQualityText(), AppLanguage::lookup("PRINTER_QUALITY_BEST"));
}

// The base rebuild: tray options dropped only from document formats, earlier values kept.
TEST(PrinterServerTest, RebuildKeepsChosenValuesAndDropsTraysOfFormats)
{
    PelranoServer server("10.0.0.5", 8080, UString(), nullptr);
    const FormatAttributesList first =
        formatList({{"JPEG", {{"TEMPLATE_PRINTER_TRAY", "Tray 1"}}},
                    {"PDF", {{"TEMPLATE_PRINTER_TRAY", "Tray 1"}}},
                    {"Laser", {{"TEMPLATE_PRINTER_TRAY", "Tray 2"}, {"PRINT_DUPLEX", ""}}}});
    server.PrinterServer::buildFormatAttributes(first);
    EXPECT_EQ(server.findFormatAttributes(UString("JPEG")), nullptr);
    EXPECT_EQ(entryOptions(server, "PDF"), (std::vector<std::string>{"Paper Tray=Tray 1"}));
    EXPECT_EQ(entryOptions(server, "Laser"),
              (std::vector<std::string>{"Paper Tray=Tray 2", "Duplex printing="}));
    EXPECT_NE(server.findPrinterAttribute(UString("Laser"), UString("Paper Tray")), nullptr);
    EXPECT_EQ(server.findPrinterAttribute(UString("Laser"), UString("Margins")), nullptr);

    const FormatAttributesList second = formatList(
        {{"Laser", {{"TEMPLATE_PRINTER_TRAY", "Tray 3"}, {"PRINT_DUPLEX", "Long Edge"}}}, {"jpeg", {}}});
    server.PrinterServer::buildFormatAttributes(second);
    EXPECT_EQ(entryOptions(server, "Laser"),
              (std::vector<std::string>{"Paper Tray=Tray 2", "Duplex printing=Long Edge"}));
    EXPECT_EQ(server.findFormatAttributes(UString("PDF")), nullptr);
    // Formats are matched exactly: a lower-case word is no document format.
    EXPECT_TRUE(formatDisplayName(UString("jpeg")).isEmpty());
    EXPECT_FALSE(formatDisplayName(UString("JPEG")).isEmpty());

    server.PrinterServer::buildFormatAttributes({});
    EXPECT_TRUE(server.getFormatAttributes().empty());
}

TEST(PrinterServerTest, SelectedOptionsFallBackToTheFormatEntries)
{
    PelranoServer server("10.0.0.5", 8080, UString(), nullptr);
    server.mergePrinterNames({UString("Laser~2"), UString("Ink")});
    const FormatAttributesList list =
        formatList({{"Laser", {{"TEMPLATE_PAPER_SIZE", "A4"}, {"TEMPLATE_IMAGE_GREYSCALE", ""}}},
                    {"WIMG", {{"TEMPLATE_IMAGE_GREYSCALE", "1"}}},
                    {"DOC", {{"TEMPLATE_FOOTER_TIMESTAMP", "1"}}},
                    {"JPEG", {{"TEMPLATE_IMAGE_SIZE", "4x6"}}}});
    server.PrinterServer::buildFormatAttributes(list);

    FormatSelectedOptions laser;
    server.getSelectedOptions(laser, server.getPrinter(0));
    EXPECT_EQ(utf8Of(laser.printerName), "Laser");
    EXPECT_EQ(utf8Of(laser.paperSize), "A4");
    EXPECT_EQ(utf8Of(laser.imageGreyscale), "1");
    EXPECT_EQ(utf8Of(laser.footerTimestamp), "1");
    EXPECT_EQ(utf8Of(laser.imageSize), "4x6");
    FormatSelectedOptions ink;
    server.getSelectedOptions(ink, server.getPrinter(1));
    EXPECT_TRUE(ink.paperSize.isEmpty());
    EXPECT_EQ(utf8Of(ink.imageGreyscale), "1");

    EXPECT_EQ(server.getPrinterFormatAttributes(0), server.findFormatAttributes(UString("Laser")));
    EXPECT_EQ(server.getPrinterFormatAttributes(-1), server.findFormatAttributes(UString("Laser")));
    EXPECT_EQ(server.getPrinterFormatAttributes(1), nullptr);
    EXPECT_EQ(server.getPrinterFormatAttributes(2), nullptr);
    server.mergePrinterList({});
    EXPECT_EQ(server.getPrinterFormatAttributes(-1), nullptr);
}

} // namespace
} // namespace pelrano::testing
