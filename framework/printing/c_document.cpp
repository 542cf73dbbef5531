/*
 * Gives a director its save, close and print behaviour. Closing first asks about unsaved changes
 * and goes on to the director's own Close only when that is settled. For printing, the page size
 * comes from the printer's record, the main pane lays out and draws the pages, and the printer
 * keeps the page breaks from which pages are counted. Main pane and printer can be swapped for a
 * while and put back, so the hooks work on whichever pair is current.
 */
#include "framework/printing/c_document.h"

#include <algorithm>
#include <utility>

#include <QApplication>

#include "core/errors/c_exception.h"
#include "core/text/pascal_string.h"
#include "framework/dialogs/message_box.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/text/core_message_table.h"
#include "framework/text/param_text.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/menu_link.h"
#include "framework/windows/wait_cursor.h"

namespace pelrano {

namespace {

constexpr std::int32_t kSaveCommand = 5;
constexpr std::int32_t kSaveAsCommand = 6;
constexpr std::int32_t kPageSetupCommand = 8;
constexpr std::int32_t kPrintCommand = 9;
constexpr std::int32_t kSaveQuestion = 15;
constexpr std::int32_t kQuittingText = 20;
constexpr std::int32_t kClosingText = 21;
constexpr std::int32_t kTooManyPages = 128;
constexpr std::int32_t kTooManyPagesMessage = 4;

// Does nothing without an application or a menu bar, so RefreshMenus needs no checks of its own.
void enable(std::int32_t command)
{
    if (CApplication* application = CApplication::instance(); application && application->GetMenuBar())
        application->GetMenuBar()->EnableCommand(command);
}

} // namespace

ClassId CDocument::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

// During construction the virtual call runs this class's PrepareForPrinting and CreatePrinter, not
// overrides in a derived class.
CDocument::CDocument(bool preparePrinting) : CDirector(CApplication::instance())
{
    if (preparePrinting)
        PrepareForPrinting();
}

CDocument::~CDocument()
{
    // This pointer may refer to a printer borrowed through SetPrintTarget, so it is only cleared;
    // the owned printer is the one deleted.
    m_printer = nullptr;
    m_ownPrinter.reset();
}

CDocument* CDocument::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDocument*>(CDirector::IsA(id));
}

bool CDocument::AskBeforeClose(bool quitting)
{
    if (!IsChanged())
        return true;
    if (CWindow* window = GetWindow())
        window->Update(true);
    // With confirmation off, control falls straight through to the save, and its result alone
    // decides whether the document may close.
    if (m_confirmSave) {
        unsigned char question[kPascalBufferSize];
        unsigned char parameter[kPascalBufferSize];
        unsigned char title[kPascalBufferSize];
        copyCToPascal(question, coreMessageText(kSaveQuestion));
        const std::string name = GetName();
        copyCToPascal(title, name.c_str());
        // Parameter 0 is the document name, which also serves as the box title; parameter 1 is the
        // quitting or closing text.
        substituteParams(question, title, 0);
        copyCToPascal(parameter, coreMessageText(quitting ? kQuittingText : kClosingText));
        substituteParams(question, parameter, 1);
        const int answer = showMessageBox(question, title, kMessageBoxYesNoCancel | kMessageBoxExclamation);
        if (answer == kAnswerCancel)
            return false;
        if (answer != kAnswerYes)
            return true;
    }
    // Made only after the question is answered, and kept until SaveDocument has returned.
    WaitCursor wait;
    return SaveDocument();
}

void CDocument::PrepareForPrinting()
{
    CreatePrinter();
    m_pageWidth = kDefaultPageWidth;
    m_pageHeight = kDefaultPageHeight;
}

void CDocument::CreatePrinter()
{
    SetPrinter(std::make_unique<CPrinter>());
}

void CDocument::SetPrinter(std::unique_ptr<CPrinter> printer)
{
    // The assignment deletes the previous owned printer, so m_printer has to be set again right
    // after it.
    m_ownPrinter = std::move(printer);
    m_printer = m_ownPrinter.get();
}

void CDocument::takePageSize()
{
    if (m_printer == nullptr)
        return;
    // Without a record the earlier page size stays. A rectangle from left 18 to right 594 gives a
    // width of 576.
    if (const PrintRecord* record = printRecordOf(m_printer->GetPrintRecord())) {
        m_pageWidth = static_cast<std::int16_t>(record->pageRect.right - record->pageRect.left);
        m_pageHeight = static_cast<std::int16_t>(record->pageRect.bottom - record->pageRect.top);
    }
}

