/*
 * Converts header text to and from MIME encoded words of the form =?charset?encoding?data?=. For
 * output, encodeHeaderText cuts the text into lines, writeHeaderLine cuts these around e-mail
 * addresses, and writeHeaderPiece turns the non-ASCII pieces into UTF-8 base64 words. For input,
 * decodeHeaderText steps through the text with nextEncodedWord, gathers the bytes of neighbouring
 * words and converts them to text through their charset. Words in an encoding other than B and Q
 * keep their data undecoded.
 */
#include "core/mime/encoded_words.h"

#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/crypto/base64.h"
#include "core/errors/c_exception.h"
#include "core/mime/mime_charset.h"
#include "core/mime/quoted_printable.h"
#include "core/parsers/url_utils.h"
#include "core/text/code_page.h"

namespace pelrano {
namespace {

bool isHeaderBlank(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Narrows each unit to one byte, so the range must hold ASCII only; the callers pass runs they
// have tested or that consist of blanks, line ends and commas.
void appendAscii(DataBuffer& out, const std::u16string& text, std::size_t from, std::size_t to)
{
    std::string bytes;
    bytes.reserve(to - from);
    for (std::size_t i = from; i < to; ++i)
        bytes += static_cast<char>(text[i]);
    out.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

bool holdsNonAscii(const std::u16string& text, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] > 0x7F)
            return true;
    }
    return false;
}

// One piece of a line: leading spaces and the tail of spaces, CR, LF and commas unchanged, the
// core as one "B" word when it is not ASCII.
void writeHeaderPiece(DataBuffer& out, const std::u16string& line, std::size_t from, std::size_t to)
{
    // The tail is found first and then bounds the search for the core, so a piece made only of
    // spaces has an empty core and its spaces are written once, as tail.
    std::size_t tail = to;
    while (tail > from && (line[tail - 1] == ' ' || line[tail - 1] == '\r' || line[tail - 1] == '\n' ||
                           line[tail - 1] == ','))
        --tail;
    std::size_t core = from;
    while (core < tail && line[core] == ' ')
        ++core;
    appendAscii(out, line, from, core);
    // Only the core is encoded: a space, the euro sign and a comma become a space,
    // "=?utf-8?B?4oKs?=" and the comma, the UTF-8 bytes being E2 82 AC.
    if (holdsNonAscii(line, core, tail)) {
        UString text;
        text.assignWide(line.data() + core, static_cast<std::int64_t>(tail - core));
        const std::string utf8 = utf8Of(text);
        std::string base64(
            static_cast<std::size_t>(base64EncodeCapacity(static_cast<std::int64_t>(utf8.size()), false)),
            '\0');
        const std::int64_t length = base64EncodeInto(reinterpret_cast<std::uint8_t*>(base64.data()),
                                                     static_cast<std::int64_t>(base64.size()),
                                                     reinterpret_cast<const std::uint8_t*>(utf8.data()),
                                                     static_cast<std::int64_t>(utf8.size()), false, nullptr);
        out.appendBytes("=?utf-8?B?", 10);
        // The buffer was sized by capacity, so the returned length decides how much of it is
        // written.
        out.appendBytes(base64.data(), length);
        out.appendBytes("?=", 2);
    } else {
        appendAscii(out, line, core, tail);
    }
    appendAscii(out, line, tail, to);
}

// A line cut around "<...>" pairs that hold an e-mail address, each part a piece of its own.
void writeHeaderLine(DataBuffer& out, const std::u16string& line)
{
    std::size_t pieceStart = 0;
    // An address needs an "@", so a line without one skips the search and goes out as a single
    // piece.
    if (line.find(u'@') != std::u16string::npos) {
        std::size_t scan = 0;
        while (true) {
            const std::size_t open = line.find(u'<', scan);
            if (open == std::u16string::npos)
                break;
            const std::size_t close = line.find(u'>', open + 1);
            if (close == std::u16string::npos) {
                scan = open + 1;
                continue;
            }
            UString inner;
            inner.assignWide(line.data() + open + 1, static_cast<std::int64_t>(close - open - 1));
            if (!hasEmailAddress(inner, true)) {
                // pieceStart stays put, so the rejected "<" remains part of the piece being
                // gathered; only the search moves on, which lets a later "<" in the same line be
                // tried.
                scan = open + 1;
                continue;
            }
            if (open > pieceStart)
                writeHeaderPiece(out, line, pieceStart, open);
            // The brackets and the address form their own piece, so an ASCII address stays
            // readable even when the name before it is encoded. The name's trailing space lands in
            // its own piece's tail and stays plain too.
            writeHeaderPiece(out, line, open, close + 1);
            pieceStart = close + 1;
            scan = close + 1;
        }
    }
    if (pieceStart < line.size())
        writeHeaderPiece(out, line, pieceStart, line.size());
}

// The index of the first "?" at or after `from`; npos when white space or the end comes first.
std::size_t nextQuestionMark(const std::u16string& text, std::size_t from)
{
    for (; from < text.size(); ++from) {
        if (text[from] == u'?')
            return from;
        if (isHeaderBlank(text[from]))
            return std::u16string::npos;
    }
    return std::u16string::npos;
}

UString decodeWordBytes(const std::string& bytes, const UString& charset)
{
    UString text;
    if (bytes.empty())
        return text;
    // The charset name and the bytes themselves both go into the choice of code page.
    const std::int32_t codePage =
        codePageForCharsetBytes(charset, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    try {
        text.assignBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()), codePage);
    } catch (const CException&) {
        // When the bytes do not convert in the chosen code page, they are converted again with
        // kCodePageBytes, so a badly labelled word does not end the decoding of the header with
        // that first exception.
        text.assignBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()), kCodePageBytes);
    }
    return text;
}

