// A document's print starts on disk: its queue file's trailer (the count and the id of the job the
// last start created), written in place and synced, several documents' starts together; and the
// queue step's side of it, which waits for a start to reach the disk before its jobs go and
// records the id of each job a start created.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "core/bytes/byte_chunk.h"
#include "core/bytes/data_file_io.h"
#include "core/bytes/unique_fd.h"
#include "core/errors/system_result.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "framework/windows/c_application.h"
#include "printing/conditional_logger.h"
#include "printing/cups/spooler.h"
#include "printing/printer_list.h"
#include "printing/queue_file_trailer.h"
#include "printing/queue_files.h"
#include "printing/queue_step.h"

namespace pelrano {

UniqueFd QueueFiles::openStartsTrailer(const QueueDocument& document, StartsPlace& place)
{
    if (document.queueFilePath.isEmpty())
        return UniqueFd();
    if (isUnnamed(document.queueFilePath))
        nameSyncedFiles();
    const QueueFileEntry entry = queueFileEntry(document.queueFilePath);
    UniqueFd fd(entry.folderFd >= 0
                    ? ::openat(entry.folderFd, entry.name.c_str(), O_RDWR | O_CLOEXEC)
                    : ::open(fileio::filePathOf(document.queueFilePath).c_str(), O_RDWR | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0)
        return UniqueFd();
    const queuefile::StartsTrailer trailer = queuefile::readStartsTrailer(fd.get(), info.st_size);
    if (trailer.starts < 0)
        return UniqueFd();
    place.idAt = trailer.idAt;
    place.countAt = trailer.idAt >= 0 ? trailer.idAt + 4 : trailer.frameEnd;
    return fd;
}

UniqueFd QueueFiles::writePrintStarts(const QueueDocument& document, std::int32_t starts)
{
    StartsPlace place;
    UniqueFd fd = openStartsTrailer(document, place);
    if (!fd.valid())
        return UniqueFd();
    // The count changes in its last bytes only (it stays small), which a disk writes whole. A new
    // start has created no job yet: the id recorded for the start before goes with the same write.
    std::uint8_t bytes[8] = {};
    storeBigEndian32(bytes + 4, starts);
    const bool written = place.idAt >= 0 ? fileio::writeAt(fd.get(), bytes, 8, place.idAt).ok()
                                         : fileio::writeAt(fd.get(), bytes + 4, 4, place.countAt).ok();
    if (!written)
        return UniqueFd();
    return fd;
}

bool QueueFiles::recordPrintJob(QueueDocument* document, std::int32_t jobId)
{
    document->printJobId = jobId;
    StartsPlace place;
    const UniqueFd fd = openStartsTrailer(*document, place);
    // A file that keeps no id (an older program's) is not grown for one: its start is asked for by
    // the job's mark.
    if (!fd.valid() || place.idAt < 0)
        return false;
    // Not synced: the loop does not wait for the disk here. A kill keeps what was written; a
    // power loss before the disk took it leaves the id 0, and the start is asked for by its mark.
    std::uint8_t bytes[4];
    storeBigEndian32(bytes, jobId);
    return fileio::writeAt(fd.get(), bytes, sizeof bytes, place.idAt).ok();
}

bool QueueFiles::recordPrintStarts(QueueDocument* document, const std::vector<QueueDocument*>& ahead)
{
    return beginPrintStarts(document, ahead) && settlePrintStarts();
}

bool QueueFiles::beginPrintStarts(QueueDocument* document, const std::vector<QueueDocument*>& ahead)
{
    settlePrintStarts();
    m_startsSync.reset();
    // Any count written here is the document's own: a start recorded ahead no longer stands.
    document->startRecorded = false;
    auto sync = std::make_unique<StartsSync>();
    sync->document = document;
    sync->files.push_back(writePrintStarts(*document, document->printStarts));
    if (!sync->files.front().valid())
        return false;
    for (QueueDocument* next : ahead) {
        if (next == document || next->startRecorded)
            continue;
        UniqueFd fd = writePrintStarts(*next, (next->printStarts + 1) | queuefile::kStartAheadMark);
        if (!fd.valid())
            continue;
        sync->files.push_back(std::move(fd));
        sync->ahead.emplace_back(next, next->life.watch());
    }
    StartsSync* running = sync.get();
    const auto syncAll = [running] {
        std::vector<int> descriptors;
        for (const UniqueFd& fd : running->files)
            descriptors.push_back(fd.get());
        running->synced = fileio::syncDataTogether(descriptors);
    };
    try {
        sync->thread = std::thread(syncAll);
    } catch (const std::system_error&) {
        // No thread to spare: the caller waits for the disk.
        syncAll();
    }
    m_startsSync = std::move(sync);
    return true;
}

bool QueueFiles::settlePrintStarts()
{
    if (!m_startsSync)
        return true;
    StartsSync& sync = *m_startsSync;
    if (!sync.settled) {
        if (sync.thread.joinable())
            sync.thread.join();
        sync.settled = true;
        // Synced: the files are no longer needed, and one whose document is done may be deleted
        // already; an open one would keep its bytes on the disk until the next print.
        sync.files.clear();
        for (std::size_t i = 0; i < sync.ahead.size(); ++i) {
            if (sync.ahead[i].second.alive())
                sync.ahead[i].first->startRecorded = sync.synced[i + 1];
        }
    }
    return sync.synced.front();
}

bool QueueFiles::printStartOnDisk(const QueueDocument& document)
{
    return settlePrintStarts() && m_startsSync && m_startsSync->document == &document;
}

void QueueStep::noteCreatedJobs(QueueDocument& document)
{
    // Without a loop to post to, the start records no id: it is asked for by its mark.
    if (!loopPoster())
        return;
    // Each start of the document is known by its own serial: other documents' starts begun
    // meanwhile (a batch's photos go within milliseconds) leave it the id of its own job.
    const std::uint64_t start = ++m_startsBegun;
    document.startSerial = start;
    // Called on the thread that sends the job: the id goes to the loop, which owns the queue
    // file, and is recorded there while the document lives and no later start of it began.
    CreatedJob created{0, document.handOverName, document.getUserName()};
    m_context.spooler->setJobCreatedNotice([this, post = m_post, life = m_life.watch(), document = &document,
                                            kept = document.life.watch(), start,
                                            created](std::int32_t jobId) {
        post([this, life, document, kept, start, jobId, created]() mutable {
            if (life.ended() || jobId <= 0)
                return;
            // Whatever became of the document meanwhile: the job is the service's to look after.
            created.id = jobId;
            m_createdJobs.add(created);
            if (m_createdJobs.added() >= kMostCreatedJobsAdded)
                cutCreatedJobs();
            if (!kept.alive() || document->startSerial != start)
                return;
            if (!m_files.recordPrintJob(document, jobId)) {
                UString line("The job id of a print start could not be recorded, batch=");
                line += document->batch;
                line += " job ";
                line += jobId;
                line += ": after a restart its job is asked for by its mark";
                m_context.logger->log(line);
            }
        });
    });
}

std::vector<std::string> QueueStep::claimedNames()
{
    std::vector<std::string> names;
    m_printers.walkDocuments([&names](Printer&, std::int32_t, QueueDocument& document) {
        if (!document.handOverName.isEmpty())
            names.push_back(utf8Of(document.handOverName));
        return false;
    });
    std::sort(names.begin(), names.end());
    return names;
}

void QueueStep::cutCreatedJobs()
{
    // The jobs of the run before are cut only once they were looked at.
    if (!m_unclaimedLooked)
        return;
    const std::vector<std::string> claimed = claimedNames();
    const std::vector<CreatedJob> recorded = m_createdJobs.read();
    std::vector<CreatedJob> kept;
    for (const CreatedJob& job : recorded)
        if (std::binary_search(claimed.begin(), claimed.end(), utf8Of(job.name)))
            kept.push_back(job);
    static_cast<void>(m_createdJobs.replace(recorded.size(), kept));
}

void QueueStep::cancelUnclaimedJobs()
{
    // Until the printers are loaded the queue folder has not been read, and no queued document
    // claims anything yet.
    const std::int64_t now = clock().nowMillis();
    if (m_unclaimedLooked || m_context.spooler == nullptr || m_printers.printersLoading() ||
        (m_unclaimedLookAt != 0 && now >= m_unclaimedLookAt && now - m_unclaimedLookAt < kFirstRetryMillis))
        return;
    m_unclaimedLookAt = now;
    std::vector<CreatedJob> recorded = m_createdJobs.read();
    if (recorded.empty()) {
        m_unclaimedLooked = true;
        return;
    }
    const std::size_t read = recorded.size();
    if (!m_context.spooler->cancelUnclaimedJobs(recorded, claimedNames())) {
        // What was looked at so far stands; the rest is asked again later.
        static_cast<void>(m_createdJobs.replace(read, recorded));
        return;
    }
    m_unclaimedLooked = true;
    static_cast<void>(m_createdJobs.replace(read, recorded));
}

void QueueStep::awaitStartOnDisk()
{
    if (currentDocument == nullptr || m_startRecord.document != currentDocument ||
        !m_startRecord.life.alive())
        return;
    QueueDocument& document = *m_startRecord.document;
    if (m_startRecord.state == StartOnDisk::syncing) {
        if (m_files.printStartOnDisk(document) || m_files.saveDocFile(&document)) {
            m_startRecord.state = StartOnDisk::yes;
        } else {
            --document.printStarts;
            m_startRecord.state = StartOnDisk::failed;
        }
    }
    if (m_startRecord.state == StartOnDisk::failed)
        throwAppException(AppException(kErrFileSave, AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC")));
}

std::vector<QueueDocument*> QueueStep::startsAhead(Printer& printer, QueueDocument& document)
{
    std::vector<QueueDocument*> ahead;
    const std::int32_t from = printer.indexOf(&document);
    for (std::int32_t i = from + 1; from >= 0 && i < printer.documentCount(); ++i) {
        if (ahead.size() + 1 >= kStartsSyncedTogether)
            break;
        QueueDocument* next = printer.getDocument(i);
        if (Printer::isFirstPart(*next) && next->printStatus() == QueueStatus::queued &&
            m_printers.hasCompletedBatch(next->batch) && next->printStarts == 0 && !next->askBeforePrinting &&
            !next->startRecorded)
            ahead.push_back(next);
    }
    return ahead;
}

} // namespace pelrano
