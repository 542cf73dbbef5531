#include "server/requests/request_connection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <poll.h>
#include <sys/ioctl.h>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "net/sockets/connection_clock.h"
#include "platform/endpoint.h"
#include "server/requests/serving_turns.h"
#include "server/wire/error_response.h"
#include "server/wire/peer_flags.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr double kBytesPerFrameTimeStep = 1024.0 * 1024.0;

// Keeps `hold`, of `tally` for `group`, at `bytes`.
void holdAnswerBytes(ArrivingBytes& tally, ArrivingBytes::Hold& hold, const std::string& group,
                     std::int64_t bytes)
{
    if (bytes > hold.bytes() && hold.active()) {
        tally.enlarge(hold, bytes - hold.bytes());
    } else if (bytes != hold.bytes() || (bytes > 0 && !hold.active())) {
        // Given back first, so that the tally never counts the answers twice.
        hold = ArrivingBytes::Hold();
        if (bytes > 0)
            hold = tally.take(group, bytes);
    }
}

// A memory part with a block an eighth larger than its bytes (a buffer written piece by piece
// grows in steps of up to its own size) moves into a block of its size.
void fitMemoryPart(DataSource& part)
{
    auto* memory = dynamic_cast<DataBuffer*>(&part);
    if (memory == nullptr || memory->capacity() - memory->length() <= memory->length() / 8)
        return;
    DataBuffer fitted;
    fitted.reserveExactly(memory->length());
    fitted.appendBytes(memory->data(), memory->length());
    memory->takeFrom(fitted);
}

} // namespace

RequestConnection::RequestConnection(EventLoop& loop, RequestServices& services, Logger* logger,
                                     bool accepted, std::shared_ptr<ConversationTally> tally)
    : TCPConnectionImpl(loop), m_services(services), m_manager(services), m_accepted(accepted),
      m_tally(std::move(tally))
{
    if (m_tally && m_accepted)
        m_tally->addServed();
    setLogger(logger);
    m_manager.setReplySink([this](std::unique_ptr<DataSource> frame) {
        const LifeWatch life = lifeWatch();
        if (frame && isConnected()) {
            sendFrame(*frame);
            // A write that fails (the peer reset the connection) closes it, and the listener
            // deletes it inside that call: nothing of it may be touched then.
            if (life.ended())
                return;
            // The frames behind the answered one waited for the server, not for the peer: their
            // time starts now.
            startFrameClock(m_manager.bufferedBytes() > 0);
        }
        if (m_manager.framesWaiting())
            postNextPass();
        else
            resumeReading();
        postEndCheck();
    });
}

RequestConnection::~RequestConnection()
{
    beginDestruction();
    if (!m_managerReset) {
        m_managerReset = true;
        m_manager.reset();
    }
    m_manager.setReplySink({});
    setLogger(nullptr);
    TCPConnectionImpl::close();
    leaveTally();
}

void RequestConnection::leaveTally()
{
    if (!m_tally)
        return;
    if (!m_group.empty())
        m_tally->removeFromGroup(m_group, this);
    m_group.clear();
    if (m_accepted)
        m_tally->removeServed();
    m_tally.reset();
}

void RequestConnection::sendFrame(DataSource& frame)
{
    logVerbose("Sending response");
    const LifeWatch life = lifeWatch();
    // Behind others the answer waits for the app: it keeps only the memory of its bytes, which
    // is what its bounds count.
    if (queuedBytes() > 0)
        fitAnswer(frame);
    // Every frame is dropped once sent: its memory and file parts move into the write queue, and a
    // large frame goes out from its own memory and files without a copy.
    sendTaken(frame);
    if (life.alive())
        updateAnswerHold();
}

void RequestConnection::handleBytesWritten(std::int64_t bytes)
{
    // Progress is what reached the app's side of the connection, never what waits here for it.
    noteProgress(bytes);
}

void RequestConnection::write()
{
    const LifeWatch life = lifeWatch();
    TCPConnectionImpl::write();
    if (life.ended() || !isConnected())
        return;
    updateAnswerHold();
    // The app took enough of its answers: the frames that waited behind them are served again.
    if (m_passDeferred && !answersFull()) {
        m_passDeferred = false;
        postNextPass();
    }
    resumeReading();
}

