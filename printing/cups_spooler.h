#pragma once

#include <atomic>

#include "printing/spooler.h"

namespace pelrano {

// The printing system through libcups: the server named by CUPS_SERVER (or the client
// configuration), its destinations and the IPP attributes each one reports. Each call opens
// what it needs and frees it before returning; only the count of unreachable failures is kept
// (atomic), so any thread may use it.
class CupsSpooler : public Spooler {
public:
    bool listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error) override;
    UString defaultPrinterName() override;
    bool describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error) override;
    bool findMedia(const UString& printer, double widthMm, double lengthMm, PrinterMedia& out) override;
    std::int32_t submitDocument(const SpoolJob& job) override;
    UString jobOwner(const UString* printer, std::int32_t jobId) override;
    std::uint64_t unreachableCount() const override { return m_unreachable.load(); }

    // Whether an IPP status says the system or the printer cannot be reached for now.
    static bool isUnreachableStatus(int status);

private:
    // Counts the failure when the last libcups status is one of isUnreachableStatus, or when
    // the server cannot be connected to.
    void noteFailure();
    [[noreturn]] void raiseSpoolError(const char* step);

    std::atomic<std::uint64_t> m_unreachable{0};
};

} // namespace pelrano
