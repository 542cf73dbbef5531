#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/text/code_page.h"
#include "core/text/core_class.h"

namespace pelrano {

class CharString;
class DataBuffer;
class DataSource;
class StringList;

// The 32-bit hash of a byte run (length -1: up to the NUL), with wrap-around arithmetic:
// 0 bytes give 0; 1 to 4 bytes their little-endian value; more than 4 the first four plus the
// last four bytes as little-endian numbers, plus, above 8 bytes, i x b[i] for i from 4 to
// length - 5 with b[i] taken as a signed byte. The packed string lists store it.
std::int32_t stringHash(const char* bytes, std::int64_t length);

// The program's text: UTF-16 code units (no surrogate handling) with a code-page tag naming
// the 8-bit encoding the text came in or should go out in (see code_page.h for the numbers).
//
// Text coming in as 8-bit bytes with code page 0 is detected on assignment (and on appending to
// an empty string): a byte-order mark or well-formed UTF-8 decides the encoding, otherwise each
// byte is one character. Appending to a non-empty string never detects.
//
// The 8-bit form returned by `toMultiByte` and the functions built on it is kept inside the
// string (also a const one): the pointer stays valid until the next conversion to 8-bit, or
// until the string is changed, cleared or destroyed. A string whose 8-bit forms are fixed
// (fixEightBitForms, for texts many threads read, such as shared keys) keeps every form it made
// until it changes, and a conversion writes nothing but a form for a code page it had not made. `wideChars`
// is never null and stays valid until the string changes. A 0 unit inside decoded data ends the text.
//
// Appends extend the text in place: a run of appends takes time linear in what it appends.
//
// Key mode (strings used as map keys): the hash is computed once and kept; every change of the
// text leaves key mode.
//
// Not locked: one thread at a time per object; a string with fixed 8-bit forms may be read
// (const operations) by any number of threads at once.
class UString : public CoreClass {
public:
    UString() = default;
    UString(const UString& other);
    UString(UString&& other) noexcept;
    // Bytes with a length: assignBytes(bytes, length, 0).
    UString(const char* bytes, std::int64_t length);
    // An 8-bit C text with detection; null gives an empty string.
    UString(const char* text); // NOLINT(google-explicit-constructor): texts convert freely
    UString(const char16_t* text);
    // Takes the text over as adoptBuffer does (cut at its first 0 unit; tag 0).
    explicit UString(std::u16string text);
    explicit UString(std::int32_t value);
    // The bytes [offset, offset + length) of a source (length -1: to its end), decoded as
    // assignFromSource with code page 0 does.
    UString(DataSource& source, std::int64_t offset, std::int64_t length);
    // The whole buffer, decoded as assignFromBuffer with code page 0 does.
    explicit UString(DataBuffer& buffer);
    ~UString() override;

    // Appends a copy of the string to lines.
    void describe(StringList& lines) const override;

    UString& operator=(const UString& other);
    UString& operator=(UString&& other) noexcept;
    UString& operator=(const char* text);
    UString& operator=(const char16_t* text);
    UString& operator=(std::int32_t value);
    UString& operator=(std::int64_t value);
    // assignCharString(text, 65001).
    UString& operator=(const CharString& text);

    // --- Storage ---------------------------------------------------------------------------
    // Empties the string and its 8-bit form; tag, key mode and cached hash become 0.
    void clear();
    // Takes the given text as the new text (cut at its first 0 unit); leaves key mode and
    // resets the tag to 0 like every rebuild.
    void adoptBuffer(std::u16string text);

