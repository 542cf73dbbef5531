#include "framework/text/grapheme_clusters.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

namespace pelrano {

namespace {

// Units below this begin a cluster each (CR LF aside): no mark, joiner, jamo or emoji.
constexpr char16_t kFirstJoiningUnit = u'\u0300';

// The calling thread's character break iterator; null when ICU cannot make one.
icu::BreakIterator* characterBreaks()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    thread_local bool tried = false;
    if (!tried) {
        tried = true;
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            iterator.reset();
    }
    return iterator.get();
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// Every offset is a boundary but those between CR and LF (the simple text), or, without an
// iterator, those between the halves of a surrogate pair.
void unitBoundaries(std::u16string_view text, std::vector<std::size_t>& out, bool pairs)
{
    out.push_back(0);
    for (std::size_t at = 1; at < text.size(); ++at) {
        const char16_t before = text[at - 1];
        const char16_t unit = text[at];
        if (pairs ? isHighSurrogate(before) && isLowSurrogate(unit) : before == u'\r' && unit == u'\n')
            continue;
        out.push_back(at);
    }
    if (!text.empty())
        out.push_back(text.size());
}

} // namespace

void graphemeBoundaries(std::u16string_view text, std::vector<std::size_t>& out)
{
    out.clear();
    const bool simple =
        std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < kFirstJoiningUnit; });
    icu::BreakIterator* iterator = simple ? nullptr : characterBreaks();
    if (iterator == nullptr) {
        unitBoundaries(text, out, !simple);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText units = UTEXT_INITIALIZER;
    utext_openUChars(&units, text.data(), static_cast<std::int64_t>(text.size()), &status);
    iterator->setText(&units, status);
    if (U_FAILURE(status)) {
        utext_close(&units);
        unitBoundaries(text, out, true);
        return;
    }
    for (std::int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next())
        out.push_back(static_cast<std::size_t>(at));
    utext_close(&units);
}

} // namespace pelrano
