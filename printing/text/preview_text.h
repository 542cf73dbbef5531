#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "printing/print_controller.h"
#include "printing/print_pane.h"
#include "printing/text/page_events.h"

namespace pelrano {

class CooperativeWait;
class DataSource;
class DrawingContext;
class LayoutWorker;
class PreviewText;
class PrintedTextReader;
class QueueStep;
class ViewWindow;
class WrappingTextField;

// The text of a plain-text document's bytes, whole (PrintedTextReader says how it is read).
UString decodePrintedText(DataSource& bytes);

// The print pane of text jobs: before the page count is taken it has its controller begin the
// layout of the text for the record's page size.
class PrintPaneText : public PrintPane {
public:
    PrintPaneText(CView* enclosure, PreviewText* controller);
    ~PrintPaneText() override;

    void BeforePrinting(CPrinter& printer, std::int32_t pageWidth, std::int32_t pageHeight) override;

private:
    PreviewText* m_controller;
};

// The print controller of plain text ("TEXT" documents): reads the document's bytes a piece at a
// time (PrintedTextReader), breaks the text into pages of word-wrapped lines in font 3 at the
// settings' text font size, and prints them within the settings' default margins (the
// document's "Margins" option is not read). The outcome is reported to the printer manager;
// nothing is raised.
//
// Pages are laid out as they print, one at a time, each handed to the job as soon as it is made
// and gone when the next is made, so a text of any length holds one page and the piece of text it
// takes. A text that needs more pages than a job holds (kMaxPrintPages) is refused as soon as
// its layout reaches the first page past them: kErrTooManyPages with the translated
// "ERR_TOO_MANY_PAGES". Between pages, at most every kServeSeconds, the wait serves the
// program's events, so apps are answered while a long text prints; a quit asked meanwhile stops
// the print (kErrAborted: the document stays queued), and a document removed meanwhile, or
// given up by the queue's job time limit, ends its job unprinted without being touched again.
// Main thread.
class PreviewText : public PreviewCoreController {
public:
    static constexpr std::int32_t kErrTooManyPages = pelrano::kErrTooManyPages;
    static constexpr double kServeSeconds = PageEvents::kServeSeconds;
    // The characters a page's layout starts with, and the most it takes: a page that has not
    // filled its height with that many ends there.
    static constexpr std::size_t kPageUnits = 64 * 1024;
    static constexpr std::size_t kMaxPageUnits = 4 * 1024 * 1024;

    // `wait` serves the events between pages (null: the program's own loop); borrowed, it must
    // outlive the controller.
    explicit PreviewText(Preferences& preferences, CooperativeWait* wait = nullptr);
    ~PreviewText() override;

    void BuildWindow() override;
    void print(PrinterManager& printerManager, QueueDocument& document) override;
    // Lays the text out up to the page (counting from 1): false when the text ended before it.
    // Page 1 is there even for an empty text (a blank page).
    bool HasPage(std::int16_t page) override;
    void BeginPrinting(std::int16_t first, std::int16_t last) override;
    // Prints the page's field; after the last page of the job's range the rest of the text is
    // laid out too, unprinted, to see that it ends within kMaxPrintPages.
    void PrintPage(std::int16_t page) override;

    // Begins the layout of the current text on pages of the height: each page as high as the
    // usable page height (page height less the default top and bottom margins) and placed one
    // usable height below the previous one. The text pane gets the height of kMaxPrintPages
    // pages (none for an empty text), the grid the job may print, and the height of the pages
    // made once the text has ended.
    void startTextPages(std::int32_t pageWidth, std::int32_t pageHeight);
    // Makes the next page's field from the text; false when the text has ended. Every page takes
    // at least one line, even when the usable height is below one line. Raises
    // kErrTooManyPages for a page past kMaxPrintPages, and kErrAborted after a quit or when the
    // document went while the events were served.
    bool makeTextPage();

    // The text to print when no document is printing (its layout reads this instead).
    void setText(const UString& text);
    PrintPaneText* printPane() const { return m_printPane; }
    CPane* textPane() const { return m_textPane; }
    // The field of the page made last; null before the first. It removes itself from the text
    // pane when deleted.
    WrappingTextField* pageField() const { return m_field.get(); }
    std::int32_t pagesMade() const { return m_pagesMade; }

private:
    // The events waiting are served when kServeSeconds have passed since they last were.
    void serveEvents();
    // Whether the document printing has gone, or is no longer the queue's document in work (the
    // job time limit gave it up, and emptied its data).
    bool documentLost() const;
    // Raises kErrAborted when the document is lost.
    void checkDocument() const;
    // The window holds at least `units` characters from its start, or the rest of the text.
    void fillWindow(std::size_t units);

    PageEvents m_events;
    // The job's layout worker: every page of a text is broken on it.
    std::unique_ptr<LayoutWorker> m_worker;
    // The bytes being printed: the document's, or m_ownText's.
    DataSource* m_source = nullptr;
    LifeWatch m_documentLife;
    bool m_printingDocument = false;
    QueueStep* m_step = nullptr;
    // Compared, never touched once lost.
    const QueueDocument* m_document = nullptr;
    bool m_wasCurrent = false;
    DataBuffer m_ownText;
    std::unique_ptr<PrintedTextReader> m_reader;
    // The text from where the next page starts on.
    std::u16string m_window;
    UString m_windowText;
    std::unique_ptr<WrappingTextField> m_field;
    std::int32_t m_pagesMade = 0;
    // Where the next page starts in the window.
    std::int64_t m_pageStart = 0;
    std::int32_t m_pageTop = 0;
    std::int32_t m_usable = 0;
    std::int16_t m_lastPage = 0;
    // The drawing target the layout measures with: the one of the job when its layout began.
    DrawingContext* m_layoutContext = nullptr;
    ViewWindow* m_layoutWindow = nullptr;
    PrintPaneText* m_printPane = nullptr;
    CPane* m_textPane = nullptr;
};

} // namespace pelrano
