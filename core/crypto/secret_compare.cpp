#include "core/crypto/secret_compare.h"

#include <openssl/crypto.h>

#include <atomic>

#include "core/text/ustring.h"

namespace pelrano {

namespace {
std::atomic<std::int64_t> g_secretComparisons{0};
} // namespace

bool sameSecretText(const UString& a, const UString& b)
{
    g_secretComparisons.fetch_add(1, std::memory_order_relaxed);
    const std::u16string& left = a.text();
    const std::u16string& right = b.text();
    // Compared over the second text's length either way, so the time tells nothing of the
    // first text's content.
    const bool sameLength = left.size() == right.size();
    const std::u16string& against = sameLength ? left : right;
    const int difference = CRYPTO_memcmp(against.data(), right.data(), right.size() * sizeof(char16_t));
    return sameLength && difference == 0;
}

std::int64_t secretComparisonCount()
{
    return g_secretComparisons.load(std::memory_order_relaxed);
}

} // namespace pelrano
