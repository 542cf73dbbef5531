#include "net/sockets/dnssd_binding.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/errors/c_exception.h"
#include "core/system/library_symbols.h"
#include "core/text/app_hooks.h"
#include "core/text/ustring.h"
#include "platform/endpoint.h"
#include "platform/socket_watch.h"

namespace pelrano {

namespace {

// A flag the library refuses (registration domains; no meaning for a browse).
constexpr DNSServiceFlags kRefusedFlags = 0x80;

struct DnssdEntries {
    decltype(&::DNSServiceRegister) registerService = nullptr;
    decltype(&::DNSServiceProcessResult) processResult = nullptr;
    decltype(&::DNSServiceRefDeallocate) refDeallocate = nullptr;
    decltype(&::DNSServiceRefSockFD) refSockFD = nullptr;
    decltype(&::DNSServiceEnumerateDomains) enumerateDomains = nullptr;
    decltype(&::DNSServiceBrowse) browse = nullptr;
    decltype(&::DNSServiceResolve) resolve = nullptr;
};

// The library reads AVAHI_COMPAT_NOWARN from the process's environment when it is called (set,
// it keeps the library's compatibility warning off standard error). It is put there while the
// program starts, before any thread runs: a change of the environment once threads run races
// every getenv and the environment a program started meanwhile is given (the firewall probe's
// thread starts its programs as the loop thread loads the library).
[[maybe_unused]] const bool g_quietLibrary = [] {
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    return true;
}();

bool g_tried = false;
bool g_available = false;
DnssdEntries g_entries;
std::string g_libraryName = "libdns_sd.so.1";

// Never destroyed: at exit the loop its watches belong to is already gone.
std::vector<std::unique_ptr<BonjourServiceWrapper>>& bonjourWatchList()
{
    static auto* list = new std::vector<std::unique_ptr<BonjourServiceWrapper>>;
    return *list;
}

// The endpoint the library's sockets report to: one for the program's loop, made on first use
// and, like the list, never destroyed. A process that runs several loops one after another
// (tests) gets one per loop; the earlier ones stay reachable here.
Endpoint& watchEndpoint(EventLoop& loop)
{
    static auto* endpoints = new std::vector<Endpoint*>;
    Endpoint* endpoint = endpoints->empty() ? nullptr : endpoints->back();
    if (endpoint == nullptr || &endpoint->loop() != &loop || !loop.isAlive(endpoint->id())) {
        endpoint = new Endpoint(loop);
        endpoints->push_back(endpoint);
    }
    return *endpoint;
}

} // namespace

bool loadDnssd()
{
    if (g_tried)
        return g_available;
    g_tried = true;
    void* library = dlopen(g_libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    DnssdEntries& e = g_entries;
    bool complete = true;
    complete &= resolveSymbol(library, "DNSServiceRegister", e.registerService);
    complete &= resolveSymbol(library, "DNSServiceProcessResult", e.processResult);
    complete &= resolveSymbol(library, "DNSServiceRefDeallocate", e.refDeallocate);
    complete &= resolveSymbol(library, "DNSServiceRefSockFD", e.refSockFD);
    complete &= resolveSymbol(library, "DNSServiceEnumerateDomains", e.enumerateDomains);
    complete &= resolveSymbol(library, "DNSServiceBrowse", e.browse);
    complete &= resolveSymbol(library, "DNSServiceResolve", e.resolve);
    g_available = complete;
    return g_available;
}

DNSServiceErrorType dnssdRegister(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                  const char* name, const char* type, const char* domain, const char* host,
                                  std::uint16_t portNetworkOrder, std::uint16_t txtLength, const void* txt,
                                  DNSServiceRegisterReply callback, void* context)
{
    if (!loadDnssd())
        return -1;
    return g_entries.registerService(ref, flags & ~kRefusedFlags, interfaceIndex, name, type, domain, host,
                                     portNetworkOrder, txtLength, txt, callback, context);
}

DNSServiceErrorType dnssdBrowse(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                const char* type, const char* domain, DNSServiceBrowseReply callback,
                                void* context)
{
    if (!loadDnssd())
        return -1;
    return g_entries.browse(ref, flags & ~kRefusedFlags, interfaceIndex, type, domain, callback, context);
}

DNSServiceErrorType dnssdResolve(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                 const char* name, const char* type, const char* domain,
                                 DNSServiceResolveReply callback, void* context)
{
    if (!loadDnssd())
        return -1;
    return g_entries.resolve(ref, flags & ~kRefusedFlags, interfaceIndex, name, type, domain, callback,
                             context);
}

namespace {

// The probe's browse reports nothing: it is deallocated before any reply is read.
void DNSSD_API ignoreProbeReply(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                const char*, const char*, const char*, void*)
{
}

} // namespace

bool dnssdDaemonAnswers()
{
    DNSServiceRef ref = nullptr;
    if (dnssdBrowse(&ref, 0, 0, "_dorvathune._tcp", nullptr, ignoreProbeReply, nullptr) != 0)
        return false;
    if (ref != nullptr)
        g_entries.refDeallocate(ref);
    return true;
}

bool dnssdUsable()
{
    return loadDnssd() && dnssdDaemonAnswers();
}

int dnssdRefSockFD(DNSServiceRef ref)
{
    if (!loadDnssd())
        return -1;
    return g_entries.refSockFD(ref);
}

DNSServiceErrorType dnssdProcessResult(DNSServiceRef ref)
{
    if (!loadDnssd())
        return -1;
    return g_entries.processResult(ref);
}

int dnssdRefDeallocate(DNSServiceRef ref)
{
    if (!loadDnssd())
        return -1;
    unwatchBonjourService(ref);
    g_entries.refDeallocate(ref);
    return 0;
}

BonjourServiceWrapper::~BonjourServiceWrapper() = default;

int watchBonjourService(EventLoop& loop, DNSServiceRef ref)
{
    const int socket = dnssdRefSockFD(ref);
    auto wrapper = std::make_unique<BonjourServiceWrapper>(socket, ref);
    try {
        if (socket < 0)
            throw CException(-1, -1);
        wrapper->watch =
            std::make_unique<SocketWatch>(watchEndpoint(loop), socket, SocketEvent::Read | SocketEvent::Close,
                                          [socket](SocketEvent, int) { processBonjourSocket(socket); });
    } catch (const CException&) {
        // The socket error value, as the watch call answered it.
        showAlertMessage(UString("Error registering Tandrelwick search\nError: -1"));
        return 0;
    }
    bonjourWatchList().push_back(std::move(wrapper));
    return 1;
}

DNSServiceErrorType processBonjourSocket(int socket)
{
    for (const auto& wrapper : bonjourWatchList()) {
        if (wrapper->socket == socket) {
            // The reply callback may deallocate the reference and so delete this wrapper: its
            // result is returned without touching the wrapper or the list again.
            const DNSServiceRef ref = wrapper->serviceRef;
            if (wrapper->watch != nullptr)
                wrapper->watch->armRead();
            return dnssdProcessResult(ref);
        }
    }
    return 0;
}

void unwatchBonjourService(DNSServiceRef ref)
{
    auto& list = bonjourWatchList();
    auto it = std::find_if(list.begin(), list.end(),
                           [ref](const auto& wrapper) { return wrapper->serviceRef == ref; });
    if (it != list.end())
        list.erase(it);
}

int bonjourWatchCount()
{
    return static_cast<int>(bonjourWatchList().size());
}

void setDnssdLibraryName(const std::string& name)
{
    g_libraryName = name;
    g_tried = false;
    g_available = false;
    g_entries = DnssdEntries{};
}

} // namespace pelrano
