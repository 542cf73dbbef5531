/*
 * Decodes HTML character references in UTF-8 text, named ones through a hash table and numeric
 * ones by arithmetic. decodeCharacterReferences walks from "&" to "&", collects the run behind
 * each and passes it to one of the two paths. Text between replaced references is copied in
 * stretches into a separate buffer, which replaces the original once at the end, and only when
 * something was decoded. Replacements are not scanned again, so "&amp;lt;" gives "&lt;" and not
 * "<".
 */
#include "core/parsers/html_entities.h"

#include <cstring>
#include <string>

#include "core/text/byte_text.h"

namespace pelrano {

namespace {

constexpr std::uint32_t kEntitySlotMask = 4095;
constexpr std::uint16_t kNoEntity = 0xFFFF;
// The longest run that can be a name: 32 bytes and one more to tell a longer run from it.
constexpr std::int32_t kLongestEntityRun = 33;

// The 32-bit FNV-1a hash. kHtmlEntitySlots has to be filled with this same hash, mask and probe
// order, or findHtmlEntity misses names that are in the table.
std::uint32_t entityNameHash(const char* bytes, std::int32_t length)
{
    std::uint32_t hash = 0x811C9DC5u;
    for (std::int32_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 0x01000193u;
    }
    return hash;
}

bool isReferenceRunByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == ';';
}

// What 0x80 to 0x9F stand for when a page names them by number: windows-1252 (the five holes
// of that code page stay themselves).
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
};

// Control characters and noncharacters: a reference to one of them gives nothing.
bool isDroppedCodePoint(char32_t value)
{
    // Tab, LF, form feed and CR (0x09, 0x0A, 0x0C, 0x0D) are left out of these ranges on purpose
    // and are kept. Of the last range only 0x7F arrives from appendNumericReference, which maps
    // 0x80 to 0x9F before it asks.
    if ((value >= 0x01 && value <= 0x08) || value == 0x0B || (value >= 0x0E && value <= 0x1F) ||
        (value >= 0x7F && value <= 0x9F))
        return true;
    if (value >= 0xFDD0 && value <= 0xFDEF)
        return true;
    // Matches the last two code points of every plane, for instance 0xFFFE and 0x1FFFF.
    return (value & 0xFFFE) == 0xFFFE;
}

// Expects a value of at most 0x10FFFF that is no surrogate; appendNumericReference replaces the
// others first. For example, 0x20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t value)
{
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// The value of the digits of a numeric run ("#65;", "#x41;" without its "&"), saturated above
// 0x10FFFF; -1 when the run is not a whole numeric reference.
std::int64_t numericReferenceValue(const char* run, std::int32_t length)
{
    // The shortest whole reference is "#1;". The caller guarantees that the run starts with "#",
    // which is not checked here.
    if (length < 3 || run[length - 1] != ';')
        return -1;
    std::int32_t at = 1;
    const bool hex = run[1] == 'x' || run[1] == 'X';
    if (hex)
        ++at;
    // Rejects "#x;", which is long enough but has no digits.
    if (at >= length - 1)
        return -1;
    std::int64_t value = 0;
    for (; at < length - 1; ++at) {
        const auto c = static_cast<unsigned char>(run[at]);
        if (hex ? !isHexDigit(c) : !(c >= '0' && c <= '9'))
            return -1;
        value = value * (hex ? 16 : 10) + hexDigitValue(c);
        // Holding the value here keeps a digit run of any length from overflowing, and the held
        // value is still above 0x10FFFF, so it ends as U+FFFD.
        if (value > 0x110000)
            value = 0x110000;
    }
    return value;
}

// Appends what a numeric reference of that value stands for; false for 0 (it stays as written).
bool appendNumericReference(std::string& out, std::int64_t value)
{
    if (value == 0)
        return false;
    auto code = static_cast<char32_t>(value);
    // This range has to be tested before isDroppedCodePoint, which covers it too and would drop
    // it. "&#150;" is 0x96, entry 22 of the table, and gives 0x2013.
    if (code >= 0x80 && code <= 0x9F) {
        code = kWindows1252High[code - 0x80];
    } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        code = 0xFFFD;
    } else if (isDroppedCodePoint(code)) {
        // True with nothing appended: the reference counts as replaced and so vanishes from the
        // text.
        return true;
    }
    appendUtf8(out, code);
    return true;
}

} // namespace

