#pragma once

#include <cstdint>
#include <string>

#include "core/code_page.h"
#include "core/core_class.h"

namespace pelrano {

class CharString;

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
// until the string is changed, cleared or destroyed. `wideChars` is never null and stays valid until the
// string changes. A 0 unit inside decoded data ends the text.
//
// Key mode (strings used as map keys): the hash is computed once and kept; every change of the
// text leaves key mode.
//
// Not locked: one thread at a time per object.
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
    explicit UString(std::int32_t value);
    ~UString() override = default;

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
    // Copies the other's text; tag = codePage, or the other's tag when 0. An empty other clears.
    UString& assign(const UString& other, std::int32_t codePage);
    // Copies [from, to) of the other; an invalid range clears. Tag as for assignWide.
    UString& assignRange(const UString& other, std::int64_t from, std::int64_t to);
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
    // sign, digits; 0 without digits; clamped to the 32-bit range.
    std::int32_t toLong() const;
    std::int32_t toInt() const { return toLong(); }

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

    // --- Key mode and hash -----------------------------------------------------------------
    void setKeyMode(bool on);
    void leaveKeyMode();
    bool isKeyMode() const { return m_keyMode; }
    // stringHash of the 8-bit form in the string's own code page, 1 instead of 0; kept in
    // key mode.
    std::int32_t hash() const;

private:
    void releaseText();
    void setText(std::u16string text);

    std::u16string m_text;
    mutable std::string m_bytes; // the most recent 8-bit form, a cache of the conversion
    std::int32_t m_codePage = 0;
    bool m_keyMode = false;
    mutable std::int32_t m_hash = 0;
};

} // namespace pelrano
