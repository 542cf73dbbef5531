#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/sockets/tcp_connection_impl.h"
#include "server/requests/conversation_tally.h"
#include "server/requests/request_manager.h"

namespace pelrano {

class ServingTurns;

// The server's end of one TCP connection from an app. It owns the conversation's request
// manager: on opening it sends the manager's hello reply, it hands every chunk it reads to the
// manager and sends whatever reply frames come back (also those that come later, after a
// printer authorisation), and when it closes it resets the manager, which completes the
// conversation's print batch. Refusals and failures of a request are answered by the manager
// with an error reply; the connection stays open for the next frame.
//
// A connection made beyond the listener's limit (accepted clear) serves nothing: it answers at
// once with the error reply "SERVER_BUSY" instead of the hello and closes once that is sent.
//
// Fair service: one read hands the manager what came, the manager answers a few frames, and the
// rest waits for a task the connection posts to itself, which takes a turn of the listener's
// ServingTurns, so other connections, accepts and greetings are served in between. While frames wait the
// connection reads nothing more (the peer's sending stalls in TCP), and one read hands the manager
// little (kHeldReadBytes) unless the rest of a large frame is awaited and no answer waits, so that a
// conversation whose frames wait keeps little unread. The answers queued and not yet taken by
// the socket are bounded: past kMaxQueuedAnswerBytes, once the memory of those of the peer's network
// (counted in the answer tally the listener gives, setAnswerMemory) passes
// ServerLimits::answerMemoryBytesPerNetwork, or once the memory they hold (counted in the services'
// frameMemory tally under the peer's address, beside its frames) passes the peer's, its network's or the
// server's share (ServerLimits::frameMemoryBytesPerPeer, frameMemoryNetworkShare,
// frameMemoryBytes), the conversation neither reads nor takes further frames off its buffer: they
// wait unanswered until the app has taken enough of its answers. A pass makes no more answers than
// the room left under the first two (one answer at least). A conversation holding no
// answers may always make its next one. An answer queued behind others keeps only the memory of its
// bytes. A peer that ends its sending (closes its half of the
// connection) keeps its conversation while a request is under way, bytes it sent wait unread or
// answers wait to be sent: what it sent is read and answered in turn, and the conversation ends
// once none of that is left. The socket is no longer watched then; the answers go out at the
// timer's ticks. A peer that ends its sending with nothing under way ends the conversation at
// once. Frames still waiting when the connection closes are processed then (their answers go
// nowhere), so nothing a peer sent whole is lost to the pacing.
//
// One request is under way at a time: while its answer is held (an authorisation, the queue's
// sync, a clip's files, the printer list), the connection reads nothing more, so a peer's
// pipelined requests wait in TCP, not on the disk.
//
// Idle connections close after the inactivity time-out (ServerLimits::conversationIdleSeconds,
// 60 s by default, on the connection's clock): no
// byte read and none taken by the socket, so a peer that reads none of its answers is closed
// too, half-closed or not. A frame cut short (its length words announce more than comes) is
// answered then with the time-out error (kErrTimeout, "NET_ERR_TIMEOUT") and closes once that is
// sent, or at once when earlier answers still wait to be sent. A frame must also arrive whole within the
// settings' frame time (ServerLimits::frameSeconds per started MiB it announces) from its first byte, and at
// no less than the settings' slowBodyBytesPerSecond in each slowBodySeconds window, so a peer that trickles
// bytes cannot hold a connection, and the disk its body takes, by keeping it active; such a frame is answered
// with the time-out error (kErrTimeout, "NET_ERR_TIMEOUT") and the connection closes once that
// is sent, or at once when earlier answers still wait to be sent. Time the server held the frame
// (its answer, or its reading) does not count.
// Ownership: the listener that accepted it owns it and deletes it when it closes. Main thread.
class RequestConnection : public TCPConnectionImpl {
public:
    static constexpr std::int64_t kMaxQueuedAnswerBytes = std::int64_t{1} << 20;
    // What one read hands the manager at most while answers wait or no large frame's rest is
    // awaited (readPassBytes).
    static constexpr std::int64_t kHeldReadBytes = 16 * 1024;
    // The span over which a conversation's progress is judged (recentProgress).
    static constexpr double kProgressWindowSeconds = 30.0;

    // `tally` (may be null): where the conversation counts itself while it is served, in all
    // and under its peer's group once the address is known; when the group then holds more than
    // the settings' connectionsPerPeer, the connection is served as not accepted.
    RequestConnection(EventLoop& loop, RequestServices& services, Logger* logger, bool accepted,
                      std::shared_ptr<ConversationTally> tally = {});
    ~RequestConnection() override;

    // Takes the socket, then queues the hello (or the busy reply).
    void handleNewServerConnection(int fd) override;
    void handleBytesRead(const char* data, std::int32_t length) override;
    // Completes the batch, then closes (the listener may delete the connection in this call).
    void close() override;
    bool canRead() override;
    void handleWriteComplete() override;
    // Counts the bytes in the conversation's progress.
    void handleBytesWritten(std::int64_t bytes) override;
    // The write pass, then the answers' hold and the frames that waited for it.
    void write() override;
    // A frame cut short is answered with the time-out before the close.
    void checkTimeout() override;
    // The base's tick, then the frame time check.
    void handleTimer() override;
    // kHeldReadBytes, or the base's pass while a large frame's rest is awaited and no answer waits.
    std::int64_t readPassBytes() override;

