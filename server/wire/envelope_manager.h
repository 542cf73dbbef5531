#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/text/core_class.h"
#include "core/threads/life_token.h"
#include "server/wire/frame_format.h"
#include "server/wire/peer_flags.h"

namespace pelrano {

class AppException;
class DataBuffer;
class DataSource;
class EnvelopeCore;
class EnvelopeFactory;

// Bounds on what a peer may make the reader hold. Every size a frame announces is checked
// against them before anything is reserved or read; a frame outside them is error kErrRange.
struct EnvelopeLimits {
    // The XML part as carried (the XML length word).
    std::int64_t maxXmlBytes = std::int64_t{16} << 20;
    // What a compressed frame may inflate to (XML part and body together).
    std::int64_t maxInflatedBytes = std::int64_t{64} << 20;
    // The body after the XML part.
    std::int64_t maxBodyBytes = std::int64_t{4} << 30;
};

// The receiving side of one conversation: collects the bytes a connection delivers into
// frames, unpacks each complete frame (inflates after 'z', deciphers the XML part after 'x'),
// parses it into its envelope, checks the envelope version and hands the envelope to the
// subclass, whose answer (a frame to send) it returns. It knows nothing of sockets: the owner
// feeds it every chunk it reads and sends what comes back.
//
// The receive buffer is a 500,000-byte memory cache, backed by a temporary file only once the
// bytes it holds would outgrow the cache, so that a conversation of small frames needs no file
// and is answered even where no temporary file can be made (a folder closed to writes refuses
// only the frames that need one, with its error); inflated data beyond that size goes to another
// temporary file, kInflatedBytesPerPass per receiveData call at most (or, where the subclass
// reads off the loop, on its workers after the first pass), told to the subclass as it grows
// (frameHolds, ahead of each round off the loop); the envelope's body shares the
// file instead of copying it, so frames of any size pass without being held in memory. A frame
// of at most kReceiveCacheBytes is copied out and unpacked from memory (its body is a memory
// copy of at most that size) and cut from the buffer by offset, so the bytes after it are not
// moved until the bytes cut outweigh them (kKeptBufferBytes). When a kept body still uses the buffer's file,
// the buffer moves to a fresh temporary file. Bytes after a complete frame stay for the next frame.
//
// A body of at least kReceiveCacheBytes in an uncompressed frame that is still arriving goes
// to a temporary file of its own from the moment its XML part is complete: the envelope's body
// is then that whole file, which a handler can keep by renaming it
// (EnvelopeCore::saveBodyToFile) instead of copying it. That file's write cache is only
// kDivertedCacheBytes: its bytes go to disk in any case, and a larger cache would hold that much
// memory for each upload under way. The frame's head then moves to a fresh receive buffer, so
// the memory that the body's first bytes took in the old one is given back at once.
//
// Frame checks, each error kErrRange (translated "ERR_UNEXPECTED"): a length word of 0 or of
// 0x80000000 and above other than the long-form marker; a long-form part word of 0x80000000 and
// above, more than kMaxLengthParts of them, or none (the end word right after the marker); a total too small
// for the header or above what the limits allow; an XML length of 0 or less, above the limit or beyond the
// payload; inflated data above the limit. Further errors: kErrInvalidVersion (translated
// "ERR_INVALID_VERSION") for an envelope version outside 1..2, those of the parser and of the
// inflater (kErrZip), kErrInvalidHeader (translated "ERR_INVALID_HEADER") for an XML part that
// does not decipher, and 162 when no cipher is available (which also switches the process's
// cipher off).
//
// Every error is caught here and answered with the subclass's processException answer. A
// frame whose length words were sound is refused alone: the bytes after it stay for the next
// frame, which is processed as any other. Only a frame whose length cannot be trusted (the
// length word, the part words or the XML length word refused) empties the buffer, since
// nothing tells where the next frame would start. The owner decides whether the conversation
// goes on.
//
// Main thread; one manager per conversation. The manager owns its buffer and its peer flags;
// the work it posts off the loop (readOffLoop) owns what it reads: copies or views made on this
// thread before the post, never the manager.
class EnvelopeManager : public CoreClass {
public:
    static constexpr std::int64_t kReceiveCacheBytes = 500000;
    static constexpr std::int64_t kDivertedCacheBytes = 64 * 1024;
    static constexpr std::int32_t kMaxLengthParts = 8;
    // What one receiveData call processes at most before it leaves the rest for the next call:
    // frames, and their bytes (a frame that starts within the bound is processed whole).
    static constexpr std::int32_t kFramesPerPass = 8;
    static constexpr std::int64_t kBytesPerPass = std::int64_t{4} << 20;
    // The memory of the receive buffer a conversation keeps between its frames: the bytes of
    // frames cut from the buffer's start by offset move to a fresh buffer once they pass this and
    // outweigh what remains, and a buffer that grew past it is made afresh once emptied, so that a
    // conversation that once took a large frame, or many at once, does not hold that memory for as
    // long as it stays open.
    static constexpr std::int64_t kKeptBufferBytes = 16 * 1024;

