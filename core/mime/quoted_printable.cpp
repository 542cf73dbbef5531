/*
 * Decodes and encodes quoted-printable data in one forward pass. The DataSource forms fetch the
 * bytes and pass them to the pointer forms, and decoding into a buffer goes through
 * quotedDecodeToString. Each result is built in separate storage and out is cleared only
 * afterwards, so the input bytes may lie in out itself.
 */
#include "core/mime/quoted_printable.h"

#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/byte_text.h"

namespace pelrano {
namespace {

// Counts the characters before the "=" of a soft break, which may itself stand as the 77th.
constexpr int kQuotedLineLength = 76;

} // namespace

bool isQuotedPrintableSafe(std::uint8_t byte)
{
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
        return true;
    if (byte == ' ' || byte == '\r' || byte == '\n')
        return true;
    // The range stops short of "~" (0x7E); tab and the other control bytes fall through to false
    // as well.
    if (byte >= 0x21 && byte <= 0x7D)
        return byte != '+' && byte != '=' && byte != '\\' && byte != '_';
    return false;
}

std::string quotedDecodeToString(const char* bytes, std::int64_t length, bool underscoreIsSpace,
                                 bool lineFeedBreaks)
{
    // Decoding never lengthens the text: the output is written in place and cut at the end.
    std::string decoded(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    char* out = decoded.data();
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes);
    for (std::int64_t i = 0; i < length; ++i) {
        const std::uint8_t c = in[i];
        // An "=" that matches none of the patterns below is copied alone, and what follows it is
        // then read as ordinary input, so "=G1" stays as it is.
        if (c != '=' && c != '_') {
            *out++ = static_cast<char>(c);
        } else if (c == '=' && i + 2 < length && isHexDigit(in[i + 1]) && isHexDigit(in[i + 2])) {
            // For "=3D" the value is 3 * 16 + 13 = 61, an "=", which is output and not looked at
            // again.
            const auto value = static_cast<char>(hexDigitValue(in[i + 1]) * 16 + hexDigitValue(in[i + 2]));
            if (value != 0)
                *out++ = value;
            i += 2;
        } else if (c == '=' && i + 2 < length && in[i + 1] == '\r' && in[i + 2] == '\n') {
            i += 2;
        } else if (c == '=' && i + 1 < length &&
                   (in[i + 1] == '\r' || in[i + 1] == ' ' || (lineFeedBreaks && in[i + 1] == '\n'))) {
            i += 1;
        } else {
            *out++ = c == '_' && underscoreIsSpace ? ' ' : static_cast<char>(c);
        }
    }
    decoded.resize(static_cast<std::size_t>(out - decoded.data()));
    return decoded;
}

void quotedDecodeBytes(DataBuffer& out, const std::uint8_t* bytes, std::int64_t length,
                       bool underscoreIsSpace)
{
    const std::string decoded =
        quotedDecodeToString(reinterpret_cast<const char*>(bytes), length, underscoreIsSpace, true);
    out.clear();
    out.appendBytes(decoded.data(), static_cast<std::int64_t>(decoded.size()));
}

void quotedDecodeData(DataBuffer& out, DataSource& input, bool underscoreIsSpace)
{
    std::vector<std::uint8_t> copy;
    const std::int64_t length = input.length();
    quotedDecodeBytes(out, sourceBytes(input, &out, copy), length, underscoreIsSpace);
}

void quotedEncodeToBuffer(DataBuffer& out, const std::uint8_t* bytes, std::int64_t length, bool lineBreaks)
{
    static const char kHex[] = "0123456789abcdef";
    std::vector<char> encoded;
    // An estimate with room for some escapes; the vector grows when more are needed, since each
    // escaped byte takes three characters.
    encoded.reserve(static_cast<std::size_t>(length > 0 ? length + length / 4 + 16 : 16));
    int column = 0;
    for (std::int64_t i = 0; i < length; ++i) {
        const std::uint8_t c = bytes[i];
        if (!isQuotedPrintableSafe(c)) {
            // An escape is never split: at column 73 its three characters still fit, at 74 a soft
            // break goes first.
            if (lineBreaks && column + 3 > kQuotedLineLength) {
                encoded.insert(encoded.end(), {'=', '\r', '\n'});
                column = 0;
            }
            encoded.insert(encoded.end(), {'=', kHex[c >> 4], kHex[c & 15]});
            column += 3;
            continue;
        }
        if (c == '\n') {
            // The increment after the push brings this to 0, so the next line starts with a full
            // allowance.
            column = -1;
        } else if (c != '\r' && lineBreaks && column + 1 > kQuotedLineLength) {
            encoded.insert(encoded.end(), {'=', '\r', '\n'});
            column = 0;
        }
        encoded.push_back(static_cast<char>(c));
        ++column;
    }
    out.clear();
    out.appendBytes(encoded.data(), static_cast<std::int64_t>(encoded.size()));
}

void quotedEncodeSource(DataBuffer& out, DataSource& input, bool lineBreaks)
{
    std::vector<std::uint8_t> copy;
    const std::int64_t length = input.length();
    quotedEncodeToBuffer(out, sourceBytes(input, &out, copy), length, lineBreaks);
}

} // namespace pelrano
