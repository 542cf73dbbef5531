#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/text/app_exception.h"
#include "mail/reader/email_reader.h"
#include "net/protocol/protocol_job_manager.h"

namespace pelrano::test {

// A mail reader without a wire: each request is recorded as a text ("uid 20", "header-uid a7");
// the test plays the server by calling the reader's completions. Its features and protocol kind
// are set by the test.
class RecordingReader : public EMailReader {
public:
    explicit RecordingReader(EventLoop& loop) : EMailReader(loop, nullptr, nullptr) {}

    const char* protocolName() override { return "TEST"; }
    void processResponse(std::int32_t, const UString&, DataSource&, bool) override {}
    bool supportsFeature(std::uint8_t feature) override
    {
        return feature < 32 && (features & (1u << feature)) != 0;
    }
    std::uint8_t mailProtocolKind() override { return kind; }
    void logout() override { record("logout"); }

    void login(const char* userName, const char* password) override
    {
        setCredentials(userName, password);
        record(std::string("login ") + userName + " " + password);
    }
    void requestMessagesSince(std::int32_t days) override { record("since " + std::to_string(days)); }
    void requestMessageUIDsSince(std::int32_t days) override { record("uids-since " + std::to_string(days)); }
    void requestMessageUIDs() override { record("uids"); }
    void requestGetHeader(std::int32_t number) override { record("header " + std::to_string(number)); }
    void requestGetHeaderByUID(const UString& uid) override
    {
        record(std::string("header-uid ") + uid.text8());
    }
    void requestMessageCount() override { record("count"); }
    void requestGetMessage(std::int32_t number, std::uint8_t) override
    {
        record("get " + std::to_string(number));
    }
    void requestGetMessageByUID(const UString& uid, std::uint8_t) override
    {
        record(std::string("get-uid ") + uid.text8());
    }
    void requestGetMessageUID(std::int32_t number) override { record("uid " + std::to_string(number)); }
    void requestMessageStatus(std::int32_t number) override { record("status " + std::to_string(number)); }
    void requestMessageStatusByUID(const UString& uid) override
    {
        record(std::string("status-uid ") + uid.text8());
    }
    void requestDeleteMessage(std::int32_t number) override { record("delete " + std::to_string(number)); }
    void requestDeleteMessageByUID(const CStringList& uids) override
    {
        CharString joined;
        uids.join(joined, ",");
        record(std::string("delete-uids ") + joined.c_str());
    }
    void requestChangeFolder(const UString& folder, const UString& second) override
    {
        if (recordFolderChange) {
            record(std::string("folder ") + folder.text8());
            return;
        }
        EMailReader::requestChangeFolder(folder, second);
    }

    void record(const std::string& request) { requests.push_back(request); }
    // The features as bits (bit n: feature n).
    void setFeatures(std::initializer_list<int> numbers)
    {
        features = 0;
        for (int n : numbers)
            features |= 1u << n;
    }

    std::vector<std::string> requests;
    std::uint32_t features = 0;
    std::uint8_t kind = kProtocolIMAP;
    bool recordFolderChange = true;
};

// How a reader's chain ended: "finished" for a chain stopped while a job was current (an error),
// "done" once the chain is over.
class ChainEndListener : public ProtocolJobManagerListener {
public:
    void jobFinished(ProtocolJob&) override { heard("finished", "finished"); }
    void allJobsDone(ProtocolJobManager&) override { heard("done", "done"); }
    void showMessage(const UString& text, const AppException*) override { heard(text.text8(), "message"); }

    std::vector<std::string> events;
    // Runs after each call is recorded, with its kind: "finished", "done" or "message" (may be
    // empty; it may delete the reader in "done").
    std::function<void(const std::string&)> onCall;

private:
    void heard(std::string event, const char* kind)
    {
        events.push_back(std::move(event));
        if (onCall)
            onCall(kind);
    }
};

} // namespace pelrano::test