    // --- Text coming in --------------------------------------------------------------------
    // assign(text, 0): detection. Null clears.
    UString& assign(const char* text);
    // Null clears; else assignBytes(text, its length, codePage).
    UString& assign(const char* text, std::int32_t codePage);
    // Replaces the text by decoded bytes. Code page 0 detects a byte-order mark or UTF-8
    // (the tag becomes what was found, else 65001 when a character is above U+00FF, else 0);
    // -2 takes each byte as a character; any other code page only drops a byte-order mark. A
    // length of 0 or less leaves the string empty with the given tag.
    UString& assignBytes(const char* bytes, std::int64_t length, std::int32_t codePage);
    // Copies count characters (null or count <= 0 clears); tag 65001 when a copied character
    // is above U+00FF, else 0.
    UString& assignWide(const char16_t* text, std::int64_t count);
    UString& assignWide(const char16_t* text);
    // Copies count bytes as the characters U+0000..U+00FF, up to a 0 byte (null or count <= 0
    // clears); tag 0. In place, as assignWide.
    UString& assignLatin1(const unsigned char* bytes, std::int64_t count);
    // Copies the other's text; tag = codePage, or the other's tag when 0. An empty other clears.
    UString& assign(const UString& other, std::int32_t codePage);
    // Copies [from, to) of the other; an invalid range clears. Tag as for assignWide.
    UString& assignRange(const UString& other, std::int64_t from, std::int64_t to);
    // Decodes [offset, offset + length) of a source (length -1: to its end; 0 clears). Unless
    // codePage is kCodePageNoDetect, a byte-order mark or well-formed UTF-8 found in the bytes
    // replaces the given code page and a mark is skipped. A negative offset or length raises
    // AppException kErrRange before anything changes; reading beyond the source's end raises what
    // the source's read raises. A DataBuffer is decoded in place (assignFromBuffer).
    UString& assignFromSource(DataSource& source, std::int64_t offset, std::int64_t length,
                              std::int32_t codePage);
    // The same on a buffer's own bytes; a range beyond the buffer's length also raises kErrRange.
    UString& assignFromBuffer(DataBuffer& buffer, std::int64_t offset, std::int64_t length,
                              std::int32_t codePage);
    // Decodes the text's own 8-bit form again with another code page (when the tag differs
    // and the text is not empty).
    UString& reinterpretAs(std::int32_t codePage);

    // Appends count characters; tag = codePage, or (0) 65001 when a character of the whole
    // result is above U+00FF, else 0. Null or empty text does nothing.
    UString& appendWide(const char16_t* text, std::int64_t count, std::int32_t codePage);
    UString& appendWide(const char16_t* text, std::int32_t codePage);
    // Appends the other's text; the tag is taken from the whole result.
    UString& append(const UString& other);
    // Appends the other's text with the other's tag (from the whole result when that is 0).
    UString& operator+=(const UString& other);
    UString& operator+=(const char16_t* text);
    // Appends decoded bytes without detection (an empty string assigns instead, detecting);
    // tag = codePage, or from the whole result when 0.
    UString& appendBytes(const char* bytes, std::int64_t length, std::int32_t codePage = 0);
    // appendBytes (code page 0) of [offset, offset + length) of a buffer (length -1: to its end);
    // a length of 0 or below appends nothing; a range beyond the buffer raises kErrRange.
    UString& appendFromBuffer(DataBuffer& buffer, std::int64_t offset, std::int64_t length);
    // The same for any source, read through a temporary block; reading errors are the source's.
    UString& appendFromSource(DataSource& source, std::int64_t offset, std::int64_t length);
    UString& operator+=(char byte);
    // Null does nothing; an empty string assigns (detecting, whatever codePage says); else
    // appendBytes. After a non-empty append a nonzero codePage becomes the tag.
    UString& appendText(const char* text, std::int32_t codePage);
    UString& operator+=(const char* text);
    // assignBytes / appendBytes of the CharString's bytes with the code page.
    UString& assignCharString(const CharString& text, std::int32_t codePage);
    UString& appendCharString(const CharString& text, std::int32_t codePage);
    // appendCharString(text, 65001).
    UString& operator+=(const CharString& text);

