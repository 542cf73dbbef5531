#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/text/ustring.h"
#include "printing/cups/spooler.h"

namespace pelrano {

// The jobs the service created, kept in the file "created-jobs" beside the queue folder from the
// moment the printing system told each one's id until the job no longer needs looking after: a
// restart cancels the held ones that no queued document claims any more (its queue file was
// removed, or its start record did not read), which nothing would ever release (QueueStep). The
// printing system's job privacy may hide the owners of these jobs from the service; the record
// keeps the owner each went as, and the name it was marked with, so that a job is only ever
// cancelled by the id the service was given for it, as that owner, and while it still carries
// that mark. One line a job: id, name and owner, separated by tabs. Loop thread.
class CreatedJobsRecord {
public:
    // `queueFolder` gives the queue folder (false: none can be had, and the record is not kept).
    explicit CreatedJobsRecord(std::function<bool(UString&)> queueFolder)
        : m_queueFolder(std::move(queueFolder))
    {
    }

    // Appends the job; not synced (a kill keeps what was written; after a power loss a job may
    // be missing, and it is then left to the printing system). A name or owner that a line
    // cannot carry (a tab or a line break in it) is not recorded.
    void add(const CreatedJob& job);
    // The jobs recorded, oldest first; lines that do not read are left out.
    std::vector<CreatedJob> read() const;
    // Replaces the first `replaced` jobs of the record (those read before) with `kept`, leaving
    // the ones recorded after them; written whole and renamed over the record. False when it
    // could not be written (the record stays as it was). A record left empty is removed.
    bool replace(std::size_t replaced, const std::vector<CreatedJob>& kept);
    // Jobs added since the record was last replaced.
    std::size_t added() const { return m_added; }

private:
    // Empty when there is no queue folder.
    std::string path() const;

    std::function<bool(UString&)> m_queueFolder;
    std::size_t m_added = 0;
};

} // namespace pelrano
