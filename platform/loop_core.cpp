#include "platform/loop_core.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "core/errors/c_exception.h"
#include "platform/socket_ops.h"

namespace pelrano {

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

// Qt's event queue hands a posted event to the loop thread under its own lock, which the thread
// sanitizer cannot see (Qt is built without it): the wake event is released before it is posted
// and acquired before it is read, so that the sanitizer knows the event was made first.
void releaseToLoop([[maybe_unused]] QEvent* event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#endif
}

void acquireOnLoop([[maybe_unused]] QEvent* event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#endif
}

QEvent::Type wakeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool has(SocketEventMask mask, SocketEvent event)
{
    return (mask & static_cast<SocketEventMask>(event)) != 0;
}

bool hasUnreadData(int fd)
{
    int available = 0;
    return ::ioctl(fd, FIONREAD, &available) == 0 && available > 0;
}

// What kind of socket a new watch starts on.
bool isListening(int fd)
{
    int listening = 0;
    socklen_t length = sizeof listening;
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

// Connected now, or connected once and already ended by the peer (a reset leaves no peer name,
// but a socket that never connected shows neither an error nor a shut-down read side).
bool wasConnected(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
        return true;
    pollfd probe{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLERR)) != 0;
}

} // namespace

LoopCore::LoopCore() : m_slots(1)
{
    // Without Qt's dispatcher on this thread nothing would ever be delivered.
    if (QAbstractEventDispatcher::instance() == nullptr)
        throwFailure(ENOSYS, -1);
    m_queue = std::make_shared<PostQueue>([this] {
        auto* wake = new QEvent(wakeEventType());
        releaseToLoop(wake);
        QCoreApplication::postEvent(this, wake);
    });
    m_epollFd.reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!m_epollFd.valid())
        failIfError(errno);
    m_epollNotifier = new QSocketNotifier(m_epollFd.get(), QSocketNotifier::Read, this);
    QObject::connect(m_epollNotifier, &QSocketNotifier::activated, this,
                     [this] { guard([this] { readSocketEvents(); }); });
}

LoopCore::~LoopCore()
{
    m_queue->close();
    delete m_epollNotifier;
}

void LoopCore::guard(const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        m_failures.push_back(std::current_exception());
    }
}

void LoopCore::invoke(const std::function<void()>& callback)
{
    ++m_dispatchCount;
    guard(callback);
}

// ---- Endpoints

