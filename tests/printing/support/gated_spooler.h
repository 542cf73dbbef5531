// A fake printing system behind a gate, and a stepping clock that holds its steps: for the tests of
// the guarded spooler's waits, give-ups and workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/text/app_exception.h"
#include "printing/support/fake_spooler.h"
#include "printing/support/stepping_wait.h"

namespace pelrano::test {

// The fake printing system behind a gate: while it is shut every call waits at it.
class GatedSpooler : public FakeSpooler {
public:
    void shut()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }

    bool listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error) override
    {
        pass();
        return FakeSpooler::listPrinters(out, error);
    }
    UString defaultPrinterName() override
    {
        pass();
        return FakeSpooler::defaultPrinterName();
    }
    bool describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error) override
    {
        pass();
        return FakeSpooler::describePrinter(name, out, error);
    }
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        // The printing system creates the job before the gate when asked to: the document is on
        // its way, only the answer waits.
        if (createdBeforeGate && job.created) {
            if (job.onCreating)
                job.onCreating();
            job.created->store(true);
            if (job.onCreated)
                job.onCreated(1);
            if (job.onOpened)
                job.onOpened();
        }
        pass();
        std::lock_guard lock(m_mutex);
        lastGivenUp = job.givenUp;
        if (failLate)
            throwAppException(AppException(kErrExternalPrint, "Finish document: refused"));
        return FakeSpooler::submitDocument(job);
    }
    UString jobOwner(const UString* printer, std::int32_t jobId) override
    {
        pass();
        return FakeSpooler::jobOwner(printer, jobId);
    }
    JobSearch findDocumentJob(const UString& name, const UString& owner, std::int32_t recordedJob) override
    {
        if (gateQuestions)
            pass();
        return FakeSpooler::findDocumentJob(name, owner, recordedJob);
    }

    // The threads the calls came on, in their order.
    std::vector<std::thread::id> callers()
    {
        std::lock_guard lock(m_mutex);
        return m_callers;
    }

    std::shared_ptr<const std::atomic<bool>> lastGivenUp;
    std::atomic<bool> createdBeforeGate{false};
    std::atomic<bool> failLate{false};
    // Questions of names wait at the gate too.
    std::atomic<bool> gateQuestions{false};

private:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_callers.push_back(std::this_thread::get_id());
        m_opened.wait(lock, [this] { return m_open; });
    }

    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = true;
    std::vector<std::thread::id> m_callers;
};

// A stepping clock that can hold each step until a state is reached (a call has come to the
// printing system), so that a loaded machine's slow worker is not given up on before it took the
// call.
class HoldingWait : public SteppingWait {
public:
    using SteppingWait::SteppingWait;
    void step() override
    {
        if (holdUntil)
            while (!holdUntil())
                std::this_thread::yield();
        SteppingWait::step();
    }
    std::function<bool()> holdUntil;
};

} // namespace pelrano::test
