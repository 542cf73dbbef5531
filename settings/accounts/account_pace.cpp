#include "settings/accounts/account_pace.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <utility>

#include "settings/accounts/pace_hash.h"

namespace pelrano {

namespace {

constexpr double kPerSecond = AccountPace::kPerHour / 3600.0;

std::uint64_t randomSalt()
{
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// The key of a source's refusals at any account: no account key holds a NUL.
std::string anywhereKey(const std::string& source)
{
    return std::string(1, '\0') + source;
}

std::string pairKey(const std::string& account, const std::string& source)
{
    std::string key = account;
    key += '\0';
    key += source;
    key += '\0';
    return key;
}

} // namespace

AccountPace::AccountPace(Clock clock, LinkNetworks linkNetworks)
    : m_clock(std::move(clock)), m_linkNetworks(std::move(linkNetworks)), m_salt(randomSalt()),
      m_debts(kPerSecond), m_failed(kFailureMemory)
{
    if (!m_linkNetworks)
        m_linkNetworks = machineLinkNetworks;
}

std::string AccountPace::failureKey(const std::string& source, TimePoint at)
{
    if (!m_onLinkRead || at - *m_onLinkRead >= kLinkRefresh || at < *m_onLinkRead) {
        m_onLink = m_linkNetworks();
        m_onLinkRead = at;
    }
    return checkFailureKey(source, m_onLink);
}

std::string AccountPace::accountKey(const std::string& userName)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t first = 0;
    std::size_t last = userName.size();
    while (first < last && blank(userName[first]))
        ++first;
    while (last > first && blank(userName[last - 1]))
        --last;
    std::string key = userName.substr(first, last - first);
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

AccountPace::TimePoint AccountPace::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

std::uint64_t AccountPace::hashOf(const std::string& key) const
{
    std::uint64_t hash = m_salt ^ 0xcbf29ce484222325ULL;
    for (const char c : key)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return mixPaceBits(hash ^ m_salt);
}

double AccountPace::tokens(const std::string& account, TimePoint at) const
{
    const auto underWay = m_underWay.find(account);
    const double running = underWay == m_underWay.end() ? 0.0 : underWay->second;
    return kBurst - m_debts.debt(hashOf(account), at) - running;
}

bool AccountPace::forgettable(const Account& account, TimePoint at)
{
    return at >= forgettableAt(account);
}

AccountPace::TimePoint AccountPace::forgettableAt(const Account& account)
{
    TimePoint at = account.reserveTaken ? *account.reserveTaken + kReserveSpacing : TimePoint{};
    if (!account.cleared.empty())
        at = std::max(at, account.touched + 2 * kFailureMemory);
    return at;
}

AccountPace::Account* AccountPace::entry(const std::string& account, TimePoint at, bool make)
{
    auto found = m_accounts.find(account);
    if (found != m_accounts.end())
        return &found->second;
    if (!make)
        return nullptr;
    if (m_accounts.size() >= kMaxAccounts) {
        // A full table is searched again only once one of its entries may go.
        if (m_full && at < m_fullUntil)
            return nullptr;
        std::erase_if(m_accounts, [&](const auto& item) { return forgettable(item.second, at); });
        m_full = m_accounts.size() >= kMaxAccounts;
        if (m_full) {
            m_fullUntil = TimePoint::max();
            for (const auto& item : m_accounts)
                m_fullUntil = std::min(m_fullUntil, forgettableAt(item.second));
            return nullptr;
        }
    }
    Account made;
    made.touched = at;
    return &m_accounts.emplace(account, std::move(made)).first->second;
}

bool AccountPace::failedOfLate(const std::string& accountName, const std::string& source, TimePoint at)
{
    if (const Account* account = entry(accountName, at, false)) {
        if (std::find(account->cleared.begin(), account->cleared.end(), source) != account->cleared.end())
            return false;
    }
    const std::string key = failureKey(source, at);
    if (m_failed.marked(hashOf(pairKey(accountName, key)), at))
        return true;
    // An address of the server's own LAN whose /64 has had too many fresh failures at the
    // account counts with its network.
    const std::string network = checkSourceGroup(source);
    return network != key && m_failed.marked(hashOf(pairKey(accountName, network)), at);
}

void AccountPace::countFreshFailure(const std::string& account, const std::string& source, TimePoint at)
{
    const std::string network = checkSourceGroup(source);
    if (network == failureKey(source, at))
        return;
    // The count is kept in the filter itself, one mark per fresh address of the network, so it
    // costs no memory of its own and is forgotten as the failures are.
    const std::string networkKey = pairKey(account, network);
    for (std::size_t i = 0; i < kFreshFailuresPerNetwork; ++i) {
        const std::uint64_t counted = hashOf(networkKey + static_cast<char>('0' + i));
        if (m_failed.marked(counted, at))
            continue;
        m_failed.mark(counted, at);
        if (i + 1 == kFreshFailuresPerNetwork)
            m_failed.mark(hashOf(networkKey), at);
        return;
    }
    m_failed.mark(hashOf(networkKey), at);
}

bool AccountPace::failedAnywhere(const std::string& source)
{
    const TimePoint at = now();
    return m_failed.marked(hashOf(anywhereKey(failureKey(source, at))), at);
}

bool AccountPace::mayTake(const std::string& account, const std::string& source)
{
    const TimePoint at = now();
    const bool failed = failedOfLate(account, source, at);
    const double left = kBurst - m_debts.debt(hashOf(account), at);
    if (left - 1 < (failed ? kReserve : 0.0))
        return false;
    if (failed || left - 1 >= kReserve)
        return true;
    const Account* entry = this->entry(account, at, false);
    return entry == nullptr || !entry->reserveTaken || at - *entry->reserveTaken >= kReserveSpacing;
}

bool AccountPace::take(const std::string& account, const std::string& source)
{
    const TimePoint at = now();
    const bool failed = failedOfLate(account, source, at);
    const double floor = failed ? kReserve : 0.0;
    const double left = tokens(account, at);
    if (left - 1 < floor)
        return false;
    if (!failed && left - 1 < kReserve) {
        // Without room in the table the spacing is not kept: the bound holds all the same.
        if (Account* entry = this->entry(account, at, true)) {
            if (entry->reserveTaken && at - *entry->reserveTaken < kReserveSpacing)
                return false;
            entry->reserveTakenBefore = entry->reserveTaken;
            entry->reserveTaken = at;
            entry->reserveTakenBy = source;
            entry->touched = at;
        }
    }
    ++m_underWay[account];
    return true;
}

void AccountPace::returnReserve(Account& account, const std::string& source)
{
    if (!account.reserveTaken || account.reserveTakenBy != source)
        return;
    account.reserveTaken = account.reserveTakenBefore;
    account.reserveTakenBefore.reset();
    account.reserveTakenBy.clear();
}

void AccountPace::endCheck(const std::string& account)
{
    const auto underWay = m_underWay.find(account);
    if (underWay != m_underWay.end() && --underWay->second <= 0)
        m_underWay.erase(underWay);
}

void AccountPace::untake(const std::string& account, const std::string& source)
{
    endCheck(account);
    if (Account* entry = this->entry(account, now(), false))
        returnReserve(*entry, source);
    // A table that was full may have room again once this entry may go.
    m_full = false;
}

void AccountPace::accepted(const std::string& account, const std::string& source, bool taken)
{
    const TimePoint at = now();
    const bool wasFailed = failedOfLate(account, source, at);
    if (taken)
        untake(account, source);
    if (!wasFailed)
        return;
    Account* entry = this->entry(account, at, true);
    if (entry == nullptr)
        return;
    auto& cleared = entry->cleared;
    if (cleared.size() >= kClearedPerAccount)
        cleared.erase(cleared.begin());
    cleared.push_back(source);
    entry->touched = at;
}

void AccountPace::failed(const std::string& account, const std::string& source, bool taken)
{
    if (taken)
        endCheck(account);
    const TimePoint at = now();
    if (!failedOfLate(account, source, at))
        countFreshFailure(account, source, at);
    m_debts.add(hashOf(account), at);
    const std::string key = failureKey(source, at);
    m_failed.mark(hashOf(anywhereKey(key)), at);
    m_failed.mark(hashOf(pairKey(account, key)), at);
    if (Account* entry = this->entry(account, at, false)) {
        std::erase(entry->cleared, source);
        entry->touched = at;
    }
}

} // namespace pelrano