const HtmlEntity* findHtmlEntity(const char* name, std::int32_t length)
{
    if (length <= 0 || length > kLongestEntityRun)
        return nullptr;
    // Linear probing that wraps at the end of the table. A name that is not there is recognized
    // only by reaching an empty slot, so the table must never be full.
    for (std::uint32_t slot = entityNameHash(name, length) & kEntitySlotMask;;
         slot = (slot + 1) & kEntitySlotMask) {
        const std::uint16_t index = kHtmlEntitySlots[slot];
        if (index == kNoEntity)
            return nullptr;
        const HtmlEntity& entity = kHtmlEntities[index];
        // The terminator test makes the match exact: without it "am" would match the entry "amp".
        // It comes second so that it reads no further than the end of the entry's name.
        if (std::strncmp(entity.name, name, static_cast<std::size_t>(length)) == 0 &&
            entity.name[length] == 0)
            return &entity;
    }
}

void decodeCharacterReferences(CharString& text)
{
    const char* bytes = text.c_str();
    const std::int32_t length = text.length();
    const void* first = std::memchr(bytes, '&', static_cast<std::size_t>(length));
    if (first == nullptr)
        return;
    std::string out;
    std::string piece;
    out.reserve(static_cast<std::size_t>(length));
    std::int32_t copied = 0;
    std::int32_t at = static_cast<std::int32_t>(static_cast<const char*>(first) - bytes);
    while (at < length) {
        // at is an "&": collect its run (a ";" ends it and belongs to it).
        const std::int32_t start = at + 1;
        std::int32_t end = start;
        const bool numeric = start < length && bytes[start] == '#';
        // A named run stops at 34 bytes, one more than findHtmlEntity accepts, so the cut-off
        // start of a longer run is never looked up as a name. Numeric runs have no limit, as
        // leading zeros may make them long.
        while (end < length && isReferenceRunByte(bytes[end]) &&
               (numeric || end - start <= kLongestEntityRun)) {
            if (bytes[end++] == ';')
                break;
        }
        const std::int32_t runLength = end - start;
        bool replaced = false;
        piece.clear();
        if (numeric) {
            const std::int64_t value = numericReferenceValue(bytes + start, runLength);
            replaced = value >= 0 && appendNumericReference(piece, value);
        } else if (const HtmlEntity* entity = findHtmlEntity(bytes + start, runLength)) {
            piece = entity->utf8;
            replaced = true;
        }
        if (replaced) {
            // `copied` is the end of the source already dealt with. In "a&amp;b" the "&" is at 1
            // and the run ends at 6: "a" and "&" are appended, copied becomes 6, and the final
            // append adds "b".
            out.append(bytes + copied, static_cast<std::size_t>(at - copied));
            out += piece;
            copied = end;
        }
        // No run byte is "&", so going on from `end` skips no reference, also when this one was
        // not replaced.
        const void* next = std::memchr(bytes + end, '&', static_cast<std::size_t>(length - end));
        if (next == nullptr)
            break;
        at = static_cast<std::int32_t>(static_cast<const char*>(next) - bytes);
    }
    // Any replacement moves `copied` past its "&", so 0 means that nothing was decoded and the
    // text can stay untouched.
    if (copied == 0)
        return;
    out.append(bytes + copied, static_cast<std::size_t>(length - copied));
    text.assignBytes(out.data(), static_cast<std::int32_t>(out.size()));
}

} // namespace pelrano
