#include "settings/accounts/account_pace.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <utility>

namespace pelrano {

namespace {

constexpr double kPerSecond = AccountPace::kPerHour / 3600.0;
// Bits set per key in the failed filter.
constexpr int kFilterHashes = 3;
constexpr std::size_t kFilterWords = AccountPace::kFilterBits / 64;

std::uint64_t randomSalt()
{
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::uint64_t mixBits(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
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

AccountPace::AccountPace(Clock clock) : m_clock(std::move(clock)), m_salt(randomSalt())
{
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

double AccountPace::level(const Account& account, TimePoint at) const
{
    const double seconds = std::chrono::duration<double>(at - account.filled).count();
    return std::min(kBurst, account.tokens + std::max(0.0, seconds) * kPerSecond);
}

bool AccountPace::forgettable(const Account& account, TimePoint at) const
{
    return level(account, at) >= kBurst &&
           (!account.refusedOnce || at - account.lastRefused >= kFailureMemory);
}

AccountPace::TimePoint AccountPace::forgettableAt(const Account& account) const
{
    const auto refill = std::chrono::duration<double>((kBurst - account.tokens) / kPerSecond);
    TimePoint at = account.filled + std::chrono::ceil<std::chrono::steady_clock::duration>(refill);
    if (account.refusedOnce)
        at = std::max(at, account.lastRefused + kFailureMemory);
    return at;
}

AccountPace::Account* AccountPace::entry(const std::string& account, TimePoint at, bool make)
{
    auto found = m_accounts.find(account);
    if (found == m_accounts.end() && !make)
        return nullptr;
    if (found == m_accounts.end()) {
        if (m_accounts.size() >= kMaxAccounts) {
            // A full table is searched again only once one of its accounts may go.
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
        made.filled = at;
        found = m_accounts.emplace(account, std::move(made)).first;
    }
    Account& entry = found->second;
    entry.tokens = level(entry, at);
    entry.filled = at;
    return &entry;
}

std::uint64_t AccountPace::hashOf(const std::string& key) const
{
    std::uint64_t hash = m_salt ^ 0xcbf29ce484222325ULL;
    for (const char c : key)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return mixBits(hash ^ m_salt);
}

void AccountPace::age(TimePoint at)
{
    FailedFilter& filter = m_failed;
    if (!filter.begun) {
        filter.current.assign(kFilterWords, 0);
        filter.started = at;
        filter.begun = true;
        return;
    }
    if (at - filter.started < kFailureMemory)
        return;
    if (at - filter.started >= 2 * kFailureMemory)
        filter.previous.clear();
    else
        filter.previous = std::move(filter.current);
    filter.current.assign(kFilterWords, 0);
    filter.started = at;
}

void AccountPace::markFailed(const std::string& key, TimePoint at)
{
    age(at);
    std::uint64_t hash = hashOf(key);
    const std::uint64_t step = mixBits(hash) | 1U;
    for (int i = 0; i < kFilterHashes; ++i, hash += step) {
        const std::size_t bit = hash % kFilterBits;
        m_failed.current[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
}

bool AccountPace::markedFailed(const std::string& key, TimePoint at)
{
    age(at);
    const auto holds = [&](const std::vector<std::uint64_t>& words) {
        if (words.empty())
            return false;
        std::uint64_t hash = hashOf(key);
        const std::uint64_t step = mixBits(hash) | 1U;
        for (int i = 0; i < kFilterHashes; ++i, hash += step) {
            const std::size_t bit = hash % kFilterBits;
            if ((words[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0)
                return false;
        }
        return true;
    };
    return holds(m_failed.current) || holds(m_failed.previous);
}

bool AccountPace::failedOfLate(const Account& account, const std::string& accountName,
                               const std::string& source, TimePoint at)
{
    if (std::find(account.cleared.begin(), account.cleared.end(), source) != account.cleared.end())
        return false;
    return markedFailed(pairKey(accountName, source), at);
}

bool AccountPace::failedAnywhere(const std::string& source)
{
    return markedFailed(anywhereKey(source), now());
}

bool AccountPace::take(const std::string& account, const std::string& source)
{
    const TimePoint at = now();
    Account* entry = this->entry(account, at, true);
    if (entry == nullptr)
        return false;
    const bool failed = failedOfLate(*entry, account, source, at);
    const double floor = failed ? kReserve : 0.0;
    if (entry->tokens - 1 < floor)
        return false;
    if (!failed && entry->tokens - 1 < kReserve) {
        if (entry->reserveTaken && at - *entry->reserveTaken < kReserveSpacing)
            return false;
        entry->reserveTakenBefore = entry->reserveTaken;
        entry->reserveTaken = at;
        entry->reserveTakenBy = source;
    }
    entry->tokens -= 1;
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

void AccountPace::untake(const std::string& account, const std::string& source)
{
    const TimePoint at = now();
    if (Account* entry = this->entry(account, at, false)) {
        entry->tokens = std::min(kBurst, entry->tokens + 1);
        returnReserve(*entry, source);
    }
    // A table that was full may have room again once this bucket is full.
    m_full = false;
}

void AccountPace::accepted(const std::string& account, const std::string& source)
{
    untake(account, source);
    Account* entry = this->entry(account, now(), false);
    if (entry == nullptr)
        return;
    auto& cleared = entry->cleared;
    if (entry->refusedOnce && std::find(cleared.begin(), cleared.end(), source) == cleared.end()) {
        if (cleared.size() >= kClearedPerAccount)
            cleared.erase(cleared.begin());
        cleared.push_back(source);
    }
}

void AccountPace::refusedAtServer(const std::string& source)
{
    markFailed(anywhereKey(source), now());
}

void AccountPace::refused(const std::string& account, const std::string& source)
{
    refusedAtServer(source);
    const TimePoint at = now();
    markFailed(pairKey(account, source), at);
    Account* entry = this->entry(account, at, false);
    if (entry == nullptr)
        return;
    entry->refusedOnce = true;
    entry->lastRefused = at;
    std::erase(entry->cleared, source);
}

} // namespace pelrano
