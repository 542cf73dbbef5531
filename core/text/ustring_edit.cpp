// UString: editing, fields, paths and lines.
#include <cstring>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/byte_text.h"
#include "core/text/char_string.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

// Reached from charAt, setCharAt and insertChar. The insert, remove and substring methods never
// come here: they answer a bad index by changing nothing or by giving an empty result.
[[noreturn]] void raiseBadIndex()
{
    throwAppException(AppException(kErrRange, AppLanguage::lookup("ERR_UNEXPECTED"), ""));
}

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// Where a long line may be broken after.
bool isWrapCharacter(char16_t c)
{
    // Both tests guard the strchr call. A zero would match the terminator of the list, and without
    // the 0x80 limit the cast would drop the high byte, so U+0120 would pass as a blank (0x20).
    return c < 0x80 && c != 0 && std::strchr("\n\r\t\\:;/()[]{},.?-+=\" !", static_cast<char>(c)) != nullptr;
}

std::int64_t lastIndexOfUnit(const std::u16string& text, char16_t c)
{
    const std::size_t at = text.rfind(c);
    return at == std::u16string::npos ? -1 : static_cast<std::int64_t>(at);
}

} // namespace

// --- Character access and small edits ----------------------------------------------------------

char16_t UString::charAt(std::int64_t index) const
{
    if (index < 0 || index >= length())
        raiseBadIndex();
    return m_text[static_cast<std::size_t>(index)];
}

// Throws on a bad index before beginEdit, so a failed call leaves the string as it was. Storing a
// zero raises m_mayHoldZero; overwriting that zero later does not lower the flag here.
void UString::setCharAt(std::int64_t index, char16_t c)
{
    if (index < 0 || index >= length())
        raiseBadIndex();
    beginEdit();
    m_text[static_cast<std::size_t>(index)] = c;
    if (c == 0)
        m_mayHoldZero = true;
}

// An empty string gives 0, which a caller cannot tell from a stored zero character.
char16_t UString::lastChar() const
{
    return m_text.empty() ? 0 : m_text.back();
}

UString& UString::appendChar(char16_t c, std::int32_t codePage)
{
    const char16_t one[2] = {c, 0};
    return appendWide(one, 1, codePage);
}

// An index equal to the length appends; any other index outside the text throws. A middle
// insertion builds a new buffer and picks the code-page tag again, because the new character may
// not fit the old one.
UString& UString::insertChar(char16_t c, std::int64_t index)
{
    if ((isEmpty() && index == 0) || index == length())
        return appendChar(c, 0);
    if (index < 0 || index >= length())
        raiseBadIndex();
    std::u16string text = m_text;
    text.insert(static_cast<std::size_t>(index), 1, c);
    adoptBuffer(std::move(text));
    m_codePage = codePageForWide(m_text.c_str(), 0);
    return *this;
}

UString& UString::insert(const UString& other, std::int64_t index)
{
    if (index < 0 || index > length())
        return *this;
    const std::u16string text = other.m_text; // other may be this string
    // Read before the insertion for the same reason as the text: the insertion may change this
    // string's tag, and other may be this string. A tag of 0 leaves the one that the insertion
    // chose.
    const std::int32_t tag = other.m_codePage;
    insert(text.c_str(), index);
    if (tag != 0)
        m_codePage = tag;
    return *this;
}

// A null text or an index outside 0..length() changes nothing, unlike insertChar, which throws.
// Insertion at the end is left to appendWide.
UString& UString::insert(const char16_t* text, std::int64_t index)
{
    if (text == nullptr || index < 0 || index > length())
        return *this;
    if (isEmpty() || index == length())
        return appendWide(text, 0);
    std::u16string joined = m_text;
    joined.insert(static_cast<std::size_t>(index), text);
    adoptBuffer(std::move(joined));
    m_codePage = codePageForWide(m_text.c_str(), 0);
    return *this;
}

