#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server/client/recipient_discovery.h"

namespace pelrano::test {

// DNS-SD calls that hand out references of their own making and record what is deallocated,
// so a test feeds discovery the replies itself (reportService).
class FakeDnssd : public RecipientDnssd {
public:
    bool available() override { return libraryThere; }
    DNSServiceErrorType browse(DNSServiceRef* ref, const char*, DNSServiceBrowseReply, void*) override
    {
        if (browseError != 0)
            return browseError;
        *ref = next();
        return 0;
    }
    DNSServiceErrorType resolve(DNSServiceRef* ref, std::uint32_t, const char*, const char*, const char*,
                                DNSServiceResolveReply, void*) override
    {
        *ref = next();
        resolves.push_back(*ref);
        return 0;
    }
    void deallocate(DNSServiceRef ref) override { deallocated.push_back(ref); }
    bool watch(EventLoop&, DNSServiceRef) override { return true; }

    DNSServiceRef next()
    {
        return reinterpret_cast<DNSServiceRef>(static_cast<std::uintptr_t>(++m_count * 16));
    }

    bool libraryThere = true;
    DNSServiceErrorType browseError = 0;
    std::vector<DNSServiceRef> resolves;
    std::vector<DNSServiceRef> deallocated;

private:
    std::uintptr_t m_count = 0;
};

// A TXT record made of its entries, each prefixed with its length.
inline std::vector<unsigned char> txtRecord(const std::vector<std::string>& entries)
{
    std::vector<unsigned char> bytes;
    for (const std::string& entry : entries) {
        bytes.push_back(static_cast<unsigned char>(entry.size()));
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
}

// One instance reported by the browse (announced or gone) and answered by its resolve; the
// host look-up is then under way.
inline void reportService(RecipientDiscovery& discovery, FakeDnssd& dnssd, const char* instance, bool add,
                          const char* host, std::uint16_t port, const std::vector<std::string>& txt)
{
    RecipientDiscovery::browseReply(nullptr, add ? kDNSServiceFlagsAdd : 0, 1, 0, instance,
                                    "_dorvathune._tcp.", "local.", &discovery);
    const std::vector<unsigned char> record = txtRecord(txt);
    const std::string full = std::string(instance) + "._dorvathune._tcp.local.";
    RecipientDiscovery::resolveReply(dnssd.resolves.back(), 0, 1, 0, full.c_str(), host, htons(port),
                                     static_cast<std::uint16_t>(record.size()), record.data(), &discovery);
}

} // namespace pelrano::test
