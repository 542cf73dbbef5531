#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/system/file_details.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"
#include "net/accounts/file_system_accessor.h"
#include "net/http/http_text.h"
#include "net/protocol/file_system_jobs.h"
#include "net/protocol/file_system_protocol.h"
#include "platform/event_loop.h"

namespace pelrano::test {

// A relay folder in memory: every request is answered on the next loop step and, unless
// recordOps is off, written down ("list <path>", "get <path>", "delete <path>", "send <path>").
// The listing gives the files in the order of their paths; with offersListedFiles each file is
// first offered to the current job (keepListedFile), as a protocol that reads its listing line by
// line does, and only those it keeps are listed.
class InMemoryFolderProtocol : public FileSystemProtocol {
public:
    explicit InMemoryFolderProtocol(EventLoop& loop)
        : FileSystemProtocol(loop, nullptr, nullptr, false), m_loop(loop)
    {
    }
    const char* protocolName() override { return "folder"; }
    void processResponse(std::int32_t, const UString&, DataSource&, bool) override {}
    void resumeJob() override { continueCurrentJob(); }
    void requestLogin(const char*, const char*) override { loggedIn(false); }
    void requestDirectoryListing(const UString& path) override
    {
        record("list " + utf8Of(path));
        later([this] {
            FileDetailsList list;
            for (const auto& [name, bytes] : files) {
                const UString path(name.c_str());
                const auto size = static_cast<std::int64_t>(bytes.size());
                if (offersListedFiles &&
                    !getCurrentFileSystemJob().keepListedFile(std::u16string_view(path.text()), size, 0.0))
                    continue;
                list.appendOwned(std::make_unique<FileDetails>(path, size, 0.0));
            }
            StringList folders;
            completedDirectoryListing(list, folders);
        });
    }
    void requestGetFile(const UString& path, DataSource*) override
    {
        record("get " + utf8Of(path));
        later([this, path] {
            DataBuffer data;
            const std::string& bytes = files[utf8Of(path)];
            data.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
            completedGetFile(data);
        });
    }
    void requestSendFile(const UString& path, DataCollection& data, std::int64_t) override
    {
        record("send " + utf8Of(path));
        files[utf8Of(path)] = bytesOf(data, 0, data.length());
        later([this, path] {
            FileDetails stored;
            stored.name = path;
            completedSendFile(stored);
        });
    }
    void requestCreateDirectory(const UString&) override { notImplemented("requestCreateDirectory"); }
    void requestDeleteDirectory(const UString&) override { notImplemented("requestDeleteDirectory"); }
    void requestDeleteFile(const UString& path) override
    {
        record("delete " + utf8Of(path));
        files.erase(utf8Of(path));
        later([this] { completedDeleteFile(); });
    }
    void requestRenameDirectory(const UString&, const UString&) override { notImplemented("rename"); }
    void requestRenameFile(const UString&, const UString&) override { notImplemented("rename"); }

    std::map<std::string, std::string> files;
    std::vector<std::string> ops;
    bool recordOps = true;
    bool offersListedFiles = false;

private:
    void record(std::string op)
    {
        if (recordOps)
            ops.push_back(std::move(op));
    }
    void later(std::function<void()> completion) { m_loop.post(std::move(completion)); }
    EventLoop& m_loop;
};

// The relay manager's cloud accessor: its chains run on the in-memory folder.
class InMemoryFolderAccessor : public FileSystemAccessor {
public:
    InMemoryFolderAccessor(EventLoop& loop, NetworkServer& server, InMemoryFolderProtocol& folder)
        : FileSystemAccessor(loop, server, nullptr), m_folder(folder)
    {
    }
    bool runJob(std::unique_ptr<ProtocolJob> job) override
    {
        m_folder.setCurrentJob(std::move(job));
        return true;
    }

private:
    InMemoryFolderProtocol& m_folder;
};

} // namespace pelrano::test
