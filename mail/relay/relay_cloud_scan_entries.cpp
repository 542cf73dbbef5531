#include "mail/relay/relay_cloud_scan_entries.h"

#include <string>

#include "mail/cloud/relay_file_name.h"

namespace pelrano {

namespace {

constexpr std::uint64_t kWideName = std::uint64_t{1} << 63;

// The last non-empty "/"-separated part of a path (empty when it has none).
std::u16string_view lastPathComponent(std::u16string_view path)
{
    const std::size_t last = path.find_last_not_of(u'/');
    if (last == std::u16string_view::npos)
        return {};
    path = path.substr(0, last + 1);
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

void RelayCloudScanEntries::offer(std::u16string_view path, std::int32_t relayNumber)
{
    const std::uint64_t place = m_listed++;
    const std::u16string_view name = lastPathComponent(path);
    const std::optional<RelayFileName> parsed = parseRelayFileName(name);
    if (!parsed || parsed->relayNumber != relayNumber)
        return;
    bool wide = false;
    for (const char16_t c : name)
        wide = wide || c > 0xFF;
    m_entries.push_back(Entry{static_cast<std::uint64_t>(m_names.size()) | (wide ? kWideName : 0), place});
    for (const char16_t c : name) {
        if (wide)
            m_names.push_back(static_cast<char>(c >> 8));
        m_names.push_back(static_cast<char>(c & 0xFF));
    }
}

std::size_t RelayCloudScanEntries::end(std::size_t index) const
{
    return index + 1 < m_entries.size() ? static_cast<std::size_t>(m_entries[index + 1].start & ~kWideName)
                                        : m_names.size();
}

UString RelayCloudScanEntries::name(std::size_t index) const
{
    const Entry& entry = m_entries[index];
    const bool wide = (entry.start & kWideName) != 0;
    const auto start = static_cast<std::size_t>(entry.start & ~kWideName);
    const std::size_t stop = end(index);
    std::u16string units;
    units.reserve(wide ? (stop - start) / 2 : stop - start);
    for (std::size_t i = start; i < stop; i += wide ? 2 : 1) {
        const auto low = static_cast<unsigned char>(m_names[wide ? i + 1 : i]);
        const auto high = wide ? static_cast<unsigned char>(m_names[i]) : 0;
        units.push_back(static_cast<char16_t>((high << 8) | low));
    }
    UString out;
    out.assignWide(units.data(), static_cast<std::int64_t>(units.size()));
    return out;
}

void RelayCloudScanEntries::clear()
{
    std::deque<char>().swap(m_names);
    std::deque<Entry>().swap(m_entries);
    m_listed = 0;
}

} // namespace pelrano
