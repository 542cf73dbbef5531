/*
 * Converts text between bytes and UTF-16 units, and detects the encoding of bytes. UTF-8, plain
 * bytes and UTF-16 byte pairs are handled directly; other code pages are turned into an iconv name
 * and go through a Converter cached for each thread. UTF-16 passes to and from iconv as
 * little-endian bytes, so units are split and joined here. Both directions share one conversion
 * loop, and the caller's substitute and skip function take it past input that cannot be converted.
 */
#include "core/text/code_page.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors/c_exception.h"
#include "core/text/byte_text.h"

namespace pelrano {

// Stops before the first block of 16 that holds a byte of 0x80 or above and leaves a shorter tail
// alone: 40 ASCII bytes give 32, but with C3 at index 20 the result is 16. It may be 0, so callers
// must make progress themselves.
std::size_t widenASCII(const unsigned char* p, std::size_t length, char16_t* out)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= length; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(bytes) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#else
    for (; i + 16 <= length; i += 16) {
        std::uint64_t words[2];
        std::memcpy(words, p + i, sizeof words);
        if (((words[0] | words[1]) & 0x8080808080808080U) != 0)
            break;
        for (std::size_t k = 0; k < 16; ++k)
            out[i + k] = p[i + k];
    }
#endif
    return i;
}

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// UTF-8 decoding by the Unicode rule of maximal subparts: each ill-formed stretch that could
// start a sequence becomes one U+FFFD, every other bad byte one U+FFFD of its own. No byte
// gives more than one unit except a four-byte sequence, which gives two, so the output never
// outgrows the input's length; ASCII runs are widened in blocks.
std::size_t decodeUTF8(const unsigned char* p, std::size_t length, char16_t* const first)
{
    char16_t* o = first;
    const auto push = [&o](char16_t c) { *o++ = c; };
    std::size_t i = 0;
    while (i < length) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            // May take nothing; the byte loop below then takes at least p[i], so the outer loop
            // advances.
            const std::size_t run = widenASCII(p + i, length - i, o);
            i += run;
            o += run;
            // A run shorter than a block, or one ending in this block: byte by byte up to it.
            for (const std::size_t stop = std::min(length, i + 16); i < stop && p[i] < 0x80; ++i)
                push(p[i]);
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        // Bounds for the next continuation byte. Only the second byte of a sequence can have
        // narrower ones, so they are widened again once it is taken.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            // After E0 a second byte below A0 would be an overlong form, after ED one above 9F a
            // surrogate; the F0 and F4 bounds shut out overlong forms and values above U+10FFFF.
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            push(kReplacement);
            ++i;
            continue;
        }
        ++i;
        int got = 0;
        while (got < need && i < length && p[i] >= low && p[i] <= high) {
            cp = (cp << 6) | (p[i] & 0x3F);
            ++i;
            ++got;
            low = 0x80;
            high = 0xBF;
        }
        // The byte that broke the sequence is not consumed but looked at afresh: E2 82 41 gives
        // U+FFFD and 'A', while E0 80 gives two U+FFFD, as 80 fails the narrowed range and then
        // stands alone.
        if (got < need) {
            push(kReplacement);
            continue;
        }
        // F0 9F 98 80 gives cp 0x1F600; less 0x10000 that is 0xF600, whose upper ten bits make
        // D83D and lower ten DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            push(static_cast<char16_t>(0xD800 + (cp >> 10)));
            push(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            push(static_cast<char16_t>(cp));
        }
    }
    return static_cast<std::size_t>(o - first);
}

void appendUTF8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encodeUTF8(const char16_t* text, std::size_t length)
{
    std::string out;
    // An upper bound: a single unit needs at most three bytes and a surrogate pair four for its
    // two units.
    out.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < length && isLowSurrogate(text[i + 1])) {
            appendUTF8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // The low half is already used; without this step it would come round again as a lone
            // surrogate.
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            appendUTF8(out, kReplacement);
        } else {
            appendUTF8(out, c);
        }
    }
    return out;
}

