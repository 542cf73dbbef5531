#pragma once

// The inside of EventLoop, shared by the platform files that implement the loop's handles
// (Endpoint, SocketWatch, HostLookup, SignalPipe). Not for use outside platform/.

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "platform/event_loop.h"
#include "platform/host_lookup.h"
#include "platform/post_queue.h"
#include "platform/socket_watch.h"

class QSocketNotifier;

namespace pelrano {

// Everything the loop keeps, on the loop thread except where a member says otherwise. Sockets
// are watched through one epoll set whose descriptor Qt watches; each registration carries the
// key of its watch (never reused), so a ready socket is found by key, never by its number.
class LoopCore final : public QObject {
public:
    LoopCore();
    ~LoopCore() override;

    // Runs `callback` inside the guard and counts it as dispatched.
    void invoke(const std::function<void()>& callback);
    // Runs `work`; a failure it throws is kept for processStep instead of crossing Qt's dispatch.
    void guard(const std::function<void()>& work);

    // Endpoints.
    EndpointId createEndpoint();
    void destroyEndpoint(EndpointId endpoint);
    bool isAlive(EndpointId endpoint) const;

    // Posting; any thread.
    void post(EndpointId endpoint, std::function<void()> task);
    const std::shared_ptr<PostQueue>& queue() const { return m_queue; }
    // Look-up threads that have not posted their result yet (shared: a thread may outlive us).
    const std::shared_ptr<std::atomic<std::int32_t>>& lookupsRunning() const { return m_lookupsRunning; }

    // Timers.
    void startTimer(EndpointId endpoint, std::uint32_t timerId, std::chrono::milliseconds period,
                    std::function<void()> onTick);
    void stopTimer(EndpointId endpoint, std::uint32_t timerId);
    bool isTimerRunning(EndpointId endpoint, std::uint32_t timerId) const;

    // Socket watches; see SocketWatch for the rules.
    std::uint64_t addWatch(EndpointId endpoint, int fd, SocketEventMask events, SocketEventHandler handler);
    void removeWatch(std::uint64_t key);
    bool isWatchActive(std::uint64_t key) const;
    void watchConnecting(std::uint64_t key);
    void armWatch(std::uint64_t key, SocketEvent event);

    // Host look-ups: a pending delivery of `onDone` to the endpoint.
    std::uint64_t addLookup(EndpointId endpoint, HostLookup::Handler onDone);
    void removeLookup(std::uint64_t key) { m_lookups.erase(key); }
    bool isLookupPending(std::uint64_t key) const { return m_lookups.contains(key); }
    void deliverLookup(std::uint64_t key, const HostLookupResult& result);

    // Stepping.
    bool processStep(std::chrono::milliseconds timeout);
    void run();
    void quit(); // any thread

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    enum class WatchState { Idle, Listening, Connecting, Connected, Finished };

    struct Watch {
        EndpointId endpoint;
        int fd = -1;
        SocketEventMask events = 0;
        std::shared_ptr<const SocketEventHandler> handler;
        WatchState state = WatchState::Idle;
        bool readArmed = true;
        bool writeArmed = true;
        bool acceptArmed = true;
        bool registered = false;
        std::uint32_t registeredMask = 0;
    };

    struct Timer {
        EndpointId endpoint;
        std::uint32_t timerId = 0;
        std::shared_ptr<const std::function<void()>> onTick;
    };

    struct Lookup {
        EndpointId endpoint;
        std::shared_ptr<const HostLookup::Handler> onDone;
    };

    // An endpoint's place, with what is addressed to it (Qt timer ids, watch and look-up keys), so
    // that starting, stopping and ending one costs what the endpoint has, never what the loop has.
    struct Slot {
        std::uint32_t generation = 1;
        bool live = false;
        std::vector<int> timers;
        std::vector<std::uint64_t> watches;
        std::vector<std::uint64_t> lookups;
    };
    // The slot that keeps the lists of what is addressed to `endpoint`; null for one the loop
    // never made.
    Slot* slotOf(EndpointId endpoint);
    // The Qt id of the endpoint's timer `timerId`; 0 when it is not running.
    int findTimer(EndpointId endpoint, std::uint32_t timerId) const;

    void drainPosted();
    void rethrowKeptFailure();

    Watch* findWatch(std::uint64_t key);
    void updateRegistration(std::uint64_t key, Watch& watch);
    void unregister(std::uint64_t key, Watch& watch);
    void finishWatch(std::uint64_t key, Watch& watch);
    void readSocketEvents();
    void handleReady(std::uint64_t key);
    void deliver(const Watch& watch, SocketEvent event, int error);
    // Delivers `event`, whose arming the caller has used up, then brings the registration in line
    // with the arming the handler left. The watch afterwards; null when the handler removed it.
    Watch* deliverArmed(std::uint64_t key, SocketEvent event);

    std::shared_ptr<PostQueue> m_queue;
    std::vector<Slot> m_slots; // index 0 unused: EndpointId{} names no endpoint
    std::vector<std::uint32_t> m_freeSlots;

    std::unordered_map<int, Timer> m_timers; // by Qt's timer id

    UniqueFd m_epollFd;
    QSocketNotifier* m_epollNotifier = nullptr; // child of this object
    std::unordered_map<std::uint64_t, Watch> m_watches;
    std::unordered_map<int, std::uint64_t> m_registeredFds; // socket number -> key of its registration
    std::uint64_t m_nextKey = 1;

    std::unordered_map<std::uint64_t, Lookup> m_lookups;
    std::shared_ptr<std::atomic<std::int32_t>> m_lookupsRunning =
        std::make_shared<std::atomic<std::int32_t>>(0);

    std::deque<std::exception_ptr> m_failures;
    std::uint64_t m_dispatchCount = 0;
    std::atomic<bool> m_quitRequested{false};
};

} // namespace pelrano
