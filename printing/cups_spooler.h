#pragma once

#include "printing/spooler.h"

namespace pelrano {

// The printing system through libcups: the server named by CUPS_SERVER (or the client
// configuration), its destinations and the IPP attributes each one reports. Each call opens
// what it needs and frees it before returning; no state is kept, so any thread may use it.
class CupsSpooler : public Spooler {
public:
    bool listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error) override;
    UString defaultPrinterName() override;
    bool describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error) override;
    bool findMedia(const UString& printer, double widthMm, double lengthMm, PrinterMedia& out) override;
    std::int32_t submitDocument(const SpoolJob& job) override;
    UString jobOwner(const UString* printer, std::int32_t jobId) override;
};

} // namespace pelrano
