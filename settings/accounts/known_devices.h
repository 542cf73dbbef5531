#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelrano {

// The devices that proved an account's password: per account the last kPerAccount that passed,
// each known by its source (the app's address, or the relay invitation its jobs come through)
// and the run id its requests carry ("id"), both as they came. A check from such a device runs
// whatever other sources owe the account (without AccountPace::take), so guesses from elsewhere,
// from any number of addresses, never keep the owner out.
//
// The device's own wrong passwords still count against it: each is owed to its own allowance of
// kFailureBurst, paid back at kFailuresPerHour (a right password pays nothing back), and a device
// that owes the whole allowance is checked as any other source until it has paid one back. So
// the known devices add at most kPerAccount * (kFailureBurst + kFailuresPerHour) failures an hour
// to what AccountPace lets reach the account, and only from the exact address and run id of a
// device that had the password.
//
// At most kMaxAccounts accounts are kept; a device is forgotten kMemory after it last passed.
// When the table is full, the account whose devices passed longest ago makes room (only a right
// password adds a device, so nobody without one can push the others out). Memory: the table,
// about kMaxAccounts * kPerAccount devices of an address and an id each.
//
// Main thread (one thread at a time); the clock is the caller's, so tests step it.
class KnownDevices {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::size_t kPerAccount = 4;
    static constexpr std::size_t kMaxAccounts = 4096;
    static constexpr double kFailureBurst = 3;
    static constexpr double kFailuresPerHour = 3;
    static constexpr std::chrono::hours kMemory{24 * 30};

    // An empty clock reads the monotonic clock.
    explicit KnownDevices(Clock clock = {});

    // Whether the device passed at `account` and has its allowance of failures left. An empty
    // run id names no device.
    bool admits(const std::string& account, const std::string& source, const std::string& runId);
    // The device proved the account's password: it is the account's latest.
    void passed(const std::string& account, const std::string& source, const std::string& runId);
    // A wrong password from the device, when it is one of the account's: owed to its allowance.
    void failed(const std::string& account, const std::string& source, const std::string& runId);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Device {
        std::string key;
        TimePoint passed;
        // Failures owed, as of `owedAt`.
        double owed = 0;
        TimePoint owedAt;
    };
    struct Account {
        // Oldest pass first.
        std::vector<Device> devices;
    };
    TimePoint now() const;
    Device* find(const std::string& account, const std::string& key, TimePoint at);
    static double owedAt(const Device& device, TimePoint at);
    // Forgets the devices past kMemory, then, while the table is still full, the account whose
    // latest pass is the oldest.
    void makeRoom(TimePoint at);

    Clock m_clock;
    std::unordered_map<std::string, Account> m_accounts;
};

} // namespace pelrano
