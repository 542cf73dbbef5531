// The record and list forms of DataStream: nested object versions, object lists with class
// codes, and the lists of texts and numbers.
#include "core/bytes/data_source_errors.h"
#include "core/lists/key_value_list.h"
#include "core/lists/long_list.h"
#include "core/streams/data_stream.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/c_string_list.h"

namespace pelrano {

namespace {

// The fewest bytes one item of a list takes in the stream.
constexpr std::int64_t kMinStringSize = 8;
constexpr std::int64_t kMinLongSize = 4;
constexpr std::int64_t kMinKeyValueSize = 1 + 2 * kMinStringSize;

} // namespace

void DataStream::readObjectVersion(std::int16_t highest)
{
    currentVersion();
    std::int16_t version = 0;
    readInt16(&version);
    m_versionStack.push_back(m_currentVersion);
    m_currentVersion = version;
    if (version < 0 || version > highest)
        throwAppException(
            AppException(kErrStreamVersionLater, AppLanguage::lookup("ERR_STREAM_VERSION_LATER")));
}

void DataStream::popObjectVersion()
{
    if (m_versionStack.empty())
        throwAppException(AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED")));
    m_currentVersion = m_versionStack.back();
    m_versionStack.pop_back();
    if (m_versionStack.empty())
        m_versionStack.shrink_to_fit();
}

[[noreturn]] void DataStream::raiseUnknownClass()
{
    throwAppException(AppException(kErrUnknownClass, AppLanguage::lookup("ERR_UNEXPECTED")));
}

std::int32_t DataStream::readListCount(std::int64_t minItemSize, bool ownsItems)
{
    // Reading replaces or adds items that the list must delete in the end.
    if (!ownsItems)
        raiseListStreamOwnership();
    std::int32_t n = 0;
    readInt32(&n);
    if (n <= 0)
        return 0;
    if (n > remaining() / minItemSize)
        raiseUnexpectedRange();
    return n;
}

std::int32_t DataStream::readObjectListCount(bool ownsItems)
{
    if (!ownsItems)
        raiseListStreamOwnership();
    std::int32_t n = 0;
    readInt32(&n);
    if (n < 0 || n > kMaxListCount) {
        UString message("Invalid list size in DataStream::read:");
        message += n;
        throwAppException(AppException(kErrUnexpected, message));
    }
    // Every item takes at least its class code.
    if (n > remaining() / (m_formatVersion >= 2 ? 2 : 1))
        raiseUnexpectedRange();
    return n;
}

void DataStream::raiseListStreamOwnership()
{
    raiseUnexpectedError("DataStream list must own its items");
}

std::uint16_t DataStream::readClassCode()
{
    if (m_formatVersion >= 2) {
        std::uint16_t code = 0;
        readUInt16(&code);
        return code;
    }
    std::uint8_t code = 0;
    readUInt8(&code);
    return code;
}

void DataStream::writeStringList(const List<UString>& list)
{
    writeInt32(list.count());
    for (std::int32_t i = 0; i < list.count(); ++i)
        writeString(*list.get(i));
}

void DataStream::readStringList(List<UString>& list)
{
    const std::int32_t n = readListCount(kMinStringSize, list.ownsItems());
    list.deleteAll();
    for (std::int32_t i = 0; i < n; ++i) {
        auto text = std::make_unique<UString>();
        readString(text.get());
        list.append(text.get());
        static_cast<void>(text.release()); // the list owns it now
    }
}

void DataStream::writeLongList(const List<Long>& list)
{
    writeInt32(list.count());
    for (std::int32_t i = 0; i < list.count(); ++i)
        writeInt32(list.get(i)->value);
}

void DataStream::readLongList(List<Long>& list)
{
    const std::int32_t n = readListCount(kMinLongSize, list.ownsItems());
    list.deleteAll();
    for (std::int32_t i = 0; i < n; ++i) {
        auto number = std::make_unique<Long>();
        readInt32(&number->value);
        list.append(number.get());
        static_cast<void>(number.release()); // the list owns it now
    }
}

void DataStream::writeCStringList(const CStringList& list)
{
    writeInt32(list.count());
    writeInt32(list.textLength());
    writeBytes(list.textData(), list.textLength());
    for (std::int32_t i = 0; i < list.count(); ++i) {
        const auto offset = static_cast<std::uint32_t>(list.offsetAt(i));
        const unsigned char littleEndian[4] = {
            static_cast<unsigned char>(offset), static_cast<unsigned char>(offset >> 8),
            static_cast<unsigned char>(offset >> 16), static_cast<unsigned char>(offset >> 24)};
        writeBytes(littleEndian, 4);
    }
}

void DataStream::readCStringList(CStringList& list)
{
    std::int32_t n = 0;
    std::int32_t textLength = 0;
    readInt32(&n);
    readInt32(&textLength);
    if (n < 0 || textLength < 0)
        raiseUnexpectedRange();
    requireRemaining(static_cast<std::int64_t>(textLength) + 4 * static_cast<std::int64_t>(n));
    const auto* text = reinterpret_cast<const char*>(m_buffer.data() + m_position);
    const unsigned char* offsets = m_buffer.data() + m_position + textLength;
    list.assignPacked(n, textLength, text, offsets);
    m_position += textLength + 4 * n;
}

void DataStream::writeKeyValueList(const KeyValueList& list)
{
    writeInt32(list.count());
    for (std::int32_t i = 0; i < list.count(); ++i) {
        const KeyValue* entry = list.get(i);
        writeUInt8(entry->type);
        writeString(entry->key);
        writeString(entry->value);
    }
}

void DataStream::readKeyValueList(KeyValueList& list)
{
    const std::int32_t n = readListCount(kMinKeyValueSize, list.ownsItems());
    for (std::int32_t i = 0; i < n; ++i) {
        auto entry = std::make_unique<KeyValue>();
        readUInt8(&entry->type);
        readString(&entry->key);
        readString(&entry->value);
        list.addEntry(entry.get());
        static_cast<void>(entry.release()); // the list owns it now
    }
}

int compareKeyValuesByKey(CoreClass* a, CoreClass* b, void* /*context*/)
{
    const int order = static_cast<KeyValue*>(a)->key.compare(static_cast<KeyValue*>(b)->key, true);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void CStringList::writeTo(DataStream& stream) const
{
    stream.writeCStringList(*this);
}

void CStringList::readFrom(DataStream& stream)
{
    stream.readCStringList(*this);
}

} // namespace pelrano