UString& UString::insert(const char* text, std::int64_t index)
{
    if (text == nullptr || index < 0 || index > length())
        return *this;
    if (isEmpty() || index == length())
        return appendText(text, 0);
    // The decoding depends on the place: at index 0 the UString constructor decides it, in the
    // middle the bytes are read with kCodePageBytes. wrapLines relies on the second case when it
    // counts positions.
    const std::u16string piece =
        index == 0 ? UString(text).m_text
                   : decodeToWide(text, static_cast<std::int64_t>(std::strlen(text)), kCodePageBytes);
    return insert(piece.c_str(), index);
}

UString& UString::enclose(const char* text)
{
    insert(text, 0);
    return appendText(text, 0);
}

// Removes the half-open range [from, to), where -1 for to means the end: remove(1, 3) turns
// "abcdef" into "adef". An empty, reversed or out-of-range request changes nothing, and trimWhere
// and removeFromLast count on that.
UString& UString::remove(std::int64_t from, std::int64_t to)
{
    const std::int64_t n = length();
    if (to == -1)
        to = n;
    if (n == 0 || from < 0 || from >= to || to > n)
        return *this;
    // Removing the whole text goes through clear() instead of an erase that leaves an empty
    // buffer.
    if (from == 0 && to == n) {
        clear();
        return *this;
    }
    beginEdit();
    m_text.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    return *this;
}

bool UString::removeFirst(const UString& other)
{
    const std::int64_t at = indexOf(other, 0, -1);
    if (at < 0)
        return false;
    remove(at, at + other.length());
    return true;
}

// A negative n counts from the end: truncate(-2) on "abcdef" becomes 4 and leaves "abcd". If the
// sum is still zero or less the string is emptied; an n at or past the length changes nothing.
UString& UString::truncate(std::int64_t n)
{
    if (n < 0)
        n += length();
    if (n <= 0) {
        clear();
    } else if (n < length()) {
        beginEdit();
        m_text.resize(static_cast<std::size_t>(n));
    }
    return *this;
}

// "a.b.c" with '.' becomes "b.c". Without the character the whole text goes, so a caller that
// wants to keep such a text must search first.
UString& UString::keepAfterFirst(char16_t c)
{
    const std::int64_t at = indexOfChar(c, 0, -1);
    if (at < 0)
        clear();
    else
        remove(0, at + 1);
    return *this;
}

// "a.b.c" with '.' becomes "a.b". The result is empty both when the character is missing and when
// its last occurrence is at index 0.
UString& UString::keepBeforeLast(char16_t c)
{
    const std::int64_t at = lastIndexOfUnit(m_text, c);
    if (at < 0)
        clear();
    else
        truncate(at);
    return *this;
}

// Cuts at the same place as keepBeforeLast but keeps the text when the character is missing or
// found only at index 0, so this call never empties a string.
UString& UString::removeFromLast(char16_t c)
{
    const std::int64_t at = lastIndexOfUnit(m_text, c);
    if (at > 0)
        remove(at, -1);
    return *this;
}

// --- Trimming and white space ------------------------------------------------------------------

namespace {

// Cuts the end first, then the start. For "  ab " with blanks, end stops at 4 and start at 2. When
// every character matches, end reaches 0, the first remove empties the text and the second has
// nothing to do.
template <typename Test> void trimWhere(UString& s, Test test)
{
    std::int64_t end = s.length();
    while (end > 0 && test(s.wideChars()[end - 1]))
        --end;
    s.remove(end, -1);
    std::int64_t start = 0;
    // The length is read anew on each pass because the cut above may have shortened the text.
    while (start < s.length() && test(s.wideChars()[start]))
        ++start;
    s.remove(0, start);
}

} // namespace

UString& UString::trim()
{
    trimWhere(*this, isWideSpace);
    return *this;
}

UString& UString::trimChar(char16_t c)
{
    trimWhere(*this, [c](char16_t x) { return x == c; });
    return *this;
}

UString& UString::trimChars(const char* set)
{
    trimWhere(*this, [set](char16_t x) {
        // As strchr also finds the terminator, a zero character has to be refused first. The 0xFF
        // limit keeps the cast from folding U+0141 onto 'A' (0x41). A null set trims nothing.
        return set != nullptr && x != 0 && x <= 0xFF && std::strchr(set, static_cast<char>(x)) != nullptr;
    });
    return *this;
}

