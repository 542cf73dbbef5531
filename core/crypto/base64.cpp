#include "core/crypto/base64.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes/byte_chunk.h"
#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source.h"
#include "core/text/app_exception.h"
#include "core/text/text_view.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const char* checkedAlphabet(const char* alphabet)
{
    if (alphabet == nullptr)
        return kStandardAlphabet;
    if (std::strlen(alphabet) != 64)
        throwAppException(AppException(105, "Base64 alphabet must have 64 characters", ""));
    return alphabet;
}

[[noreturn]] void raiseBufferTooSmall()
{
    throwAppException(AppException(105, "Base64 buffer too small", ""));
}

// Writes bytes into a bounded output; raises instead of writing past its end.
class BoundedOutput {
public:
    BoundedOutput(std::uint8_t* out, std::int64_t capacity) : m_out(out), m_capacity(capacity) {}

    void put(std::uint8_t byte)
    {
        if (m_count >= m_capacity)
            raiseBufferTooSmall();
        m_out[m_count++] = byte;
    }

    // Room for three more bytes.
    bool hasRoomForThree() const { return m_capacity - m_count >= 3; }
    void putThree(std::uint8_t a, std::uint8_t b, std::uint8_t c)
    {
        m_out[m_count] = a;
        m_out[m_count + 1] = b;
        m_out[m_count + 2] = c;
        m_count += 3;
    }

    std::int64_t count() const { return m_count; }

private:
    std::uint8_t* m_out;
    std::int64_t m_capacity;
    std::int64_t m_count = 0;
};

} // namespace

std::int64_t base64EncodeCapacity(std::int64_t length, bool lineBreaks)
{
    std::int64_t capacity = length * 8 / 6 + 4;
    if (lineBreaks)
        capacity += (capacity / kBase64LineLength) * 3;
    return capacity;
}

std::int64_t base64DecodeCapacity(std::int64_t length)
{
    return length * 6 / 8 + 4;
}

std::int64_t base64EncodeInto(std::uint8_t* out, std::int64_t capacity, const std::uint8_t* bytes,
                              std::int64_t length, bool lineBreaks, const char* alphabet)
{
    const char* const chars = checkedAlphabet(alphabet);
    BoundedOutput output(out, capacity);
    int column = 0;
    auto emit = [&](char c) {
        output.put(static_cast<std::uint8_t>(c));
        if (lineBreaks && ++column == kBase64LineLength) {
            output.put('\r');
            output.put('\n');
            column = 0;
        }
    };
    for (std::int64_t i = 0; i < length; i += 3) {
        const bool has1 = i + 1 < length;
        const bool has2 = i + 2 < length;
        const unsigned b0 = bytes[i];
        const unsigned b1 = has1 ? bytes[i + 1] : 0;
        const unsigned b2 = has2 ? bytes[i + 2] : 0;
        emit(chars[b0 >> 2]);
        emit(chars[((b0 << 4) & 0x3F) | (b1 >> 4)]);
        emit(has1 ? chars[((b1 << 2) & 0x3F) | (b2 >> 6)] : '=');
        emit(has2 ? chars[b2 & 0x3F] : '=');
    }
    return output.count();
}