    // The inflated bytes one pass of receiveData produces at most: a compressed frame is
    // inflated over several passes, so the thread that serves the other conversations is never
    // held long (framesWaiting tells the owner to come back). Where the subclass reads off the
    // loop (readsOffLoop), a frame that does not end within its first pass is inflated there
    // instead, a round at a time, and read there once inflated: each round may inflate the
    // rest of the XML part and as much of the body again as has inflated so far (from
    // kInflatedBytesPerPass to kInflatedBytesPerRound), counted as the frame's own before it
    // starts.
    static constexpr std::int64_t kInflatedBytesPerPass = std::int64_t{64} << 10;
    static constexpr std::int64_t kInflatedBytesPerRound = std::int64_t{4} << 20;

    EnvelopeManager(const EnvelopeFactory& factory, TempFileOpener openTempFile, EnvelopeLimits limits = {});
    ~EnvelopeManager() override;
    EnvelopeManager(const EnvelopeManager&) = delete;
    EnvelopeManager& operator=(const EnvelopeManager&) = delete;

    // Appends one received chunk (count may be 0) and processes the frames now complete, in
    // order, up to kFramesPerPass frames or kBytesPerPass bytes; framesWaiting then tells
    // whether more are buffered, which a later call (also of 0 bytes) goes on with. Returns the
    // answers to send, in order; the caller sends and then drops them. `finished` is set when
    // the last frame processed gave no answer, else cleared.
    std::vector<std::unique_ptr<DataSource>> receiveData(const void* bytes, std::int64_t count,
                                                         bool& finished);
    // receiveData, then again with no bytes while frames wait: every frame now complete is
    // processed. For readers that serve one peer only (tools, tests).
    std::vector<std::unique_ptr<DataSource>> receiveAllData(const void* bytes, std::int64_t count,
                                                            bool& finished);
    // Empties the receive buffer.
    virtual void reset();
    // Bytes waiting in the receive buffer, and those of a refused frame still to arrive.
    std::int64_t bufferedBytes();
    // Bytes of a refused frame still to arrive, dropped as they come (part of bufferedBytes).
    std::int64_t droppingBytes() const { return m_skipBytes; }
    // Whether the last receiveData call stopped at its bound with frames still buffered.
    bool framesWaiting() const { return m_framesWaiting; }
    // The answer bytes one receiveData call makes at most before it leaves the frames behind them
    // for a later call (framesWaiting): the frame begun is answered whole, and a call answers at
    // least its first frame. Unbounded unless set; the owner sets it before each call from the
    // room its answers have.
    void setAnswerRoom(std::int64_t bytes) { m_answerRoom = bytes; }
    // Bytes the frame now arriving still lacks (the rest of a refused frame, dropped as it comes,
    // included); 0 while no frame is arriving or its length words are incomplete.
    std::int64_t awaitedFrameBytes();
    // The size the frame now arriving announces, whether its body goes to a file of its own or
    // stays in the buffer; 0 while its length words are incomplete or no frame is arriving.
    std::int64_t announcedFrameBytes() const { return m_body ? m_diverted.header.total : m_announcedBytes; }

    // The conversation's peer: the reader updates it, answers are written for it.
    PeerFlags& peer() { return m_peer; }
    const TempFileOpener& tempFileOpener() const { return m_openTempFile; }
    const EnvelopeLimits& limits() const { return m_limits; }

