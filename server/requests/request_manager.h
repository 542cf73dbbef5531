#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/threads/life_token.h"
#include "server/admission/arriving_bytes.h"
#include "server/admission/off_loop_workers.h"
#include "server/wire/envelope_manager.h"

namespace pelrano {

class AwaitingAuthorisation;
class ClipManager;
class ConversationKeeper;
class Envelope;
class EnvelopeFactory;
class FileManager;
class HelloResponse;
class Preferences;
class PrintQueueAccess;
class PrintRequest;
class QueueShares;
class RefusalPause;
class Versions;

// What the request managers of the server share: the settings, the print queue, the version
// gate, the tally of documents awaiting authorisation and the printer authorisation service.
// Made once by start-up (tests make their own); it outlives every manager that uses it.
struct RequestServices {
    // Checks a print user's credentials and calls `done` with the verdict, at once or later on
    // the loop thread (system and directory checks run on a worker). Empty: the settings'
    // authoriseUserLater.
    using Authoriser =
        std::function<void(const UString& userName, const UString& password, std::function<void(bool)> done)>;

    Preferences& settings;
    PrintQueueAccess& queue;
    AwaitingAuthorisation& awaiting;
    // The client-app version gate; null: no gate.
    Versions* versions = nullptr;
    TempFileOpener openTempFile;
    Authoriser authorise;
    // Where a listener's open conversations go when the listener is deleted (a port change, a
    // restart): they finish there. Null: they end with their listener.
    ConversationKeeper* conversations = nullptr;
    // The shared-folder file service; null: the file requests are answered as with sharing off.
    FileManager* files = nullptr;
    // Where received clips go; null: "sendClip" is refused (kErrRefusedRequest).
    ClipManager* clips = nullptr;
    // Holds the refusals of printer authorisations answered to apps (RefusalPause); null: they
    // go at once.
    RefusalPause* refusals = nullptr;
    // The bytes of the frames under way from all conversations (ArrivingBytes); null: unbounded.
    ArrivingBytes* arriving = nullptr;
    // The memory the frames under way keep, from all conversations (an ArrivingBytes over the
    // frame-memory limits); null: unbounded.
    ArrivingBytes* frameMemory = nullptr;
    // Runs `work` where no app waits for it (a worker thread), then `done` on the loop thread:
    // large XML parts are read there. Empty: they are read at once.
    // Each job names its peer's address, by which the workers share themselves out
    // (OffLoopWorkers), and may be cancelled while it waits.
    using OffLoop = std::function<void(OffLoopJob job)>;
    OffLoop offLoop = nullptr;
    // The queue's bytes that the documents of open conversations hold (QueueShares); null: a
    // conversation's documents count only in the queue's own bound.
    QueueShares* queueShares = nullptr;
};

// The frame reader's limits of the settings' server limits.
EnvelopeLimits envelopeLimitsOf(const Preferences& settings);

class PrinterSettings;
// Whether apps may print on the printer: it is in the printer list and its settings (out, null
// when it has none) do not hide it. Apps are answered alike for a hidden printer and a printer
// that does not exist.
bool usablePrinter(RequestServices& services, const UString& printerName,
                   const PrinterSettings*& printerSettings);

// The server side of one conversation with an app: it makes the hello reply (and with it the
// hello seq value every later request must prove it knows), checks the peer before each request
// but "iai" and "features", calls the handler of the request's type and writes its reply as a
// frame; a failure on that way becomes an error reply frame and the conversation goes on. It
// holds the batch under which its print requests are queued and completes it when the
// conversation ends, so that nothing of a connection prints before the connection has closed.
//
// A print request for a printer that needs authorisation waits for the authorisation service,
// which may answer later, and a clip's "success" waits for its files to be written: the reply
// then goes to the reply sink, and frames that arrived meanwhile wait in the buffer until it has
// gone. A manager made while the printer list is still being read (PrintQueueAccess::
// printersReady) holds every request frame in the buffer until the list is there, then answers
// them through the reply sink: no request is answered from a list not yet read. The hello
// (createHelloResponse) does not wait.
//
// Main thread only. The manager owns its fields; the request envelopes stay the caller's, and
// every frame it returns is a new source the caller sends and drops.
class RequestManager : public EnvelopeManager {
public:
    // Takes a reply frame; null when none comes but frames wait (framesWaiting) for a later
    // receiveData, or when the requests held back for the printer list may be read again.
    using ReplySink = std::function<void(std::unique_ptr<DataSource> frame)>;

