/*
 * Makes and reads the handle-memory blocks of the print dialogs and carries values between a print
 * record, a printer's settings and a dialog's answer. A dialog record starts from initPrintDlg;
 * its answer goes back through updatePrintRecordFromPrintDlg, which reads the settings handle and
 * then measures the printer. Both forms of measuring end in the one computation on DeviceCaps.
 * Readers of a handle check its block first, while the makers raise instead of returning null.
 */
#include "framework/printing/print_record.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/errors/c_exception.h"
#include "framework/drawing/drawing_context.h"

namespace pelrano {

namespace {

// Constructs a T in the raw block, so its default member values are in place and a real object
// lives there before recordOf hands out a pointer to it.
template <typename T> Handle newRecordHandle()
{
    Handle handle = newHandle(static_cast<std::int32_t>(sizeof(T)));
    failIfNull(handle);
    new (handle->block) T{};
    return handle;
}

// The size is checked, not the kind of record, so the caller must pass a handle that was made for
// a T.
template <typename T> T* recordOf(Handle handle)
{
    if (handle == nullptr || handle->block == nullptr || handle->size < static_cast<std::int32_t>(sizeof(T)))
        return nullptr;
    return std::launder(static_cast<T*>(handle->block));
}

// Goes through 32 bits because converting a float straight to a 16-bit integer it does not fit is
// undefined. The fraction is dropped toward zero: 18.9 gives 18 and -18.9 gives -18.
std::int16_t truncate16(float value)
{
    return static_cast<std::int16_t>(static_cast<std::int32_t>(value));
}

} // namespace

Handle newPrintRecord()
{
    return newRecordHandle<PrintRecord>();
}

PrintRecord* printRecordOf(Handle record)
{
    return recordOf<PrintRecord>(record);
}

Handle newDevModeHandle()
{
    return newRecordHandle<DevMode>();
}

DevMode* devModeOf(Handle devMode)
{
    return recordOf<DevMode>(devMode);
}

Handle newDevNamesHandle(const UString& printerName)
{
    std::int64_t count = 0;
    const char* bytes = printerName.toMultiByte(65001, &count);
    // One byte more than the text, for the NUL; an empty name still gets a one-byte block.
    Handle handle = newHandle(static_cast<std::int32_t>(count + 1));
    failIfNull(handle);
    auto* block = static_cast<char*>(handle->block);
    std::memcpy(block, bytes, static_cast<std::size_t>(count));
    block[count] = '\0';
    return handle;
}

UString devNamesOf(Handle devNames)
{
    UString name;
    if (devNames == nullptr || devNames->block == nullptr || devNames->size <= 0)
        return name;
    const auto* block = static_cast<const char*>(devNames->block);
    // The search stops at the block's size, so a block without a NUL gives all its bytes instead
    // of being read past its end.
    const auto length = static_cast<std::int64_t>(strnlen(block, static_cast<std::size_t>(devNames->size)));
    name.assignBytes(block, length, 65001);
    return name;
}

// The whole record is overwritten and handles it still holds are not freed, so they must be
// disposed of beforehand.
void initPrintDlg(PrintDialogRecord& dialog, QWidget* owner, std::uint32_t flags)
{
    dialog = PrintDialogRecord{};
    dialog.structSize = kPrintDialogRecordSize;
    dialog.owner = owner;
    dialog.flags = flags | kPrintNoSelection;
    dialog.fromPage = 1;
    dialog.toPage = 0xFFFF;
    dialog.minPage = 1;
    dialog.maxPage = 0xFFFF;
    dialog.copies = 1;
}

Handle initialDevModeHandle()
{
    return nullptr;
}

void initDevModeFromPrintRecord(const PrintRecord& record, DevMode& devMode, std::int32_t size)
{
    devMode = DevMode{};
    devMode.specVersion = 0x401;
    devMode.size = kDevModeBaseSize;
    // Cannot go below 0: a size of 300 gives 80 driver bytes, a size of 200 gives none.
    devMode.driverExtra = static_cast<std::uint16_t>(std::max<std::int32_t>(0, size - kDevModeBaseSize));
    devMode.scale = 100;
    devMode.copies = 1;
    applyPrintRecordToDevMode(record, devMode);
}

void applyPrintRecordToDevMode(const PrintRecord& record, DevMode& devMode)
{
    if (record.customPaper == 0)
        return;
    // Assigned rather than added to, so bits set earlier, such as the one for copies, are cleared.
    devMode.fields = kDevModeOrientation | kDevModePaperLength | kDevModePaperWidth;
    devMode.orientation = record.isPortrait != 0 ? kPortrait : kLandscape;
    devMode.paperLength = static_cast<std::int16_t>(record.paperLength * 10);
    devMode.paperWidth = static_cast<std::int16_t>(record.paperWidth * 10);
}

void applyDevModeToPrintRecord(PrintRecord& record, const DevMode& devMode)
{
    if ((devMode.fields & kDevModeCopies) != 0)
        record.numCopies = devMode.copies;
    // Taken whatever the field bits say; the assignment also clears an old landscape bit. Paper
    // code 9 in landscape gives 0x8009.
    record.paperCode = static_cast<std::uint16_t>(devMode.paperSize);
    if (devMode.orientation == kLandscape)
        record.paperCode |= kLandscapePaperBit;
}

void updatePrintRecordFromPrintDlg(PrintRecord& record, const PrintDialogRecord& dialog)
{
    // The cap keeps the unsigned dialog value within the record's signed 16 bits: the open-ended
    // 0xFFFF becomes 32766, not -1.
    record.firstPage = static_cast<std::int16_t>(std::min<std::uint16_t>(dialog.fromPage, kLastPageCap));
    record.lastPage = static_cast<std::int16_t>(std::min<std::uint16_t>(dialog.toPage, kLastPageCap));
    record.numCopies = static_cast<std::int16_t>(dialog.copies);
    // Comes after the dialog's own copies, so a count declared in the settings wins.
    if (const DevMode* devMode = devModeOf(dialog.devMode))
        applyDevModeToPrintRecord(record, *devMode);
    // Without a context there is nothing to measure; the rectangles stay as they were.
    if (dialog.context != nullptr)
        setPrintRecordPageRects(record, *dialog.context);
    else if (dialog.device != nullptr)
        setPrintRecordPageRects(record, dialog.device->caps());
}

DeviceCaps deviceCapsOf(const DrawingContext& context)
{
    DeviceCaps caps;
    caps.logPixelsX = context.dpiX();
    caps.logPixelsY = context.dpiY();
    const QSize printable = context.deviceSize();
    caps.horzRes = printable.width();
    caps.vertRes = printable.height();
    const QSize sheet = context.physicalSize();
    caps.physicalWidth = sheet.width();
    caps.physicalHeight = sheet.height();
    const QPoint offset = context.physicalOffset();
    caps.physicalOffsetX = offset.x();
    caps.physicalOffsetY = offset.y();
    return caps;
}

void setPrintRecordPageRects(PrintRecord& record, const DrawingContext& printer)
{
    setPrintRecordPageRects(record, deviceCapsOf(printer));
}

void setPrintRecordPageRects(PrintRecord& record, const DeviceCaps& caps)
{
    record.verticalResolution = 72;
    record.horizontalResolution = 72;
    // At least 1 dot per inch, so a device that reports 0 causes no division by zero. At 288 dots
    // per inch the factor is 0.25, and 2304 printable dots give a right edge of 575.
    const float kh = 72.0f / static_cast<float>(std::max(1, caps.logPixelsX));
    const float kv = 72.0f / static_cast<float>(std::max(1, caps.logPixelsY));
    record.pageRect = {0, 0, static_cast<std::int16_t>(truncate16(static_cast<float>(caps.vertRes) * kv) - 1),
                       static_cast<std::int16_t>(truncate16(static_cast<float>(caps.horzRes) * kh) - 1)};

    // The printable area is the origin, so the sheet starts at minus the offset. With an offset of
    // 72 dots and a sheet 2448 wide at 288 per inch, the left edge is -18 and the right (2448 -
    // 72) / 4 = 594.
    const auto left = static_cast<std::int16_t>(-static_cast<std::int16_t>(caps.physicalOffsetX));
    const auto top = static_cast<std::int16_t>(-static_cast<std::int16_t>(caps.physicalOffsetY));
    const auto right = static_cast<std::int16_t>(static_cast<std::int16_t>(caps.physicalWidth) + left);
    const auto bottom = static_cast<std::int16_t>(static_cast<std::int16_t>(caps.physicalHeight) + top);
    record.paperRect = {truncate16(top * kv), truncate16(left * kh), truncate16(bottom * kv),
                        truncate16(right * kh)};
}

void freePrintRecordDevHandles(PrintRecord& record)
{
    disposeHandle(record.printDialog.devMode);
    disposeHandle(record.printDialog.devNames);
    // Cleared so that a later reader does not meet the freed blocks. The context and device stay,
    // as the record does not own them.
    record.printDialog.devMode = nullptr;
    record.printDialog.devNames = nullptr;
}

} // namespace pelrano
