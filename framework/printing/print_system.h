#pragma once

#include <cstdint>
#include <memory>

#include "core/text/ustring.h"

namespace pelrano {

class Logger;
class PrintDevice;
struct PrintRecord;

// What a document's printer (CPrinter) needs of the printing layer and the program around it:
// the printer dialogs and device contexts of a print record, temporary files, the screen's
// resolution, the preview viewer, the spooler's job owner and the fax service. The printing
// layer implements it; start-up installs one program-wide (setPrintSystem); tests hand fakes.
// Calls come on the thread that prints.
class PrintSystem {
public:
    virtual ~PrintSystem() = default;

    // Fills a fresh record with the named (else the default) printer's geometry.
    virtual void getPrinterDefaults(PrintRecord& record, bool deleteDC, const UString* printerName,
                                    const UString* trayName) = 0;
    // The job dialog (or its silent form for a printer given by name): true when the record
    // holds a device afterwards.
    virtual bool jobDialog(PrintRecord& record, const UString* printerName, const UString* trayName,
                           bool showDialog) = 0;
    // The print-setup dialog: true when confirmed.
    virtual bool styleDialog(PrintRecord& record) = 0;
    // The extended error of the last dialog: 0 after success or cancel.
    virtual std::int32_t lastDialogError() = 0;
    // The device the record holds, taken out of it: the caller owns and ends it. Null when none.
    virtual std::unique_ptr<PrintDevice> takeDevice(PrintRecord& record) = 0;

    // The screen's logical dots per inch.
    virtual std::int32_t screenDpiX() = 0;
    virtual std::int32_t screenDpiY() = 0;

    // The path of a new private temporary file named after `name` ("print.tif" gives
    // print-<n>.tif). Raises AppException when it cannot.
    virtual void makeTempFilePath(UString& out, const UString& name) = 0;

    // Opens a finished preview file with the desktop's viewer: a value above 32 on success,
    // else the error code.
    virtual std::int32_t openPreview(const UString& path) = 0;

    // The user name the spooler's job carries; empty when the spooler does not show it to this
    // program (another user's job under job privacy). Raises AppException when the job cannot
    // be asked.
    virtual UString jobOwner(const UString* printerName, std::int32_t jobId) = 0;

    // The fax service, through the fax client's shared library that the program loads at run
    // time (dlopen): connect to the local server, send a file as one fax to the number and
    // recipient, close. Connect and send answer false on failure (errno set); the binding raises
    // kErrUnexpected "No " and the library's file name when it cannot be loaded, and "No FaxLib
    // procs" when an entry point is missing.
    virtual bool faxConnect(std::intptr_t& handle) = 0;
    virtual bool faxSend(std::intptr_t handle, const UString& file, const UString& number,
                         const UString& recipient) = 0;
    virtual void faxClose(std::intptr_t handle) = 0;

    // The main logger.
    virtual Logger& logger() = 0;
};

// The program-wide print system: null until start-up installs one (not owned).
PrintSystem* printSystem();
void setPrintSystem(PrintSystem* system);

} // namespace pelrano
