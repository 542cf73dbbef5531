#pragma once

#include "framework/printing/print_system.h"

namespace pelrano {

class Spooler;
class Preferences;

// The print system of the documents' printers over the printing layer: the dialogs and
// printer device contexts of print_dialogs.h on the spooler, the settings' temporary files,
// the preview opened with the desktop's handler (never in service mode), the spooler's job
// owners and the fax library binding.
//
// Borrows all three; they must outlive it. Thread: the thread that prints.
class SpoolerPrintSystem : public PrintSystem {
public:
    SpoolerPrintSystem(Spooler& spooler, Logger& logger, Preferences& preferences)
        : m_spooler(spooler), m_logger(logger), m_preferences(preferences)
    {
    }

    void getPrinterDefaults(PrintRecord& record, bool deleteDC, const UString* printerName,
                            const UString* trayName) override;
    bool jobDialog(PrintRecord& record, const UString* printerName, const UString* trayName,
                   bool showDialog) override;
    bool styleDialog(PrintRecord& record) override;
    std::int32_t lastDialogError() override;
    std::unique_ptr<PrintDevice> takeDevice(PrintRecord& record) override;
    std::int32_t screenDpiX() override;
    std::int32_t screenDpiY() override;
    void makeTempFilePath(UString& out, const UString& name) override;
    // 33 when the desktop's handler took the file; 5 (access denied) in service mode; 31
    // when no handler opened it.
    std::int32_t openPreview(const UString& path) override;
    UString jobOwner(const UString* printerName, std::int32_t jobId) override;
    bool faxConnect(std::intptr_t& handle) override;
    bool faxSend(std::intptr_t handle, const UString& file, const UString& number,
                 const UString& recipient) override;
    void faxClose(std::intptr_t handle) override;
    Logger& logger() override { return m_logger; }

private:
    Spooler& m_spooler;
    Logger& m_logger;
    Preferences& m_preferences;
};

} // namespace pelrano
