/*
 * Keeps the amounts held in a shared pool at two levels, networks and the addresses inside them,
 * each level as a map for lookup plus a set ordered by amount. add and remove change both
 * structures and the totals together, so a network's total is the sum of its addresses and the
 * last element of an order is the heaviest holder. yielding and room only read these figures and
 * answer; the caller records what was really taken or given back with add and remove.
 */
#include "core/lists/fair_shares.h"

#include <algorithm>

namespace pelrano {

void FairShares::add(const std::string& network, const std::string& address, std::int64_t amount)
{
    if (amount <= 0)
        return;
    Network& held = m_networks[network];
    // The amount is part of the set's sort key, so the old pair must go before the total changes,
    // or it could no longer be found. For a new network the pair with 0 is not in the set and the
    // erase does nothing.
    m_order.erase({held.total, network});
    held.total += amount;
    m_order.insert({held.total, network});
    std::int64_t& byAddress = held.byAddress[address];
    held.order.erase({byAddress, address});
    byAddress += amount;
    held.order.insert({byAddress, address});
    m_total += amount;
}

void FairShares::remove(const std::string& network, const std::string& address, std::int64_t amount)
{
    if (amount <= 0)
        return;
    const auto foundNetwork = m_networks.find(network);
    if (foundNetwork == m_networks.end())
        return;
    Network& held = foundNetwork->second;
    const auto foundAddress = held.byAddress.find(address);
    if (foundAddress == held.byAddress.end())
        return;
    // What the address does not hold cannot be given back by it.
    const std::int64_t taken = std::min(amount, foundAddress->second);
    held.order.erase({foundAddress->second, address});
    foundAddress->second -= taken;
    // An address that falls to 0 leaves both structures, which lets heldByAddress == 0 mean "holds
    // nothing" and keeps addresses() exact.
    if (foundAddress->second > 0)
        held.order.insert({foundAddress->second, address});
    else
        held.byAddress.erase(foundAddress);
    m_order.erase({held.total, network});
    held.total -= taken;
    m_total -= taken;
    if (held.total > 0)
        m_order.insert({held.total, network});
    else
        m_networks.erase(foundNetwork);
}

std::int64_t FairShares::heldByNetwork(const std::string& network) const
{
    const auto found = m_networks.find(network);
    return found == m_networks.end() ? 0 : found->second.total;
}

std::int64_t FairShares::heldByAddress(const std::string& network, const std::string& address) const
{
    const auto foundNetwork = m_networks.find(network);
    if (foundNetwork == m_networks.end())
        return 0;
    const auto found = foundNetwork->second.byAddress.find(address);
    return found == foundNetwork->second.byAddress.end() ? 0 : found->second;
}

std::size_t FairShares::addresses(const std::string& network) const
{
    const auto found = m_networks.find(network);
    return found == m_networks.end() ? 0 : found->second.byAddress.size();
}

FairShares::Yielding FairShares::yielding(const std::string& network, const std::string& address,
                                          std::int64_t amount, std::int64_t networkShare, bool full,
                                          bool placesMove) const
{
    const std::int64_t own = heldByNetwork(network);
    // With 8 held, a share of 10 and an amount of 3, 11 exceeds the share and the network must
    // yield to itself. A network holding 0 has nothing to give, so even an amount above the share
    // goes on to the test for a full pool.
    if (own + amount > networkShare && own > 0)
        return {{network}, placesMove ? 0 : heldByAddress(network, address) + amount};
    if (!full || m_order.empty())
        return {};
    const std::int64_t heaviest = m_order.rbegin()->first;
    // With two networks at 9 and a newcomer's at 4 asking 2, 9 > 6 names both, and addressAbove
    // stays 0 so any of their addresses may yield. Asking 5 makes 9 against 9, and nobody yields.
    if (heaviest > own + amount) {
        Yielding yielding;
        for (auto at = m_order.rbegin(); at != m_order.rend() && at->first == heaviest; ++at)
            yielding.networks.push_back(at->second);
        return yielding;
    }
    // Within the newcomer's own network, the heaviest, the addresses compare as the networks do.
    if (own == heaviest)
        return {{network}, heldByAddress(network, address) + amount};
    return {};
}

FairShares::Room FairShares::room(const std::string& network, const std::string& address, std::int64_t amount,
                                  std::int64_t extra, std::int64_t used, const Bounds& bounds) const
{
    return room(network, address, amount, extra, used, bounds, heldByAddress(network, address) == 0);
}

FairShares::Room FairShares::room(const std::string& network, const std::string& address, std::int64_t amount,
                                  std::int64_t extra, std::int64_t used, const Bounds& bounds,
                                  bool fresh) const
{
    const std::int64_t held = heldByAddress(network, address);
    // Includes held, so networkHeld > held below means that another address of the same network
    // holds something.
    const std::int64_t networkHeld = heldByNetwork(network);
    if (!fresh && held + extra + amount > bounds.perAddress)
        return Room::addressFull;
    // The network's holders stop at its share; an address new to it may take a little past.
    const std::int64_t networkBound = fresh ? bounds.perNetwork + bounds.freshPastNetwork : bounds.perNetwork;
    // With perNetwork 100, freshPastNetwork 10 and 95 held, an amount of 12 gives 107: a fresh
    // address passes this test, a holder is refused. A network holding nothing skips it.
    if (networkHeld > 0 && networkHeld + extra + amount > networkBound)
        return Room::networkFull;
    // What the address itself took since it began does not make its network a holder.
    if ((!fresh || networkHeld > held) && used + amount + bounds.perAddress > bounds.pool)
        return Room::poolFull;
    // Also reached by a fresh address whose network has no other holder, without the pool test.
    // Others must leave perAddress free: with a pool of 1000, perAddress 100 and 850 used, an
    // amount of 60 makes 1010 and is refused.
    return Room::admitted;
}

} // namespace pelrano
