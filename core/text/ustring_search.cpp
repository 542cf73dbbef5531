// UString: search, replace, comparison and case.
#include <cstring>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include "core/text/byte_text.h"
#include "core/text/upper_case.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

// Searches and comparisons that ignore case fold both sides with Lower, while replacements that
// ignore case fold both with Upper. None leaves a unit as it is, so one matching loop serves exact
// and folded work.
enum class Fold { None, Lower, Upper };

// One UTF-16 unit through the simple Unicode case mapping (surrogate halves stay).
char16_t foldWide(char16_t c, Fold fold)
{
    if (fold == Fold::None)
        return c;
    if (fold == Fold::Upper)
        return upperCaseWideChar(c);
    const UChar32 mapped = u_tolower(c);
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

// One byte of an 8-bit text: its Latin-1 character case-mapped, kept when the mapping would
// leave U+0000..U+00FF (as the 8-bit case tables do).
char16_t foldByte(char byte, Fold fold)
{
    // The step through unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9
    // becomes U+00E9, not U+FFE9.
    const auto c = static_cast<char16_t>(static_cast<unsigned char>(byte));
    const char16_t mapped = foldWide(c, fold);
    // The Unicode upper case of U+00FF is U+0178, which no single byte can hold, so such a
    // character keeps its own value.
    return mapped <= 0xFF ? mapped : c;
}

// A search text: 8-bit (each byte one character) or UTF-16.
struct Pattern {
    // Both pointers are borrowed, so the text searched for must outlive the Pattern. At most one
    // of them is set; with neither set, size is 0 and at() must not be called.
    const char* bytes = nullptr;
    const char16_t* wide = nullptr;
    std::int64_t size = 0;

    // Folds the unit at each read instead of copying the text; i must lie in 0 to size - 1.
    char16_t at(std::int64_t i, Fold fold) const
    {
        return bytes != nullptr ? foldByte(bytes[i], fold) : foldWide(wide[i], fold);
    }
};

Pattern bytePattern(const char* text)
{
    Pattern p;
    p.bytes = text;
    // A null text becomes an empty pattern, which the search functions below answer with -1.
    p.size = text != nullptr ? static_cast<std::int64_t>(std::strlen(text)) : 0;
    return p;
}

Pattern widePattern(const std::u16string& text)
{
    Pattern p;
    p.wide = text.c_str();
    // The size comes from the string itself, so a 0 unit inside it belongs to the pattern, unlike
    // in the pointer overload, which stops at the first 0.
    p.size = static_cast<std::int64_t>(text.size());
    return p;
}

Pattern widePattern(const char16_t* text)
{
    Pattern p;
    p.wide = text;
    while (text != nullptr && text[p.size] != 0)
        ++p.size;
    return p;
}

// The common test beneath search, replacement and most comparisons. Any position may be passed: a
// negative one, or one that leaves too few units, gives false before a unit is read. An empty
// pattern matches at every position from 0 to the length, so callers must rule it out where it
// should not count.
bool matchesAt(const std::u16string& text, std::int64_t at, const Pattern& p, Fold fold)
{
    if (at < 0 || at + p.size > static_cast<std::int64_t>(text.size()))
        return false;
    for (std::int64_t i = 0; i < p.size; ++i) {
        if (foldWide(text[static_cast<std::size_t>(at + i)], fold) != p.at(i, fold))
            return false;
    }
    return true;
}

// The first occurrence lying wholly inside [from, to); the range is already valid.
std::int64_t findIn(const std::u16string& text, std::int64_t from, std::int64_t to, const Pattern& p,
                    Fold fold)
{
    // The bound includes the pattern's size, so a match may not run over `to`: searching "xxab"
    // for "ab" with to = 3 tries positions 0 and 1 and returns -1, although the match at 2 lies in
    // the text.
    for (std::int64_t i = from; i + p.size <= to; ++i) {
        if (matchesAt(text, i, p, fold))
            return i;
    }
    return -1;
}

// Searches backwards for the last occurrence that ends at or before `limit`. A limit of 0 or less,
// or one not below the length, stands for the whole text. In "abcabc" a limit of 5 leaves "abc"
// only the start positions 2, 1 and 0, so the result is 0 and not 3.
std::int64_t findLastIn(const std::u16string& text, std::int64_t limit, const Pattern& p, Fold fold)
{
    if (text.empty() || p.size == 0)
        return -1;
    const auto length = static_cast<std::int64_t>(text.size());
    const std::int64_t n = limit > 0 && limit < length ? limit : length;
    // The index is signed, so a pattern longer than the range starts below 0 and the loop does not
    // run.
    for (std::int64_t i = n - p.size; i >= 0; --i) {
        if (matchesAt(text, i, p, fold))
            return i;
    }
    return -1;
}

// The exact range search: to below 0 is the length; a to beyond the length fails.
std::int64_t findExact(const std::u16string& text, const Pattern& p, std::int64_t from, std::int64_t to)
{
    const auto length = static_cast<std::int64_t>(text.size());
    // The range is resolved before it is checked. On a text of 4 units, to = -1 becomes 4, while
    // to = 10 gives -1 rather than being cut to 4.
    if (to < 0)
        to = length;
    if (length == 0 || p.size == 0 || from < 0 || from >= length || to > length || to <= from)
        return -1;
    return findIn(text, from, to, p, Fold::None);
}

// The case-insensitive range search: -1 or a to beyond the length is the length.
std::int64_t findIgnoringCase(const std::u16string& text, const Pattern& p, std::int64_t from,
                              std::int64_t to)
{
    const auto length = static_cast<std::int64_t>(text.size());
    // Only -1 stands for the end here; another negative value stays as it is and fails the to <=
    // from test. On a text of 4 units, to = 10 searches up to 4, where findExact would return -1.
    if (to == -1 || to > length)
        to = length;
    if (length == 0 || p.size == 0 || from < 0 || from >= length || to <= from)
        return -1;
    return findIn(text, from, to, p, Fold::Lower);
}

// Replaces every match of p, left to right and never overlapping, by `replacement`;
// whether there was one.
bool replaceMatches(const std::u16string& text, const Pattern& p, Fold fold,
                    const std::u16string& replacement, std::u16string& result)
{
    bool replaced = false;
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t last = 0;
    // The pattern must not be empty: it would match everywhere and i += 0 would never advance. The
    // callers check this first. With "aa" in "aaaa" the matches are at 0 and 2, as the scan goes
    // on behind each match and does not look at the inserted text.
    for (std::int64_t i = 0; i < length;) {
        if (matchesAt(text, i, p, fold)) {
            result.append(text, static_cast<std::size_t>(last), static_cast<std::size_t>(i - last));
            result += replacement;
            replaced = true;
            i += p.size;
            last = i;
        } else {
            ++i;
        }
    }
    // Appends what follows the last match, or the whole text when there was none, so result is
    // complete in both cases. It is appended to and never cleared here, so it has to arrive empty.
    result.append(text, static_cast<std::size_t>(last), std::u16string::npos);
    return replaced;
}

// Collators of the user's locale, one pair per thread (a collator is not shared between
// threads). The C and POSIX locales collate in the root order rather than by code units.
icu::Collator* collator(bool ignoreCase)
{
    // The thread owns both collators and destroys them when it ends, so the returned pointer must
    // not be stored for longer or handed to another thread.
    thread_local std::unique_ptr<icu::Collator> exact;
    thread_local std::unique_ptr<icu::Collator> folded;
    thread_local bool tried[2] = {false, false};
    std::unique_ptr<icu::Collator>& slot = ignoreCase ? folded : exact;
    bool& done = tried[ignoreCase ? 1 : 0];
    if (!done) {
        // Marked before the attempt, so a failed creation is not repeated: the thread then gets
        // null for this kind at each call. The default locale is likewise read once per kind and
        // thread, and a later change of it does not reach a collator already made.
        done = true;
        icu::Locale locale = icu::Locale::getDefault();
        if (std::strcmp(locale.getName(), "en_US_POSIX") == 0 || std::strcmp(locale.getLanguage(), "c") == 0)
            locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_SUCCESS(status) && made) {
            // Secondary strength ignores case but still tells accents apart, so "a" equals "A" and
            // differs from "á". Tertiary strength also distinguishes case.
            made->setStrength(ignoreCase ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
            slot = std::move(made);
        }
    }
    return slot.get();
}

} // namespace

