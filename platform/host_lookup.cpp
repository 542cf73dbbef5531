#include "platform/host_lookup.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/errors/c_exception.h"
#include "core/errors/contract.h"
#include "platform/endpoint.h"
#include "platform/loop_core.h"

namespace pelrano {

namespace {

HostLookupResult lookUp(const std::string& host, int family)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    HostLookupResult result;
    result.error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result.error != 0)
        return result;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        result.addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return result;
}

} // namespace

HostLookup::HostLookup(Endpoint& endpoint, std::string host, int family, Handler onDone)
    : m_loop(endpoint.loop()), m_key(endpoint.loop().core().addLookup(endpoint.id(), std::move(onDone)))
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    LoopCore& core = m_loop.core();
    // The thread holds only the queue, which outlives the loop if need be; the delivery task
    // runs on the loop thread and finds the look-up by key, so a cancelled one is skipped.
    std::shared_ptr<PostQueue> queue = core.queue();
    const EndpointId id = endpoint.id();
    const std::uint64_t key = m_key;
    std::shared_ptr<std::atomic<std::int32_t>> running = core.lookupsRunning();
    ++*running;
    try {
        std::thread([queue, running, id, key, &core, host = std::move(host), family] {
            HostLookupResult result = lookUp(host, family);
            queue->push(id, [&core, key, result = std::move(result)] { core.deliverLookup(key, result); });
            --*running;
        }).detach();
    } catch (const std::system_error& error) {
        --*running;
        core.removeLookup(m_key);
        throwFailure(error.code().value() != 0 ? error.code().value() : EAGAIN, -1);
    }
}

HostLookup::~HostLookup()
{
    cancel();
}

bool HostLookup::isPending() const
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    return m_loop.core().isLookupPending(m_key);
}

void HostLookup::cancel()
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    m_loop.core().removeLookup(m_key);
}

} // namespace pelrano