// Takes out exactly these four characters, wherever they stand; other characters that isWideSpace
// may accept stay, so this is not a wider form of trim().
UString& UString::removeAllWhiteSpace()
{
    for (const char* blank : {" ", "\n", "\r", "\t"})
        replaceAll(blank, "", false);
    return *this;
}

UString& UString::collapseWhiteSpace(bool convert)
{
    std::u16string out;
    out.reserve(m_text.size());
    char16_t previous = 0;
    bool lineBreak = false;
    for (char16_t c : m_text) {
        if (convert) {
            if (isLineBreak(c)) {
                lineBreak = true;
                c = u' ';
            } else if (isWideSpace(c)) {
                c = u' ';
            }
        }
        // Compares characters after conversion. With convert, a tab next to a blank belongs to the
        // same run, so "a\t b" becomes "a b"; without it only runs of U+0020 shrink and tabs stay.
        if (c == u' ' && c == previous)
            continue;
        if (c != u' ' && lineBreak && !out.empty())
            out.back() = u'\n';
        out.push_back(c);
        lineBreak = false;
        previous = c;
    }
    adoptBuffer(std::move(out));
    // The characters may have changed, so the tag is chosen again from the new text before trim()
    // cuts both ends.
    m_codePage = codePageForWide(m_text.c_str(), 0);
    return trim();
}

// --- Substrings and fields ---------------------------------------------------------------------

UString& UString::substring(UString& out, std::int64_t from, std::int64_t to) const
{
    const std::int64_t n = length();
    if (to == -1)
        to = n;
    // A range that cannot be served gives an empty out instead of an exception. A reversed range,
    // or a start past the end, passes this test but leaves piece empty below.
    if (from < 0 || to > n || from == to) {
        out.clear();
        return out;
    }
    // The piece and the tag are both taken before out is touched, because out may be this string.
    std::u16string piece;
    if (from < to && from < n)
        piece = m_text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    const std::int32_t tag = m_codePage;
    out.adoptBuffer(std::move(piece));
    out.m_codePage = tag;
    return out;
}

CharString& UString::substring(CharString& out, std::int64_t from, std::int64_t to) const
{
    UString piece;
    substring(piece, from, to);
    return out.assign(piece);
}

// One more than the number of separators, so "a,b," counts 3 and an empty text 0.
// UStringItemIterator differs here: it gives an empty text one item.
std::int64_t UString::fieldCount(char16_t separator) const
{
    if (isEmpty())
        return 0;
    std::int64_t n = 1;
    for (const char16_t c : m_text) {
        if (c == separator)
            ++n;
    }
    return n;
}

// Returns the start of field n, counted from 0, and sets end to the index of its closing separator
// or to the length. For "a,b,c" and n = 1 that is 2 and 3. Failure gives -1 for both.
std::int64_t UString::fieldRange(char16_t separator, std::int64_t n, std::int64_t* end) const
{
    if (end != nullptr)
        *end = -1;
    if (isEmpty() || n < 0)
        return -1;
    std::size_t start = 0;
    for (std::int64_t field = 0; field < n; ++field) {
        const std::size_t next = m_text.find(separator, start);
        if (next == std::u16string::npos)
            return -1;
        start = next + 1;
    }
    // An empty field between separators is found, with start equal to end, but one after a final
    // separator is not: in "a,b," field 2 would start at 4, the length. fieldCount still counts
    // it.
    if (start >= m_text.size())
        return -1;
    const std::size_t next = m_text.find(separator, start);
    if (end != nullptr)
        *end = next == std::u16string::npos ? length() : static_cast<std::int64_t>(next);
    return static_cast<std::int64_t>(start);
}

// The result tells an empty field from a missing one: both leave out empty, but only the first
// returns true. Loops such as the one in anyLineStartsWith use it to stop.
bool UString::getField(UString& out, char16_t separator, std::int64_t n) const
{
    std::int64_t end = 0;
    const std::int64_t start = fieldRange(separator, n, &end);
    if (start < 0) {
        out.clear();
        return false;
    }
    substring(out, start, end);
    return true;
}

bool UString::getField(CharString& out, char16_t separator, std::int64_t n) const
{
    UString field;
    const bool found = getField(field, separator, n);
    out.assign(field);
    return found;
}