    // Progress hooks (32-bit counts as the protocol's progress display has them); empty here.
    virtual void sendProgress(std::int64_t sent, std::int64_t total);
    virtual void receiveProgress(std::int64_t received, std::int64_t total);
    // The reply sent when a connection opens; none here.
    virtual std::unique_ptr<DataSource> createHelloResponse();

protected:
    // While true, complete frames wait in the buffer (the subclass still owes the answer to an
    // earlier one); a later receiveData, also of 0 bytes, goes on with them.
    virtual bool holdsFrames() const { return false; }
    // The subclass's answer to one envelope, or null for none. The envelope is deleted when
    // this returns; a handler that keeps the body copies the body's parts (they share files).
    virtual std::unique_ptr<DataSource> processEnvelope(EnvelopeCore& envelope) = 0;
    // The answer to a failure.
    virtual std::unique_ptr<DataSource> processException(const AppException& error) = 0;
    // Where a body of `bodyLength` bytes that goes to a file of its own is received: the
    // subclass may open `body` on a file of its choice (its content from the start offset on is
    // the body; appends go to its end) and answer true, else a temporary file is opened. `type`
    // tells the request type the frame's XML part names (empty when it cannot be read); it is
    // worked out only when asked. Nothing here.
    [[nodiscard]] virtual bool openBodyFile(DataFileSource& body, const std::function<std::string()>& type,
                                            std::int64_t bodyLength);
    // Whether a frame of `total` bytes, whose length words have just come, may be received: null
    // when it may, else the answer that refuses it, and its bytes are dropped as they come (those
    // after it start the next frame). Asked once per frame; frameEnded follows each frame it
    // admitted. Everything is admitted here.
    virtual std::unique_ptr<DataSource> admitFrame(std::int64_t total);
    // The answer to a frame of `total` bytes that can never fit: here one whose body is larger
    // than the body bound, or of a compressed frame inflates past it (its bytes are dropped as
    // they come). Here the frame error.
    virtual std::unique_ptr<DataSource> refuseFrameTooLarge(std::int64_t total);
    // The admitted frame now holds `bytes`: what has arrived of it, and once it is complete and
    // compressed, what it has inflated to so far besides. Told as the count grows, before the
    // next bytes are read or inflated. Null while the frame may go on, else the answer refusing
    // it: the frame is dropped, with its bytes still to come as they arrive. Nothing is refused
    // here.
    virtual std::unique_ptr<DataSource> frameHolds(std::int64_t bytes);
    // The admitted frame now keeps `bytes` in memory: its bytes in the receive buffer's cache
    // while it arrives; once complete, its XML part (inflated, copied out, deciphered) and what
    // reading it keeps, reserved before any of that is made, and of a compressed frame the body
    // inflated into memory besides. Told as the count grows. Null while the frame may go on,
    // else the answer refusing it: the frame is dropped, with its bytes still to come as they
    // arrive. Nothing is refused here.
    virtual std::unique_ptr<DataSource> frameMemory(std::int64_t bytes);
    // What reading an XML part keeps beside the part itself, per byte of it: the parser's text
    // (two bytes a character) and at most EnvelopeParser::kKeptBytesPerXmlByte in the envelope,
    // and kReadingAllowanceBytes besides (EnvelopeParser::kKeptAllowanceBytes).
    static constexpr std::int64_t kReadingBytesPerXmlByte = 4;
    static constexpr std::int64_t kReadingAllowanceBytes = 64 * 1024;
    // The frame admitted last has been answered (its answer may still be to come), refused or
    // dropped. Nothing here.
    virtual void frameEnded() {}
    // The body bytes that checkFrameHead wants to see: a body that goes to a file of its own
    // waits in the buffer until that many of its bytes (or all of a shorter body) are there.
    virtual std::int64_t frameHeadBodyBytes() const { return 0; }
    // The head of a frame whose body goes to a file of its own, before any of the body is kept:
    // its XML part (deciphered), the body's length and its first bytes (frameHeadBodyBytes at
    // most). Null to receive the body, else the answer refusing the frame, whose bytes are then
    // dropped as they come. Nothing is refused here.
    virtual std::unique_ptr<DataSource> checkFrameHead(DataBuffer& xml, std::int64_t bodyLength,
                                                       DataBuffer& bodyHead);
    // The head of a frame kept in the buffer whose body is still arriving: its request type and
    // its XML part, once per frame, for a frame neither compressed nor enciphered whose XML part
    // is at most kNoticedHeadBytes. frameEnded follows. Nothing here.
    static constexpr std::int64_t kNoticedHeadBytes = 64 * 1024;
    virtual void frameHeadArriving(const std::string& /*type*/, DataBuffer& /*xml*/) {}
    // The answer to a failure while a frame's bytes were stored as they came (a full disk): the
    // frame's request type when its head was read (else empty). processException here.
    virtual std::unique_ptr<DataSource> processArrivingFailure(const AppException& error,
                                                               const std::string& type);
    const EnvelopeFactory& factory() const { return m_factory; }
    // An XML part of at least this many bytes is read where no app waits for it, when the
    // subclass can (readOffLoop): its frame's answer then comes through answerLater.
    static constexpr std::int64_t kReadOffLoopBytes = std::int64_t{1} << 20;
    // Runs `work` off the thread that serves the conversations, then `done` on that thread
    // (unless the subclass has gone); false when it cannot (the part is then read at once).
    // `cancelled` is set once the frame is dropped (reset, or this manager goes): work that has
    // not started by then need not run, though `done` still may come. Nothing here.
    virtual bool readOffLoop(std::function<void()> work, std::function<void()> done,
                             std::shared_ptr<const std::atomic<bool>> cancelled);
    // Whether readOffLoop runs work off the loop; then it must never answer false. No here.
    virtual bool readsOffLoop() const { return false; }
    // The answer of a frame read off the loop (null when none comes, or it comes later); the
    // frame has ended. Frames after it wait until then. Nothing here.
    virtual void answerLater(std::unique_ptr<DataSource> answer);
    // Whether a frame's XML part is being read (or its frame inflated) off the loop.
    bool readingFrame() const { return m_reading; }

private:
    struct FrameHeader {
        bool complete = false;      // the length words are all there
        std::int64_t total = 0;     // the frame's size (buffered + 1 while incomplete)
        std::int64_t headerEnd = 0; // offset of the XML length word
    };

