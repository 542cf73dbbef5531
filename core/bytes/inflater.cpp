/*
 * Decompresses a zlib or gzip stream in resumable slices. The zlib state, the input not yet
 * consumed and the source position live in Stream between calls to step, so a caller repeats step
 * until it answers true. Output is counted over all calls and checked against the cap before it is
 * appended.
 */
#include "core/bytes/inflater.h"

#include <zlib.h>

#include <algorithm>

#include "core/bytes/byte_chunk.h"
#include "core/bytes/data_source.h"
#include "core/bytes/data_source_errors.h"

namespace pelrano {

namespace {

constexpr std::int64_t kInflateChunk = 100000;

} // namespace

// Z_BUF_ERROR is left out on purpose: it only says that no progress was possible with the present
// buffers, and the stream can go on. Z_NEED_DICT counts as a failure because no dictionary is
// supplied.
bool isZlibStreamFailure(int result)
{
    return result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
           result == Z_STREAM_ERROR;
}

// Not copyable, since zlib's internal state points back to the z_stream it was set up with.
struct Inflater::Stream {
    explicit Stream(bool gzip) : input(kInflateChunk), output(kInflateChunk)
    {
        // Adding 16 to the 15 window bits makes zlib expect a gzip header and trailer instead of
        // the zlib ones.
        const int result = gzip ? ::inflateInit2_(&z, 15 + 16, ZLIB_VERSION, sizeof(z_stream))
                                : ::inflateInit_(&z, ZLIB_VERSION, sizeof(z_stream));
        if (result != Z_OK)
            raiseDataError(145, "Error in unzip init");
    }
    ~Stream() { ::inflateEnd(&z); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    z_stream z{};
    ByteChunk input;
    ByteChunk output;
    // The source position up to which input was read into the chunk.
    std::int64_t read = -1;
    // The last call filled the output: zlib may hold more before it needs input.
    bool outputFull = false;
};

Inflater::Inflater(bool gzip, std::int64_t maxOutput)
    : m_stream(std::make_unique<Stream>(gzip)), m_maxOutput(maxOutput)
{
}

// Defined here because unique_ptr needs the complete Stream type to delete it.
Inflater::~Inflater() = default;

// Calls for one stream must pass the same src, start and end: the position is taken from start
// only once, and later calls continue from s.read.
bool Inflater::step(DataSource& src, std::int64_t start, std::int64_t end, DataSource& dest,
                    std::int64_t sliceBytes)
{
    Stream& s = *m_stream;
    if (s.read < 0)
        s.read = start;
    std::int64_t appended = 0;
    while (!m_ended && appended < sliceBytes) {
        // After a full output, inflate runs again before new input is read, as zlib may still hold
        // decoded bytes.
        if (s.z.avail_in == 0 && !s.outputFull) {
            if (s.read >= end) {
                // An empty range counts as a finished stream with no output.
                if (end > start)
                    raiseDataError(145, "Error in unzip: compressed data ends early");
                m_ended = true;
                break;
            }
            const std::int64_t k = std::min(s.input.size(), end - s.read);
            src.read(s.input.data(), s.read, k);
            s.read += k;
            s.z.next_in = s.input.data();
            s.z.avail_in = static_cast<uInt>(k);
        }
        const uInt inputBefore = s.z.avail_in;
        // No step appends more than its slice.
        const std::int64_t room = std::min(s.output.size(), sliceBytes - appended);
        // With sliceBytes at 250000, the room is at most 100000 for the first pass; after two full
        // passes it is 50000.
        s.z.next_out = s.output.data();
        s.z.avail_out = static_cast<uInt>(room);
        const int result = ::inflate(&s.z, Z_NO_FLUSH);
        if (isZlibStreamFailure(result))
            raiseDataError(145, "Error in unzip inflate");
        const std::int64_t produced = room - s.z.avail_out;
        s.outputFull = s.z.avail_out == 0;
        if (produced > 0) {
            m_produced += produced;
            // Exactly m_maxOutput bytes are accepted; the chunk that would cross the cap is not
            // appended at all.
            if (m_produced > m_maxOutput)
                raiseDataError(145, "Error in unzip: data too large");
            dest.append(static_cast<const void*>(s.output.data()), produced);
            appended += produced;
        }
        // Input after the end of the stream is left undecoded.
        if (result == Z_STREAM_END) {
            m_ended = true;
            break;
        }
        // No progress with input left: the stream wants more than the chunk holds, which only
        // a broken stream does.
        if (produced == 0 && s.z.avail_in == inputBefore && s.z.avail_in > 0)
            raiseDataError(145, "Error in unzip inflate");
    }
    // False means the slice is full. The stream's end may still be unseen when the output fits the
    // slice exactly; the next call then finds it.
    return m_ended;
}

} // namespace pelrano
