#include "server/clips/clip_stream.h"

#include <algorithm>
#include <string>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"

namespace pelrano {

namespace {

constexpr std::int16_t kClipObjectVersion = 3;
// Type text, name text (each a count and a code) and the data size.
constexpr std::int64_t kMinClipEntryBytes = 20;

[[noreturn]] void raiseShortClipStream()
{
    throwAppException(AppException(kErrRange, AppLanguage::lookup("ERR_UNEXPECTED")));
}

// Reads the values of a clip stream straight from its source, bounds-checked, without copying
// the source.
class ClipStreamReader {
public:
    explicit ClipStreamReader(DataSource& source) : m_source(source), m_length(source.length()) {}

    std::int64_t remaining() const { return m_length - m_position; }
    std::int64_t position() const { return m_position; }
    std::int64_t length() const { return m_length; }

    template <class T> T readBigEndian()
    {
        unsigned char bytes[sizeof(T)];
        take(bytes, sizeof(T));
        std::uint64_t value = 0;
        for (unsigned char b : bytes)
            value = (value << 8) | b;
        return static_cast<T>(value);
    }

    UString readText()
    {
        const auto n = readBigEndian<std::int32_t>();
        const auto code = readBigEndian<std::uint32_t>();
        UString text;
        const std::int32_t codePage = streamCodeToCodePage(static_cast<std::int32_t>(code));
        text.setCodePage(codePage);
        if (n <= 0)
            return text;
        if (n > remaining() || n > kMaxClipNameBytes)
            raiseShortClipStream();
        std::string bytes(static_cast<std::size_t>(n), '\0');
        take(bytes.data(), n);
        try {
            text.assignBytes(bytes.data(), n, codePage);
        } catch (const CException&) {
            // An encoding the system does not know: the bytes are taken one per character.
            text.assignBytes(bytes.data(), n, kCodePageBytes);
        }
        return text;
    }

    // The offset of the next n bytes, which are skipped.
    std::int64_t skipBlock(std::int64_t n)
    {
        if (n > remaining())
            throwAppException(AppException(kErrRange, "Load buffer fault"));
        const std::int64_t at = m_position;
        m_position += n;
        return at;
    }

private:
    void take(void* dest, std::int64_t n)
    {
        if (n > remaining())
            raiseShortClipStream();
        m_source.read(dest, m_position, n);
        m_position += n;
    }

    DataSource& m_source;
    std::int64_t m_length;
    std::int64_t m_position = 0;
};

// The header's checks, with the texts DataStream gives them.
std::int16_t readClipStreamHeader(ClipStreamReader& reader)
{
    const auto objectVersion = reader.readBigEndian<std::int16_t>();
    const auto format = reader.readBigEndian<std::int16_t>();
    if (format < 1 || format > DataStream::kFormatVersion) {
        UString message = AppLanguage::lookup("ERR_STREAM_VERSION_LATER");
        message += "\r\nstreamVersion=";
        message += format;
        message += " currentPos=";
        message += reader.position();
        message += " streamLen=";
        message += reader.length();
        throwAppException(
            AppException(format < 1 || format > 1004 ? kErrInvalidVersion : kErrStreamVersionLater, message));
    }
    if (objectVersion < 0 || objectVersion > kClipObjectVersion)
        throwAppException(
            AppException(kErrStreamVersionLater, AppLanguage::lookup("ERR_STREAM_VERSION_LATER")));
    return objectVersion;
}

// The extension of a clip name: after the last ".", when that is not the first character and
// stands after the last backslash; else none.
bool clipNameExtension(const UString& name, UString* extension)
{
    const std::u16string& text = name.text();
    const std::size_t dot = text.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0)
        return false;
    const std::size_t slash = text.rfind(u'\\');
    if (slash != std::u16string::npos && slash > dot)
        return false;
    if (extension != nullptr)
        extension->assignWide(text.c_str() + dot + 1, static_cast<std::int64_t>(text.size() - dot - 1));
    return true;
}

// The position of "~[" when the name is a part's: above 0, with a "]" after it.
std::int64_t clipPartMarker(const UString& name)
{
    const std::u16string& text = name.text();
    const std::size_t open = text.find(u"~[");
    if (open == std::u16string::npos || open == 0)
        return -1;
    const std::size_t close = text.rfind(u']');
    if (close == std::u16string::npos || close <= open)
        return -1;
    return static_cast<std::int64_t>(open);
}

struct ClipPartGroup {
    ClipboardItem* first = nullptr;
    std::u16string base;
    UString joinedName;

