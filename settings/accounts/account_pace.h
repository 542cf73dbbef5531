#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelrano {

// The pace of failed printer-authorisation checks per account, across every source (app
// addresses, relay invitations) and every kind of check, whoever the service runs as: a token
// bucket per account that holds at most kBurst checks and refills at kPerHour. A check takes a
// token before it runs and gives it back when the password was right, so only failures cost:
// at most kBurst + kPerHour wrong passwords an hour reach one account, from any number of
// sources.
//
// So that another source's failures do not lock the account's owner out, the last kReserve
// tokens are kept for sources that have not failed at that account of late: a source that was
// refused there (a wrong password, or a check refused unrun) is passed on only while more are
// left. The failed sources of every account are kept in one filter of a fixed size
// (kFilterBits, two generations of kFailureMemory each), so any number of them is remembered:
// each for at least kFailureMemory after its last refusal and at most twice that. The filter
// may take a fresh source for a failed one (rarely while it holds fewer than about a tenth of
// its bits' worth), never the other way. A right password makes its source fresh again at that
// account (the last kClearedPerAccount such sources are kept).
//
// Fresh sources themselves take from the reserve at most once per kReserveSpacing at an account: a
// fresh source that would take a reserve token sooner after another one did is refused unrun, and
// so counts as failed there. The reserve refills at kPerHour, slowly, while a flood's first wave
// comes from addresses that have all never failed: without the spacing that wave alone would empty
// the reserve within a second and keep the owner out until a token refills. With it, a wave from
// any number of new addresses spends one reserve token and burns every other address it used, and a
// right password from a fresh source gets in kReserveSpacing after the wave at the latest, and at
// once from then on while the guessing sources stay failed (an owner whose check fell within the
// wave's spacing was refused with the wave and has failed there, as after a wrong password). A
// reserve token that comes back (a right password, or a check that did not run) gives its spacing
// back too. What the spacing cannot do: an attacker with an endless supply of new addresses,
// spending one on the reserve every kReserveSpacing, keeps the reserve empty, since nothing tells
// such an address from the owner's; the bound on the account's failures holds all the same.
//
// Accounts are named by the caller (see accountKey). At most kMaxAccounts are tracked. An account
// is forgotten only when its bucket is full again and its last refusal is older than
// kFailureMemory: one that owes tokens or remembers failed sources is kept. When a new name
// finds the table full of such accounts, its checks are refused unrun (take answers false)
// until one may go; nothing is forgotten to make room. Every step costs time linear in
// kMaxAccounts at worst, and a full table is searched at most once until one of its accounts
// may go.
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
    static constexpr std::size_t kFilterBits = std::size_t{1} << 21;
    static constexpr std::size_t kClearedPerAccount = 8;

    // An empty clock reads the monotonic clock.
    explicit AccountPace(Clock clock = {});

    // Whether a check of `account` from `source` may run now; takes a token when it may.
    bool take(const std::string& account, const std::string& source);
    // The check of `account` from `source` that `take` let run did not run after all: its token
    // goes back.
    void untake(const std::string& account, const std::string& source);
    // The check that `take` let run accepted: its token goes back and the source counts as
    // fresh again at the account.
    void accepted(const std::string& account, const std::string& source);
    // The source was refused at the account (a wrong password, or no check run): it keeps out of
    // the reserve for a while, there and at the server's bound of checks (failedAnywhere).
    void refused(const std::string& account, const std::string& source);
    // The source was refused before any account was tried (the server's bound of checks): it
    // keeps out of that bound's reserve for a while, not out of any account's.
    void refusedAtServer(const std::string& source);
    // Whether the source was refused at any account, or at the server, of late.
    bool failedAnywhere(const std::string& source);

    // The name an account is paced under: the user name without surrounding blanks, in lower
    // case (directories and some account services match names so; counting "Anna" and "anna"
    // as one can only make the bound tighter).
    static std::string accountKey(const std::string& userName);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Account {
        double tokens = kBurst;
        TimePoint filled;
        // The last refusal here; none while `refusedOnce` is false.
        TimePoint lastRefused;
        bool refusedOnce = false;
        // Sources that were accepted here since they last failed.
        std::vector<std::string> cleared;
        // When a fresh source last took a reserve token here, and which; the time before goes
        // back in place when that token comes back.
        std::optional<TimePoint> reserveTaken;
        std::optional<TimePoint> reserveTakenBefore;
        std::string reserveTakenBy;
    };
    // Two generations of a Bloom filter over salted hashes of the failed (account, source) pairs
    // and of the failed sources alone.
    struct FailedFilter {
        std::vector<std::uint64_t> current;
        std::vector<std::uint64_t> previous;
        TimePoint started;
        bool begun = false;
    };
    TimePoint now() const;
    double level(const Account& account, TimePoint at) const;
    bool forgettable(const Account& account, TimePoint at) const;
    // When the account may be forgotten at the earliest.
    TimePoint forgettableAt(const Account& account) const;
    // The account's entry, refilled to `at`; when missing, made (full) if `make` and there is
    // room, else null. Only a check's take makes one: a refusal of a source's pace, which tries
    // no account, must not fill the table.
    Account* entry(const std::string& account, TimePoint at, bool make);
    // Gives the spacing back when the token that comes back was `source`'s reserve token.
    static void returnReserve(Account& account, const std::string& source);
    bool failedOfLate(const Account& account, const std::string& accountName, const std::string& source,
                      TimePoint at);
    // The filter's generation for `at` (a new one every kFailureMemory).
    void age(TimePoint at);
    void markFailed(const std::string& key, TimePoint at);
    bool markedFailed(const std::string& key, TimePoint at);
    std::uint64_t hashOf(const std::string& key) const;

    Clock m_clock;
    std::unordered_map<std::string, Account> m_accounts;
    // While the table is full: no account may be forgotten before this time.
    TimePoint m_fullUntil{};
    bool m_full = false;
    FailedFilter m_failed;
    std::uint64_t m_salt;
};

} // namespace pelrano
