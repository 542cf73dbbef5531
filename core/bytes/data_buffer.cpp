#include "core/bytes/data_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/bytes/byte_chunk.h"
#include "core/bytes/data_file_io.h"
#include "core/bytes/data_source_errors.h"
#include "core/text/app_hooks.h"
#include "core/text/code_page.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

std::int64_t growthStep(std::int64_t needed)
{
    if (needed > 100000000)
        return 100000000;
    if (needed > 10000000)
        return 10000000;
    if (needed > 1000000)
        return 1000000;
    if (needed > 100000)
        return 100000;
    if (needed > 10000)
        return 10000;
    return 1000;
}

} // namespace

void DataBuffer::checkRange(std::int64_t offset, std::int64_t count) const
{
    if (offset < 0 || count < 0 || offset > m_length || count > m_length - offset)
        raiseUnexpectedRange();
}

void DataBuffer::ensureCapacity(std::int64_t needed)
{
    if (m_capacity >= needed)
        return;
    const std::int64_t step = growthStep(needed);
    checkFits32(m_length);
    ByteBlock block = tryAllocateBytes(needed + step);
    if (!block)
        raiseDataMemoryError();
    if (m_length > 0)
        std::memcpy(block.get(), m_data.get(), static_cast<std::size_t>(m_length));
    m_data = std::move(block);
    m_capacity = needed + step;
}

void DataBuffer::reserveExactly(std::int64_t n)
{
    if (m_capacity >= n)
        return;
    checkFits32(n);
    ByteBlock block = tryAllocateBytes(n);
    if (!block)
        raiseDataMemoryError();
    if (m_length > 0)
        std::memcpy(block.get(), m_data.get(), static_cast<std::size_t>(m_length));
    m_data = std::move(block);
    m_capacity = n;
}

void DataBuffer::reset(bool freeMemory)
{
    m_length = 0;
    if (freeMemory) {
        m_data.reset();
        m_capacity = 0;
    }
}

void DataBuffer::appendSource(DataSource& src)
{
    if (auto* buffer = dynamic_cast<DataBuffer*>(&src)) {
        appendBytes(buffer->m_data.get(), buffer->m_length);
        return;
    }
    DataSource::appendSource(src);
}

void DataBuffer::appendDLL(DataSource& src, std::int64_t offset, std::int64_t count)
{
    auto* buffer = dynamic_cast<DataBuffer*>(&src);
    if (buffer == nullptr) {
        DataSource::appendDLL(src, offset, count);
        return;
    }
    if (count == -1)
        count = buffer->m_length - offset;
    if (count <= 0)
        return;
    buffer->checkRange(offset, count);
    appendBytes(buffer->m_data.get() + offset, count);
}

void DataBuffer::appendByte(std::uint8_t b)
{
    ensureCapacity(m_length + 1);
    m_data[static_cast<std::size_t>(m_length)] = b;
    ++m_length;
}

void DataBuffer::appendBytes(const void* data, std::int64_t count)
{
    if (count <= 0)
        return;
    checkFits32(count);
    const auto* src = static_cast<const std::uint8_t*>(data);
    // Bytes of this buffer itself survive the move into a larger block at the same offset.
    const std::uint8_t* block = m_data.get();
    const bool fromInside = block != nullptr && src >= block && src < block + m_capacity;
    const std::ptrdiff_t inside = fromInside ? src - block : 0;
    ensureCapacity(m_length + count);
    if (fromInside)
        src = m_data.get() + inside;
    std::memmove(m_data.get() + m_length, src, static_cast<std::size_t>(count));
    m_length += count;
}

void DataBuffer::read(void* dest, std::int64_t offset, std::int64_t count)
{
    checkRange(offset, count);
    checkFits32(count);
    if (count > 0)
        std::memcpy(dest, m_data.get() + offset, static_cast<std::size_t>(count));
}

void DataBuffer::write(const void* src, std::int64_t offset, std::int64_t count)
{
    checkRange(offset, count);
    checkFits32(offset + count);
    if (count > 0)
        std::memmove(m_data.get() + offset, src, static_cast<std::size_t>(count));
}

void DataBuffer::setLength(std::int64_t n)
{
    if (n < 0 || n > m_capacity)
        raiseUnexpectedRange();
    m_length = n;
}

