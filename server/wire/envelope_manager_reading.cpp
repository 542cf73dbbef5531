#include <new>
#include <optional>

#include "core/bytes/data_buffer.h"
#include "core/crypto/aes_cipher.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "server/wire/envelope_core.h"
#include "server/wire/envelope_keys.h"
#include "server/wire/envelope_manager.h"
#include "server/wire/envelope_manager_inflation.h"
#include "server/wire/envelope_parser.h"

// A complete frame read into its envelope: a small one copied out of the buffer, a large one
// from a view of its file; its XML part read at once, or off the loop when it is large.
namespace pelrano {

bool EnvelopeManager::readOffLoop(std::function<void()>, std::function<void()>,
                                  std::shared_ptr<const std::atomic<bool>>)
{
    return false;
}

void EnvelopeManager::answerLater(std::unique_ptr<DataSource>)
{
}

std::string EnvelopeManager::cipherKeyOf(const FrameMarks& marks)
{
    return marks.enciphered ? std::string(buildEnvelopeKey(kEnvelopeCipherKey).text8()) : std::string();
}

void EnvelopeManager::prepareFrame(DataSource& payload, std::int64_t xmlLength, const FrameMarks& marks,
                                   const std::string& cipherKey, std::int64_t maxBodyBytes,
                                   DataFileSource* body, UnpackedFrame& frame)
{
    DataSource& rest = payload;
    const std::int64_t restLength = rest.length();
    if (xmlLength > restLength || restLength - xmlLength > maxBodyBytes)
        raiseFrameError();

    DataBuffer& xml = frame.xml;
    auto* memory = dynamic_cast<DataBuffer*>(&rest);
    if (memory != nullptr && restLength == xmlLength && xml.length() == 0) {
        // A part alone in memory is taken over, not copied.
        xml.takeFrom(*memory);
    } else {
        xml.appendDLL(rest, 0, xmlLength);
    }
    if (marks.enciphered) {
        DataBuffer plain;
        try {
            decryptDataSource(plain, xml, cipherKey.c_str());
        } catch (const CException& failure) {
            const auto* error = dynamic_cast<const AppException*>(&failure);
            if (error != nullptr && error->code == kErrNoAESProvider) {
                encryptionAvailable = 0;
                throw;
            }
            // The cipher's own failure (a system error number and "-1") means nothing to the
            // app: the XML part it sent cannot be read.
            throwAppException(AppException(kErrInvalidHeader, AppLanguage::lookup("ERR_INVALID_HEADER")));
        }
        xml.takeFrom(plain);
    }
    DataCollection& bodyData = frame.body;
    if (body != nullptr) {
        bodyData.appendSource(*body);
        frame.hasBody = true;
    } else if (restLength > xmlLength) {
        frame.hasBody = true;
        if (auto* file = dynamic_cast<DataFileSource*>(&rest)) {
            DataFileSource shared(*file);
            shared.removeFromStart(xmlLength);
            bodyData.appendSource(shared);
        } else {
            bodyData.appendDLL(rest, xmlLength, restLength - xmlLength);
        }
    }
}

void EnvelopeManager::finishEnvelope(EnvelopeCore& envelope, UnpackedFrame& frame)
{
    const std::int32_t version = envelope.getVersion();
    if (version < 1 || version > 2)
        throwAppException(AppException(kErrInvalidVersion, AppLanguage::lookup("ERR_INVALID_VERSION")));
    if (!frame.hasBody)
        return;
    DataCollection& bodyData = envelope.getBodyData();
    bodyData.clear();
    for (std::int32_t i = 0; i < frame.body.partCount(); ++i)
        bodyData.appendSource(frame.body.getPart(i));
}

std::unique_ptr<DataSource> EnvelopeManager::readAndAnswer(std::int64_t xmlLength, const Unpack& unpack,
                                                           bool& later)
{
    later = xmlLength >= kReadOffLoopBytes && answerOffLoop(unpack);
    if (later)
        return nullptr;
    UnpackedFrame frame;
    unpack(frame);
    std::unique_ptr<EnvelopeCore> envelope =
        EnvelopeParser(m_factory, &m_peer).parseEnvelope(frame.xml.data(), frame.xml.length());
    finishEnvelope(*envelope, frame);
    return processEnvelope(*envelope);
}

std::unique_ptr<DataSource> EnvelopeManager::processFrame(const FrameHeader& header, std::int64_t available,
                                                          bool& finished)
{
    const std::int64_t xmlLength = static_cast<std::int32_t>(frameWordAt(m_buffer, header.headerEnd));
    FrameMarks marks;
    readFrameMarks(header, available, marks);

    std::unique_ptr<DataSource> answer;
    if (header.total - marks.xmlStart - xmlLength > m_limits.maxBodyBytes) {
        answer = answerFrame([&] { return refuseFrameTooLarge(header.total); }, finished);
        finished = false;
    } else {
        answer = checkFrameMemory(memoryToRead(header, marks, xmlLength));
    }
    if (answer) {
        finished = false;
        consumeFrame(header.total, available);
        endFrame();
        return answer;
    }
    if (header.total <= kReceiveCacheBytes)
        return answerSmallFrame(header, available, xmlLength, marks, finished);
    return answerLargeFrame(header, available, xmlLength, marks, finished);
}

std::unique_ptr<DataSource> EnvelopeManager::answerSmallFrame(const FrameHeader& header,
                                                              std::int64_t available, std::int64_t xmlLength,
                                                              const FrameMarks& marks, bool& finished)
{
    // A small frame is copied out once and cut from the buffer by offset: the bytes after it
    // stay where they are, so many frames in one chunk cost their own length only.
    DataBuffer payload;
    copyFrameRange(m_buffer, marks.xmlStart, header.total - marks.xmlStart, payload);
    consumeFrame(header.total, available);
    std::unique_ptr<DataSource> answer = answerFrame(
        [&] {
            std::unique_ptr<EnvelopeCore> envelope = unpackFrame(payload, xmlLength, marks);
            return processEnvelope(*envelope);
        },
        finished);
    endFrame();
    return answer;
}

std::unique_ptr<DataSource> EnvelopeManager::answerLargeFrame(const FrameHeader& header,
                                                              std::int64_t available, std::int64_t xmlLength,
                                                              const FrameMarks& marks, bool& finished)
{
    // The frame's bytes are read from a view of its file: a large XML part is copied out on a
    // worker, and the loop's next bytes go elsewhere.
    auto payload = std::dynamic_pointer_cast<DataFileSource>(detachFrame(header, available));
    payload->removeFromStart(marks.xmlStart);
    bool readLater = false;
    const std::int64_t maxBody = m_limits.maxBodyBytes;
    std::unique_ptr<DataSource> answer = answerFrame(
        [&]() -> std::unique_ptr<DataSource> {
            return readAndAnswer(
                xmlLength,
                [payload, xmlLength, marks, key = cipherKeyOf(marks), maxBody](UnpackedFrame& frame) {
                    prepareFrame(*payload, xmlLength, marks, key, maxBody, nullptr, frame);
                },
                readLater);
        },
        finished);
    if (readLater)
        finished = false;
    else
        endFrame();
    return answer;
}

std::unique_ptr<DataSource>
EnvelopeManager::answerFrame(const std::function<std::unique_ptr<DataSource>()>& work, bool& finished)
{
    finished = false;
    try {
        std::unique_ptr<DataSource> answer = work();
        finished = answer == nullptr;
        return answer;
    } catch (const CException& failure) {
        return processException(AppException(failure));
    } catch (const std::bad_alloc&) {
        return processException(AppException(kErrMemory, AppLanguage::lookup("ERR_MEMORY")));
    }
}

std::shared_ptr<DataSource> EnvelopeManager::detachFrame(const FrameHeader& header, std::int64_t available)
{
    if (header.total <= kReceiveCacheBytes) {
        auto copy = std::make_shared<DataBuffer>();
        copyFrameRange(m_buffer, 0, header.total, *copy);
        consumeFrame(header.total, available);
        return copy;
    }
    // Bytes of the next frame move to a fresh buffer, so this frame's file holds exactly the
    // frame and its body can be shared.
    std::unique_ptr<DataFileSource> following;
    if (available > header.total) {
        following = std::make_unique<DataFileSource>();
        makeRoom(*following, available - header.total);
        copyFrameRange(m_buffer, header.total, available - header.total, *following);
        m_buffer.setLength(header.total);
    }
    // A view of the frame's file, which the buffer lets go of first.
    auto view = std::make_shared<DataFileSource>(m_buffer);
    if (!following) {
        emptyBuffer();
    } else {
        // Taking the next frame's bytes over would empty this file first, which a kept body
        // may still read.
        if (m_buffer.isFileShared())
            m_buffer.closeFile();
        m_buffer.takeFrom(*following);
        m_consumedBytes = 0;
    }
    return view;
}

std::unique_ptr<EnvelopeCore> EnvelopeManager::unpackFrame(DataSource& payload, std::int64_t xmlLength,
                                                           const FrameMarks& marks)
{
    UnpackedFrame frame;
    prepareFrame(payload, xmlLength, marks, cipherKeyOf(marks), m_limits.maxBodyBytes, nullptr, frame);
    EnvelopeParser parser(m_factory, &m_peer);
    std::unique_ptr<EnvelopeCore> envelope = parser.parseEnvelope(frame.xml.data(), frame.xml.length());
    finishEnvelope(*envelope, frame);
    return envelope;
}

void EnvelopeManager::readOnWorker(OffLoopRead& read, const EnvelopeFactory& factory, const Unpack& unpack)
{
    UnpackedFrame& frame = *read.frame;
    try {
        // The part is copied out of the frame's file (or taken over) and deciphered here too:
        // for a large part that is as much work as reading it.
        unpack(frame);
        EnvelopeParser parser(factory, &read.peer);
        read.envelope = parser.parseEnvelope(frame.xml.data(), frame.xml.length());
    } catch (const CException& failure) {
        read.error = AppException(failure);
    } catch (const std::bad_alloc&) {
        read.error = AppException(kErrMemory, AppLanguage::lookup("ERR_MEMORY"));
    }
    // The part's memory goes with the worker's work, not when the loop comes to it.
    frame.xml.reset(true);
}

std::unique_ptr<DataSource> EnvelopeManager::answerRead(OffLoopRead& read, bool& finished)
{
    m_peer = read.peer;
    return answerFrame(
        [&] {
            if (read.error)
                throwAppException(*read.error);
            std::unique_ptr<EnvelopeCore> envelope = std::move(read.envelope);
            finishEnvelope(*envelope, *read.frame);
            read.frame->body.clear();
            return processEnvelope(*envelope);
        },
        finished);
}

bool EnvelopeManager::answerOffLoop(const Unpack& unpack)
{
    auto read = std::make_shared<OffLoopRead>();
    // The header's feature letters are read into a copy, taken over once the part is read.
    read->peer = m_peer;
    const EnvelopeFactory* factory = &m_factory;
    auto work = [read, factory, unpack] { readOnWorker(*read, *factory, unpack); };
    const std::uint64_t generation = ++m_readGeneration;
    auto done = [this, life = m_readLife.watch(), generation, read] {
        if (life.ended() || generation != m_readGeneration || !m_reading)
            return;
        m_reading = false;
        m_readCancelled.reset();
        bool finished = false;
        std::unique_ptr<DataSource> answer = answerRead(*read, finished);
        endFrame();
        answerLater(std::move(answer));
    };
    m_reading = true;
    m_readCancelled = std::make_shared<std::atomic<bool>>(false);
    if (readOffLoop(std::move(work), std::move(done), m_readCancelled))
        return true;
    m_reading = false;
    m_readCancelled.reset();
    return false;
}

} // namespace pelrano
