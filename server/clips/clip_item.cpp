#include "server/clips/clip_item.h"

#include <algorithm>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

DataBuffer& ClipboardItem::getData()
{
    m_ranges.clear();
    if (!m_data)
        m_data = std::make_unique<DataBuffer>();
    return *m_data;
}

void ClipboardItem::addRange(DataSource& source, std::int64_t offset, std::int64_t length)
{
    if (length <= 0)
        return;
    if (m_data && m_ranges.empty() && m_data->length() > 0)
        m_ranges.push_back({m_data.get(), 0, m_data->length()});
    m_ranges.push_back({&source, offset, length});
}

void ClipboardItem::addRangesOf(ClipboardItem& other)
{
    for (const ClipRange& range : other.slices())
        addRange(*range.source, range.offset, range.length);
}

std::vector<ClipRange> ClipboardItem::slices()
{
    if (!m_ranges.empty())
        return m_ranges;
    if (m_data && m_data->length() > 0)
        return {{m_data.get(), 0, m_data->length()}};
    return {};
}

std::int64_t ClipboardItem::dataLength()
{
    std::int64_t total = 0;
    for (const ClipRange& range : slices())
        total += range.length;
    return total;
}

std::vector<ClipRange> ClipboardItem::slices(std::int64_t offset, std::int64_t n)
{
    std::vector<ClipRange> out;
    for (const ClipRange& range : slices()) {
        if (n <= 0)
            break;
        if (offset >= range.length) {
            offset -= range.length;
            continue;
        }
        const std::int64_t take = std::min(n, range.length - offset);
        out.push_back({range.source, range.offset + offset, take});
        n -= take;
        offset = 0;
    }
    return out;
}

void ClipboardItem::readBytes(void* dest, std::int64_t offset, std::int64_t n)
{
    if (offset < 0 || n < 0 || offset + n > dataLength())
        throwAppException(AppException(kErrRange, AppLanguage::lookup("ERR_UNEXPECTED")));
    auto* out = static_cast<unsigned char*>(dest);
    for (const ClipRange& range : slices(offset, n)) {
        range.source->read(out, range.offset, range.length);
        out += range.length;
    }
}

bool ClipboardItem::readAll(DataBuffer& out, std::int64_t limit)
{
    out.clear();
    const std::int64_t n = dataLength();
    if (n > limit)
        return false;
    for (const ClipRange& range : slices())
        out.appendDLL(*range.source, range.offset, range.length);
    return true;
}

void ClipboardItem::write(DataStream& stream) const
{
    stream.writeString(type);
    auto& self = const_cast<ClipboardItem&>(*this);
    DataBuffer bytes;
    self.readAll(bytes, INT32_MAX);
    stream.writeData(bytes);
    stream.writeString(name);
}

void ClipboardItem::read(DataStream& stream)
{
    m_ranges.clear();
    m_data = std::make_unique<DataBuffer>();
    stream.readString(&type);
    stream.readData(*m_data);
    if (stream.currentVersion() >= 2)
        stream.readString(&name);
}

ClipboardData::~ClipboardData()
{
    items.deleteAll();
}

void ClipboardData::clear()
{
    items.deleteAll();
}

ClipboardItem* ClipboardData::add(ClipboardItem* item)
{
    items.append(item);
    return item;
}

void ClipboardData::write(DataStream& stream) const
{
    stream.writeObjectList(items);
}

void ClipboardData::read(DataStream& stream)
{
    stream.readObjectList(items);
}

void ClipboardData::setBacking(std::unique_ptr<DataSource> backing)
{
    m_backing = std::move(backing);
}

std::unique_ptr<StreamableObject> ClipboardDataStream::createObject(std::uint16_t classCode)
{
    if (classCode == ClipboardItem::kClassCode)
        return std::make_unique<ClipboardItem>();
    return DataStream::createObject(classCode);
}

} // namespace pelrano
