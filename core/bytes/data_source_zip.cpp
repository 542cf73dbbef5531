// The compression operations of DataSource: zlib streams in memory and gzip files.

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <string>

#include "core/bytes/byte_chunk.h"
#include "core/bytes/data_file_io.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/data_source.h"
#include "core/bytes/data_source_errors.h"
#include "core/bytes/inflater.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

constexpr std::int64_t kZipChunk = 100000;

class DeflateStream {
public:
    // A zlib stream at level 9, or with gzip set a gzip stream at zlib's default level (the
    // settings of zlib's gzip file writer, so both gzip forms carry the same data).
    explicit DeflateStream(bool gzip = false)
    {
        const int result = gzip ? ::deflateInit2_(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                                                  Z_DEFAULT_STRATEGY, ZLIB_VERSION, sizeof(z_stream))
                                : ::deflateInit_(&m_stream, 9, ZLIB_VERSION, sizeof(z_stream));
        if (result != Z_OK)
            raiseDataError(145, "Error in archiveZip init");
    }
    ~DeflateStream()
    {
        try {
            ::deflateEnd(&m_stream);
        } catch (...) {
            // Only a stream of a binding that was since replaced can get here; nothing to free.
        }
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    z_stream* operator->() { return &m_stream; }
    z_stream* get() { return &m_stream; }

private:
    z_stream m_stream{};
};

// One gzip stream per thread, reset between uses: setting a stream up allocates and clears
// some 300 KB, which would cost more than compressing a small frame.
DeflateStream& threadGzipStream()
{
    thread_local std::unique_ptr<DeflateStream> stream;
    if (!stream)
        stream = std::make_unique<DeflateStream>(true);
    else if (::deflateReset(stream->get()) != Z_OK)
        raiseDataError(145, "Error in archiveZip init");
    return *stream;
}

// Appends the compressed content of `from` to dest through `stream`, in chunks.
void deflateSource(DataSource& from, DeflateStream& stream, DataSource& dest)
{
    const std::int64_t n = from.length();
    ByteChunk input(std::max<std::int64_t>(1, std::min(n, kZipChunk)));
    ByteChunk output(kZipChunk);
    for (std::int64_t pos = 0; pos < n;) {
        const std::int64_t k = std::min(input.size(), n - pos);
        from.read(input.data(), pos, k);
        pos += k;
        const int flush = pos >= n ? Z_FINISH : Z_NO_FLUSH;
        stream->next_in = input.data();
        stream->avail_in = static_cast<uInt>(k);
        for (;;) {
            stream->next_out = output.data();
            stream->avail_out = static_cast<uInt>(kZipChunk);
            const int result = ::deflate(stream.get(), flush);
            if (isZlibStreamFailure(result))
                raiseDataError(145, "Error in zipTo deflate");
            const std::int64_t produced = kZipChunk - stream->avail_out;
            if (produced > 0)
                dest.append(static_cast<const void*>(output.data()), produced);
            if (flush == Z_FINISH ? result == Z_STREAM_END
                                  : (stream->avail_in == 0 && stream->avail_out != 0))
                break;
        }
    }
}

class GzipFile {
public:
    explicit GzipFile(gzFile file) : m_file(file) {}
    ~GzipFile()
    {
        if (m_file != nullptr)
            ::gzclose(m_file);
    }
    GzipFile(const GzipFile&) = delete;
    GzipFile& operator=(const GzipFile&) = delete;
    gzFile get() const { return m_file; }
    int close()
    {
        const int result = ::gzclose(m_file);
        m_file = nullptr;
        return result;
    }

private:
    gzFile m_file;
};

// Counts decompressed bytes against the caller's cap before they are appended.
void checkInflatedTotal(std::int64_t& total, std::int64_t produced, std::int64_t maxOutput)
{
    total += produced;
    if (total > maxOutput)
        raiseDataError(145, "Error in unzip: data too large");
}

} // namespace

void DataSource::unzipFrom(DataSource& src, bool gzip, std::int64_t maxOutput)
{
    Inflater inflater(gzip, maxOutput);
    while (!inflater.step(src, 0, src.length(), *this, std::numeric_limits<std::int64_t>::max())) {
    }
}

void DataSource::zipTo(DataSource& dest)
{
    DeflateStream stream;
    deflateSource(*this, stream, dest);
}

void DataSource::gzipTo(DataSource& dest)
{
    if (length() > 0)
        deflateSource(*this, threadGzipStream(), dest);
}

void DataSource::unzipFrom(DataFileSource& file, std::int64_t maxOutput)
{
    if (&file == this)
        raiseUnexpectedRange(105);
    file.writeCache();
    UString path;
    file.getPath(path);
    file.closeHandle();
    if (file.getStartOffset() != 0)
        raiseDataError(145, "fileStartOffset != 0 for unzipFrom");
    errno = 0;
    GzipFile gz(::gzopen(fileio::filePathOf(path).c_str(), "rb"));
    if (gz.get() == nullptr) {
        UString message("Error opening file for unzip:");
        message.appendLong(errno);
        message += " \"";
        message += path;
        message += "\"";
        logCoreLine(message);
        throwAppException(AppException(145, message.toMultiByteSafe(kCodePageUTF8)));
    }
    ByteChunk chunk(kZipChunk);
    std::int64_t total = 0;
    for (;;) {
        const int r = ::gzread(gz.get(), chunk.data(), static_cast<unsigned>(chunk.size()));
        if (r == 0) {
            // zlib's reader ends a file cut short like a complete one and only records it.
            int error = Z_OK;
            ::gzerror(gz.get(), &error);
            if (error != Z_OK)
                raiseDataError(145, "Error reading file for unzip");
            break;
        }
        if (r < 0)
            raiseDataError(145, "Error reading file for unzip");
        checkInflatedTotal(total, r, maxOutput);
        append(static_cast<const void*>(chunk.data()), r);
    }
    gz.close();
    file.setFileMode(0);
}

void DataSource::zipTo(DataFileSource& file)
{
    if (&file == this)
        raiseUnexpectedRange(105);
    // The file's own pending bytes belong to the content being replaced.
    file.writeCache();
    file.closeHandle();
    const std::string path = file.getFile().systemPath();
    GzipFile gz(::gzopen(path.c_str(), "wb"));
    if (gz.get() == nullptr)
        raiseDataError(145, "Error opening file for zip");
    const std::int64_t n = length();
    ByteChunk chunk(std::max<std::int64_t>(1, std::min(n, kZipChunk)));
    std::int64_t pos = 0;
    do {
        const std::int64_t k = std::min(chunk.size(), n - pos);
        read(chunk.data(), pos, k);
        const int written = ::gzwrite(gz.get(), chunk.data(), static_cast<unsigned>(k));
        if (written <= 0)
            raiseDataError(145, "Error writing to file for zip");
        pos += written;
    } while (pos < n);
    if (gz.close() != Z_OK)
        raiseDataError(145, "Error writing to file for zip");
    file.setFileMode(0);
}

} // namespace pelrano