UString& UString::extractField(UString& out, char16_t separator, std::int64_t n) const
{
    getField(out, separator, n);
    return out;
}

// For "a,b," the count is 3 and getField does not find field 2, so out stays empty. Because out is
// cleared before the fields are counted, it has to be a different string from this one.
UString& UString::getLastField(UString& out, char16_t separator) const
{
    out.clear();
    const std::int64_t count = fieldCount(separator);
    if (count > 0)
        getField(out, separator, count - 1);
    return out;
}

CharString& UString::getLastField(CharString& out, char16_t separator) const
{
    UString field;
    getLastField(field, separator);
    return out.assign(field);
}

// Cuts at the first match and drops the separator: "a::b::c" at "::" gives "a" and "b::c". Without
// a match both outputs are empty. The separator is not copied, so it must not be one of the
// outputs.
bool UString::splitAt(UString& before, UString& after, const UString& separator, bool ignoreCase) const
{
    const UString whole(*this); // before or after may be this string
    before.clear();
    after.clear();
    const std::int64_t at =
        ignoreCase ? whole.indexOfIgnoreCase(separator, 0, -1) : whole.indexOf(separator, 0, -1);
    if (at < 0)
        return false;
    whole.substring(before, 0, at);
    whole.substring(after, at + separator.length(), -1);
    return true;
}

bool UString::splitAtChar(UString& before, UString& after, char16_t c, bool quoteAware,
                          bool escapeAware) const
{
    const UString whole(*this);
    before.clear();
    after.clear();
    // The plain search is enough when neither quotes nor escapes matter; otherwise findUnquoted
    // passes over the separators they protect.
    const std::int64_t at = quoteAware || escapeAware ? whole.findUnquoted(c, quoteAware, escapeAware, 0, -1)
                                                      : whole.indexOfChar(c, 0, -1);
    if (at < 0)
        return false;
    whole.substring(before, 0, at);
    whole.substring(after, at + 1, -1);
    return true;
}

// --- Paths and extensions ----------------------------------------------------------------------

UString& UString::getExtension(UString& out) const
{
    // out may be this string, and clearing it would lose the text. Folders are ignored here:
    // "a.b\c" gives "b\c", where getPathExtension gives nothing.
    const UString whole(*this);
    out.clear();
    const std::int64_t count = whole.fieldCount(u'.');
    if (count > 1)
        whole.getField(out, u'.', count - 1);
    return out;
}

namespace {

// The last '.' of a file name: not at index 0 and after the last backslash; -1 otherwise.
std::int64_t fileExtensionDot(const std::u16string& text)
{
    const std::int64_t dot = lastIndexOfUnit(text, u'.');
    // In "a.b\c" the dot is at 1 and the backslash at 3, so the dot belongs to a folder and the
    // result is -1. As 0 is never returned, callers test for dot > 0.
    return dot > 0 && dot > lastIndexOfUnit(text, u'\\') ? dot : -1;
}

} // namespace

UString& UString::getPathExtension(UString& out) const
{
    const UString whole(*this);
    out.clear();
    const std::int64_t dot = fileExtensionDot(whole.m_text);
    if (dot > 0)
        whole.substring(out, dot + 1, -1);
    return out;
}

// Looks at the first dot alone and asks for at least one character after it, so ".txt" and "a.b\c"
// pass although removeFileExtension leaves both unchanged.
bool UString::hasExtension() const
{
    const std::size_t dot = m_text.find(u'.');
    return dot != std::u16string::npos && dot + 1 < m_text.size();
}

// The comparison is by exact characters, so "A.TXT" and "a.txt" differ. Two names without an
// extension count as the same.
bool UString::hasSameExtension(const UString& other) const
{
    UString mine;
    UString theirs;
    getExtension(mine);
    other.getExtension(theirs);
    return mine.m_text == theirs.m_text;
}

// appendComponent joins with a single dot, so "txt" and ".txt" both turn "name" into "name.txt".
// An empty string takes the extension as it is, without a dot added.
UString& UString::addExtension(const char* extension)
{
    if (extension == nullptr || *extension == 0)
        return *this;
    return appendComponent(extension, ".");
}

