// The print format catalogue: the document formats the server prints, the options offered for
// each, and what each printer adds. Names and options are the English texts of their keys,
// whatever language the user interface shows, since the apps match them literally.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/text/app_language.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

const UString& english(const char* key)
{
    return AppLanguage::lookup(key, true);
}

// An attribute named by the English text of the key, with options that are literals or keys.
struct OptionText {
    const char* text;
    bool isKey;
};

FormatAttribute& addAttribute(FormatAttributes& entry, const char* key, const char* type,
                              std::initializer_list<OptionText> options = {}, bool tsFlag = false)
{
    auto attribute = std::make_unique<FormatAttribute>(type);
    attribute->name = english(key);
    for (const OptionText& option : options)
        attribute->options.push_back(option.isKey ? english(option.text) : UString(option.text));
    attribute->setFlag(FormatAttribute::kTSFlag, tsFlag);
    entry.attributes.push_back(std::move(attribute));
    return *entry.attributes.back();
}

void addPaperSize(FormatAttributes& entry)
{
    addAttribute(entry, "TEMPLATE_PAPER_SIZE", "attrOption",
                 {{"US Letter", false}, {"US Legal", false}, {"A4", false}});
}

constexpr std::initializer_list<OptionText> kOrientations = {{"TEMPLATE_IMAGE_ORIENTATION_LANDSCAPE", true},
                                                             {"TEMPLATE_IMAGE_ORIENTATION_PORTRAIT", true}};

// The cover page's option: the file name without its extension, unless the last "." is the
// first character or a backslash follows it.
UString coverPageName(const UString& fileName)
{
    UString name(fileName);
    const std::int64_t dot = name.lastIndexOf(".", name.length());
    if (dot > 0 && name.indexOfChar(u'\\', dot, name.length()) < 0)
        name.truncate(dot);
    return name;
}

} // namespace

void Preferences::addPageAttributes(FormatAttributes& entry)
{
    addAttribute(entry, "PAGE_RANGE_FROM", "attrNumber", {}, true);
    addAttribute(entry, "PAGE_RANGE_TO", "attrNumber", {}, true);
    if (entry.name.equals("PDF"))
        return;
    addPaperSize(entry);
    addAttribute(entry, "TEMPLATE_MARGINS", "attrMRect");
    if (m_anyDuplexPrinter)
        entry.attributes.push_back(makeDuplexAttribute(UString()));
}

FormatAttributes& Preferences::addDocumentFormat(const char* formatCode)
{
    auto entry = std::make_unique<FormatAttributes>();
    entry->name = formatCode;
    addPageAttributes(*entry);
    formatCatalogue.push_back(std::move(entry));
    return *formatCatalogue.back();
}

void Preferences::buildFormatAttributes()
{
    formatCatalogue.clear();
    std::vector<PrinterFacts> printers;
    if (m_context.printerFacts)
        m_context.printerFacts(printers);
    m_anyDuplexPrinter = false;
    for (const PrinterFacts& printer : printers)
        if (printer.duplex) {
            m_anyDuplexPrinter = true;
            break;
        }

    auto jpeg = std::make_unique<FormatAttributes>();
    jpeg->name = "JPEG";
    addAttribute(*jpeg, "TEMPLATE_IMAGE_SIZE", "attrOption",
                 {{"3x5", false},
                  {"4x6", false},
                  {"5x7", false},
                  {"8x10", false},
                  {"10x15", false},
                  {"TEMPLATE_IMAGE_SIZE_FILL", true}});
    addAttribute(*jpeg, "TEMPLATE_IMAGE_ORIENTATION", "attrOption", kOrientations);
    addAttribute(*jpeg, "TEMPLATE_IMAGE_GREYSCALE", "attrBool");
    addPaperSize(*jpeg);
    formatCatalogue.push_back(std::move(jpeg));

    auto contacts = std::make_unique<FormatAttributes>();
    contacts->name = "CONT";
    addAttribute(*contacts, "TEMPLATE_CONTACT_LAYOUT", "attrOption",
                 {{"TEMPLATE_CONTACT_CARD", true}, {"TEMPLATE_CONTACT_LIST", true}});
    addPageAttributes(*contacts);
    formatCatalogue.push_back(std::move(contacts));

    for (const char* code : {"TEXT", "PDF", "DOC"})
        addDocumentFormat(code);
    FormatAttributes& pages = addDocumentFormat("WIMG");
    addAttribute(pages, "TEMPLATE_PRINT_ORIENTATION", "attrOption", kOrientations);
    addAttribute(pages, "TEMPLATE_IMAGE_GREYSCALE", "attrBool");
    addAttribute(pages, "SCALE", "attrNumber");
    FormatAttribute& cover = addAttribute(pages, "TEMPLATE_COVER_PAGE", "attrOption");
    for (std::int32_t i = 0; i < coverSheets.count(); ++i)
        cover.options.push_back(coverPageName(*coverSheets.get(i)));

    for (const PrinterFacts& printer : printers) {
        auto entry = std::make_unique<FormatAttributes>();
        entry->name = printer.name;
        if (!printer.trayNames.empty()) {
            FormatAttribute& trays = addAttribute(*entry, "TEMPLATE_PRINTER_TRAY", "attrOption");
            trays.options = printer.trayNames;
        }
        if (printer.fax) {
            addAttribute(*entry, "TEMPLATE_FAX_NUMBER", "attrString", {}, true);
            addAttribute(*entry, "TEMPLATE_FAX_RECIPIENT_NAME", "attrString", {}, true);
        }
        addAttribute(*entry, "TEMPLATE_FROM_NAME", "attrString");
        formatCatalogue.push_back(std::move(entry));
    }
}

void Preferences::addFormatOption(const char* formatCode, const UString& option)
{
    FormatAttributes* target = nullptr;
    for (const auto& entry : formatCatalogue)
        if (entry->name.equals(formatCode)) {
            target = entry.get();
            break;
        }
    if (target == nullptr)
        return;
    if (target->name.equals("JPEG")) {
        // The one name in the current language: the custom templates are the user's own.
        const UString& name = AppLanguage::lookup("TEMPLATE_IMAGE_CUSTOM");
        FormatAttribute* custom = nullptr;
        for (const auto& attribute : target->attributes)
            if (attribute->name.equals(name)) {
                custom = attribute.get();
                break;
            }
        if (custom == nullptr) {
            target->attributes.push_back(std::make_unique<FormatAttribute>("attrOption"));
            custom = target->attributes.back().get();
            custom->name = name;
        }
        custom->options.push_back(option);
    } else if (target->name.equals("CONT") && !target->attributes.empty()) {
        target->attributes.front()->options.push_back(option);
    }
}

} // namespace pelrano
