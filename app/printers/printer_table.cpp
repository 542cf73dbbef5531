/*
 * Shows the manager's printers as rows with a state picture and a name, and passes each selection
 * change to the authorisation pane through showSelectedPrinter. setPrinterManager binds the list
 * and the settings, after which followPrinterList rebuilds the rows when the list changes, until
 * dropPrinterManager undoes the binding. Row numbers index the manager's list directly, so the
 * rows must keep its order. The pane's commands arrive in ExecuteCommand and the popup's choice in
 * DependencyChanged.
 */
#include "app/printers/printer_table.h"

#include "app/printers/row_tables.h"

#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/drawing/image_object.h"
#include "framework/drawing/resource_picture.h"
#include "framework/memory/c_void_ptr_array.h"
#include "printing/printer_manager.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"

namespace pelrano {

namespace {

constexpr std::int16_t kPrinterRowFont = 3;
constexpr std::int32_t kPrinterRowFontSize = 13;

} // namespace

PrinterTable::PrinterTable(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width,
                           std::int32_t height, std::int32_t left, std::int32_t top, SizingMode hSizing,
                           SizingMode vSizing)
    : CArrayPane(enclosure, nextHandler, width, height, left, top, hSizing, vSizing)
{
    // Rows leave room for the state pictures, whose longer side is drawn kIconSide.
    SetStandardCellSize(0, kRowHeight);
    // Adds columns up to two, one for the picture and one for the name, whatever number the base
    // class starts with.
    while (GetNumCols() < 2)
        AddCols(1, GetNumCols() - 1);
}

PrinterTable::~PrinterTable() = default;

void PrinterTable::setPrinterManager(PrinterManager& manager, const PrinterAuthServices& services)
{
    m_manager = &manager;
    m_services = services;
    m_chosen = nullptr;
    fillRows();
    setupAuthorisationPane();
    if (GetNumRows() > 0)
        SelectRow(0, false, true);
    // The listener is added last, so the rows, the pane and the first selection are in place
    // before a list change can call back.
    m_follower = std::make_unique<ListChangeCall>([this] { followPrinterList(); });
    manager.printerList().getPrinters().addListener(m_follower.get());
}

void PrinterTable::dropPrinterManager()
{
    m_follower.reset();
    SetArray(nullptr, false);
    // From here on printerAt, and with it selectedPrinter, returns null.
    m_manager = nullptr;
    m_chosen = nullptr;
    if (m_controls.panel != nullptr)
        m_controls.panel->Hide();
}

// Reads m_manager without a test, so callers must have set or checked it. The array holds pointers
// to the manager's own printers, not copies.
void PrinterTable::fillRows()
{
    auto* array = new CVoidPtrArray(10);
    List<Printer>& printers = m_manager->printerList().getPrinters();
    for (std::int32_t i = 0; i < printers.count(); ++i)
        array->Add(printers.get(i));
    SetArray(array, true);
}

void PrinterTable::followPrinterList()
{
    if (m_manager == nullptr)
        return;
    // Taken before the rows change, because a selection change along the way runs
    // showSelectedPrinter, which overwrites m_chosen.
    const Printer* chosen = m_chosen;
    fillRows();
    const List<Printer>& printers = m_manager->printerList().getPrinters();
    // Row 0 is the fallback when the chosen printer has gone, and -1 stands for an empty list.
    // With B chosen, a list that grows from A, B to X, A, B gives row 2.
    std::int32_t row = printers.count() > 0 ? 0 : -1;
    for (std::int32_t i = 0; i < printers.count(); ++i)
        if (chosen != nullptr && printers.get(i) == chosen)
            row = i;
    if (row >= 0)
        SelectRow(row, false, true);
    else
        DeselectAll(true);
    // The same row number may now stand for another printer, so the pane is filled again whether
    // or not the selection moved.
    showSelectedPrinter();
    Refresh();
}

Printer* PrinterTable::printerAt(std::int32_t row) const
{
    // The range is checked against the manager's list, not the table's row count, since the two
    // can differ until the rows are rebuilt. The -1 of an empty selection is caught here too.
    if (m_manager == nullptr || row < 0 || row >= m_manager->printerList().getPrinters().count())
        return nullptr;
    return m_manager->printerList().getPrinters().get(row);
}

Printer* PrinterTable::selectedPrinter() const
{
    return printerAt(GetSelectedRow());
}

PrinterSettings* PrinterTable::selectedPrinterSettings() const
{
    Printer* printer = selectedPrinter();
    if (printer == nullptr || m_services.settings == nullptr)
        return nullptr;
    return m_services.settings->getPrinterSettings(printer->name);
}

std::uint16_t PrinterTable::pictureOf(const Printer& printer) const
{
    if (m_services.settings == nullptr)
        return kOfferedPicture;
    const PrinterSettings* record = m_services.settings->getPrinterSettings(printer.name);
    // Hidden is tested first, so a printer with both flags shows the hidden picture, in step with
    // updateAuthorisationControls, where Hidden also wins.
    if (record->testFlag(PrinterSettings::kHidden) != 0)
        return kHiddenPicture;
    if (record->testFlag(PrinterSettings::kNeedsAuthentication) != 0)
        return kPasswordPicture;
    return kOfferedPicture;
}

void PrinterTable::SelectCellRect(const Rect& cells, bool extend, bool redraw)
{
    // The request is cut to its top row and widened to all columns: a top of 3 selects row 3
    // alone, even if more rows were asked for.
    const Rect row{0, cells.top, GetNumCols(), cells.top + 1};
    CArrayPane::SelectCellRect(row, extend, redraw);
    // Has to follow the base class call, since it reads the new selection.
    showSelectedPrinter();
}

void PrinterTable::DeselectCellRect(const Rect& cells, bool redraw)
{
    CArrayPane::DeselectCellRect(cells, redraw);
    showSelectedPrinter();
}

std::string PrinterTable::DumpText() const
{
    std::string text;
    for (std::int32_t row = 0; row < GetNumRows(); ++row) {
        const Printer* printer = printerAt(row);
        if (!text.empty())
            text += "; ";
        // A hidden printer shown as Office adds "2045 Office".
        if (printer != nullptr)
            text += std::to_string(pictureOf(*printer)) + " " + utf8Of(shownPrinterName(*printer));
    }
    return text;
}

std::string PrinterTable::DumpMarks() const
{
    return rowTableDumpMarks(*this);
}

void PrinterTable::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    // Keys that stepSelectedRow does not use go on to the base class.
    if (!stepSelectedRow(*this, keyCode))
        CArrayPane::HandleKeyDown(character, keyCode, event);
}