// --- Search ------------------------------------------------------------------------------------

std::int64_t UString::indexOf(const char* text) const
{
    return indexOf(text, 0, -1);
}

std::int64_t UString::indexOf(const char* text, std::int64_t from, std::int64_t to) const
{
    return findExact(m_text, bytePattern(text), from, to);
}

std::int64_t UString::indexOf(const UString& other, std::int64_t from, std::int64_t to) const
{
    return findExact(m_text, widePattern(other.m_text), from, to);
}

std::int64_t UString::indexOfChar(char16_t c, std::int64_t from, std::int64_t to) const
{
    // The character is passed as a NUL-terminated text of one unit. A c of 0 therefore makes an
    // empty pattern and is never found.
    const char16_t one[2] = {c, 0};
    return findExact(m_text, widePattern(one), from, to);
}

std::int64_t UString::indexOfIgnoreCase(const char* text, std::int64_t from, std::int64_t to) const
{
    return findIgnoringCase(m_text, bytePattern(text), from, to);
}

std::int64_t UString::indexOfIgnoreCase(const UString& other, std::int64_t from, std::int64_t to) const
{
    return findIgnoringCase(m_text, widePattern(other.m_text), from, to);
}

std::int64_t UString::lastIndexOf(const char* text, std::int64_t limit) const
{
    return findLastIn(m_text, limit, bytePattern(text), Fold::None);
}

