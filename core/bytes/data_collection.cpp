/*
 * Presents a list of byte sources as one run by mapping ranges of the run onto the parts. Reading,
 * writing and output to a descriptor share one loop, which asks each part for its length as it
 * passes and hands over the share that falls in it. m_consumed counts bytes dropped from the front
 * that the parts still hold, so offsets and cuts are shifted by it. It stays nonzero after a call
 * only when a raise broke off a removal from the front.
 */
#include "core/bytes/data_collection.h"

#include <algorithm>
#include <cerrno>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_fd_source.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/data_source_dummy.h"
#include "core/bytes/data_source_errors.h"
#include "core/errors/c_exception.h"

namespace pelrano {

void DataCollection::appendSource(DataSource& src)
{
    if (auto* buffer = dynamic_cast<DataBuffer*>(&src)) {
        appendBytes(buffer->data(), buffer->length());
    } else if (auto* file = dynamic_cast<DataFileSource*>(&src);
               file != nullptr && file->sharesFileContent()) {
        appendPart(std::make_unique<DataFileSource>(*file));
    } else if (auto* view = dynamic_cast<DataFdSource*>(&src)) {
        appendPart(std::make_unique<DataFdSource>(*view));
    } else if (auto* dummy = dynamic_cast<DataSourceDummy*>(&src)) {
        appendPart(std::make_unique<DataSourceDummy>(*dummy));
    } else if (auto* collection = dynamic_cast<DataCollection*>(&src)) {
        // Appending to itself would lengthen the list the loop below is counting through, so the
        // loop would not end.
        if (collection == this)
            raiseUnexpectedRange();
        // Taken over whole, the parts would bring the dropped bytes back, so the base class
        // appends the content instead.
        if (collection->m_consumed != 0) {
            DataSource::appendSource(src);
            return;
        }
        for (std::int32_t i = 0; i < collection->partCount(); ++i)
            appendSource(collection->getPart(i));
    } else {
        DataSource::appendSource(src);
    }
}

void DataCollection::appendBytes(const void* data, std::int64_t count)
{
    if (count <= 0)
        return;
    auto* last = m_parts.isEmpty() ? nullptr : dynamic_cast<DataBuffer*>(m_parts.last());
    if (last == nullptr) {
        auto part = std::make_unique<DataBuffer>();
        last = part.get();
        appendPart(std::move(part));
    }
    last->appendBytes(data, count);
}

void DataCollection::appendPart(std::unique_ptr<DataSource> part)
{
    // The unique_ptr still owns the part during the append, so a raise there does not leak it.
    m_parts.append(part.get());
    // The list owns the part now.
    static_cast<void>(part.release());
}

std::int64_t DataCollection::partsLength()
{
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < m_parts.count(); ++i)
        sum += m_parts.items()[i]->length();
    return sum;
}

std::int64_t DataCollection::length()
{
    // Callers can change parts through getParts, so the sum may have fallen below m_consumed.
    const std::int64_t n = partsLength() - m_consumed;
    if (n < 0)
        raiseUnexpectedRange();
    return n;
}

// With parts of 4 and 10 bytes and nothing consumed, offset 2 and count 5 give two steps: 2 bytes
// at 2 of the first part (done 0), then 3 bytes at 0 of the second (done 2).
template <typename Step> void DataCollection::walk(std::int64_t offset, std::int64_t count, Step step)
{
    if (offset < 0 || count < 0)
        raiseUnexpectedRange();
    offset += m_consumed;
    std::int64_t done = 0;
    std::int64_t partStart = 0;
    for (std::int32_t i = 0; i < m_parts.count() && count > 0; ++i) {
        DataSource* part = m_parts.items()[i];
        const std::int64_t partLength = part->length();
        const std::int64_t rel = std::max<std::int64_t>(offset - partStart, 0);
        // Negative for parts that begin after the offset, which then take part from their first
        // byte.
        if (offset - partStart < partLength) {
            const std::int64_t n = std::min(count, partLength - rel);
            step(*part, rel, done, n);
            count -= n;
            done += n;
        }
        partStart += partLength;
    }
    // Known only after the walk: a range that is too long has already been carried out up to the
    // last part when this raises.
    if (count != 0)
        raiseUnexpectedRange();
}

std::int64_t DataCollection::leadingMemoryLength()
{
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < m_parts.count(); ++i) {
        auto* memory = dynamic_cast<DataBuffer*>(m_parts.items()[i]);
        if (memory == nullptr)
            break;
        sum += memory->length();
    }
    return std::max<std::int64_t>(sum - m_consumed, 0);
}

SystemResult DataCollection::writeContentTo(int fd)
{
    SystemResult written;
    walk(0, length(), [fd, &written](DataSource& part, std::int64_t at, std::int64_t done, std::int64_t n) {
        // The walk cannot be stopped from a step, so after a failure the remaining parts are
        // passed over and the first error is kept.
        if (!written.ok())
            return;
        try {
            written = part.writeRangeAt(fd, at, n, done);
        } catch (const CException&) {
            written = SystemResult::failure(EIO);
        }
    });
    return written;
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

// Removing more than the length just empties the collection. With parts of 4 and 10 bytes,
// removing 6 deletes the first, leaves 2 to drop and cuts those from the second, so 8 bytes
// remain.
void DataCollection::removeFromStart(std::int64_t n)
{
    if (n < 0)
        raiseUnexpectedRange();
    m_consumed += n;
    if (m_consumed >= partsLength()) {
        clear();
        return;
    }
    while (!m_parts.isEmpty()) {
        DataSource& first = *m_parts.first();
        const std::int64_t firstLength = first.length();
        if (firstLength > m_consumed) {
            // If the part raises, m_consumed still holds the count, and length and walk go on
            // skipping those bytes.
            first.removeFromStart(m_consumed);
            m_consumed = 0;
            return;
        }
        m_consumed -= firstLength;
        m_parts.deleteAt(0);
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
    for (std::int32_t i = 0; i < m_parts.count(); ++i) {
        DataSource& part = *m_parts.items()[i];
        const std::int64_t partLength = part.length();
        if (partStart + partLength > target) {
            std::int32_t keep = i;
            // With parts of 4 and 10 bytes, length 9 cuts the second to 5 and keeps it; length 4
            // starts exactly at the second, which goes whole. The cut comes before the deletions,
            // so if it raises no part has been lost.
            if (partStart < target) {
                part.setLength(target - partStart);
                keep = i + 1;
            }
            while (m_parts.count() > keep)
                m_parts.deleteLast();
            return;
        }
        partStart += partLength;
    }
}

void DataCollection::clear()
{
    m_parts.clear();
    // A count left over an empty list would make length raise.
    m_consumed = 0;
}

DataFileSource* DataCollection::getFileSource()
{
    // With bytes still to be dropped, the file part would hold more than the collection's content.
    if (m_consumed != 0 || m_parts.count() != 1)
        return nullptr;
    return dynamic_cast<DataFileSource*>(m_parts.first());
}

bool DataCollection::saveToFile(const UString& path)
{
    if (DataFileSource* file = getFileSource())
        return file->saveToFile(path);
    return DataSource::saveToFile(path);
}

} // namespace pelrano
