#include "server/requests/request_manager.h"

#include <algorithm>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/time/date_time.h"
#include "server/admission/queue_shares.h"
#include "server/admission/refusal_pause.h"
#include "server/clips/send_clip_request.h"
#include "server/files/file_envelopes.h"
#include "server/files/file_icon_envelopes.h"
#include "server/files/file_manager.h"
#include "server/files/folder_envelopes.h"
#include "server/requests/print_queue_access.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/error_response.h"
#include "server/wire/hello_response.h"
#include "server/wire/invitation.h"
#include "server/wire/peer_flags.h"
#include "server/wire/peer_records.h"
#include "server/wire/print_request.h"
#include "server/wire/printer_list_envelopes.h"
#include "server/wire/secure_random.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// Seeded before start-up with the low 32 bits of the millisecond clock.
std::int32_t g_nextBatchNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(currentTimeMillis()));

std::int32_t takeBatchNumber()
{
    const std::int32_t number = g_nextBatchNumber;
    g_nextBatchNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 1U);
    return number;
}

using Handler = std::unique_ptr<EnvelopeCore> (RequestManager::*)(EnvelopeCore&);

struct HandlerEntry {
    const char* type;
    Handler handler;
};

// The request types the server answers, in the order they are compared.
constexpr HandlerEntry kHandlers[] = {
    {"features", &RequestManager::handleFeatures},
    {"print", &RequestManager::handlePrint},
    {"pAuth", &RequestManager::handlePrintAuth},
    {"iairq", &RequestManager::handleCreatePrintInvite},
    {"iai", &RequestManager::handleInvite},
    {"printerList", &RequestManager::handlePrinterList},
    {"fileList", &RequestManager::handleFileList},
    {"file", &RequestManager::handleFile},
    {"folderList", &RequestManager::handleFolderList},
    {"renameFile", &RequestManager::handleRenameFile},
    {"deleteFile", &RequestManager::handleDeleteFile},
    {"fIcon", &RequestManager::handleFileIcon},
    {"fileSend", &RequestManager::handleFileSend},
    {"sendClip", &RequestManager::handleSendClip},
};

// A received envelope starts without the info line and the run id that a new envelope carries
// for sending: a request that sends none (or an empty one) must not pass the peer check with
// the server's own.
template <class T> EnvelopeFactory::Maker maker()
{
    return [] {
        auto envelope = std::make_unique<T>();
        envelope->setInfo("");
        envelope->setId("");
        return envelope;
    };
}

EnvelopeFactory makeRequestFactory()
{
    EnvelopeFactory factory;
    factory.registerType("hello", maker<HelloResponse>());
    factory.registerType("error", maker<ErrorResponse>());
    factory.registerType("success", maker<SuccessResponse>());
    factory.registerType("print", maker<PrintRequest>());
    factory.registerType("printerList", maker<PrinterListRequest>());
    factory.registerType("iairq", maker<CreatePrintInviteRequest>());
    factory.registerType("iai", [] { return std::make_unique<InviteRequest>(); });
    factory.registerType("features", [] {
        auto envelope = std::make_unique<HelloResponse>("features");
        envelope->setInfo("");
        envelope->setId("");
        return envelope;
    });
    factory.registerType("pAuth", maker<PrintAuthRequest>());
    factory.registerType("fileList", maker<FileListRequest>());
    factory.registerType("file", maker<FileRequest>());
    factory.registerType("folderList", maker<FolderListRequest>());
    factory.registerType("renameFile", maker<RenameFileRequest>());
    factory.registerType("deleteFile", maker<DeleteFileRequest>());
    factory.registerType("fIcon", maker<FileIconRequest>());
    factory.registerType("fileSend", maker<FileSendRequest>());
    factory.registerType("sendClip", maker<SendClipboardRequest>());
    return factory;
}

// The line "<prefix> batch=<batch> <type>", counted as the source's lines of "<prefix> <type>".
void logBatchLine(const std::string& source, const char* prefix, std::int32_t batch, const UString& type)
{
    UString line(prefix);
    line += " batch=";
    line += batch;
    line += " ";
    line += type;
    std::string kind(prefix);
    if (kind.back() != ' ')
        kind += ' ';
    kind += utf8Of(type);
    logCoreSourceLine(source, kind, line);
}

} // namespace

