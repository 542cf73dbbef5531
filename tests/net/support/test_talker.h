#pragma once

#include <functional>
#include <string>
#include <vector>

#include "net/protocol/client_protocol_talker.h"
#include "net/protocol/protocol_job_manager.h"

namespace pelrano::test {

// One processResponse call as a talker saw it.
struct ProcessedResponse {
    std::int32_t step;
    std::string status;
    std::string response;
    bool failed;
};

// One handleInvalidResponse call.
struct InvalidResponse {
    std::string status;
    std::string key; // empty for a null key
    bool fatal;
};

// A client talker whose protocol is scripted by the test: every processed response is recorded
// and then handed to `onResponse` (which may send, arm, fail or delete the talker).
class TestTalker : public ClientProtocolTalker {
public:
    TestTalker(EventLoop& loop, Logger* listener, const ErrorTableEntry* errorTable = nullptr)
        : ClientProtocolTalker(loop, listener, errorTable, true)
    {
    }
    void processResponse(std::int32_t step, const UString& status, DataSource& response,
                         bool failed) override;
    const char* protocolName() override { return "TEST"; }
    void handleInvalidResponse(const UString& status, DataSource& response, const UString& context,
                               const char* messageKey, bool fatal) override;
    void reportNetworkStat(ProtocolTalkerNetworkStat& stat) override { reports.push_back(stat.step); }

    std::vector<ProcessedResponse> processed;
    std::vector<InvalidResponse> invalid;
    std::vector<std::int32_t> reports;
    std::function<void(TestTalker&, const ProcessedResponse&)> onResponse;
};

// Everything a job manager told its listener, as "event" or "event:detail" texts in order.
class RecordingJobListener : public ProtocolJobManagerListener {
public:
    void allJobsDone(ProtocolJobManager& manager) override;
    void jobCompleted(ProtocolJob& job) override;
    void jobFinished(ProtocolJob& job) override;
    void showStatus(const UString& text) override;
    void showMessage(const UString& text, const AppException* error) override;
    void connected() override { told("connected"); }
    void errorOccurred(const UString& text, const AppException& error) override;
    void aborted() override { told("aborted"); }
    void readProgress(std::int64_t received, std::int64_t expected) override;

    std::vector<std::string> events;
    std::vector<std::int64_t> expectedSizes;
    // Called in allJobsDone (a listener may delete the manager there).
    std::function<void(ProtocolJobManager&)> onAllDone;
    // Called with each event as it is recorded (a listener may delete the manager in any of them).
    std::function<void(const std::string&)> onEvent;

private:
    void told(std::string event);
};

// A job named for the listener's records; completes in start when asked to.
class NamedJob : public ProtocolJob {
public:
    NamedJob(std::string name, bool completeAtStart)
        : m_name(std::move(name)), m_completeAtStart(completeAtStart)
    {
    }
    void start(ProtocolJobManager& manager) override;
    bool handleFailure(const UString& text, const UString& detail) override;
    const std::string& name() const { return m_name; }

    bool dealsWithFailures = false;
    std::vector<std::string>* failures = nullptr;

private:
    std::string m_name;
    bool m_completeAtStart;
};

// The name of a job for records: a NamedJob's name, "logout", "nothing" or "job".
std::string jobName(ProtocolJob& job);

} // namespace pelrano::test
