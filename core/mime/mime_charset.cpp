/*
 * Turns charset names into code page numbers, and re-reads or cleans text. A name is normalised,
 * looked up in the alias table, then tried as a prefix with a number, and the result counts only
 * if a converter exists for it. Callers that need an answer in any case get one byte per character
 * as the fallback. The only shared state that changes is the converter cache, guarded by its own
 * mutex.
 */
#include "core/mime/mime_charset.h"

#include <iconv.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/text/code_page.h"

namespace pelrano {
namespace {

struct CharsetAlias {
    const char* name;
    std::int32_t codePage;
};

// Names whose code page is not their own number. Lower case; matched after normalising.
constexpr CharsetAlias kCharsetAliases[] = {
    {"us-ascii", kCodePageBytes},
    {"ascii", kCodePageBytes},
    {"iso-8859-1", kCodePageBytes},
    {"iso8859-1", kCodePageBytes},
    {"iso_8859-1", kCodePageBytes},
    {"latin1", kCodePageBytes},
    {"utf-8", kCodePageUTF8},
    {"utf8", kCodePageUTF8},
    {"utf-16le", kCodePageUTF16LE},
    {"utf-16be", kCodePageUTF16BE},
    {"utf-16", kCodePageUTF16BE},
    {"utf-7", 65000},
    {"koi8-r", 20866},
    {"koi8-u", 21866},
    {"shift_jis", 932},
    {"shift-jis", 932},
    {"sjis", 932},
    {"x-sjis", 932},
    {"windows-31j", 932},
    {"ms_kanji", 932},
    {"euc-jp", 51932},
    {"iso-2022-jp", 50220},
    {"gb2312", 936},
    {"gbk", 936},
    {"x-gbk", 936},
    {"gb18030", 54936},
    {"big5", 950},
    {"euc-kr", 51949},
    {"ks_c_5601-1987", 949},
    {"tis-620", 874},
    {"macintosh", 10000},
    {"x-mac-cyrillic", 10007},
};

// A character above 0x7E makes the whole name empty, which lookupCharset treats as unknown. Blanks
// and quotes are dropped wherever they stand, not just at the ends.
std::string normalisedCharsetName(const UString& name)
{
    std::string out;
    for (char16_t c : name.text()) {
        if (c > 0x7E)
            return {};
        if (c == ' ' || c == '\t' || c == '"' || c == '\'')
            continue;
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

// The number after a prefix, 0 when the rest is not all digits.
std::int32_t numberAfter(const std::string& text, const char* prefix)
{
    const std::string head(prefix);
    // At least one and at most five digits may follow the prefix, so the value stays at or below
    // 99999 and cannot overflow.
    if (text.size() <= head.size() || text.compare(0, head.size(), head) != 0 ||
        text.size() > head.size() + 5)
        return 0;
    std::int32_t value = 0;
    for (std::size_t i = head.size(); i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Part 15 gives 28605. Part 1 is answered by the alias table before this runs, and parts above 16
// match no prefix of the second list, so they end at 0.
std::int32_t numberedCodePage(const std::string& name)
{
    for (const char* prefix : {"iso-8859-", "iso8859-", "iso_8859-"}) {
        const std::int32_t part = numberAfter(name, prefix);
        if (part >= 2 && part <= 16)
            return 28590 + part;
    }
    // For "cp-866" the prefix "cp" leaves "-866", which is not all digits, so the search goes on
    // until "cp-" yields 866.
    for (const char* prefix : {"windows-", "cp", "x-cp", "ibm", "cp-"}) {
        const std::int32_t number = numberAfter(name, prefix);
        if (number > 0)
            return number;
    }
    return 0;
}

// Whether the system's iconv converts the code page; asked once per code page.
bool hasConverter(std::int32_t codePage)
{
    if (codePage == kCodePageBytes || codePage == kCodePageUTF8 || codePage == kCodePageUTF16LE ||
        codePage == kCodePageUTF16BE)
        return true;
    // The lock is held across iconv_open, so two threads asking for the same new code page probe
    // it once. Failures are cached too.
    static std::mutex mutex;
    static std::unordered_map<std::int32_t, bool> known;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = known.find(codePage);
    if (found != known.end())
        return found->second;
    const std::string iconvName = iconvNameOfCodePage(codePage);
    bool usable = false;
    if (!iconvName.empty()) {
        iconv_t converter = iconv_open("UTF-16LE", iconvName.c_str());
        usable = converter != reinterpret_cast<iconv_t>(-1);
        if (usable)
            iconv_close(converter);
    }
    known.emplace(codePage, usable);
    return usable;
}

bool isInvisibleCharacter(char16_t c)
{
    return c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           c == 0x180E || (c >= 0x200B && c <= 0x200F) || c == 0x202F || (c >= 0x205F && c <= 0x2064) ||
           (c >= 0x206A && c <= 0x206F) || c == 0x3164 || c == 0xFEFF || c == 0xFFA0;
}

} // namespace

bool lookupCharset(std::int32_t& codePage, const UString& name)
{
    const std::string key = normalisedCharsetName(name);
    if (key.empty())
        return false;
    std::int32_t found = -1;
    for (const CharsetAlias& alias : kCharsetAliases) {
        if (key == alias.name) {
            found = alias.codePage;
            break;
        }
    }
    if (found < 0) {
        found = numberedCodePage(key);
        if (found == 0)
            return false;
    }
    // The output is written only after this check; codePageForCharset relies on that to keep its
    // preset value on failure.
    if (!hasConverter(found))
        return false;
    codePage = found;
    return true;
}

std::int32_t codePageForCharset(const UString& name)
{
    std::int32_t codePage = kCodePageBytes;
    lookupCharset(codePage, name);
    return codePage;
}

std::int32_t codePageForCharsetBytes(const UString& name, const char* bytes, std::int64_t length)
{
    const std::int32_t codePage = codePageForCharset(name);
    // Both "utf-16" and "utf-16be" give the big-endian page, so the name is compared again and
    // only the former looks at the mark. With a length below two the bytes are not read.
    if (codePage != kCodePageUTF16BE || length < 2 || normalisedCharsetName(name) != "utf-16")
        return codePage;
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    return first == 0xFF && second == 0xFE ? kCodePageUTF16LE : codePage;
}

const char* charsetNameForCodePage(std::int32_t codePage)
{
    return codePage == kCodePageUTF8 ? "UTF-8" : "us-ascii";
}

UString& decodeTextInCharset(UString& out, const UString& raw, const UString& charset)
{
    out = raw;
    // An unknown charset still causes a re-read, as one byte per character. The charset is read
    // after out is assigned, so it must not be the same object as out.
    if (!raw.isEmpty() && !charset.isEmpty())
        out.reinterpretAs(codePageForCharset(charset));
    return out;
}

bool removeInvisibleCharacters(UString& text)
{
    std::u16string kept;
    bool removed = false;
    for (char16_t c : text.text()) {
        // Every character in the list lies above 0xFF, so the first test spares Latin-1 text the
        // long comparison.
        if (c > 0xFF && isInvisibleCharacter(c)) {
            removed = true;
            continue;
        }
        kept += c;
    }
    if (!removed)
        return false;
    // The tag is saved before the buffer is replaced and set again afterwards.
    const std::int32_t tag = text.getCodePage();
    text.adoptBuffer(std::move(kept));
    text.setCodePage(tag);
    return true;
}

} // namespace pelrano