    // --- Numbers in and out (ASCII decimal, independent of the locale) ---------------------
    UString& assignLong(std::int32_t value);
    UString& assignLongLong(std::int64_t value);
    UString& appendLong(std::int32_t value);
    UString& appendLongLong(std::int64_t value);
    UString& operator+=(std::int32_t value);
    UString& operator+=(std::uint32_t value);
    UString& operator+=(std::int64_t value);
    UString& operator+=(long long value);
    UString& operator+=(std::int16_t value);
    UString& operator+=(std::uint16_t value);
    // Appends the value truncated toward zero to a 32-bit integer.
    UString& operator+=(double value);
    // The decimal number at the start of the 8-bit form: leading white space, an optional
    // sign, digits; 0 without digits; clamped to the 32-bit range. It and toDouble keep no 8-bit
    // form: any number of threads may read the number of one string at once.
    std::int32_t toLong() const;
    std::int32_t toInt() const { return toLong(); }
    // The number at the start of the 8-bit form as strtod reads it in the C locale (leading
    // white space, the longest numeric prefix, hexadecimal, inf and nan); 0.0 without one.
    double toDouble() const;
    // toLong and toDouble of the string that assignLatin1 (bytes) or assignWide (UTF-16 units)
    // makes of `count` units, tagged codePage by setCodePage. The string is made only for a tag
    // other than 0 and 65001, or a number's prefix longer than 63 characters.
    static std::int32_t longOf(const unsigned char* units, std::size_t count, std::int32_t codePage);
    static std::int32_t longOf(const char16_t* units, std::size_t count, std::int32_t codePage);
    static double doubleOf(const unsigned char* units, std::size_t count, std::int32_t codePage);
    static double doubleOf(const char16_t* units, std::size_t count, std::int32_t codePage);
    // "true" in any case, or exactly "1".
    bool toBool() const;
    // Appends the value with `decimals` digits after the point ("%.Nf" in the C locale, at
    // most 49 characters). A negative count asks for the same but drops an all-zero fraction:
    // (2.0, -2) appends '2', (2.5, -2) appends '2.50'.
    UString& appendDouble(double value, std::int32_t decimals);

    // --- Digests and character classes (ASCII classes) -------------------------------------
    // The 32 lowercase hex digits of the MD5 digest of the 8-bit form in the string's own code
    // page.
    UString& md5Hex(UString& out) const;
    // The sum of (character - '0') over the 32 characters of md5Hex.
    std::int32_t md5DigitSum() const;
    bool hasNonAscii() const;
    bool hasNonLatin1() const;
    // Not empty and every character is 0-9.
    bool isAllDigits() const;
    // Not empty and every character is an ASCII letter or digit.
    bool isAlphanumeric() const;
    // The first ASCII letter, 0 when there is none.
    char16_t firstLetter() const;
    // Not empty and the last space-separated field is all digits.
    bool endsWithNumber() const;
    // Removes every character that is not 0-9 (tag unchanged).
    UString& keepDigits();
    // out = the first character of every run of ASCII letters and digits.
    UString& initials(UString& out) const;

    // --- Network addresses -----------------------------------------------------------------
    // Four '.'-fields, each of digits only with a value 0 to 255.
    bool isIPv4Address() const;
    // Up to 8 ':'-fields of ASCII letters and digits; fewer than 8 only with an empty field
    // (an abbreviated address); at most two empty fields.
    bool isIPv6Address() const;
    // value x 256 + field over the four '.'-fields; 0 when one is missing. No range checks.
    std::uint32_t ipv4Value() const;
    // Loopback, private, link-local, shared, documentation, multicast and reserved IPv4 ranges
    // (a dotted text without four fields counts as reserved); "::1", fe80::, 100:: and
    // fc00::/7 for IPv6.
    bool isReservedAddress() const;

    // --- Text going out --------------------------------------------------------------------
    std::int64_t length() const { return static_cast<std::int64_t>(m_text.size()); }
    bool isEmpty() const { return m_text.empty(); }
    const char16_t* wideChars() const { return m_text.c_str(); }
    const char16_t* wideText() const { return wideChars(); }
    const std::u16string& text() const { return m_text; }

    // The 8-bit form in a code page (-1: the string's tag): 0 the low byte of each character;
    // 1200/1201 two bytes per character, high byte first only when the string's own tag is
    // 1201; 65001 UTF-8; any other Windows code page through iconv (unknown: the framework
    // failure with EINVAL, the text unchanged). `byteCount` (may be null) receives its length,
    // which counts NUL bytes inside UTF-16 output. Kept until the next conversion or change.
    const char* toMultiByte(std::int32_t codePage, std::int64_t* byteCount = nullptr) const;
    // toMultiByte that never fails: retries with the tag, then takes the low bytes.
    const char* toMultiByteSafe(std::int32_t codePage, std::int64_t* byteCount = nullptr) const;
    const char* text8() const { return toMultiByte(kCodePageOwn); }
    // Byte length of toMultiByteSafe(-1).
    std::int64_t byteLength() const;

    // The tag without text; else 65001 when a character is above U+00FF, else 0.
    std::int32_t detectCodePage() const;
    void setCodePage(std::int32_t codePage) { m_codePage = codePage; }
    std::int32_t getCodePage() const { return m_codePage; }
    // 65001 when a character of the NUL-terminated text is above U+00FF, else the fallback.
    static std::int32_t codePageForWide(const char16_t* text, std::int32_t fallback);