// One iconv conversion descriptor. Opening one costs far more than a conversion, so each
// thread keeps those it opened (a descriptor is not shared between threads) and returns them
// to their initial shift state before every use.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            failWithLastError(nullptr);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { iconv_close(m_cd); }

    // This thread's converter from or to the UTF-16 of the strings for a code page.
    static Converter& forCodePage(const std::string& name, bool toWide)
    {
        thread_local std::map<std::pair<std::string, bool>, std::unique_ptr<Converter>> cache;
        // The key includes the direction, since each way needs its own descriptor. The converter
        // returned belongs to the calling thread and must not outlive it.
        std::unique_ptr<Converter>& slot = cache[{name, toWide}];
        if (!slot) {
            try {
                slot = toWide ? std::make_unique<Converter>("UTF-16LE", name.c_str())
                              : std::make_unique<Converter>(name.c_str(), "UTF-16LE");
            } catch (...) {
                // The lookup above already put an empty slot into the map; erasing it keeps names
                // that fail to open from piling up. The reference slot is invalid afterwards.
                cache.erase({name, toWide});
                throw;
            }
        }
        iconv(slot->m_cd, nullptr, nullptr, nullptr, nullptr);
        return *slot;
    }

    // Converts the whole input. On a byte run the target cannot take, `substitute` bytes are
    // written and `skip` input bytes dropped; an incomplete end is substituted once.
    std::string run(const char* input, std::size_t length, const std::string& substitute,
                    std::size_t (*skip)(const char* at, std::size_t left))
    {
        // Only a first guess, doubled on E2BIG. The added 16 keeps the size above zero for empty
        // input, so that doubling has an effect.
        std::string out(length * 2 + 16, '\0');
        std::size_t written = 0;
        char* in = const_cast<char*>(input);
        std::size_t inLeft = length;
        bool flushing = false;
        for (;;) {
            char* outPtr = out.data() + written;
            std::size_t outLeft = out.size() - written;
            // After the input, one call without input writes any closing shift sequence.
            const std::size_t result = flushing ? iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft)
                                                : iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            const int error = errno;
            written = out.size() - outLeft;
            if (result != static_cast<std::size_t>(-1)) {
                if (flushing)
                    break;
                flushing = inLeft == 0;
            } else if (error == E2BIG) {
                // iconv has moved in and inLeft past what it converted, so the next round goes on
                // from there and converts nothing twice.
                out.resize(out.size() * 2);
            } else if (!flushing && (error == EILSEQ || error == EINVAL)) {
                // Makes sure the substitute fits, so that the replace overwrites bytes in place
                // and leaves the size of out unchanged.
                out.resize(std::max(out.size(), written + substitute.size() + 16));
                out.replace(written, substitute.size(), substitute);
                written += substitute.size();
                // EINVAL means the input stops inside a character, so the whole rest goes; EILSEQ
                // drops what skip answers, capped at the bytes left.
                const std::size_t drop = error == EINVAL ? inLeft : std::min(inLeft, skip(in, inLeft));
                in += drop;
                inLeft -= drop;
                flushing = inLeft == 0;
            } else {
                errno = error;
                failWithLastError(nullptr);
            }
        }
        out.resize(written);
        return out;
    }

private:
    iconv_t m_cd;
};

// Used for decoding: after a bad byte the next one is tried as the start of a new character.
std::size_t skipOneByte(const char*, std::size_t)
{
    return 1;
}

// One UTF-16LE character: a surrogate pair counts as one.
std::size_t skipOneCharacter(const char* at, std::size_t left)
{
    const auto unit = [at](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(at[2 * i]) |
                                     (static_cast<unsigned char>(at[2 * i + 1]) << 8));
    };
    // Dropping both halves together gives one "?" for the character; dropping one would leave a
    // lone surrogate to be substituted again.
    if (left >= 4 && isHighSurrogate(unit(0)) && isLowSurrogate(unit(1)))
        return 4;
    return 2;
}

// Turns an empty name into EINVAL. A name that iconv does not know passes here and fails when the
// Converter is opened.
std::string requireIconvName(std::int32_t codePage)
{
    std::string name = iconvNameOfCodePage(codePage);
    if (name.empty()) {
        errno = EINVAL;
        failWithLastError(nullptr);
    }
    return name;
}

} // namespace

int detectTextEncoding(const char* bytes, std::int64_t length, int* bomLength, int* codePage)
{
    if (bomLength != nullptr)
        *bomLength = 0;
    if (codePage != nullptr)
        *codePage = 0;
    if (length <= 0)
        return 0;
    if (detectBOM(bytes, length, bomLength, codePage))
        return 1;
    if (detectUTF8(bytes, length, nullptr, false)) {
        if (codePage != nullptr)
            *codePage = kCodePageUTF8;
        return 1;
    }
    return 0;
}