EndpointId LoopCore::createEndpoint()
{
    std::uint32_t index;
    if (!m_freeSlots.empty()) {
        index = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        index = static_cast<std::uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    m_slots[index].live = true;
    return {index, m_slots[index].generation};
}

void LoopCore::destroyEndpoint(EndpointId endpoint)
{
    if (!isAlive(endpoint))
        return;
    Slot& slot = m_slots[endpoint.index];
    slot.live = false;
    if (++slot.generation == 0)
        slot.generation = 1;
    m_freeSlots.push_back(endpoint.index);

    m_queue->dropEndpoint(endpoint);
    // The lists are taken first: nothing below may find them half walked.
    const std::vector<int> timers = std::exchange(slot.timers, {});
    const std::vector<std::uint64_t> watches = std::exchange(slot.watches, {});
    const std::vector<std::uint64_t> lookups = std::exchange(slot.lookups, {});
    for (const int qtId : timers) {
        auto it = m_timers.find(qtId);
        if (it != m_timers.end() && it->second.endpoint == endpoint) {
            killTimer(qtId);
            m_timers.erase(it);
        }
    }
    for (const std::uint64_t key : watches) {
        auto it = m_watches.find(key);
        if (it != m_watches.end() && it->second.endpoint == endpoint) {
            unregister(it->first, it->second);
            m_watches.erase(it);
        }
    }
    for (const std::uint64_t key : lookups) {
        auto it = m_lookups.find(key);
        if (it != m_lookups.end() && it->second.endpoint == endpoint)
            m_lookups.erase(it);
    }
}

LoopCore::Slot* LoopCore::slotOf(EndpointId endpoint)
{
    return endpoint.index < m_slots.size() ? &m_slots[endpoint.index] : nullptr;
}

// Takes `value` out of a slot's list (their order does not matter).
template <class T> static void dropFromList(std::vector<T>& list, T value)
{
    const auto found = std::find(list.begin(), list.end(), value);
    if (found == list.end())
        return;
    *found = list.back();
    list.pop_back();
}

bool LoopCore::isAlive(EndpointId endpoint) const
{
    return endpoint.valid() && endpoint.index < m_slots.size() && m_slots[endpoint.index].live &&
           m_slots[endpoint.index].generation == endpoint.generation;
}

// ---- Posting

void LoopCore::post(EndpointId endpoint, std::function<void()> task)
{
    m_queue->push(endpoint, std::move(task));
}

bool LoopCore::event(QEvent* event)
{
    acquireOnLoop(event);
    if (event->type() != wakeEventType())
        return QObject::event(event);
    guard([this] { drainPosted(); });
    return true;
}

void LoopCore::drainPosted()
{
    // Only what is queued now: tasks that keep posting must not starve the other event sources.
    // Tasks are taken one by one, so a nested loop inside a task continues in the same order.
    m_queue->beginDrain();
    for (std::size_t n = m_queue->size(); n > 0; --n) {
        std::optional<PostedTask> next = m_queue->takeNext();
        if (!next)
            break;
        if (!next->endpoint.valid() || isAlive(next->endpoint))
            invoke(next->task);
    }
    m_queue->finishDrain();
}

// ---- Timers

void LoopCore::startTimer(EndpointId endpoint, std::uint32_t timerId, std::chrono::milliseconds period,
                          std::function<void()> onTick)
{
    if (period.count() < 1)
        throwFailure(EINVAL, -1);
    stopTimer(endpoint, timerId);
    // Qt's timers run on the monotonic clock, and one that is overdue fires once and is then
    // rescheduled a period from now: ticks missed during a stall are not made up.
    const int qtId = QObject::startTimer(period, Qt::PreciseTimer);
    if (qtId == 0)
        throwFailure(EAGAIN, -1);
    m_timers[qtId] = {endpoint, timerId, std::make_shared<const std::function<void()>>(std::move(onTick))};
    if (Slot* slot = slotOf(endpoint))
        slot->timers.push_back(qtId);
}

int LoopCore::findTimer(EndpointId endpoint, std::uint32_t timerId) const
{
    if (endpoint.index >= m_slots.size())
        return 0;
    for (const int qtId : m_slots[endpoint.index].timers) {
        const auto it = m_timers.find(qtId);
        if (it != m_timers.end() && it->second.endpoint == endpoint && it->second.timerId == timerId)
            return qtId;
    }
    return 0;
}

void LoopCore::stopTimer(EndpointId endpoint, std::uint32_t timerId)
{
    const int qtId = findTimer(endpoint, timerId);
    if (qtId == 0)
        return;
    killTimer(qtId);
    m_timers.erase(qtId);
    dropFromList(m_slots[endpoint.index].timers, qtId);
}

bool LoopCore::isTimerRunning(EndpointId endpoint, std::uint32_t timerId) const
{
    return findTimer(endpoint, timerId) != 0;
}

void LoopCore::timerEvent(QTimerEvent* event)
{
    auto it = m_timers.find(event->timerId());
    if (it == m_timers.end())
        return;
    const auto onTick = it->second.onTick; // stays alive if the tick stops its own timer
    invoke(*onTick);
}

// ---- Host look-ups

std::uint64_t LoopCore::addLookup(EndpointId endpoint, HostLookup::Handler onDone)
{
    const std::uint64_t key = m_nextKey++;
    m_lookups[key] = {endpoint, std::make_shared<const HostLookup::Handler>(std::move(onDone))};
    if (Slot* slot = slotOf(endpoint))
        slot->lookups.push_back(key);
    return key;
}

void LoopCore::deliverLookup(std::uint64_t key, const HostLookupResult& result)
{
    auto it = m_lookups.find(key);
    if (it == m_lookups.end())
        return; // cancelled
    const auto onDone = it->second.onDone;
    if (Slot* slot = slotOf(it->second.endpoint))
        dropFromList(slot->lookups, key);
    m_lookups.erase(it);
    (*onDone)(result); // already inside the guard of the posted task
}

// ---- Socket watches

std::uint64_t LoopCore::addWatch(EndpointId endpoint, int fd, SocketEventMask events,
                                 SocketEventHandler handler)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        failIfError(errno);
    Watch watch;
    watch.endpoint = endpoint;
    watch.fd = fd;
    watch.events = events;
    watch.handler = std::make_shared<const SocketEventHandler>(std::move(handler));
    watch.state = isListening(fd)    ? WatchState::Listening
                  : wasConnected(fd) ? WatchState::Connected
                                     : WatchState::Idle;
    const std::uint64_t key = m_nextKey++;
    Watch& stored = m_watches.emplace(key, std::move(watch)).first->second;
    try {
        updateRegistration(key, stored);
    } catch (...) {
        m_watches.erase(key);
        throw;
    }
    if (Slot* slot = slotOf(endpoint))
        slot->watches.push_back(key);
    return key;
}