void DataBuffer::resize(std::int64_t n)
{
    if (n < 0)
        raiseUnexpectedRange();
    ensureCapacity(n);
    m_length = n;
}

std::uint8_t DataBuffer::byteAt(std::int64_t offset)
{
    return *pointerAt(offset);
}

std::uint8_t* DataBuffer::pointerAt(std::int64_t offset)
{
    if (offset < 0 || offset >= m_length)
        raiseUnexpectedRange();
    return m_data.get() + offset;
}

void DataBuffer::prepend(const void* src, std::int64_t count)
{
    if (m_length == 0) {
        appendBytes(src, count);
        return;
    }
    if (count <= 0)
        return;
    checkFits32(count);
    checkFits32(m_length + count);
    const std::int64_t capacity = m_length + count + growthStep(m_length + count);
    ByteBlock block = tryAllocateBytes(capacity);
    if (!block)
        raiseDataMemoryError();
    std::memcpy(block.get(), src, static_cast<std::size_t>(count));
    std::memcpy(block.get() + count, m_data.get(), static_cast<std::size_t>(m_length));
    m_capacity = capacity;
    m_data = std::move(block);
    m_length += count;
}

void DataBuffer::insertAt(std::int64_t offset, const void* src, std::int64_t count)
{
    if (offset < 0 || offset > m_length)
        raiseUnexpectedRange();
    if (count <= 0)
        return;
    if (m_length == 0 || offset == m_length) {
        appendBytes(src, count);
        return;
    }
    checkFits32(count);
    // Bytes from inside this buffer would move under the copy: take them aside first.
    const auto* bytes = static_cast<const std::uint8_t*>(src);
    ByteBlock aside;
    if (m_data && bytes >= m_data.get() && bytes < m_data.get() + m_capacity) {
        aside = tryAllocateBytes(count);
        if (!aside)
            raiseDataMemoryError();
        std::memcpy(aside.get(), bytes, static_cast<std::size_t>(count));
        bytes = aside.get();
    }
    ensureCapacity(m_length + count);
    std::uint8_t* at = m_data.get() + offset;
    std::memmove(at + count, at, static_cast<std::size_t>(m_length - offset));
    std::memcpy(at, bytes, static_cast<std::size_t>(count));
    m_length += count;
}

void DataBuffer::removeRange(std::int64_t offset, std::int64_t count)
{
    checkRange(offset, count);
    checkFits32(m_length);
    std::uint8_t* at = m_data.get() + offset;
    if (count > 0)
        std::memmove(at, at + count, static_cast<std::size_t>(m_length - offset - count));
    m_length -= count;
}

UString& DataBuffer::getString(UString& out, std::int32_t from, std::int32_t to)
{
    if (from < 0 || to > m_length || to < from)
        raiseUnexpectedRange();
    if (to == from) {
        out.clear();
        return out;
    }
    const auto* bytes = reinterpret_cast<const char*>(m_data.get());
    int codePage = 0;
    if (from > 0 && m_length > 4)
        detectTextEncoding(bytes, 4, nullptr, &codePage);
    out.assignBytes(bytes + from, to - from, 0);
    if (out.getCodePage() == 0)
        out.setCodePage(codePage);
    return out;
}

void DataBuffer::removeFromStart(std::int64_t count)
{
    removeRange(0, count);
}

void DataBuffer::dropFront(std::int64_t count)
{
    checkRange(0, count);
    if (count == 0)
        return;
    ByteBlockRelease release = m_data.get_deleter();
    release.front += static_cast<std::size_t>(count);
    std::uint8_t* bytes = m_data.release() + count;
    m_data = ByteBlock(bytes, release);
    m_capacity -= count;
    m_length -= count;
}

void DataBuffer::replaceByte(std::uint8_t from, std::uint8_t to)
{
    std::replace(m_data.get(), m_data.get() + m_length, from, to);
}

void DataBuffer::replaceAll(const char* pattern, const char* replacement)
{
    replaceAll(pattern, static_cast<std::int64_t>(std::strlen(pattern)), replacement,
               static_cast<std::int64_t>(std::strlen(replacement)));
}

