#include "core/text/temp_strings.h"

#include <array>

namespace pelrano {

const UString emptyString;

namespace {

constexpr int kRingSize = 5;

struct TempRing {
    std::array<UString, kRingSize> slots;
    int index = 0;
};

thread_local TempRing t_ring;

} // namespace

const UString& concatTemp(const UString& a, const UString& b, const UString& separator)
{
    UString result(a);
    result += separator;
    result += b;
    t_ring.index = (t_ring.index + 1) % kRingSize;
    UString& slot = t_ring.slots[static_cast<std::size_t>(t_ring.index)];
    slot = result;
    return slot;
}

const UString& concatTemp(const char* a, const char* b)
{
    return concatTemp(UString(a), UString(b), emptyString);
}

const UString& concatTemp(const UString& a, const char* b)
{
    return concatTemp(a, UString(b), emptyString);
}

const UString& concatTemp(const UString& a, const UString& b)
{
    return concatTemp(a, b, emptyString);
}

} // namespace pelrano