std::int64_t UString::lastIndexOfIgnoreCase(const char* text, std::int64_t limit) const
{
    return findLastIn(m_text, limit, bytePattern(text), Fold::Lower);
}

// Makes one full search per character of the set and keeps the smallest position, so the order of
// the set does not matter. For "a,b;c" and the set ";," the searches give 3 and 1, and the result
// is 1. A null or empty set gives -1.
std::int64_t UString::indexOfAny(const char* set, std::int64_t from) const
{
    std::int64_t best = -1;
    for (; set != nullptr && *set != 0; ++set) {
        // The set is read as Latin-1; the cast keeps bytes above 0x7F from turning into units near
        // U+FFFF.
        const std::int64_t at = indexOfChar(static_cast<unsigned char>(*set), from, -1);
        if (at >= 0 && (best < 0 || at < best))
            best = at;
    }
    return best;
}

std::int64_t UString::findSpace(std::int64_t from) const
{
    // A negative start is handed to charAt, which decides how an invalid position is treated. A
    // start at or beyond the length just finds nothing.
    if (from < 0)
        charAt(from);
    for (std::int64_t i = from; i < length(); ++i) {
        if (isWideSpace(m_text[static_cast<std::size_t>(i)]))
            return i;
    }
    return -1;
}

std::int64_t UString::findNonSpace(std::int64_t from) const
{
    if (from < 0)
        charAt(from);
    for (std::int64_t i = from; i < length(); ++i) {
        if (!isWideSpace(m_text[static_cast<std::size_t>(i)]))
            return i;
    }
    return -1;
}