std::int64_t base64DecodeInto(std::uint8_t* out, std::int64_t capacity, const std::uint8_t* text,
                              std::int64_t length, const char* alphabet)
{
    const char* const chars = checkedAlphabet(alphabet);
    // Each byte's value (base64CharValue), kSkip for the blanks and line ends passed over and
    // kStop for "=": both have bit 6 set, which no value has.
    constexpr std::uint8_t kSkip = 64;
    constexpr std::uint8_t kStop = 65;
    std::uint8_t values[256];
    for (int c = 0; c < 256; ++c)
        values[c] = static_cast<std::uint8_t>(base64CharValue(static_cast<char>(c), chars));
    values[static_cast<unsigned char>('\r')] = kSkip;
    values[static_cast<unsigned char>('\n')] = kSkip;
    values[static_cast<unsigned char>(' ')] = kSkip;
    values[static_cast<unsigned char>('=')] = kStop;
    BoundedOutput output(out, capacity);
    std::int64_t i = 0;
    // Takes the next character's value; false at the end of the input or at the first "=".
    auto next = [&](int& value) {
        while (i < length && values[text[i]] == kSkip)
            ++i;
        if (i >= length || values[text[i]] == kStop)
            return false;
        value = values[text[i]];
        ++i;
        return true;
    };
    int c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    while (i < length) {
        // Four plain characters in a row, the common case, go at once.
        if (i + 4 <= length && output.hasRoomForThree()) {
            const int a = values[text[i]];
            const int b = values[text[i + 1]];
            const int c = values[text[i + 2]];
            const int d = values[text[i + 3]];
            if (((a | b | c | d) & 64) == 0) {
                output.putThree(static_cast<std::uint8_t>((a << 2) | ((b >> 4) & 3)),
                                static_cast<std::uint8_t>(((b << 4) & 0xF0) | ((c >> 2) & 0x0F)),
                                static_cast<std::uint8_t>(((c << 6) & 0xC0) | d));
                i += 4;
                continue;
            }
        }
        if (!next(c1) || !next(c2))
            break;
        output.put(static_cast<std::uint8_t>((c1 << 2) | ((c2 >> 4) & 3)));
        if (!next(c3))
            break;
        output.put(static_cast<std::uint8_t>(((c2 << 4) & 0xF0) | ((c3 >> 2) & 0x0F)));
        if (!next(c4))
            break;
        output.put(static_cast<std::uint8_t>(((c3 << 6) & 0xC0) | c4));
    }
    return output.count();
}

int base64CharValue(char c, const char* alphabet)
{
    if (alphabet != nullptr && alphabet != kStandardAlphabet) {
        if (c == '\0')
            return 0;
        const char* found = std::strchr(alphabet, c);
        return found == nullptr ? 0 : static_cast<int>(found - alphabet);
    }
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

bool isBase64Char(int c, bool allowLineBreaks)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    if (c == '+' || c == '/' || c == '=')
        return true;
    return allowLineBreaks && (c == '\r' || c == '\n');
}

void base64Encode(DataBuffer& out, DataBuffer& in, bool lineBreaks, const char* alphabet)
{
    base64Encode(out, in.data(), in.length(), lineBreaks, alphabet);
}

// Whether `bytes` lies inside `buffer`'s own content, which the buffer's growth would free.
bool insideBuffer(DataBuffer& buffer, const std::uint8_t* bytes)
{
    const std::uint8_t* start = buffer.data();
    return start != nullptr && bytes >= start && bytes < start + buffer.length();
}

void base64Encode(DataBuffer& out, const std::uint8_t* bytes, std::int64_t length, bool lineBreaks,
                  const char* alphabet)
{
    if (length > 0 && insideBuffer(out, bytes)) {
        const std::vector<std::uint8_t> copy(bytes, bytes + length);
        base64Encode(out, copy.data(), length, lineBreaks, alphabet);
        return;
    }
    const std::int64_t capacity = base64EncodeCapacity(length, lineBreaks);
    out.clear();
    out.ensureCapacity(capacity);
    out.setLength(base64EncodeInto(out.data(), capacity, bytes, length, lineBreaks, alphabet));
}

void base64Decode(DataBuffer& out, DataBuffer& in, const char* alphabet)
{
    base64Decode(out, in.data(), in.length(), alphabet);
}

void base64Decode(DataBuffer& out, const std::uint8_t* text, std::int64_t length, const char* alphabet)
{
    if (length > 0 && insideBuffer(out, text)) {
        const std::vector<std::uint8_t> copy(text, text + length);
        base64Decode(out, copy.data(), length, alphabet);
        return;
    }
    const std::int64_t capacity = base64DecodeCapacity(length);
    out.clear();
    out.ensureCapacity(capacity);
    out.setLength(base64DecodeInto(out.data(), capacity, text, length, alphabet));
}

