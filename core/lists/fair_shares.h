#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelrano {

// The holdings of one shared pool (conversation slots, waiting checks, invitations, bytes),
// counted per network and per address within its network, and the one rule by which a pool whose
// places can be given back makes room for a newcomer (yielding, then LeastMoving below): a
// network never holds more than its share, so its own newcomers take its places; in a full pool
// the network holding most yields; when the newcomer's own network holds most, the addresses
// within it are compared. A holder yields only while it holds strictly more than the newcomer
// would hold after taking, so nobody is left with less than the newcomer gets and two equal
// holders never push each other out in turn; of the places of the yielding holders the one
// that moved least goes. A pool whose holdings cannot be given back judges a newcomer by room.
//
// Networks and addresses are the caller's texts (an address's network is the caller's to
// compute); an address belongs to one network. Every operation costs O(log n) in the holders.
// Not thread-safe: one owner thread.
class FairShares {
public:
    // Adds `amount` (> 0) to what the address holds.
    void add(const std::string& network, const std::string& address, std::int64_t amount);
    // Takes `amount` back from the address (never below 0; a holder of 0 is forgotten).
    void remove(const std::string& network, const std::string& address, std::int64_t amount);

    std::int64_t total() const { return m_total; }
    std::int64_t heldByNetwork(const std::string& network) const;
    std::int64_t heldByAddress(const std::string& network, const std::string& address) const;
    // Networks holding something.
    std::size_t networks() const { return m_networks.size(); }
    // Addresses of the network holding something.
    std::size_t addresses(const std::string& network) const;

    // The rule of a pool whose places can be given back (conversation slots, waiting checks,
    // invitations): whose places a newcomer (`network`, `address`) that would take `amount` may
    // take. Its own network's, once that would hold more than `networkShare` after taking, so
    // that a network never holds more than its share and the others always have room. Else, when
    // the pool is `full`: every network tied at the heaviest while that holds strictly more than
    // the newcomer's would after taking (two equal holders never push each other out); when the
    // newcomer's own network is itself the heaviest, the addresses within it that hold strictly
    // more than the newcomer's would after taking. Nobody otherwise. Which place of those goes is
    // the caller's to choose with LeastMoving. In a pool whose places do not move (`placesMove`
    // false: waiting checks) nothing tells equal holders apart, so within the newcomer's network
    // at its share too only the addresses holding more than the newcomer's would after taking
    // yield. O(k log n) in the k networks named.
    struct Yielding {
        std::vector<std::string> networks;
        // Only the addresses that hold more than this yield.
        std::int64_t addressAbove = 0;
    };
    Yielding yielding(const std::string& network, const std::string& address, std::int64_t amount,
                      std::int64_t networkShare, bool full, bool placesMove = true) const;

    // The bounds of a pool whose holdings cannot be given back (acknowledged documents), so that
    // a newcomer's amount is judged before it is taken.
    struct Bounds {
        // What one address, and one network, may hold; what the pool holds in all.
        std::int64_t perAddress = 0;
        std::int64_t perNetwork = 0;
        std::int64_t pool = 0;
        // What an address that holds nothing may take past its network's share, so that a
        // network whose holders took its share still admits a device new to it (0: none).
        std::int64_t freshPastNetwork = 0;
    };
    enum class Room : std::uint8_t { admitted, addressFull, networkFull, poolFull };

    // Whether the address may take `amount` more: `extra` is what it holds elsewhere that counts
    // in its own share and its network's, `used` what the pool holds now by every count. An
    // address that holds nothing is never refused by its own share, so that one amount larger
    // than a share still fits an idle pool; a holder (or an address of a holding network) leaves
    // the last per-address share of the pool to the addresses of networks that hold nothing.
    Room room(const std::string& network, const std::string& address, std::int64_t amount, std::int64_t extra,
              std::int64_t used, const Bounds& bounds) const;
    // The same for an amount that grows in steps, judged each step by the standing the address
    // had when its first step began: `fresh` when it held nothing then, so that it keeps the
    // newcomer's room past its network's share and into the last share of the pool while what it
    // took meanwhile counts in every total. Its own share is then the caller's to judge.
    Room room(const std::string& network, const std::string& address, std::int64_t amount, std::int64_t extra,
              std::int64_t used, const Bounds& bounds, bool fresh) const;

private:
    struct Network {
        std::int64_t total = 0;
        std::unordered_map<std::string, std::int64_t> byAddress;
        // (held, address), heaviest last.
        std::set<std::pair<std::int64_t, std::string>> order;
    };

    std::int64_t m_total = 0;
    std::unordered_map<std::string, Network> m_networks;
    // (held, network), heaviest last.
    std::set<std::pair<std::int64_t, std::string>> m_order;
};

// Picks, of the places a caller offers one by one (those of the networks FairShares named), the
// one that gives way: the one that moved least over the caller's window (for a conversation the
// bytes a frame keeps and the answers sent), so that a place that moves at least as much as the
// one chosen is never taken over it and a live upload outlasts any number of trickles. Of equal
// movers the one of the address holding most of the pool, then the one with the larger `tie`
// (the caller's: the longest idle, the newest); never by the text of an address. `Tie` is any
// ordered type.
template <typename Place, typename Tie> class LeastMoving {
public:
    void offer(Place place, std::int64_t progress, std::int64_t addressHeld, Tie tie)
    {
        if (m_chosen) {
            if (progress != m_progress) {
                if (progress > m_progress)
                    return;
            } else if (addressHeld != m_addressHeld) {
                if (addressHeld < m_addressHeld)
                    return;
            } else if (!(m_tie < tie)) {
                return;
            }
        }
        m_chosen = std::move(place);
        m_progress = progress;
        m_addressHeld = addressHeld;
        m_tie = std::move(tie);
    }
    const std::optional<Place>& chosen() const { return m_chosen; }

private:
    std::optional<Place> m_chosen;
    std::int64_t m_progress = 0;
    std::int64_t m_addressHeld = 0;
    Tie m_tie{};
};

} // namespace pelrano