UString& UString::addExtension(const UString& extension)
{
    return appendComponent(extension, ".");
}

bool UString::addExtensionOf(const UString& other)
{
    if (other.isEmpty())
        return false;
    UString extension;
    other.getExtension(extension);
    if (extension.isEmpty())
        return false;
    addExtension(extension);
    return true;
}

UString& UString::removeFileExtension()
{
    const std::int64_t dot = fileExtensionDot(m_text);
    if (dot > 0)
        remove(dot, -1);
    return *this;
}

UString& UString::stripLastComponent(const char* separator)
{
    if (separator == nullptr || *separator == 0)
        return *this;
    // Trailing separators go first, or the cut below would remove only an empty last component:
    // "a/b/" becomes "a/b", then "a". One character is dropped per pass and the cut uses
    // separator[0], so the separator should be a single character.
    while (!isEmpty() && endsWith(separator))
        removeLastChar();
    // The cast through unsigned char maps bytes from 0x80 up to U+0080..U+00FF; a signed char
    // would turn them into units near U+FFFF that match nothing.
    return keepBeforeLast(static_cast<unsigned char>(separator[0]));
}

UString& UString::getLastComponent(UString& out, const char* separator) const
{
    const UString whole(*this);
    out.clear();
    if (separator == nullptr || *separator == 0)
        return out;
    const char16_t c = static_cast<unsigned char>(separator[0]);
    // Walks back over empty fields. "a/b//" has 4 fields by count: field 3 is not found, field 2
    // is empty and field 1 gives "b". If every field is empty, so is out.
    for (std::int64_t i = whole.fieldCount(c) - 1; i >= 0; --i) {
        if (whole.getField(out, c, i) && !out.isEmpty())
            break;
    }
    return out;
}

UString& UString::appendComponent(const UString& component, const char* separator)
{
    if (component.isEmpty())
        return *this;
    if (isEmpty())
        return append(component);
    // Adding or removing a separator below would also change component if it is this string.
    const UString copy(component);
    const bool endsWithSeparator = endsWith(separator);
    const bool startsWithSeparator = copy.startsWith(separator);
    // Leaves one separator at the joint: "a/" and "/b" drop one, "a" and "b" gain one, and with a
    // separator on just one side nothing is needed.
    if (endsWithSeparator && startsWithSeparator)
        removeLastChar();
    else if (!endsWithSeparator && !startsWithSeparator)
        appendText(separator, 0);
    return append(copy);
}

UString& UString::appendComponent(const char* component, const char* separator)
{
    if (component == nullptr || *component == 0)
        return *this;
    return appendComponent(UString(component), separator);
}

// Unlike appendComponent it does not look for a separator already at the joint: "a," and "b" with
// "," give "a,,b". An empty side adds no separator, so a list can be built in a loop from an empty
// string.
UString& UString::appendWithSeparator(const char* separator, const UString& other)
{
    if (isEmpty())
        return assign(other, other.m_codePage);
    if (!other.isEmpty()) {
        const UString copy(other);
        appendText(separator, 0);
        append(copy);
    }
    return *this;
}

// --- Lines and layout --------------------------------------------------------------------------

bool UString::anyLineStartsWith(const UString& prefix) const
{
    if (isEmpty())
        return false;
    // Tests the text untrimmed, so a prefix that begins with a blank can match here. The lines in
    // the loop are trimmed before they are compared.
    if (startsWith(prefix))
        return true;
    const char16_t separator = m_text.find(u'\n') != std::u16string::npos ? u'\n' : u'\r';
    UString line;
    for (std::int64_t i = 0; getField(line, separator, i); ++i) {
        if (line.trim().startsWith(prefix))
            return true;
    }
    return false;
}

