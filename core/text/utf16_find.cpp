#include "core/text/utf16_find.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelrano {

namespace {

#if defined(__SSE2__)
// Index of the first marked unit of a block, from the byte mask of a 16-bit compare.
std::size_t firstMarked(int mask)
{
    return static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
}
#endif

} // namespace

const char16_t* findUnit(const char16_t* text, std::size_t count, char16_t c)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    for (; i + 8 <= count; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted));
        if (mask != 0)
            return text + i + firstMarked(mask);
    }
#endif
    for (; i < count; ++i) {
        if (text[i] == c)
            return text + i;
    }
    return nullptr;
}

const char16_t* findEitherUnit(const char16_t* text, std::size_t count, char16_t a, char16_t b)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(static_cast<short>(a));
    const __m128i second = _mm_set1_epi16(static_cast<short>(b));
    for (; i + 8 <= count; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, first), _mm_cmpeq_epi16(units, second)));
        if (mask != 0)
            return text + i + firstMarked(mask);
    }
#endif
    for (; i < count; ++i) {
        if (text[i] == a || text[i] == b)
            return text + i;
    }
    return nullptr;
}

} // namespace pelrano
