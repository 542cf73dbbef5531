// The workers that read large XML parts: what a job's work holds is let go on the worker before
// its `done` reaches the loop thread, so the loop is the last to hold what both share (a frame
// whose body files belong to the loop's conversation), and jobs still waiting when the workers go
// never call back. The workers are shared out by address and network: a flood of one queues
// behind any other's next job, and its cancelled jobs hold no place.
#include "server/admission/off_loop_workers.h"

#include "support/patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelrano::testing {
namespace {

// The loop thread of these cases: the test's own, which runs what the workers post. A post
// returns only once the loop has run the task and let it go, as a loop that is quicker than the
// worker would.
class PostedTasks {
public:
    EventLoop::Poster poster()
    {
        return [this](std::function<void()> task) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(task));
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(10),
                               [this] { return m_tasks.empty() && !m_running; });
        };
    }
    // Runs the next posted task on this thread; false when none came within the bound.
    bool runOne()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_tasks.empty(); }))
            return false;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_running = true;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        m_running = false;
        m_changed.notify_all();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false;
};

// Records the thread that destroys it.
struct Shared {
    explicit Shared(std::thread::id* gone) : m_gone(gone) {}
    ~Shared() { *m_gone = std::this_thread::get_id(); }
    std::thread::id* m_gone;
};

TEST(OffLoopWorkersTest, WhatWorkAndDoneShareIsLetGoOnTheLoopThread)
{
    PostedTasks loop;
    OffLoopWorkers workers(loop.poster(), 2);
    // Outside the rounds: a worker that lets go late still finds them.
    std::thread::id gone[4];
    for (std::thread::id& went : gone) {
        std::thread::id worked;
        bool done = false;
        {
            auto shared = std::make_shared<Shared>(&went);
            workers.run({"192.0.2.1", [shared, &worked] { worked = std::this_thread::get_id(); },
                         [shared, &done] { done = true; }, nullptr});
        }
        ASSERT_TRUE(loop.runOne()) << "the job's done came";
        EXPECT_TRUE(done);
        EXPECT_NE(worked, std::this_thread::get_id()) << "the work ran on a worker";
        EXPECT_EQ(went, std::this_thread::get_id()) << "the shared object went on the loop thread";
    }
}

// One worker, held by a first job until the case has queued the rest; then records the order in
// which the jobs ran and keeps their dones, which the case runs itself.
class GatedWorker {
public:
    GatedWorker()
        : m_workers(
              [this](std::function<void()> done) {
                  const std::lock_guard<std::mutex> lock(m_mutex);
                  m_dones.push_back(std::move(done));
                  m_changed.notify_all();
              },
              1)
    {
    }
    // The first job, of `peer`: it holds the worker until open().
    void hold(const std::string& peer)
    {
        m_workers.run({peer,
                       [this] {
                           std::unique_lock<std::mutex> lock(m_mutex);
                           m_holding = true;
                           m_changed.notify_all();
                           m_changed.wait_for(lock, test::kPatience, [this] { return m_open; });
                       },
                       [] {}, nullptr});
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, test::kPatience, [this] { return m_holding; });
    }
    void queue(const std::string& peer, const std::string& name,
               std::shared_ptr<const std::atomic<bool>> cancelled = nullptr)
    {
        m_workers.run({peer,
                       [this, name] {
                           const std::lock_guard<std::mutex> lock(m_mutex);
                           m_ran.push_back(name);
                       },
                       [] {}, std::move(cancelled)});
    }
    // Lets the first job end; the order the others ran in, once `dones` dones have come (the
    // first job's among them).
    std::vector<std::string> open(std::size_t dones)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
        EXPECT_TRUE(m_changed.wait_for(lock, test::kPatience, [&] { return m_dones.size() >= dones; }))
            << m_dones.size() << " dones of " << dones;
        return m_ran;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_open = false;
    std::vector<std::string> m_ran;
    std::vector<std::function<void()>> m_dones;
    OffLoopWorkers m_workers;
};

