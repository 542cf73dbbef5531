/*
 * Keeps the client's picture of a server in step with its replies: printers, chosen printer,
 * status and options. mergePrinterList changes records in place, so pointers to printers that stay
 * listed remain valid, whereas copyFrom, and updateFrom through it, replaces the records and ends
 * such pointers. The choice is kept as a name in the selections and looked up anew by
 * getCurrentPrinter, so it outlasts a merge that drops the printer and works again once the
 * printer returns.
 */
#include "server/client/printer_server.h"

#include <algorithm>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

namespace {

const char kDefaultKey[] = "*";

} // namespace

PrinterServer::PrinterServer(std::uint8_t kind, const UString& address, std::uint16_t port,
                             const UString& name, const KeyValueList* serverOptions)
    : NetworkServer(kind, address, port, name)
{
    setServerOptions(serverOptions);
}

PrinterServer::PrinterServer(const PrinterServer& other) : NetworkServer(other)
{
    copyFrom(other);
    // Needs the printers and format entries that copyFrom just brought. Virtual calls made from
    // here reach this class's versions, as the derived part does not exist yet.
    applyAllSelectedOptions();
}

PrinterServer::~PrinterServer() = default;

std::int32_t PrinterServer::getQualityRank() const
{
    // Qualities 0, 1 and 2 give 5, 15 and 25, so a lower rank means a better quality.
    return static_cast<std::int32_t>(getQuality()) * 10 + 5;
}

UString PrinterServer::getQualityText() const
{
    static const char* const keys[] = {"PRINTER_QUALITY_BEST", "PRINTER_QUALITY_MEDIUM",
                                       "PRINTER_QUALITY_BASIC"};
    const std::uint8_t quality = getQuality();
    return quality < std::size(keys) ? AppLanguage::lookup(keys[quality]) : UString();
}

bool PrinterServer::anyPrinterFlagged() const
{
    return std::any_of(m_printers.begin(), m_printers.end(),
                       [](const auto& printer) { return printer->hasFlag(PrinterInfo::kMarkFlag); });
}

// Not the opposite of anyPrinterFlagged: without printers both are false, with a mix of marked and
// unmarked ones both are true.
bool PrinterServer::anyPrinterUnflagged() const
{
    return std::any_of(m_printers.begin(), m_printers.end(),
                       [](const auto& printer) { return !printer->hasFlag(PrinterInfo::kMarkFlag); });
}

void PrinterServer::setStatus(const UString& message, std::int32_t code, const UString& detail)
{
    m_statusMessage = message;
    m_statusCode = code;
    m_statusDetail = detail;
}

bool PrinterServer::isStatusOK() const
{
    // Compared with the text of the language in use now, so a status set before a language change
    // may no longer count as OK.
    return m_statusCode == 0 && m_statusMessage == AppLanguage::lookup("PRINTER_STATUS_OK");
}

void PrinterServer::updateFrom(PrinterServer& other)
{
    for (const auto& own : m_printers) {
        PrinterInfo* theirs = other.findPrinterByName(own->name);
        if (theirs == nullptr)
            continue;
        // The other server's records are adjusted first because copyFrom then takes them over: own
        // 500 and theirs 300 leave 500. Printers found only here are not carried over.
        theirs->lastUsed = std::max(theirs->lastUsed, own->lastUsed);
        theirs->flags = own->flags;
    }
    // Has to be a copy, since copyFrom empties the selections this value comes from.
    const UString chosen(getDefaultEntry());
    copyFrom(other);
    // Replaces the choice that came with the other's selections; an empty one removes it.
    setDefaultEntry(chosen);
    setPath(other.getPath());
}

void PrinterServer::copyFrom(const PrinterServer& other)
{
    // Without this, a copy from itself would clear the lists before reading them.
    if (&other == this)
        return;
    m_printers.clear();
    m_formatAttributes.clear();
    m_selections.deleteAll();
    m_statusMessage = other.m_statusMessage;
    m_statusCode = other.m_statusCode;
    m_statusDetail = other.m_statusDetail;
    m_marked = other.m_marked;
    m_selections.appendCopies(other.m_selections);
    setServerOptions(&other.m_serverOptions);
    for (const auto& printer : other.m_printers)
        m_printers.push_back(std::make_unique<PrinterInfo>(*printer));
    for (const auto& entry : other.m_formatAttributes)
        m_formatAttributes.push_back(entry->clone());
}

void PrinterServer::setServerOptions(const KeyValueList* options)
{
    // The own list would be emptied before it could be copied. Null passes and just clears the
    // options.
    if (options == &m_serverOptions)
        return;
    m_serverOptions.deleteAll();
    if (options != nullptr)
        m_serverOptions.appendCopies(*options);
}

bool PrinterServer::getServerOption(UString& out, const char* key) const
{
    out = m_serverOptions.valueOf(key);
    return !out.isEmpty();
}