UString& UString::prefixLines(const UString& prefix)
{
    if (isEmpty() || prefix.isEmpty())
        return *this;
    // The insertions below would change the prefix while it is in use if it is this string.
    const UString copy(prefix);
    const bool hasLF = m_text.find(u'\n') != std::u16string::npos;
    const char16_t lineBreak = hasLF ? u'\n' : u'\r';
    const char16_t partner = hasLF ? u'\r' : u'\n';
    if (!isLineBreak(m_text[0]))
        insert(copy, 0);
    std::int64_t position = 0;
    for (std::int64_t at = indexOfChar(lineBreak, position, -1); at >= 0;
         at = indexOfChar(lineBreak, position, -1)) {
        // The prefix goes after the whole line break, so a partner character that follows is
        // passed first. A break at the very end also gets a prefix behind it.
        std::int64_t p = at + 1;
        if (p < length() && m_text[static_cast<std::size_t>(p)] == partner)
            ++p;
        insert(copy, p);
        // Continues behind the inserted prefix; a line break inside the prefix would otherwise be
        // found again and the loop would not end. With "> ", "a\nb" has its break at 3 after the
        // first insertion, and the search resumes at 6.
        position = p + copy.length();
    }
    return *this;
}

UString& UString::prefixLines(const char* prefix)
{
    return prefixLines(UString(prefix));
}

UString& UString::wrapLines(std::int64_t width, const char* breakText)
{
    if (width < 1 || breakText == nullptr || *breakText == 0)
        return *this;
    const auto m = static_cast<std::int64_t>(std::strlen(breakText));
    std::int64_t n = length();
    std::int64_t start = 0;
    while (start + width < n) {
        // Without a better place the line is cut at full width, even inside a word.
        std::int64_t cut = start + width;
        bool lineEnded = false;
        for (std::int64_t i = start; i < start + width; ++i) {
            const char16_t c = m_text[static_cast<std::size_t>(i)];
            // The text already breaks here, so counting restarts after it and nothing is inserted
            // in this pass.
            if (isLineBreak(c)) {
                start = i + 1;
                lineEnded = true;
                break;
            }
            // Only the second half of the window is used, which keeps lines from becoming very
            // short; the last match wins. With width 10, "hello big world" skips the blank at 5,
            // takes the one at 9 and is cut at 10.
            if (i > start + width / 2 && isWrapCharacter(c))
                cut = i + 1;
        }
        if (!lineEnded) {
            insert(breakText, cut);
            // The cut always lies inside the text, so insert reads breakText with kCodePageBytes
            // and its byte count m serves as its length in characters. Start and n both move by it
            // to stay in step with the longer text.
            start = cut + m;
            n += m;
        }
    }
    return *this;
}

UString& UString::insertEvery(std::int64_t n, const char* text)
{
    if (n < 1 || text == nullptr)
        return *this;
    UString piece(text);
    piece += " ";
    const auto m = static_cast<std::int64_t>(std::strlen(text));
    // The blank just inserted opens the next stretch of n. With n = 1 that stretch would hold
    // no character of the text and the walk would never end, so there the blank is passed.
    const std::int64_t skip = n == 1 ? m + 1 : m;
    // The strict comparison keeps the piece from being added at the very end. With n = 3 and "-",
    // "abcdefgh" becomes "abc- de- fg- h": later stretches hold two letters because the blank
    // counts as one of the three.
    for (std::int64_t p = 0; length() - p > n;) {
        p += n;
        insert(piece, p);
        p += skip;
    }
    return *this;
}

// A backslash before n, r or t, in either case, gives the control character; before any other
// character it just disappears. A lone backslash at the end is dropped. An empty string returns
// early and leaves out unchanged.
void UString::unescape(UString& out) const
{
    if (isEmpty())
        return;
    std::u16string result;
    bool escaped = false;
    for (const char16_t c : m_text) {
        if (!escaped) {
            if (c == u'\\')
                escaped = true;
            else
                result.push_back(c);
            continue;
        }
        switch (c) {
        case u'n':
        case u'N':
            result.push_back(u'\n');
            break;
        case u'r':
        case u'R':
            result.push_back(u'\r');
            break;
        case u't':
        case u'T':
            result.push_back(u'\t');
            break;
        default:
            result.push_back(c);
        }
        escaped = false;
    }
    // The result is complete before out is cleared, so out may be this string.
    out.clear();
    out.appendWide(result.c_str(), static_cast<std::int64_t>(result.size()), 0);
}

} // namespace pelrano
