// The account pace under the heaviest flood the server can produce: every conversation it serves
// at once (ServerLimits::kMostConnections, from 256 addresses) refused again as soon as its answer
// goes, no sooner than 3 s after its request, for an hour on a stepped clock. Each refusal is a
// check of a user-list account: the attacker drains one new name after another (five wrong guesses
// each, the most a name lets run at once), so the debts of the sketch rise as fast as they can.
// Every ten minutes it prints the share of fresh addresses that count as failed (the failed
// filter's false positives) and the share of never-guessed names refused a right password from a
// fresh address (the sketch's), with the memory of both. Run by hand:
//   build/default/bench/account_pace_bench
#include <chrono>
#include <cstdio>
#include <string>

#include "settings/accounts/account_pace.h"
#include "settings/accounts/debt_sketch.h"
#include "settings/accounts/failed_filter.h"
#include "settings/admin/server_limits.h"

int main()
{
    using namespace pelrano;
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point now{};
    AccountPace pace([&now] { return now; });
    const int perSecond = ServerLimits::kMostConnections / 3;
    const int addresses = ServerLimits::kMostConnections / 16;
    const int guessesPerName = static_cast<int>(AccountPace::kBurst);
    std::int64_t refusal = 0;
    std::int64_t ran = 0;
    std::int64_t probe = 0;
    const auto started = std::chrono::steady_clock::now();
    std::printf("%d refusals a second from %d addresses; sketch %zu KiB, filter %zu KiB\n", perSecond,
                addresses, DebtSketch::kRows * DebtSketch::kColumns * 4 / 1024,
                2 * FailedFilter::kBits / 8 / 1024);
    for (int second = 1; second <= 3600; ++second) {
        for (int i = 0; i < perSecond; ++i, ++refusal) {
            const std::string name = "n" + std::to_string(refusal / guessesPerName);
            const std::string source = "198.51." + std::to_string(refusal % addresses);
            if (pace.take(name, source)) {
                pace.failed(name, source);
                ++ran;
            } else {
                pace.refused(name, source);
            }
        }
        now += 1s;
        if (second % 600 != 0)
            continue;
        const int fresh = 100000;
        int counted = 0;
        int refused = 0;
        for (int i = 0; i < fresh; ++i, ++probe) {
            const std::string source = "203.0." + std::to_string(probe);
            counted += pace.failedAnywhere(source) ? 1 : 0;
            const std::string owner = "owner" + std::to_string(probe);
            if (pace.take(owner, source))
                pace.accepted(owner, source);
            else
                ++refused;
        }
        std::printf(
            "after %4d s: %lld refusals (%lld checks ran); fresh addresses counted as failed %.4f %%, "
            "never-guessed names refused %.4f %%\n",
            second, static_cast<long long>(refusal), static_cast<long long>(ran), 100.0 * counted / fresh,
            100.0 * refused / fresh);
    }
    std::printf("%.1f s of work\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}
