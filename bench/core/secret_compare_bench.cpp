// Compares a 64 Ki-character secret with texts of its length that differ from it at its first,
// middle or last character: the times must be alike, since a compare that stops at the first
// difference tells a peer, by how long a refusal takes, how much of a guess was right.
#include <benchmark/benchmark.h>

#include <string>

#include "core/crypto/secret_compare.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

constexpr std::size_t kSecretLength = 64 * 1024;

void BM_SecretCompareDifferingAt(benchmark::State& state)
{
    const std::u16string secret(kSecretLength, u's');
    std::u16string guess = secret;
    const std::size_t at = static_cast<std::size_t>(state.range(0)) * (kSecretLength - 1) / 2;
    guess[at] = u'g';
    const UString left(secret);
    const UString right(guess);
    for (auto _ : state)
        benchmark::DoNotOptimize(sameSecretText(left, right));
    state.counters["differs_at"] = static_cast<double>(at);
}
// 0: the first character, 1: the middle one, 2: the last one.
BENCHMARK(BM_SecretCompareDifferingAt)->Arg(0)->Arg(1)->Arg(2);

} // namespace
} // namespace pelrano
