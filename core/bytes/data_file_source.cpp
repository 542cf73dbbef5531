/*
 * Presents an attached file and the bytes still waiting in a memory cache as one run of content
 * that begins at a start offset. Callers give positions relative to that offset, and the methods
 * add it before touching file or cache. Appends gather in the cache; reads and overwrites that
 * need the file push the cache out through writeCache first. Whole-content operations such as
 * takeFrom, appendDLL and saveToFile try to hand over memory, share the file or copy file to file
 * before they fall back to DataSource.
 */
#include "core/bytes/data_file_source.h"

#include <algorithm>

#include "core/bytes/data_source_errors.h"

namespace pelrano {

DataFileSource::DataFileSource(DataFileSource& other) : DataSource()
{
    shareFileFrom(other, 0);
}

DataFileSource::~DataFileSource()
{
    if (m_file && m_file->exists()) {
        try {
            flush();
        } catch (...) {
            // Nothing can report a failure from here; what reached the file stays.
        }
    }
}

DataFileWrapper& DataFileSource::getFile()
{
    if (!m_file)
        raiseDataError(105, "DataFileSource no file");
    return *m_file;
}

void DataFileSource::setFile(std::shared_ptr<DataFileWrapper> file)
{
    m_file = std::move(file);
}

void DataFileSource::open(const UString& path, std::uint8_t mode, bool deleteOnClose, bool openNow)
{
    // The new file is built and opened before it is attached, so a failed open raises with the
    // earlier file still in place.
    auto file = std::make_shared<DataFileWrapper>(path, mode, deleteOnClose);
    if (openNow) {
        file->open();
        file->refreshSize();
    }
    setFile(std::move(file));
}

std::uint8_t DataFileSource::getFileMode()
{
    return getFile().mode();
}

void DataFileSource::setFileMode(std::uint8_t mode)
{
    DataFileWrapper& file = getFile();
    // Pending bytes belong to the file under its old mode; written after a reopen in mode 1, they
    // would turn up in the emptied file.
    writeCache();
    file.setMode(mode);
    file.reopen();
    file.refreshSize();
}

void DataFileSource::setDeleteOnClose(bool on)
{
    getFile().setDeleteOnClose(on);
}

void DataFileSource::shareFileFrom(DataFileSource& other, std::int64_t offset)
{
    // Bytes still in other's cache cannot be reached through the shared file, so they are written
    // out first. The offset counts from other's content: with other starting at 100, an offset of
    // 20 gives 120.
    other.writeCache();
    m_startOffset = other.m_startOffset + offset;
    m_cacheLimit = other.m_cacheLimit;
    m_directOpen = other.m_directOpen;
    setFile(other.m_file);
}

void DataFileSource::writeCache()
{
    if (m_cache.length() == 0 || inMemoryMode())
        return;
    getFile().append(m_cache.data(), m_cache.length());
    // Cleared only once the append has returned, so the bytes stay cached when it raises. With
    // bytes cached and no file attached, getFile raises before this.
    m_cache.clear();
}

void DataFileSource::flush()
{
    writeCache();
    if (m_file)
        m_file->flush();
}

void DataFileSource::refreshSize()
{
    writeCache();
    getFile().refreshSize();
}

UString& DataFileSource::getPath(UString& out)
{
    flush();
    out = getFile().path();
    return out;
}

void DataFileSource::renameFile(const UString& newPath)
{
    flush();
    getFile().moveTo(newPath);
}

void DataFileSource::closeFile()
{
    flush();
    m_file.reset();
}

void DataFileSource::closeHandle()
{
    getFile().close(false);
}

void DataFileSource::deleteFile()
{
    clear();
    getFile().close(true);
}

bool DataFileSource::fileServes()
{
    return !inMemoryMode() && m_file && m_file->length() > 0;
}

std::int64_t DataFileSource::length()
{
    // A file of 500 bytes, 20 cached bytes and a start offset of 100 give 420. A negative sum
    // means that the start offset lies beyond the stored bytes.
    std::int64_t n = m_cache.length() - m_startOffset;
    if (!inMemoryMode() && m_file)
        n += m_file->length();
    if (n < 0)
        raiseUnexpectedRange(105);
    return n;
}

void DataFileSource::read(void* dest, std::int64_t offset, std::int64_t count)
{
    if (offset < 0 || count < 0)
        raiseUnexpectedRange();
    offset += m_startOffset;
    // With no bytes in the file, the cache begins at stored position 0 and the shifted offset fits
    // it. Otherwise a range may cross from file into cache, and writing the cache out lets one
    // readAt serve it.
    if (!fileServes()) {
        m_cache.read(dest, offset, count);
        return;
    }
    writeCache();
    m_file->readAt(dest, offset, count);
}

void DataFileSource::write(const void* src, std::int64_t offset, std::int64_t count)
{
    if (offset < 0 || count < 0 || count > length() - offset)
        raiseUnexpectedRange();
    offset += m_startOffset;
    if (inMemoryMode() || !m_file) {
        m_cache.write(src, offset, count);
        return;
    }
    writeCache();
    m_file->writeAt(src, offset, count);
}

void DataFileSource::appendBytes(const void* data, std::int64_t count)
{
    if (count <= 0)
        return;
    if (inMemoryMode()) {
        m_cache.appendBytes(data, count);
        return;
    }
    // At the default limit, 9,990 cached bytes and 10 more reach 10,000, so the cache goes out
    // first and the 10 start a new one. A run at or above the limit then lands directly behind the
    // bytes just written, which keeps the order.
    if (m_cache.length() + count >= m_cacheLimit)
        writeCache();
    if (count >= m_cacheLimit)
        getFile().append(data, count);
    else
        m_cache.appendBytes(data, count);
}

void DataFileSource::setLength(std::int64_t n)
{
    if (n < 0)
        raiseUnexpectedRange();
    // n counts content bytes; the cache and the file count from the file's start.
    const std::int64_t stored = n + m_startOffset;
    if (inMemoryMode() || (stored <= m_cache.length() && (!m_file || m_file->length() == 0))) {
        m_cache.setLength(stored);
        return;
    }
    writeCache();
    getFile().setLength(stored);
}

void DataFileSource::removeFromStart(std::int64_t n)
{
    const std::int64_t len = length();
    if (n == len) {
        clear();
        return;
    }
    if (n > len || n < 0)
        raiseUnexpectedRange();
    m_startOffset += n;
}

void DataFileSource::clear()
{
    m_cache.clear();
    m_startOffset = 0;
    if (m_file)
        m_file->clear();
}

void DataFileSource::takeFrom(DataSource& other)
{
    auto* source = dynamic_cast<DataFileSource*>(&other);
    if (source == nullptr) {
        auto* buffer = dynamic_cast<DataBuffer*>(&other);
        // The limit is exclusive: at 10,000, a buffer of 9,999 bytes becomes the cache and one of
        // 10,000 goes to the base class.
        if (buffer != nullptr && !m_file && (inMemoryMode() || buffer->length() < m_cacheLimit)) {
            m_startOffset = 0;
            m_cache.takeFrom(*buffer);
            return;
        }
        DataSource::takeFrom(other);
        return;
    }
    if (source == this)
        return;
    // Clearing must not empty a file this source shares with the one it takes over.
    if (m_file == source->m_file)
        m_file.reset();
    clear();
    m_cacheLimit = source->m_cacheLimit;
    m_startOffset = source->m_startOffset;
    m_directOpen = source->m_directOpen;
    // Emptied above, the cache takes the other's bytes over without copying them.
    m_cache.takeFrom(source->m_cache);
    source->m_cache.clear();
    setFile(std::move(source->m_file));
    source->m_file.reset();
    // clear empties whatever file is attached, so the file has to leave source before this call.
    source->clear();
}

bool DataFileSource::moveMemoryTo(DataBuffer& out)
{
    if (m_file)
        return false;
    out.takeFrom(m_cache);
    // The cache still holds the bytes dropped from the front: 100 cached with a start offset of 30
    // leave 70 in out.
    out.dropFront(m_startOffset);
    m_startOffset = 0;
    return true;
}

std::uint8_t* DataFileSource::memoryRoom(std::int64_t& room)
{
    room = 0;
    if (m_file || m_cache.data() == nullptr)
        return nullptr;
    room = m_cache.capacity() - m_cache.length();
    // The 1 keeps the cache strictly below its limit, as appendBytes does: at a limit of 10,000
    // with 9,990 cached, at most 9 bytes fit.
    if (!inMemoryMode())
        room = std::min(room, m_cacheLimit - 1 - m_cache.length());
    if (room <= 0) {
        room = 0;
        return nullptr;
    }
    return m_cache.data() + m_cache.length();
}

void DataFileSource::appendInPlace(std::int64_t count)
{
    std::int64_t room = 0;
    if (count == 0)
        return;
    if (count < 0 || memoryRoom(room) == nullptr || count > room)
        raiseUnexpectedRange();
    m_cache.setLength(m_cache.length() + count);
}

bool DataFileSource::loadFromFile(const UString& path)
{
    if (m_directOpen && (!m_file || m_file->length() == 0) && m_cache.length() == 0) {
        try {
            open(path, 0, false, true);
            return true;
        } catch (...) {
            return false;
        }
    }
    if (m_file && m_file->systemPath() == fileio::filePathOf(path))
        return true;
    return DataSource::loadFromFile(path);
}

bool DataFileSource::saveToFile(const UString& path)
{
    if (!m_file) {
        if (m_startOffset == 0)
            return m_cache.saveToFile(path);
        return DataSource::saveToFile(path);
    }
    try {
        flush();
    } catch (...) {
        return false;
    }
    const std::string target = fileio::filePathOf(path);
    // The file is not copied onto itself. With a start offset the content is only the tail of the
    // file, so the answer is false and the file keeps its front.
    if (target == m_file->systemPath())
        return m_startOffset == 0;
    if (m_file->exists() && m_startOffset == 0)
        return m_file->replaceWithCopy(target);
    return DataSource::saveToFile(path);
}

void DataFileSource::appendDLL(DataSource& src, std::int64_t offset, std::int64_t count)
{
    auto* source = dynamic_cast<DataFileSource*>(&src);
    if (source != nullptr && source != this && length() == 0 &&
        (count == -1 || count == source->length() - offset)) {
        if (!m_file && m_directOpen && source->m_file && source->m_file->mode() == 0) {
            shareFileFrom(*source, offset);
            return;
        }
        if (source->m_startOffset == 0 && offset == 0) {
            source->flush();
            DataFileWrapper& from = source->getFile();
            DataFileWrapper& to = getFile();
            // Reopening in mode 1 would empty the copy just made, so mode 2 takes its place.
            const std::uint8_t mode = to.mode() == 1 ? 2 : to.mode();
            to.close(false);
            // A file that stays is emptied by the copy that follows.
            static_cast<void>(fileio::removeFile(to.systemPath()));
            const bool copied = from.copyTo(to.systemPath());
            to.setMode(mode);
            to.reopen();
            to.refreshSize();
            m_startOffset = source->m_startOffset;
            if (copied)
                return;
        }
    }
    if (source != nullptr && appendFileRange(*source, offset, count))
        return;
    DataSource::appendDLL(src, offset, count);
}

bool DataFileSource::copyRangeTo(std::int64_t offset, std::int64_t count, int toFd, std::int64_t toOffset)
{
    // Cached bytes cannot be written out to a file in mode 0, so such a source answers false and
    // leaves the copy to the caller.
    if (!sharesFileContent() || (m_cache.length() > 0 && m_file->mode() == 0))
        return false;
    if (offset < 0 || count < 0 || count > length() - offset)
        raiseUnexpectedRange();
    writeCache();
    m_file->copyRangeTo(m_startOffset + offset, count, toFd, toOffset);
    return true;
}

std::int64_t DataFileSource::fileExtent(std::int64_t offset, std::int64_t count, int& fd,
                                        std::int64_t& fileOffset)
{
    if (offset < 0 || count < 0 || count > length() - offset)
        raiseUnexpectedRange();
    if (!sharesFileContent())
        return 0;
    if (m_cache.length() > 0 && m_file->mode() != 0)
        writeCache();
    // With 500 bytes in the file and a start offset of 100, 400 content bytes are in the file.
    // Offset 390 with count 30 then gives 10 bytes at file offset 490, and offset 400 gives 0 with
    // fd and fileOffset unchanged.
    const std::int64_t inFile = m_file->length() - m_startOffset;
    if (offset >= inFile)
        return 0;
    fd = m_file->descriptor();
    fileOffset = m_startOffset + offset;
    return std::min(count, inFile - offset);
}

bool DataFileSource::appendFileRange(DataFileSource& source, std::int64_t offset, std::int64_t count)
{
    if (count == -1)
        count = source.length() - offset;
    // Smaller runs go through the cache as appended bytes do.
    if (inMemoryMode() || !m_file || m_file->mode() == 0 || count < m_cacheLimit ||
        !source.sharesFileContent() || (source.m_cache.length() > 0 && source.m_file->mode() == 0))
        return false;
    if (offset < 0 || count > source.length() - offset)
        raiseUnexpectedRange();
    // The range may reach into source's cached bytes, and this source's cached bytes must stand
    // ahead of it, so both caches go out before the copy.
    source.writeCache();
    writeCache();
    m_file->appendRange(*source.m_file, source.m_startOffset + offset, count);
    return true;
}

} // namespace pelrano
