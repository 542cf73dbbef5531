#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "settings/accounts/debt_sketch.h"
#include "settings/accounts/failed_filter.h"
#include "settings/accounts/source_group.h"

namespace pelrano {

// The pace of failed printer-authorisation checks per account, across every source (app
// addresses, relay invitations) and every kind of check, whoever the service runs as: a token
// bucket per account that holds at most kBurst checks and refills at kPerHour. A check takes a
// token before it runs and gives it back when the password was right, so only failures cost:
// at most kBurst + kPerHour wrong passwords an hour reach one account, from any number of
// sources.
//
// What the accounts owe is kept in a DebtSketch, which every name maps into: however many names
// fail, no account's debt is forgotten or cut, and an account that owes nothing is refused only
// when every one of its cells is shared with names that owe nearly a whole bucket (at the highest
// rate of failures the server can produce, a chance well below one in ten thousand). No name is
// ever refused for want of room.
//
// So that another source's failures do not lock the account's owner out, the last kReserve
// tokens are kept for sources that have not failed at that account of late: a source whose wrong
// password reached the account is passed on only while more are left. Failures are remembered
// under the source's failure key (checkFailureKey): an IPv6 address outside the server's own
// networks by its /64, so that an attacker that moves within its network stays failed; an address
// of the server's own LAN (or a link-local one) and an IPv4 address by itself, so that one
// device's failures, an attacker's or its owner's typing mistakes, are not its neighbours'. The
// server's own networks come from the `LinkNetworks` given, read again every kLinkRefresh. The
// failed (account, key) pairs and the failed keys are kept in one FailedFilter, so any number of
// them is remembered (see there for how long). The filter may take a fresh source for a failed
// one (about 0.4 % of them at most), never the other way. A right password makes its source (the
// address itself, not its network) fresh again at that account (the last kClearedPerAccount such
// sources are kept, while the account is in the table below). A check refused unrun (by this pace
// or another bound) marks nothing: it tells nothing of the password.
//
// Fresh sources themselves take from the reserve at most once per kReserveSpacing at an account: a
// fresh source that would take a reserve token sooner after another one did is refused unrun. The
// reserve refills at kPerHour, slowly, while a flood's first wave comes from addresses that have
// all never failed: without the spacing that wave alone would empty the reserve within a second.
// With it, a flood spends one reserve token per kReserveSpacing, and each wrong one burns its
// failure key there for the filter's memory: a flood from one IPv6 network outside spends one
// token in all, one from N IPv4 addresses (or N addresses of the server's LAN) N tokens over N
// spacings at least. A reserve token that comes back (a
// right password, or a check that did not run) gives its spacing back too. What the spacing
// cannot do: an attacker with an endless supply of new groups, spending one on the reserve every
// kReserveSpacing, keeps the reserve empty, since nothing tells such a key from the owner's;
// the devices that passed before (KnownDevices) get in all the same (see accepted), and the bound on
// the account's failures holds.
//
// A device of the server's LAN may take a new address of its /64 for every guess, each of them
// fresh: once kFreshFailuresPerNetwork fresh addresses of one LAN /64 have failed at an account
// of late, every address of that /64 counts as failed there (but those a right password cleared
// since), so a rotating device spends the account's open tokens, not the reserve its neighbours
// of other networks (a device's IPv4 address among them) and the account's new devices need.
//
// The reserve's spacing and the cleared sources are kept per account in a table of at most
// kMaxAccounts. An entry goes once its spacing has passed and, when it holds cleared sources,
// once twice kFailureMemory has passed since it last changed (the filter has forgotten the
// failures by then). While the table is full of entries that may not go, a new account's spacing
// and cleared sources are not kept: its reserve is not spaced and its sources are not cleared,
// while its bound holds as ever. A full table is searched at most once until one of its entries
// may go.
//
// Memory: the sketch (2 MiB), the filter (1 MiB), the table, and one count per account with
// checks under way (as many as the server runs at once at most).
//
// Main thread (one thread at a time); the clock is the caller's, so tests step it.
class AccountPace {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr double kBurst = 5;
    static constexpr double kPerHour = 80;
    static constexpr double kReserve = 2;
    static constexpr std::chrono::seconds kReserveSpacing{3};
    static constexpr std::chrono::hours kFailureMemory{1};
    static constexpr std::size_t kMaxAccounts = 1024;
    static constexpr std::size_t kClearedPerAccount = 8;
    static constexpr std::chrono::seconds kLinkRefresh{30};
    static constexpr std::size_t kFreshFailuresPerNetwork = 3;

