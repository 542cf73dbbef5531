#pragma once

#include <cstdint>
#include <memory>

namespace pelrano {

class DataSource;

// Whether a zlib result stops the stream (Z_NEED_DICT, Z_DATA_ERROR, Z_MEM_ERROR,
// Z_STREAM_ERROR), for inflating and deflating alike; Z_BUF_ERROR only says that no progress was
// possible with the space given.
bool isZlibStreamFailure(int result);

// A zlib or gzip stream inflated a slice at a time: each step reads on from where the last one
// stopped and appends about a slice of output, so a caller can inflate a large stream in short
// turns (and count each turn's output before it goes on). Bytes after the end of the
// compressed stream are ignored.
//
// One stream, one thread at a time; the caller keeps the source unchanged between steps.
class Inflater {
public:
    // `maxOutput`: more inflated bytes than this raise kErrZip (145) once they are produced.
    Inflater(bool gzip, std::int64_t maxOutput);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates the bytes of `src` from the position reached so far (`start` at first) to `end`
    // and appends to `dest` until `sliceBytes` were appended in this step (never more), the
    // stream ended or the input ran out. True once the stream has ended. Raises kErrZip for corrupt
    // input, for input that ends before the stream does and past maxOutput; the bytes appended
    // before stay.
    bool step(DataSource& src, std::int64_t start, std::int64_t end, DataSource& dest,
              std::int64_t sliceBytes);
    // The inflated bytes appended so far.
    std::int64_t produced() const { return m_produced; }

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    std::int64_t m_maxOutput;
    std::int64_t m_produced = 0;
    bool m_ended = false;
};

} // namespace pelrano
