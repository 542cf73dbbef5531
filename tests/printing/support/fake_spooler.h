#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "printing/cups/spooler.h"

namespace pelrano::test {

// A printing system in memory: printers in the order given, each with its description; jobs
// are kept instead of printed.
class FakeSpooler : public Spooler {
public:
    struct Entry {
        SpoolerPrinter printer;
        PrinterDescription description;
    };

    std::vector<Entry> printers;
    UString defaultPrinter;
    std::int32_t listError = 0; // non-zero: the system cannot be reached
    std::vector<SpoolJob> jobs;
    // Called with each job as it is handed over, before it is recorded.
    std::function<void(const SpoolJob&)> onSubmit;
    // The name set for the documents of the following jobs, which they carry when recorded.
    UString documentName;
    // What each job passes before it is handed over (setSendGate).
    std::function<void()> sendGate;
    // What the queue step had the spooler call at the end of each hand-over that went on.
    std::function<void()> endNotice;
    // The answer about the job of a document: unknown unless set (a system that does not tell);
    // empty: whether a recorded job carries its name.
    std::optional<JobSearch> jobSearchAnswer = JobSearch::unknown;
    std::vector<UString> searchedNames;
    // Called as each search begins.
    std::function<void()> onSearch;
    // The job id each search named as recorded with the document's start.
    std::vector<std::int32_t> searchedJobs;
    // What the queue step had the spooler call with each job's id once created.
    std::function<void(std::int32_t)> createdNotice;
    // What handOverEnd answers by name; done for any other.
    std::map<std::string, HandOverEnd> handOverEnds;
    // Calls that found the system unreachable, and of those the ones that found no system to
    // connect to; a test raises them to make a print fail so.
    std::uint64_t unreachable = 0;
    std::uint64_t notRunning = 0;
    // What answers() tells: whether the system takes a connection now.
    bool answering = true;
    // What handOverGivenUpAfterCreation answers for every name.
    bool givenUpAfterCreation = false;
    // Queue passes begun (beginQueuePass).
    int passes = 0;
    // Called as a queue pass begins; a test raises from it to make a whole pass fail.
    std::function<void()> onQueuePass;
    // The names whose places a line keeps for their next tries (keepsPlaceFor).
    std::set<std::string> keptPlaces;
    // What cancelUnclaimedJobs does with the jobs and the claimed names; unset: nothing (true).
    std::function<bool(std::vector<CreatedJob>&, const std::vector<std::string>&)> onUnclaimed;

    Entry& add(const char* name, const char* port = "ipp://localhost/printers/x")
    {
        Entry e;
        e.printer.name = name;
        e.printer.portName = port;
        e.description.portName = port;
        e.description.duplex = 0;
        e.description.hasDefaults = true;
        e.description.media = {QStringLiteral("iso_a4_210x297mm"), 210, 297, 3.4, 1.02, 3.4, 11.68};
        e.description.resolution = 600;
        printers.push_back(e);
        return printers.back();
    }

    bool listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error) override
    {
        out.clear();
        if (listError == 0) {
            for (const Entry& e : printers)
                out.push_back(e.printer);
        }
        error = out.empty() ? (listError != 0 ? listError : 1030) : 0;
        return !out.empty();
    }
    UString defaultPrinterName() override { return defaultPrinter; }
    bool describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error) override
    {
        for (const Entry& e : printers) {
            if (e.printer.name.text() == name.text()) {
                out = e.description;
                return true;
            }
        }
        error = 1030;
        return false;
    }
    bool findMedia(const UString&, double widthMm, double lengthMm, PrinterMedia& out) override
    {
        out = PrinterMedia{QStringLiteral("custom"), widthMm, lengthMm, 0, 0, 0, 0};
        return true;
    }
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        if (sendGate)
            sendGate();
        if (job.finishDocument)
            job.finishDocument();
        if (onSubmit)
            onSubmit(job);
        jobs.push_back(job);
        if (jobs.back().documentName.isEmpty())
            jobs.back().documentName = documentName;
        const auto id = static_cast<std::int32_t>(jobs.size());
        if (createdNotice)
            createdNotice(id);
        return id;
    }
    UString jobOwner(const UString*, std::int32_t jobId) override
    {
        if (jobId < 1 || jobId > static_cast<std::int32_t>(jobs.size()))
            throwAppException(AppException(126, "Error opening job info2 for user info"));
        return jobs[static_cast<std::size_t>(jobId - 1)].owner;
    }
    std::uint64_t unreachableCount() const override { return unreachable; }
    std::uint64_t notRunningCount() const override { return notRunning; }
    bool answers() override { return answering; }
    void beginQueuePass() override
    {
        ++passes;
        if (onQueuePass)
            onQueuePass();
    }
    void setDocumentName(const UString& name) override { documentName = name; }
    void setSendGate(std::function<void()> gate) override { sendGate = std::move(gate); }
    void setJobCreatedNotice(std::function<void(std::int32_t)> notice) override
    {
        createdNotice = std::move(notice);
    }
    void setHandOverEndNotice(std::function<void()> notice) override { endNotice = std::move(notice); }
    bool handOverGivenUpAfterCreation(const UString&) override { return givenUpAfterCreation; }
    bool keepsPlaceFor(const UString& name) override { return keptPlaces.count(name.text8()) != 0; }
    bool keepsPlaces() override { return !keptPlaces.empty(); }
    bool cancelUnclaimedJobs(std::vector<CreatedJob>& created,
                             const std::vector<std::string>& claimed) override
    {
        return onUnclaimed ? onUnclaimed(created, claimed) : true;
    }
    HandOverEnd handOverEnd(const UString& name) override
    {
        const auto end = handOverEnds.find(name.text8());
        return end != handOverEnds.end() ? end->second : HandOverEnd{};
    }
    JobSearch findDocumentJob(const UString& name, const UString&, std::int32_t recordedJob) override
    {
        if (onSearch)
            onSearch();
        searchedNames.push_back(name);
        searchedJobs.push_back(recordedJob);
        if (jobSearchAnswer)
            return *jobSearchAnswer;
        for (const SpoolJob& job : jobs)
            if (job.documentName == name)
                return JobSearch::found;
        return JobSearch::none;
    }
};

} // namespace pelrano::test
