#include "core/text/text_scan.h"

#include <cstring>
#include <string>

#include "core/text/byte_text.h"
#include "core/text/code_page.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

// Where a walk over the lines of a text stopped.
struct LineWalk {
    const char* start = nullptr; // start of the line reached
    int line = 1;                // its number
    int passed = 0;              // bytes passed from the text's start
};

// The walk of skipLines: it stops at line n, at the text's end, at the limit, or on the last
// line when no further line end follows.
LineWalk walkLines(const char* text, int n, int limit)
{
    LineWalk walk;
    walk.start = text;
    while (walk.line < n && *walk.start != 0 && (limit == -1 || walk.passed < limit)) {
        const char* next = nextLineStart(walk.start, limit == -1 ? -1 : limit - walk.passed);
        if (next == walk.start)
            break;
        walk.passed += static_cast<int>(next - walk.start);
        walk.start = next;
        ++walk.line;
    }
    return walk;
}

// Bytes of the text before the limit (-1: up to the NUL), reading no further than either.
std::size_t boundedLength(const char* text, int limit)
{
    return limit == -1 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(limit));
}

} // namespace

bool nextTextLine(const char* text, int& position, int limit)
{
    if (text == nullptr || limit == 0 || position < 0 || (limit >= 0 && position >= limit) ||
        text[position] == 0)
        return false;
    int length = 0;
    const int before = findLineEnd(text + position, &length, limit == -1 ? -1 : limit - position);
    position += before + length;
    return true;
}

const char* skipLines(const char* text, int n, int limit)
{
    if (text == nullptr)
        return nullptr;
    return walkLines(text, n, limit).start;
}

UString& copyLines(UString& out, const char* text, int first, int last, int limit)
{
    out.clear();
    if (text == nullptr || last < first)
        return out;
    const LineWalk from = walkLines(text, first, limit);
    if (from.line < first)
        return out;
    const LineWalk to = walkLines(text, last + 1, limit);
    const char* end = to.start;
    if (to.line == last + 1) {
        if (end > from.start && end[-1] == '\n')
            --end;
        if (end > from.start && end[-1] == '\r')
            --end;
    } else {
        // The last line asked for is the text's final one and has no terminator: it ends where
        // the text (or the limit) does, not at its own start.
        const int rest = limit == -1 ? -1 : limit - to.passed;
        int breakLength = 0;
        end = to.start + findLineEnd(to.start, &breakLength, rest);
    }
    if (end > from.start)
        out.assignBytes(from.start, end - from.start, kCodePageBytes);
    return out;
}

const char* skipOccurrences(const char* text, char c, int n)
{
    if (text == nullptr || n <= 0)
        return text;
    int found = 0;
    const char* p = text;
    for (; *p != 0; ++p) {
        if (*p == c && ++found == n)
            return p + 1;
    }
    return p;
}

int countFields(const char* text, char separator)
{
    if (isEmptyText(text))
        return 0;
    int n = 1;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == separator)
            ++n;
    }
    return n;
}

int countLines(const char* text)
{
    return countFields(text, '\r');
}

bool containsChar(const char* text, int code)
{
    if (text == nullptr)
        return false;
    for (const char* p = text; *p != 0; ++p) {
        if (static_cast<signed char>(*p) == code)
            return true;
    }
    return false;
}

bool isEmptyText(const char* text)
{
    return text == nullptr || *text == 0;
}

bool hasPrefix(const char* text, const char* prefix, int n)
{
    if (isEmptyText(text) || isEmptyText(prefix))
        return false;
    const std::size_t length = std::strlen(prefix);
    if (n != -1 && (n < 0 || length > static_cast<std::size_t>(n)))
        return false;
    return std::strncmp(text, prefix, length) == 0;
}

bool hasSuffix(const char* text, const char* suffix, int length)
{
    if (text == nullptr || isEmptyText(suffix) || length < -1)
        return false;
    const std::size_t size = boundedLength(text, length);
    const std::size_t suffixLength = std::strlen(suffix);
    return suffixLength <= size && std::memcmp(text + size - suffixLength, suffix, suffixLength) == 0;
}

int findLast(const char* text, const char* needle, int length)
{
    if (text == nullptr || isEmptyText(needle) || length < 0)
        return -1;
    int last = -1;
    int from = 0;
    for (;;) {
        const int hit = offset(text + from, needle, length - from, false);
        if (hit < 0)
            return last;
        last = from + hit;
        from = last + 1;
    }
}

int compareText(const char* a, const char* b, bool ignoreCase)
{
    const bool aEmpty = isEmptyText(a);
    const bool bEmpty = isEmptyText(b);
    if (aEmpty || bEmpty)
        return aEmpty == bEmpty ? 0 : (aEmpty ? -1 : 1);
    return UString(a).compare(UString(b), ignoreCase);
}

UString& hexText(UString& out, const void* bytes, std::int64_t count, char separator)
{
    out.clear();
    if (bytes == nullptr || count <= 0)
        return out;
    const auto* in = static_cast<const unsigned char*>(bytes);
    const auto n = static_cast<std::size_t>(count);
    std::string text;
    text.reserve(separator != 0 ? 3 * n : 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        if (separator != 0 && i > 0)
            text += separator;
        char pair[3];
        byteToHex(in[i], pair);
        text.append(pair, 2);
    }
    out.assignBytes(text.data(), static_cast<std::int64_t>(text.size()), kCodePageNoDetect);
    out.setCodePage(kCodePageBytes);
    return out;
}

} // namespace pelrano
