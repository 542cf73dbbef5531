// A stand-in for the DNS-SD library with the dns_sd interface, loaded by the binding under test
// in place of Avahi's. Each reference owns a socket pair: the test makes a reference's socket
// readable (fake_dns_sd_trigger), and DNSServiceProcessResult consumes one byte and calls the
// reference's reply callback once. Like Avahi's library it refuses every non-zero flag.
#include <dns_sd.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Two refusals return this code: a non-zero flags argument, and any call to
// DNSServiceEnumerateDomains.
constexpr DNSServiceErrorType kUnsupported = -65544;

enum class Kind { Register, Browse, Resolve };

// References made and not yet deallocated; a test can expect zero once the binding has let go of
// everything.
int g_live = 0;
// Goes up for each byte consumed, even when the reference has no callback to call.
int g_processed = 0;
// These three hold the latest registration only and are shared by all references, so a Register
// reply reports the name registered last.
std::string g_lastName;
std::string g_lastTxt;
unsigned g_lastPort = 0;

} // namespace

struct _DNSServiceRef_t {
    Kind kind;
    // The binding watches and reads fds[0]; the test hook writes to fds[1].
    int fds[2];
    // Kept without its type; kind decides which reply type it is cast back to, so the two must be
    // set together.
    void* callback;
    void* context;
    std::string type;
};

namespace {

// The sockets are non-blocking so that processing a reference nobody triggered returns an error at
// once instead of hanging the test.
DNSServiceRef make(Kind kind, void* callback, void* context, const char* type)
{
    auto* ref = new _DNSServiceRef_t{kind, {-1, -1}, callback, context, type != nullptr ? type : ""};
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ref->fds);
    ++g_live;
    return ref;
}

} // namespace

extern "C" {

DNSServiceErrorType DNSServiceRegister(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t, const char* name,
                                       const char* type, const char*, const char*, uint16_t port,
                                       uint16_t txtLen, const void* txt, DNSServiceRegisterReply callback,
                                       void* context)
{
    // Checked before anything is recorded: a refused call leaves *ref, the last-registration
    // values and the live count as they were.
    if (flags != 0)
        return kUnsupported;
    g_lastName = name != nullptr ? name : "";
    // Copied by length, since TXT data is length-prefixed binary and may hold zero bytes.
    g_lastTxt.assign(static_cast<const char*>(txt), txtLen);
    // Stored as passed, with no conversion; DNS-SD hands ports over in network byte order.
    g_lastPort = port;
    *ref = make(Kind::Register, reinterpret_cast<void*>(callback), context, type);
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType DNSServiceBrowse(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t, const char* type,
                                     const char*, DNSServiceBrowseReply callback, void* context)
{
    if (flags != 0)
        return kUnsupported;
    *ref = make(Kind::Browse, reinterpret_cast<void*>(callback), context, type);
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType DNSServiceResolve(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t, const char*,
                                      const char* type, const char*, DNSServiceResolveReply callback,
                                      void* context)
{
    if (flags != 0)
        return kUnsupported;
    *ref = make(Kind::Resolve, reinterpret_cast<void*>(callback), context, type);
    return kDNSServiceErr_NoError;
}

int DNSServiceRefSockFD(DNSServiceRef ref)
{
    return ref != nullptr ? ref->fds[0] : -1;
}

DNSServiceErrorType DNSServiceProcessResult(DNSServiceRef ref)
{
    char byte;
    // Bytes queue up: two triggers allow two successful calls, and a third finds nothing to read
    // and returns the error without a callback.
    if (ref == nullptr || ::read(ref->fds[0], &byte, 1) != 1)
        return kDNSServiceErr_Unknown;
    ++g_processed;
    if (ref->callback == nullptr)
        return kDNSServiceErr_NoError;
    // Nothing reads ref after the callback returns, so a callback may deallocate its own
    // reference; the type text it was handed dies with it.
    switch (ref->kind) {
    case Kind::Register:
        reinterpret_cast<DNSServiceRegisterReply>(ref->callback)(ref, 0, 0, g_lastName.c_str(),
                                                                 ref->type.c_str(), "local.", ref->context);
        break;
    case Kind::Browse:
        reinterpret_cast<DNSServiceBrowseReply>(ref->callback)(ref, kDNSServiceFlagsAdd, 1, 0, "Fake",
                                                               ref->type.c_str(), "local.", ref->context);
        break;
    case Kind::Resolve:
        // The port goes out in network byte order, and the TXT record is empty: length 0 with a
        // null pointer.
        reinterpret_cast<DNSServiceResolveReply>(ref->callback)(
            ref, 0, 1, 0, "Fake._t._tcp.local.", "fake.local.", htons(631), 0, nullptr, ref->context);
        break;
    }
    return kDNSServiceErr_NoError;
}

void DNSServiceRefDeallocate(DNSServiceRef ref)
{
    if (ref == nullptr)
        return;
    ::close(ref->fds[0]);
    ::close(ref->fds[1]);
    delete ref;
    --g_live;
}

#ifndef FAKE_DNS_SD_WITHOUT_ENUMERATE
// With FAKE_DNS_SD_WITHOUT_ENUMERATE defined the library lacks this symbol altogether, which a
// binding that looks symbols up at run time can notice.
DNSServiceErrorType DNSServiceEnumerateDomains(DNSServiceRef*, DNSServiceFlags, uint32_t,
                                               DNSServiceDomainEnumReply, void*)
{
    return kUnsupported;
}
#endif

// Test hooks.
void fake_dns_sd_trigger(DNSServiceRef ref)
{
    const char byte = 1;
    static_cast<void>(::write(ref->fds[1], &byte, 1));
}
int fake_dns_sd_live()
{
    return g_live;
}
int fake_dns_sd_processed()
{
    return g_processed;
}
const char* fake_dns_sd_last_name()
{
    return g_lastName.c_str();
}
// The pointer holds only until the next registration changes the string; the length is needed
// because the data may contain zero bytes.
const char* fake_dns_sd_last_txt(int* length)
{
    *length = static_cast<int>(g_lastTxt.size());
    return g_lastTxt.data();
}
unsigned fake_dns_sd_last_port()
{
    return g_lastPort;
}

} // extern "C"
