/*
 * Joins a list of owned parts into one run of bytes, so that callers can read, write and cut it
 * without knowing where one part ends and the next begins. Bytes from memory gather in a trailing
 * buffer part, while file and dummy sources become parts of their own. Reads and writes both go
 * through walk, which turns an offset in the whole into offsets in the parts. m_consumed counts
 * bytes at the front that are removed but still held by the parts, so offsets and lengths are
 * corrected by it.
 */
#include "core/data_collection.h"

#include <algorithm>

#include "core/app_exception.h"
#include "core/app_language.h"
#include "core/data_buffer.h"
#include "core/data_file_source.h"
#include "core/data_source_dummy.h"
#include "core/data_source_errors.h"

namespace pelrano {

void DataCollection::appendSource(DataSource& src)
{
    if (auto* buffer = dynamic_cast<DataBuffer*>(&src)) {
        appendBytes(buffer->data(), buffer->length());
    } else if (auto* file = dynamic_cast<DataFileSource*>(&src)) {
        m_parts.push_back(std::make_unique<DataFileSource>(*file));
    } else if (auto* dummy = dynamic_cast<DataSourceDummy*>(&src)) {
        m_parts.push_back(std::make_unique<DataSourceDummy>(*dummy));
    } else if (auto* collection = dynamic_cast<DataCollection*>(&src)) {
        // Appending a collection to itself would add to m_parts while the loop below iterates over
        // it, which can invalidate the iterators.
        if (collection == this)
            raiseUnexpectedRange();
        // Copying part by part would bring back the bytes already removed from the front, so such
        // a source goes to the base class.
        if (collection->m_consumed != 0) {
            DataSource::appendSource(src);
            return;
        }
        for (const auto& part : collection->m_parts)
            appendSource(*part);
    } else {
        DataSource::appendSource(src);
    }
}

void DataCollection::appendBytes(const void* data, std::int64_t count)
{
    if (count <= 0)
        return;
    auto* last = m_parts.empty() ? nullptr : dynamic_cast<DataBuffer*>(m_parts.back().get());
    if (last == nullptr) {
        auto part = std::make_unique<DataBuffer>();
        last = part.get();
        m_parts.push_back(std::move(part));
    }
    last->appendBytes(data, count);
}

DataSource& DataCollection::getPart(std::int32_t index)
{
    if (index < 0 || index >= partCount())
        throwAppException(AppException(100, AppLanguage::lookup("ERR_LIST_INDEX_OUT_OF_BOUNDS")));
    return *m_parts[static_cast<std::size_t>(index)];
}

std::int64_t DataCollection::partsLength()
{
    std::int64_t sum = 0;
    for (const auto& part : m_parts)
        sum += part->length();
    return sum;
}

std::int64_t DataCollection::length()
{
    const std::int64_t n = partsLength() - m_consumed;
    if (n < 0)
        raiseUnexpectedRange();
    return n;
}

// With parts of 4 and 6 bytes and nothing consumed, offset 3 and count 5 give step(first, 3, 0,
// 1), then step(second, 0, 1, 4).
template <typename Step> void DataCollection::walk(std::int64_t offset, std::int64_t count, Step step)
{
    if (offset < 0 || count < 0)
        raiseUnexpectedRange();
    offset += m_consumed;
    std::int64_t done = 0;
    std::int64_t partStart = 0;
    for (const auto& part : m_parts) {
        if (count <= 0)
            break;
        const std::int64_t partLength = part->length();
        const std::int64_t rel = std::max<std::int64_t>(offset - partStart, 0);
        if (offset - partStart < partLength) {
            const std::int64_t n = std::min(count, partLength - rel);
            step(*part, rel, done, n);
            count -= n;
            done += n;
        }
        partStart += partLength;
    }
    // Checked after the steps have run, so a range past the end raises with the bytes that do
    // exist already transferred. A count of 0 passes at any offset that is not negative.
    if (count != 0)
        raiseUnexpectedRange();
}

void DataCollection::read(void* dest, std::int64_t offset, std::int64_t count)
{
    auto* out = static_cast<std::uint8_t*>(dest);
    walk(offset, count, [out](DataSource& part, std::int64_t at, std::int64_t done, std::int64_t n) {
        part.read(out + done, at, n);
    });
}

void DataCollection::write(const void* src, std::int64_t offset, std::int64_t count)
{
    const auto* in = static_cast<const std::uint8_t*>(src);
    walk(offset, count, [in](DataSource& part, std::int64_t at, std::int64_t done, std::int64_t n) {
        part.write(in + done, at, n);
    });
}

void DataCollection::removeFromStart(std::int64_t n)
{
    if (n < 0)
        raiseUnexpectedRange();
    m_consumed += n;
    // Removing more than is left empties the collection without an error.
    if (m_consumed >= partsLength()) {
        clear();
        return;
    }
    // With parts of 4 and 6 bytes, removing 5 erases the first, leaves m_consumed at 1, then cuts
    // 1 byte from the second.
    while (!m_parts.empty()) {
        DataSource& first = *m_parts.front();
        const std::int64_t firstLength = first.length();
        if (firstLength > m_consumed) {
            first.removeFromStart(m_consumed);
            m_consumed = 0;
            return;
        }
        m_consumed -= firstLength;
        m_parts.erase(m_parts.begin());
    }
}

void DataCollection::setLength(std::int64_t n)
{
    const std::int64_t target = n + m_consumed;
    const std::int64_t current = length();
    if (n == current)
        return;
    if (n > current || n < 0)
        raiseUnexpectedRange();
    std::int64_t partStart = 0;
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        const std::int64_t partLength = m_parts[i]->length();
        // A part that ends exactly at the target is kept whole. With parts of 4 and 6 bytes, a
        // target of 7 cuts the second to 3, while a target of 4 erases it.
        if (partStart + partLength > target) {
            std::size_t keep = i;
            if (partStart < target) {
                m_parts[i]->setLength(target - partStart);
                keep = i + 1;
            }
            m_parts.erase(m_parts.begin() + static_cast<std::ptrdiff_t>(keep), m_parts.end());
            return;
        }
        partStart += partLength;
    }
}

void DataCollection::clear()
{
    m_parts.clear();
    m_consumed = 0;
}

DataFileSource* DataCollection::getFileSource()
{
    // A file part stands for the whole content only when it is the single part and nothing is
    // consumed. The pointer stays owned by the collection.
    if (m_consumed != 0 || m_parts.size() != 1)
        return nullptr;
    return dynamic_cast<DataFileSource*>(m_parts.front().get());
}

bool DataCollection::saveToFile(const UString& path)
{
    if (DataFileSource* file = getFileSource())
        return file->saveToFile(path);
    return DataSource::saveToFile(path);
}

} // namespace pelrano
