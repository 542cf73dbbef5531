#include "server/admission/off_loop_workers.h"

#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "settings/accounts/source_group.h"

namespace pelrano {

OffLoopWorkers::OffLoopWorkers(EventLoop::Poster poster, int threads)
    : m_poster(std::move(poster)), m_threadCount(threads)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { serve(); });
}

OffLoopWorkers::~OffLoopWorkers()
{
    std::unordered_map<std::string, Address> dropped;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_addresses);
        m_waiting = 0;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void OffLoopWorkers::run(OffLoopJob job)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto [found, made] = m_addresses.try_emplace(job.peer);
        Address& address = found->second;
        if (made) {
            address.network = checkSourceGroup(job.peer);
            ++m_networks[address.network].addresses;
        }
        ++m_networks[address.network].waiting;
        address.waiting.push_back({std::move(job), m_nextOrder++});
        ++m_waiting;
        ++m_arrivals;
    }
    m_wake.notify_one();
}

std::unordered_map<std::string, OffLoopWorkers::Address>::iterator
OffLoopWorkers::forget(std::unordered_map<std::string, Address>::iterator address)
{
    const auto network = m_networks.find(address->second.network);
    if (network != m_networks.end() && --network->second.addresses <= 0)
        m_networks.erase(network);
    return m_addresses.erase(address);
}

bool OffLoopWorkers::takeNext(Taken& taken, std::vector<OffLoopJob>& dropped, const std::string& ended)
{
    // A network's or an address's claim: fewer running first, then fewer served since it last
    // had nothing under way, then the oldest waiting job.
    struct Standing {
        std::int32_t running = std::numeric_limits<std::int32_t>::max();
        std::int64_t served = 0;
        std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
        bool operator<(const Standing& other) const
        {
            return std::tie(running, served, oldest) < std::tie(other.running, other.served, other.oldest);
        }
    };
    // The last free worker takes only a job that comes alone.
    const bool lastWorker = m_threadCount > 1 && m_busy + 1 >= m_threadCount;
    const auto endedAddress = ended.empty() ? m_addresses.end() : m_addresses.find(ended);
    const std::string endedNetwork =
        endedAddress == m_addresses.end() ? std::string() : endedAddress->second.network;
    // The networks with jobs waiting that this worker may take.
    std::unordered_map<std::string, Standing> networks;
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        Address& address = it->second;
        std::erase_if(address.waiting, [&](Waiting& waiting) {
            if (waiting.job.cancelled == nullptr || !waiting.job.cancelled->load())
                return false;
            dropped.push_back(std::move(waiting.job));
            --m_waiting;
            --m_networks[address.network].waiting;
            return true;
        });
        if (address.waiting.empty()) {
            it = address.running == 0 ? forget(it) : std::next(it);
            continue;
        }
        const NetworkUse& use = m_networks[address.network];
        const std::int32_t othersRunning = use.running - (address.network == endedNetwork ? 1 : 0);
        if (lastWorker && (othersRunning > 0 || use.waiting > 1)) {
            ++it;
            continue;
        }
        Standing& network = networks[address.network];
        network.running = use.running;
        network.served = use.served;
        network.oldest = std::min(network.oldest, address.waiting.front().order);
        ++it;
    }
    if (networks.empty())
        return false;
    const std::string* network = nullptr;
    Standing best;
    for (const auto& [name, standing] : networks) {
        if (standing < best) {
            best = standing;
            network = &name;
        }
    }
    auto chosen = m_addresses.end();
    best = Standing{};
    for (auto it = m_addresses.begin(); it != m_addresses.end(); ++it) {
        const Address& address = it->second;
        if (address.waiting.empty() || address.network != *network)
            continue;
        const Standing standing{address.running, address.served, address.waiting.front().order};
        if (standing < best) {
            best = standing;
            chosen = it;
        }
    }
    Address& address = chosen->second;
    taken.peer = chosen->first;
    taken.job = std::move(address.waiting.front().job);
    address.waiting.pop_front();
    --m_waiting;
    ++address.running;
    ++address.served;
    NetworkUse& use = m_networks[address.network];
    --use.waiting;
    ++use.running;
    ++use.served;
    ++m_busy;
    return true;
}

void OffLoopWorkers::forgetIdle(const std::string& peer)
{
    const auto found = m_addresses.find(peer);
    if (found == m_addresses.end())
        return;
    Address& address = found->second;
    --address.running;
    const auto network = m_networks.find(address.network);
    if (network != m_networks.end())
        --network->second.running;
    if (address.running <= 0 && address.waiting.empty())
        forget(found);
}

void OffLoopWorkers::serve()
{
    // The job this worker ran last: its work gone, its done not yet posted.
    std::optional<Taken> ended;
    for (;;) {
        std::optional<Taken> next;
        std::vector<OffLoopJob> dropped;
        std::uint64_t arrivals = 0;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (ended)
                --m_busy;
            arrivals = m_arrivals;
            // The job just ended still counts for its address while the next is chosen: a worker
            // freed by one address goes to another with as little under way, so that even one
            // worker serves the addresses in turn.
            if (!m_stopping && m_waiting > 0) {
                next.emplace();
                if (!takeNext(*next, dropped, ended ? ended->peer : std::string()))
                    next.reset();
            }
            if (ended)
                forgetIdle(ended->peer);
        }
        if (ended)
            m_poster(std::move(ended->job.done));
        ended.reset();
        // A cancelled job's done still comes (the conversation learns its work is over) and finds
        // its frame gone.
        for (OffLoopJob& job : dropped) {
            job.work = nullptr;
            m_poster(std::move(job.done));
        }
        if (next) {
            next->job.work();
            // What the work holds goes here, before its done is posted: whatever it shares with
            // done (a frame with body files of the loop's conversation) is let go on the loop.
            next->job.work = nullptr;
            ended = std::move(next);
            continue;
        }
        // Woken by a job that comes; one that waits and this worker may not take runs on another.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this, arrivals] { return m_stopping || m_arrivals != arrivals; });
        if (m_stopping)
            return;
    }
}

} // namespace pelrano
