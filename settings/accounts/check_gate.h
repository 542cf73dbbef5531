#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "settings/accounts/account_pace.h"
#include "settings/accounts/check_queue.h"
#include "settings/accounts/check_rate.h"
#include "settings/accounts/known_devices.h"
#include "settings/accounts/service_bound.h"

namespace pelrano {

// What a printer-authorisation check from an app or a relay passes before it runs, and what its
// outcome leaves behind: its turn in the CheckQueue, which it leaves once its source's pace
// (CheckRate) and, for a check that reaches an account service, the whole server's bound
// (ServiceBound, of which one network runs all places but one at most) let it start; then the account's pace
// of failures (AccountPace), from which a device that passed there before (KnownDevices) is
// exempt. The account's pace is asked when the check starts, so checks that wait hold none of it
// (an app that prints many documents under one account at once has them checked in turn); one
// that the pace would refuse even with nothing under way is refused at once rather than wait. A check the
// gate does not let run is refused unrun: it owes nothing and marks nobody as failed, and the caller answers
// it as busy, never as a wrong password.
//
// Each check is named by a ticket of the caller's, unique while the check is offered, waiting or
// running. Main thread (one thread at a time); the clock is the caller's, so tests step it.
class CheckGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Ticket = CheckQueue::Ticket;
    // While checks wait, how often `due` may have a turn to give as the paces refill.
    static constexpr std::chrono::milliseconds kWakeStep{100};

    struct Check {
        // AccountPace::accountKey of the user name.
        std::string account;
        // The app's address, or the relay invitation its jobs came through.
        std::string source;
        // The "id" the request carried.
        std::string runId;
        // Whether the check reaches an account service (system accounts, LDAP).
        bool service = false;
    };
    enum class Refusal {
        none,    // the check waits for its turn (see due)
        account, // the account's pace has nothing left for this source
        waiting, // no place in the queue
    };
    enum class Outcome { accepted, refused, notRun };
    struct Turns {
        // Checks whose turn has come: they hold their places until `ended`.
        std::vector<Ticket> start;
        // Checks refused unrun since the last call, and why: pushed out of the queue or waited
        // too long (waiting), or refused by the account's pace when their turn came (account).
        std::vector<std::pair<Ticket, Refusal>> busy;
    };

    // An empty clock reads the monotonic clock; empty networks are the machine's own (see
    // AccountPace).
    explicit CheckGate(Clock clock = {}, LinkNetworks linkNetworks = {});

    // The administrator's limits: a source's checks a second (as many at once), the checks a
    // second and at once that reach an account service.
    void setLimits(double sourcePerSecond, std::int32_t servicePerSecond, std::int32_t serviceAtOnce);
    // Puts the check in line, or refuses it unrun.
    Refusal offer(Ticket ticket, const Check& check);
    // The checks whose turn has come now, and those refused meanwhile.
    Turns due();
    // A check that `due` started has ended.
    void ended(Ticket ticket, Outcome outcome);
    // How long until `due` may have more to give; none while nothing waits.
    std::optional<std::chrono::milliseconds> nextWake() const;
    std::size_t waiting() const { return m_queue.size(); }

private:
    struct Held {
        Check check;
        // checkSourceGroup of the check's source.
        std::string network;
        bool known = false;
        bool started = false;
    };
    std::chrono::steady_clock::time_point now() const;
    // The network whose share of the server's bound the check runs in: its own, none for a
    // device that passed at the account.
    static const std::string& boundNetwork(const Held& held);
    // A check that leaves the line unrun.
    void release(Ticket ticket, Refusal why, Turns* turns);

    Clock m_clock;
    CheckRate m_rate;
    AccountPace m_pace;
    ServiceBound m_bound;
    KnownDevices m_devices;
    CheckQueue m_queue;
    std::unordered_map<Ticket, Held> m_held;
    std::vector<std::pair<Ticket, Refusal>> m_busy;
};

} // namespace pelrano
