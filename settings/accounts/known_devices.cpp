#include "settings/accounts/known_devices.h"

#include <algorithm>
#include <utility>

namespace pelrano {

namespace {

constexpr double kPaidPerSecond = KnownDevices::kFailuresPerHour / 3600.0;

std::string deviceKey(const std::string& source, const std::string& runId)
{
    std::string key = source;
    key += '\0';
    key += runId;
    return key;
}

} // namespace

KnownDevices::KnownDevices(Clock clock) : m_clock(std::move(clock))
{
}

KnownDevices::TimePoint KnownDevices::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

double KnownDevices::owedAt(const Device& device, TimePoint at)
{
    const double seconds = std::max(0.0, std::chrono::duration<double>(at - device.owedAt).count());
    return std::max(0.0, device.owed - seconds * kPaidPerSecond);
}

KnownDevices::Device* KnownDevices::find(const std::string& account, const std::string& key, TimePoint at)
{
    const auto found = m_accounts.find(account);
    if (found == m_accounts.end())
        return nullptr;
    for (Device& device : found->second.devices) {
        if (device.key == key)
            return at - device.passed < kMemory ? &device : nullptr;
    }
    return nullptr;
}

bool KnownDevices::admits(const std::string& account, const std::string& source, const std::string& runId)
{
    if (runId.empty())
        return false;
    const TimePoint at = now();
    const Device* device = find(account, deviceKey(source, runId), at);
    return device != nullptr && owedAt(*device, at) + 1 <= kFailureBurst;
}

void KnownDevices::failed(const std::string& account, const std::string& source, const std::string& runId)
{
    if (runId.empty())
        return;
    const TimePoint at = now();
    if (Device* device = find(account, deviceKey(source, runId), at)) {
        device->owed = owedAt(*device, at) + 1;
        device->owedAt = at;
    }
}

void KnownDevices::makeRoom(TimePoint at)
{
    for (auto item = m_accounts.begin(); item != m_accounts.end();) {
        std::vector<Device>& devices = item->second.devices;
        std::erase_if(devices, [&](const Device& device) { return at - device.passed >= kMemory; });
        item = devices.empty() ? m_accounts.erase(item) : std::next(item);
    }
    if (m_accounts.size() < kMaxAccounts)
        return;
    auto oldest = m_accounts.begin();
    for (auto item = m_accounts.begin(); item != m_accounts.end(); ++item) {
        if (item->second.devices.back().passed < oldest->second.devices.back().passed)
            oldest = item;
    }
    m_accounts.erase(oldest);
}

void KnownDevices::passed(const std::string& account, const std::string& source, const std::string& runId)
{
    if (runId.empty())
        return;
    const TimePoint at = now();
    if (m_accounts.find(account) == m_accounts.end() && m_accounts.size() >= kMaxAccounts)
        makeRoom(at);
    std::vector<Device>& devices = m_accounts[account].devices;
    const std::string key = deviceKey(source, runId);
    Device device;
    device.key = key;
    device.owedAt = at;
    const auto found =
        std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.key == key; });
    if (found != devices.end()) {
        device = std::move(*found);
        devices.erase(found);
    } else if (devices.size() >= kPerAccount) {
        devices.erase(devices.begin());
    }
    device.passed = at;
    devices.push_back(std::move(device));
}

} // namespace pelrano