    // An empty clock reads the monotonic clock; empty networks are the machine's own
    // (machineLinkNetworks).
    explicit AccountPace(Clock clock = {}, LinkNetworks linkNetworks = {});

    // Whether a check of `account` from `source` may run now; takes a token when it may.
    bool take(const std::string& account, const std::string& source);
    // Whether `take` would let the check run now if no other check of the account were under
    // way (takes nothing): a check that would be refused even then need not wait its turn.
    bool mayTake(const std::string& account, const std::string& source);
    // The check of `account` from `source` that `take` let run did not run after all: its token
    // goes back.
    void untake(const std::string& account, const std::string& source);
    // The check that `take` let run accepted: its token goes back and the source counts as
    // fresh again at the account. A check of a device that passed there before runs without
    // `take`, whatever the others owe (its allowance is KnownDevices'): it ends with `taken`
    // false, here and in `failed`.
    void accepted(const std::string& account, const std::string& source, bool taken = true);
    // The check that `take` let run refused (a wrong password): the account owes its token, and
    // the source's failure key has failed there and at the server's bound of checks
    // (failedAnywhere).
    void failed(const std::string& account, const std::string& source, bool taken = true);
    // Whether a wrong password from the source's failure key reached any account of late.
    bool failedAnywhere(const std::string& source);

    // The name an account is paced under: the user name without surrounding blanks, in lower
    // case (directories and some account services match names so; counting "Anna" and "anna"
    // as one can only make the bound tighter).
    static std::string accountKey(const std::string& userName);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Account {
        // When the entry last changed.
        TimePoint touched;
        // Sources that were accepted here since they last failed.
        std::vector<std::string> cleared;
        // When a fresh source last took a reserve token here, and which; the time before goes
        // back in place when that token comes back.
        std::optional<TimePoint> reserveTaken;
        std::optional<TimePoint> reserveTakenBefore;
        std::string reserveTakenBy;
    };
    TimePoint now() const;
    // The tokens left in the account's bucket: the sketch's debt and the checks under way.
    double tokens(const std::string& account, TimePoint at) const;
    static bool forgettable(const Account& account, TimePoint at);
    // When the account may be forgotten at the earliest.
    static TimePoint forgettableAt(const Account& account);
    // The account's entry; when missing, made if `make` and there is room, else null.
    Account* entry(const std::string& account, TimePoint at, bool make);
    // Gives the spacing back when the token that comes back was `source`'s reserve token.
    static void returnReserve(Account& account, const std::string& source);
    // Ends a check that `take` let run: its token is no longer under way.
    void endCheck(const std::string& account);
    bool failedOfLate(const std::string& accountName, const std::string& source, TimePoint at);
    // Counts a failure of a source that was fresh at the account under its LAN /64; the network
    // counts as failed there at the kFreshFailuresPerNetwork-th.
    void countFreshFailure(const std::string& account, const std::string& source, TimePoint at);
    std::uint64_t hashOf(const std::string& key) const;
    // The key the source's failures are remembered under, with the server's networks as of `at`.
    std::string failureKey(const std::string& source, TimePoint at);

    Clock m_clock;
    LinkNetworks m_linkNetworks;
    std::vector<LinkNetwork> m_onLink;
    std::optional<TimePoint> m_onLinkRead;
    std::uint64_t m_salt;
    DebtSketch m_debts;
    FailedFilter m_failed;
    // Checks that `take` let run and that have not ended, per account.
    std::unordered_map<std::string, std::int32_t> m_underWay;
    std::unordered_map<std::string, Account> m_accounts;
    // While the table is full: no entry may be forgotten before this time.
    TimePoint m_fullUntil{};
    bool m_full = false;
};

} // namespace pelrano