// The bytes of a word's data, false for an encoding other than B and Q.
bool wordBytes(std::string& bytes, const UString& encoding, const std::string& data, bool underscoreIsSpace)
{
    // Only the first letter of the encoding counts, in either case; an empty encoding gives 0 and
    // so matches neither branch.
    const char16_t letter = encoding.isEmpty() ? 0 : encoding.charAt(0);
    if (letter == 'Q' || letter == 'q') {
        bytes = decodeQBytes(data, underscoreIsSpace);
        return true;
    }
    if (letter == 'B' || letter == 'b') {
        bytes.assign(static_cast<std::size_t>(base64DecodeCapacity(static_cast<std::int64_t>(data.size()))),
                     '\0');
        const std::int64_t length = base64DecodeInto(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                                     static_cast<std::int64_t>(bytes.size()),
                                                     reinterpret_cast<const std::uint8_t*>(data.data()),
                                                     static_cast<std::int64_t>(data.size()), nullptr);
        // The capacity is an estimate made before decoding; without this cut the unused zero bytes
        // would be taken for text.
        bytes.resize(static_cast<std::size_t>(length));
        return true;
    }
    return false;
}

} // namespace

void encodeHeaderText(DataBuffer& out, const UString& text)
{
    if (text.isEmpty())
        return;
    const std::u16string& all = text.text();
    // Pure ASCII text is copied whole, line ends included, and never reaches the cutting below.
    if (!holdsNonAscii(all, 0, all.size())) {
        appendAscii(out, all, 0, all.size());
        return;
    }
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t lineFeed = all.find(u'\n', start);
        const bool hasFeed = lineFeed != std::u16string::npos;
        if (!hasFeed)
            lineFeed = all.size();
        std::u16string line = all.substr(start, lineFeed - start);
        // The search stopped at the LF, so it is put back behind its CR here; both then fall into
        // the tail of the line's last piece and stay outside any encoded word.
        if (hasFeed && !line.empty() && line.back() == u'\r')
            line += u'\n';
        if (!line.empty())
            writeHeaderLine(out, line);
        // Without a line feed this is one past the text's length, which ends the loop.
        start = lineFeed + 1;
    }
}

bool nextEncodedWord(EncodedWord& word, const UString& text, std::int64_t from)
{
    const std::u16string& all = text.text();
    std::size_t at = from < 0 ? 0 : static_cast<std::size_t>(from);
    // Each part ends at the next "?"; white space before it means no word. A candidate's scans
    // reach no further than the third "?" after it, and a later candidate starts at one of those,
    // so a long run of "=?" without a close stays linear.
    while (true) {
        const std::size_t open = all.find(u"=?", at);
        if (open == std::u16string::npos)
            return false;
        // The next search position is set before any check, so each "continue" goes on behind this
        // "=?" and the loop must end.
        at = open + 2;
        const std::size_t q1 = nextQuestionMark(all, open + 2);
        if (q1 == std::u16string::npos || q1 == open + 2)
            continue;
        const std::size_t q2 = nextQuestionMark(all, q1 + 1);
        if (q2 == std::u16string::npos || q2 == q1 + 1)
            continue;
        const std::size_t close = nextQuestionMark(all, q2 + 1);
        if (close == std::u16string::npos || close + 1 >= all.size() || all[close + 1] != u'=')
            continue;
        // The word is filled only once all parts are found, so a false result leaves the caller's
        // object untouched. The range is half-open: end is the place just behind the closing "?=".
        word.begin = static_cast<std::int64_t>(open);
        word.end = static_cast<std::int64_t>(close + 2);
        word.charset.assignWide(all.data() + open + 2, static_cast<std::int64_t>(q1 - open - 2));
        word.encoding.assignWide(all.data() + q1 + 1, static_cast<std::int64_t>(q2 - q1 - 1));
        word.data.clear();
        // The data is kept as bytes, one for each unit; a unit above 0xFF has no byte and becomes
        // a question mark.
        for (std::size_t i = q2 + 1; i < close; ++i)
            word.data += static_cast<char>(all[i] > 0xFF ? '?' : all[i]);
        return true;
    }
}