bool RequestConnection::answersFull()
{
    if (queuedBytes() > kMaxQueuedAnswerBytes)
        return true;
    // A conversation holding no answers may always make its next one: each is served in turn.
    if (m_group.empty() || m_answerBytes == 0)
        return false;
    const ServerLimits& limits = m_services.settings.serverLimits;
    if (m_answerMemory && m_answerMemory->heldByNetwork(m_group) > limits.answerMemoryBytesPerNetwork)
        return true;
    const ArrivingBytes* memory = m_services.frameMemory;
    return memory != nullptr && (memory->held(m_group) > limits.frameMemoryBytesPerPeer ||
                                 memory->heldByNetwork(m_group) > limits.frameMemoryNetworkShare() ||
                                 memory->total() > limits.frameMemoryBytes);
}

std::int64_t RequestConnection::answerRoom()
{
    std::int64_t room = kMaxQueuedAnswerBytes - queuedBytes();
    if (m_answerMemory && !m_group.empty())
        room = std::min(room, m_services.settings.serverLimits.answerMemoryBytesPerNetwork -
                                  m_answerMemory->heldByNetwork(m_group));
    return std::max<std::int64_t>(room, 0);
}

void RequestConnection::updateAnswerHold()
{
    if (m_group.empty() || (m_services.frameMemory == nullptr && !m_answerMemory))
        return;
    m_answerBytes = isConnected() ? queuedMemoryBytes() : 0;
    if (m_services.frameMemory != nullptr)
        holdAnswerBytes(*m_services.frameMemory, m_answerHold, m_group, m_answerBytes);
    if (m_answerMemory)
        holdAnswerBytes(*m_answerMemory, m_networkAnswerHold, m_group, m_answerBytes);
}

void RequestConnection::fitAnswer(DataSource& frame)
{
    auto* collection = dynamic_cast<DataCollection*>(&frame);
    if (collection == nullptr) {
        fitMemoryPart(frame);
        return;
    }
    for (std::int32_t i = 0; i < collection->partCount(); ++i)
        fitMemoryPart(collection->getPart(i));
}

std::int64_t RequestConnection::readPassBytes()
{
    // A large frame's rest (an upload's body) comes in the base's large reads while nothing of
    // the conversation waits for the app; all else a little at a time: what one read hands the
    // manager stays in its buffer while its frames wait their turn, or their answers the app.
    if (queuedBytes() == 0 && m_manager.awaitedFrameBytes() > kHeldReadBytes)
        return TCPConnectionImpl::readPassBytes();
    return kHeldReadBytes;
}

void RequestConnection::handleNewServerConnection(int fd)
{
    const LifeWatch life = lifeWatch();
    TCPConnectionImpl::handleNewServerConnection(fd);
    if (life.ended())
        return;
    m_manager.setPeerAddress(getHostName().toMultiByte(kCodePageUTF8));
    if (m_accepted && m_tally && !getHostName().isEmpty()) {
        m_group = peerAddressGroup(getHostName().toMultiByte(kCodePageUTF8));
        m_tally->addToGroup(m_group, this);
        if (m_tally->inGroup(m_group) > m_services.settings.serverLimits.connectionsPerPeer) {
            // Served as not accepted: it counts nowhere.
            leaveTally();
            m_accepted = false;
        }
    }
    setTimeout(m_services.settings.serverLimits.conversationIdleSeconds);
    enableTimer();
    updateActivityTime();
    if (!m_accepted) {
        ErrorResponse busy(AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8),
                           m_manager.peer().logSource);
        DataBuffer frame;
        busy.write(frame, true, false, {m_manager.peer(), m_manager.tempFileOpener()});
        setCloseWhenWritten(true);
        sendFrame(frame);
        return;
    }
    try {
        std::unique_ptr<DataSource> hello = m_manager.createHelloResponse();
        if (hello)
            sendFrame(*hello);
    } catch (const CException& failure) {
        const AppException error(failure);
        UString line("handleNewServerConnection, error:");
        line += error.message;
        line += ".";
        line += error.codeText;
        log(line);
        handleError(error);
    }
}