// Finds c outside quoted parts and escapes, each only when asked for. In a"b,c",d a quote-aware
// search for the comma skips the one at 3 and returns 6; in a\,b,c an escape-aware search skips
// the one at 2 and returns 4. The state starts fresh at `from`, so a start inside a quoted part is
// read as being outside.
std::int64_t UString::findUnquoted(char16_t c, bool quoteAware, bool escapeAware, std::int64_t from,
                                   std::int64_t to) const
{
    const std::int64_t n = length();
    if (to == -1 || to > n)
        to = n;
    if (n == 0 || from < 0 || from >= n || c == 0)
        return -1;
    bool escaped = false;
    bool inQuotes = false;
    for (std::int64_t i = from; i < to; ++i) {
        const char16_t ch = m_text[static_cast<std::size_t>(i)];
        if (escapeAware && ch == u'\\') {
            if (escaped) {
                // With escapes on, a backslash can be found only as the second of a pair, and the
                // result is the position of that second one. This test comes before the quote
                // handling, so it also applies inside quotes.
                if (c == u'\\')
                    return i;
                escaped = false;
            } else {
                escaped = true;
            }
            continue;
        }
        if (escaped) {
            // The unit after a backslash is passed over entirely: it is neither a match nor, if it
            // is a quote, a change of the quote state.
            escaped = false;
            continue;
        }
        if (quoteAware) {
            // The match is tested before the quote state changes, so a search for the quote
            // character itself returns an opening quote.
            if (!inQuotes && ch == c)
                return i;
            if (ch == u'"')
                inQuotes = !inQuotes;
        } else if (ch == c) {
            return i;
        }
    }
    return -1;
}

// Returns the position of the first CR or LF at or after `from`, or the length with a break length
// of 0 when there is none. A caller can thus take the result as the end of the line in both cases.
// breakLength may be null.
std::int64_t UString::findLineBreak(int* breakLength, std::int64_t from) const
{
    if (breakLength != nullptr)
        *breakLength = 0;
    const std::int64_t cr = indexOfChar(u'\r', from, -1);
    const std::int64_t lf = indexOfChar(u'\n', from, -1);
    if (cr < 0 && lf < 0)
        return length();
    const std::int64_t at = cr < 0 ? lf : (lf < 0 ? cr : std::min(cr, lf));
    if (breakLength != nullptr) {
        *breakLength = 1;
        // Only a break before the last unit has a neighbour to read. Two different break
        // characters in a row count as one break, in either order: "ab\r\nc" gives position 2 and
        // length 2, while "\n\n" gives length 1 and leaves the second for the next line.
        if (at < length() - 1) {
            const char16_t here = m_text[static_cast<std::size_t>(at)];
            const char16_t next = m_text[static_cast<std::size_t>(at + 1)];
            if (next != here && (next == u'\r' || next == u'\n'))
                *breakLength = 2;
        }
    }
    return at;
}

// Puts the text between the two markers into out and returns where it starts, so that a caller can
// continue from there. For "x<a>y</a>" with "<a>" and "</a>", start is 1, content 4 and end 5: out
// gets "y" and 4 is returned. When a marker is missing, out stays empty and the result is -1. Out
// must be another string than this one, because it is cleared first.
std::int64_t UString::extractBetween(UString& out, const char* startMarker, const char* endMarker,
                                     std::int64_t from) const
{
    out.clear();
    const std::int64_t start = indexOf(startMarker, from, -1);
    if (start < 0)
        return -1;
    // The start marker was found, so it is neither null nor empty and strlen may read it.
    const std::int64_t content = start + static_cast<std::int64_t>(std::strlen(startMarker));
    const std::int64_t end = indexOf(endMarker, content, -1);
    if (end < 0)
        return -1;
    substring(out, content, end);
    return content;
}

bool UString::extractEnclosed(UString& out, const char* opening, const char* closing) const
{
    out.clear();
    const std::int64_t open = indexOf(opening);
    if (open < 0)
        return false;
    // The search for the closing text begins behind the opening, so the same character can serve
    // as both. In "a(b)c" open is 1 and close is 3, and out gets "b".
    const std::int64_t close = indexOf(closing, open + 1, -1);
    if (close < 0)
        return false;
    substring(out, open + 1, close);
    return true;
}

bool UString::contains(const char* text) const
{
    return indexOf(text) >= 0;
}

bool UString::contains(const UString& other) const
{
    return indexOf(other, 0, -1) >= 0;
}

bool UString::containsIgnoreCase(const char* text) const
{
    return indexOfIgnoreCase(text, 0, -1) >= 0;
}

