#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "core/text/ustring.h"

namespace pelrano {

// The printing system as the printing layer sees it: which printers exist, what each one can
// do, and a finished PDF document sent to one of them as a job. CupsSpooler speaks to CUPS;
// tests hand their own.

// One printer of the system's list: its queue name and the address it prints to (CUPS's
// "device-uri", the "port").
struct SpoolerPrinter {
    UString name;
    UString portName;
};

// A sheet and its printable area: size and unprintable margins in millimetres.
struct PrinterMedia {
    QString name; // the IPP media name ("iso_a4_210x297mm"); empty for none
    double widthMm = 0;
    double lengthMm = 0;
    double leftMm = 0;
    double topMm = 0;
    double rightMm = 0;
    double bottomMm = 0;
};

// What one printer offers.
struct PrinterDescription {
    UString portName;
    // The printer's make and model ("printer-make-and-model"): the driver name that a print job's
    // set-up reports (print_dialogs.h).
    UString driverName;
    // 1 when the printer prints on both sides, 0 when it cannot, -1 when that could not be asked.
    std::int32_t duplex = -1;
    // The tray names ("media-source-supported") in the printer's order; empty when it reports none.
    std::vector<UString> trays;
    // The default sheet ("media-default") with the printer's margins for it.
    PrinterMedia media;
    // Dots per inch of the printer's default resolution.
    std::int32_t resolution = 300;
    // The printer reported its defaults (the printer's own settings that a job starts from).
    bool hasDefaults = false;
};

// One document for a printer: a PDF file and the job attributes sent with it.
struct SpoolJob {
    UString printer;
    UString jobName;
    // The user the job is printed for (requesting-user-name); empty: the process's user.
    UString owner;
    std::int32_t copies = 1;
    QString sides;       // "one-sided", "two-sided-long-edge", "two-sided-short-edge"; empty: the printer's
    QString media;       // an IPP media name; empty: the printer's
    QString mediaSource; // a tray; empty: the printer's
    QString pageRanges;  // "1-3"; empty: all pages
    // "none" for pages laid out for the sheet already; "fit" for documents made elsewhere.
    QString printScaling = QStringLiteral("none");
    std::string pdfPath;
    // The name the document goes under in the printing system (its document-name); empty: the
    // job's name, or the spooler's (Spooler::setDocumentName).
    UString documentName;
    // Set when the caller has stopped waiting for the job (GuardedSpooler): a spooler that sees
    // it before the document is complete cancels the job, so it does not print besides the one
    // that tries again. Null: nobody gives up.
    std::shared_ptr<const std::atomic<bool>> givenUp;
    // Set by the spooler once the printing system has created the job: from then on its document
    // may reach the printer, even when the caller stops waiting before the answer. Null: nobody
    // asks.
    std::shared_ptr<std::atomic<bool>> created;
    // Counted up by the spooler each time bytes of the job moved to or from the printing system
    // (and by finishDocument as it writes the document): a caller judges a slow send by this
    // progress, not by its age. Null: nobody asks (GuardedSpooler sets one then).
    std::shared_ptr<std::atomic<std::uint64_t>> progress;
    // Called by the spooler on the thread that sends the job once the printing system answered
    // for its whole document, before the answer is looked at: from then on the job stands as
    // answered, whoever stops waiting. Empty: nobody asks.
    std::function<void()> onAnswered;
    // Called by the spooler with the job's id right after it set `created` (on the thread that
    // sends the job). Empty: nobody asks.
    std::function<void(std::int32_t)> onCreated;
    // Called by the spooler on the thread that sends the job once it holds the document's file
    // open, before anything else of the job: from then on the file's name may go. Empty: nobody
    // asks.
    std::function<void()> onOpened;
    // Run by every spooler that reads the document, before it reads it (a spooler that sends it:
    // on the thread that sends it, once it holds the file open): it finishes writing the
    // document (the bytes of a photo's pictures, PrinterDeviceContext). What it raises fails the
    // send before a job is made. Empty: the document is whole.
    std::function<void()> finishDocument;
    // Called by the spooler on the thread that sends the job right before it creates the job,
    // which it does once the call returns (unless the caller gave up meanwhile): the caller may
    // hold it there until the job's turn (GuardedSpooler). Empty: nobody asks.
    std::function<void()> onCreating;
    // Called by the spooler on the thread that sends the job with true when the job only waits
    // for its turn (its document arrived whole; nothing of it moves until the jobs created before
    // it for its printer are released), and with false when that wait ends, before the call
    // returns: the caller's worker may serve other calls meanwhile (GuardedSpooler). Empty:
    // nobody asks.
    std::function<void(bool)> onWaitingTurn;
};

// How the hand-overs of a document stand that went on after submitDocument answered: their jobs
// were created, their documents were still on their way.
struct HandOverEnd {
    enum class Stage { done, sending, failed };
    Stage stage = Stage::done;
    // For `failed`: what went wrong, and whether the printing system could not be reached (the
    // document then tries again later), and of that whether there was no printing system to
    // connect to at all (every document then waits for it).
    UString failure;
    bool unreachable = false;
    bool notRunning = false;
    // The AppException code of the failure; 0: kErrExternalPrint.
    std::int32_t failureCode = 0;
};

// A job the service created, as it records it until the job has ended: its id, the name its
// document went under (the job's mark) and the owner it went as (empty: the spooler's own user).
struct CreatedJob {
    std::int32_t id = 0;
    UString name;
    UString owner;
};

class Spooler {
public:
    virtual ~Spooler() = default;