    // An empty hello seq value, the next batch number, batch open. The factory makes the
    // envelopes of the received types (requestFactory unless a test peer adds its own); it
    // must outlive the manager.
    explicit RequestManager(RequestServices& services, const EnvelopeFactory& factory = requestFactory());
    ~RequestManager() override;

    // The request types the server reads (tag -> class); compared exactly.
    static const EnvelopeFactory& requestFactory();
    // A new envelope for the type, or null for a type not in the table.
    static std::unique_ptr<EnvelopeCore> createEnvelope(const UString& type);

    // The hello frame: a new hello seq value (32 lowercase hex digits), the hello reply without
    // details; compression and the cipher switched off for the peer; written plain.
    std::unique_ptr<DataSource> createHelloResponse() override;
    // seq; needsPwd when the server has a password, canSavePwd then unless settings flag 0x4;
    // with details also the server name and the format lists.
    static void fillHelloResponse(HelloResponse& reply, const UString& seq, bool withDetails,
                                  Preferences& settings);

    // The reply frame to a request; null while the reply waits for an authorisation (it goes to
    // the reply sink later). Raises what the peer check or a handler raises, and 107 for a type
    // without a handler. Relays pass checkPassword false.
    std::unique_ptr<DataSource> processRequest(EnvelopeCore& request, bool checkPassword);
    // Empties the receive buffer; then, while the batch is open, completes it, together with
    // the batch this conversation worked under before a "pAuth" made it take over another: every
    // document answered "success" prints once the conversation ends.
    void reset() override;
    // Hands the batch to the printer manager: its documents may print.
    void completeBatch();
    // The peer check; raises kErrUnexpected, kErrPeerRefused, kErrInvalidPassword or
    // kErrRefusedRequest when the request is refused.
    void checkHello(Envelope& request, bool checkPassword);
    // The tests of the peer check that need nothing of the request but its head and the body's
    // length and first bytes (the request digest, the info text, the password proof): they
    // change nothing but `peerFlags`, and raise as checkHello does.
    void checkKeys(Envelope& request, bool checkPassword, std::int64_t bodyLength, DataBuffer& bodyHead,
                   PeerFlags& peerFlags);

    // Where replies that come after an authorisation go (the connection sends them). A call of
    // the sink may end the conversation and delete this manager (a write to a reset peer closes
    // the connection): the manager touches nothing of itself after a call that ended it.
    void setReplySink(ReplySink sink) { m_replySink = std::move(sink); }
    // The peer's address, under which its documents awaiting authorisation are counted; its
    // group is the source of the conversation's log lines.
    void setPeerAddress(std::string address);
    // Where the requests' authorisation checks come from, for their pace: the peer address
    // unless set (a relay sets the invitation its jobs came through).
    void setCheckSource(std::string source) { m_checkSource = std::move(source); }

    const UString& helloSeq() const { return m_helloSeq; }
    // The relays set it from their record before each envelope.
    void setHelloSeq(const UString& seq) { m_helloSeq = seq; }
    std::int32_t batchNumber() const { return m_batchNumber; }
    bool batchOpen() const { return m_batchOpen; }
    // The batch of this conversation's documents that wait for authorisation (0 while none
    // waits): its own number, so that what was answered "success" prints when the conversation
    // ends, and only a "pAuth" with the right credentials lets the waiting ones print.
    std::int32_t authorisationBatch() const { return m_authorisationBatch; }
    bool awaitingAuthorisation() const { return m_pending; }
    // Whether request frames wait for the printer list.
    bool awaitingPrinters() const { return m_awaitingPrinters; }
    // Whether the answer to a request is still to come (an authorisation, the queue's sync, a
    // clip's files, the printer list): the conversation's next request waits for it.
    bool answerHeld() const { return m_pending || m_awaitingPrinters; }

