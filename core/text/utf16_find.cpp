/*
 * Scans UTF-16 text in blocks of eight units with SSE2 and finishes the remaining units one by
 * one. Each function compares a whole block at once, turns the result into a byte mask and derives
 * the position from its lowest set bit. Without SSE2 the closing loop does all the work with the
 * same results.
 */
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
    // A matching unit sets two mask bits, hence the division: a match in unit 3 sets bits 6 and 7,
    // and 6 / 2 gives 3. The mask must not be 0, for which the builtin is undefined.
    return static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
}
#endif

} // namespace

const char16_t* findUnit(const char16_t* text, std::size_t count, char16_t c)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    // A block is loaded only when all eight units lie inside the range, so nothing past count is
    // read. With 20 units the blocks start at 0 and 8, and the tail covers 16 to 19.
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
        // Both comparisons are merged before the position is taken, so the earlier unit wins
        // whichever of the two it equals.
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

std::size_t unitsBeforeZero(const char16_t* text, std::size_t count, bool& aboveLatin1)
{
    std::size_t i = 0;
    bool above = false;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (; i + 8 <= count; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const int zeroMask = _mm_movemask_epi8(_mm_cmpeq_epi16(units, zero));
        // Bytes of the units whose high byte is not 0.
        const int highMask =
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, highByte), zero)) ^ 0xFFFF;
        if (zeroMask != 0) {
            const std::size_t at = firstMarked(zeroMask);
            // Keeps only the units in front of the zero: for at = 3 the mask is 0x3F, the six bits
            // of units 0 to 2. Units behind the zero in the same block therefore do not affect
            // aboveLatin1.
            const int before = static_cast<int>((1U << (2 * at)) - 1U);
            aboveLatin1 = above || (highMask & before) != 0;
            return i + at;
        }
        above = above || highMask != 0;
    }
#endif
    for (; i < count && text[i] != 0; ++i)
        above = above || text[i] > 0xFF;
    aboveLatin1 = above;
    return i;
}

} // namespace pelrano
