#include <new>
#include <optional>

#include "core/bytes/data_buffer.h"
#include "core/crypto/aes_cipher.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "server/envelope_core.h"
#include "server/envelope_keys.h"
#include "server/envelope_manager.h"
#include "server/envelope_parser.h"

// Reading a complete frame's XML part into its envelope: at once, or off the loop when it is large.
namespace pelrano {

bool EnvelopeManager::readOffLoop(std::function<void()>, std::function<void()>)
{
    return false;
}

void EnvelopeManager::answerLater(std::unique_ptr<DataSource>)
{
}

void EnvelopeManager::prepareFrame(DataSource& payload, std::int64_t xmlLength, const FrameMarks& marks,
                                   std::int64_t maxBodyBytes, DataFileSource* body, UnpackedFrame& frame)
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
            decryptDataSource(plain, xml, buildEnvelopeKey(kEnvelopeCipherKey).text8());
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
    auto frame = std::make_shared<UnpackedFrame>();
    later = xmlLength >= kReadOffLoopBytes && answerOffLoop(frame, unpack);
    if (later)
        return nullptr;
    unpack(*frame);
    std::unique_ptr<EnvelopeCore> envelope =
        EnvelopeParser(m_factory, &m_peer).parseEnvelope(frame->xml.data(), frame->xml.length());
    finishEnvelope(*envelope, *frame);
    return processEnvelope(*envelope);
}

bool EnvelopeManager::answerOffLoop(const std::shared_ptr<UnpackedFrame>& frame, const Unpack& unpack)
{
    // What the worker makes; the loop thread looks at it only once the worker is done.
    struct Result {
        std::unique_ptr<EnvelopeCore> envelope;
        std::optional<AppException> error;
        PeerFlags peer;
    };
    auto result = std::make_shared<Result>();
    // The header's feature letters are read into a copy, taken over once the part is read.
    result->peer = m_peer;
    const EnvelopeFactory* factory = &m_factory;
    auto work = [frame, result, factory, unpack] {
        try {
            // The part is copied out of the frame's file (or taken over) and deciphered here
            // too: for a large part that is as much work as reading it.
            unpack(*frame);
            EnvelopeParser parser(*factory, &result->peer);
            result->envelope = parser.parseEnvelope(frame->xml.data(), frame->xml.length());
        } catch (const CException& failure) {
            result->error = AppException(failure);
        } catch (const std::bad_alloc&) {
            result->error = AppException(kErrMemory, AppLanguage::lookup("ERR_MEMORY"));
        }
        // The part's memory goes with the worker's work, not when the loop comes to it.
        frame->xml.reset(true);
    };
    const std::uint64_t generation = ++m_readGeneration;
    auto done = [this, life = m_readLife.watch(), generation, frame, result] {
        if (life.ended() || generation != m_readGeneration || !m_reading)
            return;
        m_reading = false;
        m_peer = result->peer;
        bool finished = false;
        std::unique_ptr<DataSource> answer = answerFrame(
            [&] {
                if (result->error)
                    throwAppException(*result->error);
                std::unique_ptr<EnvelopeCore> envelope = std::move(result->envelope);
                finishEnvelope(*envelope, *frame);
                frame->body.clear();
                return processEnvelope(*envelope);
            },
            finished);
        endFrame();
        answerLater(std::move(answer));
    };
    m_reading = true;
    if (readOffLoop(std::move(work), std::move(done)))
        return true;
    m_reading = false;
    return false;
}

} // namespace pelrano
