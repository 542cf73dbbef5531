#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "mail/reader/email_reader.h"
#include "mail/reader/email_walk_jobs.h"

namespace pelrano::test {

// Reader jobs that keep what a reader answered, for the reader tests and the end-to-end tests.

// The login job of the user, then the job (none: nothing), then a LogoutJob: a reader's whole run.
inline std::unique_ptr<ProtocolJob> loginChain(const char* userName, const char* password,
                                               std::unique_ptr<ProtocolJob> job)
{
    auto login = std::make_unique<EmailReaderLoginJob>(userName, password);
    auto logout = std::make_unique<LogoutJob>();
    if (job) {
        job->setNext(std::move(logout));
        login->setNext(std::move(job));
    } else {
        login->setNext(std::move(logout));
    }
    return login;
}

// Walks the folder and keeps "uid:header bytes" of each header; onHeader, when set, is told each
// one (it may put a job after this one).
class HeaderList : public EmailFetchAllHeadersJob {
public:
    explicit HeaderList(std::vector<std::string>& seen)
        : EmailFetchAllHeadersJob(nullptr, UString()), m_seen(seen)
    {
    }
    std::int32_t headerFetched(std::int32_t, const CharString& uid, DataBuffer& header, std::int32_t) override
    {
        const std::string bytes(reinterpret_cast<const char*>(header.data()),
                                static_cast<std::size_t>(header.length()));
        m_seen.push_back(std::string(uid.c_str()) + ":" + bytes);
        if (onHeader)
            onHeader(*this, uid.c_str(), bytes);
        return 1;
    }

    std::function<void(HeaderList&, const std::string&, const std::string&)> onHeader;

private:
    std::vector<std::string>& m_seen;
};

// Fetches one message by UID and keeps it.
class MessageJob : public EmailReaderJob {
public:
    MessageJob(const char* uid, std::uint8_t mode, std::string& data, int& kind)
        : m_uid(uid), m_mode(mode), m_data(data), m_kind(kind)
    {
    }
    void start(ProtocolJobManager& manager) override
    {
        EmailReaderJob::start(manager);
        reader()->requestGetMessageByUID(UString(m_uid.c_str()), m_mode);
    }
    void completedGetMessage(DataBuffer& mail, std::uint8_t kind) override
    {
        m_data.assign(reinterpret_cast<const char*>(mail.data()), static_cast<std::size_t>(mail.length()));
        m_kind = kind;
        complete();
    }

private:
    std::string m_uid;
    std::uint8_t m_mode;
    std::string& m_data;
    int& m_kind;
};

// Asks for summaries; keeps "uid:flags:attachment" of each.
class SummariesJob : public EmailReaderJob {
public:
    SummariesJob(std::vector<std::string>& seen, std::string uids) : m_seen(seen), m_uids(std::move(uids)) {}
    void start(ProtocolJobManager& manager) override
    {
        EmailReaderJob::start(manager);
        CStringList uids;
        uids.appendSplit(m_uids.c_str(), ' ', nullptr);
        reader()->requestGetMessageSummariesByUIDs(&uids);
    }
    void completedGetMessageSummaries(List<EMailReaderMessageSummary>* summaries) override
    {
        for (std::int32_t i = 0; i < summaries->count(); ++i) {
            EMailReaderMessageSummary* one = summaries->get(i);
            m_seen.push_back(std::string(one->uid.c_str()) + ":" + std::to_string(one->flagBits) + ":" +
                             std::to_string(one->hasAttachments) + ":" +
                             std::to_string(one->header.length()));
        }
        complete();
    }

private:
    std::vector<std::string>& m_seen;
    std::string m_uids;
};

inline std::string readerBytesOf(DataBuffer& data)
{
    return std::string(reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(data.length()));
}

// Runs reader requests one after another; each answer is kept as a text ("message 3:<bytes>",
// "uid 1:<uid>", "count 7", "deleted"...) and starts the next request.
class RequestSequence : public EmailReaderJob {
public:
    using Request = std::function<void(EMailReader&)>;
    RequestSequence(std::vector<std::string>& seen, std::vector<Request> requests)
        : m_seen(seen), m_requests(std::move(requests))
    {
    }
    void start(ProtocolJobManager& manager) override
    {
        EmailReaderJob::start(manager);
        next();
    }
    void completedGetMessage(DataBuffer& mail, std::uint8_t kind) override
    {
        answer("message " + std::to_string(kind) + ":" + readerBytesOf(mail));
    }
    void completedGetHeader(DataBuffer& header, std::int32_t found) override
    {
        answer("header " + std::to_string(found) + ":" + readerBytesOf(header));
    }
    void completedGetMessageUID(const char* uid, std::int32_t found) override
    {
        answer("uid " + std::to_string(found) + ":" + uid);
    }
    void completedMessageCount(std::int32_t count) override { answer("count " + std::to_string(count)); }
    void completedMessageStatus(std::int32_t found, std::int32_t hasAttachments, std::uint8_t flags,
                                CStringList*) override
    {
        answer("status " + std::to_string(found) + " " + std::to_string(hasAttachments) + " " +
               std::to_string(flags));
    }
    void completedDeleteMessage() override { answer("deleted"); }
    void completedMessageUIDs(CharString& uids) override { answer("uids:" + std::string(uids.c_str())); }

private:
    void answer(const std::string& text)
    {
        m_seen.push_back(text);
        next();
    }
    void next()
    {
        if (m_index == m_requests.size()) {
            complete();
            return;
        }
        // A copy: a request answered at once may end the job, and the list with it.
        const Request request = m_requests[m_index++];
        request(*reader());
    }

    std::vector<std::string>& m_seen;
    std::vector<Request> m_requests;
    std::size_t m_index = 0;
};

} // namespace pelrano::test