void RequestConnection::handleBytesRead(const char* data, std::int32_t length)
{
    if (!m_accepted)
        return;
    m_windowBytes += length;
    // The rest of a refused frame is dropped as it comes: a conversation that only sends that
    // moves nothing on.
    noteProgress(length - std::min<std::int64_t>(length, m_manager.droppingBytes()));
    const bool frameStarted = m_manager.bufferedBytes() == 0 && length > 0;
    bool finished = false;
    const LifeWatch life = lifeWatch();
    m_serving = true;
    m_manager.setAnswerRoom(answerRoom());
    // The manager is part of this connection and calls nothing that closes it: the answers it
    // defers reach the reply sink from the loop. Only sending the answers may end the connection.
    std::vector<std::unique_ptr<DataSource>> answers = m_manager.receiveData(data, length, finished);
    m_serving = false;
    serve(life, std::move(answers), frameStarted);
}

void RequestConnection::handleSocketEvent(SocketEvent event, int error)
{
    if (event == SocketEvent::Close)
        m_peerEnded = true;
    TCPConnectionImpl::handleSocketEvent(event, error);
}

void RequestConnection::handleCompletion()
{
    // An app may end its sending once its request is out and still wait for the answer; one
    // that closed or reset the whole connection waits for nothing.
    // Answers still queued are written to the end: the app reads them after its own end.
    if (m_accepted && !m_frameCut && isConnected() && !peerGone() &&
        (answerOwed() || unreadBytes() > 0 || hasPendingWrite())) {
        m_endWhenAnswered = true;
        return;
    }
    TCPConnectionImpl::handleCompletion();
}

void RequestConnection::postEndCheck()
{
    if (!m_endWhenAnswered || m_endCheckPosted || endpoint() == nullptr)
        return;
    m_endCheckPosted = true;
    endpoint()->post([this] { guardEvent([this] { endOnceAnswered(); }); });
}

void RequestConnection::endOnceAnswered()
{
    m_endCheckPosted = false;
    // A frame cut for its time closes the conversation once its answer is sent.
    if (m_frameCut || !isConnected())
        return;
    // A peer that refused an answer (it had closed the whole connection, not only its sending)
    // is answered no more: the conversation ends (the connection's owner deletes it in this call).
    if (peerGone()) {
        close();
        return;
    }
    if (answerOwed() || hasPendingWrite())
        return;
    // Requests it sent behind the answered one wait in the socket: they are read and answered
    // first. Each read takes some (nothing holds the reading now), so the checks come to an end.
    if (unreadBytes() > 0) {
        const LifeWatch life = lifeWatch();
        static_cast<void>(readAvailable());
        if (!life.ended())
            postEndCheck();
        return;
    }
    // The connection's owner deletes it in this call.
    close();
}

bool RequestConnection::answerOwed()
{
    if (m_serving || m_manager.framesWaiting() || m_manager.answerHeld())
        return true;
    // A frame in the buffer whole is being read (on a worker, or inflating); one still arriving
    // from a peer that has ended its sending never completes.
    const std::int64_t announced = m_manager.announcedFrameBytes();
    return m_manager.droppingBytes() == 0 && announced > 0 && m_manager.bufferedBytes() >= announced;
}

bool RequestConnection::peerGone() const
{
    pollfd probe{socket(), POLLRDHUP, 0};
    return socket() < 0 || (::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLHUP | POLLERR)) != 0);
}

std::int32_t RequestConnection::unreadBytes() const
{
    int unread = 0;
    return socket() >= 0 && ::ioctl(socket(), FIONREAD, &unread) == 0 ? unread : 0;
}

void RequestConnection::serve(const LifeWatch& life, std::vector<std::unique_ptr<DataSource>> answers,
                              bool frameStarted)
{
    for (auto& frame : answers) {
        if (life.ended() || !isConnected())
            return;
        sendFrame(*frame);
    }
    if (life.ended())
        return;
    // A frame that completed leaves the clock to the bytes after it, which start the next one.
    if (m_manager.bufferedBytes() == 0)
        startFrameClock(false);
    else if (frameStarted || !answers.empty() || m_frameStart < 0)
        startFrameClock(true);
    if (m_manager.framesWaiting())
        postNextPass();
    postEndCheck();
}

