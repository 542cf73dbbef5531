#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/text/ustring.h"
#include "printing/convert/office_converter.h"
#include "printing/convert/pdf_page_range.h"
#include "printing/cups/spooler.h"
#include "printing/document_handlers.h"

namespace pelrano {

class CooperativeWait;
class Logger;

// Results of a hand-over: a value above 32 means it worked, 32 or less names the reason it did
// not. The numbers go to the log ("ShE 1 result = ") and pick the failure's text
// (launchFailureMessage), so they keep their values.
inline constexpr std::int32_t kLaunchOk = 42;
inline constexpr std::int32_t kLaunchFileNotFound = 2;   // the document or a program it needs is missing
inline constexpr std::int32_t kLaunchAccessDenied = 5;   // the printing system refused the job
inline constexpr std::int32_t kLaunchOutOfMemory = 8;    // the document could not be read or drawn
inline constexpr std::int32_t kLaunchTimedOut = 28;      // the converting program ran over its time
inline constexpr std::int32_t kLaunchFailed = 29;        // the converting program made no PDF
inline constexpr std::int32_t kLaunchNoAssociation = 31; // no handler for the document's type

// The print options of the documents of one print call, besides the printer and the copies.
struct LaunchOptions {
    // Job name, owner, sides, media and tray of each job; its printer, copies, page ranges and
    // file are the launcher's.
    SpoolJob job;
    // The pages to print of a PDF; both 0: all of them.
    PageRange range;
    // The document was sent to print again from the manual queue: it is opened with the
    // desktop's program for the user to print instead of being printed.
    bool openManually = false;
    // The most pixels a picture may have; a larger one is refused (checkPixelLimit).
    std::int64_t imagePixelLimit = 200'000'000;
};

// Prints documents that the program does not draw itself, in place of handing them to the
// programs that the desktop associates with them. Their jobs ask the printer to fit each page
// to the sheet (print-scaling "fit"). The handler comes from the document's type
// as its name and content give it (document_handlers.h): PDF files and pictures go straight to
// the printing system, office documents are converted to PDF by the office program in its
// sandbox first; any other type, executables and scripts whatever they are named, is refused
// with kLaunchNoAssociation.
//
// Every document is worked on in a private job folder under the work folder, as a copy named
// "document.<extension of its type>", so neither its name nor its place can reach a program's
// arguments. The job folder of the last document stays until another document (or the
// launcher's end) replaces it, so the copies of one document are converted once.
//
// Logs through the logger given; a conversion waits through the cooperative wait given (the
// event loop keeps running). One thread at a time; the spooler must outlive the launcher.
class DocumentLauncher {
public:
    DocumentLauncher(Spooler& spooler, Logger& logger, CooperativeWait& wait, std::string workFolder,
                     OfficeConverterSettings office = {}, PdfCutSettings pdfCut = {});
    ~DocumentLauncher();
    DocumentLauncher(const DocumentLauncher&) = delete;
    DocumentLauncher& operator=(const DocumentLauncher&) = delete;

    // Prints one saved document with the options: cuts a PDF to the range (PdfPageCutter::cut,
    // which may replace `path` by the cut copy and raises when the cut fails), then opens it
    // for manual printing or hands it
    // over as one job of `copies` copies on `printer` (shellPrintTo). Returns 0 when the
    // hand-over worked, else the failing code; a job the printing system refuses raises its
    // error (shellPrintTo).
    std::int32_t printDocument(UString& path, const UString& printer, std::int32_t copies,
                               const LaunchOptions& options);

    // One hand-over of a file. Verbs: "printto" prints the options' copies on `printer` as one
    // job, "open" opens the document with the desktop's program (none in service mode or
    // without a desktop). Returns kLaunchOk or the reason; a job the printing system refuses
    // raises its AppException (logged as "Print hand-over: " and the error).
    std::int32_t shellExecute(const char* verb, const UString& path, const UString& printer);

    // Hands the file over as one job of `copies` copies on `printer`, with the log lines
    // "Trying ShE 1" and "ShE 1 result = ". Returns 0 when it was handed over, else the reason;
    // nothing is handed over for copies of 0 or less. A refused job raises the printing
    // system's error: it is never sent to another printer instead.
    std::int32_t shellPrintTo(const UString& path, const UString& printer, std::int32_t copies);

    // Options for the jobs of the following hand-overs.
    void setOptions(const LaunchOptions& options) { m_options = options; }

private:
    struct Prepared;

    // The PDF to send for the document, made once per document (a failure is kept too).
    const Prepared& prepare(const UString& path, const UString& printer);
    std::int32_t submit(const Prepared& prepared, const UString& printer);

    Spooler& m_spooler;
    Logger& m_logger;
    std::string m_workFolder;
    OfficeConverter m_converter;
    PdfPageCutter m_cutter;
    LaunchOptions m_options;
    std::unique_ptr<Prepared> m_prepared;
};

// The refusal of an iWork document: AppException kErrExternalPrint "This is an iWork document and
// needs to exported as a PDF or Word/Excel document before printing on a PC." and, with a help
// address, " For more help, go to " and it. Does nothing for other names.
void refuseIWorkDocument(const UString& fileName, const UString& helpAddress);

// The message of a failed hand-over: "Could not launch an external application to print. Check
// the file associations for printing.", with an assistant address " For more help, go to " and
// it, then CR LF, "Error ", the code, "/".
UString launchFailureMessage(std::int32_t code, const UString& assistantAddress);

} // namespace pelrano
