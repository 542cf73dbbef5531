#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source.h"
#include "core/text/app_exception.h"
#include "core/text/ustring.h"
#include "support/test_files.h"

namespace pelrano::test {

// All bytes of a source, read in one call.
std::string bytesOf(DataSource& source);

// A buffer holding the bytes.
DataBuffer bufferOf(const std::string& bytes);

// The bytes as upper-case hex digits, two per byte.
std::string hexOf(const std::string& bytes);

// Random bytes from a fixed seed.
std::string randomBytes(std::size_t count, std::uint32_t seed);

// Runs fn and expects an AppException whose code text is `code` and, when `text` is given,
// whose message is `text`.
void expectAppError(const std::function<void()>& fn, std::int32_t code, const char* text = nullptr);

// A DataSource over a std::string that implements only the seven primitives, so every other
// operation runs the generic code. It checks ranges like a memory source, remembers the
// largest single read, and can be told to fail every read from a given offset on.
class PlainSource : public DataSource {
public:
    explicit PlainSource(std::string bytes = {}) : m_bytes(std::move(bytes)) {}

    void appendBytes(const void* data, std::int64_t count) override;
    void read(void* dest, std::int64_t offset, std::int64_t count) override;
    void write(const void* src, std::int64_t offset, std::int64_t count) override;
    std::int64_t length() override { return static_cast<std::int64_t>(m_bytes.size()); }
    void clear() override { m_bytes.clear(); }
    void setLength(std::int64_t n) override;
    void removeFromStart(std::int64_t n) override;

    const std::string& bytes() const { return m_bytes; }
    std::int64_t largestRead() const { return m_largestRead; }
    void failReadsFrom(std::int64_t offset) { m_failFrom = offset; }

private:
    std::string m_bytes;
    std::int64_t m_largestRead = 0;
    std::int64_t m_failFrom = -1;
};

} // namespace pelrano::test
