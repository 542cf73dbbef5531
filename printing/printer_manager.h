#pragma once

#include "platform/event_loop.h"
#include "printing/printer_list.h"
#include "printing/printer_manager_context.h"
#include "printing/queue_files.h"
#include "printing/queue_step.h"

namespace pelrano {

class ConditionalLogger;
class Spooler;

// The print queue as the program makes it: the printer list (printers, their queues, the
// completed batches and the print invitations), the queue files on disk and the queue step,
// made together and joined, so that start-up, the window and tests have one thing to make.
// Whoever needs a part is handed the manager or the part itself.
//
// Made by the main document at start-up. Threads: as its parts say; the printer list's
// queue lock is taken before any printer's own lock, never after.
class PrinterManager {
public:
    // Makes the parts (the queue files run the cipher self-test; a failure clears
    // encryptionAvailable), clears the temporary folders of the documents folder and removes
    // the print files that jobs of a killed program left (removeLeftOverPrintFiles). Loads no
    // printers. With settings, the printer list becomes their source of printer facts
    // (Preferences::setPrinterFacts) until the manager is destroyed; the settings must outlive it.
    explicit PrinterManager(PrinterManagerContext context);
    ~PrinterManager();
    PrinterManager(const PrinterManager&) = delete;
    PrinterManager& operator=(const PrinterManager&) = delete;

    PrinterList& printerList() { return m_printers; }
    QueueFiles& files() { return m_files; }
    QueueStep& step() { return m_step; }

    // Start-up: the printer list built from the printing system, then the queue files read
    // (QueueFiles::readQueueFiles). Errors of the first pass on at once.
    void loadPrintersAndQueue();
    // Start-up without waiting for the printing system (PrinterList::startLoading), the queue
    // files read on the loop thread once the list is built. Until then the list and the queue
    // are empty (the queue step finds nothing to do); the request handling and the relays wait
    // (PrinterList::whenPrintersLoaded). Called once, in place of loadPrintersAndQueue.
    void startLoadingPrintersAndQueue(EventLoop::Poster post);

    // The printing system and the main logger the manager was made with (null when none).
    Spooler* spooler() const { return m_context.spooler; }
    ConditionalLogger* logger() const { return m_context.logger; }

private:
    PrinterManagerContext m_context;
    // Made in this order and destroyed in the reverse: each part borrows those before it.
    PrinterList m_printers;
    QueueFiles m_files;
    QueueStep m_step;
};

} // namespace pelrano