std::int32_t codePageToStreamCode(std::int32_t codePage)
{
    return codePage == kCodePageUTF8 ? 256 : codePage;
}

std::int32_t streamCodeToCodePage(std::int32_t code)
{
    // Both stored codes fold into one code page, so 0x08000100 read and written back comes out as
    // 256.
    return code == 256 || code == 0x08000100 ? kCodePageUTF8 : code;
}

std::u16string decodeToWide(const char* bytes, std::int64_t length, std::int32_t codePage)
{
    const bool wide = codePage == kCodePageUTF16LE || codePage == kCodePageUTF16BE;
    // UTF-16 is exempt from the zero test because a leading 0 is ordinary there: 00 41 is 'A' in
    // big-endian order. The length is tested first, so an empty run is never read.
    if (length <= 0 || (bytes[0] == 0 && !wide))
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto n = static_cast<std::size_t>(length);
    // Copied through the unsigned pointer, so E9 becomes U+00E9; a signed char would widen to
    // U+FFE9.
    if (codePage == kCodePageBytes)
        return std::u16string(p, p + n);
    if (wide) {
        std::u16string out(n / 2, u'\0');
        for (std::size_t i = 0; i < out.size(); ++i) {
            const unsigned char first = p[2 * i];
            const unsigned char second = p[2 * i + 1];
            out[i] = codePage == kCodePageUTF16LE ? static_cast<char16_t>(first | (second << 8))
                                                  : static_cast<char16_t>((first << 8) | second);
        }
        return out;
    }
    if (codePage == kCodePageUTF8) {
        std::u16string out(n, u'\0');
        out.resize(decodeUTF8(p, n, out.data()));
        return out;
    }
    const std::string name = requireIconvName(codePage);
    // FD FF is U+FFFD in little-endian order, the form the converter writes, so substitutes and
    // converted text are joined into units alike below.
    const std::string utf16 =
        Converter::forCodePage(name, true).run(bytes, n, std::string("\xFD\xFF", 2), skipOneByte);
    std::u16string out(utf16.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16[2 * i]) |
                                       (static_cast<unsigned char>(utf16[2 * i + 1]) << 8));
    return out;
}

std::size_t decodeUTF8Into(const char* bytes, std::size_t length, char16_t* out)
{
    return decodeUTF8(reinterpret_cast<const unsigned char*>(bytes), length, out);
}

std::string encodeFromWide(const char16_t* text, std::size_t length, std::int32_t codePage)
{
    if (codePage == kCodePageUTF8)
        return encodeUTF8(text, length);
    // Code pages 0, 1200 and 1201 have no iconv name and raise EINVAL here.
    const std::string name = requireIconvName(codePage);
    std::string utf16(length * 2, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // Low byte first, to match the UTF-16LE input that forCodePage opens.
        utf16[2 * i] = static_cast<char>(text[i] & 0xFF);
        utf16[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return Converter::forCodePage(name, false).run(utf16.data(), utf16.size(), "?", skipOneCharacter);
}

std::string iconvNameOfCodePage(std::int32_t codePage)
{
    struct Entry {
        std::int32_t codePage;
        const char* name;
    };
    // Code pages whose iconv name is not simply "CP" and the number.
    static const Entry kNames[] = {
        {37, "IBM037"},         {500, "IBM500"},         {1026, "IBM1026"},      {1361, "JOHAB"},
        {10000, "MACINTOSH"},   {10007, "MAC-CYRILLIC"}, {12000, "UTF-32LE"},    {12001, "UTF-32BE"},
        {20127, "ASCII"},       {20866, "KOI8-R"},       {21866, "KOI8-U"},      {28591, "ISO-8859-1"},
        {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},   {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},
        {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},   {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},
        {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},  {50220, "ISO-2022-JP"}, {51932, "EUC-JP"},
        {51949, "EUC-KR"},      {54936, "GB18030"},      {65000, "UTF-7"},
    };
    if (codePage <= 0 || codePage == kCodePageUTF8 || codePage == kCodePageUTF16LE ||
        codePage == kCodePageUTF16BE)
        return {};
    for (const Entry& entry : kNames) {
        if (entry.codePage == codePage)
            return entry.name;
    }
    // For example, 1252 is not in the table and becomes "CP1252"; whether such a converter exists
    // is not checked here.
    return "CP" + std::to_string(codePage);
}

} // namespace pelrano
