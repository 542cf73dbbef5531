#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/printers/row_tables.h"
#include "core/text/list.h"
#include "framework/tables/c_table.h"
#include "framework/views/view_dump.h"

namespace pelrano {

class C3DButton;
class Printer;
class PrinterManager;
class QueueDocument;
class QueueTable;

// The hold button's and the delete button's commands.
inline constexpr std::int32_t kDeleteDocumentCommand = 1005;
inline constexpr std::int32_t kHoldDocumentCommand = 1006;

// Attached to one printer's queue; every change of that queue rebuilds the table's rows, but a
// document's new state (kListItemReplaced) only redraws them and retitles the buttons, so the
// selection stays. Detaches itself when it goes; a queue that goes first leaves it detached.
class QueueListener : public ListListener {
public:
    explicit QueueListener(QueueTable& table) : m_table(table) {}
    void listChanged(ListBase& list) override;
    void listItemChanged(ListBase& list, void* item, std::int32_t kind) override;

private:
    QueueTable& m_table;
};

// The main window's document queue: one row per queued document whose part index is 0, printer
// by printer in the order of the printer manager's list and, within a printer, in queue order.
// Three columns: the state's text (100 wide), the file name (the table's width less 300) and the
// printer's name (200). It keeps no copy of the queue: every count, cell and command reads the
// printers afresh, and any change of a queue rebuilds the rows, which clears the selection.
//
// Selections cover one whole row. The hold button (1006) reads "Hold" for a queued or printing
// document (and takes no click while it prints), "Print" for one held for manual printing and
// "Retry" otherwise; it holds a queued document, releases a manual one and queues any other
// again, and the new state is written to the document's queue file, so it holds across a
// restart. Delete (1005) removes the document and the other parts of its group with their queue
// files. Without a selection both buttons ignore clicks.
//
// Lifetime: a pane of the main window; the buttons are panes of the same window and the printer
// manager outlives the window. Main thread: the queues notify on the thread that changes them,
// which is the main thread in this program.
class QueueTable : public CTable, public ViewDumpFacts {
public:
    static constexpr std::int32_t kStateWidth = 100;
    static constexpr std::int32_t kPrinterWidth = 200;

    QueueTable(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
               std::int32_t left, std::int32_t top, SizingMode hSizing, SizingMode vSizing);
    ~QueueTable() override;

    // Keeps the two buttons (not owned) and titles and enables them for the selection.
    void setButtons(C3DButton* deleteButton, C3DButton* holdButton);
    // Listens to every printer's queue of the manager, and to its list of printers, whose
    // printers found later are listened to as they come; shows the documents queued.
    void setPrinterManager(PrinterManager& manager);
    // Stops listening and forgets the manager (it is about to go): no rows.
    void dropPrinterManager();

    // Clears the selection and makes one row per part-0 document.
    void rebuildRows();
    // The document of a row and its printer; false (both null) past the last document.
    bool findDocumentAtRow(std::int32_t row, QueueDocument*& document, Printer*& printer) const;
    // The document of the topmost selected row; null when nothing is selected.
    QueueDocument* selectedDocument() const;
    void updateButtons();
    // Command 1006 on the selected document.
    void holdOrRelease();
    // Command 1005 on the selected document.
    void deleteSelectedDocument();

    void ExecuteCommand(std::int32_t command) override;
    void SelectCellRect(const Rect& cells, bool extend, bool redraw) override;
    void DeselectCellRect(const Rect& cells, bool redraw) override;
    void PaintCell(std::int32_t column, std::int32_t row, const Rect& rect) override;
    // Up and Down step the selected row.
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;

    // The dump: the rows' texts ("state | file | printer", "; " between rows), no command, the
    // row height and the selected row.
    std::string DumpText() const override;
    std::int32_t DumpCommand() const override { return 0; }
    std::string DumpMarks() const override;

private:
    // One queue listener per printer of the manager's list, the old ones gone.
    void listenToQueues();

    PrinterManager* m_manager = nullptr;
    C3DButton* m_deleteButton = nullptr;
    C3DButton* m_holdButton = nullptr;
    std::vector<std::unique_ptr<QueueListener>> m_listeners;
    std::unique_ptr<ListChangeCall> m_printersFollower;
};

} // namespace pelrano
