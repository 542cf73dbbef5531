#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "printing/cups/spooler.h"

namespace pelrano {

// The printing system with its printer descriptions kept: describePrinter and findMedia ask the
// spooler it wraps once per printer (and sheet size) until the next queue pass
// (beginQueuePass), so the steps of one job (defaults, device context, trays, sheet) and the
// jobs of one pass cost one question each. What was kept for a printer is dropped as soon as the
// printing system reports a change: a call for that printer fails (a description refused, a job
// refused), or any call finds the system unreachable (unreachableCount moves). Failed answers
// are never kept. The other calls pass through.
//
// Borrows the wrapped spooler (it must outlive this one). Any thread; the kept answers are
// under a lock, the calls themselves are not.
class CachingSpooler : public Spooler {
public:
    explicit CachingSpooler(Spooler& system) : m_system(system) {}

    bool listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error) override;
    UString defaultPrinterName() override;
    bool describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error) override;
    bool findMedia(const UString& printer, double widthMm, double lengthMm, PrinterMedia& out) override;
    // A refused job drops what was kept for its printer before the failure goes on.
    std::int32_t submitDocument(const SpoolJob& job) override;
    UString jobOwner(const UString* printer, std::int32_t jobId) override;
    std::uint64_t unreachableCount() const override;
    std::uint64_t notRunningCount() const override { return m_system.notRunningCount(); }
    bool answers() override { return m_system.answers(); }
    // Drops every kept answer.
    void beginQueuePass() override;
    // Kept here: the jobs sent from now on that name no document name of their own carry it.
    void setDocumentName(const UString& name) override;
    // Kept here: each job passes it first.
    void setSendGate(std::function<void()> gate) override;
    // Kept here: each job calls it with its id once created.
    void setJobCreatedNotice(std::function<void(std::int32_t)> notice) override;
    JobSearch findDocumentJob(const UString& documentName, const UString& owner,
                              std::int32_t recordedJob) override
    {
        return m_system.findDocumentJob(documentName, owner, recordedJob);
    }
    void forgetHandOver(const UString& documentName) override { m_system.forgetHandOver(documentName); }
    bool keepsPlaceFor(const UString& documentName) override { return m_system.keepsPlaceFor(documentName); }
    bool keepsPlaces() override { return m_system.keepsPlaces(); }
    bool cancelUnclaimedJobs(std::vector<CreatedJob>& created,
                             const std::vector<std::string>& claimed) override
    {
        return m_system.cancelUnclaimedJobs(created, claimed);
    }
    bool handOverGivenUpAfterCreation(const UString& documentName) override
    {
        return m_system.handOverGivenUpAfterCreation(documentName);
    }
    HandOverEnd handOverEnd(const UString& documentName) override
    {
        return m_system.handOverEnd(documentName);
    }
    void setHandOverEndNotice(std::function<void()> notice) override
    {
        m_system.setHandOverEndNotice(std::move(notice));
    }

private:
    using MediaKey = std::tuple<std::u16string, double, double>;

    // Drops everything when the system was found unreachable since the answers were kept.
    void dropIfUnreachable();
    void dropPrinter(const UString& name);

    Spooler& m_system;
    std::mutex m_mutex;
    std::map<std::u16string, PrinterDescription> m_descriptions;
    std::map<MediaKey, PrinterMedia> m_media;
    std::uint64_t m_unreachableSeen = 0;
    UString m_documentName;
    std::function<void()> m_sendGate;
    std::function<void(std::int32_t)> m_createdNotice;
};

} // namespace pelrano
