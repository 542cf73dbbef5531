#pragma once

#include <cstdint>

#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "server/requests/queue_status.h"
#include "server/wire/print_request.h"

namespace pelrano {

class AppException;

// A print job waiting in a printer's queue: the print request it arrived as, copied whole,
// with the queue's bookkeeping added: its state, the batch it arrived in, the history of the
// errors met while queued, the path of its queue file, the time it was made and whether the
// user released it from the manual queue.
//
// Its queue file holds the request's elements followed by "statusMessage", "printStatus",
// "batch", "arrival" and "printStarts" (readers that do not know an element skip it). The body
// (the document's bytes) is emptied once the file holds it and reloaded before printing.
//
// Owned by the queue of its printer; used on the main thread (the printer list's queue lock
// guards the lists that hold it). Its state is read here and changed only through
// PrinterList::setDocumentState, which takes that lock and tells the queue's listeners, or
// restored from its queue file (readElement).
class QueueDocument : public PrintRequest {
public:
    // A "print" request with its defaults, state queued, batch 0, made now.
    QueueDocument();
    ~QueueDocument() override = default;

    // The translated text of the state ("QUEUED" .. "STATUS_AUTHORISING"); empty for a value
    // outside 1 to 6. The reference stays valid until the next call.
    const UString& getStatusText();
    // Puts "<message>. Error: <code>" in front of the history (a line feed between entries)
    // and logs "QDocStatus: " with the new history. The state stays.
    void addErrorMessage(const AppException& error);

    void writeElements(DataSource& out, const PeerFlags& peer) override;
    // "statusMessage", "printStatus", "batch", "arrival", "printStarts" and "handOver" (numbers: the
    // text's leading decimal, 0 without one); other names go to PrintRequest.
    bool readElement(const UString& name, const UString& text) override;

    QueueStatus printStatus() const { return m_printStatus; }

    UString statusText;
    // The recorded errors, newest first, separated by "\n".
    UString statusMessage;
    std::int32_t batch = 0;
    // Full path of the queue file; empty until the file is first written.
    UString queueFilePath;
    // Seconds since 2001-01-01 when the object was made.
    double queuedTime = 0;
    std::int32_t releasedFromManual = 0;
    // The document's place in the order of arrival over all printers (1 for the first ever
    // queued, counting on across restarts); 0 for a file written before the number was kept.
    // The queue is restored in this order.
    std::int32_t arrival = 0;
    // How often the document was handed to the printer since a print of it last ended cleanly,
    // written to its file before each hand-over. A file read back with a count of 1 was being
    // printed when the program stopped: it prints once more. With 2 or more its print may have
    // come out already: the printing system is asked for a job of its hand-over name first
    // (QueueStep), and without one it prints again, up to a count of 4.
    std::int32_t printStarts = 0;
    // The name its document goes to the printing system under (SpoolJob::documentName): unique
    // to this queue file's next print ("pelrano-" and 16 random hexadecimal digits), made when it
    // is queued and again when a print of it ended and it stays in the manual queue, so that a
    // reprint is never taken for the print before it. Empty in a file written before the name
    // was kept.
    UString handOverName;
    // The printing system's id of the job its current start created, kept in its queue file's
    // trailer once the system answered (QueueFiles::recordPrintJob); 0 while none is recorded (no
    // start, none created yet, or a file of an older program). After a restart a job counts as
    // that start's only by this id; without one, by the hand-over's mark and owner.
    std::int32_t printJobId = 0;
    // The serial of its latest print start in this run (QueueStep), 0 before any: the id of a
    // job told for an earlier start is not recorded as this start's. Memory only.
    std::uint64_t startSerial = 0;
    // Read back with a print that may have come out (any start without a clean end), or given
    // up on after its job was created: the queue step asks the printing system before it prints
    // it again. Memory only.
    bool askBeforePrinting = false;
    // Its last hand-over was given up after the printing system had created its job: that start
    // stays counted until the printing system says it holds no job of it. Memory only.
    bool handOverGivenUp = false;
    // Its queue file counts its next print start already (printStarts plus one): written and
    // synced with the start of a document before it (QueueFiles::recordPrintStarts), so its
    // own start writes nothing. Any later write of its count clears it. Memory only.
    bool startRecorded = false;
    // Read back with a start recorded ahead of its turn, which printStarts does not count: the
    // program may have stopped before that start or during it. Memory only.
    bool startReadAhead = false;
    // When (interval clock) its own next try comes after the printing system failed it while it
    // could be reached (a lost answer, a job it could not take for now), and how many of its
    // tries in a row failed so; 0 and 0 while none waits. Memory only: a restart tries at once.
    std::int64_t retryAtMillis = 0;
    std::int32_t failedTries = 0;
    // The size of the queue file as last written or read; memory only.
    std::int64_t queueFileBytes = 0;
    // When the document went to the error state (absolute time; its queue file's time after a
    // restart); 0 while it is in no error state.
    double errorTime = 0;
    // Ends when the document is deleted: a print that serves events while it prints asks it
    // before it touches the document again.
    LifeToken life;

private:
    friend class PrinterList;
    QueueStatus m_printStatus = QueueStatus::queued;
};

} // namespace pelrano