    struct FrameMarks {
        bool enciphered = false;
        bool compressed = false;
        std::int64_t xmlStart = 0; // offset of the XML part, after the marks
    };

    // The frame whose body goes to m_body: its header and where its body starts.
    struct DivertedFrame {
        FrameHeader header;
        FrameMarks marks;
        std::int64_t xmlLength = 0;
        std::int64_t bodyStart = 0;
    };

    // A compressed frame's inflation, a frame's XML part read off the loop, and a compressed
    // frame inflated there (server/wire/envelope_manager_inflation.h).
    struct Inflation;
    struct OffLoopRead;
    struct InflateJob;
    struct UnpackedFrame;

    // One receiveData call: the answers it returns, its finished flag, and the frames and bytes
    // it has served against kFramesPerPass and kBytesPerPass.
    struct Pass {
        std::vector<std::unique_ptr<DataSource>>& answers;
        bool& finished;
        std::int32_t frames = 0;
        std::int64_t bytes = 0;
        // The bytes of the answers it has made.
        std::int64_t answerBytes = 0;
        // Keeps a frame's answer, if it has one.
        void answer(std::unique_ptr<DataSource> answer);
    };
    // What a step of the pass leaves to it: serve the next frame (or this one in its next
    // state), end the pass (the bytes still to come, or the bounds, decide), or, between the
    // steps of one frame, go on with the frame.
    enum class Step { NextFrame, EndPass, GoOn };

