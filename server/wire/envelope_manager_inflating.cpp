#include <algorithm>
#include <new>

#include "core/errors/contract.h"
#include "core/text/app_language.h"
#include "server/wire/envelope_manager.h"
#include "server/wire/envelope_manager_inflation.h"

// Compressed frames: inflated on the loop a slice per pass, or, where the subclass reads off the
// loop, on a worker a round at a time once their first slice did not end them.
namespace pelrano {

void EnvelopeManager::Inflation::inflateSlice(DataSource& compressed, std::int64_t start, std::int64_t end,
                                              std::int64_t sliceBytes)
{
    slice.clear();
    sliceKept = 0;
    ended = inflater.step(compressed, start, end, slice, sliceBytes);
}

EnvelopeManager::Inflation::Keep EnvelopeManager::Inflation::keepSlice()
{
    const std::int64_t left = waitingBytes();
    const std::int64_t toXml = std::min(left, std::max<std::int64_t>(xmlLength - xml.length(), 0));
    xml.appendBytes(slice.data() + sliceKept, toXml);
    sliceKept += toXml;
    const std::int64_t toBody = left - toXml;
    if (toBody == 0)
        return Keep::kept;
    // A body that inflates past its bound can never fit, however busy the server is: refused
    // for good before the slice is kept.
    if (body->length() + toBody > maxBody)
        return Keep::tooLarge;
    if (bodyFile == nullptr && body->length() + toBody > bodyMemory)
        return Keep::room;
    body->appendBytes(slice.data() + sliceKept, toBody);
    sliceKept += toBody;
    return Keep::kept;
}

void EnvelopeManager::Inflation::moveBodyTo(std::unique_ptr<DataFileSource> file)
{
    copyFrameRange(*body, 0, body->length(), *file);
    bodyFile = file.get();
    body = std::move(file);
}

std::unique_ptr<DataSource> EnvelopeManager::inflateFrame(const FrameHeader& header, std::int64_t available,
                                                          bool& finished, bool& done, std::int64_t& inflated)
{
    inflated = 0;
    const std::int64_t xmlLength = static_cast<std::int32_t>(frameWordAt(m_buffer, header.headerEnd));
    FrameMarks marks;
    readFrameMarks(header, available, marks);
    bool inflating = false;
    bool readLater = false;
    bool detached = false;
    std::unique_ptr<DataSource> answer = answerFrame(
        [&]() -> std::unique_ptr<DataSource> {
            bool ended = false;
            std::unique_ptr<DataSource> refusal = inflateSlice(header, marks, xmlLength, ended, inflated);
            if (refusal)
                return refusal;
            // A frame that one slice does not end would hold the loop for many passes: the
            // rest is inflated where no app waits for it.
            if (!ended && readsOffLoop())
                return inflateOffLoop(header, available, marks, xmlLength, detached, readLater);
            if (!ended) {
                inflating = true;
                return nullptr;
            }
            return answerInflated(xmlLength, marks, readLater);
        },
        finished);
    done = !inflating;
    if (inflating) {
        finished = false;
        return nullptr;
    }
    m_inflation.reset();
    if (detached && !readLater)
        m_inflateJob.reset();
    if (!detached)
        consumeFrame(header.total, available);
    if (readLater)
        finished = false;
    else
        endFrame();
    return answer;
}

std::unique_ptr<DataSource> EnvelopeManager::inflateSlice(const FrameHeader& header, const FrameMarks& marks,
                                                          std::int64_t xmlLength, bool& ended,
                                                          std::int64_t& inflated)
{
    const std::int64_t reading = memoryToRead(header, marks, xmlLength);
    if (!m_inflation) {
        // The XML part's memory is reserved before any of it is inflated.
        std::unique_ptr<DataSource> refusal = checkFrameMemory(reading);
        if (refusal)
            return refusal;
        // The body stays in memory below the receive cache, counted as it grows.
        m_inflation = std::make_unique<Inflation>(m_limits.maxInflatedBytes, xmlLength, m_limits.maxBodyBytes,
                                                  kReceiveCacheBytes - 1);
    }
    Inflation& inflation = *m_inflation;
    // The compressed bytes stay in the buffer until the frame is inflated: each pass reads on
    // from where the last one stopped.
    inflation.inflateSlice(m_buffer, marks.xmlStart, header.total, kInflatedBytesPerPass);
    ended = inflation.ended;
    inflated = inflation.slice.length();
    Inflation::Keep keep = inflation.keepSlice();
    if (keep == Inflation::Keep::room) {
        auto file = std::make_unique<DataFileSource>();
        openBuffer(*file);
        inflation.moveBodyTo(std::move(file));
        keep = inflation.keepSlice();
    }
    if (keep == Inflation::Keep::tooLarge)
        return refuseFrameTooLarge(header.total);
    // The inflated bytes count as the frame's own from the moment they are written.
    std::unique_ptr<DataSource> refusal = checkFrameHolds(header.total + inflation.length());
    if (!refusal && inflation.bodyFile == nullptr)
        refusal = checkFrameMemory(reading + inflation.body->length());
    return refusal;
}

void EnvelopeManager::unpackInflated(Inflation& inflation, const FrameMarks& marks,
                                     const std::string& cipherKey, std::int64_t maxBodyBytes,
                                     UnpackedFrame& frame)
{
    const std::int64_t xmlLength = inflation.xmlLength;
    if (inflation.xml.length() < xmlLength)
        raiseFrameError();
    // The inflated part and body go to the frame as they are: the part is taken over, the
    // body's file shared (a body in memory is below the receive cache).
    if (inflation.bodyFile != nullptr) {
        prepareFrame(inflation.xml, xmlLength, marks, cipherKey, maxBodyBytes, inflation.bodyFile, frame);
        return;
    }
    prepareFrame(inflation.xml, xmlLength, marks, cipherKey, maxBodyBytes, nullptr, frame);
    if (inflation.body->length() > 0) {
        frame.hasBody = true;
        frame.body.appendSource(*inflation.body);
    }
}

std::unique_ptr<DataSource> EnvelopeManager::answerInflated(std::int64_t xmlLength, const FrameMarks& marks,
                                                            bool& readLater)
{
    std::shared_ptr<Inflation> done(std::move(m_inflation));
    const std::int64_t maxBody = m_limits.maxBodyBytes;
    return readAndAnswer(
        xmlLength,
        [done, marks, key = cipherKeyOf(marks), maxBody](UnpackedFrame& frame) {
            unpackInflated(*done, marks, key, maxBody, frame);
        },
        readLater);
}

std::unique_ptr<DataSource> EnvelopeManager::inflateOffLoop(const FrameHeader& header, std::int64_t available,
                                                            const FrameMarks& marks, std::int64_t xmlLength,
                                                            bool& detached, bool& posted)
{
    auto job = std::make_shared<InflateJob>();
    job->header = header;
    job->marks = marks;
    job->xmlLength = xmlLength;
    job->reading = memoryToRead(header, marks, xmlLength);
    job->cipherKey = cipherKeyOf(marks);
    job->maxBodyBytes = m_limits.maxBodyBytes;
    job->inflation = std::move(m_inflation);
    // The worker reads the frame's bytes from a source of their own: the buffer goes on with
    // the bytes after the frame, which wait until the frame is answered.
    job->compressed = detachFrame(header, available);
    detached = true;
    // The body the first slice kept in memory was counted with it; more waits for the loop.
    Inflation& inflation = *job->inflation;
    inflation.bodyMemory = inflation.bodyFile != nullptr ? 0 : inflation.body->length();
    job->generation = ++m_readGeneration;
    m_inflateJob = job;
    std::unique_ptr<DataSource> refusal = postInflateRound(job, posted);
    if (!posted)
        m_inflateJob.reset();
    return refusal;
}

std::unique_ptr<DataSource> EnvelopeManager::postInflateRound(const std::shared_ptr<InflateJob>& job,
                                                              bool& posted)
{
    posted = false;
    Inflation& inflation = *job->inflation;
    if (inflation.waitingBytes() > 0 && inflation.bodyFile == nullptr) {
        // The body's next bytes: in memory below the receive cache (reserved at once for all of
        // that), then in a file.
        if (inflation.body->length() + inflation.waitingBytes() < kReceiveCacheBytes) {
            std::unique_ptr<DataSource> refusal = checkFrameMemory(job->reading + kReceiveCacheBytes - 1);
            if (refusal)
                return refusal;
            inflation.bodyMemory = kReceiveCacheBytes - 1;
        } else {
            auto file = std::make_unique<DataFileSource>();
            openBuffer(*file);
            inflation.moveBodyTo(std::move(file));
        }
    }
    // The round's bytes count as the frame's own before they are made: the rest of the XML
    // part, and of the body as much again as it has inflated so far (a slice at least, a round
    // at most), so that a body near its peer's share is not refused for room it never takes.
    // One byte past the bound lets the inflater refuse a stream that goes on.
    const std::int64_t rest =
        inflation.waitingBytes() + std::max<std::int64_t>(job->xmlLength - inflation.xml.length(), 0);
    const std::int64_t bodyRound = std::clamp(inflation.body->length() + inflation.waitingBytes(),
                                              kInflatedBytesPerPass, kInflatedBytesPerRound);
    const std::int64_t grant = std::min(m_limits.maxInflatedBytes + 1, inflation.length() + rest + bodyRound);
    std::unique_ptr<DataSource> refusal = checkFrameHolds(job->header.total + grant);
    if (refusal)
        return refusal;
    job->grant = grant;
    job->outcome = InflateJob::Outcome::room;
    job->read.peer = m_peer;
    const EnvelopeFactory* factory = &m_factory;
    auto work = [job, factory] { runInflateRound(*job, *factory); };
    auto done = [this, life = m_readLife.watch(), job] {
        if (life.ended() || job->generation != m_readGeneration || !m_reading)
            return;
        m_reading = false;
        inflateRoundEnded(job);
    };
    m_reading = true;
    posted = true;
    const bool ran = readOffLoop(std::move(work), std::move(done),
                                 std::shared_ptr<const std::atomic<bool>>(job, &job->cancelled));
    // readsOffLoop promised a worker.
    PELRANO_ASSERT(ran);
    return nullptr;
}

void EnvelopeManager::runInflateRound(InflateJob& job, const EnvelopeFactory& factory)
{
    using Outcome = InflateJob::Outcome;
    Inflation& inflation = *job.inflation;
    job.outcome = Outcome::room;
    try {
        for (;;) {
            if (job.cancelled.load()) {
                job.outcome = Outcome::cancelled;
                break;
            }
            const Inflation::Keep keep = inflation.keepSlice();
            if (keep == Inflation::Keep::tooLarge)
                job.outcome = Outcome::tooLarge;
            else if (keep == Inflation::Keep::kept && inflation.ended)
                job.outcome = Outcome::read;
            const std::int64_t left = job.grant - inflation.length();
            if (keep != Inflation::Keep::kept || inflation.ended || left <= 0)
                break;
            inflation.inflateSlice(*job.compressed, job.marks.xmlStart, job.header.total,
                                   std::min(left, kInflatedBytesPerPass));
        }
    } catch (const CException& failure) {
        job.error = AppException(failure);
        job.outcome = Outcome::failed;
    } catch (const std::bad_alloc&) {
        job.outOfMemory = true;
        job.outcome = Outcome::failed;
    }
    if (job.outcome == Outcome::room)
        return;
    if (job.outcome == Outcome::read) {
        // Read here too, with the parse: the loop gets the envelope.
        readOnWorker(job.read, factory, [&job](UnpackedFrame& frame) {
            unpackInflated(*job.inflation, job.marks, job.cipherKey, job.maxBodyBytes, frame);
        });
    }
    // What the loop no longer needs goes with the worker's work: the compressed bytes, and all
    // of a frame that is dropped.
    job.compressed.reset();
    if (job.outcome != Outcome::read)
        job.inflation.reset();
}

void EnvelopeManager::inflateRoundEnded(const std::shared_ptr<InflateJob>& job)
{
    using Outcome = InflateJob::Outcome;
    bool finished = false;
    bool posted = false;
    std::unique_ptr<DataSource> answer;
    switch (job->outcome) {
    case Outcome::read:
        answer = answerRead(job->read, finished);
        break;
    case Outcome::failed:
        answer = answerFrame(
            [&]() -> std::unique_ptr<DataSource> {
                if (job->outOfMemory)
                    throw std::bad_alloc();
                throwAppException(*job->error);
            },
            finished);
        break;
    case Outcome::tooLarge:
        answer = answerFrame([&] { return refuseFrameTooLarge(job->header.total); }, finished);
        break;
    case Outcome::room:
        answer = answerFrame([&] { return postInflateRound(job, posted); }, finished);
        break;
    case Outcome::cancelled:
        break;
    }
    if (posted)
        return;
    m_inflateJob.reset();
    endFrame();
    answerLater(std::move(answer));
}

} // namespace pelrano
