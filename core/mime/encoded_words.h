#pragma once

#include <cstdint>
#include <string>

#include "core/text/ustring.h"

namespace pelrano {

class DataBuffer;

// RFC 2047 encoded words in header text: writing them (always "B" in UTF-8) and reading them
// ("B" and "Q", any charset lookupCharset knows). Stateless; any thread.

// One encoded word "=?" charset "?" encoding "?" data "?=" found in a text: [begin, end) is the
// whole word. The charset keeps an RFC 2231 language suffix ("utf-8*en") as written.
struct EncodedWord {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    UString charset;
    UString encoding;
    std::string data;
};

// Appends the header form of the text: unchanged when it holds no character above 0x7F;
// otherwise line by line (a bare LF dropped, CR LF kept), each line cut around address pairs
// "<...@...>", and each piece written as its leading spaces, its core as one "=?utf-8?B?...?="
// word when the core holds a character above 0x7F (else unchanged), and its tail of spaces, CR,
// LF and commas. Words are not folded.
void encodeHeaderText(DataBuffer& out, const UString& text);

// The first well-formed encoded word at or after `from`: a non-empty charset and encoding and a
// closing "?=", none of the three parts holding white space or "?". A "=?" that starts no word is
// passed over. False when there is none.
bool nextEncodedWord(EncodedWord& word, const UString& text, std::int64_t from);

// The bytes of a "Q" data text (RFC 2047 section 4.2): "=XX" gives that byte (a 0 byte is
// dropped), "=" CR LF, "=" CR and "=" space are dropped, "_" is a space when underscoreIsSpace,
// everything else is copied.
std::string decodeQBytes(const std::string& data, bool underscoreIsSpace);

// The text of one word's data: "Q"/"q" and "B"/"b" decode it and read the bytes in the charset's
// code page (codePageForCharset: unknown charsets one byte per character with UTF-8 detection);
// any other encoding, or bytes the code page cannot read, give the data text itself.
UString& decodeEncodedWordText(UString& out, const UString& charset, const UString& encoding,
                               const std::string& data, bool underscoreIsSpace);

// out = input with every encoded word replaced by its text, in one pass. As RFC 2047 section 6.2
// asks, white space between two encoded words is dropped, and the bytes of adjacent words of the
// same charset are joined before they are read, so that a character split across words comes out
// whole. A malformed word stays as written. `decoded` (may be null) tells whether a word was found.
// Returns out.
UString& decodeHeaderText(UString& out, const UString& input, bool underscoreIsSpace,
                          bool* decoded = nullptr);

} // namespace pelrano