// Returns bytes, not text; the charset is applied later, in decodeWordBytes.
std::string decodeQBytes(const std::string& data, bool underscoreIsSpace)
{
    return quotedDecodeToString(data.data(), static_cast<std::int64_t>(data.size()), underscoreIsSpace,
                                false);
}

UString& decodeEncodedWordText(UString& out, const UString& charset, const UString& encoding,
                               const std::string& data, bool underscoreIsSpace)
{
    std::string bytes;
    if (!wordBytes(bytes, encoding, data, underscoreIsSpace)) {
        // For an unknown encoding the data itself becomes the text and the charset is not used.
        out.assignBytes(data.data(), static_cast<std::int64_t>(data.size()), kCodePageBytes);
        return out;
    }
    out = decodeWordBytes(bytes, charset);
    return out;
}

// The result is built in a separate string and out is assigned last, so out and input may be the
// same object. decoded may be null; it is set for each word found, even one whose encoding is
// unknown.
UString& decodeHeaderText(UString& out, const UString& input, bool underscoreIsSpace, bool* decoded)
{
    if (decoded != nullptr)
        *decoded = false;
    const std::u16string& all = input.text();
    UString result;
    std::string pendingBytes;
    UString pendingCharset;
    bool pending = false;
    bool afterWord = false;
    // Converts the gathered bytes and appends them. It has to run before anything else is appended
    // to result, or the text would come out in the wrong order.
    auto flush = [&]() {
        if (pending)
            result.append(decodeWordBytes(pendingBytes, pendingCharset));
        pendingBytes.clear();
        pending = false;
    };
    std::int64_t position = 0;
    EncodedWord word;
    while (nextEncodedWord(word, input, position)) {
        if (decoded != nullptr)
            *decoded = true;
        bool onlyBlanks = true;
        for (std::int64_t i = position; i < word.begin && onlyBlanks; ++i)
            onlyBlanks = isHeaderBlank(all[static_cast<std::size_t>(i)]);
        // Blanks standing between two words are dropped, while blanks next to ordinary text are
        // kept. Any other text in between ends the run of words, so the gathered bytes go out
        // first.
        if (!(afterWord && onlyBlanks)) {
            flush();
            UString between;
            between.assignWide(all.data() + position, word.begin - position);
            result.append(between);
        }
        std::string bytes;
        if (wordBytes(bytes, word.encoding, word.data, underscoreIsSpace)) {
            // Bytes of neighbouring words with the same charset are joined before conversion,
            // because a character may be split between them: "=?utf-8?Q?=E2=82?= =?utf-8?Q?=AC?="
            // gives the three bytes of one euro sign. Converted word by word, neither part would
            // be a whole character. A change of charset ends the run.
            if (pending && !pendingCharset.equalsIgnoreCase(word.charset))
                flush();
            if (!pending) {
                pendingCharset = word.charset;
                pending = true;
            }
            pendingBytes += bytes;
        } else {
            flush();
            UString raw;
            raw.assignBytes(word.data.data(), static_cast<std::int64_t>(word.data.size()), kCodePageBytes);
            result.append(raw);
        }
        afterWord = true;
        position = word.end;
    }
    flush();
    // A word's end is greater than 0, so position 0 means that no word was found and the input is
    // passed on as it is.
    if (position == 0) {
        out = input;
        return out;
    }
    // The text behind the last word is kept in full, leading blanks included.
    UString rest;
    rest.assignWide(all.data() + position, input.length() - position);
    result.append(rest);
    out = result;
    return out;
}

} // namespace pelrano