// A freed worker goes to the network, then the address, with the fewest jobs under way (the one
// it has just ended counted), among equals to the one served least, then the oldest; an address
// keeps its own order.
TEST(OffLoopWorkersTest, AFloodOfOneAddressOrNetworkWaitsBehindAnothersNextJob)
{
    struct Case {
        const char* name;
        // The held job's address, then each queued job's address and name, in the order queued.
        const char* holder;
        std::vector<std::pair<const char*, const char*>> queued;
        std::vector<std::string> ran;
    };
    const char* a = "192.0.2.1";
    const char* b = "198.51.100.7";
    const char* lan1 = "2001:db8:1:1::1";
    const char* lan2 = "2001:db8:1:1::2";
    const char* lan3 = "2001:db8:1:1::3";
    const char* other = "2001:db8:2:1::9";
    const Case cases[] = {
        {"one address floods, another comes last",
         a,
         {{a, "a1"}, {a, "a2"}, {a, "a3"}, {a, "a4"}, {a, "a5"}, {b, "b1"}},
         {"b1", "a1", "a2", "a3", "a4", "a5"}},
        {"two addresses take turns, each in its order",
         a,
         {{a, "a1"}, {a, "a2"}, {a, "a3"}, {b, "b1"}, {b, "b2"}},
         {"b1", "a1", "b2", "a2", "a3"}},
        // Every address of the flooding /64 is new to the workers: by address alone each
        // would come before the other network's job.
        {"one network floods with many addresses",
         lan1,
         {{lan2, "lan2"}, {lan3, "lan3"}, {lan1, "lan1"}, {lan2, "lan2 again"}, {other, "other"}, {b, "b"}},
         {"other", "b", "lan2", "lan3", "lan1", "lan2 again"}},
        // Every address with a job waiting runs none: the one served least since it came goes
        // first, so an app that asks now and then passes any number of addresses that keep
        // the line full.
        {"an address new to the line goes ahead of those already served",
         a,
         {{a, "a1"}, {b, "b1"}, {b, "b2"}, {other, "other"}},
         {"b1", "other", "a1", "b2"}},
        {"an IPv4 address mapped into IPv6 is of its dotted address's network",
         "::ffff:192.0.2.1",
         {{a, "a1"}, {"::ffff:192.0.2.1", "a2"}, {b, "b1"}},
         {"b1", "a1", "a2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatedWorker worker;
        worker.hold(c.holder);
        for (const auto& [peer, name] : c.queued)
            worker.queue(peer, name);
        EXPECT_EQ(worker.open(c.queued.size() + 1), c.ran);
    }
}

// Two workers and a line kept full by one network: its jobs run on one worker only, and an app of
// another network that comes alone takes the other at once, while the flood's job still holds its
// worker and the rest of the flood waits.
TEST(OffLoopWorkersTest, TheLastWorkerIsKeptForAJobThatComesAlone)
{
    struct Case {
        const char* name;
        std::vector<const char*> flood;
    };
    const Case cases[] = {
        {"one address keeps the line full", {"192.0.2.1", "192.0.2.1", "192.0.2.1", "192.0.2.1"}},
        {"one network keeps it full from many addresses",
         {"2001:db8:1:1::1", "2001:db8:1:1::2", "2001:db8:1:1::3", "2001:db8:1:1::2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::vector<std::string> started;
        std::size_t dones = 0;
        const auto count = [&](const std::string& name) {
            return std::count(started.begin(), started.end(), name);
        };
        OffLoopWorkers workers(
            [&](std::function<void()> done) {
                done();
                const std::lock_guard<std::mutex> lock(mutex);
                ++dones;
                changed.notify_all();
            },
            2);
        for (const char* peer : c.flood) {
            workers.run({peer,
                         [&] {
                             std::unique_lock<std::mutex> lock(mutex);
                             started.emplace_back("flood");
                             changed.notify_all();
                             changed.wait_for(lock, test::kPatience, [&] { return open; });
                         },
                         [] {}, nullptr});
        }
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, test::kPatience, [&] { return count("flood") > 0; }));
        lock.unlock();
        workers.run({"198.51.100.7",
                     [&] {
                         const std::lock_guard<std::mutex> held(mutex);
                         started.emplace_back("alone");
                         changed.notify_all();
                     },
                     [] {}, nullptr});
        lock.lock();
        EXPECT_TRUE(changed.wait_for(lock, test::kPatience, [&] { return count("alone") > 0; }))
            << "the job that came alone waited for the flood";
        EXPECT_EQ(count("flood"), 1) << "the flood's jobs running while it ran";
        open = true;
        changed.notify_all();
        EXPECT_TRUE(changed.wait_for(lock, test::kPatience, [&] { return dones == c.flood.size() + 1; }));
    }
}

// A job cancelled while it waits is dropped unrun when the worker next chooses, its done still
// posted; the other jobs run in their turn.
TEST(OffLoopWorkersTest, CancelledJobsAreDroppedUnrunAndTheirDonesCome)
{
    GatedWorker worker;
    worker.hold("192.0.2.1");
    std::vector<std::shared_ptr<std::atomic<bool>>> flags;
    for (int i = 0; i < 5; ++i) {
        flags.push_back(std::make_shared<std::atomic<bool>>(false));
        worker.queue("192.0.2.1", "reset " + std::to_string(i), flags.back());
    }
    worker.queue("192.0.2.1", "kept");
    worker.queue("198.51.100.7", "b1");
    for (auto& flag : flags)
        *flag = true;
    EXPECT_EQ(worker.open(8), (std::vector<std::string>{"b1", "kept"}));
}

} // namespace
} // namespace pelrano::testing