void LoopCore::removeWatch(std::uint64_t key)
{
    if (Watch* watch = findWatch(key)) {
        if (Slot* slot = slotOf(watch->endpoint))
            dropFromList(slot->watches, key);
        unregister(key, *watch);
        m_watches.erase(key);
    }
}

bool LoopCore::isWatchActive(std::uint64_t key) const
{
    auto it = m_watches.find(key);
    return it != m_watches.end() && it->second.state != WatchState::Finished;
}

void LoopCore::watchConnecting(std::uint64_t key)
{
    Watch* watch = findWatch(key);
    if (watch == nullptr || watch->state != WatchState::Idle)
        return;
    watch->state = WatchState::Connecting;
    updateRegistration(key, *watch);
}

void LoopCore::armWatch(std::uint64_t key, SocketEvent event)
{
    Watch* watch = findWatch(key);
    if (watch == nullptr)
        return;
    switch (event) {
    case SocketEvent::Read:
        watch->readArmed = true;
        break;
    case SocketEvent::Write:
        watch->writeArmed = true;
        break;
    case SocketEvent::Accept:
        watch->acceptArmed = true;
        break;
    default:
        return;
    }
    updateRegistration(key, *watch);
}

LoopCore::Watch* LoopCore::findWatch(std::uint64_t key)
{
    auto it = m_watches.find(key);
    return it == m_watches.end() ? nullptr : &it->second;
}

void LoopCore::updateRegistration(std::uint64_t key, Watch& watch)
{
    std::uint32_t mask = 0;
    switch (watch.state) {
    case WatchState::Idle:
    case WatchState::Finished:
        unregister(key, watch);
        return;
    case WatchState::Listening:
        if (has(watch.events, SocketEvent::Accept) && watch.acceptArmed)
            mask = EPOLLIN;
        break;
    case WatchState::Connecting:
        mask = EPOLLOUT;
        break;
    case WatchState::Connected:
        // The end of the stream is watched even while Read waits for the owner to read.
        mask = EPOLLRDHUP;
        if (has(watch.events, SocketEvent::Read) && watch.readArmed)
            mask |= EPOLLIN;
        if (has(watch.events, SocketEvent::Write) && watch.writeArmed)
            mask |= EPOLLOUT;
        break;
    }
    if (watch.registered && watch.registeredMask == mask)
        return;

    epoll_event request{};
    request.events = mask;
    request.data.u64 = key;
    if (watch.registered) {
        if (::epoll_ctl(m_epollFd.get(), EPOLL_CTL_MOD, watch.fd, &request) != 0) {
            // The socket was closed under the watch (ENOENT, EBADF): nothing can come any more.
            finishWatch(key, watch);
            return;
        }
    } else {
        auto owner = m_registeredFds.find(watch.fd);
        if (owner != m_registeredFds.end()) {
            // Another watch still holds this number: its socket was closed without stopping the
            // watch, and the number reused. That watch ends; its stale registration goes.
            if (Watch* previous = findWatch(owner->second)) {
                previous->registered = false;
                previous->state = WatchState::Finished;
            }
            m_registeredFds.erase(owner);
            ::epoll_ctl(m_epollFd.get(), EPOLL_CTL_DEL, watch.fd, nullptr);
        }
        if (::epoll_ctl(m_epollFd.get(), EPOLL_CTL_ADD, watch.fd, &request) != 0)
            failIfError(errno);
        m_registeredFds[watch.fd] = key;
        watch.registered = true;
    }
    watch.registeredMask = mask;
}

void LoopCore::unregister(std::uint64_t key, Watch& watch)
{
    if (!watch.registered)
        return;
    watch.registered = false;
    auto owner = m_registeredFds.find(watch.fd);
    if (owner != m_registeredFds.end() && owner->second == key) {
        m_registeredFds.erase(owner);
        ::epoll_ctl(m_epollFd.get(), EPOLL_CTL_DEL, watch.fd, nullptr); // ENOENT when already closed
    }
}

void LoopCore::finishWatch(std::uint64_t key, Watch& watch)
{
    watch.state = WatchState::Finished;
    unregister(key, watch);
}

void LoopCore::readSocketEvents()
{
    std::array<epoll_event, 64> ready{};
    const int count = ::epoll_wait(m_epollFd.get(), ready.data(), static_cast<int>(ready.size()), 0);
    for (int i = 0; i < count; ++i)
        handleReady(ready[static_cast<std::size_t>(i)].data.u64);
}

