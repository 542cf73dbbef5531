// The description of a remote server: its printers, its chosen printer and its print options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "server/client/pelrano_server.h"

namespace pelrano {
namespace {

std::vector<std::string> printerNames(const PrinterServer& server)
{
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < server.getPrinterCount(); ++i)
        names.push_back(utf8Of(server.getPrinter(i).name));
    return names;
}

std::unique_ptr<FormatAttribute> option(const char* key, const char* value, const char* type = "attrOption")
{
    auto attribute = std::make_unique<FormatAttribute>(type);
    attribute->name = AppLanguage::lookup(key, true);
    attribute->value = value;
    return attribute;
}

std::unique_ptr<FormatAttributes> entry(const char* name,
                                        std::vector<std::unique_ptr<FormatAttribute>> options)
{
    auto made = std::make_unique<FormatAttributes>();
    made->name = name;
    made->attributes = std::move(options);
    return made;
}

// The entry's options as "name=value" texts.
std::vector<std::string> optionsOf(const PrinterServer& server, const char* entryName)
{
    std::vector<std::string> out;
    const FormatAttributes* found = server.findFormatAttributes(UString(entryName));
    if (found == nullptr)
        return out;
    for (const auto& attribute : found->attributes)
        out.push_back(utf8Of(attribute->name) + "=" + utf8Of(attribute->value));
    return out;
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
    EXPECT_EQ(printerNames(server), (std::vector<std::string>{"Laser", "Ink~1", "New"}));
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
    EXPECT_EQ(printerNames(server), (std::vector<std::string>{"Laser", "Laser"}));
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
    EXPECT_EQ(printerNames(*copy), printerNames(own));
    EXPECT_TRUE(copy->findPrinterByName(UString("Laser"))->userName.isEmpty());
    EXPECT_TRUE(copy->findPrinterByName(UString("Laser"))->password.isEmpty());
    EXPECT_TRUE(copy->findPrinterByName(UString("Laser"))->hasFlag(0x6));

    PelranoServer newer("10.0.0.5", 8080, UString("Lab"), nullptr);
    newer.mergePrinterList({{UString("Laser"), 0}, {UString("Ink"), 0}, {UString("Extra"), 0}});
    newer.findPrinterByName(UString("Laser"))->setLastUsed(100);
    newer.findPrinterByName(UString("Ink"))->setLastUsed(300);
    newer.setDefaultEntry(UString("Extra"));
    own.updateFrom(newer);
    EXPECT_EQ(printerNames(own), (std::vector<std::string>{"Laser", "Ink", "Extra"}));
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
    FormatAttributesList first;
    {
        std::vector<std::unique_ptr<FormatAttribute>> jpeg;
        jpeg.push_back(option("TEMPLATE_PRINTER_TRAY", "Tray 1"));
        first.push_back(entry("JPEG", std::move(jpeg)));
        std::vector<std::unique_ptr<FormatAttribute>> pdf;
        pdf.push_back(option("TEMPLATE_PRINTER_TRAY", "Tray 1"));
        first.push_back(entry("PDF", std::move(pdf)));
        std::vector<std::unique_ptr<FormatAttribute>> printer;
        printer.push_back(option("TEMPLATE_PRINTER_TRAY", "Tray 2"));
        printer.push_back(option("PRINT_DUPLEX", ""));
        first.push_back(entry("Laser", std::move(printer)));
    }
    server.PrinterServer::buildFormatAttributes(first);
    EXPECT_EQ(server.findFormatAttributes(UString("JPEG")), nullptr);
    EXPECT_EQ(optionsOf(server, "PDF"), (std::vector<std::string>{"Paper Tray=Tray 1"}));
    EXPECT_EQ(optionsOf(server, "Laser"),
              (std::vector<std::string>{"Paper Tray=Tray 2", "Duplex printing="}));
    EXPECT_NE(server.findPrinterAttribute(UString("Laser"), UString("Paper Tray")), nullptr);
    EXPECT_EQ(server.findPrinterAttribute(UString("Laser"), UString("Margins")), nullptr);

    FormatAttributesList second;
    {
        std::vector<std::unique_ptr<FormatAttribute>> printer;
        printer.push_back(option("TEMPLATE_PRINTER_TRAY", "Tray 3"));
        printer.push_back(option("PRINT_DUPLEX", "Long Edge"));
        second.push_back(entry("Laser", std::move(printer)));
        second.push_back(entry("jpeg", {}));
    }
    server.PrinterServer::buildFormatAttributes(second);
    EXPECT_EQ(optionsOf(server, "Laser"),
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
    FormatAttributesList list;
    {
        std::vector<std::unique_ptr<FormatAttribute>> printer;
        printer.push_back(option("TEMPLATE_PAPER_SIZE", "A4"));
        printer.push_back(option("TEMPLATE_IMAGE_GREYSCALE", ""));
        list.push_back(entry("Laser", std::move(printer)));
        std::vector<std::unique_ptr<FormatAttribute>> wimg;
        wimg.push_back(option("TEMPLATE_IMAGE_GREYSCALE", "1"));
        list.push_back(entry("WIMG", std::move(wimg)));
        std::vector<std::unique_ptr<FormatAttribute>> doc;
        doc.push_back(option("TEMPLATE_FOOTER_TIMESTAMP", "1"));
        list.push_back(entry("DOC", std::move(doc)));
        std::vector<std::unique_ptr<FormatAttribute>> jpeg;
        jpeg.push_back(option("TEMPLATE_IMAGE_SIZE", "4x6"));
        list.push_back(entry("JPEG", std::move(jpeg)));
    }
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
} // namespace pelrano