EnvelopeLimits envelopeLimitsOf(const Preferences& settings)
{
    const ServerLimits& limits = settings.serverLimits;
    return EnvelopeLimits{limits.frameXmlBytes, limits.inflatedBytes, limits.bodyBytes};
}

void RequestManager::setPeerAddress(std::string address)
{
    peer().logSource = peerAddressGroup(address);
    m_peerAddress = std::move(address);
}

void setNextBatchNumber(std::int32_t next)
{
    g_nextBatchNumber = next;
}

RequestManager::RequestManager(RequestServices& services, const EnvelopeFactory& factory)
    : EnvelopeManager(factory, services.openTempFile, envelopeLimitsOf(services.settings)),
      m_services(services), m_batchNumber(takeBatchNumber())
{
    if (services.queue.printersReady())
        return;
    m_awaitingPrinters = true;
    services.queue.whenPrintersReady([this, life = m_life.watch()] {
        if (life.ended())
            return;
        m_awaitingPrinters = false;
        if (m_pending)
            return;
        answerHeldFrames();
        // The sink's owner reads again what it held back for the list.
        if (life.alive() && !m_pending && !framesWaiting() && m_replySink)
            m_replySink(nullptr);
    });
}

RequestManager::~RequestManager()
{
    stopUsingInvite();
    releaseQueueShare();
}

const EnvelopeFactory& RequestManager::requestFactory()
{
    static const EnvelopeFactory factory = makeRequestFactory();
    return factory;
}

std::unique_ptr<EnvelopeCore> RequestManager::createEnvelope(const UString& type)
{
    return requestFactory().create(type);
}

void RequestManager::fillHelloResponse(HelloResponse& reply, const UString& seq, bool withDetails,
                                       Preferences& settings)
{
    reply.setSeq(seq);
    reply.needsPwd = !settings.password.isEmpty();
    if (reply.needsPwd)
        reply.canSavePwd = settings.testFlag(PreferencesFlag::savePassword) == 0;
    if (withDetails) {
        reply.serverName = settings.getServerName();
        reply.setFormatAttributes(settings.getFormatAttributesList());
    }
}

std::unique_ptr<DataSource> RequestManager::createHelloResponse()
{
    UString seed;
    seed += static_cast<std::int32_t>(static_cast<std::uint32_t>(currentTimeMillis()));
    seed += secureRandom15() * secureRandom15();
    seed.md5Hex(m_helloSeq);
    HelloResponse hello;
    fillHelloResponse(hello, m_helloSeq, false, m_services.settings);
    peer().peerAcceptsEnciphered = false;
    peer().peerAcceptsCompressed = false;
    auto out = std::make_unique<DataBuffer>();
    hello.write(*out, false, false, {peer(), tempFileOpener()});
    return out;
}

bool RequestManager::openBodyFile(DataFileSource& body, const std::function<std::string()>& type,
                                  std::int64_t bodyLength)
{
    const std::string kind = type();
    if (kind == "print")
        return m_services.queue.openPrintBody(body, bodyLength);
    FileManager* files = kind == "fileSend" ? sharedFiles() : nullptr;
    return files != nullptr && files->openReceivedBody(body);
}

std::unique_ptr<DataSource> RequestManager::processEnvelope(EnvelopeCore& envelope)
{
    return processRequest(envelope, true);
}

std::unique_ptr<DataSource> RequestManager::processRequest(EnvelopeCore& request, bool checkPassword)
{
    const UString& type = request.getType();
    if (type != "iai" && type != "features") {
        auto* envelope = dynamic_cast<Envelope*>(&request);
        if (envelope == nullptr)
            throwAppException(
                AppException(kErrInvalidRequestType, AppLanguage::lookup("ERR_INVALID_REQUEST_TYPE")));
        checkHello(*envelope, checkPassword);
    }
    logBatchLine(peer().logSource, "Got request ", m_batchNumber, type);
    Handler handler = nullptr;
    for (const HandlerEntry& entry : kHandlers) {
        if (type == entry.type) {
            handler = entry.handler;
            break;
        }
    }
    if (handler == nullptr)
        throwAppException(
            AppException(kErrInvalidRequestType, AppLanguage::lookup("ERR_INVALID_REQUEST_TYPE")));
    std::unique_ptr<EnvelopeCore> reply = (this->*handler)(request);
    if (!reply || holdUntilQueueDurable(reply)) {
        m_pending = true;
        return nullptr;
    }
    return logAndWrite(*reply);
}

