/*
 * Holds a text as UTF-16 units beside a code page tag, decoding bytes on the way in and encoding
 * them on demand on the way out. Assigning and appending first drop the old 8-bit forms, then
 * store the units and last set the tag. toMultiByte lends a pointer into a form the string owns,
 * so a later edit or conversion can end it. After fixEightBitForms the forms stay put, and const
 * conversions extend a shared chain instead. Hashes are taken over the 8-bit form in the string's
 * own code page.
 */
#include "core/text/ustring.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>

#include "core/errors/c_exception.h"
#include "core/text/byte_text.h"
#include "core/text/char_string.h"
#include "core/text/utf16_find.h"

namespace pelrano {

namespace {

// Reads from the last byte down, so p[0] ends up lowest: 01 02 03 gives 0x030201. Building the
// value by shifts gives the same result on every machine. count must be at most 4, or the high
// bytes are shifted out.
std::uint32_t littleEndianWord(const unsigned char* p, std::int64_t count)
{
    std::uint32_t value = 0;
    for (std::int64_t i = count - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// The length of a NUL-terminated UTF-16 text; 0 for null.
std::int64_t wideLength(const char16_t* text)
{
    std::int64_t n = 0;
    while (text != nullptr && text[n] != 0)
        ++n;
    return n;
}

bool hasAboveLatin1(const std::u16string& text)
{
    for (const char16_t c : text) {
        if (c > 0xFF)
            return true;
    }
    return false;
}

// 24 bytes hold the longest 64-bit value, the 20 characters of -9223372036854775808. to_chars
// writes no NUL, so the length comes from result.ptr.
template <typename Integer> std::string decimal(Integer value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

// Up to 4 bytes are the hash themselves: "abc" gives 0x636261. Longer texts add their first and
// last 4 bytes as words, which overlap for lengths 5 to 7, and then each byte between them times
// its index. A length of -1 means up to the NUL; an empty text gives 0.
std::int32_t stringHash(const char* bytes, std::int64_t length)
{
    if (length == -1)
        length = static_cast<std::int64_t>(std::strlen(bytes));
    if (length <= 0)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    if (length <= 4)
        return static_cast<std::int32_t>(littleEndianWord(p, length));
    std::uint32_t h = littleEndianWord(p, 4) + littleEndianWord(p + length - 4, 4);
    // Nothing lies between the two words until length 9, where only i = 4 is visited. The cast
    // through signed char makes 0xFF count as -1 whatever the platform's char is, and the unsigned
    // arithmetic wraps without undefined behaviour.
    for (std::int64_t i = 4; i <= length - 5; ++i)
        h += static_cast<std::uint32_t>(i) *
             static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(p[i])));
    return static_cast<std::int32_t>(h);
}

// --- Construction ----------------------------------------------------------------------------

// One 8-bit form: its bytes, the code page they are in and the tag the text had (UTF-16 output
// follows it). With fixed forms, the forms of other code pages follow in a chain that only
// grows, each node published once by a compare-and-swap and never changed after.
struct UString::EightBitForm {
    std::string bytes;
    std::int32_t page = 0;
    std::int32_t tag = 0;
    std::atomic<EightBitForm*> next{nullptr};

    EightBitForm(std::string formBytes, std::int32_t formPage, std::int32_t formTag)
        : bytes(std::move(formBytes)), page(formPage), tag(formTag)
    {
    }
    EightBitForm(const EightBitForm&) = delete;
    EightBitForm& operator=(const EightBitForm&) = delete;
    // The chain is as long as the count of code pages asked for.
    ~EightBitForm() { delete next.load(std::memory_order_acquire); }

    // The tag is compared as well as the page because the byte order of UTF-16 output depends on
    // the tag: the same page can have different bytes under another tag.
    bool isFor(std::int32_t formPage, std::int32_t formTag) const
    {
        return page == formPage && tag == formTag;
    }
};

// Defined here, where EightBitForm is a complete type. Deleting the first form frees the whole
// chain through its destructor.
void UString::EightBitFormDelete::operator()(EightBitForm* form) const noexcept
{
    delete form;
}

UString::~UString() = default;

// The packed fields of ustring.h; a field added there should not grow every text.
static_assert(sizeof(void*) != 8 || sizeof(UString) == 64);

// assign(other, other's tag), made at once: copies are many (every key of a table entry).
UString::UString(const UString& other)
    : CoreClass(other), m_text(other.m_text), m_codePage(other.m_text.empty() ? 0 : other.m_codePage),
      m_latin1Units(other.m_latin1Units)
{
    // A 0 unit stored by setCharAt ends the copy's text, as every rebuild cuts there.
    if (other.m_mayHoldZero)
        setText(std::move(m_text));
}

// Forms live in heap nodes that change owner with m_bytes, so pointers lent by other stay valid
// under the new string. other is released explicitly because a moved-from std::u16string has an
// unspecified value, while its tag, hash and flags would still describe the old text.
UString::UString(UString&& other) noexcept
    : CoreClass(other), m_text(std::move(other.m_text)), m_bytes(std::move(other.m_bytes)),
      m_codePage(other.m_codePage), m_hash(other.m_hash), m_latin1Units(other.m_latin1Units),
      m_keyMode(other.m_keyMode), m_mayHoldZero(other.m_mayHoldZero), m_fixedForms(other.m_fixedForms)
{
    other.releaseText();
}

UString::UString(const char* bytes, std::int64_t length)
{
    assignBytes(bytes, length, 0);
}

UString::UString(const char* text)
{
    assign(text);
}

UString::UString(const char16_t* text)
{
    assignWide(text);
}

UString::UString(std::u16string text) : m_text(std::move(text))
{
    if (const char16_t* zero = findUnit(m_text.data(), m_text.size(), 0))
        m_text.resize(static_cast<std::size_t>(zero - m_text.data()));
}

UString::UString(std::int32_t value)
{
    assignLong(value);
}

UString& UString::operator=(const UString& other)
{
    if (this != &other)
        assign(other, other.m_codePage);
    return *this;
}

UString& UString::operator=(UString&& other) noexcept
{
    if (this != &other) {
        // A swap, not a move of the text: a short text moves into the old buffer and keeps it,
        // so the old text goes with other's release below instead.
        m_text.swap(other.m_text);
        m_bytes = std::move(other.m_bytes);
        m_codePage = other.m_codePage;
        m_keyMode = other.m_keyMode;
        m_mayHoldZero = other.m_mayHoldZero;
        m_fixedForms = other.m_fixedForms;
        m_hash = other.m_hash;
        m_latin1Units = other.m_latin1Units;
        other.releaseText();
    }
    return *this;
}

UString& UString::operator=(const char* text)
{
    return assign(text);
}

UString& UString::operator=(const char16_t* text)
{
    return assignWide(text);
}

UString& UString::operator=(std::int32_t value)
{
    return assignLong(value);
}

UString& UString::operator=(std::int64_t value)
{
    return assignLongLong(value);
}

// --- Storage ---------------------------------------------------------------------------------

void UString::releaseText()
{
    m_text.clear();
    m_text.shrink_to_fit();
    m_bytes.reset();
    m_codePage = 0;
    m_keyMode = false;
    m_mayHoldZero = false;
    m_fixedForms = false;
    m_hash = 0;
    m_latin1Units = 0;
}

// Prepares for changing units in place. A fixed chain is dropped whole, while an ordinary form
// keeps its node for reuse. m_hash may stay stale in that second case, since hash() reads it only
// in key mode or with fixed forms. The Latin-1 count goes to 0 because a unit inside the counted
// part may change.
void UString::beginEdit()
{
    leaveKeyMode();
    if (m_fixedForms) {
        m_bytes.reset();
        m_fixedForms = false;
        m_hash = 0;
    } else if (m_bytes != nullptr) {
        m_bytes->bytes.clear();
    }
    m_latin1Units = 0;
}

// Leaves m_text and m_latin1Units alone: an append keeps the counted prefix valid, and callers
// that replace the text must set the count themselves.
void UString::beginReplace()
{
    leaveKeyMode();
    m_bytes.reset();
    m_fixedForms = false;
    m_hash = 0;
}

void UString::clear()
{
    releaseText();
}

// The release resets the tag to 0, so callers set m_codePage after this call, not before. Taking
// the text by value lets a caller pass a copy of this string's own units.
void UString::adoptBuffer(std::u16string text)
{
    leaveKeyMode();
    releaseText();
    setText(std::move(text));
}

// Does not touch the tag; the copy constructor relies on this, having set its tag before it calls
// here.
void UString::setText(std::u16string text)
{
    if (const char16_t* zero = findUnit(text.data(), text.size(), 0))
        text.resize(static_cast<std::size_t>(zero - text.data()));
    m_text = std::move(text);
    m_mayHoldZero = false;
    m_latin1Units = 0;
}

// A codePage other than 0 becomes the tag of the whole text; 0 derives it from the units. The tag
// is set last because adoptBuffer clears it.
void UString::appendUnits(const char16_t* text, std::size_t count, std::int32_t codePage)
{
    if (m_mayHoldZero) {
        // A 0 unit stored by setCharAt ends the joined text, as every rebuild cuts there.
        std::u16string joined = m_text;
        joined.append(text, count);
        adoptBuffer(std::move(joined));
    } else {
        beginReplace();
        if (const char16_t* zero = findUnit(text, count, 0))
            count = static_cast<std::size_t>(zero - text);
        m_text.append(text, count);
    }
    m_codePage = codePage != 0 ? codePage : codePageOfText();
}

// Resumes after the units already known to be Latin-1, so building a text by many appends does not
// rescan it each time: with m_latin1Units at 10 and 13 units held, only units 10 to 12 are read.
// When a wider unit stops the scan, its index is stored and the next call finds it at once.
std::int32_t UString::codePageOfText() const
{
    // A text that may hold a 0 unit is judged only up to that unit, so the stored count, which
    // ignores zeros, is not used.
    if (m_mayHoldZero)
        return codePageForWide(m_text.c_str(), 0);
    const std::size_t n = m_text.size();
    std::size_t i = std::min<std::size_t>(m_latin1Units, n);
    while (i < n && m_text[i] <= 0xFF)
        ++i;
    setLatin1Units(i);
    return i < n ? kCodePageUTF8 : 0;
}

// --- Text coming in --------------------------------------------------------------------------

UString& UString::assign(const char* text)
{
    return assign(text, 0);
}

UString& UString::assign(const char* text, std::int32_t codePage)
{
    if (text == nullptr) {
        clear();
        return *this;
    }
    return assignBytes(text, static_cast<std::int64_t>(std::strlen(text)), codePage);
}

// The old forms are freed before the bytes are read, so bytes must not point into this string's
// own 8-bit form; reinterpretAs copies first for this reason. Empty input still takes the
// requested tag.
UString& UString::assignBytes(const char* bytes, std::int64_t length, std::int32_t codePage)
{
    clear();
    if (length <= 0 || bytes == nullptr) {
        m_codePage = codePage;
        return *this;
    }
    // Undetected bytes are one unit each, as Latin-1.
    if (codePage == kCodePageNoDetect)
        return assignLatin1(reinterpret_cast<const unsigned char*>(bytes), length);
    int bomLength = 0;
    std::int32_t page = codePage;
    // Only kCodePageBytes asks for detection. Any other page is taken as given, and the byte-order
    // mark is merely skipped: EF BB BF 41 has a mark of 3 bytes, leaving one byte to decode. Input
    // that is nothing but a mark gives an empty text with the page as its tag.
    if (page == kCodePageBytes) {
        int detected = 0;
        detectTextEncoding(bytes, length, &bomLength, &detected);
        page = detected;
    } else {
        detectBOM(bytes, length, &bomLength, nullptr);
    }
    std::u16string decoded;
    if (length > bomLength)
        decoded = decodeToWide(bytes + bomLength, length - bomLength, page);
    adoptBuffer(std::move(decoded));
    m_codePage = page == kCodePageBytes ? codePageForWide(m_text.c_str(), 0) : page;
    return *this;
}

UString& UString::assignWide(const char16_t* text, std::int64_t count)
{
    if (text == nullptr || count <= 0) {
        clear();
        return *this;
    }
    // Assigned in place, so a string assigned again and again (a parser's name or tag) keeps
    // its storage.
    beginReplace();
    // When a wider unit turns up, its position is not reported, so the Latin-1 count is set to 0
    // and a later codePageOfText scans from the start.
    bool aboveLatin1 = false;
    const std::size_t n = unitsBeforeZero(text, static_cast<std::size_t>(count), aboveLatin1);
    m_text.assign(text, n);
    m_mayHoldZero = false;
    // The tag comes from the same pass that found the length.
    setLatin1Units(aboveLatin1 ? 0 : n);
    m_codePage = aboveLatin1 ? kCodePageUTF8 : 0;
    return *this;
}

UString& UString::assignLatin1(const unsigned char* bytes, std::int64_t count)
{
    if (bytes == nullptr || count <= 0) {
        clear();
        return *this;
    }
    beginReplace();
    const auto* zero =
        static_cast<const unsigned char*>(std::memchr(bytes, 0, static_cast<std::size_t>(count)));
    const std::size_t n =
        zero != nullptr ? static_cast<std::size_t>(zero - bytes) : static_cast<std::size_t>(count);
    m_text.resize(n);
    // widenASCII reports how many leading bytes it converted, and the copy finishes from there.
    // The bytes are unsigned, so 0xE9 widens to U+00E9 and not to U+FFE9.
    const std::size_t widened = widenASCII(bytes, n, m_text.data());
    std::copy(bytes + widened, bytes + n, m_text.begin() + static_cast<std::ptrdiff_t>(widened));
    m_mayHoldZero = false;
    setLatin1Units(n);
    m_codePage = 0;
    return *this;
}

UString& UString::assignWide(const char16_t* text)
{
    return assignWide(text, wideLength(text));
}

// Assigning a string to itself changes at most the tag. An empty source clears the string, tag
// included, even when a codePage is given.
UString& UString::assign(const UString& other, std::int32_t codePage)
{
    if (other.isEmpty()) {
        clear();
        return *this;
    }
    if (this != &other && other.m_mayHoldZero) {
        adoptBuffer(other.m_text);
    } else if (this != &other) {
        // The other's text holds no 0 unit: copied as it is, into this string's storage.
        beginReplace();
        m_text = other.m_text;
        m_mayHoldZero = false;
        m_latin1Units = other.m_latin1Units;
    }
    m_codePage = codePage != 0 ? codePage : other.m_codePage;
    return *this;
}

// Takes units from `from` up to but not including `to`: 1 to 3 of "hello" gives "el". A range that
// does not fit clears the string; it is not trimmed to the text.
UString& UString::assignRange(const UString& other, std::int64_t from, std::int64_t to)
{
    const std::int64_t n = other.length();
    if (n == 0 || from < 0 || from >= n || to > n || to <= from) {
        clear();
        return *this;
    }
    // Copied out first because other may be this string, whose text adoptBuffer releases.
    std::u16string part =
        other.m_text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    adoptBuffer(std::move(part));
    m_codePage = hasAboveLatin1(m_text) ? kCodePageUTF8 : 0;
    return *this;
}

// Keeps the bytes and changes their reading: U+00C3 U+00A9 with tag 0 are the bytes C3 A9, which
// read as UTF-8 become the single character U+00E9.
UString& UString::reinterpretAs(std::int32_t codePage)
{
    if (codePage != m_codePage && !isEmpty()) {
        std::int64_t count = 0;
        const char* bytes = toMultiByte(kCodePageOwn, &count);
        // The copy is needed because assign frees the form that bytes points into.
        const std::string own(bytes, static_cast<std::size_t>(count));
        assign(own.c_str(), codePage);
    }
    return *this;
}

UString& UString::appendWide(const char16_t* text, std::int64_t count, std::int32_t codePage)
{
    // Returning before appendUnits means that appending nothing changes neither the tag nor the
    // forms, so pointers already lent stay valid.
    if (text == nullptr || count <= 0 || text[0] == 0)
        return *this;
    appendUnits(text, static_cast<std::size_t>(count), codePage);
    return *this;
}

UString& UString::appendWide(const char16_t* text, std::int32_t codePage)
{
    return appendWide(text, wideLength(text), codePage);
}

UString& UString::append(const UString& other)
{
    const std::u16string copy = other.m_text; // other may be this string
    return appendWide(copy.c_str(), static_cast<std::int64_t>(copy.size()), 0);
}

// Unlike append, this passes the other text's tag on, so the right-hand tag wins unless it is 0;
// append always derives the tag from the joined units.
UString& UString::operator+=(const UString& other)
{
    const std::u16string copy = other.m_text;
    return appendWide(copy.c_str(), static_cast<std::int64_t>(copy.size()), other.m_codePage);
}

UString& UString::operator+=(const char16_t* text)
{
    return appendWide(text, 0);
}

// The first piece goes through assignBytes with its mark and encoding detection; later pieces are
// decoded with codePage directly. Each piece is decoded by itself, so a multi-byte character must
// not be split between two calls.
UString& UString::appendBytes(const char* bytes, std::int64_t length, std::int32_t codePage)
{
    if (length <= 0 || bytes == nullptr)
        return *this;
    if (isEmpty())
        return assignBytes(bytes, length, codePage);
    const std::u16string decoded = decodeToWide(bytes, length, codePage);
    appendUnits(decoded.data(), decoded.size(), codePage);
    return *this;
}

UString& UString::operator+=(char byte)
{
    return appendBytes(&byte, 1);
}

UString& UString::appendText(const char* text, std::int32_t codePage)
{
    if (text == nullptr)
        return *this;
    if (isEmpty())
        return assign(text);
    appendBytes(text, static_cast<std::int64_t>(std::strlen(text)), codePage);
    return *this;
}

UString& UString::operator+=(const char* text)
{
    return appendText(text, 0);
}

UString& UString::operator=(const CharString& text)
{
    return assignCharString(text, kCodePageUTF8);
}

UString& UString::assignCharString(const CharString& text, std::int32_t codePage)
{
    return assignBytes(text.c_str(), text.length(), codePage);
}

UString& UString::appendCharString(const CharString& text, std::int32_t codePage)
{
    return appendBytes(text.c_str(), text.length(), codePage);
}

UString& UString::operator+=(const CharString& text)
{
    return appendCharString(text, kCodePageUTF8);
}

// --- Numbers -----------------------------------------------------------------------------------

UString& UString::assignLong(std::int32_t value)
{
    return assign(decimal(value).c_str());
}

UString& UString::assignLongLong(std::int64_t value)
{
    return assign(decimal(value).c_str());
}

UString& UString::appendLong(std::int32_t value)
{
    leaveKeyMode();
    if (isEmpty())
        return assignLong(value);
    return appendText(decimal(value).c_str(), 0);
}

UString& UString::appendLongLong(std::int64_t value)
{
    leaveKeyMode();
    if (isEmpty())
        return assignLongLong(value);
    return appendText(decimal(value).c_str(), 0);
}

UString& UString::operator+=(std::int32_t value)
{
    return appendLong(value);
}

UString& UString::operator+=(std::uint32_t value)
{
    return appendLong(static_cast<std::int32_t>(value));
}

UString& UString::operator+=(std::int64_t value)
{
    return appendLongLong(value);
}

UString& UString::operator+=(long long value)
{
    return appendLongLong(static_cast<std::int64_t>(value));
}

UString& UString::operator+=(std::int16_t value)
{
    return appendLong(value);
}

UString& UString::operator+=(std::uint16_t value)
{
    return appendLong(value);
}

UString& UString::operator+=(double value)
{
    // Truncation toward zero; values outside the 32-bit range are clamped rather than left
    // to undefined behaviour.
    std::int32_t whole = 0;
    // The limits are tested before the cast, so it sees only values that fit: 2.9 gives 2, -2.9
    // gives -2 and 3e9 gives 2147483647. NaN fails every test, including value == value, and is
    // appended as 0.
    if (value >= 2147483647.0)
        whole = std::numeric_limits<std::int32_t>::max();
    else if (value <= -2147483648.0)
        whole = std::numeric_limits<std::int32_t>::min();
    else if (value == value)
        whole = static_cast<std::int32_t>(value);
    return appendLong(whole);
}

// --- Text going out --------------------------------------------------------------------------

std::string UString::encoded(std::int32_t page) const
{
    std::string bytes;
    // Keeps the low byte of each unit, so U+0141 becomes 0x41. This loses information above U+00FF
    // but needs no converter, which makes it the last resort of toMultiByteSafe.
    if (page == kCodePageBytes) {
        bytes.resize(m_text.size());
        for (std::size_t i = 0; i < m_text.size(); ++i)
            bytes[i] = static_cast<char>(m_text[i] & 0xFF);
    } else if (page == kCodePageUTF16LE || page == kCodePageUTF16BE) {
        // The order follows the text's tag, not the page asked for: U+20AC is written AC 20 unless
        // the tag is kCodePageUTF16BE, when it is 20 AC.
        const bool bigEndian = m_codePage == kCodePageUTF16BE;
        bytes.resize(2 * m_text.size());
        for (std::size_t i = 0; i < m_text.size(); ++i) {
            const auto high = static_cast<char>(m_text[i] >> 8);
            const auto low = static_cast<char>(m_text[i] & 0xFF);
            bytes[2 * i] = bigEndian ? high : low;
            bytes[2 * i + 1] = bigEndian ? low : high;
        }
    } else {
        bytes = encodeFromWide(m_text.data(), m_text.size(), page);
    }
    return bytes;
}

// The result belongs to the string. Without fixed forms there is room for one form, so the next
// conversion, to whatever page, ends the earlier pointer. The method also writes m_bytes although
// it is const, so threads may share a string here only after fixEightBitForms.
const char* UString::toMultiByte(std::int32_t codePage, std::int64_t* byteCount) const
{
    if (byteCount != nullptr)
        *byteCount = 0;
    const std::int32_t page = codePage == kCodePageOwn ? m_codePage : codePage;
    if (m_fixedForms)
        return fixedForm(page, byteCount);
    // The old bytes go before the new ones are made, so both are not held in memory together. A
    // reused node keeps its first page and tag, which are not read until forms are fixed, and
    // fixEightBitForms makes a new node.
    if (m_bytes != nullptr) {
        m_bytes->bytes.clear();
        m_bytes->bytes.shrink_to_fit();
    }
    if (m_text.empty())
        return "";
    std::string bytes = encoded(page);
    if (m_bytes != nullptr)
        m_bytes->bytes = std::move(bytes);
    else
        m_bytes.reset(new EightBitForm(std::move(bytes), page, m_codePage));
    if (byteCount != nullptr)
        *byteCount = static_cast<std::int64_t>(m_bytes->bytes.size());
    return m_bytes->bytes.c_str();
}

// Forms already in the chain are not moved or changed, so pointers lent to other threads stay
// valid while a new form is added at the end.
const char* UString::fixedForm(std::int32_t page, std::int64_t* byteCount) const
{
    if (m_text.empty())
        return "";
    // fixEightBitForms made the first form; the chain is only ever extended.
    EightBitForm* form = m_bytes.get();
    EightBitForm* last = form;
    // last trails one node behind, so when nothing matches it is the node whose next was null and
    // the new form can be hung there.
    for (; form != nullptr && !form->isFor(page, m_codePage);
         form = form->next.load(std::memory_order_acquire))
        last = form;
    if (form == nullptr) {
        // Encoded before it is linked, so other threads see only complete forms. If another thread
        // links the same form first, made frees this one on return.
        auto made = std::make_unique<EightBitForm>(encoded(page), page, m_codePage);
        // found must start as null in each round, since it is the value expected in last->next. On
        // failure the exchange puts the other thread's node there; the search then moves on to
        // that node and tries again behind it.
        while (true) {
            EightBitForm* found = nullptr;
            if (last->next.compare_exchange_strong(found, made.get(), std::memory_order_acq_rel)) {
                form = made.release();
                break;
            }
            // Another thread added a form first: it may be this one.
            last = found;
            if (found->isFor(page, m_codePage)) {
                form = found;
                break;
            }
        }
    }
    if (byteCount != nullptr)
        *byteCount = static_cast<std::int64_t>(form->bytes.size());
    return form->bytes.c_str();
}

// Replaces m_bytes without synchronisation, so it must finish before other threads use the string.
// Clearing or replacing the text ends the fixed state.
void UString::fixEightBitForms()
{
    if (m_fixedForms)
        return;
    leaveKeyMode();
    // Called for the count it stores in m_latin1Units; the result is not needed.
    codePageOfText();
    if (m_text.empty()) {
        m_bytes.reset();
    } else {
        // The first form of the chain: the own tag's, or (a code page that cannot be made) one
        // no conversion asks for, so the chain always has its start.
        std::string bytes;
        std::int32_t page = m_codePage;
        try {
            bytes = encoded(page);
        } catch (const CException&) {
            page = kCodePageNoDetect;
        }
        m_bytes.reset(new EightBitForm(std::move(bytes), page, m_codePage));
    }
    // Set before hash() so that the hash is computed from the chain and then kept. The stored
    // value is never 0, so later calls only read it.
    m_fixedForms = true;
    m_hash = 0;
    hash();
}

// Tries the page asked for, then the text's own tag, then low bytes only. The caller is not told
// which one succeeded, so the result may be in another code page than requested.
const char* UString::toMultiByteSafe(std::int32_t codePage, std::int64_t* byteCount) const
{
    try {
        return toMultiByte(codePage, byteCount);
    } catch (const CException&) {
    }
    if (codePage != m_codePage) {
        try {
            return toMultiByte(kCodePageOwn, byteCount);
        } catch (const CException&) {
        }
    }
    return toMultiByte(kCodePageBytes, byteCount);
}

// Encodes the text to count its bytes, so without fixed forms it also ends a pointer lent earlier
// by toMultiByte.
std::int64_t UString::byteLength() const
{
    std::int64_t count = 0;
    toMultiByteSafe(kCodePageOwn, &count);
    return count;
}

std::int32_t UString::detectCodePage() const
{
    return m_text.empty() ? m_codePage : codePageOfText();
}

std::int32_t UString::codePageForWide(const char16_t* text, std::int32_t fallback)
{
    if (text == nullptr)
        return fallback;
    for (; *text != 0; ++text) {
        if (*text > 0xFF)
            return kCodePageUTF8;
    }
    return fallback;
}

// --- Key mode and hash -------------------------------------------------------------------------

void UString::setKeyMode(bool on)
{
    // Fixed forms survive because lent pointers may still refer to them. The hash is dropped in
    // either direction and computed again on the next call.
    if (on && !m_fixedForms)
        m_bytes.reset();
    m_keyMode = on;
    m_hash = 0;
}

void UString::leaveKeyMode()
{
    if (m_keyMode)
        setKeyMode(false);
}

// The tag takes part: U+00E9 hashes to 0xE9 with tag 0, but to 0xA9C3 with a UTF-8 tag, where its
// bytes are C3 A9. Texts used as keys of one table therefore need the same tag to match by hash.
std::int32_t UString::hash() const
{
    if ((m_keyMode || m_fixedForms) && m_hash != 0)
        return m_hash;
    std::int32_t h = stringHash(toMultiByteSafe(kCodePageOwn), -1);
    // 0 in m_hash means not yet computed, so a real 0, as an empty text gives, is stored as 1.
    if (h == 0)
        h = 1;
    m_hash = h;
    return h;
}

// The copy outlives the string and its next conversion. A CException from the conversion passes to
// the caller, as toMultiByte has no fallback.
std::string utf8Of(const UString& text)
{
    std::int64_t count = 0;
    const char* bytes = text.toMultiByte(kCodePageUTF8, &count);
    return std::string(bytes, static_cast<std::size_t>(count));
}

} // namespace pelrano
