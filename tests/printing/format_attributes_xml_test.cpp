// The print options offered to the apps, as they go out in the features reply: the whole
// catalogue for a duplex printer with two trays, against a golden file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/bytes/data_buffer.h"
#include "server/wire/hello_response.h"
#include "server/wire/peer_flags.h"
#include "settings/format_attributes.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// One line per element that opens a format or an attribute, so a change shows where it is.
std::string catalogueXml(const FormatAttributesList& catalogue)
{
    HelloResponse features("features");
    features.setFormatAttributes(catalogue);
    PeerFlags peer;
    // The golden file holds for a peer with this flag set; other flags keep their defaults.
    peer.peerAllAttributeTypes = true;
    DataBuffer xml;
    features.writeHeader(xml, peer);
    std::string text(static_cast<std::size_t>(xml.length()), '\0');
    xml.read(text.data(), 0, xml.length());
    const std::size_t first = text.find("<formatAttrs>");
    const std::size_t end = text.rfind("</formatAttrs>");
    // Without both tags the whole reply is returned, so the failed comparison shows what was
    // written instead.
    if (first == std::string::npos || end == std::string::npos)
        return text;
    // The closing tag is 14 characters long and belongs to the cut. Taking the first opening and
    // the last closing tag keeps everything between them.
    std::string body = text.substr(first, end + 14 - first);
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // The lengths 13 and 12 include the closing bracket, so the shorter tag does not match the
        // longer one. The first tag gets no line break, which would leave an empty line at the
        // top.
        if (i > 0 && (body.compare(i, 13, "<formatAttrs>") == 0 || body.compare(i, 12, "<formatAttr>") == 0))
            out += '\n';
        out += body[i];
    }
    return out + "\n";
}

TEST(FormatAttributesXmlTest, DuplexPrinterWithTwoTraysGolden)
{
    PreferencesContext context;
    context.printerFacts = [](std::vector<PrinterFacts>& out) {
        PrinterFacts office;
        office.name = "Office";
        office.duplex = true;
        office.trayNames = {UString("Tray 1"), UString("Manual feed")};
        out = {office};
    };
    Preferences preferences(context);
    preferences.buildFormatAttributes();
    const std::string xml = catalogueXml(preferences.getFormatAttributesList());
    const std::string path = std::string(PELRANO_TEST_DATA_DIR) + "/format_attributes_duplex_two_trays.xml";
    // A value starting with 1 rewrites the golden file before it is read, so the comparison then
    // passes; the change has to be judged from the file itself.
    if (const char* update = std::getenv("PELRANO_UPDATE_GOLDEN"); update != nullptr && *update == '1')
        test::writeWholeFile(path, xml);
    EXPECT_EQ(xml, test::readWholeFile(path)) << path;

    const FormatAttributes* office = findFormat(preferences.getFormatAttributesList(), UString("Office"));
    ASSERT_NE(office, nullptr);
    EXPECT_NE(office->findAttribute(UString("Paper Tray")), nullptr);
    EXPECT_EQ(office->findAttribute(UString("paper tray")), nullptr) << "names compare exactly";
    const FormatAttributes* pdf = findFormat(preferences.getFormatAttributesList(), UString("PDF"));
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(pdf->attributes.size(), 2u) << "only the page range for PDF";
}

TEST(FormatAttributesXmlTest, AttributeValueSkipsEmptyValues)
{
    FormatAttributesList list;
    auto entry = std::make_unique<FormatAttributes>();
    entry->name = "JPEG";
    // Two attributes share one name, the empty one first. A lookup that stopped at the first match
    // would return nothing instead of A4.
    for (const char* value : {"", "A4"}) {
        auto attribute = std::make_unique<FormatAttribute>();
        attribute->name = "Paper size";
        attribute->value = value;
        entry->attributes.push_back(std::move(attribute));
    }
    list.push_back(std::move(entry));
    UString value("stale");
    // The key is not the attribute's name: TEMPLATE_PAPER_SIZE has to lead to the entry called
    // Paper size.
    EXPECT_TRUE(getAttributeValue(list, value, UString("JPEG"), "TEMPLATE_PAPER_SIZE"));
    EXPECT_EQ(value, UString("A4"));
    EXPECT_FALSE(getAttributeValue(list, value, UString("PNG"), "TEMPLATE_PAPER_SIZE"));
    // The value still held A4 before the failed lookup, so being empty shows that a miss clears
    // it.
    EXPECT_TRUE(value.isEmpty());
}

} // namespace
} // namespace pelrano