bool UString::containsIgnoreCase(const UString& other) const
{
    return indexOfIgnoreCase(other, 0, -1) >= 0;
}

std::int64_t UString::countOf(const UString& other, std::int64_t from, std::int64_t to) const
{
    if (to < 0)
        to = length();
    std::int64_t count = 0;
    // Each search starts one unit after the last match, not behind it, so overlapping matches
    // count: "aa" occurs twice in "aaa". Replacement, in contrast, does not overlap. A start that
    // reaches the length or `to` makes indexOf return -1 and ends the loop.
    for (std::int64_t at = indexOf(other, from, to); at >= 0; at = indexOf(other, at + 1, to))
        ++count;
    return count;
}

std::int64_t UString::countOf(const char* text, std::int64_t from, std::int64_t to) const
{
    // The text is converted to a UString once, before counting, and is then compared as UTF-16
    // rather than byte by byte as in indexOf.
    return countOf(UString(text), from, to);
}

std::int64_t UString::countOfIgnoreCase(const UString& other, std::int64_t from, std::int64_t to) const
{
    if (to < 0)
        to = length();
    std::int64_t count = 0;
    // Counts overlapping matches as countOf does, but `to` follows the rule of the search that
    // ignores case: a value beyond the length is cut to the length instead of giving 0.
    for (std::int64_t at = indexOfIgnoreCase(other, from, to); at >= 0;
         at = indexOfIgnoreCase(other, at + 1, to))
        ++count;
    return count;
}

std::int64_t UString::countOfIgnoreCase(const char* text, std::int64_t from, std::int64_t to) const
{
    return countOfIgnoreCase(UString(text), from, to);
}

// --- Replace -----------------------------------------------------------------------------------

bool UString::replaceAll(const char16_t* find, const char16_t* replacement, bool ignoreCase)
{
    const Pattern p = widePattern(find);
    if (p.size == 0 || isEmpty())
        return false;
    std::u16string result;
    const bool replaced = replaceMatches(m_text, p, ignoreCase ? Fold::Upper : Fold::None,
                                         replacement != nullptr ? replacement : u"", result);
    // The new text is adopted even when nothing matched, and the tag is then determined anew from
    // it. The overloads taking an 8-bit search text keep the tag and leave the string alone
    // without a match.
    adoptBuffer(std::move(result));
    m_codePage = codePageForWide(m_text.c_str(), 0);
    return replaced;
}

bool UString::replaceAll(const UString& find, const UString& replacement, bool ignoreCase)
{
    const std::u16string findText = find.m_text; // either may be this string
    const std::u16string by = replacement.m_text;
    // Goes through the pointer overload, so both texts are read up to their first 0 unit.
    return replaceAll(findText.c_str(), by.c_str(), ignoreCase);
}

bool UString::replaceInto(UString& out, const char* find, const char* replacement, bool ignoreCase) const
{
    // Out must not be this string, because clearing it would empty the source before the search.
    // Without a match out ends up as a full copy; for an empty text or search text it stays empty.
    out.clear();
    const Pattern p = bytePattern(find);
    if (p.size == 0 || isEmpty())
        return false;
    const Fold fold = ignoreCase ? Fold::Upper : Fold::None;
    bool replaced = false;
    std::int64_t last = 0;
    for (std::int64_t i = 0; i < length();) {
        if (!matchesAt(m_text, i, p, fold)) {
            ++i;
            continue;
        }
        out.appendWide(m_text.c_str() + last, i - last, 0);
        if (replacement != nullptr && *replacement != 0)
            out += replacement;
        replaced = true;
        // Skipping the whole match keeps matches from overlapping; the early return for an empty
        // search text guarantees that this moves forward.
        i += p.size;
        last = i;
    }
    out.appendWide(m_text.c_str() + last, length() - last, 0);
    // Set after the last append, so that the result carries the tag of this string whatever the
    // appends made of it.
    out.m_codePage = m_codePage;
    return replaced;
}

