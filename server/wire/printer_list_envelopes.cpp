#include "server/wire/printer_list_envelopes.h"

#include "core/parsers/xml_text.h"
#include "server/wire/format_elements.h"
#include "server/wire/peer_flags.h"

namespace pelrano {

PrinterTransfer* PrinterListResponse::findPrinter(const UString& name)
{
    for (PrinterTransfer& printer : m_printers) {
        if (printer.name == name)
            return &printer;
    }
    return nullptr;
}

void PrinterListResponse::addPrinter(const UString& name, std::int32_t attr)
{
    m_printers.push_back(PrinterTransfer{name, attr});
}

void PrinterListResponse::setFormatAttributes(const FormatAttributesList& list)
{
    copyFormatAttributes(m_formatAttributes, list);
}

void PrinterListResponse::writeElements(DataSource& out, const PeerFlags& peer)
{
    SuccessResponse::writeElements(out, peer);
    writeXMLStartTag(out, "printers");
    for (const PrinterTransfer& printer : m_printers)
        writeString(out, "printer", printer.name, peer);
    writeXMLEndTag(out, "printers");
    writeXMLStartTag(out, "printerAttrs");
    for (const PrinterTransfer& printer : m_printers) {
        if (printer.attr == 0)
            continue;
        writeXMLStartTag(out, "printerAttr");
        writeString(out, "name", printer.name, peer);
        UString attr;
        attr += printer.attr;
        writeString(out, "attr", attr, peer);
        writeXMLEndTag(out, "printerAttr");
    }
    writeXMLEndTag(out, "printerAttrs");
    writeString(out, "serverName", serverName, peer);
    writeFormatElements(out, m_formatAttributes, peer);
    for (const UString& type : m_extraTypes)
        writeString(out, "exdt", type, peer);
}

void PrinterListResponse::startElement(const UString& name, const UString& tag)
{
    if (!startFormatElement(m_formatAttributes, name))
        SuccessResponse::startElement(name, tag);
}

bool PrinterListResponse::readElement(const UString& name, const UString& text)
{
    if (name == "name") {
        m_currentPrinterName = text;
        if (findPrinter(text) == nullptr)
            addPrinter(text, 0);
    } else if (name == "attr") {
        if (PrinterTransfer* printer = findPrinter(m_currentPrinterName))
            printer->attr = static_cast<std::int32_t>(text.toLong());
    } else if (name == "printer") {
        if (findPrinter(text) == nullptr)
            addPrinter(text, 0);
    } else if (readFormatElement(m_formatAttributes, name, text)) {
        return true;
    } else if (name == "serverName") {
        serverName = text;
    } else if (name == "exdt") {
        m_extraTypes.push_back(text);
    } else {
        return SuccessResponse::readElement(name, text);
    }
    return true;
}

} // namespace pelrano