    // The turns its backlog's passes take (Listener gives its own); none: a pass runs whenever
    // it comes.
    void setServingTurns(std::shared_ptr<ServingTurns> turns) { m_turns = std::move(turns); }
    // The tally of the answers waiting for the network, by network, that bounds them
    // (ServerLimits::answerMemoryBytesPerNetwork; Listener gives its own); none: only the
    // conversation's own bound and the frame-memory shares bound them. Set before it is served.
    void setAnswerMemory(std::shared_ptr<ArrivingBytes> answers) { m_answerMemory = std::move(answers); }

    RequestManager& manager() { return m_manager; }
    bool accepted() const { return m_accepted; }
    // The peer's group under which the conversation is counted (empty until its address is
    // known, and for one not served).
    const std::string& peerGroup() const { return m_group; }
    // Whether a request is under way: a frame arriving or waiting (one held until the printer
    // list is read among them), or its answer still to come (an answer being sent is not: a peer
    // that does not read it is idle).
    bool requestInFlight();
    // Seconds since the connection last read or sent anything (on its clock).
    double idleSeconds();
    // How far the conversation has moved lately: the bytes it read that a frame keeps (not the
    // dropped rest of a refused one) and the answer bytes the socket took (never those queued), over the
    // current and the last kProgressWindowSeconds on its clock. Idle, trickling and dropping conversations
    // move little whatever their age.
    std::int64_t recentProgress();
    // Whether the app has already ended the conversation (its end or a reset has arrived) while
    // nothing of it waits here: no request under way, no answer queued, no byte unread. The
    // loop would close it at its next turn; a newcomer of its address need not wait for that.
    bool peerHasLeft();

protected:
    // A peer that has ended its sending is read to the end at once: nothing waits for later.
    void handleSocketEvent(SocketEvent event, int error) override;
    // The peer's end: closes now, or once its request under way is answered.
    void handleCompletion() override;

private:
    // Sends the frame, taking its bytes over (the frame is left empty).
    void sendFrame(DataSource& frame);
    // Sends the answers, then keeps the frame clock and posts the next pass when frames wait;
    // stops once `life` (taken before the answers were made) has ended.
    void serve(const LifeWatch& life, std::vector<std::unique_ptr<DataSource>> answers, bool frameStarted);
    void postNextPass();
    void nextPass();
    // Reads again what came while reading was held.
    void resumeReading();
    // Whether the answers queued are past the conversation's bound or the memory shares.
    bool answersFull();
    // The answer bytes the next pass may make: the room left under the conversation's bound and
    // its network's answer share (0 once past either: the pass answers one frame).
    std::int64_t answerRoom();
    // Counts the answers' memory now queued in the services' frameMemory tally and the answer tally.
    void updateAnswerHold();
    // Gives each memory part of an answer that will wait behind others a block of its own size.
    static void fitAnswer(DataSource& frame);
    bool readingHeld();
    // Whether an earlier request's answer is held (its answer, or the printer list, to come).
    bool requestHeld();
    // Starts a new progress window when the current one has passed.
    void rollProgress(double now);
    void noteProgress(std::int64_t bytes);
    // Takes the conversation out of the tally (once).
    void leaveTally();
    // Posts endOnceAnswered when the peer has ended its sending with a request under way.
    void postEndCheck();
    // Closes the conversation of a peer that ended its sending once nothing of it is under way
    // or waits to be sent; reads first what it sent still unread.
    void endOnceAnswered();
    // Whether an answer is still owed to what the peer sent whole: frames waiting or being
    // read, or an answer held.
    bool answerOwed();
    // Bytes the peer sent that wait unread in the socket.
    std::int32_t unreadBytes() const;
    // Whether the connection has ended both ways (the peer reset it, or refused what was sent
    // after it closed), not only the peer's sending.
    bool peerGone() const;
    // Starts the clocks of a frame arriving now, or stops them when none is (`arriving` false).
    void startFrameClock(bool arriving);
    // Ends a frame that took too long: answers it with `error` and closes once that is sent.
    void cutFrame(const AppException& error);

    RequestServices& m_services;
    RequestManager m_manager;
    bool m_accepted;
    bool m_managerReset = false;
    std::shared_ptr<ConversationTally> m_tally;
    std::shared_ptr<ServingTurns> m_turns;
    // The peer's group as counted in the tally (empty: not counted there).
    std::string m_group;
    bool m_passPosted = false;
    // A pass found the answers full: the next write that makes room posts it again.
    bool m_passDeferred = false;
    // The memory of the answers queued: as last counted, in the services' frameMemory tally,
    // and in the answer tally (declared before its hold, which it outlives).
    std::int64_t m_answerBytes = 0;
    ArrivingBytes::Hold m_answerHold;
    std::shared_ptr<ArrivingBytes> m_answerMemory;
    ArrivingBytes::Hold m_networkAnswerHold;
    bool m_readHeld = false;
    bool m_peerEnded = false;
    // The peer ended its sending with a request under way: the conversation ends once answered.
    bool m_endWhenAnswered = false;
    bool m_endCheckPosted = false;
    bool m_serving = false;
    // A frame was cut for its time: nothing more is read, the connection closes once its
    // answer is sent.
    bool m_frameCut = false;
    // When the frame now arriving sent its first byte (connection clock seconds); negative:
    // none is arriving.
    double m_frameStart = -1;
    // The window of the frame's pace floor: when it started and the bytes read since.
    double m_windowStart = -1;
    std::int64_t m_windowBytes = 0;
    // The progress windows: when the current one started, its bytes and the last one's.
    double m_progressStart = -1;
    std::int64_t m_progressNow = 0;
    std::int64_t m_progressEarlier = 0;
};

} // namespace pelrano