namespace {

// The first match of the pattern in [from, length), or -1.
std::int64_t nextMatch(const std::uint8_t* bytes, std::int64_t from, std::int64_t length,
                       const std::vector<std::uint8_t>& pattern)
{
    const auto n = static_cast<std::int64_t>(pattern.size());
    while (length - from >= n) {
        const void* hit =
            std::memchr(bytes + from, pattern[0], static_cast<std::size_t>(length - from - n + 1));
        if (hit == nullptr)
            return -1;
        const std::int64_t at = static_cast<const std::uint8_t*>(hit) - bytes;
        if (std::memcmp(bytes + at, pattern.data(), pattern.size()) == 0)
            return at;
        from = at + 1;
    }
    return -1;
}

} // namespace

// Two passes: count the matches, then rewrite the bytes once, so the work is linear in the
// length whatever the number of matches.
void DataBuffer::replaceAll(const void* pattern, std::int64_t patternLength, const void* replacement,
                            std::int64_t replacementLength)
{
    if (patternLength <= 0 || m_length < patternLength)
        return;
    checkFits32(m_length);
    // Either text may lie inside this buffer, which the rewrite overwrites or frees.
    const auto* patternBytes = static_cast<const std::uint8_t*>(pattern);
    const auto* replacementBytes = static_cast<const std::uint8_t*>(replacement);
    const std::vector<std::uint8_t> what(patternBytes, patternBytes + patternLength);
    const std::vector<std::uint8_t> with(replacementBytes,
                                         replacementBytes + std::max<std::int64_t>(replacementLength, 0));
    const auto withLength = static_cast<std::int64_t>(with.size());

    std::int64_t count = 0;
    for (std::int64_t at = nextMatch(m_data.get(), 0, m_length, what); at >= 0;
         at = nextMatch(m_data.get(), at + patternLength, m_length, what))
        ++count;
    if (count == 0)
        return;
    const std::int64_t newLength = m_length + count * (withLength - patternLength);
    checkFits32(newLength);

    // The rewrite reads from src and writes to dst, the writer never ahead of the reader: a new
    // block when the result does not fit (allocated before anything changes, so a failure leaves
    // the buffer as it was), else the bytes in place, first moved to the block's end when the
    // result is longer.
    ByteBlock grown;
    std::int64_t grownCapacity = 0;
    if (newLength > m_capacity) {
        grownCapacity = newLength + growthStep(newLength);
        grown = tryAllocateBytes(grownCapacity);
        if (!grown)
            raiseDataMemoryError();
    }
    std::uint8_t* dst = grown ? grown.get() : m_data.get();
    const std::uint8_t* src = m_data.get();
    if (!grown && newLength > m_length) {
        const std::int64_t shift = m_capacity - m_length;
        std::memmove(m_data.get() + shift, m_data.get(), static_cast<std::size_t>(m_length));
        src = m_data.get() + shift;
    }
    std::int64_t read = 0;
    std::int64_t write = 0;
    for (std::int64_t at = nextMatch(src, 0, m_length, what); at >= 0;
         at = nextMatch(src, read, m_length, what)) {
        std::memmove(dst + write, src + read, static_cast<std::size_t>(at - read));
        write += at - read;
        if (withLength > 0)
            std::memmove(dst + write, with.data(), with.size());
        write += withLength;
        read = at + patternLength;
    }
    std::memmove(dst + write, src + read, static_cast<std::size_t>(m_length - read));
    if (grown) {
        m_data = std::move(grown);
        m_capacity = grownCapacity;
    }
    m_length = newLength;
}

std::int64_t DataBuffer::offset(const void* pattern, std::int64_t patternLength, std::int64_t from,
                                const void* altPattern, std::int64_t to)
{
    if (to == -1 || to > m_length)
        to = m_length;
    if (m_length == 0 || patternLength <= 0 || from == to)
        return -1;
    if (from < 0 || from > to)
        raiseUnexpectedRange();
    checkFits32(m_length);
    const std::uint8_t* block = m_data.get();
    const auto* p = static_cast<const std::uint8_t*>(pattern);
    const auto* alt = static_cast<const std::uint8_t*>(altPattern);
    for (std::int64_t i = from; i + patternLength <= to; ++i) {
        if (block[i] != p[0] && (alt == nullptr || block[i] != alt[0])) {
            if (alt != nullptr)
                continue;
            const void* hit =
                std::memchr(block + i, p[0], static_cast<std::size_t>(to - patternLength + 1 - i));
            if (hit == nullptr)
                return -1;
            i = static_cast<const std::uint8_t*>(hit) - block;
        }
        std::int64_t k = 1;
        while (k < patternLength && (block[i + k] == p[k] || (alt != nullptr && block[i + k] == alt[k])))
            ++k;
        if (k == patternLength)
            return i;
    }
    return -1;
}

