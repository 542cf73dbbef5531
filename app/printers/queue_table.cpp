#include "app/printers/queue_table.h"

#include "app/printers/row_tables.h"

#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "printing/conditional_logger.h"
#include "printing/printer_manager.h"

namespace pelrano {

namespace {

constexpr std::int16_t kQueueRowFont = 3;
constexpr std::int32_t kQueueRowFontSize = 13;

const char* holdTitleKey(QueueStatus state)
{
    switch (state) {
    case QueueStatus::queued:
    case QueueStatus::printing:
        return "HOLD_BUTTON";
    case QueueStatus::manual:
        return "PRINT";
    default:
        return "RETRY";
    }
}

} // namespace

void QueueListener::listChanged(ListBase&)
{
    m_table.rebuildRows();
}

void QueueListener::listItemChanged(ListBase& list, void* item, std::int32_t kind)
{
    if (kind != kListItemReplaced) {
        ListListener::listItemChanged(list, item, kind);
        return;
    }
    m_table.Refresh();
    m_table.updateButtons();
}

QueueTable::QueueTable(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                       std::int32_t left, std::int32_t top, SizingMode hSizing, SizingMode vSizing)
    : CTable(enclosure, nextHandler, width, height, left, top, hSizing, vSizing)
{
    AddCols(3, -1);
    SetColWidth(0, kStateWidth);
    SetColWidth(1, width - kStateWidth - kPrinterWidth);
    SetColWidth(2, kPrinterWidth);
}

QueueTable::~QueueTable() = default;

void QueueTable::setButtons(C3DButton* deleteButton, C3DButton* holdButton)
{
    m_deleteButton = deleteButton;
    m_holdButton = holdButton;
    updateButtons();
}

void QueueTable::setPrinterManager(PrinterManager& manager)
{
    m_manager = &manager;
    listenToQueues();
    m_printersFollower = std::make_unique<ListChangeCall>([this] {
        listenToQueues();
        rebuildRows();
    });
    manager.printerList().getPrinters().addListener(m_printersFollower.get());
    updateButtons();
    rebuildRows();
}

void QueueTable::listenToQueues()
{
    m_listeners.clear();
    List<Printer>& printers = m_manager->printerList().getPrinters();
    for (std::int32_t i = 0; i < printers.count(); ++i) {
        auto listener = std::make_unique<QueueListener>(*this);
        printers.get(i)->addQueueListener(listener.get());
        m_listeners.push_back(std::move(listener));
    }
}

void QueueTable::dropPrinterManager()
{
    m_printersFollower.reset();
    m_listeners.clear();
    m_manager = nullptr;
    rebuildRows();
}

void QueueTable::rebuildRows()
{
    DeselectAll(true);
    if (GetNumRows() > 0)
        DeleteRows(GetNumRows(), 0);
    if (m_manager == nullptr)
        return;
    std::int32_t rows = 0;
    List<Printer>& printers = m_manager->printerList().getPrinters();
    for (std::int32_t i = 0; i < printers.count(); ++i)
        rows += printers.get(i)->countFirstDocuments();
    if (rows > 0)
        AddRows(rows, -1);
}

bool QueueTable::findDocumentAtRow(std::int32_t row, QueueDocument*& document, Printer*& printer) const
{
    document = nullptr;
    printer = nullptr;
    if (m_manager == nullptr || row < 0)
        return false;
    std::int32_t before = 0;
    List<Printer>& printers = m_manager->printerList().getPrinters();
    for (std::int32_t i = 0; i < printers.count(); ++i) {
        Printer* candidate = printers.get(i);
        const std::int32_t count = candidate->countFirstDocuments();
        if (row - before < count) {
            document = candidate->getFirstDocument(row - before);
            if (document == nullptr)
                return false;
            printer = candidate;
            return true;
        }
        before += count;
    }
    return false;
}

QueueDocument* QueueTable::selectedDocument() const
{
    Point cell{0, 0};
    if (!GetFirstSelected(true, cell))
        return nullptr;
    QueueDocument* document = nullptr;
    Printer* printer = nullptr;
    findDocumentAtRow(cell.v, document, printer);
    return document;
}

void QueueTable::updateButtons()
{
    if (m_holdButton == nullptr || m_deleteButton == nullptr)
        return;
    const QueueDocument* document = selectedDocument();
    const QueueStatus state = document != nullptr ? document->printStatus() : QueueStatus::queued;
    m_holdButton->SetTitle(AppLanguage::lookup(holdTitleKey(state)));
    m_deleteButton->SetAcceptsClicks(document != nullptr);
    m_holdButton->SetAcceptsClicks(document != nullptr && state != QueueStatus::printing);
}

void QueueTable::holdOrRelease()
{
    QueueDocument* document = selectedDocument();
    if (document == nullptr || m_manager == nullptr)
        return;
    PrinterList& printers = m_manager->printerList();
    switch (document->printStatus()) {
    case QueueStatus::printing:
        return;
    case QueueStatus::queued:
        printers.setDocumentState(*document, QueueStatus::held);
        break;
    case QueueStatus::manual:
        document->releasedFromManual = 1;
        printers.setDocumentState(*document, QueueStatus::queued);
        break;
    default:
        if (document->printStatus() == QueueStatus::authorising) {
            // The local user prints it without the password the sender never gave.
            UString line("Document awaiting authorisation released by the local user: ");
            line += document->getFilename();
            if (ConditionalLogger* logger = m_manager->logger())
                logger->log(line);
            // Its batch was refused and so never completed, and the queue prints only
            // documents of completed batches.
            if (!printers.hasCompletedBatch(document->batch))
                printers.addCompletedBatch(document->batch);
        }
        printers.setDocumentState(*document, QueueStatus::queued);
        break;
    }
    const bool released = document->printStatus() == QueueStatus::queued && document->releasedFromManual != 0;
    m_manager->files().saveDocStatus(document);
    if (released) {
        // The row stays selected: it shows its new state and the button what it would now do.
        Refresh();
        updateButtons();
        return;
    }
    rebuildRows();
}

void QueueTable::deleteSelectedDocument()
{
    QueueDocument* document = selectedDocument();
    if (document == nullptr || m_manager == nullptr)
        return;
    List<QueueDocument> group(false, 10);
    m_manager->printerList().getDocumentGroup(group, document);
    m_manager->step().deleteDocument(document);
    for (std::int32_t i = 0; i < group.count(); ++i)
        m_manager->step().deleteDocument(group.get(i));
}

void QueueTable::ExecuteCommand(std::int32_t command)
{
    if (command == kDeleteDocumentCommand) {
        deleteSelectedDocument();
        return;
    }
    if (command == kHoldDocumentCommand) {
        holdOrRelease();
        return;
    }
    CTable::ExecuteCommand(command);
}

void QueueTable::SelectCellRect(const Rect& cells, bool extend, bool redraw)
{
    const Rect row{0, cells.top, GetNumCols(), cells.top + 1};
    CTable::SelectCellRect(row, extend, redraw);
    updateButtons();
}

void QueueTable::DeselectCellRect(const Rect& cells, bool redraw)
{
    CTable::DeselectCellRect(cells, redraw);
    updateButtons();
}

std::string QueueTable::DumpText() const
{
    std::string text;
    for (std::int32_t row = 0; row < GetNumRows(); ++row) {
        QueueDocument* document = nullptr;
        Printer* printer = nullptr;
        if (!text.empty())
            text += "; ";
        if (findDocumentAtRow(row, document, printer))
            text += utf8Of(document->getStatusText()) + " | " + utf8Of(document->getFilename()) + " | " +
                    utf8Of(shownPrinterName(*printer));
    }
    return text;
}

std::string QueueTable::DumpMarks() const
{
    return rowTableDumpMarks(*this);
}

void QueueTable::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    if (!stepSelectedRow(*this, keyCode))
        CTable::HandleKeyDown(character, keyCode, event);
}

void QueueTable::PaintCell(std::int32_t column, std::int32_t row, const Rect& rect)
{
    QueueDocument* document = nullptr;
    Printer* printer = nullptr;
    if (!findDocumentAtRow(row, document, printer))
        return;
    Prepare();
    moveTo(rect.left + 2, rect.bottom - 3);
    setForeColor(IsCellSelected(column, row) ? makeRGB(255, 255, 255) : makeRGB(64, 64, 64));
    setTextFont(kQueueRowFont);
    setTextSize(kQueueRowFontSize);
    if (column == 0)
        drawStringAtPen(document->getStatusText().text());
    else if (column == 1)
        drawStringAtPen(document->getFilename().text());
    else
        drawStringAtPen(shownPrinterName(*printer).text());
}

} // namespace pelrano
