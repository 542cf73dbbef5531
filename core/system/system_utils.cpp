/*
 * Gives callers random bytes and text, HTTP phrases, the host name, a file type and a size in
 * readable units. The functions that fill a UString clear it first, so an early return leaves it
 * empty instead of showing an older value. Random text is drawn through the byte filler, whose
 * failure leaves as an exception through throwAppException. Nothing is kept between calls, since
 * the tables are constants.
 */
#include "core/system/system_utils.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

constexpr std::string_view kRandomAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!@#$%^&*()[]{}:\";'<>,./?";
static_assert(kRandomAlphabet.size() == 86);

// Bytes at or above this bound are drawn again, so every character is equally likely.
constexpr unsigned kUniformBound = 256 - 256 % kRandomAlphabet.size();

// Codes are kept as text because callers pass text, and they are compared as whole strings.
struct StatusPhrase {
    const char* code;
    const char* phrase;
};

constexpr StatusPhrase kStatusPhrases[] = {
    {"200", "OK"},
    {"201", "Created"},
    {"204", "No Content"},
    {"206", "Partial Content"},
    {"207", "Multi-Status"},
    {"301", "Moved Permanently"},
    {"302", "Found"},
    {"401", "Unauthorized"},
    {"402", "Nonexistent"},
    {"403", "Forbidden"},
    {"404", "Not Found"},
    {"405", "Method Not Allowed"},
    {"409", "Conflict"},
    {"412", "Precondition Failed"},
    {"416", "Requested range not satisfiable"},
    {"423", "Locked"},
    {"456", "Header Field Not Valid for Resource"},
    {"457", "Invalid Range"},
    {"500", "500 Internal Server Error"},
};

constexpr const char* kImageExtensions[] = {".jpg",  ".jpeg", ".bmp",  ".gif", ".tif",
                                            ".tiff", ".png",  ".pict", ".raw", ".heic"};

} // namespace

void fillRandomBytes(void* bytes, std::size_t count)
{
    auto* out = static_cast<unsigned char*>(bytes);
    while (count > 0) {
        // getrandom may give fewer bytes than asked for, or be interrupted by a signal before
        // giving any. The loop therefore moves on by what arrived and simply repeats after EINTR.
        const ssize_t n = ::getrandom(out, count, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwAppException(AppException(kErrUnexpected, "No random bytes from the system", ""));
        }
        out += n;
        count -= static_cast<std::size_t>(n);
    }
}

void randomText(UString& out, std::int32_t n)
{
    out.clear();
    std::string text;
    // A negative n cast to an unsigned size would ask for an enormous reserve, so it is raised to
    // 0 first. The loop below then does not run.
    text.reserve(static_cast<std::size_t>(std::max(n, 0)));
    unsigned char pool[64];
    while (static_cast<std::int32_t>(text.size()) < n) {
        fillRandomBytes(pool, sizeof pool);
        for (const unsigned char byte : pool) {
            // 256 % 86 is 84, so the bound is 172, two full rounds of the alphabet. Byte 171 maps
            // to index 85, the last character; accepting 172 to 255 would favour the first 84
            // characters. The length test drops what is left of the pool once n characters are
            // reached.
            if (byte < kUniformBound && static_cast<std::int32_t>(text.size()) < n)
                text += kRandomAlphabet[byte % kRandomAlphabet.size()];
        }
    }
    out.assign(text.c_str(), kCodePageNoDetect);
    out.setCodePage(0);
}

void httpStatusText(UString& out, const char* code)
{
    out.clear();
    if (code == nullptr)
        return;
    for (const StatusPhrase& entry : kStatusPhrases) {
        if (std::strcmp(entry.code, code) == 0) {
            out.assign(entry.phrase, 0);
            return;
        }
    }
    out.assign(code, 0);
}

void localHostName(UString& out)
{
    char name[300] = {};
    out.clear();
    // One byte less than the buffer is offered, so the last zero stays as terminator even if a
    // long name is cut without one.
    if (::gethostname(name, sizeof name - 1) == 0)
        out.assign(name, 0);
}

bool fileTypeFromMagic(UString& out, const std::uint8_t* bytes, std::int64_t length)
{
    out.clear();
    if (bytes == nullptr || length < 8)
        return false;
    // The byte sources own the signature table; this is their test on a copy of the first bytes.
    DataBuffer head;
    // Exactly 8 bytes are read however long the data is, which is why shorter input is turned away
    // above.
    head.appendBytes(bytes, 8);
    return head.detectFileType(out);
}

bool hasImageExtension(const UString& name)
{
    return std::any_of(std::begin(kImageExtensions), std::end(kImageExtensions),
                       [&](const char* extension) { return name.endsWithIgnoreCase(extension); });
}

UString& byteSizeText(UString& out, double size)
{
    out.clear();
    // NaN and the infinities are shown as zero bytes.
    if (!std::isfinite(size))
        size = 0;
    struct Unit {
        double bytes;
        const char* name;
    };
    static constexpr Unit kUnits[] = {{1073741824.0, " GB"}, {1048576.0, " MB"}, {1024.0, " KB"}};
    const char* unit = " b";
    // The largest unit comes first and the comparison is strict: 1536 becomes 1.5 KB, while
    // exactly 1024 stays 1024 b and exactly 1048576 becomes 1024 KB.
    for (const Unit& candidate : kUnits) {
        if (size > candidate.bytes) {
            size /= candidate.bytes;
            unit = candidate.name;
            break;
        }
    }
    // Larger values are cut, not rounded, so 15.9 KB shows as 15 KB. Plain bytes get no decimal
    // even below 10.
    if (std::strcmp(unit, " b") != 0 && size < 10)
        out.appendDouble(size, 1);
    else
        out.appendDouble(std::trunc(size), 0);
    out.appendText(unit, 0);
    return out;
}

void notImplemented()
{
    throwAppException(AppException(kErrNotImplemented, "Not implemented", ""));
}

} // namespace pelrano
