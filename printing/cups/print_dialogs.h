#pragma once

#include <cstdint>
#include <memory>

#include "core/text/ustring.h"
#include "framework/printing/print_record.h"

namespace pelrano {

class PrinterDeviceContext;
class Spooler;

// The printer device contexts and print dialogs of a printer object's print record.
//
// Every path that shows a dialog, and the query for the default printer, runs only on the main
// thread: not in service mode, and on the Qt application's thread (isPrintDialogThread). Anywhere
// else it is refused with AppException kErrServiceMode. Paths for a printer given by name run on
// any thread. The dialogs run in the framework's modal loop (runModalWidget), so the program goes
// on serving while one waits; one ended by the program's quit, or asked for without an
// application, counts as cancelled.

// The dialog error of the last getPrinterDefaults, PrJobDialog or printStyleDialog is kept
// through setLastPrintDialogError (core): 0 after success or a cancelled dialog.
// The dialog error code when the system has no default printer.
inline constexpr std::int32_t kNoDefaultPrinterError = 0x1008;

// True when dialogs may be shown on the calling thread.
bool isPrintDialogThread();

// Fills a fresh record with the page geometry of the named printer (a name equal to the
// translated "PREVIEW" counts as none), or else of the default printer. Errors of the named
// printer are logged and the default printer is used, unless the printing system could not be
// reached meanwhile (Spooler::unreachableCount grew): then that error goes to the caller. Off
// the main thread a named printer that cannot be chosen (kErrPrinterByName: the printing system
// has no such printer) goes to the caller too, and the default printer path raises
// kErrServiceMode "Print default dialog not allowed". With no default printer:
// resolutions 1, both rectangles zero, pages 1 to -1, one copy, and lastPrintDialogError tells
// why.
void getPrinterDefaults(Spooler& spooler, PrintRecord& record, bool deleteDC, const UString* printerName,
                        const UString* trayName);

// The printer device context the record's dialog record holds, taken out of it: the caller
// owns and ends it. Null when the record holds none (or a device the printing code did not
// make, which stays).
std::unique_ptr<PrinterDeviceContext> takeDeviceContext(PrintRecord& record);

// Gives the record the device context of the job: without a dialog for the named printer
// (raises what preparePrintJob raises; kErrPrinterByName when no context can be made), with a
// dialog (main thread only, else kErrServiceMode "Print dialog not allowed") for the printer the
// user picks. True when the record holds a device context afterwards; the job takes it
// (takeDeviceContext) and ends it.
bool PrJobDialog(Spooler& spooler, PrintRecord& record, const UString* printerName, const UString* trayName,
                 bool showDialog);

// The print-setup dialog: printer and orientation. True when the user confirmed; the record
// then has that printer's geometry. Main thread only, else kErrServiceMode "Print stl dialog not
// allowed".
bool printStyleDialog(Spooler& spooler, PrintRecord& record);

// Prepares the dialog record for a job on the named printer: its port and driver names, and
// job settings made from the record (paper, copies, tray, duplex) over the printer's defaults.
// Raises AppException kErrSystemCall "PrJobDialog <error>" when the printer cannot be described,
// kErrExternalPrint "PrJobDialog: the printing system did not answer in time" when the printing
// system did not answer, kErrExternalPrint with "ERR_PRINT_SYSTEM_NOT_RUNNING" when it is not
// running, and kErrPrinterByName with "ERR_PRINTER_GONE" when it has no printer of that name.
void preparePrintJob(Spooler& spooler, PrintRecord& record, const UString& printerName,
                     const UString* trayName, UString& portName, UString& driverName, bool returnDC);

// The printer's id of the tray (1 for its first tray ...), 0 when it has no tray of exactly that
// name. Logs "Bin id=" with the id, the count and the name.
std::uint16_t findBinId(Spooler& spooler, const UString& printerName, const UString& portName,
                        const UString& binName);

} // namespace pelrano
