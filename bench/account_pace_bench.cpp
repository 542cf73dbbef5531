// The paces of printer-authorisation checks under the heaviest floods the server can produce, for
// an hour each on a stepped clock: every conversation it serves at once (ServerLimits::
// kMostConnections) guessing again as soon as its answer goes, no sooner than 3 s after its
// request.
//
// 1. The account pace alone, each guess a user-list check of a new name (five wrong guesses each,
//    the most a name lets run at once) from 256 addresses, so that the debts of the sketch rise as
//    fast as they can: every ten minutes the share of fresh addresses that count as failed (the
//    failed filter's false positives) and of never-guessed names refused a right password from a
//    fresh address (the sketch's), with the memory of both.
// 2. The whole gate at one account (anna), for a user-list check (no service bound: the highest
//    rate) and a system-account check (the server's bound of checks), each guess from a new
//    address of one IPv6 /64, and each from a fresh IPv4 address: the failures that reached the
//    account in the hour, and the share of the owner's right passwords accepted, sent every 10 s
//    from the device that printed before and every 10 s from a new device.
// Run by hand:
//   build/default/bench/account_pace_bench
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "settings/accounts/account_pace.h"
#include "settings/accounts/check_gate.h"
#include "settings/accounts/debt_sketch.h"
#include "settings/accounts/failed_filter.h"
#include "settings/admin/server_limits.h"

namespace {

using namespace pelrano;
using namespace std::chrono_literals;

constexpr int kGuessesPerSecond = ServerLimits::kMostConnections / 3;

void sketchAndFilter()
{
    std::chrono::steady_clock::time_point now{};
    AccountPace pace([&now] { return now; });
    const int addresses = ServerLimits::kMostConnections / 16;
    const int guessesPerName = static_cast<int>(AccountPace::kBurst);
    std::int64_t refusal = 0;
    std::int64_t ran = 0;
    std::int64_t probe = 0;
    std::printf("1. %d guesses a second from %d addresses; sketch %zu KiB, filter %zu KiB\n",
                kGuessesPerSecond, addresses, DebtSketch::kRows * DebtSketch::kColumns * 4 / 1024,
                2 * FailedFilter::kBits / 8 / 1024);
    for (int second = 1; second <= 3600; ++second) {
        for (int i = 0; i < kGuessesPerSecond; ++i, ++refusal) {
            const std::string name = "n" + std::to_string(refusal / guessesPerName);
            const std::string source = "198.51." + std::to_string(refusal % addresses);
            if (pace.take(name, source)) {
                pace.failed(name, source);
                ++ran;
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
            "   after %4d s: %lld guesses (%lld checks ran); fresh addresses counted as failed %.4f %%, "
            "never-guessed names refused %.4f %%\n",
            second, static_cast<long long>(refusal), static_cast<long long>(ran), 100.0 * counted / fresh,
            100.0 * refused / fresh);
    }
}

struct FloodResult {
    long failures = 0;
    int knownAsked = 0;
    int knownIn = 0;
    int newAsked = 0;
    int newIn = 0;
};

// One hour of guesses at anna from `source(guess)`, 100 ms a step; the checks that start end
// within their step (a wrong password), the owner's are right.
FloodResult floodOneAccount(bool service, std::string (*source)(long guess))
{
    std::chrono::steady_clock::time_point now{};
    CheckGate gate([&now] { return now; });
    gate.setLimits(3, 3, 4);
    FloodResult result;
    CheckGate::Ticket next = 0;
    std::vector<CheckGate::Ticket> owners;
    const auto runDue = [&] {
        const CheckGate::Turns turns = gate.due();
        for (const CheckGate::Ticket ticket : turns.start) {
            bool owner = false;
            for (const CheckGate::Ticket o : owners)
                owner = owner || o == ticket;
            if (!owner) {
                gate.ended(ticket, CheckGate::Outcome::refused);
                ++result.failures;
            } else {
                gate.ended(ticket, CheckGate::Outcome::accepted);
                std::erase(owners, ticket);
                // Tickets of the known device are even, of new devices odd.
                (ticket % 2 == 0 ? result.knownIn : result.newIn) += 1;
            }
        }
    };
    const auto ownerCheck = [&](bool known, int turn) {
        CheckGate::Ticket ticket = ++next;
        if ((ticket % 2 == 0) != known)
            ticket = ++next;
        CheckGate::Check check{"anna", known ? "203.0.113.1" : "203.0.113." + std::to_string(2 + turn % 250),
                               known ? "owner-run" : "run" + std::to_string(turn), service};
        if (gate.offer(ticket, check) == CheckGate::Refusal::none)
            owners.push_back(ticket);
        (known ? result.knownAsked : result.newAsked) += 1;
    };
    ownerCheck(true, 0);
    runDue();
    result = FloodResult{};
    long guess = 0;
    for (int step = 0; step < 36000; ++step) {
        for (int i = 0; i < kGuessesPerSecond / 10; ++i, ++guess)
            static_cast<void>(gate.offer(++next, CheckGate::Check{"anna", source(guess), "", service}));
        runDue();
        if (step % 100 == 50) {
            ownerCheck(true, step / 100);
            ownerCheck(false, step / 100);
        }
        runDue();
        now += 100ms;
    }
    for (int i = 0; i < 300; ++i) {
        now += 100ms;
        runDue();
    }
    return result;
}

std::string oneNetwork(long guess)
{
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "2001:db8:bad:1:%lx:%lx::1", guess / 65536 % 65536,
                  guess % 65536);
    return text.data();
}

std::string freshIPv4(long guess)
{
    return "10." + std::to_string(guess / 65536 % 256) + "." + std::to_string(guess / 256 % 256) + "." +
           std::to_string(guess % 256);
}

} // namespace

int main()
{
    const auto started = std::chrono::steady_clock::now();
    sketchAndFilter();
    std::printf(
        "2. %d guesses a second at one account for an hour (bound: %.0f failures an hour, and %.0f from "
        "each known device)\n",
        kGuessesPerSecond, AccountPace::kBurst + AccountPace::kPerHour,
        KnownDevices::kFailureBurst + KnownDevices::kFailuresPerHour);
    for (const bool service : {false, true}) {
        for (const bool network : {true, false}) {
            const FloodResult r = floodOneAccount(service, network ? oneNetwork : freshIPv4);
            std::printf("   %-15s from %-22s: %4ld failures reached the account; owner's device %d of %d in, "
                        "a new device %d of %d in\n",
                        service ? "system account" : "user list",
                        network ? "one /64" : "a fresh IPv4 each time", r.failures, r.knownIn, r.knownAsked,
                        r.newIn, r.newAsked);
        }
    }
    std::printf("%.1f s of work\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}