std::unique_ptr<DataSource> RequestManager::logAndWrite(EnvelopeCore& reply)
{
    logBatchLine(peer().logSource, "Sending response", m_batchNumber, reply.getType());
    return writeReply(reply);
}

std::unique_ptr<DataSource> RequestManager::writeReply(EnvelopeCore& reply)
{
    auto out = std::make_unique<DataCollection>();
    reply.write(*out, true, peer().peerAcceptsEnciphered, {peer(), tempFileOpener()});
    return out;
}

std::unique_ptr<DataSource> RequestManager::processException(const AppException& error)
{
    UString line("processException ");
    line += error.codeText;
    const std::string kind = utf8Of(line);
    line += " ";
    line += error.message;
    logCoreSourceLine(peer().logSource, kind, line);
    ErrorResponse reply(error, peer().logSource);
    auto out = std::make_unique<DataBuffer>();
    reply.write(*out, true, peer().peerAcceptsEnciphered, {peer(), tempFileOpener()});
    return out;
}

void RequestManager::reset()
{
    EnvelopeManager::reset();
    // Batches answered "success" before a "pAuth" took another over complete whether or not the
    // current batch is open.
    for (const std::int32_t batch : m_earlierBatches)
        m_services.queue.addCompletedBatch(batch);
    m_earlierBatches.clear();
    if (m_batchOpen)
        completeBatch();
    // Its documents may print now, or wait for authorisation (counted there): they hold no
    // share of the conversation any more.
    releaseQueueShare();
}

std::unique_ptr<EnvelopeCore> RequestManager::queueShareRefusal(std::int64_t bytes, std::int64_t frameBytes)
{
    QueueShares* shares = m_services.queueShares;
    if (shares == nullptr)
        return nullptr;
    const std::string group = peerAddressGroup(m_peerAddress);
    const ArrivingBytes* arriving = m_services.arriving;
    const std::int64_t arrivingOfPeer =
        arriving == nullptr ? 0 : std::max<std::int64_t>(arriving->held(group) - frameBytes, 0);
    const std::int64_t arrivingAll =
        arriving == nullptr ? 0 : std::max<std::int64_t>(arriving->total() - frameBytes, 0);
    const QueueShares::Room room =
        shares->admits(group, bytes, arrivingOfPeer, m_services.queue.queuedBytes() + arrivingAll,
                       m_services.settings.serverLimits);
    if (room == QueueShares::Room::admitted)
        return nullptr;
    UString line("Refusing a print of ");
    line.appendLongLong(bytes);
    line += room == QueueShares::Room::queueFull ? " bytes: the last share of the queue is kept for others"
                                                 : " bytes: its address's share of the queue is taken";
    logCoreSourceLine(peer().logSource, "Refusing a print", line);
    return refusal("SERVER_BUSY");
}

void RequestManager::holdInQueue(std::int64_t bytes)
{
    if (m_services.queueShares == nullptr || bytes <= 0)
        return;
    m_services.queueShares->add(peerAddressGroup(m_peerAddress), bytes);
    m_queueHeld += bytes;
}

void RequestManager::releaseQueueShare()
{
    if (m_services.queueShares != nullptr && m_queueHeld > 0)
        m_services.queueShares->remove(peerAddressGroup(m_peerAddress), m_queueHeld);
    m_queueHeld = 0;
}

std::int32_t RequestManager::newAuthorisationBatch()
{
    if (m_authorisationBatch == 0)
        m_authorisationBatch = takeBatchNumber();
    return m_authorisationBatch;
}

void RequestManager::completeBatch()
{
    m_services.queue.addCompletedBatch(m_batchNumber);
}

