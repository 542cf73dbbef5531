// The print options of a remote server: rebuilding its format entries from a reply, and
// gathering the options that apply to one printer.

#include "core/text/app_language.h"
#include "server/client/printer_server.h"

namespace pelrano {

namespace {

struct FormatWord {
    const char* word;
    const char* key;
};

constexpr FormatWord kFormatWords[] = {
    {"TEXT", "FORMAT_TEXT_FILE"}, {"JPEG", "FORMAT_IMAGE"},         {"HTML", "FORMAT_HTML"},
    {"HTMLDOC", "FORMAT_HTML"},   {"CONT", "FORMAT_CONTACT"},       {"URL", "FORMAT_WEB_PAGE"},
    {"WIMG", "FORMAT_DOCUMENT"},  {"DOC", "FORMAT_DOCUMENT"},       {"CAL", "CALENDAR"},
    {"EVENT", "EVENT"},           {"REMINDERS", "EMAIL_REMINDERS"},
};

// The value of the first option named by the key's English text whose value is not empty, in
// the entry of that name; empty when there is none.
UString selectedValue(const FormatAttributesList& list, const UString& entryName, const char* key)
{
    UString value;
    getAttributeValue(list, value, entryName, key);
    return value;
}

} // namespace

UString formatDisplayName(const UString& formatWord)
{
    for (const FormatWord& format : kFormatWords)
        if (formatWord == format.word)
            return AppLanguage::lookup(format.key);
    return UString();
}

void PrinterServer::buildFormatAttributes(const FormatAttributesList& reply)
{
    const UString& trayName = AppLanguage::lookup("TEMPLATE_PRINTER_TRAY", true);
    FormatAttributesList rebuilt;
    for (const auto& entry : reply) {
        std::unique_ptr<FormatAttributes> copy = entry->clone();
        const bool documentFormat = !formatDisplayName(copy->name).isEmpty();
        const FormatAttributes* previous = findFormatAttributes(copy->name);
        auto& attributes = copy->attributes;
        for (auto it = attributes.begin(); it != attributes.end();) {
            if (documentFormat && (*it)->name == trayName) {
                it = attributes.erase(it);
                continue;
            }
            const FormatAttribute* old = previous != nullptr ? previous->findAttribute((*it)->name) : nullptr;
            if (old != nullptr && !old->value.isEmpty())
                (*it)->value = old->value;
            ++it;
        }
        if (!attributes.empty())
            rebuilt.push_back(std::move(copy));
    }
    m_formatAttributes = std::move(rebuilt);
}

FormatAttributes* PrinterServer::findFormatAttributes(const UString& name) const
{
    return findFormat(m_formatAttributes, name);
}

void PrinterServer::removeFormatAttributes(const UString& name)
{
    for (auto it = m_formatAttributes.begin(); it != m_formatAttributes.end(); ++it) {
        if ((*it)->name == name) {
            m_formatAttributes.erase(it);
            return;
        }
    }
}

FormatAttribute* PrinterServer::findPrinterAttribute(const UString& entryName,
                                                     const UString& attributeName) const
{
    const FormatAttributes* entry = findFormatAttributes(entryName);
    return entry != nullptr ? entry->findAttribute(attributeName) : nullptr;
}

FormatAttributes* PrinterServer::getPrinterFormatAttributes(std::int32_t index)
{
    const PrinterInfo* printer = nullptr;
    if (index == -1)
        printer = getCurrentPrinter();
    else if (index >= 0 && index < getPrinterCount())
        printer = &getPrinter(index);
    if (printer == nullptr)
        return nullptr;
    UString displayName;
    return findFormatAttributes(printer->getDisplayName(displayName));
}

void PrinterServer::getSelectedOptions(FormatSelectedOptions& out, const PrinterInfo& printer) const
{
    const FormatAttributesList& list = m_formatAttributes;
    printer.getDisplayName(out.printerName);
    const UString& own = out.printerName;
    out.margins = selectedValue(list, own, "TEMPLATE_MARGINS");
    out.paperSize = selectedValue(list, own, "TEMPLATE_PAPER_SIZE");
    out.orientation = selectedValue(list, own, "TEMPLATE_PRINT_ORIENTATION");
    out.pagesPerPageColumns = selectedValue(list, own, "PAGES_PER_PAGE_COLUMNS");
    out.pagesPerPageRows = selectedValue(list, own, "PAGES_PER_PAGE_ROWS");
    out.imageSize = selectedValue(list, UString("JPEG"), "TEMPLATE_IMAGE_SIZE");
    out.contactLayout = selectedValue(list, UString("CONT"), "TEMPLATE_CONTACT_LAYOUT");
    out.imageGreyscale = selectedValue(list, own, "TEMPLATE_IMAGE_GREYSCALE");
    if (out.imageGreyscale.isEmpty())
        out.imageGreyscale = selectedValue(list, UString("WIMG"), "TEMPLATE_IMAGE_GREYSCALE");
    out.imageInverted = selectedValue(list, own, "TEMPLATE_IMAGE_INVERTED");
    out.duplex = selectedValue(list, own, "PRINT_DUPLEX");
    out.printerTray = selectedValue(list, own, "TEMPLATE_PRINTER_TRAY");
    out.footerTimestamp = selectedValue(list, own, "TEMPLATE_FOOTER_TIMESTAMP");
    if (out.footerTimestamp.isEmpty())
        out.footerTimestamp = selectedValue(list, UString("WIMG"), "TEMPLATE_FOOTER_TIMESTAMP");
    if (out.footerTimestamp.isEmpty())
        out.footerTimestamp = selectedValue(list, UString("DOC"), "TEMPLATE_FOOTER_TIMESTAMP");
}

bool PrinterServer::applySelectedOptions(PrinterInfo& printer)
{
    FormatSelectedOptions options;
    getSelectedOptions(options, printer);
    return handleSelectedOptions(printer, options);
}

bool PrinterServer::handleSelectedOptions(PrinterInfo&, const FormatSelectedOptions&)
{
    return false;
}

void PrinterServer::applyAllSelectedOptions()
{
    for (const auto& printer : m_printers)
        applySelectedOptions(*printer);
}

} // namespace pelrano
