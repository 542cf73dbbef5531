#include "server/off_loop_workers.h"

#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "settings/accounts/source_group.h"

namespace pelrano {

OffLoopWorkers::OffLoopWorkers(EventLoop::Poster poster, int threads) : m_poster(std::move(poster))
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
        Address& address = m_addresses[job.peer];
        if (address.network.empty())
            address.network = checkSourceGroup(job.peer);
        address.waiting.push_back({std::move(job), m_nextOrder++});
        ++m_waiting;
    }
    m_wake.notify_one();
}

bool OffLoopWorkers::takeNext(Taken& taken, std::vector<OffLoopJob>& dropped)
{
    // Per network with jobs waiting: its running jobs and its oldest waiting job's order.
    struct Standing {
        std::int32_t running = 0;
        std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
    };
    std::unordered_map<std::string, Standing> networks;
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        Address& address = it->second;
        std::erase_if(address.waiting, [&](Waiting& waiting) {
            if (waiting.job.cancelled == nullptr || !waiting.job.cancelled->load())
                return false;
            dropped.push_back(std::move(waiting.job));
            --m_waiting;
            return true;
        });
        if (address.waiting.empty()) {
            it = address.running == 0 ? m_addresses.erase(it) : std::next(it);
            continue;
        }
        Standing& network = networks[address.network];
        const auto running = m_networkRunning.find(address.network);
        network.running = running == m_networkRunning.end() ? 0 : running->second;
        network.oldest = std::min(network.oldest, address.waiting.front().order);
        ++it;
    }
    if (networks.empty())
        return false;
    const auto before = [](std::int32_t running, std::uint64_t oldest, const auto& best) {
        return std::tie(running, oldest) < std::tie(best.running, best.oldest);
    };
    const std::string* network = nullptr;
    Standing best;
    best.running = std::numeric_limits<std::int32_t>::max();
    for (const auto& [name, standing] : networks) {
        if (before(standing.running, standing.oldest, best)) {
            best = standing;
            network = &name;
        }
    }
    std::unordered_map<std::string, Address>::iterator chosen = m_addresses.end();
    best = Standing{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::uint64_t>::max()};
    for (auto it = m_addresses.begin(); it != m_addresses.end(); ++it) {
        const Address& address = it->second;
        if (address.waiting.empty() || address.network != *network)
            continue;
        if (before(address.running, address.waiting.front().order, best)) {
            best = Standing{address.running, address.waiting.front().order};
            chosen = it;
        }
    }
    Address& address = chosen->second;
    taken.peer = chosen->first;
    taken.job = std::move(address.waiting.front().job);
    address.waiting.pop_front();
    --m_waiting;
    ++address.running;
    ++m_networkRunning[address.network];
    return true;
}

void OffLoopWorkers::forgetIdle(const std::string& peer)
{
    const auto found = m_addresses.find(peer);
    if (found == m_addresses.end())
        return;
    Address& address = found->second;
    --address.running;
    const auto network = m_networkRunning.find(address.network);
    if (network != m_networkRunning.end() && --network->second <= 0)
        m_networkRunning.erase(network);
    if (address.running <= 0 && address.waiting.empty())
        m_addresses.erase(found);
}

void OffLoopWorkers::serve()
{
    // The job this worker ran last: its work gone, its done not yet posted.
    std::optional<Taken> ended;
    for (;;) {
        std::optional<Taken> next;
        std::vector<OffLoopJob> dropped;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // The job just ended still counts for its address while the next is chosen: a worker
            // freed by one address goes to another with as little under way, so that even one
            // worker serves the addresses in turn.
            if (!m_stopping && m_waiting > 0) {
                next.emplace();
                if (!takeNext(*next, dropped))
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
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stopping || m_waiting > 0; });
        if (m_stopping)
            return;
    }
}

} // namespace pelrano