    // --- Editing, fields, paths and lines. Every change leaves key mode. In-place edits keep
    // the tag (a result emptied by clear or truncate has tag 0); insertions take the tag from
    // the whole result. A character given as 8-bit `char` above 0x7F must be passed as
    // `char16_t` (or unsigned char) to stand for U+0080..U+00FF. -----------------------------
    // Index outside the text: AppException kErrRange ("ERR_UNEXPECTED"), text unchanged.
    char16_t charAt(std::int64_t index) const;
    void setCharAt(std::int64_t index, char16_t c);
    // 0 for an empty string.
    char16_t lastChar() const;
    UString& appendChar(char16_t c, std::int32_t codePage);
    // Appends when the index is the length; another index outside the text raises kErrRange.
    UString& insertChar(char16_t c, std::int64_t index);
    // A null text or an index outside 0..length does nothing.
    UString& insert(const UString& other, std::int64_t index);
    UString& insert(const char16_t* text, std::int64_t index);
    // At index 0 (or into an empty string) the bytes are decoded with detection, elsewhere one
    // character per byte.
    UString& insert(const char* text, std::int64_t index);
    // Puts the text in front and at the end.
    UString& enclose(const char* text);
    // Removes [from, to) (to -1: the end); nothing for an invalid range; removing all clears.
    UString& remove(std::int64_t from, std::int64_t to);
    UString& removeFirstChar() { return remove(0, 1); }
    UString& removeLastChar() { return remove(length() - 1, length()); }
    UString& removeFirstChars(std::int64_t k) { return remove(0, k); }
    UString& removeLastChars(std::int64_t k) { return remove(length() - k, -1); }
    // Removes the first occurrence; false when there is none.
    bool removeFirst(const UString& other);
    // Keeps the first n characters (n < 0: length + n); n <= 0 then clears.
    UString& truncate(std::int64_t n);
    // Removes up to and including the first c; clears when there is none.
    UString& keepAfterFirst(char16_t c);
    // Keeps what lies before the last c; clears when there is none (or it is at index 0).
    UString& keepBeforeLast(char16_t c);
    // Removes from the last c to the end when it exists and is not at index 0.
    UString& removeFromLast(char16_t c);
    // White space here is isWideSpace: space, tab, LF, CR, U+00A0. End first, then start.
    UString& trim();
    UString& trimChar(char16_t c);
    UString& trimChars(const char* set);
    // Removes every space, LF, CR and tab.
    UString& removeAllWhiteSpace();
    // Runs of spaces become one; with `convert`, other white space becomes a space and a run
    // holding a line break becomes one LF. The result is trimmed.
    UString& collapseWhiteSpace(bool convert);

    // [from, to) (to -1: the end) into out with this tag; from < 0, to > length or from == to
    // give an empty out (tag 0); from > to or from beyond the text an empty out with this tag.
    UString& substring(UString& out, std::int64_t from, std::int64_t to) const;
    // The same as 8-bit text in this tag.
    CharString& substring(CharString& out, std::int64_t from, std::int64_t to) const;
    // 0 for an empty string, else 1 + the number of separators.
    std::int64_t fieldCount(char16_t separator) const;
    // Start of field n and its end through `end` (may be null); -1 when there is no field n.
    // A separator at the very end opens no further field here.
    std::int64_t fieldRange(char16_t separator, std::int64_t n, std::int64_t* end) const;
    // out = field n (also an empty one); false (out empty) when there is none.
    bool getField(UString& out, char16_t separator, std::int64_t n) const;
    bool getField(CharString& out, char16_t separator, std::int64_t n) const;
    UString& extractField(UString& out, char16_t separator, std::int64_t n) const;
    // Field fieldCount - 1 (empty after a trailing separator).
    UString& getLastField(UString& out, char16_t separator) const;
    CharString& getLastField(CharString& out, char16_t separator) const;
    // Splits at the first occurrence of the separator text.
    bool splitAt(UString& before, UString& after, const UString& separator, bool ignoreCase) const;
    // Splits at the first c (findUnquoted when either flag is set).
    bool splitAtChar(UString& before, UString& after, char16_t c, bool quoteAware, bool escapeAware) const;
    // Appends a copy of every field (getField from 0 until it fails) to list; an empty string
    // appends nothing.
    void splitInto(StringList& list, char16_t separator) const;

