#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/ustring.h"

class QWidget;

namespace pelrano {

class PrinterDeviceContext;

// A rectangle as the print record stores it: four signed 16-bit values, top, left, bottom, right.
struct RecordRect {
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;

    friend bool operator==(const RecordRect&, const RecordRect&) = default;
};

// The measures of a device context, in device units (dots), as the page geometry needs them:
// resolution, printable area, whole sheet and the sheet's unprintable offset at the top left.
struct DeviceCaps {
    std::int32_t logPixelsX = 0;
    std::int32_t logPixelsY = 0;
    std::int32_t horzRes = 0;
    std::int32_t vertRes = 0;
    std::int32_t physicalWidth = 0;
    std::int32_t physicalHeight = 0;
    std::int32_t physicalOffsetX = 0;
    std::int32_t physicalOffsetY = 0;
};

// The job settings laid over a printer's defaults (the printer's "device mode"): which fields
// are set, paper size and orientation, copies, tray and duplex.
struct PrintDevMode {
    static constexpr std::uint32_t kOrientation = 0x1;
    static constexpr std::uint32_t kPaperLength = 0x4;
    static constexpr std::uint32_t kPaperWidth = 0x8;
    static constexpr std::uint32_t kCopies = 0x100;
    static constexpr std::uint32_t kDefaultSource = 0x200;
    static constexpr std::uint32_t kDuplex = 0x1000;
    static constexpr std::int16_t kPortrait = 1;
    static constexpr std::int16_t kLandscape = 2;
    // Duplex values: 1 one-sided, 2 long edge, 3 short edge.
    static constexpr std::int16_t kDuplexSimplex = 1;
    static constexpr std::int16_t kDuplexLongEdge = 2;
    static constexpr std::int16_t kDuplexShortEdge = 3;
    static constexpr std::int32_t kPublicSize = 220;

    std::uint16_t specVersion = 0;
    std::uint16_t size = 0;
    std::uint16_t driverExtra = 0;
    std::uint32_t fields = 0;
    std::int16_t orientation = 0;
    std::int16_t paperSize = 0;
    std::int16_t paperLength = 0; // tenths of a millimetre
    std::int16_t paperWidth = 0;  // tenths of a millimetre
    std::int16_t scale = 0;
    std::int16_t copies = 0;
    std::int16_t defaultSource = 0; // the tray's id (findBinId)
    std::int16_t duplex = 0;
    // The tray's name for the printing system, with defaultSource.
    UString trayName;
};

// The print dialog record kept in the print record: owner, flags, page range, copies, the
// job settings and printer chosen for the job, and the device context the job draws on.
struct PrintDialogRecord {
    static constexpr std::uint32_t kReturnDC = 0x100;
    static constexpr std::uint32_t kReturnDefault = 0x400;
    static constexpr std::uint32_t kPrintSetup = 0x40;
    static constexpr std::uint32_t kNoSelection = 0x4;
    static constexpr std::uint32_t kUseDevModeCopiesAndCollate = 0x40000;

    PrintDialogRecord();
    ~PrintDialogRecord();
    PrintDialogRecord(PrintDialogRecord&&) noexcept;
    PrintDialogRecord& operator=(PrintDialogRecord&&) noexcept;

    std::uint32_t structSize = 0;
    QWidget* owner = nullptr;
    std::uint32_t flags = 0;
    std::int32_t fromPage = 0;
    std::int32_t toPage = 0;
    std::int32_t minPage = 0;
    std::int32_t maxPage = 0;
    std::int32_t copies = 0;
    // The job settings (a "DEVMODE handle"); none when not made.
    std::optional<PrintDevMode> devMode;
    // The chosen printer's name (a "DEVNAMES handle"); none when not made.
    std::optional<UString> devNames;
    // The device context of the job; owned here until the job takes it.
    std::unique_ptr<PrinterDeviceContext> deviceContext;
};

// The printer settings and page geometry of one printer object: resolutions and rectangles
// measured on the printer's device context (72 per inch once measured), page range and copies
// of the next job, the dialog record with the job's device context, and the paper settings
// every job-settings record made for it carries. Zero-filled when made. Main thread, or the
// thread of the job that owns it.
struct PrintRecord {
    std::int16_t verticalResolution = 0;
    std::int16_t horizontalResolution = 0;
    RecordRect pageRect;
    RecordRect paperRect;
    std::int16_t firstPage = 0;
    std::int16_t lastPage = 0;
    std::int16_t numCopies = 0;
    PrintDialogRecord printDialog;
    // Paper size code of the last dialog result, bit 15 set for landscape.
    std::int16_t paperCode = 0;
    std::int32_t customPaper = 0;
    std::int32_t isPortrait = 0;
    double paperWidth = 0;  // millimetres
    double paperLength = 0; // millimetres
    // 0: the printer's own setting, else a duplex value (2 long edge, 3 short edge).
    std::int32_t duplexMode = 0;
};

// The print-record routines.

// Clears the dialog record (its device context is deleted), then: owner, flags plus
// kNoSelection, pages 1 to 65535 (minimum 1, maximum 65535), one copy.
void initPrintDlg(PrintDialogRecord& dialog, QWidget* owner, std::uint32_t flags);
// Both resolutions 72; pageRect 0, 0, printable height and width in 72nds less one; paperRect
// the whole sheet relative to the printable area's origin, in 72nds (truncated toward zero).
void setPrintRecordPageRects(PrintRecord& record, const DeviceCaps& caps);
// Page range (the last page capped at 32766) and copies of the dialog; copies and paper code
// from its job settings when it has them; then the geometry of its device context, if any.
void updatePrintRecordFromPrintDlg(PrintRecord& record);
// Drops the dialog record's job settings and printer name.
void freePrintRecordDevHandles(PrintRecord& record);
// Fresh job settings for a block of blockSize bytes: version 0x401, size 220, driver extra
// blockSize - 220, scale 100, one copy, then applyPrintRecordToDevMode.
void initDevModeFromPrintRecord(const PrintRecord& record, PrintDevMode& devMode, std::int32_t blockSize);
// With customPaper: fields exactly orientation, length and width; orientation from isPortrait;
// length and width in tenths of a millimetre (truncated). Without it nothing changes.
void applyPrintRecordToDevMode(const PrintRecord& record, PrintDevMode& devMode);

} // namespace pelrano