UString& base64EncodeBytes(UString& out, const std::uint8_t* bytes, std::int64_t length, const char* alphabet)
{
    out.clear();
    if (length <= 0)
        return out;
    std::string encoded(static_cast<std::size_t>(base64EncodeCapacity(length, false)), '\0');
    encoded.resize(static_cast<std::size_t>(base64EncodeInto(reinterpret_cast<std::uint8_t*>(encoded.data()),
                                                             static_cast<std::int64_t>(encoded.size()), bytes,
                                                             length, false, alphabet)));
    out.assignBytes(encoded.data(), static_cast<std::int64_t>(encoded.size()), kCodePageNoDetect);
    out.setCodePage(0);
    return out;
}

UString& base64EncodeChars(UString& out, const char* text, const char* alphabet)
{
    const std::string_view bytes = text == nullptr ? std::string_view() : std::string_view(text);
    return base64EncodeBytes(out, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             static_cast<std::int64_t>(bytes.size()), alphabet);
}

UString& base64EncodeInCodePage(UString& out, const UString& text, const char* alphabet, bool withBom)
{
    DataBuffer bytes;
    bytes.appendText(text, withBom);
    return base64EncodeBuffer(out, bytes, alphabet);
}

UString& base64EncodeBuffer(UString& out, DataBuffer& in, const char* alphabet)
{
    return base64EncodeBytes(out, in.data(), in.length(), alphabet);
}

UString& base64DecodeBytesToText(UString& out, const std::uint8_t* base64, std::int64_t length, int codePage,
                                 const char* alphabet)
{
    if (length <= 0) {
        out.assignBytes("", 0, codePage);
        return out;
    }
    std::string decoded(static_cast<std::size_t>(base64DecodeCapacity(length)), '\0');
    decoded.resize(static_cast<std::size_t>(base64DecodeInto(reinterpret_cast<std::uint8_t*>(decoded.data()),
                                                             static_cast<std::int64_t>(decoded.size()),
                                                             base64, length, alphabet)));
    out.assignBytes(decoded.data(), static_cast<std::int64_t>(decoded.size()), codePage);
    return out;
}

UString& base64DecodeCString(UString& out, const char* base64, int codePage, const char* alphabet)
{
    const std::string_view text = base64 == nullptr ? std::string_view() : std::string_view(base64);
    return base64DecodeBytesToText(out, reinterpret_cast<const std::uint8_t*>(text.data()),
                                   static_cast<std::int64_t>(text.size()), codePage, alphabet);
}

UString& base64DecodeText(UString& out, const UString& base64, int codePage, const char* alphabet)
{
    const std::string text = bytesOf(base64);
    return base64DecodeBytesToText(out, reinterpret_cast<const std::uint8_t*>(text.data()),
                                   static_cast<std::int64_t>(text.size()), codePage, alphabet);
}

namespace {

// How many bytes of a source the Base64 test reads at a time.
constexpr std::int64_t kBase64ScanWindow = 10000;

} // namespace

bool isBase64TextByte(std::uint8_t c)
{
    return isBase64Char(c, true);
}

bool DataSource::looksLikeBase64()
{
    const std::int64_t len = length();
    if (len == 0)
        return false;
    const std::int64_t chunkSize = std::min(len, kBase64ScanWindow);
    ByteChunk chunk(chunkSize);
    for (std::int64_t pos = 0; pos < len;) {
        const std::int64_t n = std::min(chunkSize, len - pos);
        read(chunk.data(), pos, n);
        if (!std::all_of(chunk.data(), chunk.data() + n, isBase64TextByte))
            return false;
        pos += n;
    }
    return true;
}

bool DataBuffer::looksLikeBase64()
{
    return m_length > 0 && std::all_of(m_data.get(), m_data.get() + m_length, isBase64TextByte);
}

} // namespace pelrano
