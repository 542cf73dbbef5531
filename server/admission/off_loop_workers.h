#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/event_loop.h"

namespace pelrano {

// A job for the workers, and whose it is.
struct OffLoopJob {
    // The peer's address as every pool counts it (peerAddressGroup); its network is
    // checkSourceGroup's.
    std::string peer;
    std::function<void()> work;
    std::function<void()> done;
    // Set on the loop when the conversation no longer wants the work (it was reset or has gone);
    // null: never. A job cancelled before a worker takes it is dropped unrun.
    std::shared_ptr<const std::atomic<bool>> cancelled;
};

// A few worker threads that run work no app should wait for (reading a large XML part,
// inflating a compressed frame) and post each job's `done` back to the loop thread
// (RequestServices::offLoop).
//
// The workers are shared like any pool: a freed worker takes the oldest job of the network with
// the fewest jobs running on the workers, and within it of the address with the fewest running,
// the job it has just ended still counted for its own. Ties go to the one served least since it
// last had nothing waiting or running, then to the one whose oldest job has waited longest. So
// an address (or a network) with nothing under way is served next however many jobs another has
// queued, an app that comes back now and then goes ahead of addresses that keep the line full
// however many they are, and even one worker serves the waiting addresses in turn; an address's
// own jobs keep their order. The last free worker is kept for a job that comes alone, its network
// having nothing else waiting or running: a network that keeps the line full, however many
// networks do, runs on the other workers only, so an app that asks now and then never waits for
// the flood's long jobs to end (with one worker there is no such keeping). A job cancelled while it waits is
// dropped when a worker next chooses: its work is destroyed unrun and its `done` posted, so that a flood that
// resets holds no place in line.
//
// A job's `work` is destroyed on its worker before its `done` is posted, so that the loop thread
// lets go of what the two share. Choosing costs time linear in the jobs waiting (a conversation
// has at most one). Made and destroyed on the loop thread; the destructor lets the running jobs
// end and drops those still waiting (their `done` never runs).
class OffLoopWorkers {
public:
    OffLoopWorkers(EventLoop::Poster poster, int threads);
    ~OffLoopWorkers();
    OffLoopWorkers(const OffLoopWorkers&) = delete;
    OffLoopWorkers& operator=(const OffLoopWorkers&) = delete;

    void run(OffLoopJob job);

private:
    struct Waiting {
        OffLoopJob job;
        std::uint64_t order = 0;
    };
    struct Address {
        std::string network;
        std::deque<Waiting> waiting;
        std::int32_t running = 0;
        // The jobs taken since the address last had nothing waiting or running.
        std::int64_t served = 0;
    };
    struct NetworkUse {
        std::int32_t running = 0;
        std::int64_t served = 0;
        // Its jobs waiting.
        std::int32_t waiting = 0;
        // Its addresses with jobs waiting or running; the network is forgotten with the last.
        std::int32_t addresses = 0;
    };
    struct Taken {
        std::string peer;
        OffLoopJob job;
    };

    void serve();
    // Under the lock: moves the cancelled jobs to `dropped` and takes the next job by the rule
    // above into `taken`, the jobs running (a worker's last one among them) counted as they are;
    // false when none waits that this worker may take. `ended`: the peer of the job this worker
    // has just ended (empty: none), which is over for the keeping of the last worker.
    bool takeNext(Taken& taken, std::vector<OffLoopJob>& dropped, const std::string& ended);
    // Under the lock: the worker's job of the address has ended.
    void forgetIdle(const std::string& peer);
    std::unordered_map<std::string, Address>::iterator
    forget(std::unordered_map<std::string, Address>::iterator address);

    EventLoop::Poster m_poster;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unordered_map<std::string, Address> m_addresses;
    std::unordered_map<std::string, NetworkUse> m_networks;
    std::uint64_t m_nextOrder = 0;
    std::size_t m_waiting = 0;
    // The jobs that have come since the workers started: a worker that found none it may take
    // waits for the next.
    std::uint64_t m_arrivals = 0;
    const int m_threadCount;
    // The workers running a job's work now.
    int m_busy = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace pelrano