    // The `error` of listPrinters when there is no printing system to connect to (CUPS is not
    // running): no IPP status says so.
    static constexpr std::int32_t kNotRunningStatus = -1;
    // The `error` of describePrinter when the printing system answered that it has no such
    // printer (IPP client-error-not-found): the printer was deleted.
    static constexpr std::int32_t kNoSuchPrinterStatus = 0x0406;

    // Fills `out` with every printer (instances of a printer are not separate printers). False,
    // with a non-zero `error`, when no printer could be found (the printing system is not
    // reachable, kNotRunningStatus when it is not running, or it has no printer); `out` is then
    // empty.
    virtual bool listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error) = 0;
    // The system's default printer; empty when there is none.
    virtual UString defaultPrinterName() = 0;
    // What the named printer offers. False, with a non-zero `error`, when no such printer can
    // be reached: kNoSuchPrinterStatus when the printing system has no printer of that name,
    // kNotRunningStatus when it is not running.
    virtual bool describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error) = 0;
    // The printer's sheet of the given size in millimetres (or the nearest one it supports),
    // with its margins. False when the printer offers none.
    virtual bool findMedia(const UString& printer, double widthMm, double lengthMm, PrinterMedia& out) = 0;
    // Sends the job; returns the job's id, or 0 for a hand-over that went on before its job was
    // created (GuardedSpooler: its end is asked for with handOverEnd). Raises AppException
    // kErrExternalPrint with the system's message when the printing system refuses it.
    virtual std::int32_t submitDocument(const SpoolJob& job) = 0;
    // The user a sent job is printed for (its job-originating-user-name), looked up in the
    // named printer's jobs (null: every printer's). Empty when the printing system does not
    // show it: another user's job under job privacy, or a job no longer listed.
    virtual UString jobOwner(const UString* printer, std::int32_t jobId) = 0;
    // How many calls so far failed because the printing system or the printer could not be
    // reached (no connection, a dropped connection, a printer not accepting jobs, no answer in
    // time): a document that failed so is tried again later. Any thread.
    virtual std::uint64_t unreachableCount() const { return 0; }
    // How many of those found no printing system to connect to at all (a printing system that
    // is not running): every document waits for it then, where a call that reached it and
    // failed costs only its own document's next try. Any thread.
    virtual std::uint64_t notRunningCount() const { return 0; }
    // Whether the printing system takes a connection now (asked while every document waits for
    // it, so that they go on as soon as it is back). The loop thread.
    virtual bool answers() { return true; }
    // A walk over the print queue begins: answers a spooler keeps about printers are asked
    // again from here on. The loop thread.
    virtual void beginQueuePass() {}

    // What the printing system answers when asked for the job of a document.
    enum class JobSearch { found, none, unknown };
    // The name the documents of the following jobs go under when a job names none itself
    // (SpoolJob::documentName), until it is set again; empty: each job's own name. A spooler
    // that does not send jobs itself ignores it. The loop thread.
    virtual void setDocumentName(const UString&) {}
    // A wait that every job sent from now on passes on the thread that sends it, before
    // anything of the job reaches the printing system, until it is set again: the queue step's
    // (its document's print start reaching the disk). What it raises fails the job before the
    // system sees it. Empty: none. A spooler that does not send jobs itself ignores it. The loop
    // thread.
    virtual void setSendGate(std::function<void()>) {}
    // Called with its id on the thread that sends each job sent from now on once the printing
    // system created it (SpoolJob::onCreated), until it is set again: the queue step records the
    // id with the document's start. Empty: none. A spooler that does not send jobs itself ignores
    // it. The loop thread.
    virtual void setJobCreatedNotice(std::function<void(std::int32_t)>) {}
    // Whether the printing system holds a job of ours, of any printer and in any state but
    // cancelled or aborted (such a job printed nothing), whose document went under the name:
    // found, none, or unknown when the system could not be asked (or does not tell). With the id
    // of the job the start created (`recordedJob`, recorded with it), a job is ours only with that
    // id: any other job of the name, marked or not, is another's (any local user may read the
    // name and the mark and give them to a job of their own). Without one (0: the start stopped
    // before its id was on disk), a job is ours with the hand-over's mark and, where the system
    // shows its owner, the owner its document's jobs went as (`owner`; empty: the spooler's own
    // user).
    virtual JobSearch findDocumentJob(const UString&, const UString&, std::int32_t)
    {
        return JobSearch::unknown;
    }
    // Whether a hand-over of a document under the name was given up (no answer in time, or no
    // answer at all: the connection failed) after the printing system had created its job (or
    // may have): its document may have reached the printer, or may still, so it is not sent
    // again before findDocumentJob has answered. Answered from what the spooler keeps, without
    // asking the printing system. The loop thread.
    virtual bool handOverGivenUpAfterCreation(const UString&) { return false; }
    // Whether the documents sent under the name have reached the printing system whole. A
    // spooler whose submitDocument answers only once the document is complete always answers
    // done. The loop thread.
    virtual HandOverEnd handOverEnd(const UString&) { return HandOverEnd{}; }
    // Has `notice` called, on the thread that sent the document, each time a hand-over that went
    // on after submitDocument answered has ended (arrived whole or failed), once handOverEnd
    // tells it: the caller learns of the end without asking until then. Empty: nobody is told.
    // A spooler whose submitDocument answers only once the document is complete ignores it.
    virtual void setHandOverEndNotice(std::function<void()>) {}
    // The document sent under the name will not be sent again (it waits in the error state, or
    // left the queue): jobs a spooler keeps held behind the document's place go on. Asks nothing
    // of the printing system on the caller's thread. The loop thread.
    virtual void forgetHandOver(const UString&) {}
    // Whether the spooler keeps a place for the next try of the document sent under the name
    // (its send failed; jobs of its printer created after it wait held behind the place): that
    // try goes before the hand-overs going on behind it, which wait for it. Answered from what
    // the spooler keeps, without asking the printing system. The loop thread.
    virtual bool keepsPlaceFor(const UString&) { return false; }
    // Whether the spooler keeps such a place for any document. The loop thread.
    virtual bool keepsPlaces() { return false; }
    // Of the jobs the service created (`created`, by the record it keeps of them), cancels, as its
    // recorded owner, each that still waits held with its recorded mark and whose name is none of
    // `claimed` (no queued document stands for it, so nothing would ever release it), and leaves
    // in `created` the ones to look at again (claimed, released but not ended, or not answered
    // for). A job that no longer carries its recorded mark is not the one the service made (the
    // printing system counted its ids from the start again) and is left alone. False when the
    // printing system could not be asked. The loop thread.
    virtual bool cancelUnclaimedJobs(std::vector<CreatedJob>&, const std::vector<std::string>&)
    {
        return true;
    }
};

} // namespace pelrano
