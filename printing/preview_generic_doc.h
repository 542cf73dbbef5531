#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text/list.h"
#include "core/text/ustring.h"
#include "printing/convert/office_converter.h"
#include "printing/print_controller.h"

namespace pelrano {

class CooperativeWait;
class DocumentLauncher;
class Logger;
class Spooler;

// The print controller of documents the program does not draw itself: PDF files, office
// documents and, when the settings associate a program with their type, text and rendered
// pages. Each document is saved to a file of its own in the temporary folder and handed to the
// document launcher (document_launcher.h), which cuts a PDF to the job's page range (in a
// sandboxed process of its own) and prints it, or converts an office document first, as one job
// with the copies on the job's printer. The documents
// of one batch that share a non-zero "did" print together, in "pnx" order, with the printer,
// copies, page range and options of the document the dispatcher handed over.
//
// Nothing is drawn and no window is made. A document handed to the printing system is spooled
// before the call returns, so nothing is waited for then; only after a document opened with the
// desktop's program (released from the manual queue), which may still be working on it, it
// pauses (pauseAfter) through the cooperative wait, so the event loop keeps running. Main thread.
class PreviewGenericDoc : public PreviewCoreController {
public:
    // The temporary folder, the printExtManual flag and the PDF page cutter's program, time
    // and memory limits come from `preferences`, which must outlive the controller. `wait`
    // paces the pauses and the cuts and conversions (null: the real clock and the event loop);
    // the office converter's programs and time-out come from `office`.
    explicit PreviewGenericDoc(Preferences& preferences, CooperativeWait* wait = nullptr,
                               OfficeConverterSettings office = {});
    ~PreviewGenericDoc() override;

    void BuildWindow() override {}

    // Logs "Printing document"; with the settings' printExtManual flag a document not released
    // from the manual queue goes there (QueueStep::holdForManualPrint) and nothing else
    // happens; an iWork name raises kErrExternalPrint with its message; otherwise the document's
    // group is gathered and printed in order, its data reloaded from each queue file first, and
    // every document of it is finished. A failure (raised as AppException) leaves the call at
    // once with no document finished: the queue puts the handed-over one in its error state.
    void print(PrinterManager& printerManager, QueueDocument& document) override;

    // Prints one document of the call's list. Raises kErrFileSave ("ERR_CANT_SAVE_TO_DISC") when
    // its data cannot be saved, kErrExternalPrint with the launch-failure message when a
    // hand-over fails.
    void printExternalDocument(QueueDocument& document, bool isLast);
    // Reports every document of the list as finished and empties the list.
    void finishDocuments();

    // The pause in seconds after a document: none unless it was handed to a desktop program; then
    // 5 s after each document but the last of the call, and 30 s after the last while documents
    // outside the call can still print (`printableOutside`; failed ones cannot).
    static double pauseAfter(bool handedToDesktop, bool isLast, std::int32_t printableOutside);

    // The file a document is saved to in `folder` (no trailing "/"): "GDoc.pdf" for a name
    // ending with ".pdf" (any case), else the last "\"-separated part of its name made a valid
    // file name without leading dots, with ".jpg" added for a rendered page ("WIMG"); numbered
    // ("GDoc-2.pdf") when that name is taken. The result always lies directly in `folder`.
    static UString temporaryPath(const UString& folder, const QueueDocument& document);

    // The address the help texts of the refusals point to.
    static UString helpAddress();

    const List<QueueDocument>& documents() const { return m_documents; }

private:
    DocumentLauncher& launcher(PrinterManager& printerManager);
    Logger& logger() const;

    PrinterManager* m_printerManager = nullptr;
    QueueDocument* m_document = nullptr;
    std::int32_t m_copies = 1;
    List<QueueDocument> m_documents{false, 10};
    // The copies the print call under way made (full paths), which its own room-making keeps.
    std::vector<std::string> m_callCopies;
    std::unique_ptr<CooperativeWait> m_ownWait;
    CooperativeWait* m_wait = nullptr;
    OfficeConverterSettings m_office;
    Spooler* m_launcherSpooler = nullptr;
    std::unique_ptr<DocumentLauncher> m_launcher;
};

} // namespace pelrano