void CDocument::PreparePrinting()
{
    if (m_printer == nullptr)
        return;
    // Has to come first, since the pane is handed the page size for its layout.
    takePageSize();
    if (m_mainPane != nullptr)
        m_mainPane->BeforePrinting(*m_printer, m_pageWidth, m_pageHeight);
    else
        m_printer->ClearPageBreaks();
}

std::int32_t CDocument::CountPages()
{
    if (m_printer == nullptr)
        return 0;
    // Existing page breaks are reused; the layout is made here only when there are none.
    if (!m_printer->HasPageBreaks())
        PreparePrinting();
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    m_printer->GetPageGrid(rows, columns);
    // A grid of 3 rows and 4 columns counts 12 pages. A product of 999 still passes, 1000 raises
    // the failure.
    const std::int32_t pages = static_cast<std::int32_t>(rows) * columns;
    if (pages > kMaximumPages)
        throwFailure(kTooManyPages, kTooManyPagesMessage);
    return pages;
}

void CDocument::BeginPrintRange(std::int32_t* firstPage, std::int32_t* lastPage)
{
    // CountPages takes the page size only when it has to lay out, so it is refreshed here for the
    // PrintPage calls that follow.
    takePageSize();
    // Swapped before the limit is applied: a range of 9 to 2 becomes 2 to 9, and with 5 pages it
    // ends as 2 to 5.
    if (*firstPage > *lastPage)
        std::swap(*firstPage, *lastPage);
    const std::int32_t pages = CountPages();
    if (*lastPage >= pages)
        *lastPage = pages;
    if (m_mainPane != nullptr)
        m_mainPane->StartPrinting(*firstPage, *lastPage);
}

void CDocument::PrintPage(std::int16_t page)
{
    if (m_mainPane != nullptr && m_printer != nullptr)
        m_mainPane->PrintPage(page, m_pageWidth, m_pageHeight, *m_printer);
}

void CDocument::AfterPrinting()
{
    if (m_mainPane != nullptr)
        m_mainPane->FinishPrinting();
}

// Holds one saved pair, so calls do not nest: a second call before RestorePrintTarget would save
// the replacements over the originals. The pane and printer passed in stay the caller's.
void CDocument::SetPrintTarget(CPane* pane, CPrinter* printer)
{
    m_savedMainPane = m_mainPane;
    m_savedPrinter = m_printer;
    if (pane != nullptr)
        m_mainPane = pane;
    if (printer != nullptr)
        m_printer = printer;
}

// Call only after SetPrintTarget; without a saved pair both the main pane and the printer become
// null.
void CDocument::RestorePrintTarget()
{
    m_mainPane = m_savedMainPane;
    m_printer = m_savedPrinter;
    m_savedMainPane = nullptr;
    m_savedPrinter = nullptr;
}

bool CDocument::WriteDocumentFile(const std::string&)
{
    return false;
}

bool CDocument::SaveDocumentAs()
{
    std::string fileName;
    if (!ChooseSaveFile(fileName))
        return false;
    // Starts after the file is chosen, so the wait cursor covers only the writing.
    WaitCursor wait;
    return WriteDocumentFile(fileName);
}

bool CDocument::ChooseSaveFile(std::string&)
{
    return false;
}

std::string CDocument::GetName() const
{
    CWindow* window = GetWindow();
    if (window == nullptr)
        return {};
    unsigned char title[kPascalBufferSize];
    window->GetTitle(title);
    // The title is a Pascal string: byte 0 holds the length and the text starts at byte 1, so the
    // length is passed explicitly.
    return std::string(reinterpret_cast<const char*>(title + 1), title[0]);
}

void CDocument::ExecuteCommand(std::int32_t command)
{
    switch (command) {
    case kSaveCommand: {
        WaitCursor wait;
        SaveDocument();
        break;
    }
    case kSaveAsCommand:
        SaveDocumentAs();
        break;
    // Handled here with no effect, so these two commands do not reach the director.
    case kPageSetupCommand:
    case kPrintCommand:
        break;
    default:
        CDirector::ExecuteCommand(command);
        break;
    }
}

// The director goes first, then this class adds its own items: Save needs a changed document, page
// setup and print need a printer.
void CDocument::RefreshMenus()
{
    CDirector::RefreshMenus();
    enable(kSaveAsCommand);
    if (IsChanged())
        enable(kSaveCommand);
    if (m_printer != nullptr) {
        enable(kPageSetupCommand);
        enable(kPrintCommand);
    }
}

bool CDocument::Close(bool quitting)
{
    if (!AskBeforeClose(quitting))
        return false;
    // A successful close deletes this object, so nothing may touch its members after this call.
    return CDirector::Close(quitting);
}

} // namespace pelrano
