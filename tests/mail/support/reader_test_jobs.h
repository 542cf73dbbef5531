#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/lists/c_key_value_list.h"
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

// Runs `request` at its start and keeps each answer of the reader as a text: "folders a:1 b:5",
// "uids 3 4", "flags 12:5:$Job", "pairs 1=<a> 2=", "uploaded 42", "copied", "moved", "changed",
// "created", "renamed", "deleted", "idle started", "idle 4,5/7" (exists/expunged), "idle stopped".
// An answer completes the job unless `onAnswer` is set: it is then told each answer and decides.
class AnswerJob : public EmailReaderJob {
public:
    AnswerJob(std::vector<std::string>& seen, std::function<void(AnswerJob&)> request)
        : m_seen(seen), m_request(std::move(request))
    {
    }
    void start(ProtocolJobManager& manager) override
    {
        EmailReaderJob::start(manager);
        m_request(*this);
    }

    void completedFolderList(List<EmailFolderInfo>& folders) override
    {
        std::string text = "folders";
        for (std::int32_t i = 0; i < folders.count(); ++i)
            text +=
                " " + std::string(folders.get(i)->name.text8()) + ":" + std::to_string(folders.get(i)->flags);
        answer(text);
    }
    void completedSearchUIDs(CharString& uids) override { answer("uids " + std::string(uids.c_str())); }
    void completedGetUnreadEmailUIDs(CharString& uids) override
    {
        answer("unread " + std::string(uids.c_str()));
    }
    void completedGetMessageFlags(List<EMailReaderMessageStatus>* statuses) override
    {
        std::string text = "flags";
        for (std::int32_t i = 0; i < statuses->count(); ++i) {
            const EMailReaderMessageStatus& one = *statuses->get(i);
            CharString keywords;
            one.keywords.join(keywords, ",");
            text += " " + std::string(one.uid.c_str()) + ":" + std::to_string(one.flagBits) + ":" +
                    keywords.c_str();
        }
        answer(text);
    }
    void completedGetAllUIDsAndMessageIds(CKeyValueList& pairs) override
    {
        std::string text = "pairs";
        for (std::int32_t i = 0; i < pairs.count(); ++i)
            text += " " + std::string(pairs.get(i)->key.c_str()) + "=" + pairs.get(i)->value.c_str();
        answer(text);
    }
    void completedUploadMessage(CharString& uid) override { answer("uploaded " + std::string(uid.c_str())); }
    void completedCopyMessageUIDsToFolder() override { answer("copied"); }
    void completedMoveMessageUIDsToFolder() override { answer("moved"); }
    void completedChangeFlagsByUID() override { answer("changed"); }
    void completedSetUnreadEmailUIDs() override { answer("marked"); }
    void completedCreateFolder() override { answer("created"); }
    void completedRenameFolder() override { answer("renamed"); }
    void completedDeleteFolder() override { answer("deleted"); }
    void loggedIn() override { answer("selected"); }
    void idleStarted() override { answer("idle started"); }
    void idleStopped() override { answer("idle stopped"); }
    void idleNotification(CStringList& exists, CStringList& expunged) override
    {
        CharString one;
        CharString two;
        exists.join(one, ",");
        expunged.join(two, ",");
        answer("idle " + std::string(one.c_str()) + "/" + two.c_str());
    }

    std::function<void(AnswerJob&, const std::string&)> onAnswer;

private:
    void answer(const std::string& text)
    {
        m_seen.push_back(text);
        if (onAnswer)
            onAnswer(*this, text);
        else
            complete();
    }

    std::vector<std::string>& m_seen;
    std::function<void(AnswerJob&)> m_request;
};

} // namespace pelrano::test