std::unique_ptr<EnvelopeCore> RequestManager::withAuthorisation(const UString& userName,
                                                                const UString& password, const UString& runId,
                                                                Continuation then)
{
    // Empty credentials are refused without asking the service, so the answer is immediate.
    if (userName.isEmpty() || password.isEmpty())
        return then(Verdict::refused);
    struct Answer {
        bool inCall = true;
        bool arrived = false;
        Verdict verdict = Verdict::refused;
    };
    // A conversation's refusals wait for the pause, whether the check answered soon or late; a
    // relay's (no reply sink) go at once.
    RefusalPause* pause = m_replySink ? m_services.refusals : nullptr;
    const auto asked = pause != nullptr ? pause->now() : std::chrono::steady_clock::time_point{};
    // Every refusal waits as long as the check could have taken, so a slow one looks like the rest.
    const std::chrono::milliseconds longest = m_services.settings.longestAuthorisationCheck();
    auto answer = std::make_shared<Answer>();
    auto deliver = [this, life = m_life.watch(), then](Verdict verdict) {
        if (life.ended())
            return;
        try {
            finishLater(then(verdict));
        } catch (const CException& failure) {
            answerGone();
            sendLater(processException(AppException(failure)));
        }
    };
    auto done = [answer, pause, asked, longest, deliver](Verdict verdict) {
        if (answer->inCall) {
            answer->arrived = true;
            answer->verdict = verdict;
        } else if (verdict == Verdict::refused && pause != nullptr) {
            pause->answerAfterPause(asked, longest, [deliver] { deliver(Verdict::refused); });
        } else {
            deliver(verdict);
        }
    };
    if (m_services.authorise) {
        m_services.authorise(userName, password, [done](bool accepted) {
            done(accepted ? Verdict::accepted : Verdict::refused);
        });
    } else {
        using Answered = Preferences::AuthorisationAnswer;
        m_services.settings.authoriseUserLater(
            userName, password,
            [done](Answered answered) {
                done(answered == Answered::accepted ? Verdict::accepted
                     : answered == Answered::busy   ? Verdict::busy
                                                    : Verdict::refused);
            },
            m_checkSource.empty() ? m_peerAddress : m_checkSource, runId.toMultiByte(kCodePageUTF8));
    }
    answer->inCall = false;
    if (!answer->arrived)
        return nullptr;
    if (answer->verdict != Verdict::refused || pause == nullptr)
        return then(answer->verdict);
    pause->answerAfterPause(asked, longest, [deliver] { deliver(Verdict::refused); });
    return nullptr;
}

void RequestManager::finishLater(std::unique_ptr<EnvelopeCore> reply)
{
    if (!reply || holdUntilQueueDurable(reply))
        return;
    std::unique_ptr<DataSource> frame = logAndWrite(*reply);
    answerGone();
    sendLater(std::move(frame));
}

