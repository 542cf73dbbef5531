#include "server/wire/envelope_manager.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/inflater.h"
#include "core/crypto/aes_cipher.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "server/wire/envelope_core.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/envelope_keys.h"
#include "server/wire/envelope_manager_inflation.h"
#include "server/wire/envelope_parser.h"

namespace pelrano {

namespace {

// Length word, part words, end word, XML length word.
constexpr std::int64_t kMaxHeaderBytes = 4 + 4 * EnvelopeManager::kMaxLengthParts + 4 + 4;

} // namespace

EnvelopeManager::EnvelopeManager(const EnvelopeFactory& factory, TempFileOpener openTempFile,
                                 EnvelopeLimits limits)
    : m_factory(factory), m_openTempFile(std::move(openTempFile)), m_limits(limits)
{
}

EnvelopeManager::~EnvelopeManager()
{
    // A worker still inflating the frame stops at its next slice; a read not yet begun is
    // skipped.
    if (m_inflateJob)
        m_inflateJob->cancelled = true;
    if (m_readCancelled)
        *m_readCancelled = true;
}

void EnvelopeManager::openBuffer(DataFileSource& buffer)
{
    m_openTempFile(buffer);
    buffer.setCacheLimit(kReceiveCacheBytes);
}

void EnvelopeManager::makeRoom(DataFileSource& buffer, std::int64_t bytes)
{
    buffer.setCacheLimit(kReceiveCacheBytes);
    // The cache holds the bytes from the file's start, those cut by offset included.
    if (!buffer.hasFile() && buffer.getStartOffset() + buffer.length() + bytes >= kReceiveCacheBytes)
        m_openTempFile(buffer);
}

bool EnvelopeManager::openBodyFile(DataFileSource&, const std::function<std::string()>&, std::int64_t)
{
    return false;
}

std::unique_ptr<DataSource> EnvelopeManager::admitFrame(std::int64_t)
{
    return nullptr;
}

std::unique_ptr<DataSource> EnvelopeManager::frameHolds(std::int64_t)
{
    return nullptr;
}

std::unique_ptr<DataSource> EnvelopeManager::checkFrameHolds(std::int64_t bytes)
{
    return m_frameAdmitted ? frameHolds(bytes) : nullptr;
}

std::unique_ptr<DataSource> EnvelopeManager::frameMemory(std::int64_t)
{
    return nullptr;
}

std::unique_ptr<DataSource> EnvelopeManager::checkFrameMemory(std::int64_t bytes)
{
    return m_frameAdmitted ? frameMemory(bytes) : nullptr;
}

std::int64_t EnvelopeManager::memoryToRead(const FrameHeader& header, const FrameMarks& marks,
                                           std::int64_t xmlLength)
{
    // The frame's bytes in the receive cache; a small frame is copied out whole besides.
    std::int64_t bytes = std::min(header.total, kReceiveCacheBytes);
    if (header.total <= kReceiveCacheBytes)
        bytes += header.total;
    static_assert(kReadingBytesPerXmlByte == 2 + EnvelopeParser::kKeptBytesPerXmlByte &&
                      kReadingAllowanceBytes == EnvelopeParser::kKeptAllowanceBytes,
                  "the memory reserved to read a part covers what its envelope may keep");
    // The XML part copied out (once more deciphered) and what reading it keeps.
    bytes += xmlLength * (1 + kReadingBytesPerXmlByte) + kReadingAllowanceBytes;
    if (marks.enciphered)
        bytes += xmlLength;
    // A pass's inflated slice.
    if (marks.compressed)
        bytes += kInflatedBytesPerPass;
    return bytes;
}

std::unique_ptr<DataSource> EnvelopeManager::refuseFrameTooLarge(std::int64_t)
{
    raiseFrameError();
}

std::unique_ptr<DataSource> EnvelopeManager::checkFrameHead(DataBuffer&, std::int64_t, DataBuffer&)
{
    return nullptr;
}

std::unique_ptr<DataSource> EnvelopeManager::processArrivingFailure(const AppException& error,
                                                                    const std::string&)
{
    return processException(error);
}

void EnvelopeManager::endFrame()
{
    m_headNoticed = false;
    if (!m_frameAdmitted)
        return;
    m_frameAdmitted = false;
    frameEnded();
}

void EnvelopeManager::sendProgress(std::int64_t, std::int64_t)
{
}

void EnvelopeManager::receiveProgress(std::int64_t, std::int64_t)
{
}

std::unique_ptr<DataSource> EnvelopeManager::createHelloResponse()
{
    return nullptr;
}

std::int64_t EnvelopeManager::bufferedBytes()
{
    return (m_bufferOpen ? m_buffer.length() : 0) + (m_body ? m_body->length() : 0) + m_skipBytes;
}

std::int64_t EnvelopeManager::awaitedFrameBytes()
{
    if (m_skipBytes > 0)
        return m_skipBytes;
    if (m_body)
        return std::max<std::int64_t>(m_diverted.header.total - m_diverted.bodyStart - m_body->length(), 0);
    // The frame whose length words have come is at the buffer's start, alone there.
    if (m_announcedBytes > 0 && m_bufferOpen)
        return std::max<std::int64_t>(m_announcedBytes - m_buffer.length(), 0);
    return 0;
}

std::unique_ptr<DataSource> EnvelopeManager::refuseArrivingFrame(const AppException& error, std::int64_t rest)
{
    const std::string type = m_arrivingType;
    dropArrivingFrame(rest);
    return processArrivingFailure(error, type);
}

void EnvelopeManager::dropArrivingFrame(std::int64_t rest)
{
    emptyBuffer();
    m_logTotal = false;
    m_skipBytes = std::max<std::int64_t>(rest, 0);
    m_announcedBytes = m_skipBytes;
    if (m_skipBytes > 0) {
        UString line("Dropping the rest of a refused frame, ");
        line.appendLongLong(m_skipBytes);
        line += " bytes";
        logCoreLine(line);
    }
    endFrame();
}

void EnvelopeManager::appendToBuffer(const std::uint8_t* bytes, std::int64_t count,
                                     std::vector<std::unique_ptr<DataSource>>& answers)
{
    const std::int64_t before = m_buffer.length();
    // The size of the frame now arriving, when its length words came with an earlier chunk.
    const std::int64_t frameSize = m_announcedBytes;
    try {
        makeRoom(m_buffer, count);
        m_buffer.appendBytes(bytes, count);
        noteBufferReach();
        return;
    } catch (const CException& failure) {
        if (frameSize <= 0)
            throw;
        const std::int64_t rest = frameSize - before - count;
        answers.push_back(refuseArrivingFrame(AppException(failure), rest));
        if (rest >= 0)
            return;
    }
    // The chunk went past the refused frame: what follows it starts the next frame.
    const std::int64_t following = -(frameSize - before - count);
    makeRoom(m_buffer, following);
    m_buffer.appendBytes(bytes + count - following, following);
    noteBufferReach();
}

void EnvelopeManager::noteBufferReach()
{
    m_bufferReach = std::max(m_bufferReach, m_buffer.getStartOffset() + m_buffer.length());
}

std::int64_t EnvelopeManager::maxFrameBytes() const
{
    return kMaxHeaderBytes + 2 + m_limits.maxXmlBytes + m_limits.maxBodyBytes;
}

void EnvelopeManager::emptyBuffer()
{
    m_body.reset();
    m_inflation.reset();
    m_arrivingType.clear();
    m_consumedBytes = 0;
    m_announcedBytes = 0;
    if (!m_bufferOpen)
        return;
    if (m_buffer.isFileShared()) {
        // A body that a handler kept still reads this file: leave it to that body. The next
        // bytes start in memory again.
        m_buffer.closeFile();
        m_buffer.setStartOffset(0);
    } else if (!m_buffer.hasFile() || m_buffer.getFile().length() == 0) {
        // Only the memory cache holds bytes: the file needs no reopening. The bytes of frames
        // cut by offset go with the rest.
        m_buffer.setStartOffset(0);
        m_buffer.setLength(0);
    } else {
        m_buffer.clear();
    }
    // A buffer that grew large gives its memory back now: its cache keeps the block it grew to.
    if (m_bufferReach > kKeptBufferBytes) {
        DataFileSource fresh;
        m_buffer.takeFrom(fresh);
    }
    m_bufferReach = 0;
}

void EnvelopeManager::reset()
{
    if (m_inflateJob) {
        m_inflateJob->cancelled = true;
        m_inflateJob.reset();
    }
    if (m_readCancelled) {
        *m_readCancelled = true;
        m_readCancelled.reset();
    }
    m_reading = false;
    ++m_readGeneration;
    m_skipBytes = 0;
    emptyBuffer();
    endFrame();
}

EnvelopeManager::FrameHeader EnvelopeManager::readFrameHeader(std::int64_t available)
{
    FrameHeader header;
    const std::uint32_t first = frameWordAt(m_buffer, 0);
    header.headerEnd = 4;
    if (first == kLongFormMarker) {
        header.total = kMaxShortFrame;
        std::int32_t parts = 0;
        for (;;) {
            if (available < header.headerEnd + 4) {
                header.total = available + 1;
                return header;
            }
            const std::uint32_t part = frameWordAt(m_buffer, header.headerEnd);
            header.headerEnd += 4;
            // The end word right after the marker names no part: such a frame takes the short
            // form, and a total of the marker's alone is no size a writer sends.
            if (part == 0 && parts == 0)
                raiseFrameError();
            if (part == 0)
                break;
            if (part > kMaxShortFrame || ++parts > kMaxLengthParts)
                raiseFrameError();
            header.total += part;
            if (header.total > maxFrameBytes())
                raiseFrameError();
        }
    } else {
        if (first == 0 || first > kMaxShortFrame)
            raiseFrameError();
        header.total = first;
    }
    // The XML length word and at least one byte of XML part must fit.
    if (header.total < header.headerEnd + 5 || header.total > maxFrameBytes())
        raiseFrameError();
    if (available >= header.headerEnd + 4) {
        const auto xmlLength = static_cast<std::int32_t>(frameWordAt(m_buffer, header.headerEnd));
        if (xmlLength <= 0 || xmlLength > m_limits.maxXmlBytes)
            raiseFrameError();
    }
    header.complete = true;
    return header;
}

void EnvelopeManager::Pass::answer(std::unique_ptr<DataSource> answer)
{
    if (!answer)
        return;
    answerBytes += answer->length();
    answers.push_back(std::move(answer));
}

std::vector<std::unique_ptr<DataSource>> EnvelopeManager::receiveData(const void* bytes, std::int64_t count,
                                                                      bool& finished)
{
    std::vector<std::unique_ptr<DataSource>> answers;
    finished = false;
    Pass pass{answers, finished};
    try {
        if (count > 0 && !m_bufferOpen) {
            m_buffer.setCacheLimit(kReceiveCacheBytes);
            m_bufferOpen = true;
        }
        if (!m_bufferOpen)
            return answers;
        if (count > 0)
            takeChunk(static_cast<const std::uint8_t*>(bytes), count, answers);
        servePass(pass);
    } catch (const CException& failure) {
        failPass(AppException(failure), pass);
    } catch (const std::bad_alloc&) {
        failPass(AppException(kErrMemory, AppLanguage::lookup("ERR_MEMORY")), pass);
    }
    return answers;
}

void EnvelopeManager::failPass(const AppException& error, Pass& pass)
{
    pass.finished = false;
    m_logTotal = false;
    emptyBuffer();
    endFrame();
    pass.answers.push_back(processException(error));
}

void EnvelopeManager::takeChunk(const std::uint8_t* bytes, std::int64_t count,
                                std::vector<std::unique_ptr<DataSource>>& answers)
{
    if (m_buffer.length() == 0) {
        UString line("Received first data ");
        line += count;
        logCoreSourceLine(m_peer.logSource, "Received first data", line);
        m_logTotal = true;
    }
    const std::uint8_t* next = bytes;
    if (m_skipBytes > 0) {
        const std::int64_t n = std::min(count, m_skipBytes);
        m_skipBytes -= n;
        if (m_skipBytes == 0)
            m_announcedBytes = 0;
        next += n;
        count -= n;
    }
    if (m_body && count > 0) {
        const std::int64_t n = appendToBody(next, count, answers);
        next += n;
        count -= n;
    }
    if (count > 0)
        appendToBuffer(next, count, answers);
}

std::int64_t EnvelopeManager::appendToBody(const std::uint8_t* bytes, std::int64_t count,
                                           std::vector<std::unique_ptr<DataSource>>& answers)
{
    const std::int64_t bodyLength = m_diverted.header.total - m_diverted.bodyStart;
    const std::int64_t n = std::min(count, bodyLength - m_body->length());
    const std::int64_t rest = bodyLength - m_body->length() - n;
    try {
        m_body->appendBytes(bytes, n);
    } catch (const CException& failure) {
        answers.push_back(refuseArrivingFrame(AppException(failure), rest));
    }
    return n;
}

void EnvelopeManager::servePass(Pass& pass)
{
    m_framesWaiting = false;
    for (;;) {
        // One call serves a few frames: the owner comes back for the rest, so one peer's
        // pipelined frames never keep the loop from the others.
        if (pass.frames >= kFramesPerPass || pass.bytes >= kBytesPerPass ||
            (pass.frames > 0 && pass.answerBytes >= m_answerRoom)) {
            m_framesWaiting = m_buffer.length() > 0 || m_body != nullptr;
            return;
        }
        const Step step = m_body ? serveDivertedFrame(pass) : serveBufferedFrame(pass);
        if (step == Step::EndPass)
            return;
    }
}

EnvelopeManager::Step EnvelopeManager::serveDivertedFrame(Pass& pass)
{
    const std::int64_t total = m_diverted.header.total;
    const std::int64_t received = m_diverted.bodyStart + m_body->length();
    std::unique_ptr<DataSource> refusal = checkFrameHolds(received);
    if (refusal) {
        pass.answers.push_back(std::move(refusal));
        dropArrivingFrame(total - received);
        return Step::EndPass;
    }
    receiveProgress(received, total);
    if (received < total || holdsFrames() || m_reading)
        return Step::EndPass;
    ++pass.frames;
    pass.bytes += total;
    pass.answer(processDivertedFrame(m_buffer.length(), pass.finished));
    return Step::NextFrame;
}

EnvelopeManager::Step EnvelopeManager::serveBufferedFrame(Pass& pass)
{
    const std::int64_t available = m_buffer.length();
    if (available < 4 || holdsFrames() || m_reading)
        return Step::EndPass;
    const FrameHeader header = readFrameHeader(available);
    logFrameTotal(header.total, available);
    if (header.complete) {
        const Step admitted = admitBufferedFrame(header, available, pass);
        if (admitted != Step::GoOn)
            return admitted;
    }
    if (header.complete && available < header.total) {
        const Step arriving = serveArrivingFrame(header, available, pass);
        if (arriving != Step::GoOn)
            return arriving;
    }
    receiveProgress(available, header.total);
    m_announcedBytes = header.complete ? header.total : 0;
    if (!header.complete || available < header.total)
        return Step::EndPass;
    m_announcedBytes = 0;
    FrameMarks marks;
    readFrameMarks(header, available, marks);
    if (marks.compressed)
        return serveCompressedFrame(header, available, pass);
    ++pass.frames;
    pass.bytes += header.total;
    pass.answer(processFrame(header, available, pass.finished));
    return Step::NextFrame;
}

void EnvelopeManager::logFrameTotal(std::int64_t total, std::int64_t available)
{
    if (!m_logTotal)
        return;
    UString line("totalLength=");
    line += total;
    line += " buffer=";
    line += available;
    logCoreSourceLine(m_peer.logSource, "totalLength", line);
    m_logTotal = false;
}

EnvelopeManager::Step EnvelopeManager::admitBufferedFrame(const FrameHeader& header, std::int64_t available,
                                                          Pass& pass)
{
    std::unique_ptr<DataSource> refusal;
    if (!m_frameAdmitted) {
        refusal = admitFrame(header.total);
        m_frameAdmitted = refusal == nullptr;
    }
    if (!refusal)
        refusal = checkFrameHolds(std::min(available, header.total));
    if (!refusal && available < header.total)
        refusal = checkFrameMemory(std::min({available, header.total, kReceiveCacheBytes}));
    if (!refusal)
        return Step::GoOn;
    pass.answers.push_back(std::move(refusal));
    if (available < header.total) {
        dropArrivingFrame(header.total - available);
        return Step::EndPass;
    }
    // Complete already: the bytes after it start the next frame.
    consumeFrame(header.total, available);
    endFrame();
    ++pass.frames;
    return Step::NextFrame;
}

EnvelopeManager::Step EnvelopeManager::serveArrivingFrame(const FrameHeader& header, std::int64_t available,
                                                          Pass& pass)
{
    try {
        std::unique_ptr<DataSource> refusal = divertBody(header, available);
        if (refusal) {
            pass.answers.push_back(std::move(refusal));
            dropArrivingFrame(header.total - available);
            return Step::EndPass;
        }
    } catch (const CException& failure) {
        pass.answers.push_back(refuseArrivingFrame(AppException(failure), header.total - available));
        return Step::EndPass;
    }
    if (m_body)
        return Step::NextFrame;
    noticeArrivingHead(header, available);
    return Step::GoOn;
}

EnvelopeManager::Step EnvelopeManager::serveCompressedFrame(const FrameHeader& header, std::int64_t available,
                                                            Pass& pass)
{
    bool done = false;
    std::int64_t inflated = 0;
    pass.answer(inflateFrame(header, available, pass.finished, done, inflated));
    pass.bytes += inflated;
    if (!done) {
        m_framesWaiting = true;
        return Step::EndPass;
    }
    ++pass.frames;
    pass.bytes += header.total;
    return Step::NextFrame;
}

std::vector<std::unique_ptr<DataSource>> EnvelopeManager::receiveAllData(const void* bytes,
                                                                         std::int64_t count, bool& finished)
{
    std::vector<std::unique_ptr<DataSource>> answers = receiveData(bytes, count, finished);
    while (framesWaiting()) {
        for (auto& answer : receiveData(nullptr, 0, finished))
            answers.push_back(std::move(answer));
    }
    return answers;
}

bool EnvelopeManager::readFrameMarks(const FrameHeader& header, std::int64_t available, FrameMarks& marks)
{
    std::int64_t position = header.headerEnd + 4;
    // Up to three bytes after the cipher mark tell whether a compression mark follows.
    if (available < std::min(header.total, position + 4))
        return false;
    marks = FrameMarks();
    if (position < header.total && m_buffer.byteAt(position) == kCipherMark) {
        marks.enciphered = true;
        ++position;
    }
    // A 'z' is the compression mark only before the gzip magic: an enciphered XML part may
    // itself begin with that byte.
    if (position + 2 < header.total && m_buffer.byteAt(position) == kCompressionMark &&
        m_buffer.byteAt(position + 1) == 0x1F && m_buffer.byteAt(position + 2) == 0x8B) {
        marks.compressed = true;
        ++position;
    }
    marks.xmlStart = position;
    return true;
}

void EnvelopeManager::consumeFrame(std::int64_t total, std::int64_t available)
{
    if (available <= total) {
        emptyBuffer();
        return;
    }
    m_buffer.removeFromStart(total);
    m_consumedBytes += total;
    // The bytes before the offset still take memory or disk: once they outweigh what remains,
    // the remaining bytes move to a fresh buffer, which costs each byte at most once more.
    if (m_consumedBytes >= kKeptBufferBytes && m_consumedBytes >= available - total)
        keepFollowingBytes(0, available - total);
}

void EnvelopeManager::keepFollowingBytes(std::int64_t from, std::int64_t available)
{
    if (available <= from) {
        emptyBuffer();
        return;
    }
    // A fresh buffer for the next frame's bytes, so a kept body never loses its file.
    auto following = std::make_unique<DataFileSource>();
    makeRoom(*following, available - from);
    copyFrameRange(m_buffer, from, available - from, *following);
    if (m_buffer.isFileShared())
        m_buffer.closeFile();
    m_buffer.takeFrom(*following);
    m_consumedBytes = 0;
    m_bufferReach = available - from;
}

} // namespace pelrano
