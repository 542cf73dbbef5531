/*
 * Completes a server's reply with the options it lacks before the shared rebuild, and stores and
 * restores the server's record. Reading branches on the stream's version: below 9 readOldLayout
 * takes the whole record, from 9 on the NetworkServer part comes first and the rest depends on the
 * version. Printers and format entries of old records arrive as object lists, whose elements
 * RemoteServerStream creates by class code and which are then turned into the live lists. Writing
 * knows just the newest layout, which holds neither printers nor format entries.
 */
#include "server/client/pelrano_server.h"

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/list.h"
#include "server/files/file.h"

namespace pelrano {

namespace {

// The layouts of the record, by the stream's object version.
constexpr std::int16_t kFirstNetworkServerLayout = 9;
constexpr std::int16_t kFirstPlainLayout = 11;
constexpr std::int16_t kFirstFileTypesLayout = 20;
constexpr std::int16_t kFirstFormatEntriesLayout = 4;
// The first layout without the file list; records below it still hold one that has to be read
// past.
constexpr std::int16_t kFirstUnlistedFilesLayout = 7;
constexpr std::int16_t kRemoteIdLayout = 8;
constexpr std::int16_t kDroppedTextLayout = 10;

constexpr std::uint16_t kFormatEntriesCode = 0x72;
constexpr std::uint16_t kFormatOptionCode = 0x73;

std::unique_ptr<FormatAttribute> newAttribute(const char* type, const char* key, const char* value)
{
    auto attribute = std::make_unique<FormatAttribute>(type);
    // The name is the looked-up text, not the key, which is why addOddEvenPages compares names
    // with looked-up texts.
    attribute->name = AppLanguage::lookup(key, true);
    attribute->value = value;
    return attribute;
}

// The pages-per-sheet options, columns then rows, with the given values.
void addPagesPerPageAttributes(FormatAttributes& entry, const char* columns, const char* rows)
{
    entry.attributes.push_back(newAttribute("attrNumber", "PAGES_PER_PAGE_COLUMNS", columns));
    entry.attributes.push_back(newAttribute("attrNumber", "PAGES_PER_PAGE_ROWS", rows));
}

// Inserts the odd and even page options after the first "Print to page" that is not followed
// by "Odd pages only".
void addOddEvenPages(FormatAttributes& entry)
{
    const UString& rangeTo = AppLanguage::lookup("PAGE_RANGE_TO", true);
    const UString& odd = AppLanguage::lookup("ODD_PAGES", true);
    auto& attributes = entry.attributes;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i]->name != rangeTo)
            continue;
        // The options are already there, so this range is passed over; an entry with a single
        // range option gets nothing more from a second pass.
        if (i + 1 < attributes.size() && attributes[i + 1]->name == odd)
            continue;
        auto oddPages = newAttribute("attrBool", "ODD_PAGES", "");
        auto evenPages = newAttribute("attrBool", "EVEN_PAGES", "");
        oddPages->setFlag(FormatAttribute::kTSFlag, true);
        evenPages->setFlag(FormatAttribute::kTSFlag, true);
        // Both inserts use position i + 1, so the one made last stands first: with the range at
        // index 2, even goes to 3, then odd takes 3 and moves even to 4.
        attributes.insert(attributes.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(evenPages));
        attributes.insert(attributes.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(oddPages));
        return;
    }
}

// A format option of an old record: it has no stored form.
class StoredFormatAttribute : public StreamableObject {
public:
    void write(DataStream&) const override
    {
        throwAppException(AppException(kErrUnexpected, "No store for FormatAttribute"));
    }
    void read(DataStream&) override
    {
        // Reached when an entry of an old record lists at least one option; the exception ends the
        // read of the whole record.
        throwAppException(AppException(kErrUnexpected, "No load for FormatAttribute"));
    }
    std::uint16_t classCode() const override { return kFormatOptionCode; }
};

// A format entry of an old record: its name and its (necessarily empty) option list.
class StoredFormatEntry : public StreamableObject {
public:
    void write(DataStream& stream) const override
    {
        stream.writeString(name);
        stream.writeObjectList(options);
    }
    void read(DataStream& stream) override
    {
        stream.readString(&name);
        stream.readObjectList(options);
    }
    std::uint16_t classCode() const override { return kFormatEntriesCode; }

    UString name;
    List<StoredFormatAttribute> options{true};
};

} // namespace

// The two format codes create the private stored types above, not the live FormatAttributes;
// readFormatEntries converts them. Codes not handled here are left to the base class.
std::unique_ptr<StreamableObject> RemoteServerStream::createObject(std::uint16_t classCode)
{
    switch (classCode) {
    case PrinterInfo::kClassCode:
        return std::make_unique<PrinterInfo>();
    case File::kClassCode:
        return std::make_unique<File>();
    case kFormatEntriesCode:
        return std::make_unique<StoredFormatEntry>();
    case kFormatOptionCode:
        return std::make_unique<StoredFormatAttribute>();
    default:
        return DataStream::createObject(classCode);
    }
}

// The port must lie in 0 to 65535, since the cast keeps only its low 16 bits.
PelranoServer::PelranoServer(const UString& address, std::int32_t port, const UString& name,
                             const KeyValueList* serverOptions)
    : PrinterServer(kKind, address, static_cast<std::uint16_t>(port), name, serverOptions)
{
    setTokenProtected(false);
}