std::int64_t DataBuffer::lastOffset(const void* pattern, std::int64_t patternLength, std::int64_t before)
{
    if (before == -1)
        before = m_length;
    if (before > m_length)
        raiseUnexpectedRange();
    if (before < 0 || patternLength <= 0)
        return -1;
    const std::uint8_t* block = m_data.get();
    for (std::int64_t i = std::min(before - 1, m_length - patternLength); i >= 0; --i) {
        if (std::memcmp(block + i, pattern, static_cast<std::size_t>(patternLength)) == 0)
            return i;
    }
    return -1;
}

bool DataBuffer::isEqual(DataSource& other)
{
    auto* buffer = dynamic_cast<DataBuffer*>(&other);
    if (buffer == nullptr)
        return DataSource::isEqual(other);
    if (m_length != buffer->m_length)
        return false;
    if (m_length == 0)
        return true;
    checkFits32(m_length);
    return std::memcmp(m_data.get(), buffer->m_data.get(), static_cast<std::size_t>(m_length)) == 0;
}

void DataBuffer::takeFrom(DataSource& other)
{
    auto* buffer = dynamic_cast<DataBuffer*>(&other);
    if (buffer == nullptr) {
        DataSource::takeFrom(other);
        return;
    }
    if (buffer == this)
        return;
    m_data = std::move(buffer->m_data);
    m_length = buffer->m_length;
    m_capacity = buffer->m_capacity;
    buffer->m_length = 0;
    buffer->m_capacity = 0;
}

namespace {

// One log line: what failed, the path in double quotes and the system error number.
void logFileError(const char* what, const UString& path, int error)
{
    UString line(what);
    line += " \"";
    line += path;
    line += "\", err=";
    line.appendLong(error);
    logCoreLine(line);
}

} // namespace

bool DataBuffer::saveToFile(const UString& path)
{
    const std::string target = fileio::filePathOf(path);
    if (fileio::pathExists(target))
        if (const SystemResult removed = fileio::removeFile(target); !removed.ok())
            logFileError("Error deleting file", path, removed.error());
    fileio::LockedFile file;
    if (const SystemResult opened = file.open(target, fileio::OpenRule::CreateAlways, fileio::Share::None);
        !opened.ok()) {
        logFileError("Error writing to file", path, opened.error());
        return false;
    }
    const SystemResult written = fileio::writeAll(file.fd(), m_data.get(), m_length);
    const SystemResult closed = file.close();
    return written.ok() && closed.ok();
}

bool DataBuffer::loadFromFile(const UString& path)
{
    clear();
    fileio::LockedFile file;
    if (const SystemResult opened =
            file.open(fileio::filePathOf(path), fileio::OpenRule::ReadExisting, fileio::Share::Read);
        !opened.ok()) {
        logFileError("Error opening file", path, opened.error());
        return false;
    }
    const SystemValue<std::int64_t> sized = file.size();
    const std::int64_t size = sized.ok() ? sized.value() : -1;
    if (size < 0 || size > kMax32BitCount)
        return false;
    try {
        ensureCapacity(size);
    } catch (...) {
        return false;
    }
    if (const SystemValue<std::int64_t> read = fileio::readAll(file.fd(), m_data.get(), size);
        !read.ok() || read.value() != size) {
        UString line("Failed read. Read = ");
        line.appendLongLong(read.ok() ? read.value() : 0);
        logCoreLine(line);
        return false;
    }
    m_length = size;
    return true;
}

const std::uint8_t* sourceBytes(DataSource& source, const DataBuffer* out, std::vector<std::uint8_t>& copy)
{
    auto* buffer = dynamic_cast<DataBuffer*>(&source);
    if (buffer != nullptr && buffer != out)
        return buffer->data();
    copy.resize(static_cast<std::size_t>(source.length()));
    if (!copy.empty())
        source.read(copy.data(), 0, static_cast<std::int64_t>(copy.size()));
    return copy.data();
}

} // namespace pelrano
