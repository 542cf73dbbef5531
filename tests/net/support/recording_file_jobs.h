#pragma once

#include <string>
#include <vector>

#include "net/protocol/file_system_jobs.h"

namespace pelrano::test {

// Lists a folder into `out`: "file <name>" for each file, then "folder <name>" for each folder.
class RecordingListJob : public DirectoryListingJob {
public:
    RecordingListJob(const UString& path, std::vector<std::string>& out)
        : DirectoryListingJob(path), m_out(out)
    {
    }
    void gotDirectoryListing(FileDetailsList& files, StringList& folders) override;

private:
    std::vector<std::string>& m_out;
};

// Fetches a file into `out`, as the protocol handed it over.
class RecordingFetchJob : public GetFileJob {
public:
    RecordingFetchJob(const UString& path, std::string& out) : GetFileJob(path, nullptr), m_out(out) {}
    void gotFile(DataSource& data) override;

private:
    std::string& m_out;
};

} // namespace pelrano::test