    // Paths and extensions (backslash is the path separator of the "path" operations).
    // The last '.'-field when there are at least two fields ('x.tar.gz' gives 'gz').
    UString& getExtension(UString& out) const;
    // The text after the last '.' when it is not at index 0 and follows the last backslash.
    UString& getPathExtension(UString& out) const;
    // A '.' exists and the first one is not the last character.
    bool hasExtension() const;
    bool hasSameExtension(const UString& other) const;
    UString& addExtension(const char* extension);
    UString& addExtension(const UString& extension);
    bool addExtensionOf(const UString& other);
    // Removes from the last '.' when it is not at index 0 and follows the last backslash.
    UString& removeFileExtension();
    // Drops trailing separators, then everything from the last separator character on.
    UString& stripLastComponent(const char* separator);
    // The last non-empty field of the separator's first character.
    UString& getLastComponent(UString& out, const char* separator) const;
    // Appends the component with exactly one one-character separator between the parts.
    UString& appendComponent(const UString& component, const char* separator);
    UString& appendComponent(const char* component, const char* separator);
    // A copy of other when empty; else separator + other when other is not empty.
    UString& appendWithSeparator(const char* separator, const UString& other);

    // Lines and layout.
    // Whether the whole text, or a trimmed line of it (split at LF, else CR), starts with it.
    bool anyLineStartsWith(const UString& prefix) const;
    // Puts the prefix in front of every line (not before an empty first line).
    UString& prefixLines(const UString& prefix);
    UString& prefixLines(const char* prefix);
    // Inserts the break text into lines longer than width, after the last break character
    // past the middle of the first width characters (or after width characters).
    UString& wrapLines(std::int64_t width, const char* breakText);
    // Inserts the text and a space after every n characters.
    UString& insertEvery(std::int64_t n, const char* text);
    // out = the text with its backslash escapes resolved (a doubled backslash, n, r and t in
    // either case; a backslash before any other character gives that character; a final lone
    // backslash is dropped). An empty string leaves out alone.
    void unescape(UString& out) const;

    // --- Search (positions are character indexes; ranges [from, to) with to -1 = the end; -1
    // means none). An 8-bit search text stands byte by byte for U+0000..U+00FF and is not
    // decoded, except where a UString is said to be built from it. Case-insensitive searches
    // and tests compare lower-cased characters. Searches neither change the string nor leave
    // key mode. --------------------------------------------------------------------------
    std::int64_t indexOf(const char* text) const;
    // -1 when the string or text is empty, from < 0, from >= length, to > length or to <= from;
    // an occurrence counts only when it lies wholly inside the range.
    std::int64_t indexOf(const char* text, std::int64_t from, std::int64_t to) const;
    std::int64_t indexOf(const UString& other, std::int64_t from, std::int64_t to) const;
    std::int64_t indexOfChar(char16_t c, std::int64_t from, std::int64_t to) const;
    // As indexOf, except that a `to` beyond the length means the length.
    std::int64_t indexOfIgnoreCase(const char* text, std::int64_t from, std::int64_t to) const;
    std::int64_t indexOfIgnoreCase(const UString& other, std::int64_t from, std::int64_t to) const;
    // The last occurrence inside the first `limit` characters (all when limit <= 0 or beyond).
    std::int64_t lastIndexOf(const char* text, std::int64_t limit) const;
    std::int64_t lastIndexOfIgnoreCase(const char* text, std::int64_t limit) const;
    // The smallest index at or after from of any character of the 8-bit set.
    std::int64_t indexOfAny(const char* set, std::int64_t from) const;
    // The first index at or after from whose character is (not) white space (isWideSpace);
    // from < 0 raises AppException kErrRange.
    std::int64_t findSpace(std::int64_t from) const;
    std::int64_t findNonSpace(std::int64_t from) const;
    // The first c in [from, to) that is not escaped by a backslash (escapeAware) and not inside
    // double quotes (quoteAware).
    std::int64_t findUnquoted(char16_t c, bool quoteAware, bool escapeAware, std::int64_t from,
                              std::int64_t to) const;
    // Index of the first CR or LF at or after from (the length when none); `breakLength` (may
    // be null) is 2 for CR LF or LF CR, 1 for another break, 0 when none.
    std::int64_t findLineBreak(int* breakLength, std::int64_t from) const;
    // out = the text between the first start marker at or after from and the following end
    // marker; returns where that text starts, -1 (out empty) when a marker is missing.
    std::int64_t extractBetween(UString& out, const char* startMarker, const char* endMarker,
                                std::int64_t from) const;
    // out = the text after the first opening text's first character up to the following
    // closing text; false (out empty) when either is missing.
    bool extractEnclosed(UString& out, const char* opening, const char* closing) const;
    bool contains(const char* text) const;
    bool contains(const UString& other) const;
    bool containsIgnoreCase(const char* text) const;
    bool containsIgnoreCase(const UString& other) const;
    // Occurrences in [from, to), overlapping ones included ('aaa' holds 'aa' twice). The
    // 8-bit forms first build a UString from the text (with detection).
    std::int64_t countOf(const UString& other, std::int64_t from, std::int64_t to) const;
    std::int64_t countOf(const char* text, std::int64_t from, std::int64_t to) const;
    std::int64_t countOfIgnoreCase(const UString& other, std::int64_t from, std::int64_t to) const;
    std::int64_t countOfIgnoreCase(const char* text, std::int64_t from, std::int64_t to) const;