void PrinterServer::setDefaultEntry(const UString& value)
{
    if (value.isEmpty())
        m_selections.remove(kDefaultKey);
    else
        m_selections.put(kDefaultKey, value);
    // Trims from the front: of 53 selections the first 3 go.
    while (static_cast<std::size_t>(m_selections.count()) > kMaxSelections)
        m_selections.deleteAt(0);
}

const UString& PrinterServer::getDefaultEntry() const
{
    return m_selections.valueOf(kDefaultKey);
}

PrinterInfo* PrinterServer::findPrinterByName(const UString& name) const
{
    for (const auto& printer : m_printers)
        if (printer->name == name)
            return printer.get();
    return nullptr;
}

// Display names need not be unique: "lab~1" and "lab~2" both show as "lab", and the first in the
// list is returned.
PrinterInfo* PrinterServer::findPrinterByDisplayName(const UString& text) const
{
    UString displayName;
    for (const auto& printer : m_printers)
        if (printer->getDisplayName(displayName) == text)
            return printer.get();
    return nullptr;
}

PrinterInfo* PrinterServer::getCurrentPrinter() const
{
    // A chosen name that is not listed falls through to the first printer, but the selection
    // itself is left as it is.
    if (PrinterInfo* chosen = findPrinterByName(getDefaultEntry()))
        return chosen;
    return m_printers.empty() ? nullptr : m_printers.front().get();
}

PrinterInfo& PrinterServer::getPrinter(std::int32_t index) const
{
    // A negative index is an error here, -1 included, unlike in getPrinterFormatAttributes.
    if (index < 0 || index >= getPrinterCount())
        raiseTranslated(kErrListIndex, "ERR_LIST_INDEX_OUT_OF_BOUNDS");
    return *m_printers[static_cast<std::size_t>(index)];
}

UString PrinterServer::getPrinterDisplayName(std::int32_t index) const
{
    UString out;
    return getPrinter(index).getDisplayName(out);
}

UString PrinterServer::getCurrentPrinterDisplayName() const
{
    const PrinterInfo* current = getCurrentPrinter();
    UString out;
    if (current != nullptr)
        current->getDisplayName(out);
    return out;
}

void PrinterServer::mergePrinterList(const std::vector<PrinterTransfer>& incoming)
{
    // The records not yet matched by the reply. With own printers A and B and a reply of B and C,
    // B is taken out, C is appended and A is left to be deleted. An empty reply deletes them all.
    std::vector<PrinterInfo*> leftovers;
    for (const auto& printer : m_printers)
        leftovers.push_back(printer.get());
    for (const PrinterTransfer& entry : incoming) {
        const auto found =
            std::find_if(leftovers.begin(), leftovers.end(),
                         [&entry](const PrinterInfo* printer) { return printer->name == entry.name; });
        PrinterInfo* match = nullptr;
        if (found != leftovers.end()) {
            match = *found;
            // A matched record is used up, so a second entry of the same name takes another record
            // or adds one.
            leftovers.erase(found);
        } else {
            // Options are applied inside addPrinter, before the two flag bits below are set.
            // Growing the list does not disturb the leftover pointers, since each record has its
            // own allocation.
            match = &addPrinter(entry.name);
        }
        // Only these two bits follow the reply; the owner's mark and the last-used time stay.
        match->setFlag(PrinterInfo::kNeedsAuthFlag, (entry.attr & PrinterInfo::kNeedsAuthFlag) != 0);
        match->setFlag(PrinterInfo::kCanSavePasswordFlag,
                       (entry.attr & PrinterInfo::kCanSavePasswordFlag) != 0);
    }
    // Matched by pointer, not by name, because records of the same name can be both kept and left
    // over.
    std::erase_if(m_printers, [&leftovers](const auto& printer) {
        return std::find(leftovers.begin(), leftovers.end(), printer.get()) != leftovers.end();
    });
}

// The zero flag word also clears the authentication and save-password bits of printers that stay.
void PrinterServer::mergePrinterNames(const std::vector<UString>& names)
{
    std::vector<PrinterTransfer> entries;
    for (const UString& name : names)
        entries.push_back({name, 0});
    mergePrinterList(entries);
}

bool PrinterServer::containsPrinter(const PrinterInfo& printer) const
{
    // Tests for this very record, not for an equal name; a copy of a listed printer gives false.
    return std::any_of(m_printers.begin(), m_printers.end(),
                       [&printer](const auto& own) { return own.get() == &printer; });
}

// Does not look for an existing name. The reference stays valid while the list grows, until the
// record is removed.
PrinterInfo& PrinterServer::addPrinter(const UString& name)
{
    m_printers.push_back(std::make_unique<PrinterInfo>(name));
    PrinterInfo& added = *m_printers.back();
    applySelectedOptions(added);
    return added;
}

// Removes the first match only and ends pointers to that record; an unknown name changes nothing.
void PrinterServer::removePrinter(const UString& name)
{
    const auto found = std::find_if(m_printers.begin(), m_printers.end(),
                                    [&name](const auto& printer) { return printer->name == name; });
    if (found != m_printers.end())
        m_printers.erase(found);
}

} // namespace pelrano