    // --- Handlers: each takes the request and returns a new reply (null: it comes later) ---
    std::unique_ptr<EnvelopeCore> handleFeatures(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handlePrint(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handlePrintAuth(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handleCreatePrintInvite(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handleInvite(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handlePrinterList(EnvelopeCore& request);
    // The shared folder (server/files/file_handlers.cpp).
    std::unique_ptr<EnvelopeCore> handleFileList(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handleFile(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handleFolderList(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handleRenameFile(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handleDeleteFile(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handleFileIcon(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handleFileSend(EnvelopeCore& request);
    std::unique_ptr<EnvelopeCore> handleSendClip(EnvelopeCore& request);
    // The error reply to a failure of the conversation outside any request (a frame cut for
    // its pace), written as a request's failure is.
    std::unique_ptr<DataSource> failureReply(const AppException& error) { return processException(error); }
    // The refusal of a file the shared folder could not store: "ERR_CANT_SAVE_TO_DISC",
    // " Error: " and the system's error number.
    static std::unique_ptr<EnvelopeCore> unsavedFileRefusal(std::int32_t error);

protected:
    std::unique_ptr<DataSource> processEnvelope(EnvelopeCore& envelope) override;
    std::unique_ptr<DataSource> processException(const AppException& error) override;
    bool holdsFrames() const override { return m_pending || m_awaitingPrinters; }
    // A print request's large body is received where its queue file is made around it
    // (PrintQueueAccess::openPrintBody), a file sent into the shared folder in the part file
    // that takes its name there (FileManager::openReceivedBody).
    [[nodiscard]] bool openBodyFile(DataFileSource& body, const std::function<std::string()>& type,
                                    std::int64_t bodyLength) override;
    // A frame that could never fit the shares of the server's ArrivingBytes, or the queue's
    // disk, is refused "ERR_FRAME_TOO_LARGE" by its length words; any other frame counts what it
    // holds (frameHolds) until it is answered, and is refused "SERVER_BUSY" and dropped once that
    // would pass the peer's share, the server's bound or the queue's disk. Of a frame larger
    // than the body bound, the bytes beyond it (its head and XML part, bounded on their own)
    // count nowhere, so that a body as large as the bound fits an idle server.
    std::unique_ptr<DataSource> admitFrame(std::int64_t total) override;
    // A frame that can never fit (by its length words, or its body past the body bound) is
    // refused for good: "ERR_FRAME_TOO_LARGE".
    std::unique_ptr<DataSource> refuseFrameTooLarge(std::int64_t total) override;
    std::unique_ptr<DataSource> frameHolds(std::int64_t bytes) override;
    // The memory a frame keeps counts in the server's frame memory tally until the frame ends;
    // past the peer's share or the whole it is refused "SERVER_BUSY" and dropped.
    std::unique_ptr<DataSource> frameMemory(std::int64_t bytes) override;
    void frameEnded() override;
    // A large XML part is read, and a compressed frame that one pass does not inflate is
    // inflated and read, through the services' offLoop; its answer is held as an
    // authorisation's is, and the frames after it wait.
    bool readOffLoop(std::function<void()> work, std::function<void()> done,
                     std::shared_ptr<const std::atomic<bool>> cancelled) override;
    bool readsOffLoop() const override { return static_cast<bool>(m_services.offLoop); }
    void answerLater(std::unique_ptr<DataSource> answer) override;
    // A large body's frame passes the peer check's digest, info and password tests before any
    // of its body is kept.
    std::int64_t frameHeadBodyBytes() const override;
    std::unique_ptr<DataSource> checkFrameHead(DataBuffer& xml, std::int64_t bodyLength,
                                               DataBuffer& bodyHead) override;
    // A file sent into the shared folder that the disk cannot take is refused as its handler
    // refuses it ("ERR_CANT_SAVE_TO_DISC", " Error: " and the system's error number).
    std::unique_ptr<DataSource> processArrivingFailure(const AppException& error,
                                                       const std::string& type) override;
    // The invitation of an "iai" whose document is still arriving is in use until its frame
    // ends (PrintQueueAccess::useInvite): nothing displaces it meanwhile.
    void frameHeadArriving(const std::string& type, DataBuffer& xml) override;

private:
    // Ends the use of the invitation whose document was arriving, if any.
    void stopUsingInvite();

    // How a check of credentials ended: `busy` when the server did not run it (a pace, a full
    // line of checks), which is never answered as a wrong password.
    enum class Verdict { refused, accepted, busy };
    using Continuation = std::function<std::unique_ptr<EnvelopeCore>(Verdict verdict)>;

    // Checks the credentials of a request that carried the run id `runId`, then `then` makes the
    // reply: returned at once when the answer came at once, else null and the reply goes out
    // when the answer arrives. Refusals wait for the refusal pause; accepted and busy answers go
    // at once.
    std::unique_ptr<EnvelopeCore> withAuthorisation(const UString& userName, const UString& password,
                                                    const UString& runId, Continuation then);
    // Sends a reply that came later (null: it is still to come, and this call does nothing).
    void finishLater(std::unique_ptr<EnvelopeCore> reply);
    // A reply that follows queue writes whose names a crash could still lose waits for the
    // queue's shared sync (true: taken, it goes out from there, or kErrFileSave when the sync
    // fails). Without a connection to send it later the queue is synced now (kErrFileSave raised
    // on failure); a queue that answers inside the call leaves the reply to the caller (false).
    bool holdUntilQueueDurable(std::unique_ptr<EnvelopeCore>& reply);
    // The held answer has gone (or failed): the conversation's next request may come.
    void answerGone();
    // Sends through the reply sink, then answers the held frames while this manager lives.
    void sendLater(std::unique_ptr<DataSource> frame);
    // Answers the frames that waited in the buffer, through the reply sink, and stops once a
    // send has ended the conversation.
    void answerHeldFrames();
    std::unique_ptr<DataSource> writeReply(EnvelopeCore& reply);
    std::unique_ptr<DataSource> logAndWrite(EnvelopeCore& reply);
    // Queues the document of a print request for a printer that needs authorisation; one whose
    // check did not run (`busy`) waits as a refused one does, and is answered "Server busy".
    std::unique_ptr<EnvelopeCore> queueForAuthorisedPrinter(PrintRequest& request, bool accepted,
                                                            bool announcesAuth, bool busy = false);
    // Takes the batch over and queues its waiting documents under the user; `verified`: the
    // user's credentials were checked, so later documents of this conversation need none.
    std::unique_ptr<EnvelopeCore> releaseBatch(std::int32_t batch, const UString& userName, bool verified);
    // The file service, or null while sharing is switched off (or there is none).
    FileManager* sharedFiles() const;
    // The authorisation batch, taken from the program's batch numbers the first time.
    std::int32_t newAuthorisationBatch();
    // The refusal ("SERVER_BUSY") of a print of `bytes` that would pass this address's or its
    // network's share of the queue (QueueShares), or the last share it leaves to others; null
    // when it fits. `frameBytes`: what the frame carrying it holds in the arriving tally, which
    // is not counted twice.
    std::unique_ptr<EnvelopeCore> queueShareRefusal(std::int64_t bytes, std::int64_t frameBytes);
    // A document of `bytes` was queued under this conversation's batch: counted in its
    // address's share until the batch completes.
    void holdInQueue(std::int64_t bytes);
    // What the frame being answered holds in the arriving tally (arriving, or held behind an
    // answer still to come).
    std::int64_t frameHeldBytes() const { return m_arrivingHold.bytes() + m_heldHold.bytes(); }
    // Gives back what this conversation's documents held of the queue.
    void releaseQueueShare();

    RequestServices& m_services;
    UString m_helloSeq;
    std::int32_t m_batchNumber;
    bool m_batchOpen = true;
    std::int32_t m_authorisationBatch = 0;
    // A user's credentials passed on this conversation: later documents of the batch need none,
    // and they all go under that user, whatever name they carry.
    bool m_userVerified = false;
    // A request of this conversation proved the server password.
    bool m_passwordProven = false;
    UString m_verifiedUser;
    // The batches this conversation had before it took another over: completed with it.
    std::vector<std::int32_t> m_earlierBatches;
    // The bytes this conversation's queued documents hold in QueueShares until its close.
    std::int64_t m_queueHeld = 0;
    bool m_pending = false;
    bool m_awaitingPrinters = false;
    // The reservation of the frame arriving now, and of the one whose answer is held.
    ArrivingBytes::Hold m_arrivingHold;
    ArrivingBytes::Hold m_heldHold;
    // The memory the frame arriving now keeps, and whether its peer kept some when it began.
    ArrivingBytes::Hold m_memoryHold;
    bool m_memoryLeavesLastShare = false;
    // Of the frame arriving now: its bytes that count nowhere, and whether the peer held
    // something when it began (it then leaves the kept share to others).
    std::int64_t m_frameUncounted = 0;
    bool m_frameLeavesLastShare = false;
    std::string m_peerAddress;
    std::string m_checkSource;
    // The invitation whose "iai" document is arriving on this conversation; empty: none.
    UString m_usedInvite;
    ReplySink m_replySink;
    // Ends with the manager: an authorisation answer that arrives after the manager has gone
    // finds it ended.
    LifeToken m_life;
};

// The program-wide batch counter: seeded from the clock before start-up, one number per
// request manager (wrapping). Tests only: sets the next number.
void setNextBatchNumber(std::int32_t next);

} // namespace pelrano