void PrinterTable::PaintCell(std::int32_t column, std::int32_t row, const Rect& rect)
{
    const Printer* printer = printerAt(row);
    if (printer == nullptr)
        return;
    Prepare();
    if (column == 0) {
        const ImageObject* picture = controlPicture(pictureOf(*printer));
        std::int32_t width = 0;
        std::int32_t height = 0;
        getImageSize(picture, width, height);
        const std::int32_t longer = std::max(width, height);
        DrawingContext* context = drawingState().context;
        // A picture without a size would make the scaling below divide by zero.
        if (longer <= 0 || context == nullptr)
            return;
        // The longer side becomes kIconSide; both sides are cut to whole pixels.
        const std::int32_t drawnWidth = width * kIconSide / longer;
        const std::int32_t drawnHeight = height * kIconSide / longer;
        // A picture of 32 by 24 in a cell of 22 by 22 is drawn 18 by 13, since 13.5 is cut, at 2
        // from the left and 4 from the top.
        drawImage(picture, *context, rect.left + (rect.width() - drawnWidth) / 2,
                  rect.top + (rect.height() - drawnHeight) / 2, drawnWidth, drawnHeight, 0);
        return;
    }
    moveTo(rect.left + 2, rect.bottom - 3);
    setForeColor(DrawsLightText(column, row) ? makeRGB(255, 255, 255) : makeRGB(80, 80, 80));
    setTextFont(kPrinterRowFont);
    setTextSize(kPrinterRowFontSize);
    drawStringAtPen(shownPrinterName(*printer).text());
}

void PrinterTable::DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info)
{
    // The null test matters when the popup was never set: a null provider would otherwise equal
    // the null control.
    if (reason == kPopupChoice && provider != nullptr && provider == m_controls.authType)
        authTypeChanged();
    // The base class gets every notification, including the one handled above.
    CArrayPane::DependencyChanged(provider, reason, info);
}

void PrinterTable::ExecuteCommand(std::int32_t command)
{
    switch (command) {
    case kEditUsersCommand:
        editOrTestUsers();
        return;
    case kRequiresAuthenticationCommand:
        requiresAuthenticationChanged();
        return;
    case kAllowPasswordSaveCommand:
        allowPasswordSaveChanged();
        return;
    case kHiddenPrinterCommand:
        hiddenChanged();
        return;
    default:
        // The pane's own commands return above and go no further; any other number is left to the
        // base class.
        CArrayPane::ExecuteCommand(command);
    }
}

} // namespace pelrano
