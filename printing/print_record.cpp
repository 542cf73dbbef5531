/*
 * Carries print settings between a dialog record, the measures of a device context and the job
 * settings for a printer. updatePrintRecordFromPrintDlg brings the dialog's results into the print
 * record and, when the dialog holds a device context, has setPrintRecordPageRects measure the
 * page. In the other direction, initDevModeFromPrintRecord makes fresh job settings and lays the
 * record's paper settings over them. The functions keep no state of their own: everything lives in
 * the records passed in.
 */
#include "printing/print_record.h"

#include <algorithm>

#include "printing/printer_device_context.h"

namespace pelrano {

PrintDialogRecord::PrintDialogRecord() = default;
PrintDialogRecord::~PrintDialogRecord() = default;
PrintDialogRecord::PrintDialogRecord(PrintDialogRecord&&) noexcept = default;
PrintDialogRecord& PrintDialogRecord::operator=(PrintDialogRecord&&) noexcept = default;

void initPrintDlg(PrintDialogRecord& dialog, QWidget* owner, std::uint32_t flags)
{
    // The assignment drops the old job settings, printer name and device context, so a caller that
    // still needs one of them has to move it out first.
    dialog = PrintDialogRecord();
    dialog.structSize = 66;
    dialog.owner = owner;
    dialog.flags = flags | PrintDialogRecord::kNoSelection;
    dialog.fromPage = 1;
    dialog.toPage = 65535;
    dialog.minPage = 1;
    dialog.maxPage = 65535;
    dialog.copies = 1;
}

void setPrintRecordPageRects(PrintRecord& record, const DeviceCaps& caps)
{
    record.verticalResolution = 72;
    record.horizontalResolution = 72;
    // The lower bound of 1 prevents a division by zero on an unmeasured context. At 288 dots per
    // inch the factor is 0.25, so a vertRes of 3168 becomes 792 and pageRect.bottom 791.
    const float sx = 72.0f / static_cast<float>(std::max(1, caps.logPixelsX));
    const float sy = 72.0f / static_cast<float>(std::max(1, caps.logPixelsY));
    auto scaled = [](std::int32_t value, float factor) {
        return static_cast<std::int16_t>(static_cast<float>(value) * factor);
    };
    record.pageRect.top = 0;
    record.pageRect.left = 0;
    record.pageRect.bottom = static_cast<std::int16_t>(scaled(caps.vertRes, sy) - 1);
    record.pageRect.right = static_cast<std::int16_t>(scaled(caps.horzRes, sx) - 1);
    // Coordinates start at the printable area's corner, so the sheet's own corner is negative: an
    // offset of 72 dots at 288 per inch gives -18.
    record.paperRect.top = scaled(-caps.physicalOffsetY, sy);
    record.paperRect.left = scaled(-caps.physicalOffsetX, sx);
    record.paperRect.bottom = scaled(caps.physicalHeight - caps.physicalOffsetY, sy);
    record.paperRect.right = scaled(caps.physicalWidth - caps.physicalOffsetX, sx);
}

void updatePrintRecordFromPrintDlg(PrintRecord& record)
{
    PrintDialogRecord& dialog = record.printDialog;
    record.firstPage = static_cast<std::int16_t>(dialog.fromPage);
    // Without the cap, the 65535 that initPrintDlg sets would turn into -1 in 16 bits.
    record.lastPage = static_cast<std::int16_t>(std::min(dialog.toPage, 32766));
    record.numCopies = static_cast<std::int16_t>(dialog.copies);
    if (dialog.devMode) {
        if ((dialog.devMode->fields & PrintDevMode::kCopies) != 0)
            record.numCopies = dialog.devMode->copies;
        // Bit 15 is the sign bit, so landscape codes are negative: size 9 in landscape is 0x8009,
        // stored as -32759.
        record.paperCode = static_cast<std::int16_t>(
            dialog.devMode->paperSize | (dialog.devMode->orientation == PrintDevMode::kLandscape ? 0x8000 : 0));
    }
    if (dialog.deviceContext)
        setPrintRecordPageRects(record, dialog.deviceContext->caps());
}

void freePrintRecordDevHandles(PrintRecord& record)
{
    record.printDialog.devMode.reset();
    record.printDialog.devNames.reset();
}

void initDevModeFromPrintRecord(const PrintRecord& record, PrintDevMode& devMode, std::int32_t blockSize)
{
    devMode = PrintDevMode();
    devMode.specVersion = 0x401;
    devMode.size = PrintDevMode::kPublicSize;
    // A block smaller than the public part gives 0 instead of wrapping round: 1000 bytes leave
    // 780, 100 bytes leave 0.
    devMode.driverExtra = static_cast<std::uint16_t>(std::max(0, blockSize - PrintDevMode::kPublicSize));
    devMode.scale = 100;
    devMode.copies = 1;
    applyPrintRecordToDevMode(record, devMode);
}

void applyPrintRecordToDevMode(const PrintRecord& record, PrintDevMode& devMode)
{
    if (record.customPaper == 0)
        return;
    // This assigns the mask and does not add to it, so bits such as kCopies or kDuplex have to be
    // set after this call.
    devMode.fields = PrintDevMode::kOrientation | PrintDevMode::kPaperLength | PrintDevMode::kPaperWidth;
    devMode.orientation = record.isPortrait != 0 ? PrintDevMode::kPortrait : PrintDevMode::kLandscape;
    devMode.paperLength = static_cast<std::int16_t>(10 * record.paperLength);
    devMode.paperWidth = static_cast<std::int16_t>(10 * record.paperWidth);
}

} // namespace pelrano
