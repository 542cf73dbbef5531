/*
 * Converts between sources, buffers, strings and hex for tests, makes repeatable random input, and
 * checks what a raised AppException carries. The PlainSource methods work on one string: read,
 * write and the two shrinking operations compare their range with length() first and raise before
 * a byte changes. A read then meets the planned failure offset, and only a read that passes both
 * checks counts toward the largest read.
 */
#include "core/support/data_test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "core/bytes/data_source_errors.h"

namespace pelrano::test {

std::string bytesOf(DataSource& source)
{
    std::string bytes(static_cast<std::size_t>(source.length()), '\0');
    source.read(bytes.data(), 0, static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

DataBuffer bufferOf(const std::string& bytes)
{
    DataBuffer buffer;
    buffer.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return buffer;
}

std::string hexOf(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // The unsigned type matters: 0xAF must give the indexes 10 and 15, while a signed char could
    // give a negative index.
    for (unsigned char b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

std::string randomBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// An exception of another type is not caught here and goes on to the test framework.
void expectAppError(const std::function<void()>& fn, std::int32_t code, const char* text)
{
    try {
        fn();
        ADD_FAILURE() << "expected AppException " << code;
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText.text(), UString(code).text());
        if (text != nullptr) {
            EXPECT_EQ(e.message.text(), UString(text).text());
        }
    }
}

void PlainSource::appendBytes(const void* data, std::int64_t count)
{
    if (count > 0)
        m_bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(count));
}

void PlainSource::read(void* dest, std::int64_t offset, std::int64_t count)
{
    if (offset < 0 || count < 0 || offset + count > length())
        raiseUnexpectedRange();
    // A read ending exactly at the offset still works: with failure from 10, bytes 0 to 9 can be
    // read, but 6 bytes from 5 end at 11 and raise.
    if (m_failFrom >= 0 && offset + count > m_failFrom)
        raiseDataError(124, "Error reading from file");
    m_largestRead = std::max(m_largestRead, count);
    std::memcpy(dest, m_bytes.data() + offset, static_cast<std::size_t>(count));
}

void PlainSource::write(const void* src, std::int64_t offset, std::int64_t count)
{
    if (offset < 0 || count < 0 || offset + count > length())
        raiseUnexpectedRange();
    std::memcpy(m_bytes.data() + offset, src, static_cast<std::size_t>(count));
}

void PlainSource::setLength(std::int64_t n)
{
    // Growing is refused too, so the resize below can only cut.
    if (n < 0 || n > length())
        raiseUnexpectedRange();
    m_bytes.resize(static_cast<std::size_t>(n));
}

void PlainSource::removeFromStart(std::int64_t n)
{
    if (n < 0 || n > length())
        raiseUnexpectedRange();
    m_bytes.erase(0, static_cast<std::size_t>(n));
}

} // namespace pelrano::test