bool UString::replaceAll(const char* find, const char* replacement, bool ignoreCase)
{
    if (replacement == nullptr)
        replacement = "";
    // Identical search and replacement texts return false without a search, so false does not tell
    // that the text does not occur.
    if (isEmpty() || find == nullptr || *find == 0 || std::strcmp(find, replacement) == 0)
        return false;
    UString result;
    // The result is built in a separate string, and this one is assigned only after a match.
    if (!replaceInto(result, find, replacement, ignoreCase))
        return false;
    assign(result, result.m_codePage);
    return true;
}

bool UString::replaceAll(const char* find, const UString& replacement, bool ignoreCase)
{
    const Pattern p = bytePattern(find);
    if (isEmpty() || p.size == 0)
        return false;
    const std::int32_t tag = m_codePage;
    std::u16string result;
    // The replacement may be this very string: it is read while result is built, and m_text
    // changes only afterwards.
    const bool replaced =
        replaceMatches(m_text, p, ignoreCase ? Fold::Upper : Fold::None, replacement.m_text, result);
    if (replaced) {
        adoptBuffer(std::move(result));
        // The tag was saved before the buffer was adopted and is put back here, so replacing does
        // not change the code page of the string.
        m_codePage = tag;
    }
    return replaced;
}

bool UString::replaceAll(const char* find, std::int32_t value, bool ignoreCase)
{
    return replaceAll(find, UString(value), ignoreCase);
}

bool UString::replaceParam(std::int32_t n, const char* value)
{
    UString key("^");
    key += n;
    // The placeholder is a caret followed by n. Each occurrence is replaced and matched exactly; a
    // null value is treated as an empty one and removes the placeholder.
    return replaceAll(key.text8(), value, false);
}

bool UString::replaceParam(std::int32_t n, const UString& value)
{
    UString key("^");
    key += n;
    return replaceAll(key.text8(), value, false);
}

bool UString::replaceParam(std::int32_t n, std::int32_t value)
{
    return replaceParam(n, UString(value));
}

bool UString::replaceChar(char16_t from, char16_t to)
{
    // Equal characters must be refused here, or the result would be true although the text had not
    // changed.
    if (isEmpty() || from == to)
        return false;
    bool replaced = false;
    for (std::int64_t at = indexOfChar(from, 0, -1); at >= 0; at = indexOfChar(from, at + 1, -1)) {
        setCharAt(at, to);
        replaced = true;
    }
    return replaced;
}

// --- Comparison --------------------------------------------------------------------------------