void LoopCore::deliver(const Watch& watch, SocketEvent event, int error)
{
    if (!has(watch.events, event))
        return;
    const auto handler = watch.handler; // stays alive if the handler ends its own watch
    invoke([&] { (*handler)(event, error); });
}

LoopCore::Watch* LoopCore::deliverArmed(std::uint64_t key, SocketEvent event)
{
    // The registration follows the arming once the handler is back: a handler that arms the
    // event again (a read, an accept) costs epoll nothing.
    deliver(*findWatch(key), event, 0);
    Watch* watch = findWatch(key);
    if (watch != nullptr)
        updateRegistration(key, *watch);
    return watch;
}

void LoopCore::handleReady(std::uint64_t key)
{
    Watch* watch = findWatch(key);
    if (watch == nullptr || !watch->registered)
        return;
    // Ask the socket afresh: an earlier handler of this batch (or a nested loop) may already
    // have read, written or ended what epoll reported.
    pollfd probe{watch->fd, POLLIN | POLLOUT | POLLRDHUP, 0};
    if (::poll(&probe, 1, 0) <= 0)
        return;
    const short revents = probe.revents;
    if (revents & POLLNVAL) {
        finishWatch(key, *watch);
        return;
    }

    switch (watch->state) {
    case WatchState::Listening:
        if ((revents & POLLIN) && watch->acceptArmed) {
            watch->acceptArmed = false;
            deliverArmed(key, SocketEvent::Accept);
            return;
        }
        updateRegistration(key, *watch);
        return;

    case WatchState::Connecting:
        if (revents & (POLLOUT | POLLERR | POLLHUP)) {
            const int error = takeSocketError(watch->fd);
            if (error == 0) {
                // Write follows from the next pass: the socket is writable and Write armed.
                watch->state = WatchState::Connected;
                watch->readArmed = true;
                watch->writeArmed = true;
                updateRegistration(key, *watch);
            } else {
                finishWatch(key, *watch);
            }
            deliver(*watch, SocketEvent::Connect, error);
        }
        return;

    case WatchState::Connected: {
        const bool ended = (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        if ((revents & POLLIN) && has(watch->events, SocketEvent::Read) && watch->readArmed &&
            (!ended || hasUnreadData(watch->fd))) {
            watch->readArmed = false;
            watch = deliverArmed(key, SocketEvent::Read);
            if (watch == nullptr || watch->state != WatchState::Connected)
                return;
        }
        if (ended) {
            const int error = takeSocketError(watch->fd);
            finishWatch(key, *watch);
            deliver(*watch, SocketEvent::Close, error);
            return;
        }
        if ((revents & POLLOUT) && has(watch->events, SocketEvent::Write) && watch->writeArmed) {
            watch->writeArmed = false;
            deliverArmed(key, SocketEvent::Write);
            return;
        }
        // Ready for an event whose arming is used up while its handler still runs (a nested
        // loop inside it): the registration stops reporting it.
        updateRegistration(key, *watch);
        return;
    }

    case WatchState::Idle:
    case WatchState::Finished:
        return;
    }
}

// ---- Stepping

bool LoopCore::processStep(std::chrono::milliseconds timeout)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr)
        throwFailure(ENOSYS, -1);
    const std::uint64_t before = m_dispatchCount;
    bool came;
    if (timeout.count() == 0) {
        came = dispatcher->processEvents(QEventLoop::AllEvents);
    } else {
        bool timedOut = false;
        QTimer limit;
        if (timeout.count() > 0) {
            limit.setSingleShot(true);
            limit.setTimerType(Qt::PreciseTimer);
            limit.callOnTimeout(&limit, [&timedOut] { timedOut = true; });
            limit.start(timeout);
        }
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        came = !timedOut;
    }
    came = came || m_dispatchCount != before;
    rethrowKeptFailure();
    return came;
}

void LoopCore::rethrowKeptFailure()
{
    if (m_failures.empty())
        return;
    std::exception_ptr failure = m_failures.front();
    m_failures.pop_front();
    std::rethrow_exception(failure);
}

void LoopCore::run()
{
    while (!m_quitRequested.load())
        processStep(EventLoop::kWaitForever);
    m_quitRequested = false;
}

void LoopCore::quit()
{
    m_quitRequested = true;
    m_queue->push({}, [] {}); // wakes a step that is waiting
}

} // namespace pelrano
