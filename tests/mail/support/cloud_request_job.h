/*
 * Runs a caller's function on the protocol when the job starts and turns each outcome into a line
 * of text in the caller's vector. Completions pass through done(), which records the text and then
 * completes the job, while a failure is only recorded. A test can then compare the vector with the
 * expected lines, in order.
 */
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/string_list.h"
#include "net/http/http_text.h"
#include "net/protocol/file_system_jobs.h"
#include "net/protocol/file_system_protocol.h"

namespace pelrano::test {

// Asks for one request and records each completion and failure as text.
class OneCloudRequestJob : public FileSystemJob {
public:
    // `out` is kept by reference, so the vector must outlive the job.
    OneCloudRequestJob(std::function<void(FileSystemProtocol&)> ask, std::vector<std::string>& out)
        : m_ask(std::move(ask)), m_out(out)
    {
    }
    void start(ProtocolJobManager& manager) override
    {
        FileSystemJob::start(manager);
        m_ask(*protocol());
    }
    void completedDirectoryListing(FileDetailsList& files, StringList& folders) override
    {
        // One file a.pdf of 12 bytes and a folder docs give "list a.pdf|12 /docs"; an empty
        // listing gives just "list".
        std::string text = "list";
        for (std::int32_t i = 0; i < files.count(); ++i)
            text += " " + utf8Of(files.get(i)->name) + "|" + std::to_string(files.get(i)->size);
        for (std::int32_t i = 0; i < folders.count(); ++i)
            text += " /" + utf8Of(*folders.get(i));
        done(text);
    }
    // With `keep` set, each file is recorded as offered ("offered <name>|<size>") and kept when
    // `keep` answers true.
    bool keepListedFile(std::u16string_view name, std::int64_t size, double /*modificationTime*/) override
    {
        // Without a filter the file is kept and no "offered" line appears, so the output holds
        // only the final listing.
        if (!keep)
            return true;
        m_out.push_back("offered " + utf8Of(UString(std::u16string(name))) + "|" + std::to_string(size));
        return keep(name);
    }
    void completedGetFile(DataSource& data) override { done("file " + bytesOf(data, 0, data.length())); }
    void completedSendFile(FileDetails& details) override { done("sent " + utf8Of(details.name)); }
    void completedCreateDirectory() override { done("created"); }
    void completedDeleteDirectory() override { done("deleted folder"); }
    void completedDeleteFile() override { done("deleted file"); }
    bool handleFailure(const UString& text, const UString& /*detail*/) override
    {
        // Unlike done(), this does not call complete(); the false result goes back to the caller.
        m_out.push_back("failed " + utf8Of(text));
        return false;
    }

    std::function<bool(std::u16string_view name)> keep;

private:
    void done(const std::string& text)
    {
        // Recorded before complete(), so whatever that call sets off already finds the entry.
        m_out.push_back(text);
        complete();
    }

    std::function<void(FileSystemProtocol&)> m_ask;
    std::vector<std::string>& m_out;
};

} // namespace pelrano::test