int UString::compare(const UString& other, bool ignoreCase) const
{
    icu::Collator* c = collator(ignoreCase);
    if (c == nullptr)
        return -2;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        c->compare(m_text.c_str(), static_cast<int32_t>(m_text.size()), other.m_text.c_str(),
                   static_cast<int32_t>(other.m_text.size()), status);
    if (U_FAILURE(status))
        return -2;
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

bool UString::equals(const char* text) const
{
    if (text == nullptr)
        return false;
    if (static_cast<std::int64_t>(std::strlen(text)) != length())
        return false;
    // The lengths are equal here, so a matching prefix is the whole text. The isEmpty test is
    // needed because startsWith returns false for empty texts.
    return isEmpty() || startsWith(text);
}

bool UString::equals(const UString& other) const
{
    if (other.length() != length())
        return false;
    return isEmpty() || startsWith(other);
}

bool UString::equals(const char16_t* text) const
{
    // Null counts as the empty text here, whereas the 8-bit overload returns false for null even
    // when this string is empty.
    if (text == nullptr || *text == 0)
        return isEmpty();
    return m_text == text;
}

bool UString::operator==(const char* text) const
{
    if (isEmpty())
        return text == nullptr || *text == 0;
    if (text == nullptr || *text == 0)
        return false;
    // In key mode the text is converted to the string's own code page and the bytes are compared.
    // Otherwise each byte stands for the Latin-1 character of its value, so 0xE9 equals U+00E9.
    if (m_keyMode) {
        std::int64_t count = 0;
        const char* own = toMultiByteSafe(kCodePageOwn, &count);
        return static_cast<std::int64_t>(std::strlen(text)) == count &&
               std::memcmp(own, text, static_cast<std::size_t>(count)) == 0;
    }
    const Pattern p = bytePattern(text);
    return p.size == length() && matchesAt(m_text, 0, p, Fold::None);
}

bool UString::equalsIgnoreCase(const char16_t* text) const
{
    // A null text gives a pattern of size 0 and so equals an empty string; the 8-bit overload
    // returns false for null.
    const Pattern p = widePattern(text);
    if (p.size != length())
        return false;
    return matchesAt(m_text, 0, p, Fold::Lower);
}

bool UString::equalsIgnoreCase(const char* text) const
{
    if (text == nullptr)
        return false;
    const Pattern p = bytePattern(text);
    return p.size == length() && matchesAt(m_text, 0, p, Fold::Lower);
}

bool UString::equalsIgnoreCase(const UString& other) const
{
    return equalsIgnoreCase(other.wideChars());
}

bool UString::startsWith(const char* text) const
{
    const Pattern p = bytePattern(text);
    // An empty prefix is refused explicitly, since matchesAt would accept it at position 0. A
    // prefix longer than the text needs no test here, as matchesAt rejects it.
    return !isEmpty() && p.size > 0 && matchesAt(m_text, 0, p, Fold::None);
}

bool UString::startsWith(const UString& other) const
{
    return !other.isEmpty() && matchesAt(m_text, 0, widePattern(other.m_text), Fold::None);
}

bool UString::startsWithIgnoreCase(const char16_t* text) const
{
    const Pattern p = widePattern(text);
    return p.size > 0 && matchesAt(m_text, 0, p, Fold::Lower);
}

bool UString::startsWithIgnoreCase(const char* text) const
{
    const Pattern p = bytePattern(text);
    return p.size > 0 && matchesAt(m_text, 0, p, Fold::Lower);
}

bool UString::startsWithIgnoreCase(const UString& other) const
{
    return !isEmpty() && startsWithIgnoreCase(other.wideChars());
}

bool UString::endsWith(const UString& other) const
{
    // A suffix longer than the text makes the start position negative, which matchesAt answers
    // with false.
    return !other.isEmpty() &&
           matchesAt(m_text, length() - other.length(), widePattern(other.m_text), Fold::None);
}

bool UString::endsWith(const char* text) const
{
    // The suffix is converted by the UString constructor, while endsWithIgnoreCase reads its 8-bit
    // suffix byte for byte as Latin-1.
    return endsWith(UString(text));
}

bool UString::endsWithIgnoreCase(const char* text) const
{
    const Pattern p = bytePattern(text);
    return p.size > 0 && matchesAt(m_text, length() - p.size, p, Fold::Lower);
}

bool UString::endsWithIgnoreCase(const UString& other) const
{
    return !other.isEmpty() &&
           matchesAt(m_text, length() - other.length(), widePattern(other.m_text), Fold::Lower);
}

// --- Case --------------------------------------------------------------------------------------

UString& UString::toLowerCase()
{
    // The edit has to be announced before units are written directly through the reference. One
    // unit is replaced by exactly one unit, so the length and all positions stay the same.
    beginEdit();
    for (char16_t& c : m_text)
        c = foldWide(c, Fold::Lower);
    return *this;
}

UString& UString::toUpperCase()
{
    beginEdit();
    for (char16_t& c : m_text)
        c = foldWide(c, Fold::Upper);
    return *this;
}

UString& UString::titleCaseWords()
{
    beginEdit();
    for (std::size_t i = 0; i < m_text.size(); ++i) {
        // Only the start of the text and a plain space begin a word; a tab or a hyphen does not.
        // The other letters are left as they are, so "hELLO wORLD" becomes "HELLO WORLD".
        if (i == 0 || m_text[i - 1] == u' ')
            m_text[i] = foldWide(m_text[i], Fold::Upper);
    }
    return *this;
}

} // namespace pelrano