PelranoServer::PelranoServer(const PelranoServer& other)
    : PrinterServer(other), m_remotePrintingId(other.m_remotePrintingId)
{
    // Set after the base copy, so the result does not depend on the other server's setting.
    setTokenProtected(false);
    upgradeWarned = other.upgradeWarned;
}

PelranoServer::~PelranoServer() = default;

std::unique_ptr<PrinterServer> PelranoServer::clone() const
{
    // Goes through the copy constructor, so the clone has no printer credentials and no external
    // file types.
    return std::make_unique<PelranoServer>(*this);
}

UString& PelranoServer::getKindName(UString& out) const
{
    out = AppLanguage::lookup(isRemotePrinting() ? "REMOTE_PRINTING" : "NETWORK_TYPE_PELRANO");
    return out;
}

bool PelranoServer::printsFileType(const UString& type) const
{
    for (const UString& own : m_externalFileTypes)
        if (own.equalsIgnoreCase(type))
            return true;
    return false;
}

void PelranoServer::buildFormatAttributes(const FormatAttributesList& reply)
{
    FormatAttributesList completed;
    for (const auto& entry : reply) {
        completed.push_back(entry->clone());
        FormatAttributes& copy = *completed.back();
        // An empty display name marks an entry that is not a document format. Only the columns
        // option is looked for; rows are added along with it.
        if (formatDisplayName(copy.name).isEmpty() &&
            copy.findAttributeByKey("PAGES_PER_PAGE_COLUMNS") == nullptr)
            addPagesPerPageAttributes(copy, "", "");
        if (copy.name == "WIMG" && copy.findAttributeByKey("TEMPLATE_FOOTER_TIMESTAMP") == nullptr)
            copy.attributes.push_back(newAttribute("attrBool", "TEMPLATE_FOOTER_TIMESTAMP", "0"));
    }
    // The additions have to be in place before this call: the rebuild drops entries without
    // options and carries earlier values over to the options it is given.
    PrinterServer::buildFormatAttributes(completed);
    for (const auto& entry : formatAttributes())
        addOddEvenPages(*entry);
}

void PelranoServer::write(DataStream& stream) const
{
    NetworkServer::write(stream);
    stream.writeString(m_remotePrintingId);
    // Count first, then the texts: this has to stay the form that readStringList takes in read.
    stream.writeInt32(static_cast<std::int32_t>(m_externalFileTypes.size()));
    for (const UString& type : m_externalFileTypes)
        stream.writeString(type);
}

void PelranoServer::read(DataStream& stream)
{
    const std::int16_t version = stream.currentVersion();
    if (version < kFirstNetworkServerLayout) {
        readOldLayout(stream, version);
        return;
    }
    NetworkServer::read(stream);
    if (version < kFirstPlainLayout) {
        readPrinters(stream);
        readFormatEntries(stream);
    }
    stream.readString(&m_remotePrintingId);
    // Read only to move the stream past it; otherwise whatever follows this record would be read
    // from the wrong position.
    if (version == kDroppedTextLayout) {
        UString dropped;
        stream.readString(&dropped);
    }
    if (version >= kFirstFileTypesLayout) {
        // Read into a temporary list first, so a failing read leaves the present types untouched.
        List<UString> types(true);
        stream.readStringList(types);
        m_externalFileTypes.clear();
        for (std::int32_t i = 0; i < types.count(); ++i)
            m_externalFileTypes.push_back(*types.get(i));
    }
}

// The fields have no markers, so the order of the reads is the format. After the token, version 3
// has the file list only, 5 the file list and format entries, 7 the format entries only, and 8 the
// format entries and the remote-printing id.
void PelranoServer::readOldLayout(DataStream& stream, std::int16_t version)
{
    UString text;
    stream.readString(&text);
    setAddress(text);
    stream.readString(&text);
    setPath(text);
    std::uint16_t port = 0;
    stream.readUInt16(&port);
    setPort(port);
    readPrinters(stream);
    stream.readProtectedString(&text);
    // No protection marker is read in this layout, so the token is set with the setting the object
    // already has.
    setToken(text, isTokenProtected());
    if (version < kFirstUnlistedFilesLayout) {
        List<File> files(true);
        stream.readObjectList(files);
    }
    if (version >= kFirstFormatEntriesLayout)
        readFormatEntries(stream);
    if (version == kRemoteIdLayout)
        stream.readString(&m_remotePrintingId);
}

void PelranoServer::readPrinters(DataStream& stream)
{
    // The list is read completely before the present printers are cleared, so a failure in between
    // keeps them.
    List<PrinterInfo> stored(true);
    stream.readObjectList(stored);
    printers().clear();
    // Each record passes from the temporary list to the server, from the front, which keeps the
    // stored order.
    while (stored.count() > 0)
        printers().emplace_back(stored.removeAt(0));
}

void PelranoServer::readFormatEntries(DataStream& stream)
{
    List<StoredFormatEntry> stored(true);
    stream.readObjectList(stored);
    formatAttributes().clear();
    for (std::int32_t i = 0; i < stored.count(); ++i) {
        auto entry = std::make_unique<FormatAttributes>();
        // Only the name carries over; the entry has no options until buildFormatAttributes runs
        // with a reply.
        entry->name = stored.get(i)->name;
        formatAttributes().push_back(std::move(entry));
    }
}

} // namespace pelrano