void RequestConnection::postNextPass()
{
    if (m_passPosted || endpoint() == nullptr)
        return;
    m_passPosted = true;
    endpoint()->post([this] { guardEvent([this] { nextPass(); }); });
}

void RequestConnection::nextPass()
{
    const LifeWatch life = lifeWatch();
    m_passPosted = false;
    if (!isConnected())
        return;
    // Past its answers' bound the conversation takes no more frames off its buffer: they wait,
    // unanswered, until the app has taken enough of what it was answered (write).
    if (answersFull()) {
        m_passDeferred = true;
        return;
    }
    // The round's turns are taken: the pass comes again after the loop's other events.
    if (m_turns && !m_turns->takeTurn()) {
        postNextPass();
        return;
    }
    bool finished = false;
    m_serving = true;
    m_manager.setAnswerRoom(answerRoom());
    std::vector<std::unique_ptr<DataSource>> answers = m_manager.receiveData(nullptr, 0, finished);
    m_serving = false;
    serve(life, std::move(answers), false);
    if (life.alive())
        resumeReading();
}

bool RequestConnection::requestInFlight()
{
    return m_serving || m_manager.bufferedBytes() > 0 || m_manager.framesWaiting() ||
           m_manager.awaitingAuthorisation();
}

bool RequestConnection::peerHasLeft()
{
    if (socket() < 0 || requestInFlight() || hasPendingWrite())
        return false;
    pollfd probe{socket(), POLLRDHUP, 0};
    if (::poll(&probe, 1, 0) != 1 || (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0)
        return false;
    int unread = 0;
    return ::ioctl(socket(), FIONREAD, &unread) == 0 && unread == 0;
}

void RequestConnection::rollProgress(double now)
{
    if (m_progressStart < 0 || now - m_progressStart >= 2 * kProgressWindowSeconds) {
        m_progressStart = now;
        m_progressEarlier = 0;
        m_progressNow = 0;
    } else if (now - m_progressStart >= kProgressWindowSeconds) {
        m_progressStart += kProgressWindowSeconds;
        m_progressEarlier = m_progressNow;
        m_progressNow = 0;
    }
}

void RequestConnection::noteProgress(std::int64_t bytes)
{
    rollProgress(clock().nowSeconds());
    m_progressNow += std::max<std::int64_t>(bytes, 0);
}

std::int64_t RequestConnection::recentProgress()
{
    rollProgress(clock().nowSeconds());
    return m_progressEarlier + m_progressNow;
}

double RequestConnection::idleSeconds()
{
    return clock().nowSeconds() - getLastActivityTime();
}

void RequestConnection::startFrameClock(bool arriving)
{
    m_frameStart = arriving ? clock().nowSeconds() : -1;
    m_windowStart = m_frameStart;
    m_windowBytes = 0;
}

bool RequestConnection::requestHeld()
{
    // Requests that wait for the printer list are read as far as one read took them.
    return m_manager.awaitingAuthorisation() ||
           (m_manager.awaitingPrinters() && m_manager.bufferedBytes() > 0);
}

bool RequestConnection::readingHeld()
{
    return m_manager.framesWaiting() || requestHeld() || answersFull();
}

bool RequestConnection::canRead()
{
    if (m_frameCut || !TCPConnectionImpl::canRead())
        return false;
    // What a peer that ended its sending still sent is read at once, but not behind a held
    // answer: its requests would only pile up on the disk; they are read once it is answered,
    // unless the peer has gone meanwhile.
    if (m_endWhenAnswered && peerGone())
        return false;
    if (m_peerEnded && !requestHeld()) {
        m_readHeld = answersFull();
        return !m_readHeld;
    }
    m_readHeld = readingHeld();
    return !m_readHeld;
}

void RequestConnection::resumeReading()
{
    if (!m_readHeld || readingHeld() || endpoint() == nullptr)
        return;
    m_readHeld = false;
    endpoint()->post([this] { guardEvent([this] { readAvailable(); }); });
}

void RequestConnection::handleWriteComplete()
{
    TCPConnectionImpl::handleWriteComplete();
    // The answer to a frame cut for its time has gone: the conversation ends (the listener may
    // delete the connection in this call).
    if (m_frameCut && queuedBytes() == 0) {
        close();
        return;
    }
    resumeReading();
    postEndCheck();
}

void RequestConnection::checkTimeout()
{
    // A frame cut short (its length words announced more than came) is answered with the time-out
    // before the conversation closes, as one too slow is (cutFrame).
    if (m_accepted && !m_frameCut && m_frameStart >= 0 && isConnected() && !isTLSHandshaking()) {
        cutFrame(AppException(kErrTimeout, AppLanguage::lookup("NET_ERR_TIMEOUT"), "checkTimeout"));
        return;
    }
    TCPConnectionImpl::checkTimeout();
}

void RequestConnection::handleTimer()
{
    const LifeWatch life = lifeWatch();
    TCPConnectionImpl::handleTimer();
    if (life.ended() || m_frameStart < 0 || !isConnected())
        return;
    const double now = clock().nowSeconds();
    // A frame held behind an answer, or while the server does not read, is not the peer's
    // slowness: its clocks start again once the server reads.
    if (m_manager.answerHeld() || m_readHeld) {
        m_frameStart = now;
        m_windowStart = now;
        m_windowBytes = 0;
        return;
    }
    const ServerLimits& limits = m_services.settings.serverLimits;
    const double steps = std::max(
        1.0, std::ceil(static_cast<double>(m_manager.announcedFrameBytes()) / kBytesPerFrameTimeStep));
    const double allowed = steps * limits.frameSeconds;
    if (now - m_frameStart > allowed) {
        cutFrame(AppException(kErrTimeout, AppLanguage::lookup("NET_ERR_TIMEOUT"), "frame time"));
        return;
    }
    // The floor of the frame's pace, window by window: a peer that sent a body's first part at
    // once and then trickles is cut within a window, whatever the frame time still allows.
    const double window = limits.slowBodySeconds;
    if (now - m_windowStart < window)
        return;
    if (static_cast<double>(m_windowBytes) < window * limits.slowBodyBytesPerSecond) {
        UString line("Closing a connection whose frame arrives at ");
        line.appendLongLong(m_windowBytes);
        line += " bytes in ";
        line += limits.slowBodySeconds;
        line += " s";
        log(line);
        cutFrame(AppException(kErrTimeout, AppLanguage::lookup("NET_ERR_TIMEOUT"), "slow body"));
        return;
    }
    m_windowStart = now;
    m_windowBytes = 0;
}

void RequestConnection::cutFrame(const AppException& error)
{
    // A connection that still takes bytes gets the time-out as the frame's answer before it
    // closes, so the app learns why; one whose answers already wait unsent is closed at once.
    // Nothing more is read: the frame's bytes are dropped with the conversation.
    if (queuedBytes() > 0) {
        handleError(error);
        return;
    }
    m_frameCut = true;
    m_frameStart = -1;
    std::unique_ptr<DataSource> answer = m_manager.failureReply(error);
    // The frame's bytes, and the room they hold, go now; the batch completes at the close.
    m_manager.EnvelopeManager::reset();
    setCloseWhenWritten(true);
    sendFrame(*answer);
}

void RequestConnection::close()
{
    if (!m_managerReset) {
        m_managerReset = true;
        if (m_accepted && !m_serving && m_manager.framesWaiting()) {
            bool finished = false;
            m_serving = true;
            m_manager.setAnswerRoom(std::numeric_limits<std::int64_t>::max());
            // Their answers go nowhere: each pass's are dropped before the next pass makes more.
            while (m_manager.framesWaiting())
                static_cast<void>(m_manager.receiveData(nullptr, 0, finished));
            m_serving = false;
        }
        m_manager.reset();
    }
    m_answerHold = ArrivingBytes::Hold();
    m_networkAnswerHold = ArrivingBytes::Hold();
    m_answerBytes = 0;
    TCPConnectionImpl::close();
}

} // namespace pelrano
