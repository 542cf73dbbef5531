#pragma once

// Types and constants only: the DNS-SD library itself (Avahi's compatibility library) is
// loaded at run time, so the program runs without it, unannounced and without searches.
#include <dns_sd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/text/core_class.h"
#include "platform/socket_watch.h"

namespace pelrano {

class EventLoop;

// Run-time binding of the DNS-SD library "libdns_sd.so.1".
//
// The first loadDnssd opens the library and looks up its seven functions (DNSServiceRegister,
// DNSServiceProcessResult, DNSServiceRefDeallocate, DNSServiceRefSockFD,
// DNSServiceEnumerateDomains, DNSServiceBrowse, DNSServiceResolve); that first answer holds for
// the whole run: a missing file or function means every wrapper answers -1 and calls nothing.
// -1 is none of the library's codes (0 success, -65537 and below errors). The library stays
// loaded until the process ends. AVAHI_COMPAT_NOWARN=1 is set (unless already set) as the program
// starts, before any thread runs, which keeps the library's compatibility warning off stderr;
// loading the library changes nothing in the environment.
//
// The library refuses every flag it does not know with -65544, the browse flag 0x80
// (registration domains) included, so the wrappers clear 0x80 before passing the flags on.
//
// Thread: the thread of the application's event loop.

// Whether the library and its seven functions are there; cheap after the first call.
[[nodiscard]] bool loadDnssd();

DNSServiceErrorType dnssdRegister(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                  const char* name, const char* type, const char* domain, const char* host,
                                  std::uint16_t portNetworkOrder, std::uint16_t txtLength, const void* txt,
                                  DNSServiceRegisterReply callback, void* context);
DNSServiceErrorType dnssdBrowse(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                const char* type, const char* domain, DNSServiceBrowseReply callback,
                                void* context);
DNSServiceErrorType dnssdResolve(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                 const char* name, const char* type, const char* domain,
                                 DNSServiceResolveReply callback, void* context);
// Whether the library reaches its daemon now (avahi-daemon over the system bus): a browse is
// opened and at once deallocated. False without the library, or when the library answers the
// browse with an error (-65537 while no daemon answers); each call asks again.
bool dnssdDaemonAnswers();
// The library is usable and its daemon answers (loadDnssd, then dnssdDaemonAnswers).
bool dnssdUsable();
// The reference's socket; -1 without the library.
int dnssdRefSockFD(DNSServiceRef ref);
// Runs the reply callbacks of what arrived; -1 without the library.
DNSServiceErrorType dnssdProcessResult(DNSServiceRef ref);
// Ends the watch of the reference (unwatchBonjourService), then deallocates it. -1 without the
// library, else 0. May be called from inside the reference's own reply callback.
int dnssdRefDeallocate(DNSServiceRef ref);

// One watched browse or resolve reference: its socket, as it was when the watch began, and
// the watch that delivers the socket's read-ready and closed events. The reference belongs to
// the library; the wrapper's destruction ends only the watch.
class BonjourServiceWrapper : public CoreClass {
public:
    BonjourServiceWrapper(int socket, DNSServiceRef ref) : socket(socket), serviceRef(ref) {}
    ~BonjourServiceWrapper() override;

    int socket;
    DNSServiceRef serviceRef;
    std::unique_ptr<SocketWatch> watch;
};

// Watches the reference's socket on `loop`: each time it is readable or closed,
// processBonjourSocket runs with it on the loop thread. 1 when watched; 0 when the watch could
// not be set up, after the alert "Error registering Tandrelwick search\nError: -1".
int watchBonjourService(EventLoop& loop, DNSServiceRef ref);
// dnssdProcessResult of the first watched reference with that socket, returned at once (its
// callback may have ended the watch); 0 and nothing done when none has it.
DNSServiceErrorType processBonjourSocket(int socket);
// Ends the first watch of the reference; nothing when there is none.
void unwatchBonjourService(DNSServiceRef ref);
// How many references are watched.
int bonjourWatchCount();

// The library file loaded ("libdns_sd.so.1" unless changed). Changing it forgets the first
// attempt, so the next loadDnssd tries again. For tests of the missing-library paths.
void setDnssdLibraryName(const std::string& name);

} // namespace pelrano