bool RequestManager::holdUntilQueueDurable(std::unique_ptr<EnvelopeCore>& reply)
{
    PrintQueueAccess& queue = m_services.queue;
    if (!queue.queueWritesPending())
        return false;
    const AppException unsaved(kErrFileSave, AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC"));
    if (!m_replySink) {
        if (!queue.syncQueue())
            throwAppException(unsaved);
        return false;
    }
    // The queue may answer inside the call: the reply then goes out as a direct one, never
    // through the sink while the caller is still inside the frame it answers.
    struct Held {
        std::unique_ptr<EnvelopeCore> reply;
        bool inCall = true;
        bool arrived = false;
        bool durable = false;
    };
    auto held = std::make_shared<Held>();
    held->reply = std::move(reply);
    queue.whenQueueDurable([this, life = m_life.watch(), held, unsaved](bool durable) {
        if (held->inCall) {
            held->arrived = true;
            held->durable = durable;
            return;
        }
        if (life.ended())
            return;
        try {
            std::unique_ptr<DataSource> frame =
                durable ? logAndWrite(*held->reply) : processException(unsaved);
            answerGone();
            sendLater(std::move(frame));
        } catch (const CException& failure) {
            answerGone();
            sendLater(processException(AppException(failure)));
        }
    });
    held->inCall = false;
    if (held->arrived) {
        if (!held->durable)
            throwAppException(unsaved);
        reply = std::move(held->reply);
        return false;
    }
    m_pending = true;
    return true;
}

void RequestManager::answerGone()
{
    m_pending = false;
    m_heldHold = ArrivingBytes::Hold();
}

std::unique_ptr<DataSource> RequestManager::refuseFrameTooLarge(std::int64_t total)
{
    UString line("Refusing a frame of ");
    line.appendLongLong(total);
    line += " bytes: larger than the server takes";
    logCoreSourceLine(peer().logSource, "Refusing a frame", line);
    return logAndWrite(*refusal("ERR_FRAME_TOO_LARGE"));
}

std::unique_ptr<DataSource> RequestManager::admitFrame(std::int64_t total)
{
    ArrivingBytes* arriving = m_services.arriving;
    if (arriving == nullptr)
        return nullptr;
    const std::string& group = peer().logSource;
    const ServerLimits& serverLimits = m_services.settings.serverLimits;
    // Only the absolute bounds judge a frame by its length words: what others hold passes, and
    // is judged by what arrives.
    const std::int64_t counted = std::min(total, limits().maxBodyBytes);
    if (counted > serverLimits.arrivingBytesPerPeer || counted > serverLimits.arrivingBytes ||
        (counted >= kReceiveCacheBytes && counted > serverLimits.queueBytes)) {
        return refuseFrameTooLarge(total);
    }
    if (m_services.frameMemory != nullptr) {
        m_memoryLeavesLastShare = m_services.frameMemory->held(group) > 0;
        m_memoryHold = m_services.frameMemory->take(group, 0);
    }
    m_frameUncounted = total - counted;
    m_frameLeavesLastShare = arriving->held(group) > 0;
    m_arrivingHold = arriving->take(group, 0);
    return nullptr;
}

std::unique_ptr<DataSource> RequestManager::frameHolds(std::int64_t bytes)
{
    ArrivingBytes* arriving = m_services.arriving;
    if (arriving == nullptr || !m_arrivingHold.active())
        return nullptr;
    const std::int64_t counted = std::max<std::int64_t>(bytes - m_frameUncounted, 0);
    const std::int64_t more = counted - m_arrivingHold.bytes();
    if (more <= 0)
        return nullptr;
    const std::string& group = m_arrivingHold.group();
    const ServerLimits& limits = m_services.settings.serverLimits;
    // The queue's files and the frames on their way to it share the disk the queue may take; a
    // frame smaller than the receive cache stays in memory. As for the frames' own total, the
    // last share of that room is kept for a peer that held nothing when its frame began.
    const std::int64_t kept = m_frameLeavesLastShare ? limits.arrivingBytesPerPeer : 0;
    const std::int64_t queueUsed = m_services.queue.queuedBytes() + arriving->total();
    const bool diskRoom = counted < kReceiveCacheBytes || queueUsed + more + kept <= limits.queueBytes;
    // An address whose open conversations hold documents in the queue is judged by its share of
    // the queue before its frame is taken: what was acknowledged cannot be given back later.
    const bool shareRoom = counted < kReceiveCacheBytes || m_services.queueShares == nullptr ||
                           m_services.queueShares->admits(
                               group, counted, arriving->held(group) - m_arrivingHold.bytes(),
                               queueUsed - m_arrivingHold.bytes(), limits) == QueueShares::Room::admitted;
    if (diskRoom && shareRoom &&
        arriving->admits(group, more, limits, m_frameLeavesLastShare) == ArrivingBytes::Room::admitted) {
        arriving->enlarge(m_arrivingHold, more);
        return nullptr;
    }
    m_arrivingHold = ArrivingBytes::Hold();
    UString line("Refusing a frame at ");
    line.appendLongLong(bytes);
    line += " bytes: too many bytes arriving";
    logCoreSourceLine(group, "Refusing a frame", line);
    return logAndWrite(*refusal("SERVER_BUSY"));
}

std::unique_ptr<DataSource> RequestManager::frameMemory(std::int64_t bytes)
{
    ArrivingBytes* memory = m_services.frameMemory;
    const std::int64_t more = bytes - m_memoryHold.bytes();
    if (memory == nullptr || !m_memoryHold.active() || more <= 0)
        return nullptr;
    const std::string& group = m_memoryHold.group();
    if (memory->admits(group, more, m_services.settings.serverLimits, m_memoryLeavesLastShare) ==
        ArrivingBytes::Room::admitted) {
        memory->enlarge(m_memoryHold, more);
        return nullptr;
    }
    m_memoryHold = ArrivingBytes::Hold();
    m_arrivingHold = ArrivingBytes::Hold();
    UString line("Refusing a frame needing ");
    line.appendLongLong(bytes);
    line += " bytes of memory: too much memory held";
    logCoreSourceLine(group, "Refusing a frame", line);
    return logAndWrite(*refusal("SERVER_BUSY"));
}

void RequestManager::frameEnded()
{
    stopUsingInvite();
    m_memoryHold = ArrivingBytes::Hold();
    // A body kept for an answer still to come holds its bytes until that answer has gone.
    if (m_pending)
        m_heldHold = std::move(m_arrivingHold);
    else
        m_arrivingHold = ArrivingBytes::Hold();
}

bool RequestManager::readOffLoop(std::function<void()> work, std::function<void()> done,
                                 std::shared_ptr<const std::atomic<bool>> cancelled)
{
    if (!m_services.offLoop)
        return false;
    m_pending = true;
    OffLoopJob job;
    job.peer = peerAddressGroup(m_peerAddress);
    job.work = std::move(work);
    job.done = [life = m_life.watch(), this, done = std::move(done)] {
        if (life.ended())
            return;
        m_pending = false;
        done();
    };
    job.cancelled = std::move(cancelled);
    m_services.offLoop(std::move(job));
    return true;
}

void RequestManager::answerLater(std::unique_ptr<DataSource> answer)
{
    if (answer)
        sendLater(std::move(answer));
    else if (!m_pending)
        answerHeldFrames();
}

std::int64_t RequestManager::frameHeadBodyBytes() const
{
    return Envelope::kDigestBodyBytes;
}

std::unique_ptr<DataSource> RequestManager::checkFrameHead(DataBuffer& xml, std::int64_t bodyLength,
                                                           DataBuffer& bodyHead)
{
    // The request is read again when it is complete: what reading it sets of the peer now is
    // set on a copy.
    PeerFlags scratch = peer();
    try {
        EnvelopeParser parser(factory(), &scratch);
        std::unique_ptr<EnvelopeCore> head = parser.parseEnvelope(xml.data(), xml.length());
        const UString& type = head->getType();
        auto* request = dynamic_cast<Envelope*>(head.get());
        if (type == "iai" || type == "features" || request == nullptr)
            return nullptr;
        const PeerRecordingPause pause;
        checkKeys(*request, true, bodyLength, bodyHead, scratch);
    } catch (const CException& failure) {
        return processException(AppException(failure));
    }
    return nullptr;
}

std::unique_ptr<DataSource> RequestManager::processArrivingFailure(const AppException& error,
                                                                   const std::string& type)
{
    if (type != "fileSend" || sharedFiles() == nullptr)
        return processException(error);
    return logAndWrite(*unsavedFileRefusal(error.code));
}

void RequestManager::sendLater(std::unique_ptr<DataSource> frame)
{
    // Sending may end the conversation: a failed write closes the connection, which is deleted
    // with this manager inside the sink.
    const LifeWatch life = m_life.watch();
    if (m_replySink)
        m_replySink(std::move(frame));
    if (life.alive())
        answerHeldFrames();
}

void RequestManager::answerHeldFrames()
{
    const LifeWatch life = m_life.watch();
    // Frames that arrived while the answer was awaited.
    bool finished = false;
    for (auto& held : receiveData(nullptr, 0, finished)) {
        if (m_replySink)
            m_replySink(std::move(held));
        if (life.ended())
            return;
    }
    // More frames wait: the sink's owner comes back for them.
    if (framesWaiting() && m_replySink)
        m_replySink(nullptr);
}

} // namespace pelrano