    // Answers a failure that no frame's own answer took: the buffer is emptied (nothing tells
    // where the next frame would start).
    void failPass(const AppException& error, Pass& pass);
    // Takes in a received chunk: the bytes of a refused frame are dropped, those of a body going
    // to its own file appended there, the rest appended to the buffer.
    void takeChunk(const std::uint8_t* bytes, std::int64_t count,
                   std::vector<std::unique_ptr<DataSource>>& answers);
    // Appends the chunk's share of the body going to m_body (its bytes up to the body's end)
    // and answers how many that is; a failed write refuses the frame (refuseArrivingFrame).
    std::int64_t appendToBody(const std::uint8_t* bytes, std::int64_t count,
                              std::vector<std::unique_ptr<DataSource>>& answers);
    // Serves frames in their states until one must wait for more bytes or the pass's bounds
    // are reached (framesWaiting then set).
    void servePass(Pass& pass);
    // The frame whose body goes to m_body: refused by frameHolds, still arriving, or complete
    // and answered.
    Step serveDivertedFrame(Pass& pass);
    // The frame at the buffer's start: its length words, its admission, its body diverted while
    // it arrives; once complete, answered or (compressed) inflated.
    Step serveBufferedFrame(Pass& pass);
    // The first total a conversation's frame announces, logged once after its first data.
    void logFrameTotal(std::int64_t total, std::int64_t available);
    // admitFrame, frameHolds and frameMemory for the frame at the buffer's start, whose length
    // words are all there: GoOn while they let it go on, else the refusal is answered and the
    // frame dropped: EndPass while its bytes still arrive, NextFrame when it is complete.
    Step admitBufferedFrame(const FrameHeader& header, std::int64_t available, Pass& pass);
    // The frame still arriving in the buffer: its body goes to a file of its own now
    // (NextFrame), its head refuses it or divertBody fails (EndPass, its rest dropped as it
    // comes), else it stays in the buffer, its head noticed (GoOn).
    Step serveArrivingFrame(const FrameHeader& header, std::int64_t available, Pass& pass);
    // One pass's share of the complete compressed frame at the buffer's start: EndPass (with
    // framesWaiting) until it is answered.
    Step serveCompressedFrame(const FrameHeader& header, std::int64_t available, Pass& pass);
    FrameHeader readFrameHeader(std::int64_t available);
    // The frame's marks; false while too few bytes are there to tell.
    bool readFrameMarks(const FrameHeader& header, std::int64_t available, FrameMarks& marks);
    // Starts sending the body of the incomplete frame to m_body when it is large, uncompressed
    // and its XML part (and the body's first frameHeadBodyBytes) are all in the buffer; first
    // the head is checked (checkFrameHead): the refusal of a frame it turned down, else null.
    std::unique_ptr<DataSource> divertBody(const FrameHeader& header, std::int64_t available);
    std::unique_ptr<DataSource> processFrame(const FrameHeader& header, std::int64_t available,
                                             bool& finished);
    std::unique_ptr<DataSource> processDivertedFrame(std::int64_t available, bool& finished);
    // Inflates one pass's share of the complete compressed frame at the buffer's start; once it
    // is inflated (or refused, or failed) answers it and `done` is set, else the next pass goes
    // on where this one stopped.
    std::unique_ptr<DataSource> inflateFrame(const FrameHeader& header, std::int64_t available,
                                             bool& finished, bool& done, std::int64_t& inflated);
    // Inflates the next slice of that frame into m_inflation (made at the first pass, once the
    // memory to read the XML part is admitted): its refusal, else null with `ended` telling
    // whether the frame is all inflated; `inflated` counts the slice's bytes.
    std::unique_ptr<DataSource> inflateSlice(const FrameHeader& header, const FrameMarks& marks,
                                             std::int64_t xmlLength, bool& ended, std::int64_t& inflated);
    // The frame whose first slice did not end it goes on inflating off the loop: its bytes are
    // taken from the buffer (detachFrame) with m_inflation, and its first round posted
    // (`posted`), else the refusal of the room that round needs.
    std::unique_ptr<DataSource> inflateOffLoop(const FrameHeader& header, std::int64_t available,
                                               const FrameMarks& marks, std::int64_t xmlLength,
                                               bool& detached, bool& posted);
    // Counts the next round's bytes (and any memory or file its body needs) and posts it: null
    // with `posted` set, else the refusal.
    std::unique_ptr<DataSource> postInflateRound(const std::shared_ptr<InflateJob>& job, bool& posted);
    // On the loop when a round has ended: the next round, or the frame's answer.
    void inflateRoundEnded(const std::shared_ptr<InflateJob>& job);
    // On the worker: inflates the job's round, and reads the frame once it is all inflated.
    static void runInflateRound(InflateJob& job, const EnvelopeFactory& factory);
    // The inflated frame's XML part (checked whole) and body as an unpacked frame.
    static void unpackInflated(Inflation& inflation, const FrameMarks& marks, const std::string& cipherKey,
                               std::int64_t maxBodyBytes, UnpackedFrame& frame);
    // The frame at the buffer's start (complete) as a source of its own, at the same offsets:
    // a small one copied, a large one a view of its file; the buffer keeps the bytes after it.
    std::shared_ptr<DataSource> detachFrame(const FrameHeader& header, std::int64_t available);
    // Reads the inflated frame in m_inflation (taken over) and answers it, as readAndAnswer does.
    std::unique_ptr<DataSource> answerInflated(std::int64_t xmlLength, const FrameMarks& marks,
                                               bool& readLater);
    // The complete frame at the buffer's start, admitted to be read: a small one is copied out
    // and cut from the buffer; a large one is read from a view of its file, the bytes after it
    // moved to a fresh buffer.
    std::unique_ptr<DataSource> answerSmallFrame(const FrameHeader& header, std::int64_t available,
                                                 std::int64_t xmlLength, const FrameMarks& marks,
                                                 bool& finished);
    std::unique_ptr<DataSource> answerLargeFrame(const FrameHeader& header, std::int64_t available,
                                                 std::int64_t xmlLength, const FrameMarks& marks,
                                                 bool& finished);
    // The frame's refusal by frameHolds, for the bytes it now holds; the caller drops the frame.
    std::unique_ptr<DataSource> checkFrameHolds(std::int64_t bytes);
    // The frame's refusal by frameMemory, for the memory it now keeps.
    std::unique_ptr<DataSource> checkFrameMemory(std::int64_t bytes);
    // The memory that reading the complete frame at the buffer's start takes, before any body
    // inflated into memory.
    static std::int64_t memoryToRead(const FrameHeader& header, const FrameMarks& marks,
                                     std::int64_t xmlLength);
    // What `work` answers for a complete frame, or the refusal of what it raised.
    std::unique_ptr<DataSource> answerFrame(const std::function<std::unique_ptr<DataSource>()>& work,
                                            bool& finished);
    // The envelope of a small frame whose bytes after the marks are `payload`, read at once.
    std::unique_ptr<EnvelopeCore> unpackFrame(DataSource& payload, std::int64_t xmlLength,
                                              const FrameMarks& marks);
    // A complete frame's XML part (deciphered) and body, ready to be read.
    struct UnpackedFrame {
        DataBuffer xml;
        DataCollection body;
        bool hasBody = false;
    };
    // Copies the XML part out of `payload` (a part alone in a memory buffer is taken over) and
    // deciphers it with `cipherKey` (cipherKeyOf, taken on the loop); the body is `body`, else
    // what follows the part in `payload`, shared where it is in a file. Uses nothing of the
    // manager or of the program's shared state, so that it may run off the loop.
    static void prepareFrame(DataSource& payload, std::int64_t xmlLength, const FrameMarks& marks,
                             const std::string& cipherKey, std::int64_t maxBodyBytes, DataFileSource* body,
                             UnpackedFrame& frame);
    // A copy of the pass phrase that deciphers the frame's XML part (empty when it is plain).
    // Loop thread: a worker is given the copy.
    static std::string cipherKeyOf(const FrameMarks& marks);
    // Gives the envelope read from the frame's XML part its version check and its body.
    static void finishEnvelope(EnvelopeCore& envelope, UnpackedFrame& frame);
    // Fills an unpacked frame (prepareFrame over what it captured). It must touch nothing the
    // loop thread uses meanwhile: a large part's runs off the loop.
    using Unpack = std::function<void(UnpackedFrame&)>;
    // On the worker: unpacks and reads the part into `read`.
    static void readOnWorker(OffLoopRead& read, const EnvelopeFactory& factory, const Unpack& unpack);
    // On the loop, once the worker is done: the peer's flags taken over, the envelope answered.
    std::unique_ptr<DataSource> answerRead(OffLoopRead& read, bool& finished);
    // Unpacks and reads a large XML part off the loop and answers it when read (true), else
    // false: the caller reads it now.
    bool answerOffLoop(const Unpack& unpack);
    // Unpacks and reads the frame of an XML part of `xmlLength` bytes and answers it: now, or,
    // from kReadOffLoopBytes on, off the loop (`later` set, the answer comes then).
    std::unique_ptr<DataSource> readAndAnswer(std::int64_t xmlLength, const Unpack& unpack, bool& later);
    // Drops the processed frame's `total` bytes from the buffer's start by offset.
    void consumeFrame(std::int64_t total, std::int64_t available);
    // The buffer keeps only its bytes from `from` on, in a fresh file when they are in one.
    void keepFollowingBytes(std::int64_t from, std::int64_t available);
    // Attaches a temporary file (the opener's failure raises) with the receive cache.
    void openBuffer(DataFileSource& buffer);
    // Readies a receive buffer for `bytes` more: it stays in memory while they fit the cache,
    // else gets its temporary file now (the opener's failure raises).
    void makeRoom(DataFileSource& buffer, std::int64_t bytes);
    // Empties the buffer; one that grew past kKeptBufferBytes is made afresh.
    void emptyBuffer();
    // Counts the buffer's memory as it now stands in m_bufferReach.
    void noteBufferReach();
    // The answer to a failure while a frame is still arriving (its body or the buffer could not
    // take its bytes: a full disk): the receive buffer is emptied, and the `rest` bytes of the
    // frame still to come are dropped as they arrive, so that they are never read as frames and
    // the conversation stays in step. Their time is the frame's own (announcedFrameBytes).
    std::unique_ptr<DataSource> refuseArrivingFrame(const AppException& error, std::int64_t rest);
    // Empties the buffer and drops the `rest` bytes of the frame still to come as they arrive.
    void dropArrivingFrame(std::int64_t rest);
    // Tells the subclass that the admitted frame has ended (once per admitted frame).
    void endFrame();
    // frameHeadArriving for the frame at the buffer's start, once its XML part is there.
    void noticeArrivingHead(const FrameHeader& header, std::int64_t available);
    // Appends a chunk to the receive buffer; when it cannot take the bytes of a frame whose size
    // is known, that frame is refused (refuseArrivingFrame) and the chunk's bytes after it are
    // kept. Other failures raise.
    void appendToBuffer(const std::uint8_t* bytes, std::int64_t count,
                        std::vector<std::unique_ptr<DataSource>>& answers);
    std::int64_t maxFrameBytes() const;