    // --- Replace (true when something was replaced; matches left to right, never
    // overlapping; ignoring case compares upper-cased characters) --------------------------
    // The tag follows from the whole result.
    bool replaceAll(const char16_t* find, const char16_t* replacement, bool ignoreCase);
    bool replaceAll(const UString& find, const UString& replacement, bool ignoreCase);
    // out = this text with every 8-bit find text replaced; a replacement entering an empty
    // output is decoded with detection, otherwise byte per character; out takes this tag.
    bool replaceInto(UString& out, const char* find, const char* replacement, bool ignoreCase) const;
    // False at once when the replacement equals the find text; the tag stays.
    bool replaceAll(const char* find, const char* replacement, bool ignoreCase);
    // The replacement's UTF-16 text goes in unchanged; the tag stays.
    bool replaceAll(const char* find, const UString& replacement, bool ignoreCase);
    bool replaceAll(const char* find, std::int32_t value, bool ignoreCase);
    // Replaces every "^n" (case-sensitive).
    bool replaceParam(std::int32_t n, const char* value);
    bool replaceParam(std::int32_t n, const UString& value);
    bool replaceParam(std::int32_t n, std::int32_t value);
    // Overwrites every `from` character with `to`.
    bool replaceChar(char16_t from, char16_t to);

    // --- Comparison ------------------------------------------------------------------------
    // Collation order of the user's locale (LC_ALL / LC_COLLATE / LANG through ICU; the C and
    // POSIX locales use the root order): -1, 0 or 1; -2 when no collator can be made.
    // Ignoring case still tells accents apart.
    int compare(const UString& other, bool ignoreCase) const;
    // Byte length against character length first; every byte stands for one character.
    bool equals(const char* text) const;
    bool equals(const UString& other) const;
    // An empty string equals a null or empty text.
    bool equals(const char16_t* text) const;
    bool operator==(const char16_t* text) const { return equals(text); }
    bool operator!=(const char16_t* text) const { return !equals(text); }
    bool operator==(const UString& other) const { return equals(other.wideChars()); }
    bool operator!=(const UString& other) const { return !equals(other.wideChars()); }
    // In key mode the string's own 8-bit form is compared byte for byte; otherwise each byte
    // of the text stands for one character.
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    bool equalsIgnoreCase(const char16_t* text) const;
    bool equalsIgnoreCase(const char* text) const;
    bool equalsIgnoreCase(const UString& other) const;
    // Prefix and suffix tests are false for an empty other side or one longer than the string.
    bool startsWith(const char* text) const;
    bool startsWith(const UString& other) const;
    bool startsWithIgnoreCase(const char16_t* text) const;
    bool startsWithIgnoreCase(const char* text) const;
    bool startsWithIgnoreCase(const UString& other) const;
    bool endsWith(const UString& other) const;
    // Builds a UString from the text (with detection) first.
    bool endsWith(const char* text) const;
    bool endsWithIgnoreCase(const char* text) const;
    bool endsWithIgnoreCase(const UString& other) const;

