#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/bytes/data_source.h"
#include "core/text/ustring.h"
#include "mail/relay/relay_cloud_scan_entries.h"
#include "net/protocol/file_system_jobs.h"

namespace pelrano {

class DataFileSource;
class DataSource;
class EnvelopeCore;
class ProxyInvite;
class ProxyPrintServerManager;
struct RequestServices;

// One check of the cloud relay folder "Pelrano" (the relay service, or a WebDAV folder): lists
// it and walks the entries once, in listing order, in time linear in the entries. Of the listing
// only the relay files for this server are kept, by name (RelayCloudScanEntries), taken as the
// protocol reads the listing (keepListedFile) where it reads it line by line, else from the
// completed listing; the walk moves a position over them.
//
// - A job file for this server (relay number relaySenderNumber) is fetched, handled and then
//   deleted, however its handling went.
// - An info file of this server stays while the relay manager keeps its invitation
//   (noteInviteMessage) and is counted; otherwise it is deleted.
// - Every other entry stays.
// At the end the manager hears how many info files were kept (checkFinished), then the job
// completes.
//
// A job file, as the protocol hands it over (the relay service's cipher already removed), is
// gzip data whose inflated bytes are: L (big-endian int32), L bytes of relay payload holding the
// print request envelopes, N (int32), then N times a length K (int32) and K bytes of document
// data. A file is all or nothing: every length is checked against the inflated data, every
// envelope parsed, found to be a print request for a printer the invitations offer, and the
// invitation of the file's name found, before the first request runs; at most the server limit
// "cloud-requests-per-file" of requests. A failure is logged with the stage it happened in ("gnz" inflate
// and L, "dec" payload, "proc" N, "pars" an envelope, "cont" a K, "inv" the invitation, "penv"
// a request, "compl" the batch); after the first request ran, a failure leaves the batch
// uncompleted, so nothing of the file prints.
//
// The inflated data is bounded by the server limit "cloud-inflated-bytes" (a gzip bomb stops
// there, marked "gnz"). Both bounds are read from the manager's settings as each file is handled.
//
// Main thread; the protocol's completions drive it. The manager and the request services must
// outlive the job.
class ProxyCloudScanDirJob : public DirectoryListingJob {
public:
    ProxyCloudScanDirJob(ProxyPrintServerManager& manager, RequestServices& requests);
    ~ProxyCloudScanDirJob() override;

    void start(ProtocolJobManager& manager) override;
    void complete() override;
    bool keepListedFile(std::u16string_view name, std::int64_t size, double modificationTime) override;
    void completedDirectoryListing(FileDetailsList& files, StringList& folders) override;
    void gotDirectoryListing(FileDetailsList& files, StringList& folders) override;
    void completedGetFile(DataSource& data) override;
    void completedDeleteFile() override;

    std::int32_t foundInviteFiles() const { return m_foundInviteFiles; }

private:
    void nextFile();
    bool checkInviteFile(const UString& path, const UString& inviteIdText);
    void processJob(const UString& path, const UString& inviteIdText);
    void performDeleteFile(const UString& path);
    // Reads the file's requests (all checks) and runs them; raises at the first failure.
    void handleJobFile(DataSource& data, const char*& mark);
    void log(const UString& text);

    ProxyPrintServerManager& m_manager;
    RequestServices& m_requests;
    std::int32_t m_foundInviteFiles = 0;
    UString m_inviteIdText;
    // The relay files of the listing, the next one to look at, and the listed files walked past.
    RelayCloudScanEntries m_entries;
    std::size_t m_nextEntry = 0;
    std::size_t m_walked = 0;
    UString m_currentPath;
};

} // namespace pelrano