    const EnvelopeFactory& m_factory;
    TempFileOpener m_openTempFile;
    EnvelopeLimits m_limits;
    PeerFlags m_peer;
    DataFileSource m_buffer;
    bool m_bufferOpen = false;
    // The body of the frame arriving now, when it goes to a file of its own; the buffer then
    // holds the frame's bytes before the body (and, once the body is complete, what follows).
    std::unique_ptr<DataFileSource> m_body;
    DivertedFrame m_diverted;
    bool m_logTotal = false;
    bool m_framesWaiting = false;
    std::int64_t m_answerRoom = std::numeric_limits<std::int64_t>::max();
    // The most bytes the buffer's memory has held (those cut by offset included) since it was
    // last emptied or made afresh: an upper bound of the memory its cache keeps.
    std::int64_t m_bufferReach = 0;
    // Bytes cut from the buffer's start by offset since it was last emptied or moved.
    std::int64_t m_consumedBytes = 0;
    std::int64_t m_announcedBytes = 0;
    // Bytes of a refused frame still to arrive, dropped as they come.
    std::int64_t m_skipBytes = 0;
    // The frame at the buffer's start was admitted (admitFrame) and has not ended.
    bool m_frameAdmitted = false;
    // Its head was told (frameHeadArriving).
    bool m_headNoticed = false;
    // The request type of the frame whose body arrives in m_body; empty when not read.
    std::string m_arrivingType;
    // The compressed frame at the buffer's start while it is being inflated on the loop.
    std::unique_ptr<Inflation> m_inflation;
    // The compressed frame being inflated off the loop (its bytes no longer in the buffer).
    std::shared_ptr<InflateJob> m_inflateJob;
    // A frame's XML part is read off the loop; the generation tells its result from one of a
    // frame dropped since (reset).
    bool m_reading = false;
    std::uint64_t m_readGeneration = 0;
    LifeToken m_readLife;
    // Set when the XML part read off the loop is dropped, so that the workers skip it.
    std::shared_ptr<std::atomic<bool>> m_readCancelled;
};

} // namespace pelrano