    // --- Case ------------------------------------------------------------------------------
    UString& toLowerCase();
    UString& toUpperCase();
    // Upper-cases the first character and every character after a space (U+0020).
    UString& titleCaseWords();

    // --- Key mode and hash -----------------------------------------------------------------
    void setKeyMode(bool on);
    void leaveKeyMode();
    bool isKeyMode() const { return m_keyMode; }
    // stringHash of the 8-bit form in the string's own code page, 1 instead of 0; kept in
    // key mode.
    std::int32_t hash() const;
    // Makes the 8-bit form in the string's own tag now (when it can be made) and its hash, and
    // from now on keeps each form made, unchanged, while the text is unchanged: a pointer from
    // toMultiByte stays valid and the same whatever is converted afterwards, and const
    // operations write nothing but, once per code page, its new form (lock-free). Any change
    // of the text ends it. A text that several threads read is fixed so by its one writer
    // before any other thread can reach it.
    void fixEightBitForms();

private:
    struct EightBitForm;
    // Deletes a form and the chain behind it (the form is complete only in ustring.cpp).
    struct EightBitFormDelete {
        void operator()(EightBitForm* form) const noexcept;
    };

    // The bytes of the text in a code page (resolved: not kCodePageOwn).
    std::string encoded(std::int32_t page) const;
    // toMultiByte of a string with fixed forms: the form kept for the page, made and added once.
    const char* fixedForm(std::int32_t page, std::int64_t* byteCount) const;

    // Before a change in place: leaves key mode and drops the 8-bit form.
    void beginEdit();
    // Before the text is replaced or extended in place: leaves key mode, frees the 8-bit form
    // and forgets the hash; the caller sets the text's own state.
    void beginReplace();
    static constexpr std::size_t kNumberPrefixRoom = 64;
    // The start of the 8-bit form in the string's own tag as far as a number may reach, without
    // making the form; false when the tag is not one whose digits are the units themselves, or
    // the prefix does not fit.
    bool numberPrefix(char (&out)[kNumberPrefixRoom]) const;
    // The 8-bit form in the string's own tag, as toMultiByteSafe makes it, but not kept.
    std::string numberBytes() const;
    // assignBytes after a detected byte-order mark or UTF-8 has replaced codePage.
    UString& assignDetected(const char* bytes, std::int64_t length, std::int32_t codePage);
    void releaseText();
    void setText(std::u16string text);
    // Appends count units in place (cut at a 0 unit), then sets the tag: codePage, or from the
    // whole result when 0. The storage grows geometrically, so a run of appends is linear.
    void appendUnits(const char16_t* text, std::size_t count, std::int32_t codePage);
    // codePageForWide of the whole text, scanning only what no earlier call has seen.
    std::int32_t codePageOfText() const;

    // Records that the first n units are none above U+00FF (as far as the count can tell).
    void setLatin1Units(std::size_t n) const
    {
        const std::uint32_t units = n < kLatin1UnitsLimit ? static_cast<std::uint32_t>(n) : kLatin1UnitsLimit;
        // Written only when it grows, so reading a text whose count is whole writes nothing.
        if (units != m_latin1Units)
            m_latin1Units = units;
    }

    static constexpr std::uint32_t kLatin1UnitsLimit = 0xFFFFFFFF;

    // The fields are packed (64 bytes in all on 64-bit systems): many small texts are kept at
    // once, e.g. every member of a JSON reply, so each byte here counts many times over.
    std::u16string m_text;
    // The most recent 8-bit form, a cache of the conversion; made on the first conversion, as
    // most texts are never converted. With fixed forms, the first of the chain of forms made.
    mutable std::unique_ptr<EightBitForm, EightBitFormDelete> m_bytes;
    std::int32_t m_codePage = 0;
    mutable std::int32_t m_hash = 0;
    // The first m_latin1Units units are known to be none above U+00FF (a cache for the tag of
    // appends; every change other than an append resets it). A longer text counts only up to
    // the limit and scans the rest again.
    mutable std::uint32_t m_latin1Units = 0;
    bool m_keyMode = false;
    // Set once setCharAt has stored a 0 unit: the text may then hold one before its end.
    bool m_mayHoldZero = false;
    // Set by fixEightBitForms, cleared by every change.
    bool m_fixedForms = false;
};

// The UTF-8 bytes of the text.
std::string utf8Of(const UString& text);

} // namespace pelrano
