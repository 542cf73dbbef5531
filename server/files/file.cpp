#include "server/files/file.h"

#include "core/search/search_field.h"
#include "core/streams/data_stream.h"
#include "core/system/system_utils.h"
#include "core/text/code_page.h"
#include "core/time/date_time.h"

namespace pelrano {

namespace {

const UString& emptyText()
{
    static const UString empty;
    return empty;
}

// Where the extension of a path starts (its "."), or -1: the last "." unless it is the first
// character or a "\" follows it.
std::int64_t extensionDot(const UString& path)
{
    const std::u16string& text = path.text();
    const std::size_t dot = text.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0 || text.find(u'\\', dot) != std::u16string::npos)
        return -1;
    return static_cast<std::int64_t>(dot);
}

} // namespace

std::int32_t fileRecordId()
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(currentTimeMillis()));
}

File::File() : m_time(nowAbsoluteTime())
{
}

File::File(const File& other)
    : SearchableObject(other), m_path(other.m_path), m_name(other.m_name), m_size(other.m_size),
      m_auxValue(other.m_auxValue), m_id(other.m_id), m_flags(other.m_flags), m_time(other.m_time),
      m_presentedExtension(other.m_presentedExtension), m_localPath(other.m_localPath)
{
    if (other.m_properties)
        getProperties().appendCopies(*other.m_properties);
}

File::~File() = default;

void File::write(DataStream& stream) const
{
    stream.writeString(m_path);
    stream.writeString(m_name);
    stream.writeInt64(m_size);
    stream.writeDouble(m_time);
    stream.writeInt32(m_auxValue);
    stream.writeUInt16(m_flags);
    const bool hasProperties = m_properties && !m_properties->isEmpty();
    stream.writeUInt8(hasProperties ? 1 : 0);
    if (hasProperties)
        stream.writeKeyValueList(*m_properties);
    stream.writeString(m_presentedExtension);
}

void File::read(DataStream& stream)
{
    stream.readString(&m_path);
    stream.readString(&m_name);
    stream.readInt64(&m_size);
    stream.readDouble(&m_time);
    stream.readInt32(&m_auxValue);
    stream.readUInt16(&m_flags);
    std::uint8_t hasProperties = 0;
    stream.readUInt8(&hasProperties);
    if (hasProperties == 1)
        stream.readKeyValueList(getProperties());
    stream.readString(&m_presentedExtension);
}

bool File::matches(SearchField& criterion, SearchContext& context)
{
    if (testFlag(kNoSearchFlags))
        return false;
    switch (criterion.getFieldCode()) {
    case searchFieldCode("nm"):
        return criterion.matchesText(m_path, context);
    case searchFieldCode("ty"): {
        UString type;
        return criterion.matchesText(getType(type), context);
    }
    case searchFieldCode("sz"):
        return criterion.matchesNumber(static_cast<float>(m_size), context);
    case searchFieldCode("ts"):
        return criterion.matchesDouble(m_time, context);
    default:
        return false;
    }
}

KeyValueList& File::getProperties()
{
    if (!m_properties)
        m_properties = std::make_unique<KeyValueList>();
    return *m_properties;
}

void File::setFlag(std::uint16_t mask, bool on)
{
    m_flags = static_cast<std::uint16_t>(on ? (m_flags | mask) : (m_flags & ~mask));
}

void File::setLocalPath(const UString& path)
{
    m_localPath = path;
    const std::u16string& text = path.text();
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == u'\\')
        --end;
    std::size_t from = 0;
    if (end > 0) {
        const std::size_t separator = text.rfind(u'\\', end - 1);
        if (separator != std::u16string::npos)
            from = separator + 1;
    }
    m_name.assignRange(path, static_cast<std::int64_t>(from), static_cast<std::int64_t>(end));
}

bool File::isSameFile(const File& other) const
{
    return m_size == other.m_size && m_path.text() == other.m_path.text();
}

void File::setProperty(const char* key, const UString& value)
{
    if (value.isEmpty()) {
        if (!m_properties)
            return;
        m_properties->remove(key);
        if (m_properties->isEmpty())
            m_properties.reset();
        return;
    }
    getProperties().put(key, value);
}

void File::setIntProperty(const char* key, std::int32_t value)
{
    if (value == 0) {
        setProperty(key, UString());
        return;
    }
    getProperties().put(key, value);
}

const UString& File::getProperty(const char* key) const
{
    if (!m_properties)
        return emptyText();
    const KeyValue* entry = m_properties->find(key);
    return entry != nullptr ? entry->value : emptyText();
}

std::int32_t File::getIntProperty(const char* key) const
{
    return getProperty(key).toLong();
}

std::int32_t File::getId()
{
    if (m_id == 0)
        m_id = fileRecordId();
    return m_id;
}

const UString& File::getPresentedPath()
{
    if (getIntProperty("srcSrvrId") != 0) {
        const std::size_t hash = m_path.text().rfind(u'#');
        if (hash == std::u16string::npos)
            m_presentedPath.clear();
        else
            m_presentedPath.assignRange(m_path, 0, static_cast<std::int64_t>(hash));
        UString type;
        m_presentedPath += ".";
        m_presentedPath += getType(type);
        return m_presentedPath;
    }
    if (m_presentedExtension.isEmpty())
        return m_path;
    const std::int64_t dot = extensionDot(m_path);
    m_presentedPath.assignRange(m_path, 0, dot < 0 ? m_path.length() : dot);
    m_presentedPath += ".";
    m_presentedPath += m_presentedExtension;
    return m_presentedPath;
}

void File::makeUniquePath(std::int32_t n)
{
    const std::int64_t dot = extensionDot(m_path);
    UString extension;
    if (dot >= 0) {
        extension.assignRange(m_path, dot + 1, m_path.length());
        m_path.truncate(dot);
    }
    m_path += "#";
    m_path += n;
    m_path += "|";
    m_path += fileRecordId();
    m_path += ".";
    m_path += extension;
}

void File::setPath(const UString& path)
{
    m_path = path;
    m_path.replaceChar(u'\\', u'/');
}

UString& File::getType(UString& out) const
{
    out.clear();
    const std::size_t dot = m_path.text().rfind(u'.');
    if (dot != std::u16string::npos)
        out.assignRange(m_path, static_cast<std::int64_t>(dot) + 1, m_path.length());
    out.setCodePage(0);
    return out;
}

UString& File::getSizeText(UString& out) const
{
    out.clear();
    if (m_size > 0)
        byteSizeText(out, static_cast<double>(m_size));
    return out;
}

} // namespace pelrano
