// The description of another server of the program: its completed print options, its external
// file types and its record in all its layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "server/client/pelrano_server.h"
#include "server/files/file.h"
#include "server/support/format_lists.h"

namespace pelrano::testing {
namespace {

FormatAttribute* findByKey(PrinterServer& server, const char* entry, const char* key)
{
    return server.findPrinterAttribute(UString(entry), AppLanguage::lookup(key, true));
}

TEST(PelranoServerTest, PagesPerSheetGoToEntriesThatAreNoDocumentFormats)
{
    PelranoServer server("10.0.0.5", 8080, UString(), nullptr);
    server.buildFormatAttributes(formatList({{"Laser", {{"PRINT_DUPLEX", ""}}},
                                             {"PDF", {{"TEMPLATE_PRINTER_TRAY", ""}}},
                                             {"JPEG", {{"TEMPLATE_IMAGE_SIZE", ""}}},
                                             {"Ink", {{"PAGES_PER_PAGE_COLUMNS", "2"}}},
                                             {"Dot", {{"PAGES_PER_PAGE_ROWS", "3"}}}}));
    EXPECT_EQ(entryOptions(server, "Laser"),
              (std::vector<std::string>{
                  "Duplex printing=", "Pages per sheet - columns=", "Pages per sheet - rows="}));
    EXPECT_EQ(
        entryOptions(server, "PDF"),
        (std::vector<std::string>{"Paper Tray=", "Pages per sheet - columns=", "Pages per sheet - rows="}));
    EXPECT_EQ(entryOptions(server, "JPEG"), (std::vector<std::string>{"Image size="}));
    EXPECT_EQ(entryOptions(server, "Ink"), (std::vector<std::string>{"Pages per sheet - columns=2"}));
    // Only the columns option is looked for: a rows option alone gets both, so rows twice.
    EXPECT_EQ(entryOptions(server, "Dot"),
              (std::vector<std::string>{"Pages per sheet - rows=3",
                                        "Pages per sheet - columns=", "Pages per sheet - rows="}));
}

TEST(PelranoServerTest, TheFooterStartsAtZeroThenKeepsItsValue)
{
    PelranoServer server("10.0.0.5", 8080, UString(), nullptr);
    const FormatAttributesList reply = formatList({{"WIMG", {{"TEMPLATE_IMAGE_GREYSCALE", ""}}}});
    server.buildFormatAttributes(reply);
    EXPECT_EQ(entryOptions(server, "WIMG"),
              (std::vector<std::string>{"Grayscale=", "Print timestamp footer=0"}));
    // The reply itself is not changed.
    EXPECT_EQ(reply[0]->attributes.size(), 1u);

    findByKey(server, "WIMG", "TEMPLATE_FOOTER_TIMESTAMP")->value = "1";
    server.buildFormatAttributes(reply);
    EXPECT_EQ(utf8Of(findByKey(server, "WIMG", "TEMPLATE_FOOTER_TIMESTAMP")->value), "1");

    // An entry that already has the footer keeps it as sent.
    PelranoServer other("10.0.0.6", 8080, UString(), nullptr);
    other.buildFormatAttributes(formatList({{"WIMG", {{"TEMPLATE_FOOTER_TIMESTAMP", "1"}}}}));
    EXPECT_EQ(entryOptions(other, "WIMG"), (std::vector<std::string>{"Print timestamp footer=1"}));
}

TEST(PelranoServerTest, OddAndEvenPagesFollowEachPageRangeOnce)
{
    PelranoServer server("10.0.0.5", 8080, UString(), nullptr);
    server.buildFormatAttributes(formatList({{"DOC", {{"PAGE_RANGE_TO", ""}, {"TEMPLATE_MARGINS", ""}}},
                                             {"TEXT", {{"PAGE_RANGE_TO", ""}, {"ODD_PAGES", ""}}},
                                             {"CONT", {{"TEMPLATE_CONTACT_LAYOUT", ""}}}}));
    EXPECT_EQ(
        entryOptions(server, "DOC"),
        (std::vector<std::string>{"Print to page=", "Odd pages only+=", "Even pages only+=", "Margins="}));
    EXPECT_EQ(entryOptions(server, "TEXT"), (std::vector<std::string>{"Print to page=", "Odd pages only="}));
    EXPECT_EQ(entryOptions(server, "CONT"), (std::vector<std::string>{"Contact layout="}));

    // The pair is added afresh on each rebuild, with empty values.
    findByKey(server, "DOC", "ODD_PAGES")->value = "1";
    server.buildFormatAttributes(formatList({{"DOC", {{"PAGE_RANGE_TO", "3"}}}}));
    EXPECT_EQ(entryOptions(server, "DOC"),
              (std::vector<std::string>{"Print to page=3", "Odd pages only+=", "Even pages only+="}));
}

TEST(PelranoServerTest, FileTypesKindAndCredentials)
{
    PelranoServer server("10.0.0.5", 8080, UString(), nullptr);
    EXPECT_EQ(utf8Of(server.getPath()), "10.0.0.5");
    EXPECT_FALSE(server.isTokenProtected());
    EXPECT_FALSE(server.printsFileType(UString("PDF")));
    server.setExternalFileTypes({UString("docx"), UString("pdf")});
    EXPECT_TRUE(server.printsFileType(UString("PDF")));
    EXPECT_FALSE(server.printsFileType(UString("odt")));
    server.setExternalFileTypes({});
    EXPECT_FALSE(server.printsFileType(UString("pdf")));

    UString kind;
    EXPECT_EQ(server.getKindName(kind), AppLanguage::lookup("NETWORK_TYPE_PELRANO"));
    EXPECT_TRUE(server.usesCredentials());
    server.setRemotePrintingId(UString("relay-1"));
    EXPECT_EQ(server.getKindName(kind), AppLanguage::lookup("REMOTE_PRINTING"));
    EXPECT_FALSE(server.usesCredentials());
    EXPECT_EQ(server.getQuality(), 0);
}

// A reader of the written bytes under the object version the writer declared.
std::unique_ptr<RemoteServerStream> readerOf(RemoteServerStream& written, std::int16_t version)
{
    auto reader = std::make_unique<RemoteServerStream>(version, false);
    reader->buffer().appendBytes(written.buffer().data(), written.buffer().length());
    reader->prepareRead();
    return reader;
}

void writePrinters(DataStream& out, const std::vector<std::pair<const char*, double>>& printers)
{
    List<PrinterInfo> list(true);
    for (const auto& [name, lastUsed] : printers) {
        auto* printer = new PrinterInfo(UString(name));
        printer->setLastUsed(lastUsed);
        list.append(printer);
    }
    out.writeObjectList(list);
}

// The NetworkServer record as versions 9 to 37 have it: a 16-bit flag word and no cache limit.
void writeOldNetworkServer(DataStream& out, const char* address, std::uint16_t port, const char* path)
{
    out.writeString(UString(address));
    out.writeString(UString(path));
    out.writeUInt16(port);
    out.writeProtectedString(UString());
    out.writeUInt8(PelranoServer::kKind);
    out.writeInt32(0);
    out.writeString(UString());
    out.writeInt16(0);
    out.writeString(UString());
    out.writeInt8(0);
}

// One format entry of an old record: its name and an empty option list.
void writeFormatEntry(DataStream& out, const char* name)
{
    out.writeInt32(1);
    out.writeUInt16(0x72);
    out.writeString(UString(name));
    out.writeInt32(0);
}

TEST(PelranoServerTest, RecordsOfVersionSixTenAndTwentyAndARoundTrip)
{
    {
        RemoteServerStream out(6, false);
        out.writeString(UString("10.0.0.7"));
        out.writeString(UString("Office"));
        out.writeUInt16(8081);
        writePrinters(out, {{"Laser", 12.5}, {"Ink", 0}});
        out.writeProtectedString(UString("pw"));
        List<File> files(true);
        files.append(new File());
        out.writeObjectList(files);
        writeFormatEntry(out, "JPEG");
        PelranoServer back("", 0, UString(), nullptr);
        back.read(*readerOf(out, 6));
        EXPECT_EQ(utf8Of(back.getAddress()), "10.0.0.7");
        EXPECT_EQ(utf8Of(back.getPath()), "Office");
        EXPECT_EQ(back.getPort(), 8081);
        EXPECT_EQ(utf8Of(back.getToken()), "pw");
        ASSERT_EQ(back.getPrinterCount(), 2);
        EXPECT_EQ(back.getPrinter(0).getLastUsed(), 12.5);
        EXPECT_NE(back.findFormatAttributes(UString("JPEG")), nullptr);
        EXPECT_FALSE(back.isRemotePrinting());
    }
    {
        RemoteServerStream out(10, false);
        writeOldNetworkServer(out, "10.0.0.8", 8082, "Lab");
        writePrinters(out, {{"Laser", 1}});
        writeFormatEntry(out, "DOC");
        out.writeString(UString("relay-9"));
        out.writeString(UString("dropped"));
        PelranoServer back("", 0, UString(), nullptr);
        back.setExternalFileTypes({UString("pdf")});
        back.read(*readerOf(out, 10));
        EXPECT_EQ(utf8Of(back.getAddress()), "10.0.0.8");
        EXPECT_EQ(utf8Of(back.getPath()), "Lab");
        EXPECT_EQ(back.getPrinterCount(), 1);
        EXPECT_NE(back.findFormatAttributes(UString("DOC")), nullptr);
        EXPECT_EQ(utf8Of(back.getRemotePrintingId()), "relay-9");
        EXPECT_EQ(back.getExternalFileTypes().size(), 1u);
    }
    {
        PelranoServer server("10.0.0.9", 8083, UString("Desk"), nullptr);
        server.setToken(UString("secret"), true);
        server.setExternalFileTypes({UString("docx"), UString("pdf")});
        server.mergePrinterNames({UString("Laser")});
        RemoteServerStream out(PelranoServer::kVersion, false);
        server.write(out);
        PelranoServer back("", 0, UString(), nullptr);
        back.mergePrinterNames({UString("Kept")});
        back.read(*readerOf(out, PelranoServer::kVersion));
        EXPECT_EQ(utf8Of(back.getAddress()), "10.0.0.9");
        EXPECT_EQ(back.getPort(), 8083);
        EXPECT_EQ(utf8Of(back.getPath()), "Desk");
        EXPECT_EQ(utf8Of(back.getToken()), "secret");
        EXPECT_TRUE(back.isTokenProtected());
        EXPECT_EQ(back.getKind(), PelranoServer::kKind);
        EXPECT_EQ(back.getExternalFileTypes().size(), 2u);
        // Printers and format entries are not in the record.
        EXPECT_EQ(utf8Of(back.getPrinter(0).name), "Kept");
    }
    {
        // Version 20 ends with the external file types.
        RemoteServerStream out(20, false);
        writeOldNetworkServer(out, "10.0.0.10", 8084, "10.0.0.10");
        out.writeString(UString());
        out.writeInt32(1);
        out.writeString(UString("txt"));
        PelranoServer back("", 0, UString(), nullptr);
        back.read(*readerOf(out, 20));
        EXPECT_EQ(utf8Of(back.getAddress()), "10.0.0.10");
        EXPECT_TRUE(back.printsFileType(UString("TXT")));
    }
}

TEST(PelranoServerTest, OldFormatEntriesWithOptionsCannotBeRead)
{
    RemoteServerStream out(6, false);
    out.writeString(UString("a"));
    out.writeString(UString("b"));
    out.writeUInt16(1);
    writePrinters(out, {});
    out.writeProtectedString(UString());
    out.writeInt32(0);
    out.writeInt32(1);
    out.writeUInt16(0x72);
    out.writeString(UString("JPEG"));
    out.writeInt32(1);
    out.writeUInt16(0x73);
    PelranoServer back("", 0, UString(), nullptr);
    try {
        back.read(*readerOf(out, 6));
        FAIL() << "an option has no stored form";
    } catch (const AppException& error) {
        EXPECT_EQ(utf8Of(error.codeText), "105");
        EXPECT_EQ(utf8Of(error.message), "No load for FormatAttribute");
    }
}

} // namespace
} // namespace pelrano::testing
