#include "net/support/test_talker.h"

#include "core/bytes/data_source.h"
#include "core/text/app_exception.h"

namespace pelrano::test {

void TestTalker::processResponse(std::int32_t step, const UString& status, DataSource& response, bool failed)
{
    ProcessedResponse record{step, status.text8(), UString(response, 0, -1).text8(), failed};
    processed.push_back(record);
    if (onResponse)
        onResponse(*this, record);
}

void TestTalker::handleInvalidResponse(const UString& status, DataSource& response, const UString& context,
                                       const char* messageKey, bool fatal)
{
    invalid.push_back({status.text8(), messageKey != nullptr ? messageKey : "", fatal});
    ClientProtocolTalker::handleInvalidResponse(status, response, context, messageKey, fatal);
}

std::string jobName(ProtocolJob& job)
{
    if (auto* named = dynamic_cast<NamedJob*>(&job))
        return named->name();
    if (dynamic_cast<LogoutJob*>(&job) != nullptr)
        return "logout";
    if (dynamic_cast<NothingJob*>(&job) != nullptr)
        return "nothing";
    return "job";
}

void RecordingJobListener::allJobsDone(ProtocolJobManager& manager)
{
    told("allJobsDone");
    if (onAllDone)
        onAllDone(manager);
}

void RecordingJobListener::jobCompleted(ProtocolJob& job)
{
    told("completed:" + jobName(job));
}

void RecordingJobListener::jobFinished(ProtocolJob& job)
{
    told("finished:" + jobName(job));
}

void RecordingJobListener::showStatus(const UString& text)
{
    told("status:" + std::string(text.text8()));
}

void RecordingJobListener::showMessage(const UString& text, const AppException* error)
{
    told(std::string("message:") + text.text8() + (error != nullptr ? "+error" : ""));
}

void RecordingJobListener::errorOccurred(const UString& text, const AppException&)
{
    told("error:" + std::string(text.text8()));
}

void RecordingJobListener::readProgress(std::int64_t, std::int64_t expected)
{
    expectedSizes.push_back(expected);
}

void RecordingJobListener::told(std::string event)
{
    events.push_back(event);
    if (onEvent)
        onEvent(event);
}

void NamedJob::start(ProtocolJobManager& manager)
{
    ProtocolJob::start(manager);
    if (m_completeAtStart)
        complete();
}

bool NamedJob::handleFailure(const UString& text, const UString&)
{
    if (failures != nullptr)
        failures->push_back(m_name + ":" + text.text8());
    return dealsWithFailures;
}

} // namespace pelrano::test
