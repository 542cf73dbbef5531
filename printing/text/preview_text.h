#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text/ustring.h"
#include "printing/print_controller.h"
#include "printing/print_pane.h"

namespace pelrano {

class DataSource;
class PreviewText;
class WrappingTextField;

// The text of a plain-text document's bytes: a byte-order mark or well-formed UTF-8 decides
// the encoding; every carriage return becomes a space (a CR LF line end is then a space and
// the line feed, a lone CR no longer ends a line); text that is neither marked nor UTF-8 is
// taken as Mac OS Roman and read as its Windows Latin-1 equivalent. A 0 byte ends the text.
UString decodePrintedText(DataSource& bytes);

// The print pane of text jobs: before the page count is taken it has its controller break the
// text into pages of the record's page size.
class PrintPaneText : public PrintPane {
public:
    PrintPaneText(CView* enclosure, PreviewText* controller);
    ~PrintPaneText() override;

    void BeforePrinting(CPrinter& printer, std::int32_t pageWidth, std::int32_t pageHeight) override;

private:
    PreviewText* m_controller;
};

// The print controller of plain text ("TEXT" documents): decodes the document's bytes
// (decodePrintedText), breaks the text into pages of word-wrapped lines in font 3 at the
// settings' text font size, and prints them within the settings' default margins (the
// document's "Margins" option is not read). The outcome is reported to the printer manager;
// nothing is raised. Main thread.
class PreviewText : public PreviewCoreController {
public:
    explicit PreviewText(Preferences& preferences);
    ~PreviewText() override;

    void BuildWindow() override;
    void print(PrinterManager& printerManager, QueueDocument& document) override;
    // Shows the field of the page (counting from 1) alone, then prints the page.
    void PrintPage(std::int16_t page) override;

    // Makes one wrapping field per page of the current text, each as high as the usable page
    // height (page height less the default top and bottom margins) and placed one usable
    // height below the previous one; the text pane becomes as high as all of them. Every page
    // takes at least one line, even when the usable height is below one line. An empty text
    // makes no field.
    void buildTextPages(std::int32_t pageWidth, std::int32_t pageHeight);

    const UString& text() const { return m_text; }
    void setText(const UString& text) { m_text = text; }
    PrintPaneText* printPane() const { return m_printPane; }
    CPane* textPane() const { return m_textPane; }
    // The fields of the current job, in page order; each removes itself from the text pane
    // when deleted.
    const std::vector<std::unique_ptr<WrappingTextField>>& pageFields() const { return m_pageFields; }

private:
    std::vector<std::unique_ptr<WrappingTextField>> m_pageFields;
    // The page field shown for the last page printed; -1: all as made.
    std::int64_t m_shownField = -1;
    UString m_text;
    PrintPaneText* m_printPane = nullptr;
    CPane* m_textPane = nullptr;
};

} // namespace pelrano
