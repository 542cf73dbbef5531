#include "server/wire/envelope_manager.h"

#include <algorithm>
#include <string_view>

#include "core/bytes/data_buffer.h"
#include "core/crypto/aes_cipher.h"
#include "core/text/app_exception.h"
#include "server/wire/envelope_core.h"
#include "server/wire/envelope_keys.h"

// The bodies that go to a file of their own as they arrive, and the heads of arriving frames.
namespace pelrano {

namespace {

// The text of the first "type" element of an XML part; empty when there is none.
std::string typeNamedIn(DataBuffer& xml)
{
    const std::string_view text(reinterpret_cast<const char*>(xml.data()),
                                static_cast<std::size_t>(xml.length()));
    constexpr std::string_view kOpen = "<type>";
    const auto start = text.find(kOpen);
    const auto end = start == std::string_view::npos ? start : text.find("</type>", start);
    if (end == std::string_view::npos)
        return std::string();
    return std::string(text.substr(start + kOpen.size(), end - start - kOpen.size()));
}

} // namespace

void EnvelopeManager::noticeArrivingHead(const FrameHeader& header, std::int64_t available)
{
    FrameMarks marks;
    if (m_headNoticed || !m_frameAdmitted || !readFrameMarks(header, available, marks) || marks.compressed ||
        marks.enciphered)
        return;
    const std::int64_t xmlLength = static_cast<std::int32_t>(frameWordAt(m_buffer, header.headerEnd));
    if (xmlLength <= 0 || xmlLength > kNoticedHeadBytes || available < marks.xmlStart + xmlLength)
        return;
    m_headNoticed = true;
    DataBuffer xml;
    copyFrameRange(m_buffer, marks.xmlStart, xmlLength, xml);
    frameHeadArriving(typeNamedIn(xml), xml);
}

std::unique_ptr<DataSource> EnvelopeManager::divertBody(const FrameHeader& header, std::int64_t available)
{
    FrameMarks marks;
    if (!readFrameMarks(header, available, marks) || marks.compressed)
        return nullptr;
    const std::int64_t xmlLength = static_cast<std::int32_t>(frameWordAt(m_buffer, header.headerEnd));
    const std::int64_t bodyStart = marks.xmlStart + xmlLength;
    const std::int64_t bodyLength = header.total - bodyStart;
    // A body past its bound is refused before any of it is kept, as a complete frame's would be.
    if (bodyLength > m_limits.maxBodyBytes)
        return refuseFrameTooLarge(header.total);
    // Smaller bodies stay in the buffer (and often in its memory cache); a frame whose XML part
    // overruns it is refused when complete, as any other.
    if (bodyLength < kReceiveCacheBytes ||
        available < bodyStart + std::min(bodyLength, std::max<std::int64_t>(frameHeadBodyBytes(), 0)))
        return nullptr;
    DataBuffer xml;
    copyFrameRange(m_buffer, marks.xmlStart, xmlLength, xml);
    bool readable = true;
    if (marks.enciphered) {
        DataBuffer plain;
        try {
            decryptDataSource(plain, xml, buildEnvelopeKey(kEnvelopeCipherKey).text8());
            xml.takeFrom(plain);
        } catch (const CException&) {
            // Refused with its error once the frame is complete.
            readable = false;
        }
    }
    if (readable) {
        DataBuffer bodyHead;
        copyFrameRange(m_buffer, bodyStart, std::min(bodyLength, frameHeadBodyBytes()), bodyHead);
        std::unique_ptr<DataSource> refusal = checkFrameHead(xml, bodyLength, bodyHead);
        if (refusal)
            return refusal;
    }
    auto body = std::make_unique<DataFileSource>();
    const auto type = [&]() -> std::string { return readable ? typeNamedIn(xml) : std::string(); };
    if (!openBodyFile(*body, type, bodyLength))
        openBuffer(*body);
    body->setCacheLimit(kDivertedCacheBytes);
    copyFrameRange(m_buffer, bodyStart, available - bodyStart, *body);
    // The frame's head moves to a fresh buffer: the memory the body's first bytes took in this
    // one goes now, not when the conversation ends.
    keepFollowingBytes(0, bodyStart);
    m_body = std::move(body);
    m_diverted = DivertedFrame{header, marks, xmlLength, bodyStart};
    m_arrivingType = type();
    return nullptr;
}

std::unique_ptr<DataSource> EnvelopeManager::processDivertedFrame(std::int64_t available, bool& finished)
{
    const DivertedFrame frame = m_diverted;
    std::unique_ptr<DataFileSource> body = std::move(m_body);
    std::unique_ptr<DataSource> answer =
        checkFrameMemory(memoryToRead(frame.header, frame.marks, frame.xmlLength));
    bool readLater = false;
    if (!answer) {
        // The head is read from a view of the buffer's file where it has one (a large XML part
        // is then copied out on a worker), else from a copy; the buffer moves on first.
        std::shared_ptr<DataFileSource> view;
        std::shared_ptr<DataSource> head;
        if (m_buffer.hasFile()) {
            view = std::make_shared<DataFileSource>(m_buffer);
            view->removeFromStart(frame.marks.xmlStart);
            head = view;
        } else {
            auto copy = std::make_shared<DataBuffer>();
            copyFrameRange(m_buffer, frame.marks.xmlStart, frame.xmlLength, *copy);
            head = std::move(copy);
        }
        m_arrivingType.clear();
        keepFollowingBytes(frame.bodyStart, available);
        // The view is alone on its file now: the bytes after the part go.
        if (view)
            view->setLength(frame.xmlLength);
        std::shared_ptr<DataFileSource> shared(std::move(body));
        const std::int64_t maxBody = m_limits.maxBodyBytes;
        answer = answerFrame(
            [&]() -> std::unique_ptr<DataSource> {
                return readAndAnswer(
                    frame.xmlLength,
                    [head, shared, frame, key = cipherKeyOf(frame.marks), maxBody](UnpackedFrame& unpacked) {
                        prepareFrame(*head, frame.xmlLength, frame.marks, key, maxBody, shared.get(),
                                     unpacked);
                    },
                    readLater);
            },
            finished);
    } else {
        body.reset();
        m_arrivingType.clear();
        keepFollowingBytes(frame.bodyStart, available);
    }
    if (readLater)
        finished = false;
    else
        endFrame();
    return answer;
}

} // namespace pelrano
