// The record of the jobs the service created, kept until they no longer need looking after.
#include "printing/created_jobs_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>

#include "core/bytes/data_file_io.h"
#include "framework/text/text_conversion.h"

namespace pelrano {

namespace {

bool fitsALine(const std::string& text)
{
    return text.find_first_of("\t\r\n") == std::string::npos;
}

std::string lineOf(const CreatedJob& job)
{
    return std::to_string(job.id) + '\t' + utf8Of(job.name) + '\t' + utf8Of(job.owner) + '\n';
}

// Writes the bytes to the file, made readable by this user alone (it names the users the jobs
// went as): appended, or replacing what it held. False when they did not all go.
bool writeOwnFile(const std::string& file, const std::string& bytes, bool append)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0)
        return false;
    const bool written = fileio::writeAll(fd, bytes.data(), static_cast<std::int64_t>(bytes.size())).ok();
    return ::close(fd) == 0 && written;
}

} // namespace

std::string CreatedJobsRecord::path() const
{
    // Beside the queue folder, whose every file is a queued document's.
    UString folder;
    if (!m_queueFolder || !m_queueFolder(folder) || folder.isEmpty())
        return std::string();
    std::filesystem::path queue = std::filesystem::path(utf8Of(folder)).lexically_normal();
    if (!queue.has_filename())
        queue = queue.parent_path();
    return (queue.parent_path() / "created-jobs").string();
}

void CreatedJobsRecord::add(const CreatedJob& job)
{
    const std::string name = utf8Of(job.name);
    const std::string owner = utf8Of(job.owner);
    const std::string file = path();
    if (file.empty() || job.id <= 0 || name.empty() || !fitsALine(name) || !fitsALine(owner))
        return;
    if (writeOwnFile(file, lineOf(job), true))
        ++m_added;
}

std::vector<CreatedJob> CreatedJobsRecord::read() const
{
    std::vector<CreatedJob> jobs;
    const std::string file = path();
    if (file.empty())
        return jobs;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const std::size_t nameAt = line.find('\t');
        const std::size_t ownerAt = nameAt == std::string::npos ? nameAt : line.find('\t', nameAt + 1);
        if (ownerAt == std::string::npos || ownerAt == nameAt + 1)
            continue;
        std::int32_t id = 0;
        const auto [end, failure] = std::from_chars(line.data(), line.data() + nameAt, id);
        if (failure != std::errc() || end != line.data() + nameAt || id <= 0)
            continue;
        jobs.push_back(CreatedJob{id, ustringOfUtf8(line.substr(nameAt + 1, ownerAt - nameAt - 1).c_str()),
                                  ustringOfUtf8(line.substr(ownerAt + 1).c_str())});
    }
    return jobs;
}

bool CreatedJobsRecord::replace(std::size_t replaced, const std::vector<CreatedJob>& kept)
{
    const std::string file = path();
    if (file.empty())
        return false;
    const std::vector<CreatedJob> now = read();
    std::vector<CreatedJob> jobs = kept;
    if (replaced < now.size())
        jobs.insert(jobs.end(), now.begin() + static_cast<std::ptrdiff_t>(replaced), now.end());
    std::error_code error;
    // Nothing left to look after: the record goes.
    if (jobs.empty()) {
        std::filesystem::remove(file, error);
        m_added = 0;
        return !error;
    }
    const std::string written = file + ".new";
    std::string bytes;
    for (const CreatedJob& job : jobs)
        bytes += lineOf(job);
    if (!writeOwnFile(written, bytes, false))
        return false;
    std::filesystem::rename(written, file, error);
    if (error)
        return false;
    m_added = 0;
    return true;
}

} // namespace pelrano