    void close()
    {
        if (first != nullptr)
            first->name = joinedName;
        first = nullptr;
    }
};

void readOlderClipLayout(DataSource& body, ClipboardData& clip)
{
    ClipboardDataStream stream;
    stream.buffer().appendSource(body);
    clip.read(stream);
}

} // namespace

UString clipPartName(const UString& name, std::int64_t n)
{
    UString extension;
    const bool hasExtension = clipNameExtension(name, &extension);
    UString part = name;
    if (hasExtension)
        part.truncate(name.length() - extension.length() - 1);
    part += "~[";
    part += n;
    part += "]";
    if (hasExtension) {
        part += ".";
        part += extension;
    }
    return part;
}

void writeClipDataStream(ClipboardData& clip, DataCollection& body, std::int64_t partSize)
{
    struct Entry {
        ClipboardItem* item;
        UString name;
        std::int64_t offset;
        std::int64_t length;
    };
    std::vector<Entry> entries;
    for (std::int32_t i = 0; i < clip.items.count(); ++i) {
        ClipboardItem* item = clip.items.get(i);
        const std::int64_t length = item->dataLength();
        if (length <= partSize) {
            entries.push_back({item, item->name, 0, length});
            continue;
        }
        for (std::int64_t n = 0; n * partSize < length; ++n)
            entries.push_back(
                {item, clipPartName(item->name, n), n * partSize, std::min(partSize, length - n * partSize)});
    }

    DataStream directory(kClipObjectVersion, false);
    directory.writeInt32(static_cast<std::int32_t>(entries.size()));
    for (const Entry& entry : entries) {
        directory.writeString(entry.item->type);
        directory.writeString(entry.name);
        directory.writeInt32(static_cast<std::int32_t>(entry.length));
    }
    body.clear();
    body.appendSource(directory.buffer());
    for (const Entry& entry : entries) {
        for (const ClipRange& range : entry.item->slices(entry.offset, entry.length)) {
            // A slice that is a whole file joins the body by sharing the file: a large item
            // sent from a file is never read into memory.
            auto* file = dynamic_cast<DataFileSource*>(range.source);
            if (file != nullptr && file->sharesFileContent() && range.offset == 0 &&
                range.length == file->length())
                body.appendSource(*file);
            else
                body.appendDLL(*range.source, range.offset, range.length);
        }
    }
}

void readClipDataStream(DataSource& body, ClipboardData& clip)
{
    clip.clear();
    auto view = std::make_unique<DataCollection>();
    view->appendSource(body);
    DataCollection& source = *view;
    clip.setBacking(std::move(view));

    ClipStreamReader reader(source);
    if (readClipStreamHeader(reader) < kClipObjectVersion) {
        readOlderClipLayout(source, clip);
        return;
    }

    const auto count = reader.readBigEndian<std::int32_t>();
    if (count > kMaxClipEntries) {
        UString message = "Invalid list size in DataStream::read:";
        message += count;
        throwAppException(AppException(kErrUnexpected, message));
    }
    if (count > 0 && count * kMinClipEntryBytes > reader.remaining())
        raiseShortClipStream();
    std::vector<std::pair<ClipboardItem*, std::int32_t>> entries;
    for (std::int32_t i = 0; i < count; ++i) {
        auto* item = clip.add(new ClipboardItem());
        item->type = reader.readText();
        item->name = reader.readText();
        entries.emplace_back(item, reader.readBigEndian<std::int32_t>());
    }

    ClipPartGroup group;
    for (const auto& [item, size] : entries) {
        if (size > 0)
            item->addRange(source, reader.skipBlock(size), size);
        const std::int64_t marker = clipPartMarker(item->name);
        if (marker < 0) {
            group.close();
            continue;
        }
        const std::u16string& name = item->name.text();
        if (group.first != nullptr && name.compare(0, group.base.size(), group.base) == 0) {
            group.first->addRangesOf(*item);
            clip.items.deleteItem(item);
            continue;
        }
        group.close();
        group.first = item;
        group.base = name.substr(0, static_cast<std::size_t>(marker));
        group.joinedName.assignWide(group.base.c_str(), static_cast<std::int64_t>(group.base.size()));
        UString extension;
        if (clipNameExtension(item->name, &extension)) {
            group.joinedName += ".";
            group.joinedName += extension;
        }
    }
    group.close();
}

} // namespace pelrano
