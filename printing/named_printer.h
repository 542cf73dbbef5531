#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "core/text/ustring.h"
#include "framework/printing/c_printer.h"
#include "printing/compat/compat_dialog_thread.h"

namespace pelrano {

class Preferences;
class QueueStep;

// The printer object of every print controller: a CPrinter that prints to the printer named
// in the print request (empty: the default printer) with the request's copies, page range,
// two-sided mode and paper tray, and gives the spooler the request's user and file name.
//
// Compatibility printing (settings flag compatibilityPrinting) sends the job through the
// print dialog instead of straight to the printer; a document released from the manual
// queue always gets the dialog. In service mode both are refused with kErrServiceMode before
// anything is printed. After an ordinary print on the desktop the user is asked once whether the
// printer printed; "No" offers to switch compatibility printing on.
//
// A compatibility print starts the dialog thread (compat/compat_dialog_thread.h) just before the
// dialog opens: it selects the named printer in the dialog, types the copies and the page range
// and confirms it. The next job and the destructor stop a thread still waiting and join it.
//
// Reads the compatibility flags from `preferences` and sets them from the user's answers (not
// saved here); the settings must outlive the printer. Owned by its controller's document. Main
// thread.
class CNamedPrinter : public CPrinter {
public:
    CNamedPrinter(Preferences& preferences, PrintedDocument* document, Handle printRecord = nullptr,
                  PrintSystem* system = nullptr);
    ~CNamedPrinter() override;

    // Keeps the options, rebuilds the print record from the named printer's defaults and
    // applies copies, page range and two-sided mode to it (Algorithms of the job options):
    // with pageTo above 0 a first page of 0 or less becomes 1 and a first page above pageTo
    // raises the last page to it; a first page above 0 becomes the record's first page. The
    // stored pageFrom and pageTo keep the values given. Two-sided codes: 2 short edge, 3 long
    // edge; any other value leaves the printer's own setting.
    void setPrintOptions(const UString& printer, std::int32_t copies, std::int32_t firstPage,
                         std::int32_t lastPage, std::uint8_t duplex, std::int32_t manualFlag,
                         const UString& tray, const UString& userName, const UString& jobName);

    // Logs the job's options, refuses in service mode (kErrServiceMode "Manual not available" for
    // a released document, else 157 with the translated "SERVICE_COMPAT_MODE" while compatibility
    // printing is on), then runs the job; asks the printed-check question after an ordinary print
    // that did not fail, unless the program quits. A dialog that the program's quit ended raises
    // -1 (kErrAborted): nothing was printed.
    void ShowPrintDialog() override;
    // True for a released document, or with compatibility printing and no preview.
    bool CanShowDialogs() override;
    // Null when empty.
    const UString* GetPrinterName() override;
    const UString* GetPaperBinName() override;

    const UString& printerName() const { return m_printerName; }
    const UString& paperTray() const { return m_paperTray; }
    std::int32_t numCopies() const { return m_numCopies; }
    std::int32_t pageFrom() const { return m_pageFrom; }
    std::int32_t pageTo() const { return m_pageTo; }
    std::uint8_t duplexType() const { return m_duplexType; }
    std::int32_t manual() const { return m_manual; }
    // The job's two-sided mode as the printing system names it: "one-sided",
    // "two-sided-short-edge" or "two-sided-long-edge" for the apps' codes 1, 2 and 3; empty (the
    // printer's own setting) for any other code.
    QString sidesName() const;
    CompatDialogThread& dialogThread() { return m_dialogThread; }
    // The queue step whose current job's time limit stands still while the printed-check
    // question waits for the user (QueueStep::beginUserWait); null: none. Borrowed for one print:
    // the dispatcher lends it and takes it back.
    void setQueueStep(QueueStep* step) { m_step = step; }

private:
    // The question after an ordinary print (nothing in service mode).
    void checkIfPrinted();

    Preferences& m_preferences;
    QueueStep* m_step = nullptr;
    UString m_printerName;
    UString m_paperTray;
    std::int32_t m_numCopies = 1;
    std::int32_t m_manual = 0;
    std::int32_t m_pageFrom = 0;
    std::int32_t m_pageTo = 0;
    std::uint8_t m_duplexType = 0;
    CompatDialogThread m_dialogThread;
};

} // namespace pelrano
