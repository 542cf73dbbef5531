#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "core/text/list.h"

namespace pelrano {

class CTable;
class Printer;
class UString;

// What the printers page's two tables share: their selections are whole rows.

// Up and Down move a whole-row selection by one row (the framework's arrow keys move only a
// one-cell selection); with nothing selected either selects the first row. True when the key
// was one of the two; the selection stays at the first and the last row.
bool stepSelectedRow(CTable& table, std::int32_t keyCode);

// Calls `changed` on every change of the list it is attached to (the tables follow the printer
// manager's list of printers with it).
class ListChangeCall : public ListListener {
public:
    explicit ListChangeCall(std::function<void()> changed) : m_changed(std::move(changed)) {}
    void listChanged(ListBase&) override { m_changed(); }

private:
    std::function<void()> m_changed;
};

// The tables' dump marks: "rowHeight=<height of row 0, 0 without rows>" and " selected=<row>"
// while a row is selected.
std::string rowTableDumpMarks(const CTable& table);

// The name a row shows of a printer: the preview printer's in the current language (it was
// named in the language of the start, which a switch since has changed), any other's own.
UString shownPrinterName(const Printer& printer);

} // namespace pelrano
